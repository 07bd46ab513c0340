/*
 * Checks the shape point generators and the ruler against coordinates worked out by hand. A
 * generator gets a rectangle and a point list, writes its points there and sets Count, which the
 * tests check along with the points. One list often serves several calls in a row, so a call has
 * to set Count anew even when it refuses the request. The ruler is drawn into a small bitmap and
 * judged by the colour of single pixels.
 */
#include "VCL_DivIvivad_Base_Shape.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../support/Pixel_Fixtures.h"

namespace {

// Takes a width and a height, while TFloatRect holds the right and bottom edges: box(10, 20, 30,
// 40) ends at 40, 60.
TFloatRect box(float l, float t, float w, float h)
{
    return TFloatRect{l, t, l + w, t + h};
}

void expect_pt(const TPxPts& p, int i, float x, float y, float tol = 1e-4f)
{
    EXPECT_NEAR(p[i].X, x, tol) << "point " << i;
    EXPECT_NEAR(p[i].Y, y, tol) << "point " << i;
}

TEST(ShapeGen, FixedShapes)
{
    TPxPts p{};
    Shp_Gen_Rect(box(10, 20, 30, 40), p);
    ASSERT_EQ(p.Count, 4);
    expect_pt(p, 0, 10, 20);
    expect_pt(p, 1, 40, 20);
    expect_pt(p, 2, 40, 60);
    expect_pt(p, 3, 10, 60);
    Shp_Gen_Triangle(box(0, 0, 4, 2), p);
    ASSERT_EQ(p.Count, 3);
    expect_pt(p, 1, 4, 2);
    Shp_Gen_LBlock(box(0, 0, 4, 2), p);
    ASSERT_EQ(p.Count, 6);
    expect_pt(p, 2, 2, 1);
    expect_pt(p, 3, 4, 1);
    Shp_Gen_Help_Rect(box(0, 0, 10, 10), p);
    ASSERT_EQ(p.Count, 7);
    expect_pt(p, 4, 0.5f, 10);
    Shp_Gen_Help_Circle(box(0, 0, 10, 10), p);
    ASSERT_EQ(p.Count, 48);
    expect_pt(p, 17, 0, 10);
    expect_pt(p, 0, 10, 4.5f);
    expect_pt(p, 12, 5, 9); // 90 degrees: the bottom of the ellipse over the top 90 %
}

TEST(ShapeGen, RoundedRectangleStartsAndEndsMidTop)
{
    TPxPts p{};
    Shp_Gen_Round_Rect(box(10, 0, 20, 10), 1, p, 2);
    ASSERT_EQ(p.Count, 10);
    expect_pt(p, 0, 20, 0);
    expect_pt(p, 9, 20, 0);
    expect_pt(p, 1, 30, 2); // the top-right arc at 0 degrees
    expect_pt(p, 8, 12, 0); // repeats the last arc point
    Shp_Gen_Round_Rect(box(0, 0, 20, 10), 23, p, 2);
    // The count is 4 * (n + 1) + 2: 10 points for n = 1 above and 98 for 23. For 24 it would be
    // 102, more than the 100 the list holds.
    EXPECT_EQ(p.Count, 98);
    for (int i = 0; i < p.Count; ++i) {
        EXPECT_GE(p[i].X, -1e-4f);
        EXPECT_LE(p[i].X, 20 + 1e-4f);
    }
}

TEST(ShapeGen, CapacityAndDegenerateRequests)
{
    struct Case
    {
        const char* what;
        int n, want;
    } cases[] = {{"rrect 24", 24, 0}, {"rrect 0", 0, 4}, {"rrect -3", -3, 4}};
    for (const Case& c : cases) {
        TPxPts p{};
        // A count no case expects, so a refused request has to write the 0 itself.
        p.Count = 77;
        Shp_Gen_Round_Rect(box(0, 0, 10, 10), c.n, p, 2);
        EXPECT_EQ(p.Count, c.want) << c.what;
        for (int i = 0; i < p.Count; ++i)
            EXPECT_TRUE(std::isfinite(p[i].X) && std::isfinite(p[i].Y)) << c.what;
    }
    TPxPts p{};
    // Here the count is 4 * (n + 1): 24 just fills the list with 100 points, and 25 would need 104
    // and is refused.
    EXPECT_EQ(Shp_Gen_Shrink_Rect(box(0, 0, 10, 10), 24, p, 1, 0.5f), 100);
    EXPECT_EQ(Shp_Gen_Shrink_Rect(box(0, 0, 10, 10), 25, p, 1, 0.5f), 0);
    EXPECT_EQ(p.Count, 0);
    Shp_Gen_Polygon(box(0, 0, 10, 10), 101, p);
    EXPECT_EQ(p.Count, 0);
    Shp_Gen_Polygon(box(0, 0, 10, 10), 0, p);
    EXPECT_EQ(p.Count, 0);
    Shp_Gen_Star(box(0, 0, 10, 10), 100, p, 0.5f);
    EXPECT_EQ(p.Count, 100);
    // A box without width: no division by zero, the points keep their place.
    EXPECT_EQ(Shp_Gen_Shrink_Rect(box(5, 0, 0, 10), 2, p, 0, 1), 12);
    for (int i = 0; i < p.Count; ++i) {
        EXPECT_FLOAT_EQ(p[i].X, 5);
        EXPECT_TRUE(std::isfinite(p[i].Y));
    }
}

TEST(ShapeGen, ShrunkRectangleNarrowsItsLeftSide)
{
    TPxPts p{};
    Shp_Gen_Shrink_Rect(box(0, 0, 10, 10), 2, p, 0, 1);
    ASSERT_EQ(p.Count, 12);
    for (int i = 0; i < p.Count; ++i) {
        if (std::fabs(p[i].X) < 1e-4f) {
            EXPECT_NEAR(p[i].Y, 5, 1e-4) << "left edge on the middle line";
        }
        if (std::fabs(p[i].X - 10) < 1e-4f) {
            EXPECT_TRUE(std::fabs(p[i].Y) < 1e-4f || std::fabs(p[i].Y - 10) < 1e-4f) << "right edge kept";
        }
    }
}

TEST(ShapeGen, PolygonAndStarAngles)
{
    TPxPts p{};
    Shp_Gen_Polygon(box(0, 0, 10, 20), 4, p);
    ASSERT_EQ(p.Count, 4);
    expect_pt(p, 0, 10, 10);
    expect_pt(p, 1, 5, 20);
    expect_pt(p, 2, 0, 10);
    expect_pt(p, 3, 5, 0);
    Shp_Gen_Star(box(-10, -10, 20, 20), 10, p, 0.5f);
    ASSERT_EQ(p.Count, 10);
    // The star's first point lies at -18 degrees. Even points sit on the outer radius 10, odd ones
    // on half of it, as the factor 0.5 asks.
    const double a = -18 * 3.14159265358979 / 180;
    expect_pt(p, 0, float(10 * std::cos(a)), float(10 * std::sin(a)));
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(std::hypot(p[k].X, p[k].Y), k % 2 == 0 ? 10 : 5, 1e-4) << k;
}

TEST(Ruler, FirstLabelSitsWhereItsWholeValueLies)
{
    TBitmap b;
    make(b, 20, 200, [](int, int) { return 0u; });
    // Pixels 10.5 .. 110.5 over 200 pixels: 2 pixels a unit, labels every 19 units (38 pixels) from 11 at
    // y 1.
    Rnd_Draw_Ruler(b.Canvas(), 0, TPoint{20, 200}, unPix, 10.5f, 110.5f, unPix, 75);
    b.Canvas()->Release();
    const uint32_t ink = 0xFF666666u, face = 0xFFE2E2E2u;
    // The first label is at (11 - 10.5) * 2 = 1, the next ones at 1 + 38 = 39 and 1 + 76 = 77. The
    // half tick lies 19 pixels after a label, at 58.
    EXPECT_EQ(px(b, 5, 39), ink);
    EXPECT_EQ(px(b, 5, 77), ink);
    EXPECT_EQ(px(b, 5, 38), face);
    EXPECT_EQ(px(b, 5, 58), face) << "half ticks cover only the right half";
    EXPECT_EQ(px(b, 15, 58), ink);
}

} // namespace
