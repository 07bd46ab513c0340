/*
 * Computes outline points for template shapes from a bounding box, and paints ruler scales on a
 * canvas. The generators empty the list through begin and then append points with add, which
 * trusts the capacity check already made. Shp_Gen_Count sizes the shapes whose length depends on
 * N, so its formulas and the generators' loops must change together. Rnd_Draw_Ruler converts its
 * range to ruler units, picks a label interval and draws through the tick and label helpers.
 */
#include "VCL_DivIvivad_Base_Shape.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Codepage.h"
#include "VCL_DivIvivad_Base_Geo.h"
#include "VCL_DivIvivad_Base_Text.h"

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

struct BoxF
{
    // Members initialise in declaration order, so w and h must stay ahead of cx and cy, which are
    // computed from them.
    double l, t, r, b, w, h, cx, cy;
    explicit BoxF(const TFloatRect& f)
        : l(f.Left), t(f.Top), r(f.Right), b(f.Bottom), w(double(f.Right) - f.Left),
          h(double(f.Bottom) - f.Top), cx(l + w / 2), cy(t + h / 2)
    {
    }
};

// Starts a list that must take Count points; false (and an empty list) when it cannot.
bool begin(TPxPts& pts, int32_t count)
{
    pts.Count = 0;
    return count > 0 && count <= Pts_Max;
}

void add(TPxPts& pts, double x, double y)
{
    // There is no bounds check here: the caller must first have passed the number of points to
    // begin.
    pts.Pt[pts.Count++] = TFloatPoint{float(x), float(y)};
}

// Arc point of a corner with centre (qx, qy); angles counter-clockwise on the canvas.
void add_arc(TPxPts& pts, double qx, double qy, double rad, double a)
{
    add(pts, qx + rad * std::cos(a * kDegToRad), qy - rad * std::sin(a * kDegToRad));
}

// Steps 2 to 8 of the rounded rectangle: the four corner arcs and the three straight-edge points between.
void add_corners(TPxPts& pts, const BoxF& x, int32_t n, double rad)
{
    // Each arc starts at k = 1 and ends on its last angle. With n = 3 the step is 30, so the top
    // right corner gets 60, 30 and 0 degrees and ends at (r, t + rad).
    const double step = 90.0 / n;
    for (int32_t k = 1; k <= n; ++k)
        add_arc(pts, x.r - rad, x.t + rad, rad, 90 - k * step);
    add(pts, x.r, x.b - rad);
    for (int32_t k = 1; k <= n; ++k)
        add_arc(pts, x.r - rad, x.b - rad, rad, 360 - k * step);
    add(pts, x.l + rad, x.b);
    for (int32_t k = 1; k <= n; ++k)
        add_arc(pts, x.l + rad, x.b - rad, rad, 270 - k * step);
    add(pts, x.l, x.t + rad);
    for (int32_t k = 1; k <= n; ++k)
        add_arc(pts, x.l + rad, x.t + rad, rad, 180 - k * step);
}

void ellipse_point(TPxPts& pts, double cx, double cy, double a, double rx, double ry)
{
    // The sine is added here, so growing angles run clockwise on the canvas, opposite to add_arc.
    add(pts, cx + rx * std::cos(a * kDegToRad), cy + ry * std::sin(a * kDegToRad));
}

} // namespace

int32_t Shp_Gen_Count(uint8_t Kind, int32_t N)
{
    // Counts are worked out in 64 bits because 4 * N can overflow 32 bits; a result outside 1 to
    // Pts_Max becomes 0, which begin refuses.
    auto fits = [](int64_t c) { return (c > 0 && c <= Pts_Max) ? int32_t(c) : 0; };
    switch (Kind) {
    case skRect:
        return 4;
    case skRRect:
        // One top-middle point, 4 * N arc points, three edge points and two closing points: N = 23
        // gives 98, while N = 24 would need 102.
        return N <= 0 ? 4 : fits(4 * int64_t(N) + 6);
    case skSRect:
        return N <= 0 ? 4 : fits(4 * int64_t(N) + 4);
    case skTriangle:
        return 3;
    case skLBlock:
        return 6;
    case skPolygon:
    case skStar:
        return fits(N);
    case skHelpRect:
        return 7;
    case skHelpCircle:
        return 48;
    default:
        return 0;
    }
}

void Shp_Gen_Rect(const TFloatRect& Box, TPxPts& Pts)
{
    const BoxF x(Box);
    begin(Pts, 4);
    add(Pts, x.l, x.t);
    add(Pts, x.r, x.t);
    add(Pts, x.r, x.b);
    add(Pts, x.l, x.b);
}

void Shp_Gen_Round_Rect(const TFloatRect& Box, int32_t N, TPxPts& Pts, float R)
{
    // Without segments the corners cannot be rounded; the plain rectangle stands for the shape.
    if (N <= 0) {
        Shp_Gen_Rect(Box, Pts);
        return;
    }
    if (!begin(Pts, Shp_Gen_Count(skRRect, N)))
        return;
    const BoxF x(Box);
    add(Pts, x.l + x.w / 2, x.t);
    add_corners(Pts, x, N, R);
    add(Pts, x.l + R, x.t);
    add(Pts, x.l + x.w / 2, x.t);
}

int32_t Shp_Gen_Shrink_Rect(const TFloatRect& Box, int32_t N, TPxPts& Pts, float R, float S)
{
    const BoxF x(Box);
    if (N <= 0) {
        Shp_Gen_Rect(Box, Pts);
    } else {
        if (!begin(Pts, Shp_Gen_Count(skSRect, N)))
            return 0;
        // Starts where the last arc of add_corners ends, so the outline closes without the two
        // extra points of the rounded rectangle.
        add(Pts, x.l + R, x.t);
        add_corners(Pts, x, N, R);
    }
    // A box without width has no left-to-right fade; its points keep their place.
    if (x.w == 0 || !std::isfinite(x.w))
        return Pts.Count;
    const double ym = x.t + x.h / 2;
    for (int32_t i = 0; i < Pts.Count; ++i) {
        TFloatPoint& p = Pts.Pt[i];
        // f is 1 on the left edge and 0 on the right. In a box 100 wide and 40 high with its top
        // at 0 and S = 0.5, the left edge moves by 10: y 0 becomes 10 and y 40 becomes 30.
        const double f = (x.w - (double(p.X) - x.l)) / x.w;
        const double d = double(S) * x.h / 2 * f;
        p.Y = float(p.Y >= ym ? p.Y - d : p.Y + d);
    }
    return Pts.Count;
}

void Shp_Gen_Triangle(const TFloatRect& Box, TPxPts& Pts)
{
    const BoxF x(Box);
    begin(Pts, 3);
    add(Pts, x.l, x.t);
    add(Pts, x.r, x.b);
    add(Pts, x.l, x.b);
}

void Shp_Gen_LBlock(const TFloatRect& Box, TPxPts& Pts)
{
    const BoxF x(Box);
    const double xm = x.l + x.w / 2, ym = x.t + x.h / 2;
    begin(Pts, 6);
    add(Pts, x.l, x.t);
    add(Pts, xm, x.t);
    add(Pts, xm, ym);
    add(Pts, x.r, ym);
    add(Pts, x.r, x.b);
    add(Pts, x.l, x.b);
}

void Shp_Gen_Polygon(const TFloatRect& Box, int32_t N, TPxPts& Pts)
{
    if (!begin(Pts, Shp_Gen_Count(skPolygon, N)))
        return;
    const BoxF x(Box);
    for (int32_t k = 0; k < N; ++k)
        ellipse_point(Pts, x.cx, x.cy, 360.0 * k / N, x.w / 2, x.h / 2);
}

void Shp_Gen_Star(const TFloatRect& Box, int32_t N, TPxPts& Pts, float Inner)
{
    if (!begin(Pts, Shp_Gen_Count(skStar, N)))
        return;
    const BoxF x(Box);
    for (int32_t k = 0; k < N; ++k) {
        const double f = (k % 2 == 0) ? 1.0 : double(Inner);
        // The half-step offset centres the first tip and first notch around angle 0: with N = 10
        // they lie at -18 and +18 degrees.
        ellipse_point(Pts, x.cx, x.cy, 360.0 / N * (k - 0.5), x.w / 2 * f, x.h / 2 * f);
    }
}

void Shp_Gen_Help_Rect(const TFloatRect& Box, TPxPts& Pts)
{
    const BoxF x(Box);
    const double y8 = x.t + 0.8 * x.h;
    begin(Pts, 7);
    add(Pts, x.l, x.t);
    add(Pts, x.r, x.t);
    add(Pts, x.r, y8);
    add(Pts, x.l + 0.3 * x.w, y8);
    add(Pts, x.l + 0.05 * x.w, x.b);
    add(Pts, x.l + 0.2 * x.w, y8);
    add(Pts, x.l, y8);
}

void Shp_Gen_Help_Circle(const TFloatRect& Box, TPxPts& Pts)
{
    const BoxF x(Box);
    const double b9 = x.t + 0.9 * x.h;
    const double ry = (b9 - x.t) / 2;
    begin(Pts, 48);
    for (int32_t k = 0; k < 48; ++k) {
        // Point 17 would sit at 127.5 degrees, the lower left of the ellipse. Using the box's
        // bottom left corner instead pulls out a tail and keeps the count at 48.
        if (k == 17)
            add(Pts, x.l, x.b);
        else
            ellipse_point(Pts, x.l + x.w / 2, x.t + ry, 7.5 * k, x.w / 2, ry);
    }
}

void Rnd_Ruler_Label(TCanvas* Canvas, TColor Colour, TPoint At, const String& Text)
{
    if (!Canvas)
        return;
    // The whole font is copied and put back at the end, but Brush.Clear stays true for whatever
    // the caller draws next.
    const TFont saved = Canvas->Font;
    Canvas->Brush.Clear = true;
    Canvas->Font.Name = Txt_Face_Installed("Arial") ? "Arial" : Txt_Fallback_Face;
    Canvas->Font.Height = -9;
    Canvas->Font.Style = 0;
    Canvas->Font.Color = Colour;
    Canvas->TextOut(At.X, At.Y, Utf8_To_Utf16(Text));
    Canvas->Font = saved;
}

void Rnd_Ruler_Tick(TCanvas* Canvas, TColor Colour, TPoint From, TPoint To)
{
    if (!Canvas)
        return;
    Canvas->Pen.Color = Colour;
    Canvas->Pen.Clear = false;
    Canvas->MoveTo(From.X, From.Y);
    Canvas->LineTo(To.X, To.Y);
}

void Rnd_Draw_Ruler(TCanvas* Canvas, uint8_t Orientation, TPoint Size, uint8_t PageUnit, float First_,
                    float Last_, uint8_t RulerUnit, float Dpi)
{
    if (!Canvas)
        return;
    constexpr TColor kFace = 226 | (226 << 8) | (226 << 16);
    constexpr TColor kInk = 102 | (102 << 8) | (102 << 16);
    Canvas->Brush.Clear = false;
    Canvas->Brush.Bitmap = nullptr;
    Canvas->Brush.Color = kFace;
    Canvas->Pen.Clear = false;
    Canvas->Pen.Color = kInk;
    // The background is painted before the range checks, so an empty or non-finite range still
    // leaves a plain ruler.
    Canvas->Rectangle(TRect{0, 0, Size.X, Size.Y});

    const double first = Doc_Convert_Unit(PageUnit, RulerUnit, Dpi, First_);
    const double last = Doc_Convert_Unit(PageUnit, RulerUnit, Dpi, Last_);
    const bool vertical = Orientation == 0;
    const double len = vertical ? Size.Y : Size.X;
    const double span = last - first;
    if (!(span > 0) || !std::isfinite(span) || !(len > 0))
        return;
    const double min_gap = RulerUnit == unPix ? 36.0 : RulerUnit == unmm ? 39.99996 : 12.0;
    const double per_unit = len / span;
    // The smallest whole interval whose labels lie more than min_gap apart.
    double h = std::floor(min_gap / per_unit) + 1;
    // Rounding in the division can leave h slightly off, so this loop lowers it and the later one
    // raises it. With 4 pixels per unit and a gap of 36, h is 9 + 1 = 10, because 9 gives exactly
    // 36, not more.
    while (h > 1 && per_unit * (h - 1) > min_gap)
        --h;
    // Huge steps draw no scale. For very large doubles, adding 1 no longer changes the value, and
    // the next loop could then never end.
    if (!(h < 1e9))
        return;
    while (!(per_unit * h > min_gap))
        ++h;
    const double P = per_unit * h;
    // Moves a non-negative start up to a whole unit: 2.3 becomes 3, while 2 stays 2. Labels then
    // run 3, 3 + h and so on, not on multiples of h.
    double v = std::trunc(first + 0.999999);
    double pos = (v - first) * P / h;
    auto rnd = [](double d) { return int32_t(std::nearbyint(d)); };
    for (int guard = 0; pos <= len && guard < 100000; ++guard) {
        const int32_t p = rnd(pos), half = rnd(pos - P / 2);
        if (vertical) {
            Rnd_Ruler_Tick(Canvas, kInk, TPoint{Size.X, half}, TPoint{Size.X / 2, half});
            Rnd_Ruler_Tick(Canvas, kInk, TPoint{Size.X, p}, TPoint{0, p});
            Rnd_Ruler_Label(Canvas, kInk, TPoint{2, p + 2}, std::to_string(int64_t(v)));
        } else {
            Rnd_Ruler_Tick(Canvas, kInk, TPoint{half, Size.Y / 2}, TPoint{half, Size.Y});
            Rnd_Ruler_Tick(Canvas, kInk, TPoint{p, 1}, TPoint{p, Size.Y});
            Rnd_Ruler_Label(Canvas, kInk, TPoint{p + 2, 1}, std::to_string(int64_t(v)));
        }
        pos += P;
        v += h;
    }
}
