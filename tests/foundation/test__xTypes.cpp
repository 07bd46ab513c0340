/*
 * Pins down the results of small number, geometry and set helpers on inputs whose answers can be
 * worked out by hand. Rounding and byte clamping come first, then rectangles whose right and
 * bottom edges belong to them, then angles, points, quads, polygons and curves, and last the bit
 * set of formats. The tests share no state and call the helpers directly, so their order does not
 * matter. Rotations are compared with a tolerance, because a turn by 90 degrees need not land
 * exactly on a whole number.
 */
#include "_xTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// No comparison with NaN holds, so a plain range check or minimum can let it slip through; the
// rounding and the quad bounds are both tried with it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ValRound, TiesToEvenAndIndefiniteOutOfRange)
{
    struct Case
    {
        float x;
        int32_t round, trunc;
    };
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. NaN and values outside the
    // int32 range give INT32_MIN. That result alone does not prove a failure, since -2147483648 is
    // in range and gives it too. 2147483520 is the largest float below 2^31, where floats lie 128
    // apart.
    const Case cases[] = {
        {2.5f, 2, 2},
        {3.5f, 4, 3},
        {-2.5f, -2, -2},
        {-2.7f, -3, -2},
        {0.5f, 0, 0},
        {1.4999f, 1, 1},
        {-0.5f, 0, 0},
        {3e9f, INT32_MIN, INT32_MIN},
        {-3e9f, INT32_MIN, INT32_MIN},
        {2147483648.0f, INT32_MIN, INT32_MIN},
        {-2147483648.0f, INT32_MIN, INT32_MIN},
        {2147483520.0f, 2147483520, 2147483520},
        {kNaN, INT32_MIN, INT32_MIN},
        {std::numeric_limits<float>::infinity(), INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Val_Round(c.x), c.round) << c.x;
        EXPECT_EQ(Val_Trunc(c.x), c.trunc) << c.x;
    }
}

TEST(ValRound, ByteRoundingAndClamp)
{
    EXPECT_EQ(Val_Round_Byte(254.6f), 255);
    EXPECT_EQ(Val_Round_Byte(300.0f), 255);
    EXPECT_EQ(Val_Round_Byte(-4.0f), 0);
    // A tie again goes to the even side, 128 and not 129.
    EXPECT_EQ(Val_Round_Byte(128.5f), 128);
    // Far beyond int32, where plain rounding yields INT32_MIN; clamping that would give 0, so a
    // large value has to be caught before it is converted.
    EXPECT_EQ(Val_Round_Byte(1e20f), 255);
    EXPECT_EQ(Val_Clamp_Byte(255), 255);
    EXPECT_EQ(Val_Clamp_Byte(254), 254);
    EXPECT_EQ(Val_Clamp_Byte(0), 0);
    EXPECT_EQ(Val_Clamp_Byte(1), 1);
    EXPECT_EQ(Val_Clamp_Byte(-5), 0);
    EXPECT_EQ(Val_Clamp_Byte(1000), 255);
}

TEST(ValSwap, BytesAndVariables)
{
    EXPECT_EQ(Val_Swap16(0x1234), 0x3412);
    EXPECT_EQ(Val_Swap32(0x12345678u), 0x78563412u);
    float a = 5, b = 2;
    // Puts the smaller value first: (5, 2) becomes (2, 5).
    Val_Order_Floats(a, b);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 5);
    int32_t i = 1, j = 2;
    Val_Swap_Int(i, j);
    EXPECT_EQ(i, 2);
    const char x[] = "abcd", y[] = "abXd";
    // The strings first differ at index 2, so two bytes match and three do not. A count of 0 or
    // less compares nothing and counts as equal.
    EXPECT_EQ(Val_Bytes_Equal(x, y, 2), 1);
    EXPECT_EQ(Val_Bytes_Equal(x, y, 3), 0);
    EXPECT_EQ(Val_Bytes_Equal(x, y, 0), 1);
    EXPECT_EQ(Val_Bytes_Equal(x, y, -4), 1);
}

TEST(GeoRect, IntersectionOfInclusiveRectangles)
{
    struct Case
    {
        TRect a, b;
        bool meet;
        TRect common;
    };
    const Case cases[] = {
        {{0, 0, 5, 5}, {5, 0, 9, 5}, true, {5, 0, 5, 5}}, // share only the edge x = 5
        {{0, 0, 5, 5}, {6, 0, 9, 5}, false, {}},
        {{0, 0, 9, 9}, {2, 3, 4, 5}, true, {2, 3, 4, 5}},
        {{0, 0, 9, 9}, {-5, -5, 0, 0}, true, {0, 0, 0, 0}}, // corner touch
        {{0, 0, 9, 9}, {0, 10, 9, 12}, false, {}},
    };
    for (const Case& c : cases) {
        // Values no case expects, so any write made when the rectangles do not meet would show.
        TRect out{-1, -1, -1, -1};
        EXPECT_EQ(Geo_Rect_Intersect(c.a, c.b, out), c.meet);
        if (c.meet) {
            EXPECT_EQ(out, c.common);
        } else {
            EXPECT_EQ(out, (TRect{-1, -1, -1, -1})) << "left untouched";
        }
        TFloatRect fo{-1, -1, -1, -1};
        // The float version has to agree with the integer one on the same whole numbers, shared
        // edges included.
        EXPECT_EQ(Geo_Float_Rect_Intersect(Geo_Rect_To_Float(c.a), Geo_Rect_To_Float(c.b), fo), c.meet);
        if (!c.meet) {
            EXPECT_EQ(fo.Left, -1);
        }
    }
}

TEST(GeoRect, SizeNormalizeOffsetAndTests)
{
    // Both edges belong to the rectangle, so the width is 9 - 0 + 1 = 10 and the height 4 - 0 + 1
    // = 5.
    EXPECT_EQ(Geo_Rect_Size(Geo_Rect(0, 0, 9, 4)), (TPoint{10, 5}));
    EXPECT_EQ(Geo_Rect_Normalize(Geo_Rect(9, 8, 1, 2)), Geo_Rect(1, 2, 9, 8));
    // The last argument picks the direction: 1 subtracts the offset, while 0 adds it, and so does
    // another value such as 7.
    EXPECT_EQ(Geo_Rect_Offset(Geo_Rect(1, 1, 2, 2), TPoint{3, 4}, 0), Geo_Rect(4, 5, 5, 6));
    EXPECT_EQ(Geo_Rect_Offset(Geo_Rect(1, 1, 2, 2), TPoint{3, 4}, 1), Geo_Rect(-2, -3, -1, -2));
    EXPECT_EQ(Geo_Rect_Offset(Geo_Rect(1, 1, 2, 2), TPoint{3, 4}, 7), Geo_Rect(4, 5, 5, 6));
    EXPECT_TRUE(Geo_Point_In_Rect(TPoint{9, 4}, Geo_Rect(0, 0, 9, 4)));
    EXPECT_FALSE(Geo_Point_In_Rect(TPoint{10, 4}, Geo_Rect(0, 0, 9, 4)));
    EXPECT_TRUE(Geo_Rect_In_Rect(Geo_Rect(0, 0, 9, 9), Geo_Rect(0, 0, 9, 9)));
    EXPECT_FALSE(Geo_Rect_In_Rect(Geo_Rect(0, 0, 9, 9), Geo_Rect(0, 0, 10, 9)));
    // The box corners are not reordered.
    EXPECT_TRUE(Geo_Point_In_Box(TPoint{1, 1}, TPoint{0, 0}, TPoint{2, 2}));
    EXPECT_FALSE(Geo_Point_In_Box(TPoint{1, 1}, TPoint{2, 2}, TPoint{0, 0}));
    // Each edge is rounded by itself with ties to even, so 0.5 gives 0, 1.5 gives 2, 2.5 gives 2
    // and 3.5 gives 4.
    EXPECT_EQ(Geo_Rect_Round(0.5f, 1.5f, 2.5f, 3.5f), Geo_Rect(0, 2, 2, 4));
    EXPECT_EQ(Geo_Float_To_Point(TFloatPoint{2.5f, -3.5f}), (TPoint{2, -4}));
}

TEST(GeoAngle, DirectionInDegrees)
{
    struct Case
    {
        TFloatPoint to;
        float expect;
        float tol;
    };
    // Angles grow from the positive X axis towards positive Y. Two equal points have no direction
    // and give 45. For (1, -1e-9) the angle lies so close below 360 that a float would round it to
    // 360, so it has to come out as 0 to stay under the limit.
    const Case cases[] = {
        {{1, 0}, 0, 0},        {{0, 1}, 90, 1e-4f},    {{-1, 0}, 180, 1e-4f},
        {{0, -1}, 270, 1e-4f}, {{0, 0}, 45, 1e-4f},    {{1, -0.0001f}, 359.994270f, 1e-3f},
        {{1, 1}, 45, 1e-4f},   {{-1, -1}, 225, 1e-4f}, {{1, -1e-9f}, 0, 1e-3f},
    };
    for (const Case& c : cases) {
        const float a = Geo_Angle(TFloatPoint{0, 0}, c.to);
        EXPECT_NEAR(a, c.expect, c.tol) << c.to.X << "," << c.to.Y;
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, 360.0f);
    }
    EXPECT_NEAR(Geo_Angle(TFloatPoint{5, 5}, TFloatPoint{5, 5}), 45, 1e-4f);
}

TEST(GeoRotate, PositiveAngleTurnsClockwiseOnScreen)
{
    const TFloatPoint p = Geo_Rotate_Origin(TFloatPoint{1, 0}, 90);
    EXPECT_NEAR(p.X, 0, 1e-6);
    EXPECT_NEAR(p.Y, 1, 1e-6); // Y down: (1, 0) turns to (0, 1)
    // (2, 1) lies one to the right of the centre (1, 1), so half a turn puts it one to the left,
    // at (0, 1).
    const TFloatPoint q = Geo_Rotate_Point(TFloatPoint{2, 1}, TFloatPoint{1, 1}, 180);
    EXPECT_NEAR(q.X, 0, 1e-6);
    EXPECT_NEAR(q.Y, 1, 1e-6);
    // Beyond the processor's trigonometric range sine and cosine count as 0.
    const TFloatPoint z = Geo_Rotate_Origin(TFloatPoint{3, 4}, 1e30f);
    EXPECT_EQ(z.X, 0);
    EXPECT_EQ(z.Y, 0);
    // At 90 degrees the cosine is 0 and the sine 1, so X stays at 10 and Y becomes 10 + 3 = 13.
    const TFloatPoint e = Geo_Ellipse_Point(TFloatPoint{10, 10}, 90, 5, 3);
    EXPECT_NEAR(e.X, 10, 1e-5);
    EXPECT_NEAR(e.Y, 13, 1e-5);
}

TEST(GeoPoints, ArithmeticProjectionAndDistance)
{
    // A last argument of 1 subtracts, 3 - 1 = 2, and 0 adds, 3 + 1 = 4.
    const TFloatPoint d = Geo_Add_Sub_Points(TFloatPoint{3, 4}, TFloatPoint{1, 1}, 1);
    EXPECT_EQ(d.X, 2);
    EXPECT_EQ(d.Y, 3);
    EXPECT_EQ(Geo_Add_Sub_Points(TFloatPoint{3, 4}, TFloatPoint{1, 1}, 0).X, 4);
    // A segment of no length has no direction to project on, so the distance is the one to its
    // point, the root of 25 + 25.
    EXPECT_FLOAT_EQ(Geo_Segment_Distance(TFloatPoint{5, 5}, TFloatPoint{0, 0}, TFloatPoint{0, 0}),
                    std::sqrt(50.0f));
    EXPECT_FLOAT_EQ(Geo_Segment_Distance(TFloatPoint{5, 5}, TFloatPoint{0, 0}, TFloatPoint{10, 0}), 5);
    // Past either end the distance runs to that end and not to the endless line, which would give
    // 4: from (-3, 4) to (0, 0) and from (13, 4) to (10, 0) it is 5.
    EXPECT_FLOAT_EQ(Geo_Segment_Distance(TFloatPoint{-3, 4}, TFloatPoint{0, 0}, TFloatPoint{10, 0}), 5);
    EXPECT_FLOAT_EQ(Geo_Segment_Distance(TFloatPoint{13, 4}, TFloatPoint{0, 0}, TFloatPoint{10, 0}), 5);
    // Vertical, horizontal and slanted lines are tried in turn, since a slope would be infinite
    // for the first. For the last, (0, 2) lands on the diagonal at (1, 1).
    const TFloatPoint v = Geo_Project_Point(TFloatPoint{7, 3}, TFloatPoint{2, 0}, TFloatPoint{2, 9});
    EXPECT_EQ(v.X, 2);
    EXPECT_EQ(v.Y, 3);
    const TFloatPoint h = Geo_Project_Point(TFloatPoint{7, 3}, TFloatPoint{0, 1}, TFloatPoint{9, 1});
    EXPECT_EQ(h.X, 7);
    EXPECT_EQ(h.Y, 1);
    const TFloatPoint g = Geo_Project_Point(TFloatPoint{0, 2}, TFloatPoint{0, 0}, TFloatPoint{1, 1});
    EXPECT_NEAR(g.X, 1, 1e-6);
    EXPECT_NEAR(g.Y, 1, 1e-6);
    // The factors are percentages about the centre: 1 + 2 x 200 / 100 = 5 and 1 + 2 x 50 / 100 =
    // 2.
    const TFloatPoint s = Geo_Scale_Point(TFloatPoint{3, 3}, TFloatPoint{1, 1}, TFloatPoint{200, 50});
    EXPECT_EQ(s.X, 5);
    EXPECT_EQ(s.Y, 2);
}

TEST(GeoQuad, PointInQuadOnTheEdges)
{
    const TPxQuad q = Geo_Quad_From_Rect(TFloatPoint{0, 0}, TFloatPoint{10, 10});
    struct Case
    {
        TFloatPoint p;
        bool inside;
    };
    // The left and top edges are inside, the right and bottom ones outside, so quads laid side by
    // side do not both claim a point on their common edge. The integer rectangles above include
    // all four.
    const Case cases[] = {
        {{5, 5}, true}, {{0, 5}, true},       {{10, 5}, false},       {{5, 0}, true},   {{5, 10}, false},
        {{0, 0}, true}, {{-0.01f, 5}, false}, {{9.99f, 9.99f}, true}, {{11, 5}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Geo_Point_In_Quad(c.p, q), c.inside) << c.p.X << "," << c.p.Y;
    TPxPts list = Geo_Quad_To_Polygon(q);
    EXPECT_EQ(list.Count, 4);
    EXPECT_TRUE(Geo_Point_In_Polygon(TFloatPoint{5, 5}, list));
    // The corner values are still in the list; Count alone makes it empty.
    list.Count = 0;
    EXPECT_FALSE(Geo_Point_In_Polygon(TFloatPoint{5, 5}, list));
}

TEST(GeoQuad, MakersMeasuresAndComparisons)
{
    // The second argument is the full size, so the corners lie 2 and 1 away from the centre; index
    // 0 is the top left and index 2 the bottom right.
    const TPxQuad c = Geo_Quad_Centered(TFloatPoint{10, 10}, TFloatPoint{4, 2});
    EXPECT_EQ(c[0].X, 8);
    EXPECT_EQ(c[0].Y, 9);
    EXPECT_EQ(c[2].X, 12);
    EXPECT_EQ(c[2].Y, 11);
    const TFloatPoint centre = Geo_Quad_Center(c);
    EXPECT_EQ(centre.X, 10);
    EXPECT_EQ(centre.Y, 10);
    const TFloatPoint size = Geo_Quad_Size(c);
    EXPECT_EQ(size.X, 4);
    EXPECT_EQ(size.Y, 2);
    EXPECT_EQ(Geo_Quad_Area(c), 8); // clockwise on screen is positive with Y down
    TPxQuad n = c;
    n[1].X = kNaN;
    // The X values count as 8, 0, 12 and 8, and the margin of 1 widens 0..12 to -1..13. Y goes
    // from 9..11 to 8..12.
    const TFloatRect b = Geo_Quad_Bounds(n, 1);
    EXPECT_EQ(b.Left, -1); // the NaN counts as 0
    EXPECT_EQ(b.Right, 13);
    EXPECT_EQ(b.Top, 8);
    EXPECT_EQ(b.Bottom, 12);

    const TPxQuad w1 = Geo_Quad_From_Rect(TFloatPoint{0, 0}, TFloatPoint{10, 5});
    // Position plays no part here: a width off by 0.02 is a different size, one off by 0.005 is
    // not.
    EXPECT_FALSE(Geo_Quad_Same_Size(w1, Geo_Quad_From_Rect(TFloatPoint{3, 3}, TFloatPoint{10.02f, 5})));
    EXPECT_TRUE(Geo_Quad_Same_Size(w1, Geo_Quad_From_Rect(TFloatPoint{3, 3}, TFloatPoint{10.005f, 5})));
    EXPECT_TRUE(Geo_Quad_Equal(w1, Geo_Quad_From_Rect(TFloatPoint{0.05f, 0}, TFloatPoint{10, 5}), 0.1f));
    EXPECT_FALSE(Geo_Quad_Equal(w1, Geo_Quad_From_Rect(TFloatPoint{0.2f, 0}, TFloatPoint{10, 5}), 0.1f));

    TPxQuad m;
    // Moves the first point onto the second and scales about it in percent: 100 + (0 - 5) x 2 =
    // 90, 100 + (10 - 5) x 2 = 110, and 100 + 5 x 0.5 = 102.5.
    Geo_Quad_Map(w1, TFloatPoint{5, 0}, TFloatPoint{100, 100}, 200, 50, m);
    EXPECT_EQ(m[0].X, 90);
    EXPECT_EQ(m[2].X, 110);
    EXPECT_EQ(m[2].Y, 102.5f);
    TPxQuad o = w1;
    Geo_Quad_Offset(o, TFloatPoint{1, 2}, 1);
    EXPECT_EQ(o[0].X, -1);
    EXPECT_EQ(o[0].Y, -2);
    Geo_Quad_Clear(o);
    EXPECT_EQ(o[3].X, 0);
}

TEST(GeoPolygon, CentreBoundsAndTransforms)
{
    TPxPts list{};
    list.Count = 3;
    list[0] = {0, 0};
    list[1] = {6, 0};
    list[2] = {0, 3};
    list[3] = {100, 100}; // beyond Count, never looked at
    // The mean of the corners: (0 + 6 + 0) / 3 = 2 and (0 + 0 + 3) / 3 = 1.
    const TFloatPoint c = Geo_Polygon_Center(list);
    EXPECT_EQ(c.X, 2);
    EXPECT_EQ(c.Y, 1);
    const TFloatRect b = Geo_Polygon_Bounds(list);
    EXPECT_EQ(b.Right, 6);
    EXPECT_EQ(b.Bottom, 3);
    Geo_Polygon_Offset(list, TFloatPoint{1, 1}, 0);
    // A plain factor about the origin, not a percentage: X = 6 was moved to 7 and becomes 14. The
    // entry beyond Count keeps its 100.
    Geo_Polygon_Scale(list, 2);
    EXPECT_EQ(list[1].X, 14);
    EXPECT_EQ(list[3].X, 100);
    list.Count = 0;
    // An empty list gives 0 and not the NaN that 0 / 0 would.
    EXPECT_EQ(Geo_Polygon_Center(list).X, 0);
}

TEST(GeoCurve, PointsAndEquality)
{
    const TCurvePts a = Geo_Curve_Points(TPoint{0, 0}, TPoint{128, 128}, TPoint{255, 255});
    TCurvePts b = a;
    EXPECT_TRUE(Geo_Curve_Equal(a, b));
    // One coordinate off by one is enough to make the curves differ; there is no tolerance.
    b[2].Y = 254;
    EXPECT_FALSE(Geo_Curve_Equal(a, b));
}

TEST(FormatSet, BitPerOrdinal)
{
    TFormats s{fmtJpg, fmtEtc};
    EXPECT_EQ(s.Bits, (1u << 0) | (1u << 24));
    EXPECT_TRUE(s.Has(fmtEtc));
    EXPECT_FALSE(s.Has(fmtPNG));
    // The ordinal is the bit's position, so inserting or moving an enumerator would change which
    // bit stands for which format.
    EXPECT_EQ(int(fmtEtc), 24);
    EXPECT_EQ(int(fmtQVR), 19);
    // A kind byte beyond the set's 32 bits (read from a damaged record) is in no set and changes none.
    const TFormat bad = static_cast<TFormat>(200);
    EXPECT_FALSE(s.Has(bad));
    // Shifting a 32-bit value by 200 is undefined in C++, so the ordinal has to be checked before
    // a mask is made from it.
    s.Include(bad).Exclude(bad);
    EXPECT_EQ(s.Bits, (1u << 0) | (1u << 24));
    EXPECT_EQ((TFormats{bad, fmtPNG}).Bits, 1u << 4);
}

} // namespace
