// The drawn scroll bar: value clamping, thumb geometry from the range, the custom-draw hook, the mouse drag
// arithmetic with its scroll events, the skinned thumb built from its skin picture, and the native style.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

#include "Pixel_Fixtures.h"
#include "VCL_ScrollBarEx.h"

namespace {

struct ScrollLog
{
    struct Event
    {
        QObject* sender;
        TScrollCode code;
        int pos;
    };
    std::vector<Event> events;
    void attach(TScrollBarEx& b)
    {
        b.OnScroll = [this](QObject* s, TScrollCode c, int& p) { events.push_back({s, c, p}); };
    }
};

// Paints the bar now (a window just shown under offscreen is not exposed yet, so repaint would wait).
void paint(QWidget& w)
{
    (void)w.grab();
}

// A shown bar of w x h, painted once so that its back bitmap holds the drawing.
void show_bar(TScrollBarEx& b, TScrollBarKind kind, int w, int h)
{
    b.SetKind(kind);
    b.resize(w, h);
    b.show();
    paint(b);
}

uint32_t back_px(TScrollBarEx& b, int x, int y)
{
    return px(b.BackBitmap(), x, y) & 0xFFFFFF;
}

constexpr uint32_t Track = 0xFAFAFA; // BackGround $FAFAFA as a pixel
constexpr uint32_t Thumb = 0xB0B0B0;
constexpr uint32_t Pressed = 0x808080;

} // namespace

TEST(ScrollBarEx, ClampsPositionAndPageToTheRange)
{
    struct Case
    {
        int max, page, pos;
        int want_page, want_pos;
    } cases[] = {
        {100, 10, 95, 10, 90}, // beyond Max - PageSize
        {100, 10, -5, 10, 0},  // negative
        {50, 80, 10, 50, 0},   // page above Max becomes Max, so nothing is left to scroll
        {100, 0, 100, 0, 100},
    };
    for (const Case& c : cases) {
        TScrollBarEx b;
        b.SetMax(c.max);
        b.SetPageSize(c.page);
        b.SetPosition(c.pos);
        EXPECT_EQ(b.PageSize(), c.want_page) << c.max << "/" << c.page;
        EXPECT_EQ(b.Position(), c.want_pos) << c.max << "/" << c.page << "/" << c.pos;
        EXPECT_EQ(b.Render()->Position(), c.want_pos);
    }
}

TEST(ScrollBarEx, ThumbFollowsTheRangeWithAMinimumLengthAndEndsAtTheTrackEnd)
{
    struct Case
    {
        TScrollBarKind kind;
        int max, page, pos;
        TRect want; // on a bar of 200 x 10 (horizontal) or 10 x 200 (vertical)
    } cases[] = {
        {sbHorizontal, 100, 10, 30, {60, 0, 80, 10}},   {sbVertical, 100, 10, 30, {0, 60, 10, 80}},
        {sbHorizontal, 0, 0, 0, {0, 0, 15, 10}},        // empty range: 15 pixels at the start
        {sbHorizontal, 1000, 10, 0, {0, 0, 15, 10}},    // a page worth 2 pixels still gives 15
        {sbVertical, 1000, 10, 990, {0, 185, 10, 200}}, // would overrun: drawn ending at the end
    };
    for (const Case& c : cases) {
        TScrollBarEx b;
        std::vector<TRect> seen;
        b.OnCustomDraw = [&](TScrollBarEx*, const TRect&, const TRect& scroll, bool& def) {
            seen.push_back(scroll);
            def = true;
        };
        b.SetMax(c.max);
        b.SetPageSize(c.page);
        b.SetPosition(c.pos);
        show_bar(b, c.kind, c.kind == sbHorizontal ? 200 : 10, c.kind == sbHorizontal ? 10 : 200);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), c.want) << c.max << "/" << c.page << "/" << c.pos;
        // The default drawing fills the track and the thumb.
        const bool h = c.kind == sbHorizontal;
        EXPECT_EQ(back_px(b, h ? c.want.Left : 5, h ? 5 : c.want.Top), Thumb);
        EXPECT_EQ(back_px(b, h ? c.want.Right - 1 : 5, h ? 5 : c.want.Bottom - 1), Thumb);
        if (c.want.Right < 200 && h) {
            EXPECT_EQ(back_px(b, c.want.Right, 5), Track);
        }
    }
}

TEST(ScrollBarEx, CustomDrawThatKeepsDefaultDrawFalseDrawsNothingElse)
{
    TScrollBarEx b;
    show_bar(b, sbHorizontal, 100, 10);
    ASSERT_EQ(back_px(b, 0, 0), Track);
    int calls = 0;
    b.OnCustomDraw = [&](TScrollBarEx* bar, const TRect& base, const TRect&, bool&) {
        ++calls;
        EXPECT_EQ(bar, &b);
        EXPECT_EQ(base, Rect(0, 0, 100, 10));
    };
    b.SetBackGround(0x0000FF);
    paint(b);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(back_px(b, 0, 0), Track); // the red track was never drawn
}

TEST(ScrollBarEx, TransparentBarLeavesTheTrackUnfilled)
{
    TScrollBarEx b;
    b.SetTransparent(true);
    show_bar(b, sbHorizontal, 100, 10);
    EXPECT_EQ(px(b.BackBitmap(), 99, 5), 0u); // a fresh back bitmap is zero where the thumb is not
    EXPECT_EQ(back_px(b, 30, 5), Thumb);
}

TEST(ScrollBarEx, PressAndReleaseWithoutMovementSendTwoTrackEventsFromTheRenderer)
{
    TScrollBarEx b;
    ScrollLog log;
    log.attach(b);
    show_bar(b, sbHorizontal, 200, 10);
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(150, 5)); // off the thumb: no jump
    paint(b);
    EXPECT_EQ(back_px(b, 65, 5), Pressed);
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(150, 5));
    paint(b);
    EXPECT_EQ(back_px(b, 65, 5), Thumb);
    ASSERT_EQ(log.events.size(), 2u);
    for (const auto& e : log.events) {
        EXPECT_EQ(e.sender, b.Render());
        EXPECT_EQ(e.code, scTrack);
        EXPECT_EQ(e.pos, 30);
    }
}

TEST(ScrollBarEx, DragMovesThePositionByTheRangeShareOfTheMovement)
{
    TScrollBarEx b;
    ScrollLog log;
    log.attach(b);
    show_bar(b, sbVertical, 10, 200);
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 50));
    QTest::mouseMove(&b, QPoint(5, 70)); // 20 of 200 pixels: a tenth of Max 100
    EXPECT_EQ(b.Position(), 40);
    QTest::mouseMove(&b, QPoint(5, 71)); // 40.5 truncates to 40: no event
    QTest::mouseMove(&b, QPoint(5, 10)); // 30 - 20 = 10
    EXPECT_EQ(b.Position(), 10);
    QTest::mouseMove(&b, QPoint(5, 199)); // 30 + 74.5 passes the end: Max - PageSize
    EXPECT_EQ(b.Position(), 90);
    QTest::mouseMove(&b, QPoint(5, -150)); // below 0
    EXPECT_EQ(b.Position(), 0);
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, -150));
    std::vector<int> positions;
    for (const auto& e : log.events)
        positions.push_back(e.pos);
    EXPECT_EQ(positions, (std::vector<int>{30, 40, 10, 90, 0, 0}));
}

TEST(ScrollBarEx, DisabledOrNativeBarIgnoresTheMouse)
{
    for (int variant = 0; variant < 2; ++variant) {
        TScrollBarEx b;
        ScrollLog log;
        log.attach(b);
        show_bar(b, sbHorizontal, 200, 10);
        if (variant == 0)
            b.SetEnabled(false);
        else
            b.SetUIStyle(sbuNative);
        QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(65, 5));
        QTest::mouseMove(&b, QPoint(100, 5));
        QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(100, 5));
        EXPECT_TRUE(log.events.empty()) << variant;
        EXPECT_EQ(b.Position(), 30);
    }
}

TEST(ScrollBarEx, NativeStyleShowsThePlatformBarAndStoresColoursOnly)
{
    TScrollBarEx b;
    show_bar(b, sbVertical, 12, 120);
    b.SetUIStyle(sbuNative);
    b.SetScrollNormal(0x0000FF);
    EXPECT_EQ(b.ScrollNormal(), 0x0000FFu);
    ASSERT_EQ(b.NativeBar()->parentWidget(), &b);
    EXPECT_TRUE(b.NativeBar()->isVisible());
    EXPECT_EQ(b.NativeBar()->orientation(), Qt::Vertical);
    b.SetPosition(50);
    EXPECT_EQ(b.NativeBar()->value(), 50);
    // The native bar's own scrolling reaches OnScroll with the native bar as sender.
    ScrollLog log;
    log.attach(b);
    b.NativeBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].sender, b.NativeBar());
    EXPECT_EQ(log.events[0].code, scBottom);
    EXPECT_EQ(b.Position(), 90);
    // Back to a drawn style: the native bar leaves, the thumb keeps the renderer's colour.
    b.SetUIStyle(sbuRect);
    EXPECT_FALSE(b.NativeBar()->isVisible());
    paint(b);
    EXPECT_NE(back_px(b, 5, 119), 0x0000FFu);
}

TEST(ScrollBarEx, SkinnedThumbIsBuiltFromTheSkinLines)
{
    TScrollBarEx b;
    b.SetKind(sbVertical);
    b.SetUIStyle(sbuBmpLT);
    const TBitmap& skin = b.Render()->Skin(sbVertical);
    ASSERT_EQ(skin.Width(), 13);
    ASSERT_EQ(skin.Height(), 14);
    EXPECT_EQ(b.width(), 13);
    b.SetMax(100);
    b.SetPageSize(50);
    b.SetPosition(0);
    b.resize(13, 100);
    b.show();
    paint(b);
    const TBitmap& back = b.BackBitmap();
    // A thumb of 50 lines: caps from the skin's ends, the body from line 2, the grip centred at 20.
    auto line_equals = [&](int y, int skin_y) {
        for (int x = 0; x < 13; ++x)
            if (px(back, x, y) != px(skin, x, skin_y))
                return false;
        return true;
    };
    EXPECT_TRUE(line_equals(0, 0));
    EXPECT_TRUE(line_equals(1, 1));
    EXPECT_TRUE(line_equals(5, 2));
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(line_equals(20 + i, 2 + i)) << i;
    EXPECT_TRUE(line_equals(48, 12));
    EXPECT_TRUE(line_equals(49, 13));
    EXPECT_EQ(back_px(b, 6, 50), Track);

    // Pressed: every byte of the skin lowered by 20.
    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(6, 60));
    paint(b);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(ch(px(back, 6, 5), c), std::max(0, ch(px(skin, 6, 2), c) - 20)) << c;
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(6, 60));
}

TEST(ScrollBarEx, SkinnedThumbLongerThanTheLimitStopsAt2700)
{
    TScrollBarEx b;
    b.SetUIStyle(sbuBmpLT); // horizontal: the height becomes the skin's 13
    EXPECT_EQ(b.height(), 13);
    b.SetMax(100);
    b.SetPageSize(100);
    b.SetPosition(0);
    b.resize(3000, 13);
    b.show();
    paint(b);
    const TBitmap& skin = b.Render()->Skin(sbHorizontal);
    EXPECT_EQ(px(b.BackBitmap(), 2699, 6), px(skin, 13, 6));
    EXPECT_EQ(back_px(b, 2700, 6), Track);
}
