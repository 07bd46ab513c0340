/*
 * Provides stateless value and geometry helpers that work on their arguments alone.
 * Float-to-integer conversions share one range check that yields a sentinel. The shape functions
 * are built in layers: quads and point lists apply the single-point functions to each corner or
 * point, and both hit tests share one even-odd routine. Many float formulas are worked out in a
 * wider type and narrowed at the end, which limits rounding error and intermediate overflow.
 * Point-list functions cap Count at Pts_Max before looping, so a larger value cannot run past the
 * array.
 */
#include "_xTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

using Ext = long double; // intermediate results in extended precision, stored as float

constexpr Ext kPi = 3.141592653589793238462643383279502884L;
constexpr Ext kDegToRad = kPi / 180.0L;
constexpr Ext kRadToDeg = 180.0L / kPi;
// The x87 sine and cosine give up beyond this magnitude; such arguments count as 0.
constexpr Ext kTrigLimit = 9223372036854775808.0L; // 2^63

// An angle that is NaN or too large gives 0 here and in trig_cos alike. Both being 0, a rotation
// by such an angle puts the point on the centre instead of leaving it where it was.
Ext trig_sin(Ext a)
{
    return std::fabs(a) >= kTrigLimit || std::isnan(a) ? 0.0L : std::sin(a);
}
Ext trig_cos(Ext a)
{
    return std::fabs(a) >= kTrigLimit || std::isnan(a) ? 0.0L : std::cos(a);
}

int32_t to_int_or_indefinite(double r)
{
    // Tested before the cast, because converting an out-of-range double to an integer is undefined
    // in C++. Both ends of the int32_t range are still accepted.
    if (std::isnan(r) || r < -2147483648.0 || r > 2147483647.0)
        return Val_Int_Indefinite;
    return static_cast<int32_t>(r);
}

float nan_to_zero(float v)
{
    return std::isnan(v) ? 0.0f : v;
}

// Even-odd rule: j is the previous vertex; horizontal edges never toggle.
bool point_in_poly(TFloatPoint P, const TFloatPoint* pts, int32_t n)
{
    bool inside = false;
    // With n = 0 the loop does not run, but the early exit also settles a negative Count from a
    // point list.
    if (n <= 0)
        return false;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const Ext xi = pts[i].X, yi = pts[i].Y, xj = pts[j].X, yj = pts[j].Y;
        // The half-open Y test counts a vertex shared by two edges once, not twice, and guarantees
        // that yj - yi is not 0 in the division. For the edge (10, 0) to (10, 10) and P (4, 5) the
        // crossing lies at X = 10, to the right of P, so the state toggles.
        if (((yi <= P.Y && P.Y < yj) || (yj <= P.Y && P.Y < yi)) &&
            (P.X < xi + (xj - xi) * (P.Y - yi) / (yj - yi)))
            inside = !inside;
    }
    return inside;
}

} // namespace

int32_t Val_Round(float X)
{
    // Rounds 2.5 to 2 and 3.5 to 4 in the default rounding mode.
    return to_int_or_indefinite(std::nearbyint(static_cast<double>(X)));
}

int32_t Val_Trunc(float X)
{
    return to_int_or_indefinite(std::trunc(static_cast<double>(X)));
}

uint8_t Val_Round_Byte(float X)
{
    const int32_t v = Val_Round(X);
    // The sentinel stands for too large, too small or NaN, so the sign of X decides: 1e20 gives
    // 255, while -1e20 and NaN give 0, since NaN > 0 is false. Ordinary values are clamped, so 300
    // gives 255.
    if (v == Val_Int_Indefinite)
        return X > 0 ? 255 : 0;
    return static_cast<uint8_t>(Val_Ensure_Range(v, 0, 255));
}

uint16_t Val_Swap16(uint16_t V)
{
    // V is widened to int before the shift, and the cast drops the bits pushed above 16: 0x1234
    // becomes 0x3412.
    return static_cast<uint16_t>((V >> 8) | (V << 8));
}

uint32_t Val_Swap32(uint32_t V)
{
    // 0x11223344 becomes 0x44332211.
    return (V >> 24) | ((V >> 8) & 0x0000FF00u) | ((V << 8) & 0x00FF0000u) | (V << 24);
}

void Val_Swap_Int(int32_t& A, int32_t& B)
{
    std::swap(A, B);
}
void Val_Swap_Double(double& A, double& B)
{
    std::swap(A, B);
}

void Val_Order_Floats(float& A, float& B)
{
    // A NaN on either side makes the comparison false and leaves both values in place.
    if (A > B)
        std::swap(A, B);
}

int32_t Val_Bytes_Equal(const void* A, const void* B, int32_t N)
{
    // Returns before the pointers are used; a negative N would otherwise turn into a huge size_t.
    if (N <= 0)
        return 1;
    return std::memcmp(A, B, static_cast<size_t>(N)) == 0 ? 1 : 0;
}

// Shared edges count as inside, so a rectangle contains itself.
bool Geo_Rect_In_Rect(const TRect& Outer, const TRect& Inner)
{
    return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
           Inner.Bottom <= Outer.Bottom;
}

bool Geo_Float_Rect_In_Rect(const TFloatRect& Outer, const TFloatRect& Inner)
{
    return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top && Inner.Right <= Outer.Right &&
           Inner.Bottom <= Outer.Bottom;
}

bool Geo_Rect_Intersect(const TRect& A, const TRect& B, TRect& Common)
{
    if (A.Right < B.Left || B.Right < A.Left || A.Bottom < B.Top || B.Bottom < A.Top)
        return false;
    // The result is built completely before it is assigned, so Common may be the same object as A
    // or B. Rectangles that meet at X = 10 give a Common of zero width, with Left and Right both
    // 10.
    Common = TRect{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                   std::min(A.Bottom, B.Bottom)};
    return true;
}

bool Geo_Float_Rect_Intersect(const TFloatRect& A, const TFloatRect& B, TFloatRect& Common)
{
    // Written as a negated conjunction so that a NaN edge fails a comparison and the answer is
    // false. Splitting it into "less than" rejections, as in the integer version, would let NaN
    // through.
    if (!(B.Left <= A.Right && B.Right >= A.Left && B.Top <= A.Bottom && B.Bottom >= A.Top))
        return false;
    Common = TFloatRect{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                        std::min(A.Bottom, B.Bottom)};
    return true;
}

TRect Geo_Rect_Normalize(const TRect& R)
{
    TRect n = R;
    // Each axis is ordered on its own: (10, 0, 4, 5) becomes (4, 0, 10, 5).
    if (n.Left > n.Right)
        std::swap(n.Left, n.Right);
    if (n.Top > n.Bottom)
        std::swap(n.Top, n.Bottom);
    return n;
}

TRect Geo_Rect_Offset(const TRect& R, TPoint Delta, uint8_t Flag)
{
    const int32_t dx = Flag == 1 ? -Delta.X : Delta.X;
    const int32_t dy = Flag == 1 ? -Delta.Y : Delta.Y;
    return TRect{R.Left + dx, R.Top + dy, R.Right + dx, R.Bottom + dy};
}

bool Geo_Point_In_Rect(TPoint P, const TRect& R)
{
    // Right and Bottom belong to the rectangle, unlike in the even-odd tests for quads and
    // polygons, where those edges are outside.
    return R.Left <= P.X && P.X <= R.Right && R.Top <= P.Y && P.Y <= R.Bottom;
}

bool Geo_Float_Point_In_Rect(TFloatPoint P, const TFloatRect& R)
{
    return R.Left <= P.X && P.X <= R.Right && R.Top <= P.Y && P.Y <= R.Bottom;
}

bool Geo_Point_In_Box(TPoint P, TPoint Corner1, TPoint Corner2)
{
    // Corner1 must hold the smaller coordinates. With (10, 10) and (0, 0) no point passes.
    return Corner1.X <= P.X && P.X <= Corner2.X && Corner1.Y <= P.Y && P.Y <= Corner2.Y;
}

TFloatPoint Geo_Float_Point_Same(float V)
{
    return TFloatPoint{V, V};
}
TFloatPoint Geo_Float_Scale(float X, float Y)
{
    return TFloatPoint{X, Y};
}
TFloatPoint Geo_Add_Points(TFloatPoint A, TFloatPoint B)
{
    return TFloatPoint{A.X + B.X, A.Y + B.Y};
}
TFloatPoint Geo_Sub_Points(TFloatPoint A, TFloatPoint B)
{
    return TFloatPoint{A.X - B.X, A.Y - B.Y};
}

TFloatPoint Geo_Add_Sub_Points(TFloatPoint A, TFloatPoint B, uint8_t Flag)
{
    return Flag == 1 ? Geo_Sub_Points(A, B) : Geo_Add_Points(A, B);
}

TFloatPoint Geo_Mid_Point(TFloatPoint A, TFloatPoint B)
{
    // The sum is formed in the wider type, so two coordinates near the float limit do not overflow
    // before the halving.
    return TFloatPoint{float((Ext(A.X) + B.X) / 2), float((Ext(A.Y) + B.Y) / 2)};
}

// Factor is a plain multiplier, 2 doubling the coordinates, whereas Geo_Scale_Point takes
// percentages.
TFloatPoint Geo_Mul_Point(TFloatPoint P, float Factor)
{
    return TFloatPoint{float(Ext(P.X) * Factor), float(Ext(P.Y) * Factor)};
}

float Geo_Distance(TFloatPoint A, TFloatPoint B)
{
    const Ext dx = Ext(A.X) - B.X, dy = Ext(A.Y) - B.Y;
    return float(std::sqrt(dx * dx + dy * dy));
}

TFloatPoint Geo_Scale_Point(TFloatPoint P, TFloatPoint Origin, TFloatPoint Scale)
{
    // P.X 30 with Origin.X 10 and Scale.X 150 gives 10 + 20 * 1.5 = 40.
    return TFloatPoint{float(Origin.X + (Ext(P.X) - Origin.X) * Scale.X / 100),
                       float(Origin.Y + (Ext(P.Y) - Origin.Y) * Scale.Y / 100)};
}

TFloatPoint Geo_Rotate_Origin(TFloatPoint P, float Angle)
{
    const Ext a = Ext(Angle) * kDegToRad;
    // Sine and cosine are narrowed to float before the products, so a quarter turn leaves a tiny
    // remainder where an exact 0 might be expected.
    const float s = float(trig_sin(a));
    const float c = float(trig_cos(a));
    return TFloatPoint{float(Ext(P.X) * c - Ext(P.Y) * s), float(Ext(P.X) * s + Ext(P.Y) * c)};
}

TFloatPoint Geo_Rotate_Point(TFloatPoint P, TFloatPoint Centre, float Angle)
{
    // Moves the centre to the origin, turns, and moves back: (12, 10) about (10, 10) by 90 becomes
    // (2, 0), then (0, 2), then (10, 12), apart from rounding.
    return Geo_Add_Points(Centre, Geo_Rotate_Origin(Geo_Sub_Points(P, Centre), Angle));
}

TFloatPoint Geo_Polar_Point(TFloatPoint Centre, float Angle, float Radius)
{
    return Geo_Ellipse_Point(Centre, Angle, Radius, Radius);
}

// With unequal radii, Angle is the parameter of the ellipse, not the direction seen from the
// centre. Radii 10 and 5 at 45 give an offset of about (7.07, 3.54), which lies in a direction of
// about 26.6 degrees.
TFloatPoint Geo_Ellipse_Point(TFloatPoint Centre, float Angle, float RadiusX, float RadiusY)
{
    const Ext a = Ext(Angle) * kDegToRad;
    return TFloatPoint{float(Centre.X + RadiusX * trig_cos(a)), float(Centre.Y + RadiusY * trig_sin(a))};
}

float Geo_Angle(TFloatPoint From, TFloatPoint To)
{
    Ext vx = Ext(To.X) - From.X, vy = Ext(To.Y) - From.Y;
    // Equal points have no direction; the vector (1, 1) stands in and gives the fixed answer 45.
    if (vx == 0 && vy == 0)
        vx = vy = 1;
    Ext deg = std::atan2(vy, vx) * kRadToDeg;
    // Brings the -180..180 of atan2 to a full circle: straight up on the screen, (0, -5), is -90
    // and becomes 270.
    if (deg < 0)
        deg += 360;
    if (deg >= 360)
        deg -= 360;
    float r = float(deg);
    // A direction a hair below 0 rounds to 360 as a float; it is the same direction as 0.
    if (r >= 360.0f)
        r = 0.0f;
    return r;
}

TFloatPoint Geo_Project_Point(TFloatPoint P, TFloatPoint A, TFloatPoint B)
{
    // A vertical line has no finite slope. Equal points A and B also end here and are treated as a
    // vertical line.
    if (A.X == B.X)
        return TFloatPoint{B.X, P.Y};
    const float m = float((Ext(B.Y) - A.Y) / (Ext(B.X) - A.X));
    // A horizontal line is handled apart because the perpendicular's slope, -1 / m, would divide
    // by 0.
    if (m == 0)
        return TFloatPoint{P.X, A.Y};
    const float k = float(-1.0L / m);
    const float b = float(A.Y - Ext(A.X) * m);
    // Intersects the line y = m x + b with the perpendicular through P. For A (0, 0), B (4, 4) and
    // P (4, 0), m is 1, k is -1 and b is 0, so x = 4 / 2 = 2 and y = 2.
    const float x = float(((P.Y - Ext(k) * P.X) - b) / (Ext(m) - k));
    const float y = float(b + Ext(m) * x);
    return TFloatPoint{x, y};
}

float Geo_Segment_Distance(TFloatPoint P, TFloatPoint A, TFloatPoint B)
{
    const Ext dx = Ext(B.X) - A.X, dy = Ext(B.Y) - A.Y;
    Ext l2 = dx * dx + dy * dy;
    const bool same = l2 == 0;
    // Only keeps the division below defined; a segment of length 0 is measured to A.
    if (same)
        l2 = 1;
    // Position of the foot along the segment, 0 at A and 1 at B. For A (0, 0), B (10, 0) and P
    // (13, 4), t is 1.3, so B is nearest and the distance is 5.
    const Ext t = (dx * (Ext(P.X) - A.X) + dy * (Ext(P.Y) - A.Y)) / l2;
    TFloatPoint nearest;
    if (same || std::isnan(t) || t < 0)
        nearest = A;
    else if (t > 1)
        nearest = B;
    else
        nearest = TFloatPoint{float(A.X + dx * t), float(A.Y + dy * t)};
    return Geo_Distance(P, nearest);
}

bool Geo_Point_In_Quad(TFloatPoint P, const TPxQuad& Q)
{
    return point_in_poly(P, Q.Pt, 4);
}

bool Geo_Point_In_Polygon(TFloatPoint P, const TPxPts& List)
{
    return point_in_poly(P, List.Pt, std::min(List.Count, Pts_Max));
}

TPxQuad Geo_Quad(float X1, float Y1, float X2, float Y2, float X3, float Y3, float X4, float Y4)
{
    TPxQuad q;
    q.Pt[0] = {X1, Y1};
    q.Pt[1] = {X2, Y2};
    q.Pt[2] = {X3, Y3};
    q.Pt[3] = {X4, Y4};
    return q;
}

void Geo_Quad_Clear(TPxQuad& Q)
{
    Q = TPxQuad{};
}

TPxQuad Geo_Quad_From_Rect(TFloatPoint TopLeft, TFloatPoint Size)
{
    const float x = TopLeft.X, y = TopLeft.Y;
    const float r = float(Ext(x) + Size.X), b = float(Ext(y) + Size.Y);
    return Geo_Quad(x, y, r, y, r, b, x, b);
}

TPxQuad Geo_Quad_Centered(TFloatPoint Centre, TFloatPoint Size)
{
    // Centre (10, 10) with size (4, 2) gives left 8, right 12, top 9 and bottom 11.
    const float l = float(Centre.X - Ext(Size.X) / 2), r = float(Centre.X + Ext(Size.X) / 2);
    const float t = float(Centre.Y - Ext(Size.Y) / 2), b = float(Centre.Y + Ext(Size.Y) / 2);
    return Geo_Quad(l, t, r, t, r, b, l, b);
}

TPxPts Geo_Quad_To_Polygon(const TPxQuad& Q)
{
    TPxPts p;
    // Only the first four slots are assigned; Count tells readers to stop there.
    p.Count = 4;
    for (int i = 0; i < 4; ++i)
        p.Pt[i] = Q.Pt[i];
    return p;
}

// Corners keep their index, so after a turn corner 0 need not be the top-left one on the screen.
void Geo_Quad_Rotate(TPxQuad& Q, TFloatPoint Centre, float Angle)
{
    for (auto& c : Q.Pt)
        c = Geo_Rotate_Point(c, Centre, Angle);
}

void Geo_Quad_Scale(TPxQuad& Q, TFloatPoint Origin, TFloatPoint Scale)
{
    for (auto& c : Q.Pt)
        c = Geo_Scale_Point(c, Origin, Scale);
}

void Geo_Quad_Offset(TPxQuad& Q, TFloatPoint Delta, uint8_t Flag)
{
    for (auto& c : Q.Pt)
        c = Geo_Add_Sub_Points(c, Delta, Flag == 1 ? 1 : 0);
}

void Geo_Quad_Map(const TPxQuad& Q, TFloatPoint Origin, TFloatPoint Base, float XScale, float YScale,
                  TPxQuad& Out)
{
    // Collected in a local, so Out may be the same object as Q. A corner X of 40 with Origin.X 0,
    // Base.X 100 and XScale 50 becomes 120.
    TPxQuad r;
    for (int i = 0; i < 4; ++i)
        r.Pt[i] = TFloatPoint{float(Base.X + Ext(XScale) / 100 * (Ext(Q.Pt[i].X) - Origin.X)),
                              float(Base.Y + Ext(YScale) / 100 * (Ext(Q.Pt[i].Y) - Origin.Y))};
    Out = r;
}

TFloatPoint Geo_Quad_Center(const TPxQuad& Q)
{
    // The mean of the four corners, which for an irregular quad can differ from its centre of
    // area.
    Ext sx = 0, sy = 0;
    for (const auto& c : Q.Pt)
        sx += c.X, sy += c.Y;
    return TFloatPoint{float(sx / 4), float(sy / 4)};
}

TFloatPoint Geo_Quad_Size(const TPxQuad& Q)
{
    return TFloatPoint{Geo_Distance(Q.Pt[0], Q.Pt[1]), Geo_Distance(Q.Pt[1], Q.Pt[2])};
}

float Geo_Quad_Area(const TPxQuad& Q)
{
    // Shoelace sum, whose sign follows the corner order. The corners (0, 0), (4, 0), (4, 2), (0,
    // 2) add up to 16 and give 8; the same corners in reverse order give -8.
    Ext sum = 0;
    for (int i = 0; i < 4; ++i) {
        const TFloatPoint& a = Q.Pt[i];
        const TFloatPoint& b = Q.Pt[(i + 1) % 4];
        sum += Ext(a.X) * b.Y - Ext(b.X) * a.Y;
    }
    return float(0.5L * sum);
}

TFloatRect Geo_Quad_Bounds(const TPxQuad& Q, float Margin)
{
    // NaN is replaced before the comparisons, because one in the first corner would stay in l and
    // r: every comparison with it is false.
    float l = nan_to_zero(Q.Pt[0].X), r = l, t = nan_to_zero(Q.Pt[0].Y), b = t;
    for (int i = 1; i < 4; ++i) {
        const float x = nan_to_zero(Q.Pt[i].X), y = nan_to_zero(Q.Pt[i].Y);
        l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
    }
    // A positive margin widens the rectangle on all four sides, and a negative one shrinks it.
    return TFloatRect{float(Ext(l) - Margin), float(Ext(t) - Margin), float(Ext(r) + Margin),
                      float(Ext(b) + Margin)};
}

bool Geo_Quad_Equal(const TPxQuad& Q1, const TPxQuad& Q2, float Tolerance)
{
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(Ext(Q1.Pt[i].X) - Q2.Pt[i].X) <= Tolerance) ||
            !(std::fabs(Ext(Q1.Pt[i].Y) - Q2.Pt[i].Y) <= Tolerance))
            return false;
    return true;
}

bool Geo_Quad_Same_Size(const TPxQuad& Q1, const TPxQuad& Q2)
{
    // Compares the widths and heights of the upright bounding boxes, not the edge lengths; a 10 by
    // 5 quad turned by 90 degrees therefore has another size.
    const TFloatRect a = Geo_Quad_Bounds(Q1, 0), b = Geo_Quad_Bounds(Q2, 0);
    const float wa = a.Right - a.Left, ha = a.Bottom - a.Top;
    const float wb = b.Right - b.Left, hb = b.Bottom - b.Top;
    return std::fabs(wa - wb) < 0.01f && std::fabs(ha - hb) < 0.01f;
}

TFloatPoint Geo_Polygon_Center(const TPxPts& List)
{
    const int32_t n = std::min(List.Count, Pts_Max);
    // Guards the division by n below; a negative Count is treated as empty too.
    if (n <= 0)
        return TFloatPoint{};
    Ext sx = 0, sy = 0;
    for (int32_t i = 0; i < n; ++i)
        sx += List.Pt[i].X, sy += List.Pt[i].Y;
    return TFloatPoint{float(sx / n), float(sy / n)};
}

void Geo_Polygon_Offset(TPxPts& List, TFloatPoint Delta, uint8_t Flag)
{
    const int32_t n = std::min(List.Count, Pts_Max);
    for (int32_t i = 0; i < n; ++i)
        List.Pt[i] = Geo_Add_Sub_Points(List.Pt[i], Delta, Flag == 1 ? 1 : 0);
}

// Scales about (0, 0), so the list moves towards or away from the origin as well as changing size.
void Geo_Polygon_Scale(TPxPts& List, float Factor)
{
    const int32_t n = std::min(List.Count, Pts_Max);
    for (int32_t i = 0; i < n; ++i)
        List.Pt[i] = Geo_Mul_Point(List.Pt[i], Factor);
}

void Geo_Polygon_Rotate(TPxPts& List, TFloatPoint Centre, float Angle)
{
    const int32_t n = std::min(List.Count, Pts_Max);
    for (int32_t i = 0; i < n; ++i)
        List.Pt[i] = Geo_Rotate_Point(List.Pt[i], Centre, Angle);
}

TFloatRect Geo_Polygon_Bounds(const TPxPts& List)
{
    // Starts from the first slot whatever Count is, so an empty list gives that slot's point.
    TFloatRect r{List.Pt[0].X, List.Pt[0].Y, List.Pt[0].X, List.Pt[0].Y};
    const int32_t n = std::min(List.Count, Pts_Max);
    // A NaN in a later point is passed over, since std::min and std::max keep their first argument
    // when the comparison is false; a NaN in the first point stays in the result.
    for (int32_t i = 1; i < n; ++i) {
        r.Left = std::min(r.Left, List.Pt[i].X);
        r.Top = std::min(r.Top, List.Pt[i].Y);
        r.Right = std::max(r.Right, List.Pt[i].X);
        r.Bottom = std::max(r.Bottom, List.Pt[i].Y);
    }
    return r;
}

TCurvePts Geo_Curve_Points(TPoint Start, TPoint Middle, TPoint End)
{
    TCurvePts c;
    c.Pt[0] = Start;
    c.Pt[1] = Middle;
    c.Pt[2] = End;
    return c;
}

bool Geo_Curve_Equal(const TCurvePts& A, const TCurvePts& B)
{
    // Points are compared by position, so a curve with its ends exchanged is not equal.
    for (int i = 0; i < 3; ++i)
        if (!(A.Pt[i] == B.Pt[i]))
            return false;
    return true;
}
