// The design preview window: the stacked pages shown at their size, wheel scrolling and placement.
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "Unit_Preview.h"

namespace {

// Pages of 740 x 600 in three colours, stacked with 10-pixel gaps on white, as the editor renders them.
void stacked_pages(TBitmap& bmp, const QRgb* colours, int count)
{
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(760, 10 + count * 610);
    bmp.Image().fill(Qt::white);
    for (int i = 0; i < count; ++i)
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 740; ++x)
                bmp.Image().setPixel(10 + x, 10 + i * 610 + y, colours[i]);
}

void wheel(QWidget* w, int delta)
{
    QWheelEvent e(QPointF(50, 50), w->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(PreviewWindow, ShowsEveryPageAndScrollsTwoLinesPerNotch)
{
    const QRgb colours[3] = {0xFFD03030, 0xFF30A040, 0xFF3050D0};
    TBitmap pages;
    stacked_pages(pages, colours, 3);

    TForm_Preview f;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("미리보기 - 창을 닫으셔야 편집기 사용이 가능합니다."));
    EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
    f.Picture_Set(pages);
    EXPECT_EQ(f.Img_Preview->size(), QSize(760, 1840));
    f.resize(400, 500);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));

    // Every page can be scrolled into view and shows its own colour.
    QScrollBar* bar = f.SB_Base->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    for (int i = 0; i < 3; ++i) {
        f.SB_Base->ensureVisible(100, 10 + i * 610 + 300, 50, 50);
        const QImage shot = f.SB_Base->viewport()->grab().toImage();
        const QPoint in_page = f.Img_Preview->mapTo(f.SB_Base->viewport(), QPoint(100, 10 + i * 610 + 300));
        ASSERT_TRUE(shot.rect().contains(in_page)) << i;
        EXPECT_EQ(shot.pixel(in_page) & 0xFFFFFF, colours[i] & 0xFFFFFF) << i;
    }

    bar->setValue(100);
    const int step = bar->singleStep();
    wheel(f.SB_Base->viewport(), -120);
    EXPECT_EQ(bar->value(), 100 + 2 * step);
    wheel(f.SB_Base->viewport(), -15); // a fine notch still scrolls two whole lines
    EXPECT_EQ(bar->value(), 100 + 4 * step);
    wheel(f.Img_Preview, 120);
    EXPECT_EQ(bar->value(), 100 + 2 * step);
}

TEST(PreviewWindow, PlacedBesideTheHostsRightEdge)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect host(area.left() + 20, area.top() + 10, area.width() - 60, area.height() - 100);
    const struct
    {
        int client_width;
        int expected_width;
    } cases[] = {{640, 320}, {801, 800}, {1600, 800}, {800, 400}, {645, 322}, {647, 324}};
    for (const auto& c : cases) {
        if (c.expected_width + 8 > host.width())
            continue; // the screen is too narrow for this case
        TForm_Preview f;
        f.Place(c.client_width, host, 69);
        EXPECT_EQ(f.width(), c.expected_width) << c.client_width;
        EXPECT_EQ(f.height(), host.height());
        EXPECT_EQ(f.x(), host.left() + host.width() - c.expected_width + 8);
        EXPECT_EQ(f.y(), host.top() + 69);
    }
}

// A host as large as the work area (the main window maximised) would put the window's lower part and its
// right edge off the screen: it stays inside the work area instead.
TEST(PreviewWindow, StaysInsideTheScreensWorkArea)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    TForm_Preview f;
    f.Place(1600, area, 112);
    EXPECT_TRUE(area.contains(f.geometry()))
        << f.geometry().x() << "," << f.geometry().y() << " " << f.width() << "x" << f.height();
    EXPECT_EQ(f.y(), area.top() + 112);
    EXPECT_EQ(f.geometry().bottom(), area.bottom());
    EXPECT_EQ(f.geometry().right(), area.right());
    EXPECT_EQ(f.width(), std::min(800, area.width()));
}
