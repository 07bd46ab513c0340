/*
 * Shows a framed JPEG thumbnail near a screen point without activating its window. Show_At loads
 * through Thumb_Load, which decodes, frames and stores the picture in m_thumb, and then sizes and
 * places the window from that bitmap. A failed load ends before the window is touched. A press on
 * the label hides the pop-up through the event filter.
 */
#include "Unit_cDlg_Preview.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "VCL_JpegTurbo.h"

TForm_cDlg_Preview* Form_cDlg_Preview = nullptr;

TForm_cDlg_Preview::TForm_cDlg_Preview(QWidget* owner)
    : TForm(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowOpacity(240.0 / 255.0);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    setPalette(pal);
    Img_Thumb = new QLabel(this);
    Img_Thumb->setGeometry(1, 1, 300, 300);
    Img_Thumb->installEventFilter(this);
    resize(302, 302);
}

bool TForm_cDlg_Preview::Thumb_Load(const String& FileName)
{
    // Decoding into a local bitmap keeps m_thumb and the label unchanged when the load fails.
    TBitmap bmp;
    if (!Jpg_Load_Fit(bmp, FileName, 300, jtoAuto) || bmp.Empty())
        return false;
    bmp.SetPixelFormat(pf32bit);
    QImage& img = bmp.Image();
    const int w = img.width(), h = img.height();
    for (int x = 0; x < w; ++x) {
        img.setPixel(x, 0, 0xFF000000);
        img.setPixel(x, h - 1, 0xFF000000);
    }
    for (int y = 0; y < h; ++y) {
        img.setPixel(0, y, 0xFF000000);
        img.setPixel(w - 1, y, 0xFF000000);
    }
    m_thumb.Assign(bmp);
    Img_Thumb->setPixmap(QPixmap::fromImage(m_thumb.Image()));
    Img_Thumb->resize(w, h);
    return true;
}

void TForm_cDlg_Preview::Show_At(QPoint ScreenPt, const String& FileName)
{
    if (!Thumb_Load(FileName))
        return;
    const QSize size(m_thumb.Width() + 2, m_thumb.Height() + 2);
    int top = ScreenPt.y() - 20;
    QScreen* screen = QGuiApplication::screenAt(ScreenPt);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        // The taskbar's share of the screen is what lies below the work area.
        const QRect full = screen->geometry();
        const int taskbar = std::max(0, full.bottom() - screen->availableGeometry().bottom());
        const int limit = full.bottom() + 1 - taskbar;
        // On a 1080-pixel screen starting at y 0 with 40 pixels of taskbar the limit is 1040; a
        // 302-pixel window asked for at y 900 starts at 880, would end at 1182 and is moved up to
        // 738.
        if (top + size.height() > limit)
            top = limit - size.height();
    }
    resize(size);
    Img_Thumb->move(1, 1);
    move(ScreenPt.x(), top);
    show();
}

void TForm_cDlg_Preview::Hide_Preview()
{
    hide();
}

bool TForm_cDlg_Preview::eventFilter(QObject* o, QEvent* e)
{
    if (o == Img_Thumb && e->type() == QEvent::MouseButtonPress)
        Hide_Preview();
    return TForm::eventFilter(o, e);
}
