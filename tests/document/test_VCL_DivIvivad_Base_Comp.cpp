/*
 * Checks the bitmap routines by filling small bitmaps from a function of x and y, running a
 * routine on them and comparing the resulting pixels with values worked out by hand. Colours are
 * compared as packed numbers, so a wrong alpha fails a check just as a wrong colour does. Where
 * drawing goes through a canvas, the tests call Release on it before they read pixels directly.
 * The smoothing switch, the spot icons and the shared textures are program-wide state, so a test
 * that changes them puts them back or shuts them down before it ends.
 */
#include "VCL_DivIvivad_Base_Comp.h"

#include <gtest/gtest.h>

#include "../support/Pixel_Fixtures.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_DivIvivad_Base_Hit.h"
#include "_xGraphics.h"

namespace {

// Sizes are compared first, so that px is not asked for a pixel outside b. After that a single
// differing bit, alpha included, makes the bitmaps unequal.
bool same_pixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (px(a, x, y) != px(b, x, y))
                return false;
    return true;
}

TEST(Compose, PlacementClipsAtTheTargetEdges)
{
    TBitmap dst, src;
    make(src, 10, 10, [](int, int) { return 0xFFFFFFFFu; });
    struct Case
    {
        TPoint at;
        // The 10 by 10 source at (15, 15) would reach 25 and is cut to 20. At x = -10 it ends
        // exactly at column 0, so its block is empty and the target must stay black.
        int x0, y0, x1, y1; // covered block, exclusive
    } cases[] = {
        {{-5, -5}, 0, 0, 5, 5}, {{15, 15}, 15, 15, 20, 20}, {{3, 4}, 3, 4, 13, 14}, {{-10, 0}, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        // The target is painted black again for each placement, otherwise white left by the
        // previous one would count as covered.
        make(dst, 20, 20, [](int, int) { return 0xFF000000u; });
        Rnd_Blend_At(&dst, c.at, &src, 0, 0);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(px(dst, x, y), in ? 0xFFFFFFFFu : 0xFF000000u)
                    << c.at.X << "," << c.at.Y << " at " << x << "," << y;
            }
    }
}

TEST(Compose, BlendModes)
{
    TBitmap dst, src;
    // Two source pixels tell the modes apart: a fully transparent white one and a half transparent
    // coloured one.
    make(src, 2, 1, [](int x, int) { return x == 0 ? argb(0, 255, 255, 255) : argb(128, 200, 100, 0); });
    make(dst, 2, 1, [](int, int) { return argb(255, 0, 0, 0); });
    Rnd_Blend_At(&dst, {0, 0}, &src, 1, 0);
    EXPECT_EQ(px(dst, 0, 0), argb(255, 0, 0, 0))
        << "opacity 0 uses each pixel's own alpha, whatever the mode";
    // Channel 2 is the one holding 200 in the source. Over black it becomes (25600 + 128) >> 8 =
    // 100, the fraction being dropped.
    EXPECT_EQ(ch(px(dst, 1, 0), 2), (200 * 128 + 128) >> 8);
    make(dst, 2, 1, [](int, int) { return argb(255, 0, 0, 0); });
    Rnd_Blend_At(&dst, {0, 0}, &src, 1, 255);
    // A copy takes alpha along: the transparent white pixel replaces opaque black instead of
    // leaving it visible.
    EXPECT_EQ(px(dst, 0, 0), px(src, 0, 0)) << "mode 1 at 255 copies";
    EXPECT_EQ(px(dst, 1, 0), px(src, 1, 0));

    make(dst, 3, 1, [](int, int) { return argb(77, 10, 200, 255); });
    // The second pixel has alpha 0 and still subtracts, so source alpha carries no weight here.
    make(src, 2, 1, [](int x, int) { return x == 0 ? 0xFFFFFFFFu : argb(0, 5, 250, 100); });
    Rnd_Subtract_At(&dst, {1, 0}, &src);
    EXPECT_EQ(px(dst, 0, 0), argb(77, 10, 200, 255));
    EXPECT_EQ(px(dst, 1, 0), argb(77, 0, 0, 0)) << "white clears the colours, alpha stays";
    // Worked per channel: 10 - 5 = 5, 200 - 250 stops at 0 instead of wrapping, and 255 - 100 =
    // 155.
    EXPECT_EQ(px(dst, 2, 0), argb(77, 5, 0, 155));
}

TEST(Compose, MaskBecomesAlphaWhereItOverlaps)
{
    TBitmap dst, mask;
    make(dst, 4, 4, [](int, int) { return 0xFF102030u; });
    // The mask value sits in the red channel and differs in all nine pixels, from 1 to 81, so a
    // shifted or transposed read gives a wrong number.
    make(mask, 3, 3, [](int x, int y) { return argb(0, 10 * (x + 3 * y) + 1, 0, 0); });
    // Column 4 is just past the 4 pixel wide target, so nothing overlaps and the call reports
    // false.
    EXPECT_FALSE(Rnd_Alpha_From_Mask(&dst, {4, 0}, &mask));
    ASSERT_TRUE(Rnd_Alpha_From_Mask(&dst, {-1, 2}, &mask));
    EXPECT_EQ(px(dst, 0, 2), argb(11, 0x10, 0x20, 0x30)) << "mask column 1, row 0";
    // Target (1, 3) lies over mask column 2, row 1, which holds 51. The two pixels checked next
    // lie right of and above the mask and keep alpha 255.
    EXPECT_EQ(ch(px(dst, 1, 3), 3), 10 * (2 + 3) + 1);
    EXPECT_EQ(ch(px(dst, 2, 2), 3), 255);
    EXPECT_EQ(ch(px(dst, 0, 1), 3), 255);
}

TEST(Compose, CropToContent)
{
    TBitmap* b = new TBitmap();
    // Content whose every pixel differs, and whose faintest alpha sits in its outer rows and columns: a crop
    // one pixel off, or one that loses an edge, changes the pixels that come out.
    struct Kept
    {
        // The blocks lie inside the bitmap, in two opposite corners, and across the full width.
        // The last is two rows high, so all its pixels count as outer and have alpha 1.
        int l, t, r, bt; // inclusive
    } kept[] = {{10, 20, 19, 39}, {0, 0, 4, 9}, {95, 90, 99, 99}, {0, 50, 99, 51}};
    TPoint off{9, 9};
    for (const Kept& k : kept) {
        // Coordinates are those of the uncropped bitmap. The same function later gives the
        // expected pixels once the kept left and top are added back.
        const auto content = [&](int x, int y) {
            if (x < k.l || x > k.r || y < k.t || y > k.bt)
                return 0u;
            const bool outer = x == k.l || x == k.r || y == k.t || y == k.bt;
            return argb(outer ? 1 : 255, x, y, (x * 3 + y) & 0xFF);
        };
        make(*b, 100, 100, content);
        // Reset to a value that is no block's corner, so a crop that forgets to write the offset
        // is noticed even when the right answer is 0.
        off = TPoint{9, 9};
        ASSERT_TRUE(Rnd_Crop_To_Content(b, off)) << k.l << "," << k.t;
        ASSERT_EQ(b->Width(), k.r - k.l + 1);
        ASSERT_EQ(b->Height(), k.bt - k.t + 1);
        EXPECT_EQ(off.X, k.l);
        EXPECT_EQ(off.Y, k.t);
        // Mismatches are counted and reported once per block, not pixel by pixel.
        int wrong = 0;
        for (int y = 0; y < b->Height(); ++y)
            for (int x = 0; x < b->Width(); ++x)
                wrong += px(*b, x, y) != content(x + k.l, y + k.t);
        EXPECT_EQ(wrong, 0) << k.l << "," << k.t;
    }
    struct Case
    {
        const char* what;
        uint32_t (*f)(int, int);
    } refused[] = {{"transparent", [](int, int) { return 0u; }},
                   {"touches all edges",
                    [](int x, int y) { return (x == 0 || y == 0 || x == 9 || y == 9) ? 0xFF000000u : 0u; }},
                   {"one column", [](int x, int) { return x == 4 ? 0xFF000000u : 0u; }}};
    for (const Case& c : refused) {
        make(*b, 10, 10, c.f);
        EXPECT_FALSE(Rnd_Crop_To_Content(b, off)) << c.what;
        EXPECT_EQ(b->Width(), 10) << c.what;
        EXPECT_EQ(off.X, 0);
    }
    Bmp_Free(b);
}

TEST(Compose, ProgressiveShrinkStepsHalfwayToTheWidth)
{
    TBitmap src, dst;
    // Each step goes halfway from the present width to the target: (4000 + 500) / 2 = 2250, then
    // (2250 + 500) / 2 = 1375.
    make(src, 4000, 8, [](int x, int) { return argb(255, x & 0xFF, 0, 0); });
    Rnd_Shrink_Smooth(&src, &dst, 500);
    EXPECT_EQ(dst.Width(), 500);
    EXPECT_EQ(dst.Height(), 1);
    // The source is used as the working bitmap and holds the last intermediate step afterwards, so
    // a caller who still needs the picture must keep a copy.
    EXPECT_EQ(src.Width(), 938) << "2250, 1375, then 938 (937.5 to even)";
    EXPECT_EQ(src.Height(), 1) << "heights 4, 2, 1 follow the aspect";
}

TEST(Compose, SmoothLineArithmetic)
{
    TBitmap b;
    make(b, 8, 6, [](int, int) { return 0xFF000000u; });
    // Value 2 switches smoothing on. The setting outlives the call, so it governs the lines drawn
    // below until it is changed.
    Rnd_Set_Smooth(2);
    Rnd_Smooth_Line(&b, clRed, 0.5f, 2.25f, 5.5f, 2.25f);
    for (int x = 1; x <= 5; ++x) {
        // At y = 2.25 row 2 gets three quarters of the red, 255 x 0.75 = 191, and row 3 the
        // remaining quarter, 64. The pixels written lose their alpha.
        EXPECT_EQ(px(b, x, 2), argb(0, 191, 0, 0)) << x;
        EXPECT_EQ(px(b, x, 3), argb(0, 64, 0, 0)) << x;
    }
    // Running from 0.5 to 5.5, the line fills columns 1 to 5 and leaves both neighbours alone.
    EXPECT_EQ(px(b, 0, 2), 0xFF000000u);
    EXPECT_EQ(px(b, 6, 2), 0xFF000000u);

    make(b, 8, 6, [](int, int) { return 0xFF000000u; });
    // A line without length and one with a far out coordinate must both leave the bitmap as it
    // was.
    Rnd_Smooth_Line(&b, clRed, 3, 3, 3, 3);
    Rnd_Smooth_Line(&b, clRed, 1e8f, 0, 0, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(px(b, x, y), 0xFF000000u);
    Rnd_Set_Smooth(3);
    Rnd_Smooth_Line(&b, clRed, 1, 1, 6, 1);
    // With smoothing off the line was drawn through the canvas, which is released before the
    // pixels are read.
    b.Canvas()->Release();
    EXPECT_EQ(ch(px(b, 3, 1), 2), 255) << "switched off, the canvas pen draws";
    // An unlisted value such as 7 reads back as off. Afterwards 2 is set again so that later tests
    // find smoothing on.
    Rnd_Set_Smooth(7);
    EXPECT_FALSE(Rnd_Get_Smooth());
    Rnd_Set_Smooth(2);
}

TEST(Compose, DottedLineNeverInTheLastColumn)
{
    TBitmap b;
    make(b, 4, 5, [](int, int) { return 0xFF000000u; });
    // Column 3 is the last of four, and a line there is dropped as a whole.
    Rnd_Dotted_VLine(&b, 3, 0, 4, 0xFF0000FFu);
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(px(b, 3, y), 0xFF000000u);
    Rnd_Dotted_VLine(&b, 1, -3, 99, 0xFF0000FFu);
    // Rows are clamped to 0 to 4, and the pattern goes by the row itself: counted from -3, row 0
    // would have been a gap. Gaps are written too, as white with alpha 0.
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(px(b, 1, y), y % 2 == 0 ? 0xFF0000FFu : 0x00FFFFFFu);
}

TEST(Compose, RectangleAdjustmentsClampInclusively)
{
    TBitmap b;
    make(b, 4, 4, [](int, int) { return argb(9, 100, 50, 200); });
    // Right and bottom belong to the rectangle, so after clamping it covers columns 0 and 1 of row
    // 0.
    Rnd_Tint_Rect(&b, TRect{-5, -5, 1, 0}, clWhite);
    // Tinting goes halfway to the colour and rounds down: (100 + 255) / 2 = 177, (50 + 255) / 2 =
    // 152, (200 + 255) / 2 = 227. Alpha stays 9.
    EXPECT_EQ(px(b, 1, 0), argb(9, 177, 152, 227));
    EXPECT_EQ(px(b, 2, 0), argb(9, 100, 50, 200));
    EXPECT_EQ(px(b, 0, 1), argb(9, 100, 50, 200));
    // Clamping leaves the single pixel (3, 3). Its third colour would reach 300 and stops at 255,
    // and the large negative amount below stops at 0.
    Rnd_Brighten_Rect(&b, TRect{3, 3, 9, 9}, 100);
    EXPECT_EQ(px(b, 3, 3), argb(9, 200, 150, 255));
    Rnd_Brighten_Rect(&b, TRect{3, 3, 9, 9}, -1000);
    EXPECT_EQ(px(b, 3, 3), argb(9, 0, 0, 0));
    Rnd_Colorize_Rect(&b, TRect{0, 2, 0, 2}, clBlack);
    // The weighted grey is 1344150 >> 14 = 82. Mixing it half and half with black then gives 41 in
    // all three colours.
    const int y = (4897 * 100 + 9617 * 50 + 1868 * 200) >> 14;
    EXPECT_EQ(px(b, 0, 2), argb(9, y >> 1, y >> 1, y >> 1));
    TBitmap copy;
    // A snapshot to prove that a rectangle with left beyond right, and one wholly left of the
    // bitmap, change nothing.
    copy.Assign(b);
    Rnd_Tint_Rect(&b, TRect{2, 2, 1, 3}, clWhite); // empty range
    Rnd_Tint_Rect(&b, TRect{-9, -9, -1, 3}, clWhite);
    EXPECT_TRUE(same_pixels(b, copy));
}

TEST(Compose, AlphaViews)
{
    TBitmap b, out;
    make(b, 2, 1, [](int x, int) { return x == 0 ? argb(128, 200, 100, 10) : argb(0, 200, 100, 10); });
    TBitmap* p = &b;
    Rnd_Alpha_Brightness(p, 5);
    // Colours are scaled by alpha before 5 is added: 200 at alpha 128 becomes 100 + 5. At alpha 0
    // only the added 5 remains, and alpha itself is kept.
    EXPECT_EQ(px(b, 0, 0), argb(128, 105, 55, 10));
    EXPECT_EQ(px(b, 1, 0), argb(0, 5, 5, 5));
    Rnd_Alpha_To_Palette(&b, &out);
    // The alpha value 128, hex 80, is repeated in all four bytes of the output pixel.
    EXPECT_EQ(px(out, 0, 0), 0x80808080u);
    Rnd_Invert_Alpha(&b);
    EXPECT_EQ(ch(px(b, 0, 0), 3), 127);
    EXPECT_EQ(ch(px(b, 1, 0), 3), 255);
    EXPECT_TRUE(Rnd_Column_Has_Alpha(&b, 1));
    // Column 2 is past the right edge of a two pixel wide bitmap and answers false.
    EXPECT_FALSE(Rnd_Column_Has_Alpha(&b, 2));
}

TEST(Compose, PatternTiles)
{
    TBitmap* checker = new TBitmap();
    checker->SetSize(24, 24);
    Rnd_Checker_Bitmap(checker, 3, Rnd_RGB(207, 207, 207));
    EXPECT_EQ(px(*checker, 0, 0), 0xFFCFCFCFu);
    EXPECT_EQ(px(*checker, 3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(px(*checker, 3, 3), 0xFFCFCFCFu);
    TBitmap* none = nullptr;
    // A null bitmap is accepted and stays null; nothing is created for it.
    Rnd_Checker_Bitmap(none, 3, 0);
    EXPECT_EQ(none, nullptr);
    struct Case
    {
        // The fields are pattern kind, row, column and the expected grey level. Kind 9 is outside
        // the 0 to 3 used by the other entries and still yields a tile.
        int kind, r, c, v;
    } cases[] = {{0, 0, 6, 2},  {0, 6, 6, 60}, {1, 0, 0, 7}, {1, 0, 6, 0},
                 {2, 0, 0, 60}, {3, 0, 0, 2},  {3, 6, 0, 0}, {9, 6, 6, 0}};
    for (const Case& c : cases) {
        TBitmap* t = nullptr;
        // Given a null pointer, the call creates the 7 by 7 tile, which the test then owns and
        // frees.
        Rnd_Pattern_Bitmap(t, c.kind);
        ASSERT_EQ(t->Width(), 7);
        // px takes x first, hence column before row. Multiplying by 0x010101 repeats the grey in
        // three channels, and the mask leaves alpha out.
        EXPECT_EQ(px(*t, c.c, c.r) & 0xFFFFFF, uint32_t(c.v * 0x010101))
            << c.kind << " " << c.r << "," << c.c;
        Bmp_Free(t);
    }
    Bmp_Free(checker);
}

TEST(Compose, ModelMakesTheThreeEmptyFrameTextures)
{
    // The shared textures exist between the start and end calls, so they are read only in between.
    ASSERT_TRUE(Doc_Model_Start());
    EXPECT_EQ(px(*Doc_Shared.Grid64A, 0, 0), 0xFFCFCFCFu);
    EXPECT_EQ(px(*Doc_Shared.Grid64A, 8, 0), 0xFFFFFFFFu);
    EXPECT_EQ(px(*Doc_Shared.Grid24, 3, 0), 0xFFFFFFFFu) << "cells of 3";
    EXPECT_EQ(px(*Doc_Shared.Grid24, 3, 3), 0xFFCFCFCFu);
    // 7 and 64 share no factor, so the 64 samples touch each row and each column exactly once.
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(px(*Doc_Shared.Grid64B, i, (i * 7) % 64), 0xFFFFFFFFu) << "white throughout";
    Doc_Model_End();
}

TEST(Compose, TextureFillTilesFromTheOrigin)
{
    TBitmap tex, dst;
    // Red where x + y is even and blue where it is odd, so the colour at (4, 4) and (5, 4) shows
    // the phase of the tiling.
    make(tex, 2, 2, [](int x, int y) { return (x + y) % 2 ? 0xFF0000FFu : 0xFFFF0000u; });
    make(dst, 10, 10, [](int, int) { return 0xFF000000u; });
    TPxQuad q = Geo_Quad(2, 2, 8, 2, 8, 8, 2, 8);
    Rnd_Fill_Quad_Texture(&dst, &tex, q);
    dst.Canvas()->Release();
    EXPECT_EQ(px(dst, 4, 4), 0xFFFF0000u);
    EXPECT_EQ(px(dst, 5, 4), 0xFF0000FFu);
    EXPECT_EQ(px(dst, 0, 0), 0xFF000000u) << "outside the quad";
    EXPECT_FALSE(dst.Canvas()->Pen.Clear) << "the pen is solid again";
    // The brush must let go of the texture, which belongs to the caller.
    EXPECT_EQ(dst.Canvas()->Brush.Bitmap, nullptr);
}

TEST(Compose, SelectionFrameAndSpotsPlaceTheirIcons)
{
    TBitmap* icon = nullptr;
    // One icon serves as both handle and property spot, so it is freed once, at the end.
    Bmp_New_Fill(icon, 4, 4, 0xFF00FF00u);
    Doc_Spots.Handle = icon;
    Doc_Spots.Prop = icon;
    TBitmap b;
    make(b, 40, 40, [](int, int) { return 0xFFFFFFFFu; });
    const TPxQuad q = Geo_Quad(10, 10, 30, 10, 30, 30, 10, 30);
    Rnd_Draw_Sel_Frame(&b, q, clRed, 1, 0, 0);
    EXPECT_NE(px(b, 20, 10), 0xFF00FF00u) << "handles hidden without ShowHandles";
    Rnd_Draw_Sel_Frame(&b, q, clRed, 1, 0, 1);
    // Two corners and two edge middles are sampled. A 4 by 4 icon centred on (10, 10) starts at 8,
    // which is why (7, 7) stays white.
    for (TPoint p : {TPoint{10, 10}, TPoint{20, 10}, TPoint{30, 30}, TPoint{10, 20}})
        EXPECT_EQ(px(b, p.X, p.Y), 0xFF00FF00u) << p.X << "," << p.Y;
    EXPECT_EQ(px(b, 7, 7), 0xFFFFFFFFu) << "an icon is centred on its point";
    make(b, 40, 40, [](int, int) { return 0xFFFFFFFFu; });
    Rnd_Draw_Prop_Spot(&b, {20, 20});
    EXPECT_EQ(px(b, 18, 22), 0xFF00FF00u) << "below the point: top-left (x - w / 2, y + h / 2)";
    EXPECT_EQ(px(b, 18, 21), 0xFFFFFFFFu);
    // Both shared pointers are cleared before the icon is freed, otherwise later drawing would use
    // a freed bitmap.
    Doc_Spots.Handle = nullptr;
    Doc_Spots.Prop = nullptr;
    Bmp_Free(icon);
}

TEST(Compose, OutlinedLetterKeepsAlpha)
{
    TBitmap b;
    // Two different alphas, split at column 16, show that text drawing keeps each pixel's own
    // alpha and does not set one value everywhere.
    make(b, 32, 32, [](int x, int) { return x < 16 ? argb(10, 255, 255, 0) : argb(200, 255, 255, 0); });
    Rnd_Outline_Text(&b, 0, u"A");
    bool dark = false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(ch(px(b, x, y), 3), x < 16 ? 10 : 200);
            // The background has 255 in channel 2, so a value below 128 can only come from the
            // drawn letter.
            dark = dark || ch(px(b, x, y), 2) < 128;
        }
    EXPECT_TRUE(dark) << "the black outline shows";
}

TEST(Compose, DpiWarningLabel)
{
    TBitmap b, ref;
    make(b, 120, 40, [](int, int) { return 0xFFFFFFFFu; });
    ref.Assign(b);
    Rnd_Draw_Dpi_Warning(&b, {60, 10}, 150, 150.5f, u"Low");
    EXPECT_TRUE(same_pixels(b, ref)) << "above the threshold nothing is drawn";
    Rnd_Draw_Dpi_Warning(&b, {60, 10}, 150, 40, u"Low");
    EXPECT_FALSE(same_pixels(b, ref));
    // Below 50 ppi the label is the text alone.
    ref.Canvas()->Font.Color = clRed;
    ref.Canvas()->Font.Height = -11;
    ref.Canvas()->Brush.Clear = true;
    // The expected label is rebuilt by hand: for a label asked for at y 10 the text goes to y 13.
    Rnd_Text_Centered(&ref, {60, 13}, u"Low");
    ref.Canvas()->Release();
    b.Canvas()->Release();
    EXPECT_TRUE(same_pixels(b, ref));
    TBitmap c;
    make(c, 120, 40, [](int, int) { return 0xFFFFFFFFu; });
    Rnd_Draw_Dpi_Warning(&c, {60, 10}, 150, 150, u"Low");
    c.Canvas()->Release();
    EXPECT_FALSE(same_pixels(c, ref)) << "at the threshold the label shows with its figure";
}

} // namespace
