/*
 * Loads control pictures from the program's resources, cuts single rows out of strips, and draws
 * text, edges and whole bitmaps. Colours take two routes: Ui_QColor resolves system colours and
 * also serves the style-sheet and edge code, while Ui_Pixel only rearranges the bytes for direct
 * pixel use.
 */
#include "Ui_Control_Pictures.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>

#include "Resources.h"
#include "SysColors.h"
#include "_xGraphics.h"

// Static libraries drop a resource object nothing refers to; this call refers to it.
static void init_ui_control_resources()
{
    Q_INIT_RESOURCE(Ui_Controls);
}

bool Ui_Control_Picture_Load(const String& Name, TBitmap& Bmp)
{
    // A static initialiser runs once, even with several threads, and before the first lookup
    // below.
    static const bool registered = (init_ui_control_resources(), true);
    (void)registered;
    String name = Name;
    // The length check keeps a name that is just the suffix from becoming empty.
    if (name.size() > 4 && QString::fromStdString(name).endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
        name.resize(name.size() - 4);
    QByteArray data;
    QImage img;
    if (!Res_Load("Bitmap", name, data) || !img.loadFromData(data))
        return false;
    Bmp.SetImage(img.convertToFormat(QImage::Format_ARGB32));
    return true;
}

void Ui_Strip_Row(TBitmap& Strip, int Rows, int Row, TBitmap& Out)
{
    // The caller's strip is converted in place, so later rows of the same strip skip this step.
    if (Strip.PixelFormat() != pf32bit) {
        Bmp_Force32(&Strip);
        Bmp_Set_Alpha(&Strip, 255);
    }
    // A height of 50 in 4 rows gives 12.5, rounded to the even 12, so row 3 spans 36 to 48. Zero
    // rows give an empty result.
    const int h = Rows > 0 ? static_cast<int>(std::nearbyint(Strip.Height() / static_cast<double>(Rows))) : 0;
    if (h < 1 || Strip.Width() < 1) {
        Out.SetSize(0, 0);
        return;
    }
    Bmp_Crop(&Strip, Rect(0, Row * h, Strip.Width(), (Row + 1) * h), &Out);
}

void Ui_Text_Out(TBitmap& Bmp, int X, int Y, const QString& Text, const TFont& Font)
{
    if (Bmp.Empty() || Text.isEmpty())
        return;
    QPainter* p = Bmp.Canvas()->Painter();
    p->setFont(Font.QtFont());
    p->setPen(Font.QtColor());
    const QFontMetrics fm(Font.QtFont());
    // Qt places text by its baseline, so the ascent is added to make Y the top.
    p->drawText(X, Y + fm.ascent(), Text);
    Bmp.Canvas()->Release();
}

int Ui_Text_Width(const QString& Text, const TFont& Font)
{
    return QFontMetrics(Font.QtFont()).horizontalAdvance(Text);
}

int Ui_Text_Height(const QString& Text, const TFont& Font)
{
    (void)Text;
    return QFontMetrics(Font.QtFont()).height();
}

void Ui_Paint_Bitmap(QWidget* Widget, const TBitmap& Bmp)
{
    if (Bmp.Empty())
        return;
    QPainter p(Widget);
    p.drawImage(0, 0, Bmp.Image());
}

uint32_t Ui_Pixel(TColor C)
{
    // The top byte is dropped, so a system colour must be resolved before it comes here. Red,
    // 0x0000FF, becomes 0xFFFF0000.
    return 0xFF000000u | Bmp_Swap_Rb(C & 0xFFFFFFu);
}

QColor Ui_QColor(TColor C)
{
    const TColor rgb = ColorToRGB(C);
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QString Ui_Css_Colour(TColor C)
{
    return Ui_QColor(C).name(QColor::HexRgb);
}

void Ui_Draw_Edge(QPainter& P, const QRect& R, bool Sunken)
{
    const QColor light = Ui_QColor(clBtnHighlight), dark = Ui_QColor(clBtnShadow);
    P.setPen(Sunken ? dark : light);
    P.drawLine(R.topLeft(), R.topRight());
    P.drawLine(R.topLeft(), R.bottomLeft());
    // Drawn second, this pair owns the two corners it shares with the first.
    P.setPen(Sunken ? light : dark);
    P.drawLine(R.bottomLeft(), R.bottomRight());
    P.drawLine(R.topRight(), R.bottomRight());
}
