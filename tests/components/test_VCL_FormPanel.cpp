// The frame panel: its zones and cursors, the painted margin round the placed child, and a borderless
// form resized by dragging each zone.
#include <QTest>
#include <gtest/gtest.h>

#include "Forms.h"
#include "VCL_FormPanel.h"

namespace {

// TColor keeps red in the lowest byte and QRgb in the third, so the outer bytes trade places:
// 0x0000FF becomes qRgb(255, 0, 0).
QRgb rgb(TColor c)
{
    return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// A frameless form filled by the panel, so form, panel and screen coordinates differ by plain
// offsets. The panel and its child belong to their Qt parents and go with the form.
struct Frame
{
    TForm form{nullptr, Qt::Window | Qt::FramelessWindowHint};
    TFormPanel* panel;
    // Null when the frame is built without a child.
    QWidget* inner;
    std::vector<std::pair<bool, bool>> states;

    // Without the child the panel itself gets the mouse everywhere; with it only the margin shows.
    explicit Frame(bool with_child = true)
    {
        panel = new TFormPanel(&form);
        panel->SetAlign(alClient);
        panel->SetColor(3552822);
        panel->SetMargin(2);
        panel->SetColorBack(14803425);
        // Keeps the arguments of each call in order, so a test can compare a whole drag at once.
        panel->OnState = [this](bool down, bool resizing) { states.emplace_back(down, resizing); };
        // The child gets neither a geometry nor an align here; placing it inside the margin is
        // left to the panel.
        inner = with_child ? new QWidget(panel) : nullptr;
        // The expected bounds in the drag tests are worked out from this rectangle.
        form.setGeometry(100, 100, 400, 300);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
};

} // namespace

// Zones 1 to 8 run clockwise from the top left corner, 9 is the centre and 0 is outside. Width and
// height themselves still count as inside: x = 200 is zone 4, x = 201 is zone 0. The corners are
// not symmetric: along the top the right one starts at 186, along the bottom at 185, and the
// bottom left one ends at 14 where the top left one ends at 15.
TEST(FormPanel, ZonesAreFifteenPixelsDeepWithEdgesIncluded)
{
    struct Case
    {
        int X, Y, Zone;
    } const cases[] = {
        {0, 0, 1},    {15, 15, 1},  {16, 0, 2},   {185, 14, 2},  {186, 0, 3}, {200, 15, 3},
        {186, 16, 4}, {200, 85, 4}, {190, 86, 5}, {185, 100, 5}, {16, 90, 6}, {184, 100, 6},
        {15, 100, 6}, {14, 100, 7}, {0, 85, 7},   {0, 16, 8},    {15, 84, 8}, {16, 16, 9},
        {100, 50, 9}, {-1, 5, 0},   {201, 5, 0},  {100, 101, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TFormPanel::Zone_At(c.X, c.Y, 200, 100), c.Zone) << c.X << "," << c.Y;

    // With a child the centre point (200, 150) would lie on the child and not on the panel.
    Frame f(false);
    const struct
    {
        QPoint At;
        Qt::CursorShape Shape;
    } cursors[] = {
        {{3, 3}, Qt::SizeFDiagCursor},   {{200, 1}, Qt::SizeVerCursor},     {{398, 1}, Qt::SizeBDiagCursor},
        {{399, 150}, Qt::SizeHorCursor}, {{398, 298}, Qt::SizeFDiagCursor}, {{200, 299}, Qt::SizeVerCursor},
        {{1, 298}, Qt::SizeBDiagCursor}, {{0, 150}, Qt::SizeHorCursor},     {{200, 150}, Qt::SizeAllCursor},
    };
    for (const auto& c : cursors) {
        QTest::mouseMove(f.panel, c.At);
        EXPECT_EQ(f.panel->cursor().shape(), c.Shape) << c.At.x() << "," << c.At.y();
    }
    EXPECT_EQ(f.form.geometry(), QRect(100, 100, 400, 300)); // moves without a button change nothing
    EXPECT_TRUE(f.states.empty());
}

TEST(FormPanel, PaintsTheMarginRoundThePlacedChild)
{
    TFormPanel panel;
    panel.resize(100, 80);
    panel.SetColor(3552822);
    panel.SetMargin(2);
    panel.SetColorBack(14803425);
    // RGB32 pixels read back with full alpha, as qRgb makes them, so the two compare equal.
    QImage img = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb frame = qRgb(0x36, 0x36, 0x36), back = qRgb(0xE1, 0xE1, 0xE1);
    EXPECT_EQ(rgb(3552822), frame);
    for (QPoint p :
         {QPoint(0, 0), QPoint(1, 1), QPoint(50, 0), QPoint(99, 79), QPoint(98, 40), QPoint(1, 78)})
        EXPECT_EQ(img.pixel(p), frame) << p.x() << "," << p.y();
    // The first and last pixels inside a margin of 2: 100 - 2 - 1 = 97 and 80 - 2 - 1 = 77.
    for (QPoint p : {QPoint(2, 2), QPoint(97, 77), QPoint(50, 40)})
        EXPECT_EQ(img.pixel(p), back) << p.x() << "," << p.y();

    // Declared after the panel, so it is destroyed first and leaves its parent; the other way
    // round the panel would delete an object on the stack.
    QWidget child(&panel);
    Ctl_Set_Align(&child, alClient);
    panel.SetMargin(5);
    img = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(child.geometry(), QRect(5, 5, 90, 70));
    // Placing the child also clears the align it was given.
    EXPECT_EQ(Ctl_Align(&child), alNone);
    EXPECT_EQ(img.pixel(4, 40), frame);
    panel.resize(60, 50);
    // The panel is never shown, so grabbing it is what delivers the pending resize.
    panel.grab();
    EXPECT_EQ(child.geometry(), QRect(5, 5, 50, 40));
}

TEST(FormPanel, DraggingAZoneResizesTheForm)
{
    // d = (+20, -30) from a press inside each zone; the form starts at (100, 100, 400, 300).
    struct Case
    {
        QPoint Press;
        QRect Bounds;
    } const cases[] = {
        {{10, 1}, {120, 70, 380, 330}}, // the 2-pixel margin does not narrow the corner zone
        {{200, 1}, {100, 70, 400, 330}},    {{390, 0}, {100, 70, 420, 330}},
        {{398, 150}, {100, 100, 420, 300}}, {{395, 298}, {100, 100, 420, 270}},
        {{200, 299}, {100, 100, 400, 270}}, {{3, 298}, {120, 100, 380, 270}},
        {{1, 150}, {120, 100, 380, 300}},
    };
    const QPoint d(20, -30);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Press.x() << "," << c.Press.y());
        // A new form for each case, since a drag leaves the old one moved or resized.
        Frame f;
        EXPECT_EQ(f.panel->geometry(), QRect(0, 0, 400, 300));
        QTest::mousePress(f.panel, Qt::LeftButton, {}, c.Press);
        QTest::mouseMove(f.panel, c.Press + d);
        EXPECT_EQ(f.form.geometry(), c.Bounds);
        // A second move is measured from the press again, not from the moved form.
        QTest::mouseMove(f.panel, f.panel->mapFromGlobal(QPoint(100, 100) + c.Press + d));
        // In the first case the pointer stays at screen (130, 71), which on the form now at (120,
        // 70) is local (10, 1), the press point itself. Local coordinates alone would read as no
        // movement.
        EXPECT_EQ(f.form.geometry(), c.Bounds);
        QTest::mouseRelease(f.panel, Qt::LeftButton, {},
                            f.panel->mapFromGlobal(QPoint(100, 100) + c.Press + d));
        EXPECT_EQ(f.inner->geometry(), QRect(2, 2, c.Bounds.width() - 4, c.Bounds.height() - 4));
        // One entry each for the press, the two moves and the release.
        const std::vector<std::pair<bool, bool>> states = {
            {true, true}, {true, true}, {true, true}, {false, false}};
        EXPECT_EQ(f.states, states);
    }
}

TEST(FormPanel, CentreZoneDragLeavesTheFormInPlace)
{
    Frame f(false);
    QTest::mousePress(f.panel, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(f.panel, QPoint(260, 100));
    QTest::mouseRelease(f.panel, Qt::LeftButton, {}, QPoint(260, 100));
    EXPECT_EQ(f.form.geometry(), QRect(100, 100, 400, 300));
    // Unlike an edge drag, the move in between reports nothing.
    const std::vector<std::pair<bool, bool>> states = {{true, false}, {false, false}};
    EXPECT_EQ(f.states, states);

    // Without a form among its parents the panel resizes nothing.
    TFormPanel alone;
    alone.resize(100, 100);
    alone.show();
    // This point is in the top left corner zone, which would resize a form.
    QTest::mousePress(&alone, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseMove(&alone, QPoint(30, 30));
    QTest::mouseRelease(&alone, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(alone.size(), QSize(100, 100));
}
