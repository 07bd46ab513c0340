// The polygon renderer against a reference written from the sampling rules directly: a sub-sample (x, y) of
// a pixel counts when the non-zero winding of the crossings at or left of x on sub-scanline y is not zero and
// x is not the last sub-sample column of its pixel; edges cross the sub-scanlines from their start (included)
// toward their end (excluded), except where the polygon's vertical direction turns at their start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Graphics.h"
#include "VCL_DivIvivad_Base_Render.h"
#include "_xSystem_Win_Asm.h"

namespace {

// Full coverage over a transparent background: the kernel at weight 255 gives 254, not 255.
const int kFull = int(Pix_Blend_Kernel(0xFF000000u, 0, 255) >> 24);

// A 32-bit test canvas. Seed 0 gives all-zero, transparent pixels; another seed gives noise that
// repeats from run to run, so an unwanted write shows up as a changed pixel.
struct Bitmap
{
    TBitmap bmp;
    Bitmap(int w, int h, uint32_t seed)
    {
        // The format is set before the size and before the first px call, because px reads each
        // scan line as 32-bit words.
        bmp.SetPixelFormat(pf32bit);
        bmp.SetSize(w, h);
        std::mt19937 rng(seed);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px(x, y) = seed == 0 ? 0 : uint32_t(rng());
    }
    // There is no range check: x and y must lie inside the bitmap.
    uint32_t& px(int x, int y) { return reinterpret_cast<uint32_t*>(bmp.ScanLine(y))[x]; }
    // Copies row by row from the top, so pixel (x, y) sits at index y * width + x, the same layout
    // that reference uses for its cover counts.
    std::vector<uint32_t> pixels()
    {
        std::vector<uint32_t> v;
        for (int y = 0; y < bmp.Height(); ++y)
            for (int x = 0; x < bmp.Width(); ++x)
                v.push_back(px(x, y));
        return v;
    }
    int alpha(int x, int y) { return int(px(x, y) >> 24); }
};

using Poly = std::vector<TFloatPoint>;

// Short polygons are kept as they are, so the code under test has to deal with fewer than three
// points itself.
TArrayOfArrayOfFixedPoint to_fixed(const std::vector<Poly>& polys)
{
    TArrayOfArrayOfFixedPoint r;
    for (const Poly& p : polys) {
        r.emplace_back();
        for (TFloatPoint q : p)
            r.back().push_back(Rnd_Point_To_Fixed(q));
    }
    return r;
}

// Expected bitmap after Rnd_Poly_Fill_AA of the polygons, from the sampling rules above.
std::vector<uint32_t> reference(std::vector<uint32_t> before, int w, int h,
                                const TArrayOfArrayOfFixedPoint& polys, int mode, uint32_t colour, int master)
{
    // s is the number of sub-samples per pixel along each axis, and down is the shift from 16.16
    // fixed point to sub-sample units. A mode shift of 2, for instance, gives down = 14, which
    // turns one pixel, 65536, into 4.
    const int64_t s = Rnd_AA_Samples[mode], down = 16 - Rnd_AA_Shift[mode];
    std::vector<std::vector<std::pair<int64_t, int64_t>>> sub;
    int64_t min_y = INT64_MAX, max_y = INT64_MIN;
    for (const auto& p : polys) {
        // Skipped before the vertical range is gathered, so a stray pair of points cannot widen
        // it.
        if (p.size() < 3)
            continue;
        sub.emplace_back();
        for (const TFixedPoint& q : p) {
            // The bias of 2047 lifts a coordinate to the next sub-sample only if it is at most
            // 2047 units short of it. With down = 14, 14337 becomes 1 while 14336 stays 0.
            const int64_t x = (int64_t(q.X) + 2047) >> down, y = (int64_t(q.Y) + 2047) >> down;
            sub.back().push_back({x, y});
            min_y = std::min(min_y, y);
            max_y = std::max(max_y, y);
        }
    }
    if (sub.empty())
        return before;
    // A shape wholly above or below the bitmap has both limits clamped to the same sub-scanline,
    // so the test below returns the pixels unchanged. A shape that is flat after the shift ends
    // there too.
    min_y = std::clamp<int64_t>(min_y, 0, h * s - 1);
    max_y = std::clamp<int64_t>(max_y, 0, h * s - 1);
    if (min_y >= max_y)
        return before;
    // Counts the sub-samples covered in each pixel, over all polygons together, since they share
    // one winding number.
    std::vector<int64_t> cover(size_t(w) * size_t(h), 0);
    for (int64_t y = min_y; y <= max_y; ++y) {
        std::vector<std::pair<int64_t, int>> cross; // x, winding step
        for (const auto& p : sub) {
            const size_t n = p.size();
            for (size_t i = 0; i < n; ++i) {
                const auto a = p[i], b = p[(i + 1) % n];
                // Level edges add no crossing; skipping them also keeps ady above zero for the
                // division below.
                if (a.second == b.second)
                    continue;
                const int dir = b.second > a.second ? 1 : -1;
                // Looking back over level edges is what finds a turn at a flat top or bottom. The
                // search finds a direction at the latest when it comes round to edge i itself,
                // which is not level.
                size_t j = i; // the previous edge that is not level, cyclically
                int prev = 0;
                for (size_t step = 0; step < n; ++step) {
                    j = (j + n - 1) % n;
                    const auto c = p[j], d = p[(j + 1) % n];
                    if (c.second != d.second) {
                        prev = d.second > c.second ? 1 : -1;
                        break;
                    }
                }
                // t counts sub-scanlines from the edge's own start, whichever way it runs. Leaving
                // out t = ady stops a vertex between two edges of the same direction from being
                // counted twice.
                const int64_t t = dir > 0 ? y - a.second : a.second - y;
                const int64_t ady = std::llabs(b.second - a.second), adx = std::llabs(b.first - a.first);
                if (t < 0 || t >= ady)
                    continue;
                // At a peak or valley the ending edge leaves the vertex out and so does the
                // starting one, so the sub-scanline of a turn gets no crossing from either. Shapes
                // therefore lose their topmost sub-scanline.
                if (t == 0 && prev != dir)
                    continue;
                const int64_t sx = b.first < a.first ? -1 : 1;
                // Integer stepping with a starting error of half the remainder. From (0, 0) to (7,
                // 4) the remainder is 3 and the error 1, so t = 0 to 3 gives x = 0, 2, 3, 5. The
                // sign is applied after the division, so mirrored edges round alike.
                int64_t x = a.first + sx * ((t * adx + (adx % ady) / 2) / ady);
                // Crossings are moved to the border, not dropped, so an edge left of the bitmap
                // still starts the winding at column 0. Those beyond the right border land on the
                // last sub-sample column, which is not counted.
                x = std::clamp<int64_t>(x, 0, w * s - 1);
                // The signs only have to be opposite for the two directions, because the winding
                // is compared with zero.
                cross.push_back({x, dir > 0 ? -1 : 1});
            }
        }
        std::sort(cross.begin(), cross.end());
        size_t next = 0;
        int wind = 0;
        for (int64_t x = 0; x < w * s; ++x) {
            // All crossings at this x are taken before the winding is tested, so two opposite ones
            // at the same place cancel and leave no covered sub-sample.
            while (next < cross.size() && cross[next].first <= x)
                wind += cross[next++].second;
            // With the last column left out, a pixel can reach at most s * (s - 1) sub-samples; s
            // = 4 gives 12, not 16.
            if (wind != 0 && x % s != s - 1)
                ++cover[size_t(y / s) * size_t(w) + size_t(x / s)];
        }
    }
    for (size_t i = 0; i < before.size(); ++i) {
        const uint32_t a = uint32_t(std::min<int64_t>(255, (cover[i] * Rnd_AA_Multiplier[mode]) >> 8));
        // Combines coverage and opacity. Full coverage with master 131 gives (256 * 131) >> 8 =
        // 131, and master 0 gives 0 for any coverage, so the pixel is left alone.
        const uint32_t wgt = ((a + 1) * uint32_t(master)) >> 8;
        if (a == 0 || wgt == 0)
            continue;
        before[i] = Pix_Blend_Kernel((a << 24) | (colour & 0xFFFFFF), before[i], wgt);
    }
    return before;
}

struct FillCase
{
    // Becomes part of the test name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest requires.
    const char* name;
    std::vector<Poly> polys;
};

// Coordinates are in pixels and chosen for the 30 by 30 bitmap of PolygonFill. The reversed inner
// square of the ring cancels the winding and leaves a hole, whereas the two squares of equal
// direction reach winding 2 and stay filled. In the case left of the clip, both crossings of a
// sub-scanline clamp to column 0 and cancel.
std::vector<FillCase> fill_cases()
{
    return {
        {"pixel_aligned_rectangle", {{{4, 5}, {20, 5}, {20, 17}, {4, 17}}}},
        {"convex_triangle_exact_slopes", {{{2, 2}, {22, 12}, {2, 22}}}},
        {"convex_fractional_slopes", {{{3.3f, 1.7f}, {27.9f, 6.2f}, {21.4f, 25.1f}, {5.05f, 19.8f}}}},
        {"concave_u_shape", {{{2, 2}, {8, 2}, {8, 18}, {18, 18}, {18, 2}, {24, 2}, {24, 24}, {2, 24}}}},
        {"concave_arrow", {{{15, 2}, {28, 28}, {15, 17.5f}, {2, 28}}}},
        {"pentagram_self_overlapping",
         {{{15, 1}, {23.2f, 26.3f}, {1.7f, 10.6f}, {28.3f, 10.6f}, {6.8f, 26.3f}}}},
        {"bow_tie_self_touching", {{{2, 2}, {26, 22}, {26, 2}, {2, 22}}}},
        {"two_squares_touching_at_a_corner",
         {{{2, 2}, {12, 2}, {12, 12}, {22, 12}, {22, 22}, {12, 22}, {12, 12}, {2, 12}}}},
        {"ring_outer_and_reversed_inner",
         {{{2, 2}, {28, 2}, {28, 28}, {2, 28}}, {{8, 8}, {8, 22}, {22, 22}, {22, 8}}}},
        {"overlapping_same_direction",
         {{{2, 2}, {18, 2}, {18, 18}, {2, 18}}, {{10, 10}, {28, 10}, {28, 28}, {10, 28}}}},
        {"past_left_and_top_clip", {{{-9, -7}, {14, 3}, {6, 20}, {-12, 12}}}},
        {"past_right_and_bottom_clip", {{{20, 18}, {45, 22}, {27, 41}}}},
        {"collinear_degenerate", {{{2, 2}, {12, 12}, {22, 22}}}},
        {"zero_area_repeated_points", {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}},
        {"horizontal_sliver", {{{2, 9}, {20, 9}, {26, 9.2f}, {3, 9.2f}}}},
        {"fewer_than_three_points", {{{2, 2}, {20, 20}}}},
        {"entirely_below_the_clip", {{{2, 40}, {20, 40}, {10, 60}}}},
        {"entirely_left_of_the_clip", {{{-20, 4}, {-5, 4}, {-10, 20}}}},
    };
}

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// structure.
void PrintTo(const FillCase& c, std::ostream* os)
{
    *os << c.name;
}

class PolygonFill : public ::testing::TestWithParam<FillCase>
{
};

TEST_P(PolygonFill, MatchesReferenceInEveryModeAndOpacity)
{
    const FillCase& c = GetParam();
    const TArrayOfArrayOfFixedPoint polys = to_fixed(c.polys);
    for (int mode = 0; mode < Rnd_AA_Modes; ++mode) {
        for (int master : {255, 131, 0}) {
            // The seed is never 0 here, so blending is checked against noisy colours and alphas.
            // Mode 1 with master 131 uses 1234 + 7 + 131 = 1372.
            Bitmap b(30, 30, 1234u + uint32_t(mode * 7 + master));
            // Must be worked out before the fill call, since it starts from the untouched pixels.
            const std::vector<uint32_t> expect =
                reference(b.pixels(), 30, 30, polys, mode, 0x00336699u, master);
            TPxFill fill;
            fill.Mode = 1;
            fill.Colour = 0xAA336699u; // the top byte is not part of the colour
            fill.Alpha = master;
            Rnd_Poly_Fill_AA(&b.bmp, polys, uint8_t(mode), fill);
            const std::vector<uint32_t> got = b.pixels();
            // ASSERT stops at the first wrong pixel, which avoids up to 900 messages for one bad
            // shape.
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], expect[i]) << c.name << " mode " << mode << " master " << master
                                             << " pixel (" << i % 30 << ", " << i / 30 << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PolygonFill, ::testing::ValuesIn(fill_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PolygonFillRules, AlignedRectangleInnerPixelsOpaqueOutsideUntouched)
{
    Bitmap b(24, 24, 0);
    TPxPts pts{};
    pts.Count = 4;
    pts.Pt[0] = {4, 4}, pts.Pt[1] = {16, 4}, pts.Pt[2] = {16, 14}, pts.Pt[3] = {4, 14};
    Rnd_Fill_Polygon_Solid(&b.bmp, pts, clRed);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            // Row 4 is inside but deliberately not checked: both upright edges meet a turn there,
            // so its first sub-scanline has no crossings and the row may fall short of full
            // coverage.
            const bool inside = x >= 4 && x < 16 && y >= 4 && y < 14;
            if (!inside) {
                EXPECT_EQ(b.px(x, y), 0u) << x << "," << y;
            } else if (y > 4) {
                EXPECT_EQ(b.px(x, y), Pix_Blend_Kernel(0xFFFF0000u, 0, 255))
                    << x << "," << y; // pixel-order red
            }
        }
}

TEST(PolygonFillRules, PentagramCentreFilledUnderNonZeroRule)
{
    Bitmap b(40, 40, 0);
    TPxPts pts{};
    pts.Count = 5;
    for (int i = 0; i < 5; ++i) {
        // Steps of 144 degrees join every second corner of a regular pentagon, so the outline
        // crosses itself. Starting at -90 puts the first point at the top, (20, 2).
        const double a = (-90 + i * 144) * M_PI / 180;
        pts.Pt[i] = {float(20 + 18 * std::cos(a)), float(20 + 18 * std::sin(a))};
    }
    Rnd_Fill_Polygon_Solid(&b.bmp, pts, clWhite);
    // An even-odd rule would leave this pixel empty, so it is the one that tells the two rules
    // apart.
    EXPECT_EQ(b.alpha(20, 20), kFull); // inside the inner pentagon, where the winding is 2
    EXPECT_EQ(b.alpha(20, 8), kFull);  // inside a tip
    EXPECT_EQ(b.alpha(3, 3), 0);
}

TEST(PolygonFillRules, PolygonPastLeftClipIsFilledFromTheEdge)
{
    Bitmap b(20, 20, 0);
    TPxPts pts{};
    pts.Count = 4;
    // The left side lies 50 pixels outside. Its crossings must still count, or the row would have
    // no winding up to x = 10, where the right side ends the fill.
    pts.Pt[0] = {-50, 2}, pts.Pt[1] = {10, 2}, pts.Pt[2] = {10, 12}, pts.Pt[3] = {-50, 12};
    Rnd_Fill_Polygon_Solid(&b.bmp, pts, clBlue);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(b.alpha(x, 6), kFull) << x;
    EXPECT_EQ(b.alpha(10, 6), 0);
}

TEST(PolygonFillRules, NothingDrawnForZeroAlphaFewPointsOrNonFiniteInput)
{
    Bitmap b(20, 20, 77);
    const std::vector<uint32_t> before = b.pixels();
    TPxPts tri{};
    tri.Count = 3;
    tri.Pt[0] = {1, 1}, tri.Pt[1] = {18, 3}, tri.Pt[2] = {9, 18};
    TPxFill fill;
    fill.Mode = 1;
    fill.Colour = 0x123456;
    fill.Alpha = 0;
    Rnd_Fill_Polygon(&b.bmp, tri, clBlack, 1, true, fill); // fill and outline at opacity 0
    EXPECT_EQ(b.pixels(), before);

    fill.Alpha = 255;
    TPxPts two = tri;
    two.Count = 2;
    Rnd_Fill_Polygon(&b.bmp, two, clBlack, 1, false, fill); // two points are no polygon
    fill.Mode = 0;
    Rnd_Fill_Polygon(&b.bmp, tri, clBlack, 1, false, fill); // no fill, no line
    EXPECT_EQ(b.pixels(), before);

    TPxPts wild = tri;
    wild.Pt[1] = {NAN, 5};
    wild.Pt[2] = {1e30f, -1e30f};
    // Points that are no numbers or far off the bitmap give no meaningful shape: only that the fill stays in
    // bounds is checked here.
    Rnd_Fill_Polygon_Edged(&b.bmp, wild, clBlack, 2);
    TPxPts bad = tri;
    bad.Count = 5000; // a count beyond the slots reads only the slots
    Rnd_Fill_Polygon_Solid(&b.bmp, bad, clBlack);
    // No result to compare: the check is that a null bitmap does not bring the call down.
    Rnd_Fill_Polygon_Solid(nullptr, tri, clBlack);
}

TEST(PolygonFillRules, NonThirtyTwoBitBitmapIsLeftAlone)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(8, 8);
    std::memset(b.ScanLine(0), 0x11, size_t(b.BytesPerLine()));
    TPxPts tri{};
    tri.Count = 3;
    tri.Pt[0] = {0, 0}, tri.Pt[1] = {8, 0}, tri.Pt[2] = {0, 8};
    Rnd_Fill_Polygon_Solid(&b, tri, clBlack);
    // Looks at one byte under the triangle's corner, which would change if the fill took the
    // 24-bit row for 32-bit pixels.
    EXPECT_EQ(b.ScanLine(0)[0], 0x11);
}

TEST(PolygonOutline, OutlineAndReverseCopies)
{
    // A triangle, a single point and an empty polygon. Only the triangle survives, as a forward
    // copy and a reversed one, which makes the size 2.
    TArrayOfArrayOfFixedPoint in{{{0, 0}, {5, 0}, {5, 5}}, {{9, 9}}, {}};
    TArrayOfArrayOfFixedPoint path;
    Rnd_Poly_Outline(in, path);
    ASSERT_EQ(path.size(), 2u);
    ASSERT_EQ(path[1].size(), 3u);
    EXPECT_EQ(path[1][0].X, 5);
    EXPECT_EQ(path[1][0].Y, 5);
    EXPECT_EQ(path[1][2].X, 0);
}

TEST(PolygonOutline, GrowMitresRightAnglesAndBevelsWhenSharpnessIsZero)
{
    const int32_t one = 65536;
    TArrayOfArrayOfFixedPoint sq{
        {{10 * one, 10 * one}, {30 * one, 10 * one}, {30 * one, 30 * one}, {10 * one, 30 * one}}};
    TArrayOfArrayOfFixedPoint grown;
    Rnd_Poly_New_Line(grown); // empties the normals cache
    Rnd_Poly_Grow(one, sq, grown, 0.99f);
    ASSERT_EQ(grown.size(), 1u);
    // The first corner is shifted along one edge normal only, so it gives (10, 9) and not (9, 9);
    // the other three move by one pixel on both axes.
    const std::vector<std::pair<int, int>> mitred = {{10, 9}, {31, 9}, {31, 31}, {9, 31}};
    ASSERT_EQ(grown[0].size(), mitred.size());
    for (size_t i = 0; i < mitred.size(); ++i) {
        EXPECT_EQ(grown[0][i].X, mitred[i].first * one) << i;
        EXPECT_EQ(grown[0][i].Y, mitred[i].second * one) << i;
    }
    Rnd_Poly_Grow(one, sq, grown, 0.0f); // Limit = Delta: a right angle is no longer mitred
    // The first corner still gives one point and the other three are cut off with two points each,
    // 7 in all.
    EXPECT_EQ(grown[0].size(), 1u + 3u * 2u);
    Rnd_Poly_Grow(one, sq, grown, 5.0f); // clamped to 0.99
    EXPECT_EQ(grown[0].size(), 4u);
}

TEST(PolygonOutline, WidthOneGivesBandTwoPixelsWideCentredOnEdges)
{
    Bitmap b(40, 40, 0);
    TPxPts sq{};
    sq.Count = 4;
    sq.Pt[0] = {10, 10}, sq.Pt[1] = {30, 10}, sq.Pt[2] = {30, 30}, sq.Pt[3] = {10, 30};
    TPxFill fill; // Mode 0: outline only
    fill.Alpha = 255;
    const std::vector<uint32_t> before = b.pixels();
    Rnd_Fill_Polygon(&b.bmp, sq, clLime, 1, true, fill);

    // The same band through the steps one by one, against the reference.
    TArrayOfArrayOfFixedPoint polys(1), path, grown;
    for (int i = 0; i < 4; ++i)
        Rnd_Poly_Add_Point(polys, Rnd_Point_To_Fixed(sq.Pt[i]));
    Rnd_Poly_Outline(polys, path);
    // The forward copy grows outward to 9 and 31. The reversed copy winds the other way, so the
    // same growth moves it inward to 11 and 29 and its winding cancels the middle, leaving a band
    // two pixels wide.
    Rnd_Poly_Grow(65536, path, grown, 0.99f);
    EXPECT_EQ(b.pixels(), reference(before, 40, 40, grown, Rnd_AA_Outline, 0x00FF00, 255));

    for (int y = 14; y <= 26; ++y) { // right edge, away from the corners: columns 29 and 30 exactly
        EXPECT_EQ(b.alpha(28, y), 0) << y;
        EXPECT_EQ(b.alpha(29, y), kFull) << y;
        EXPECT_EQ(b.alpha(30, y), kFull) << y;
        EXPECT_EQ(b.alpha(31, y), 0) << y;
        EXPECT_EQ(b.px(29, y), Pix_Blend_Kernel(0xFF00FF00u, 0, 255)); // lime in pixel order
    }
    // The outer top at y = 9 loses its turning sub-scanline, so row 9 is slightly short of full.
    // The hole's top at y = 11 loses one as well, so the band spills a little into row 11.
    for (int x = 14; x <= 26; ++x) { // top edge: rows 9 and 10, give or take the sub-scanline of a level edge
        EXPECT_EQ(b.alpha(x, 8), 0) << x;
        EXPECT_GE(b.alpha(x, 9), 220) << x;
        EXPECT_EQ(b.alpha(x, 10), kFull) << x;
        EXPECT_LE(b.alpha(x, 11), 16) << x;
        EXPECT_EQ(b.alpha(x, 12), 0) << x;
    }
    EXPECT_GE(b.alpha(30, 9), 220);    // mitred top-right corner reaches the outer corner
    EXPECT_EQ(b.alpha(30, 30), kFull); // and so does the bottom-right one
    EXPECT_EQ(b.alpha(20, 20), 0);     // inside untouched
}

TEST(PolygonStyles, StyledOpacityFromTopByteAndColoursSwapped)
{
    TPxPts sq{};
    sq.Count = 4;
    sq.Pt[0] = {2, 2}, sq.Pt[1] = {14, 2}, sq.Pt[2] = {14, 14}, sq.Pt[3] = {2, 14};
    TPxFillStyle st;
    Rnd_Set_Fill_Style(1, 0x00102030u, 0, 0, 1, st);
    EXPECT_EQ(st.FillOn, 1);
    EXPECT_EQ(st.FillColour, 0x00102030u);
    TPxFill fill;
    Bitmap b(16, 16, 0);
    Rnd_Fill_Polygon_Styled(&b.bmp, sq, st, fill);
    EXPECT_EQ(b.px(8, 8), Pix_Blend_Kernel(0xFF302010u, 0, 255)); // red low becomes red in byte 2
    Bitmap c(16, 16, 0);
    // Opacity is 255 minus the top byte, so this fill draws nothing and leaves c blank for the
    // outline check that follows.
    Rnd_Set_Fill_Style(1, 0xFF102030u, 0, 0, 1, st); // top byte 255: invisible
    Rnd_Fill_Polygon_Styled(&c.bmp, sq, st, fill);
    EXPECT_EQ(c.px(8, 8), 0u);
    // A top byte of 128 leaves opacity 127, which at full coverage gives weight (256 * 127) >> 8 =
    // 127. The band around x = 14 covers columns 13 and 14.
    Rnd_Set_Fill_Style(0, 0, 1, 0x80000000u | clRed, 1, st); // outline only, half transparent
    Rnd_Fill_Polygon_Styled(&c.bmp, sq, st, fill);
    EXPECT_EQ(c.px(8, 8), 0u);
    EXPECT_EQ(c.px(14, 8) & 0xFFFFFF, Pix_Blend_Kernel(0xFFFF0000u, 0, ((255 + 1) * 127) >> 8) & 0xFFFFFF);
}

TEST(PolygonStyles, EdgedDrawsFaintBlackOutlineOverSolidFill)
{
    TPxPts sq{};
    sq.Count = 4;
    sq.Pt[0] = {4, 4}, sq.Pt[1] = {20, 4}, sq.Pt[2] = {20, 20}, sq.Pt[3] = {4, 20};
    Bitmap b(24, 24, 0);
    Rnd_Fill_Polygon_Edged(&b.bmp, sq, clWhite, 1);
    const uint32_t white = Pix_Blend_Kernel(0xFFFFFFFFu, 0, 255);
    EXPECT_EQ(b.px(12, 12), white);
    // On the right edge the band is fully covered: the fill mixed with black at weight ((255 + 1) * 16) >> 8.
    EXPECT_EQ(b.px(19, 12), Pix_Blend_Kernel(0xFF000000u, white, 16));
    EXPECT_EQ(b.px(22, 12), 0u);
}

TEST(PolygonHelpers, SwapFixedSign)
{
    EXPECT_EQ(Rnd_Swap_RB(0xAA112233u), 0xAA332211u);
    EXPECT_EQ(Rnd_To_Fixed(1.5f), 98304);
    EXPECT_EQ(Rnd_To_Fixed(-0.25f), -16384);
    EXPECT_EQ(Rnd_To_Fixed(1.0f / 131072), 0); // half a unit: ties to even
    EXPECT_EQ(Rnd_Sign(-7), -1);
    EXPECT_EQ(Rnd_Sign(0), 0);
    EXPECT_EQ(Rnd_Sign(3), 1);
    // Positions must come out in ascending order with the direction flag still attached to its own
    // entry.
    TArrayOfInteger l = {int32_t(5u | Rnd_Crossing_Up), 3, int32_t(9u | Rnd_Crossing_Up), 1};
    Rnd_Sort_Crossings(l);
    EXPECT_EQ(l[0], 1);
    EXPECT_EQ(l[1], 3);
    EXPECT_EQ(uint32_t(l[2]), 5u | Rnd_Crossing_Up);
}

TEST(PolygonHelpers, ScanEdgeStepsOneSubScanlineAtATime)
{
    TRndScanLines s;
    s.MinY = 0, s.MaxY = 9, s.ClipX0 = 0, s.ClipX1 = 100;
    // One list for each sub-scanline from MinY to MaxY, both included.
    s.Lines.resize(10);
    EXPECT_EQ(Rnd_Scan_Edge(s, TPoint{0, 0}, TPoint{7, 4}), 1); // dX mod dY = 3: error starts at 1
    const int expect[4] = {0, 2, 3, 5};                         // floor((i * 7 + 1) / 4)
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(s.Lines[size_t(i)].size(), 1u);
        EXPECT_EQ(s.Lines[size_t(i)][0], expect[i]) << i;
    }
    // The edge's end at y = 4 is excluded, so that sub-scanline stays empty.
    EXPECT_TRUE(s.Lines[4].empty());
    EXPECT_EQ(Rnd_Scan_Edge(s, TPoint{200, 9}, TPoint{50, 6}), -1); // upward, clamped into the clip
    EXPECT_EQ(uint32_t(s.Lines[9][0]), 100u | Rnd_Crossing_Up);
    EXPECT_EQ(s.Lines[6].size(), 0u);
    // Row 0 is 1000 steps into an edge 1005 high, so x is (100000 + 50) / 1005 = 99. The list
    // already holds the first edge's crossing, hence the look at the last entry.
    EXPECT_EQ(Rnd_Scan_Edge(s, TPoint{0, -1000}, TPoint{100, 5}), 1); // enters from above the drawing
    EXPECT_EQ(s.Lines[0].back(), (1000 * 100 + (100 % 1005) / 2) / 1005);
}

} // namespace
