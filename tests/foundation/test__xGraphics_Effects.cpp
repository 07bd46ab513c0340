/*
 * Checks the photo effects: sharpening, contrast, white balance, saturation, curves, presets,
 * rectangle marks, colour balance and the histogram analysis. Bitmaps are built with small pixel
 * helpers, changed in place by an effect, and compared with an untouched copy, with a formula
 * worked out here, or with the same result reached through other effect calls. Channel numbers
 * follow the bytes of a pixel: 0 is blue, 1 green, 2 red and 3 alpha. The analysis test computes
 * its whole expected report itself, using only the table matching from the program.
 */
#include "VCL_JpegTurbo.h"
#include "_xGraphics_Effects.h"

#include "VCL_DSP_Effect_Histo.h"
#include "VCL_DSP_Effect_Retouch.h"

#include "Pixel_Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

// Reads global switches, so a test that changes them in the same process must put them back, or
// this one depends on the order of the tests.
TEST(Effects, DecodingSwitchesStartAsTheCanvasDefaults)
{
    // The canvas reads both at construction for its RetouchVirtual and JpegOrient defaults.
    EXPECT_FALSE(Fx_Retouch_Preview);
    EXPECT_EQ(Jpg_Orient_Request, jtoAuto);
}

TEST(Effects, SharpenKernelsPerPixel)
{
    for (uint8_t mode : {uint8_t(1), uint8_t(2)}) {
        TBitmap b, orig;
        noise(b, 9, 7, 11 + mode);
        orig.Assign(b);
        Fx_Sharpen(&b, mode);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                for (int c = 0; c < 4; ++c) {
                    // Neighbours are read from the untouched copy: the sharpened result must not
                    // depend on pixels that were already sharpened.
                    auto o = [&](int dx, int dy) { return ch(px(orig, x + dx, y + dy), c); };
                    int expect = o(0, 0);
                    // Alpha and the one-pixel border keep their values, since border pixels lack
                    // some of the eight neighbours.
                    if (c < 3 && x > 0 && y > 0 && x < 8 && y < 6) {
                        const int edges = o(0, -1) + o(0, 1) + o(-1, 0) + o(1, 0);
                        // The weights add up to the divisor (28 - 4 - 8 = 16 and 6 - 4 = 2), so
                        // flat areas do not change. A pixel of 110 among 100s becomes 1880 / 16 =
                        // 117 in mode 1 and 260 / 2 = 130 in mode 2.
                        const int v =
                            mode == 1
                                ? (28 * o(0, 0) - edges - 2 * (o(-1, -1) + o(1, -1) + o(-1, 1) + o(1, 1))) /
                                      16
                                : (6 * o(0, 0) - edges) / 2;
                        expect = std::clamp(v, 0, 255);
                    }
                    ASSERT_EQ(ch(px(b, x, y), c), expect) << int(mode) << " " << x << "," << y << " c" << c;
                }
    }
    // With a width of 2 there is no inner pixel, so nothing may change.
    TBitmap narrow, orig;
    noise(narrow, 2, 9, 5);
    orig.Assign(narrow);
    Fx_Sharpen(&narrow, 1);
    EXPECT_TRUE(same(narrow, orig));
}

TEST(Effects, Contrast)
{
    TBitmap b;
    // One pixel for each value from 0 to 255, so a single row tests the full range of the effect.
    make(b, 256, 1, [](int x, int) { return argb(33, x, x, x); });
    TBitmap orig;
    orig.Assign(b);
    Fx_Contrast(&b, 0);
    EXPECT_TRUE(same(b, orig));
    // At -100 every value falls onto the pivot 127, while alpha stays 33.
    Fx_Contrast(&b, -100);
    for (int x = 0; x < 256; ++x)
        ASSERT_EQ(px(b, x, 0), argb(33, 127, 127, 127));
    make(b, 256, 1, [](int x, int) { return argb(0, x, 0, 0); });
    Fx_Contrast(&b, 50);
    // Values move away from 127 by half as much again. For x = 100 this gives 86.5, which
    // nearbyint takes to the even 86; x = 0 gives -63.5 and is clamped to 0.
    for (int x = 0; x < 256; ++x)
        ASSERT_EQ(ch(px(b, x, 0), 2),
                  std::clamp(static_cast<int>(std::nearbyint((x - 127) * 1.5 + 127)), 0, 255));
}

TEST(Effects, WhiteBalance)
{
    struct Case
    {
        int r, g, b;
        bool changed;
        const char* info;
    };
    // Brightest (252, 240, 238): avg 243, dmax 14, largest channel above 250 and smallest below: no change.
    const Case cases[] = {
        {252, 240, 238, false, "Avg:243, DMax:14"},
        {240, 235, 230, true, "Avg:235, DMax:10"},
        {200, 190, 180, false, "Avg:190, DMax:20"},
        {250, 220, 240, false, "Avg:237, DMax:30"},
    };
    for (const Case& c : cases) {
        TBitmap b;
        // A single brighter pixel at (2, 1) on a gray ground serves as the white reference.
        make(b, 4, 3, [&](int x, int y) {
            return x == 2 && y == 1 ? argb(9, c.r, c.g, c.b) : argb(9, 100, 100, 100);
        });
        String info;
        const bool changed = Fx_White_Balance(&b, 220, info);
        EXPECT_EQ(changed, c.changed) << c.info;
        // The report is filled in whether or not the picture was changed.
        EXPECT_EQ(info, c.info);
        // Each channel is stretched so that the reference becomes white: with red 240, a value of
        // 100 becomes 106, and with blue 230 it becomes 111. Alpha is kept.
        if (changed) {
            EXPECT_EQ(px(b, 2, 1), argb(9, 255, 255, 255));
            EXPECT_EQ(ch(px(b, 0, 0), 2), static_cast<int>(std::nearbyint(100.0 / c.r * 255)));
            EXPECT_EQ(ch(px(b, 0, 0), 0), static_cast<int>(std::nearbyint(100.0 / c.b * 255)));
        } else {
            EXPECT_EQ(px(b, 0, 0), argb(9, 100, 100, 100));
        }
    }
    // With a threshold of 0 a photo without any pixel brighter than black in all three channels keeps the
    // black reference; its tables take the limit of i / 0 * 255 (white) instead of dividing by zero.
    TBitmap red;
    make(red, 2, 1, [](int x, int) { return x ? argb(7, 0, 10, 10) : argb(7, 255, 0, 0); });
    String info;
    EXPECT_TRUE(Fx_White_Balance(&red, 0, info));
    EXPECT_EQ(info, "Avg:0, DMax:0");
    EXPECT_EQ(px(red, 0, 0), argb(7, 255, 0, 0));
    // With a black reference, a value of 0 stays 0 and a value above it, here 10, becomes 255.
    EXPECT_EQ(px(red, 1, 0), argb(7, 0, 255, 255));
}

TEST(Effects, FloatHslRoundTripsPrimaryAndMixedColours)
{
    // Pure primaries, two mixed colours and a gray, which has no hue of its own. The tolerance of
    // 3 below allows for rounding on the way there and back.
    const int colours[][3] = {{255, 0, 0},    {0, 255, 0},    {0, 0, 255},
                              {200, 120, 40}, {10, 200, 180}, {77, 77, 77}};
    for (const auto& c : colours) {
        double h, s, l;
        Fx_RGB_To_HSL(c[0], c[1], c[2], h, s, l);
        int r, g, b;
        Fx_HSL_To_RGB(h, s, l, r, g, b);
        EXPECT_NEAR(r, c[0], 3);
        EXPECT_NEAR(g, c[1], 3);
        EXPECT_NEAR(b, c[2], 3);
    }
    EXPECT_EQ(Fx_Saturation_Of(10, 10, 10), 0);
    // Up to middle lightness the spread is divided by highest plus lowest: 150 * 255 / 250 = 153.
    EXPECT_EQ(Fx_Saturation_Of(200, 100, 50), (200 - 50) * 255 / 250);         // lightness 125: over hi + lo
    // Above it the divisor is 510 minus that sum: 190 * 255 / 200 gives 242.
    EXPECT_EQ(Fx_Saturation_Of(250, 100, 60), (250 - 60) * 255 / (510 - 310)); // lightness 155
    EXPECT_EQ(Fx_Saturation_Of(100, 20, 40), (100 - 20) * 255 / 120);
}

TEST(Effects, SaturationMinusHundredMakesGray)
{
    TBitmap b;
    noise(b, 8, 8, 21);
    Fx_Saturation_Hue(&b, -100, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t p = px(b, x, y);
            ASSERT_EQ(ch(p, 0), ch(p, 1));
            ASSERT_EQ(ch(p, 1), ch(p, 2));
        }
}

// Rebuilds row 9 from its two steps, desaturation by 79 and then the three curves. The first curve
// ends at (253, 239), unlike the others, so it tints grays and the order of the steps matters.
TEST(Effects, PresetRowNineDesaturatesBeforeItsCurves)
{
    TBitmap a, b;
    noise(a, 16, 16, 4);
    b.Assign(a);
    Fx_Color_Preset(&a, 9);
    Fx_Saturation_Hue(&b, -79, 0);
    Fx_Curve_RGB(&b, TCurvePts{{{0, 0}, {124, 123}, {253, 239}}}, TCurvePts{{{0, 0}, {124, 123}, {255, 255}}},
                 TCurvePts{{{0, 0}, {124, 123}, {255, 255}}});
    EXPECT_TRUE(same(a, b));
    TBitmap c, d;
    noise(c, 4, 4, 5);
    d.Assign(c);
    // Rows 0 and 15 must do nothing. Both run on the same bitmap before the one comparison.
    Fx_Color_Preset(&c, 0);
    Fx_Color_Preset(&c, 15);
    EXPECT_TRUE(same(c, d));
}

TEST(Effects, PresetsThatDoNothing)
{
    for (TRetouchType k : {rtMachine, rtNone, rtRedEye}) {
        TBitmap a, b;
        // The preset's own number is the noise seed, so each one gets a different picture.
        noise(a, 10, 10, k);
        b.Assign(a);
        Fx_Preset_Apply(&a, k);
        EXPECT_TRUE(same(a, b)) << int(k);
    }
    TBitmap a, b;
    noise(a, 10, 10, 3);
    b.Assign(a);
    // The curve preset does change the picture: it equals a single curve through (116, 137), which
    // lifts the middle tones.
    Fx_Preset_Apply(&a, rtCurve);
    Fx_Curve_Apply(&b, TCurvePts{{{0, 0}, {116, 137}, {255, 255}}});
    EXPECT_TRUE(same(a, b));
}

TEST(Effects, CurvePointParse)
{
    struct Case
    {
        const char* text;
        int index, x, y;
    };
    // Points are counted from 1, and one that cannot be read falls back to (0,0), (127,127) or
    // (255,255) by its index. A text with only two points gives the fallback for every index,
    // while one bad point among three leaves the others readable. Numbers beyond the int range
    // count as unreadable, but the lowest int is accepted.
    const Case cases[] = {
        {"0,0 127,127 255,255", 2, 127, 127},
        {" 10,20 30,40 250,240 ", 3, 250, 240},
        {"10,20 30,40", 1, 0, 0},
        {"10,20 30,40", 2, 127, 127},
        {"10,20 30,40", 3, 255, 255},
        {"1,2 x,4 5,6", 2, 127, 127},
        {"1,2 x,4 5,6", 1, 1, 2},
        {"1,2  3,4,5", 2, 127, 127},
        {"1,2 3,99999999999 5,6", 2, 127, 127},
        {"1,2 3,4 -2147483648,6", 3, -2147483647 - 1, 6},
    };
    for (const Case& c : cases) {
        // Starts at -1, which no case expects, so a result that was never written is noticed.
        TPoint p{-1, -1};
        Fx_Curve_Point_Parse(c.text, c.index, p);
        EXPECT_EQ(p.X, c.x) << c.text << " #" << c.index;
        EXPECT_EQ(p.Y, c.y) << c.text << " #" << c.index;
    }
}

TEST(Effects, RectangleMarksClampAndKeepRightBottom)
{
    TBitmap b;
    make(b, 6, 5, [](int, int) { return argb(50, 100, 100, 100); });
    // Right and bottom belong to the rectangle. On this 6 x 5 bitmap it is cut to columns 0 to 2
    // and rows 1 to 4, so column 2 is lightened and column 3 is not.
    Fx_Lighten_Rect(&b, TRect{-3, 1, 2, 99});
    EXPECT_EQ(px(b, 0, 4), argb(50, 170, 170, 170));
    EXPECT_EQ(px(b, 2, 1), argb(50, 170, 170, 170));
    EXPECT_EQ(px(b, 3, 1), argb(50, 100, 100, 100));
    EXPECT_EQ(px(b, 1, 0), argb(50, 100, 100, 100));

    // TColor keeps red in its lowest byte, the reverse of the pixel layout. Each channel becomes
    // the average of old value and tint: 177 for red and 50 for the rest.
    Fx_Tint_Rect(&b, TRect{4, 0, 5, 0}, 0x0000FF); // red TColor
    EXPECT_EQ(px(b, 5, 0), argb(50, (255 + 100) / 2, 50, 50));

    TBitmap d;
    make(d, 8, 6, [](int, int) { return 0u; });
    // Every second pixel of the outline is set, beginning with the one next to the corner. Alpha
    // is masked out of the checks for set pixels.
    Fx_Dotted_Rect(&d, TRect{0, 0, 7, 5}, 0x00FF00);
    EXPECT_EQ(px(d, 1, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(px(d, 2, 0), 0u);
    EXPECT_EQ(px(d, 3, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(px(d, 0, 1) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(px(d, 7, 3) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(px(d, 0, 2), 0u);
}

TEST(Effects, ColorBalanceTablesAndSafeRectangle)
{
    // One table of 256 entries for each channel, red first.
    uint8_t t[3][256];
    // Amount byte 0 = 1, Color1 red byte = 40: k = 255 - 40 for red, 255 for the others.
    Fx_Balance_Tables(0x00000001, 0x00000028, 0, t);
    EXPECT_EQ(t[0][255], 215);
    EXPECT_EQ(t[0][100], static_cast<int>(std::nearbyint(215.0 / 255 * 100)));
    EXPECT_EQ(t[1][100], 100); // amount byte 1 and the top bytes are 0: green keeps k = 255
    Fx_Balance_Tables(0x00000000, 0x00000000, 0x00000000, t);
    EXPECT_EQ(t[2][77], 77);

    // A rectangle that reaches past the bitmap only changes the pixels inside it.
    TBitmap b;
    make(b, 4, 4, [](int, int) { return argb(255, 200, 200, 200); });
    // The rectangle is cut to columns and rows 2 and 3. Red 200 becomes 169 there, and (1, 1) lies
    // outside.
    Fx_Color_Balance_Rect(&b, TRect{2, 2, 40, 40}, 0x01, 0x28, 0);
    EXPECT_EQ(ch(px(b, 3, 3), 2), static_cast<int>(std::nearbyint(215.0 / 255 * 200)));
    EXPECT_EQ(ch(px(b, 1, 1), 2), 200);
}

TEST(Effects, AnalysisWorksAtAtMostAHundredPixels)
{
    TBitmap small, big;
    make(small, 60, 40, [](int x, int y) { return argb(255, x * 4, y * 6, 128); });
    THAnalysis a;
    Fx_Analyse(&small, nullptr, nullptr, a);
    EXPECT_NE(a.Info.find("LH:"), std::string::npos);
    EXPECT_NE(a.Info.find("Database: Lvl: ID "), std::string::npos);
    EXPECT_EQ(small.Width(), 60); // the photo itself is not resized

    make(big, 400, 300, [](int x, int y) { return argb(255, x * 255 / 399, y * 255 / 299, 128); });
    THAnalysis b;
    Fx_Analyse(&big, nullptr, nullptr, b);
    EXPECT_EQ(big.Width(), 400);
    EXPECT_GE(b.Level_Err, 0);
    EXPECT_LT(b.Level_Err, 4080);

    // A dark photo is judged to need more lift than a bright one.
    TBitmap dark, bright;
    make(dark, 50, 50, [](int x, int y) { return argb(255, (x + y) % 40, (x + y) % 40, (x + y) % 40); });
    make(bright, 50, 50,
         [](int x, int y) { return argb(255, 200 + (x + y) % 50, 200 + (x + y) % 50, 200 + (x + y) % 50); });
    THAnalysis ad, ab;
    Fx_Analyse(&dark, nullptr, nullptr, ad);
    Fx_Analyse(&bright, nullptr, nullptr, ab);
    EXPECT_GT(ad.Level_Index, ab.Level_Index);
}

// A gray photo has luminance = its value and no saturation, so the expected report can be built here from a
// profile counted in the test and the matching against the reference tables.
TEST(Effects, AnalysisReportAndLevelClassHalving)
{
    // Counts the 256 levels into 16 groups of 16 and scales them so that the fullest group is 255.
    // With 1800 and 200 pixels in two groups, they become 255 and 28.
    auto profile_of = [](const int(&count)[256], int32_t(&prof)[16]) {
        int64_t sums[16] = {}, top = 0;
        for (int v = 0; v < 256; ++v)
            sums[v / 16] += count[v];
        for (int64_t s : sums)
            top = std::max(top, s);
        for (int k = 0; k < 16; ++k)
            prof[k] = top ? static_cast<int32_t>(std::nearbyint(sums[k] * 255.0 / top)) : 0;
    };
    // Right-aligns each number to three characters. Profile values never exceed 255, so the
    // padding length cannot go below zero.
    auto text_of = [](const int32_t(&p)[16]) {
        std::string t;
        for (int32_t v : p) {
            std::string n = std::to_string(v);
            t += std::string(3 - n.size(), ' ') + n + ",";
        }
        return t;
    };
    // Two gray levels a and b sharing a 50 x 40 photo; looked for: a far match whose class halves to 3 or
    // less (no note) and one whose class stays above 3 after halving (note).
    bool seen_small = false, seen_large = false;
    // Both levels start on a multiple of 16 and b is at least 16 above a, so a + 5 and b + 9
    // always fall into different groups.
    for (int a = 0; a < 256 && !(seen_small && seen_large); a += 16)
        for (int b = a + 16; b < 256 && !(seen_small && seen_large); b += 48)
            for (int share = 200; share < 2000; share += 300) {
                int count[256] = {};
                count[a + 5] = 2000 - share;
                count[b + 9] = share;
                int32_t lum[16], sat[16] = {255}; // every pixel has saturation 0
                profile_of(count, lum);
                int32_t lrow = 0, ldist = 0, lclass = 0, srow = 0, sdist = 0, sclass = 0;
                Hist_Match(0, lum, lrow, ldist, lclass);
                Hist_Match(1, sat, srow, sdist, sclass);
                // Only a match further off than 500 with a class above 3 gets its class halved, so
                // other mixes do not help here.
                if (ldist <= 500 || lclass <= 3)
                    continue;
                // Whole-number halving: class 7 becomes 3 and gets no note, class 8 becomes 4 and
                // gets one.
                const int32_t halved = lclass / 2;
                const bool note = halved > 3;
                if ((note && seen_large) || (!note && seen_small))
                    continue;
                (note ? seen_large : seen_small) = true;

                TBitmap photo;
                // The running pixel number fills the first 2000 - share pixels with the lower
                // level, which gives exactly the counts used for the profile.
                make(photo, 50, 40, [&](int x, int y) {
                    const int v = y * 50 + x < 2000 - share ? a + 5 : b + 9;
                    return argb(255, v, v, v);
                });
                THAnalysis r;
                Fx_Analyse(&photo, nullptr, nullptr, r);
                const std::string expected =
                    "LH:" + text_of(lum) + " \r\nCH:" + text_of(sat) + " \r\nLInx:" + std::to_string(halved) +
                    "/ Database: Lvl: ID " + std::to_string(lrow) + ",Inx " + std::to_string(halved) +
                    ",Err " + std::to_string(ldist) + " / Sat: ID " + std::to_string(srow) + ",Inx " +
                    std::to_string(sclass) + ",Err " + std::to_string(sdist) +
                    (note ? " Readjust LvlInx" : "");
                EXPECT_EQ(r.Info, expected) << a << " " << b << " " << share;
                EXPECT_EQ(r.Level_Index, halved);
                EXPECT_EQ(r.Level_Err, ldist);
                EXPECT_EQ(r.Sat_Index, sclass);
                // Saturation's mode and mean are 0; luminance's mode is the fuller level, its mean rounded.
                const int mode = share > 2000 - share ? b + 9 : a + 5;
                const int mean =
                    static_cast<int>(std::nearbyint(((2000 - share) * (a + 5) + share * (b + 9)) / 2000.0));
                // Both conditions must hold: the more frequent level above 150 and the rounded
                // mean above 50.
                EXPECT_EQ(r.Balance, mode > 150 && mean > 50);
                // Leaves only the share loop. The outer loops go on with other pairs of levels
                // until both kinds have been found.
                break;
            }
    // Without these two checks, a search that found no suitable mix would pass without comparing a
    // report.
    EXPECT_TRUE(seen_small);
    EXPECT_TRUE(seen_large);
}

TEST(Effects, MachineRetouchAndSwitchRunWithoutChangingSize)
{
    TBitmap b;
    noise(b, 64, 48, 99);
    Fx_Retouch_Machine(&b);
    EXPECT_EQ(b.Width(), 64);
    EXPECT_EQ(b.Height(), 48);
    TBitmap t, ref;
    noise(t, 8, 8, 7);
    ref.Assign(t);
    // Retouch number 2 must equal the tone correction with 30, and number 9 must then leave that
    // result as it is.
    Fx_Auto_Retouch(&t, 2);
    Fx_Auto_Tone(&ref, 30);
    EXPECT_TRUE(same(t, ref));
    Fx_Auto_Retouch(&t, 9);
    EXPECT_TRUE(same(t, ref));
}
