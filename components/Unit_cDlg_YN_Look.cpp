/*
 * Draws and runs the shared yes/no question. The constructor paints the background once into
 * m_back, takes the window size from it and places the buttons; painting then only copies that
 * picture. Each button stores its answer before closing the window, and the caller reads it with
 * Result_Get. Closing by other means leaves the stored answer as it was, so a window shown again
 * needs Result_Reset first.
 */
#include "Unit_cDlg_YN_Look.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include "Ui_Pictures.h"

namespace {

// The background picture, drawn here: a soft frame, a title band and, for the fixed question, its text.
QImage make_background(const QString& text)
{
    // This size is also the window's size, and the button positions are set to suit it.
    QImage img(400, 207, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 1));
    // The half-pixel offset puts the one-pixel line on pixel centres, so the straight edges stay
    // sharp.
    p.drawRoundedRect(QRectF(0.5, 0.5, 399, 206), 7.5, 7.5);
    // Starts one pixel in, so the frame line stays visible around the band.
    p.fillRect(QRect(1, 1, 398, 28), QColor(0x36, 0x36, 0x36));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    p.drawText(QRect(12, 1, 380, 28), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Quillon"));
    if (!text.isEmpty()) {
        f.setPixelSize(15);
        p.setFont(f);
        p.setPen(QColor(0x63, 0x63, 0x63));
        p.drawText(QRect(48, 48, 305, 57), Qt::AlignCenter, text);
    }
    return img;
}

} // namespace

// A push button of the question, painted from its own strip, its answer centred on it.
TBtn* YN_Button(QWidget* parent, const char* picture, const QString& text, TColor colour)
{
    auto* b = new TBtn(parent);
    TBitmap strip;
    // Without the picture the button is still made, with its text and click handling.
    if (Ui_Picture_Load(picture, strip))
        b->SetAB_Bitmap(strip);
    b->SetAB_BtnType(btButton);
    b->SetAB_Tracking(true);
    TFont font;
    font.Name = "Noto Sans CJK KR";
    font.Height = -13;
    font.Style = fsBold;
    font.Color = colour;
    b->SetAB_Text_Font(font);
    b->SetAB_Text_Align(taMiddle);
    // Splits the spare height evenly: a button 31 high with text 19 high starts it at 6.
    b->SetAB_Text_PosY((b->height() - QFontMetrics(font.QtFont()).height()) / 2);
    b->SetAB_Text_Str(text);
    return b;
}

TForm_cDlg_YN::TForm_cDlg_YN(QWidget* owner, const QString& background_text)
    : TForm(owner, Qt::Dialog | Qt::FramelessWindowHint), m_back(make_background(background_text))
{
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    setFixedSize(m_back.size());
    Btn_Yes = YN_Button(this, "Btn_YN_Yes", QStringLiteral("예"), clWhite);
    Btn_Yes->move(136, 143);
    Btn_No = YN_Button(this, "Btn_YN_No", QStringLiteral("아니오"), 0x363636);
    Btn_No->move(194, 143);
    Btn_Yes->OnClick = [this](QObject*) {
        m_result = 0;
        Close();
    };
    Btn_No->OnClick = [this](QObject*) {
        m_result = 1;
        Close();
    };
    if (owner) {
        // The owner may be a child widget, so its top-level window is used for centring. Without
        // an owner no position is set.
        QWidget* top = owner->window();
        move(top->geometry().center() - QPoint(width() / 2, height() / 2));
    }
}

void TForm_cDlg_YN::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_back);
}

void TForm_cDlg_YN::mousePressEvent(QMouseEvent* e)
{
    // Only the background moves the window; the buttons and the memo take their own presses.
    if (e->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

void TForm_cDlg_YN::resizeEvent(QResizeEvent* e)
{
    TForm::resizeEvent(e);
    // The mask is built from the current size, so it must be remade on each resize.
    YN_Round_Region(this);
}

void YN_Round_Region(QWidget* w)
{
    QPainterPath path;
    // The radius equals that of the painted frame, so the cut corners follow its line.
    path.addRoundedRect(QRectF(0, 0, w->width() + 1, w->height() + 1), 7.5, 7.5);
    w->setMask(QRegion(path.toFillPolygon().toPolygon()));
}
