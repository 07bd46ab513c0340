/*
 * Builds a small frameless window with a header, a close label and a read-only text box, and fills
 * it with coloured lines about one JPEG photo. Exif_Fill clears the text, appends a bold label and
 * a plain value per line through Exif_Add and Exif_NewLine, and finally puts the text cursor back
 * at the start. The child widgets cover most of the form and get the mouse events there, so one
 * event filter handles closing, moving and the wheel for them.
 */
#include "VCL_Photo_Browser_Exif.h"

#include "Codepage.h"
#include "VCL_DSP_Effect.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "_xSystem_Win_Services.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QWindow>

#include <cmath>

namespace {

QColor colour(TColor c)
{
    // The lowest byte is red: 0x00C7FF gives red 255, green 199 and blue 0.
    return QColor(c & 0xFF, c >> 8 & 0xFF, c >> 16 & 0xFF);
}

constexpr TColor kFormColour = 0x00C7FF;

String label(int id)
{
    return Utf16_To_Utf8(Lang_Get_Text(id));
}

} // namespace

TForm_Exif::TForm_Exif(QWidget* owner) : TForm(owner, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName("Form_Exif");
    resize(210, 106);
    setMinimumSize(140, 75);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour(kFormColour));
    setPalette(pal);
    QFont f("MS Sans Serif");
    f.setPixelSize(11);
    setFont(f);

    Pnl_Header = new QFrame(this);
    Pnl_Header->setAutoFillBackground(true);
    QPalette hp = Pnl_Header->palette();
    hp.setColor(QPalette::Window, colour(0x3EE5FF));
    Pnl_Header->setPalette(hp);
    QFont bold = f;
    bold.setBold(true);
    auto* caption = new QLabel(QString::fromUtf8("요 약"), Pnl_Header);
    caption->setFont(bold);
    caption->setAlignment(Qt::AlignCenter);
    caption->setObjectName("caption");
    Lbl_Close = new QLabel("X", Pnl_Header);
    Lbl_Close->setFont(bold);
    Lbl_Close->adjustSize();
    Pnl_Header->installEventFilter(this);
    caption->installEventFilter(this);
    Lbl_Close->installEventFilter(this);

    RTF = new QTextEdit(this);
    RTF->setFrameStyle(QFrame::NoFrame);
    QPalette rp = RTF->palette();
    rp.setColor(QPalette::Base, colour(0xA1FFFF));
    RTF->setPalette(rp);
    RTF->setReadOnly(true);
    RTF->setPlainText("Exif 2.2");
    RTF->viewport()->installEventFilter(this);
    FormResize();
}

// Leaves one pixel free on each side for the frame that paintEvent draws. At a height of 106 the
// header takes 13 and the text box 106 - 13 - 2 = 91.
void TForm_Exif::FormResize()
{
    Pnl_Header->setGeometry(1, 1, width() - 2, 13);
    if (auto* c = Pnl_Header->findChild<QLabel*>("caption"))
        c->setGeometry(0, 0, Pnl_Header->width(), 13);
    Lbl_Close->move(width() - Lbl_Close->width() - 2, 0);
    RTF->setGeometry(1, Pnl_Header->height() + 1, width() - 2, height() - Pnl_Header->height() - 2);
}

void TForm_Exif::resizeEvent(QResizeEvent* e)
{
    TForm::resizeEvent(e);
    FormResize();
}

void TForm_Exif::paintEvent(QPaintEvent* e)
{
    TForm::paintEvent(e);
    QPainter p(this);
    p.setPen(colour(kFormColour));
    p.drawRect(0, 0, width() - 1, height() - 1);
}

bool TForm_Exif::eventFilter(QObject* o, QEvent* e)
{
    if (o == Lbl_Close && e->type() == QEvent::MouseButtonRelease) {
        Close();
        return true;
    }
    // The close label is left out, or a press on it would start a window move and its release
    // might not arrive to close the form.
    if ((o == Pnl_Header || o->parent() == Pnl_Header) && o != Lbl_Close &&
        e->type() == QEvent::MouseButtonPress) {
        // The window manager moves the window as if its caption had been pressed.
        if (windowHandle())
            windowHandle()->startSystemMove();
        return true;
    }
    if (o == RTF->viewport() && e->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(e));
        return true;
    }
    return TForm::eventFilter(o, e);
}

// Scrolls one text line per event, whatever the size of the delta; the scroll bar itself keeps the
// value within its range.
void TForm_Exif::wheelEvent(QWheelEvent* e)
{
    QScrollBar* bar = RTF->verticalScrollBar();
    int line = RTF->fontMetrics().lineSpacing();
    bar->setValue(bar->value() + (e->angleDelta().y() > 0 ? -line : line));
    e->accept();
}

void TForm_Exif::Exif_Clear()
{
    RTF->clear();
}

void TForm_Exif::Exif_NewLine()
{
    QTextCursor c = RTF->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertBlock();
    RTF->setTextCursor(c);
}

void TForm_Exif::Exif_Add(TColor Colour, bool Bold, const String& Text)
{
    QTextCursor c = RTF->textCursor();
    c.movePosition(QTextCursor::End);
    // The format goes in with the text, so a piece does not take over the colour or weight of the
    // one before it.
    QTextCharFormat fmt;
    QFont f("MS Sans Serif");
    f.setPixelSize(11);
    f.setBold(Bold);
    fmt.setFont(f);
    fmt.setForeground(colour(Colour));
    c.insertText(QString::fromStdString(Text), fmt);
    RTF->setTextCursor(c);
}

String TForm_Exif::Text() const
{
    return RTF->toPlainText().toStdString();
}

bool TForm_Exif::Exif_Fill(TDSP_Effect& Engine, const TImgInfo& Info, QPoint At)
{
    if (Info.Format != fmtJpg)
        return false;
    Exif_Clear();
    auto line = [this](int id, const String& value, bool colon = true) {
        Exif_Add(0xC08000, true, label(id) + (colon ? ":" : ""));
        Exif_Add(0, false, value);
        Exif_NewLine();
    };
    const String first = Info.FileName.Get();
    line(251, Engine.Pfn_Normalize(first, 1));
    // Rounded to whole kilobytes: 5000 bytes are 4.88 and show as "5k".
    line(253, std::to_string(int64_t(std::nearbyint(double(Info.FileSize) / 1024.0))) + "k");
    line(252, std::to_string(Info.Width) + "x" + std::to_string(Info.Height) + label(275));
    move(At);
    TJpegTInfo j;
    bool read = Jpg_Read_Info(first, j, false);
    if (!read)
        j = TJpegTInfo(); // a failed read may leave half-parsed sizes behind
    if (read && j.DateValid)
        line(316, Sys_Date_Time_Text(":", j.Date));
    if (read && !j.Model.empty())
        line(317, j.Model);
    // Written even when the read failed, then with the sizes of a fresh TJpegTInfo.
    line(274, std::to_string(j.Width) + "x" + std::to_string(j.Height) + label(275), false);
    QTextCursor c = RTF->textCursor();
    // Appending left the cursor at the end; moving it back shows the first lines when the window
    // is too small for the whole text.
    c.setPosition(0);
    RTF->setTextCursor(c);
    return true;
}
