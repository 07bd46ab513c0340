// Print layout: exact rectangles for every fit and border case on landscape, portrait and square photos;
// paper suggestions, grades, quarter turns and the date stamp.
#include "VCL_DSP_Effect.h"

#include "Pixel_Fixtures.h"

#include <gtest/gtest.h>

namespace {

// One call of Prn_Layout and all it must give back. Size to Width go in, G to Dpi are expected.
// Landscape and portrait rows mirror each other: the two halves of G swap, and so do the x and y
// values of the rectangles.
struct LayoutCase
{
    TPoint Size;
    // Side of the square in which the rectangles are placed. 1795 is the paper's long side at full
    // size (152 / 25.4 * 300 = 1795.3); 400 gives a small view, with the paper centred across its
    // short side.
    int32_t R;
    TFullStyle Fit;
    TBorderStyle Border;
    // Border in millimetres. For 3000 x 2000 with 5 mm, the short side leaves 102 - 10 = 92 mm for
    // 2000 pixels, or 21.74 pixels per mm, so the border takes 109 photo pixels in G.
    int32_t Width;
    // Distances in photo pixels, the first four across and the last four down.
    int32_t G[8];
    // Paper is the sheet, Inner the sheet less its border, and Picture the whole photo, which may
    // reach beyond Inner where it is cropped. Spare is the cropped strip at the right or bottom:
    // 20 photo pixels / 1.660167 = 12, so Paper ends at 1795 - 12 = 1783.
    TRect Spare, Picture, Inner, Paper;
    // Photo pixels per layout pixel: 3000 / 1795 = 1.671309.
    double Scale;
    // Resolution the photo reaches on the paper: Scale * R over the long side in inches, 3000 /
    // 5.984 = 501.
    int32_t Dpi;
};

// 4x6 paper (102 x 152 mm) at DPI 300.
const LayoutCase Layouts[] = {
    {{3000, 2000},
     1795,
     fsImage,
     bsBorderNo,
     0,
     {0, 0, 3000, 0, 493, 0, 7, 2000},
     {0, 0, 0, 0},
     {0, 299, 1795, 1496},
     {0, 295, 1795, 1500},
     {0, 295, 1795, 1500},
     1.671309,
     501},
    {{2000, 3000},
     1795,
     fsImage,
     bsBorderNo,
     0,
     {493, 0, 7, 2000, 0, 0, 3000, 0},
     {0, 0, 0, 0},
     {299, 0, 1496, 1795},
     {295, 0, 1500, 1795},
     {295, 0, 1500, 1795},
     1.671309,
     501},
    {{3000, 2000},
     1795,
     fsPaper,
     bsBorderNo,
     0,
     {0, 2980, 20, 0, 500, 0, 2000, 0},
     {0, 0, 12, 0},
     {0, 299, 1795, 1496},
     {0, 299, 1783, 1496},
     {0, 299, 1783, 1496},
     1.660167,
     498},
    {{2000, 3000},
     1795,
     fsPaper,
     bsBorderNo,
     0,
     {500, 0, 2000, 0, 0, 2980, 20, 0},
     {0, 0, 0, 12},
     {299, 0, 1496, 1795},
     {299, 0, 1496, 1783},
     {299, 0, 1496, 1783},
     1.660167,
     498},
    {{3000, 2000},
     400,
     fsImage,
     bsBorderYes,
     5,
     {109, 43, 3000, 0, 543, 109, 0, 2000},
     {0, 0, 0, 0},
     {18, 79, 382, 321},
     {13, 79, 387, 321},
     {0, 66, 400, 334},
     8.260869,
     552},
    {{2000, 3000},
     400,
     fsPaper,
     bsBorderYes,
     5,
     {500, 98, 2000, 0, 98, 2980, 20, 0},
     {0, 0, 0, 3},
     {75, 12, 325, 388},
     {75, 12, 325, 385},
     {63, 0, 337, 397},
     7.940132,
     531},
    // Too few pixels for "no resize": laid out like the whole picture at its DPI.
    {{800, 600},
     1795,
     fsNoResize,
     bsBorderNo,
     0,
     {0, 498, 800, 0, 295, 0, 302, 600},
     {0, 0, 0, 0},
     {498, 598, 1297, 1197},
     {0, 295, 1795, 1500},
     {0, 295, 1795, 1500},
     1.000154,
     300},
    // Square pictures are laid out as portrait ones.
    {{2000, 2000},
     500,
     fsImage,
     bsBorderYes,
     3,
     {521, 62, 0, 2000, 62, 521, 2000, 0},
     {0, 0, 0, 0},
     {92, 92, 408, 408},
     {92, 10, 408, 490},
     {82, 0, 418, 500},
     6.333333,
     529},
    {{1000, 1000},
     300,
     fsPaper,
     bsBorderYesEx,
     40,
     {0, 0, 671, 329, 0, 1000, 0, 0},
     {0, 0, 99, 0},
     {0, 0, 300, 300},
     {0, 0, 201, 300},
     {0, 0, 201, 300},
     3.333333,
     167},
};

TEST(PrintLayout, ExactRectanglesPerCase)
{
    TDSP_Effect e;
    for (const LayoutCase& c : Layouts) {
        TPrnLayout l;
        e.Prn_Layout(c.Size, c.R, ps04x06, 300, c.Border, c.Width, c.Fit, l);
        SCOPED_TRACE(testing::Message() << c.Size.X << "x" << c.Size.Y << " fit " << int(c.Fit));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(l.G[i], c.G[i]) << "g" << i;
        EXPECT_EQ(l.Spare, c.Spare);
        EXPECT_EQ(l.Picture, c.Picture);
        EXPECT_EQ(l.Inner, c.Inner);
        EXPECT_EQ(l.Paper, c.Paper);
        // The table holds Scale rounded to six decimals, so it is compared with a tolerance while
        // the whole numbers must match exactly.
        EXPECT_NEAR(l.Scale, c.Scale, 1e-5);
        EXPECT_EQ(l.Dpi, c.Dpi);
    }
}

TEST(PrintLayout, NoResizeWithEnoughPixelsComputesNothing)
{
    TDSP_Effect e;
    TPrnLayout l;
    // Marker values show which fields the call writes: Picture and Dpi must survive, while Spare,
    // Scale and G are reset. The long side of 1800 is enough for the 1795 needed, so no layout
    // follows.
    l.Picture = TRect{1, 2, 3, 4};
    l.Spare = TRect{5, 5, 5, 5};
    l.Scale = 7;
    l.Dpi = 77;
    l.G[3] = 9;
    e.Prn_Layout({1800, 1200}, 1795, ps04x06, 300, bsBorderNo, 0, fsNoResize, l);
    EXPECT_EQ(l.Picture, (TRect{1, 2, 3, 4}));
    EXPECT_EQ(l.Spare, TRect{});
    EXPECT_EQ(l.Scale, 1.0);
    EXPECT_EQ(l.Dpi, 77);
    EXPECT_EQ(l.G[3], 0);
    // A picture without pixels lays out nothing and divides by nothing.
    e.Prn_Layout({0, 0}, 1795, ps04x06, 300, bsBorderYes, 3, fsImage, l);
    EXPECT_EQ(l.Scale, 1.0);
}

TEST(PrintLayout, BoxesSuggestionsAndGrades)
{
    TDSP_Effect e;
    // Starting at -1 shows that a refused size leaves the box alone.
    TPoint box{-1, -1}, off{-1, -1};
    EXPECT_FALSE(e.Prn_Fill_Box(ps04x06, {0, 100}, box, off));
    EXPECT_EQ(box, Point(-1, -1));
    ASSERT_TRUE(e.Prn_Fill_Box(ps04x06, {3000, 2000}, box, off));
    // The short side is kept and the long one cut to the paper's shape: 2000 * 152 / 102 = 2980,
    // with half of the 20 left over as the offset.
    EXPECT_EQ(box, Point(2980, 2000));
    EXPECT_EQ(off, Point(10, 0));
    ASSERT_TRUE(e.Prn_Fill_Box(ps04x06, {1000, 3000}, box, off));
    // The same for a tall photo: 1000 * 152 / 102 = 1490, and (3000 - 1490) / 2 = 755.
    EXPECT_EQ(box, Point(1000, 1490));
    EXPECT_EQ(off, Point(0, 755));
    TPoint fit;
    TDSP_Effect::Prn_Fit_Box({400, 400}, {300, 200}, fit);
    // 400 * 200 / 300 is 266.7; the fraction is dropped.
    EXPECT_EQ(fit, Point(400, 266));
    TDSP_Effect::Prn_Fit_Box({400, 400}, {200, 300}, fit);
    EXPECT_EQ(fit, Point(266, 400));
    TDSP_Effect::Prn_Center_Offset({400, 400}, {266, 101}, fit);
    // (400 - 266) / 2 = 67, and (400 - 101) / 2 = 149.5 becomes 149.
    EXPECT_EQ(fit, Point(67, 149));

    // Pairs on both sides of a limit pin the steps. At 3400 the suggestion falls back to ps04x06
    // instead of growing further.
    const std::pair<int32_t, TPaper_Size> by_pixels[] = {{999, ps03x05},  {1000, ps04x06}, {1399, ps05x07},
                                                         {1400, ps08x10}, {3399, ps12x17}, {3400, ps04x06}};
    for (const auto& [l, id] : by_pixels)
        EXPECT_EQ(TDSP_Effect::Paper_By_Pixels({l, 10}), id) << l;
    EXPECT_EQ(TDSP_Effect::Paper_By_Pixels({300, 200}), ps03x05);

    // On the 152 mm side these three photos come to about 301, 117 and 167 dots per inch.
    EXPECT_EQ(e.Prn_Quality(ps04x06, {1200, 1800}), pqBest);
    EXPECT_EQ(e.Prn_Quality(ps04x06, {700, 500}), pqBad);
    EXPECT_EQ(e.Prn_Quality(ps04x06, {1000, 700}), pqNormal);
    EXPECT_EQ(e.Paper_Largest_For_Image(ps04x06, {2400, 1600}), ps08x10);
    EXPECT_EQ(e.Paper_Largest_For_Image(ps04x06, {100, 100}), psNone);
    EXPECT_EQ(e.Paper_Largest_For_Image(ps20x24, {3000, 2000}), ps24x32);
    // The long side needs 1795.3 pixels, so 1796 is the first that will do; a short side of 10
    // does not matter.
    EXPECT_TRUE(e.Prn_Enough_Pixels(ps04x06, {1796, 10}, 300));
    EXPECT_FALSE(e.Prn_Enough_Pixels(ps04x06, {1795, 10}, 300));
}

TEST(PrintLayout, QuarterTurns)
{
    TBitmap src, dst, back;
    // Unequal sides make a mix-up of width and height show.
    noise(src, 5, 3, 7);
    TDSP_Effect::Prn_Rotate(&src, &dst, 90);
    ASSERT_EQ(dst.Width(), 3);
    ASSERT_EQ(dst.Height(), 5);
    EXPECT_EQ(px(dst, 0, 0), px(src, 4, 0)); // counter-clockwise: the top-right corner comes to the top-left
    EXPECT_EQ(px(dst, 2, 4), px(src, 0, 2));
    TDSP_Effect::Prn_Rotate(&dst, &back, 270);
    // 90 and 270 degrees make a full turn, so the source must come back pixel for pixel.
    EXPECT_TRUE(same(back, src));
    TDSP_Effect::Prn_Rotate(&src, &back, 180);
    EXPECT_EQ(px(back, 0, 0), px(src, 4, 2));
    TBitmap untouched;
    noise(untouched, 2, 2, 1);
    TBitmap copy;
    copy.Assign(untouched);
    // Angles of -90 and 360 are not turned into 270 and 0: the target keeps its old content and
    // size.
    TDSP_Effect::Prn_Rotate(&src, &untouched, -90);
    TDSP_Effect::Prn_Rotate(&src, &untouched, 360);
    EXPECT_TRUE(same(untouched, copy));
}

TEST(PrintLayout, DateStampNearTheLowerRightCorner)
{
    TDSP_Effect e;
    TBitmap b;
    // Mid grey differs from both colours looked for in the stamp, so each changed pixel can be
    // told from the background.
    make(b, 600, 400, [](int, int) { return argb(255, 128, 128, 128); });
    TBitmap plain;
    plain.Assign(b);
    e.Prn_Date_Stamp_Draw(&b, TRect{0, 0, 600, 400}, fsImage, bsBorderNo, ps04x06, "");
    EXPECT_TRUE(same(b, plain));
    e.Prn_Date_Stamp_Draw(&b, TRect{0, 0, 600, 400}, fsImage, bsBorderNo, ps04x06, "2024.01.02");
    int white = 0, black = 0, outside = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) {
            // The mask drops alpha, so only the colour is compared.
            const uint32_t p = px(b, x, y) & 0xFFFFFF;
            if (p == 0x808080)
                continue;
            // Changed pixels of any colour count here, also blended edges; the stamp must stay
            // within the lower right 300 x 100 pixels.
            if (x < 300 || y < 300)
                ++outside;
            if (p == 0xFFFFFF)
                ++white;
            if (p == 0)
                ++black;
        }
    EXPECT_GT(white, 0);
    EXPECT_GT(black, 0);
    EXPECT_EQ(outside, 0);
}

} // namespace
