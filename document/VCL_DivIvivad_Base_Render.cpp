/*
 * Turns float outlines into blended pixels. A drawing call loads its points into the shared
 * scratch lists with begin_drawing, fills them, and for an outline doubles the polyline into two
 * opposite directions, pushes both out along their normals and fills the band between. The core
 * fill scales the points to sub-samples, records where edges cross each sub-scanline, sorts those
 * crossings, and sums them per pixel row into coverage that weights the blend. The scratch lists
 * and the normals cache are shared state, so drawings cannot be nested or run from two threads,
 * and each one starts with begin_drawing and ends with clear_scratch.
 */
#include "VCL_DivIvivad_Base_Render.h"

#include <algorithm>
#include <cmath>

#include "Graphics.h"
#include "_xSystem_Win_Asm.h"

namespace {

// The renderer's scratch lists: filled by each drawing call and emptied again before it returns.
TArrayOfArrayOfFixedPoint g_polygons;
TArrayOfArrayOfFixedPoint g_path;
TArrayOfArrayOfFixedPoint g_grown;
// A cache for Rnd_Poly_Grow. Rnd_Poly_Normals fills it just when it is empty, so it has to be
// emptied whenever the points it was computed from change.
TArrayOfArrayOfFixedPoint g_normals;

// The core fill's working lists. They keep their capacity from one fill to the next: a redraw fills
// thousands of sub-scanlines per shape, and allocating each one's crossing list anew cost more than the
// filling itself. A list grown past a large render's needs is handed back after that fill.
struct FillScratch
{
    TArrayOfArrayOfPoint Polys;
    TRndScanLines Scan;
    std::vector<int32_t> Cover;  // all 0 between rows
    std::vector<int32_t> Marks;  // the pixels of a row whose cover entry changes the running sum, once each
    std::vector<uint8_t> Marked; // per pixel of the row: in Marks; all 0 between rows
};
FillScratch g_fill;
// 32768 sub-scanlines are 2048 pixel rows at 16 samples per pixel, or 16384 rows at 2 samples.
constexpr size_t kKeptSubLines = 1 << 15;

constexpr int64_t kFixedOne = 65536;

int32_t saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// a * b / c rounded to nearest, halves away from zero; -1 when c is 0 or the result overflows.
int32_t mul_div(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return -1;
    const int64_t p = int64_t(a) * b;
    int64_t q = p / c;
    const int64_t r = p % c;
    // Division truncates toward zero, so a remainder of at least half of c moves the quotient one
    // step away from zero: 7 * 1 / 2 gives 3 remainder 1 and becomes 4, and -7 * 1 / 2 becomes -4.
    if (2 * (r < 0 ? -r : r) >= (c < 0 ? -int64_t(c) : int64_t(c)))
        q += ((p < 0) == (c < 0)) ? 1 : -1;
    if (q < INT32_MIN || q > INT32_MAX)
        return -1;
    return int32_t(q);
}

TFixedPoint add(TFixedPoint a, TFixedPoint b)
{
    return TFixedPoint{saturate(int64_t(a.X) + b.X), saturate(int64_t(a.Y) + b.Y)};
}

uint8_t clamp_byte(int32_t v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

void clear_scratch()
{
    g_polygons.clear();
    g_path.clear();
    g_grown.clear();
    g_normals.clear();
}

// The start of every drawing: one empty polyline in each list, the normals cache empty, then the points.
void begin_drawing(const TPxPts& Pts, bool Close)
{
    clear_scratch();
    Rnd_Poly_New_Line(g_polygons);
    Rnd_Poly_New_Line(g_path);
    Rnd_Poly_New_Line(g_grown);
    // Count comes with the record and may be out of range; clamping it keeps the loop inside the
    // Pt array.
    const int32_t n = std::clamp(Pts.Count, 0, Pts_Max);
    for (int32_t i = 0; i < n; ++i)
        Rnd_Poly_Add_Point(g_polygons, Rnd_Point_To_Fixed(Pts.Pt[i]));
    // The fill closes a polygon by itself. The repeated point matters to an outline, whose band is
    // built from the points in the list.
    if (Close && n > 0)
        Rnd_Poly_Add_Point(g_polygons, Rnd_Point_To_Fixed(Pts.Pt[0]));
}

int32_t point_count()
{
    return g_polygons.empty() ? 0 : int32_t(g_polygons.back().size());
}

// Expects the points in g_polygons and an empty normals cache, as begin_drawing leaves them. The
// forward and the reversed copy have opposite normals, so they move to opposite sides of the edge,
// each by the full Width; on a simple closed shape their windings cancel inside, which leaves just
// the band filled.
void draw_outline(TBitmap* Bmp, float Width, float Sharpness, const TPxFill& Fill)
{
    Rnd_Poly_Outline(g_polygons, g_path);
    Rnd_Poly_Grow(Rnd_To_Fixed(Width), g_path, g_grown, Sharpness);
    Rnd_Poly_Fill_AA(Bmp, g_grown, Rnd_AA_Outline, Fill);
}

// Sets which corners stay pointed. At 0.99 a corner is mitred up to a turn of about 172 degrees;
// with 20 points or more, 0.3 bevels turns beyond about 107 degrees.
float outline_sharpness()
{
    return point_count() > 19 ? 0.3f : 0.99f;
}

} // namespace

// ---- drawings ----

void Rnd_Fill_Polygon(TBitmap* Bmp, const TPxPts& Pts, TColor LineColour, float LineWidth, bool LineOn,
                      const TPxFill& Fill)
{
    begin_drawing(Pts, false);
    if (Fill.Mode != 0) {
        TPxFill f = Fill;
        // The core fill draws for mode 1 alone, so any other non-zero mode is mapped to it here.
        f.Mode = 1;
        Rnd_Poly_Fill_AA(Bmp, g_polygons, Rnd_AA_Fill, f);
    }
    if (LineOn) {
        TPxFill f = Fill;
        f.Mode = 1;
        f.Colour = Rnd_Swap_RB(LineColour);
        draw_outline(Bmp, LineWidth, outline_sharpness(), f);
    }
    clear_scratch();
}

void Rnd_Fill_Polygon_Styled(TBitmap* Bmp, const TPxPts& Pts, const TPxFillStyle& Style, const TPxFill& Fill)
{
    begin_drawing(Pts, false);
    TPxFill f = Fill;
    f.Mode = Style.FillOn;
    f.Colour = Rnd_Swap_RB(Style.FillColour) & 0x00FFFFFFu;
    // The top byte counts transparency, the fill wants opacity. FillColour 0x400000FF becomes
    // colour 0x00FF0000 with alpha 255 - 64 = 191.
    f.Alpha = 255 - int32_t(Style.FillColour >> 24);
    Rnd_Poly_Fill_AA(Bmp, g_polygons, Rnd_AA_Fill, f);
    if (Style.LineOn) {
        TPxFill l = Fill;
        l.Mode = Style.LineOn;
        l.Colour = Rnd_Swap_RB(Style.LineColour) & 0x00FFFFFFu;
        l.Alpha = 255 - int32_t(Style.LineColour >> 24);
        draw_outline(Bmp, Style.LineWidth, outline_sharpness(), l);
    }
    clear_scratch();
}

void Rnd_Fill_Polygon_Solid(TBitmap* Bmp, const TPxPts& Pts, TColor Colour)
{
    begin_drawing(Pts, true);
    TPxFill f;
    f.Mode = 1;
    f.Colour = Rnd_Swap_RB(Colour);
    f.Alpha = 255;
    Rnd_Poly_Fill_AA(Bmp, g_polygons, Rnd_AA_Fill, f);
    clear_scratch();
}

void Rnd_Fill_Polygon_Edged(TBitmap* Bmp, const TPxPts& Pts, TColor Colour, float Width)
{
    Rnd_Fill_Polygon_Solid(Bmp, Pts, Colour);
    // The solid fill emptied the scratch lists on its way out, so the points have to be loaded a
    // second time for the outline.
    begin_drawing(Pts, true);
    TPxFill f;
    f.Mode = 1;
    f.Colour = 0;
    f.Alpha = 16;
    draw_outline(Bmp, Width, 0.99f, f);
    clear_scratch();
}

void Rnd_Set_Fill_Style(uint8_t FillOn, uint32_t FillColour, uint8_t LineOn, uint32_t LineColour,
                        float LineWidth, TPxFillStyle& Style)
{
    Style.FillOn = FillOn;
    Style.FillColour = FillColour;
    Style.LineOn = LineOn;
    Style.LineColour = LineColour;
    Style.LineWidth = LineWidth;
}

uint32_t Rnd_Swap_RB(uint32_t Colour)
{
    return (Colour & 0xFF00FF00u) | ((Colour & 0xFFu) << 16) | ((Colour >> 16) & 0xFFu);
}

// ---- the core fill ----

void Rnd_Scan_Add(TRndScanLines& Scan, int32_t X, int32_t Y, int32_t Direction)
{
    if (Y < Scan.MinY || Y > Scan.MaxY)
        return;
    // An edge beyond the left or right side is moved to the clip border, not dropped: it still has
    // to open or close the winding for the pixels inside. The clip range is not negative, which
    // leaves bit 31 free for the direction.
    const uint32_t x = uint32_t(std::clamp(X, Scan.ClipX0, Scan.ClipX1));
    Scan.Lines[size_t(Y - Scan.MinY)].push_back(int32_t(Direction == -1 ? (x | Rnd_Crossing_Up) : x));
}

int32_t Rnd_Scan_Edge(TRndScanLines& Scan, TPoint P1, TPoint P2)
{
    const int64_t dy = int64_t(P2.Y) - P1.Y;
    if (dy == 0)
        return 0;
    const int64_t dx = int64_t(P2.X) - P1.X;
    const int32_t dir = dy > 0 ? 1 : -1;
    const int64_t sx = dx < 0 ? -1 : 1;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int64_t whole = adx / ady, frac = adx % ady;
    // Integer line stepping: X moves by whole each sub-scanline and by one more when err reaches
    // ady. From (0,0) to (7,3), whole is 2 and frac 1, so the crossings lie at X 0, 2 and 4, and X
    // arrives at 7 on the excluded end.
    int64_t err = frac / 2;
    int64_t x = P1.X;
    int64_t y = P1.Y;
    // Only the sub-scanlines inside the drawing get crossings; the ones before are stepped over at once.
    int64_t skip = 0;
    if (dir > 0 && y < Scan.MinY)
        skip = std::min<int64_t>(ady, int64_t(Scan.MinY) - y);
    if (dir < 0 && y > Scan.MaxY)
        skip = std::min<int64_t>(ady, y - Scan.MaxY);
    if (skip > 0) {
        // Gives the same X and err as stepping one by one. For the edge (0,0) to (7,3) and a skip
        // of 2, (0 + 2 * 7) / 3 = 4 steps with err 2, just what two turns of the loop below
        // produce.
        const int64_t moved = (err + skip * adx) / ady; // whole X steps over the skipped sub-scanlines
        err = (err + skip * adx) % ady;
        x += sx * moved;
        y += dir * skip;
    }
    for (int64_t i = skip; i < ady; ++i) {
        if (y < Scan.MinY || y > Scan.MaxY)
            break; // stepping away from the drawing from here on
        Rnd_Scan_Add(Scan, saturate(x), int32_t(y), dir);
        y += dir;
        x += sx * whole;
        err += frac;
        if (err >= ady) {
            x += sx;
            err -= ady;
        }
    }
    return dir;
}

// Leaves as many upward as downward crossings on each sub-scanline, which the fill needs for its
// winding sum to return to 0. An edge includes its start and excludes its end, so a vertex passed
// in one direction is counted once, and one where the direction turns needs the extra crossing
// added below.
void Rnd_Scan_Polygon(TRndScanLines& Scan, const TArrayOfPoint& Pts)
{
    const int32_t n = int32_t(Pts.size());
    if (n < 2)
        return;
    const int32_t last = n - 1;
    // The direction of the edge arriving at the first point, walking back over level points.
    int32_t k = last;
    while (k > 0 && Pts[size_t(k)].Y == Pts[0].Y)
        --k;
    int32_t prev = k > 0 ? Rnd_Sign(Pts[0].Y - Pts[size_t(k)].Y) : 0;
    auto edge = [&](const TPoint& a, const TPoint& b) {
        if (a.Y == b.Y)
            return;
        const int32_t dir = b.Y > a.Y ? 1 : -1;
        // Where the direction turns, a crossing of the opposite direction at the start pairs with the edge's
        // own first crossing, so a vertex at an extreme adds no span.
        if (dir != prev)
            Rnd_Scan_Add(Scan, a.X, a.Y, -dir);
        Rnd_Scan_Edge(Scan, a, b);
        prev = dir;
    };
    for (int32_t i = 1; i <= last; ++i)
        edge(Pts[size_t(i - 1)], Pts[size_t(i)]);
    edge(Pts[size_t(last)], Pts[0]);
}

// The order among crossings of equal X is left open. It does not alter the result, because a span
// opened and closed at the same X adds and subtracts the same cover.
void Rnd_Sort_Crossings(TArrayOfInteger& List)
{
    auto key = [](int32_t v) { return uint32_t(v) & ~Rnd_Crossing_Up; };
    if (List.size() < 2)
        return;
    if (List.size() == 2) {
        if (key(List[0]) > key(List[1]))
            std::swap(List[0], List[1]);
        return;
    }
    std::sort(List.begin(), List.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
}

void Rnd_Poly_Fill_AA(TBitmap* Bmp, const TArrayOfArrayOfFixedPoint& Polygons, uint8_t Mode,
                      const TPxFill& Fill)
{
    if (!Bmp || Bmp->Empty() || Bmp->PixelFormat() != pf32bit || Mode >= Rnd_AA_Modes)
        return;
    const int32_t s = Rnd_AA_Samples[Mode], shift = Rnd_AA_Shift[Mode], mul = Rnd_AA_Multiplier[Mode];
    const int down = 16 - shift;
    const int32_t bw = Bmp->Width(), bh = Bmp->Height();
    // Keeps the sub-sample sizes well inside 31 bits, so that an X never reaches the direction bit
    // and the products below do not overflow.
    if (int64_t(bw) * s > INT32_MAX / 2 || int64_t(bh) * s > INT32_MAX / 2)
        return;

    // Sub-sample copies; polygons of fewer than three points are empty.
    TArrayOfArrayOfPoint& polys = g_fill.Polys;
    if (polys.size() < Polygons.size())
        polys.resize(Polygons.size());
    for (size_t i = 0; i < polys.size(); ++i)
        polys[i].clear();
    int64_t min_y = INT64_MAX, max_y = INT64_MIN;
    for (size_t i = 0; i < Polygons.size(); ++i) {
        if (Polygons[i].size() < 3)
            continue;
        polys[i].reserve(Polygons[i].size());
        for (const TFixedPoint& p : Polygons[i]) {
            // Scales 16.16 to sub-samples. In mode 1 (down = 12) the 2047 rounds to nearest; in
            // mode 4 (down = 15) it is small and the result is close to rounding down. 1.25 pixels
            // is 81920, which gives 20 sixteenths in mode 1 and 2 halves in mode 4.
            const TPoint q{int32_t((int64_t(p.X) + 2047) >> down), int32_t((int64_t(p.Y) + 2047) >> down)};
            min_y = std::min<int64_t>(min_y, q.Y);
            max_y = std::max<int64_t>(max_y, q.Y);
            polys[i].push_back(q);
        }
    }
    if (min_y > max_y)
        return;
    TRndScanLines& scan = g_fill.Scan;
    scan.ClipX0 = 0;
    scan.ClipX1 = bw * s - 1;
    const int32_t clip_y1 = bh * s - 1;
    scan.MinY = int32_t(std::clamp<int64_t>(min_y, 0, clip_y1));
    scan.MaxY = int32_t(std::clamp<int64_t>(max_y, 0, clip_y1));
    // A shape wholly above or below the bitmap has both limits clamped to the same sub-scanline
    // and ends here, as does one that is flat.
    if (!(scan.MinY < scan.MaxY))
        return;
    if (Fill.Mode != 1)
        return; // mode 0 draws nothing

    const size_t lines = size_t(scan.MaxY - scan.MinY + 1);
    if (scan.Lines.size() < lines)
        scan.Lines.resize(lines);
    // Clearing keeps each list's capacity. Lists past this drawing's count may hold old crossings,
    // but nothing below reads them.
    for (size_t i = 0; i < lines; ++i)
        scan.Lines[i].clear();
    for (size_t i = 0; i < Polygons.size(); ++i)
        Rnd_Scan_Polygon(scan, polys[i]);
    for (size_t i = 0; i < lines; ++i)
        Rnd_Sort_Crossings(scan.Lines[i]);

    const uint8_t master = clamp_byte(Fill.Alpha);
    const uint32_t colour = Fill.Colour & 0x00FFFFFFu;
    Bmp->Canvas()->Release();
    std::vector<int32_t>& cover = g_fill.Cover;
    std::vector<int32_t>& marks = g_fill.Marks;
    std::vector<uint8_t>& marked = g_fill.Marked;
    // A crossing changes the cover of its pixel and of the next one.
    auto mark = [&](int32_t px) {
        for (const int32_t m : {px, px + 1})
            if (!marked[size_t(m)]) {
                marked[size_t(m)] = 1;
                marks.push_back(m);
            }
    };
    const uint32_t frac_mask = uint32_t(s - 1);
    // A pixel's coverage is the running sum of the cover entries up to it, which change only next to a
    // crossing; between two such pixels the coverage, and so the blend, is one value. Runs of coverage 0
    // leave the row as it is (a weight of 0 gives each byte back).
    auto run = [&](uint32_t* dst, int32_t from, int32_t to, int32_t c) {
        if (from >= to)
            return;
        const uint32_t a = clamp_byte((c * mul) >> 8);
        // Adding 1 lets full coverage pass the master opacity on unchanged: a = 255 with master 16
        // gives 256 * 16 >> 8 = 16, while a = 0 gives 0 for any master.
        const uint32_t w = ((a + 1u) * master) >> 8;
        if (w != 0)
            Pix_Blend_Colour_Line(dst + from, to - from, (a << 24) | colour, w);
    };
    for (int32_t r = scan.MinY >> shift; r <= (scan.MaxY >> shift); ++r) {
        const int32_t y0 = std::max(r * s, scan.MinY), y1 = std::min(r * s + s - 1, scan.MaxY);
        uint32_t lo = UINT32_MAX, hi = 0;
        for (int32_t y = y0; y <= y1; ++y) {
            const TArrayOfInteger& l = scan.Lines[size_t(y - scan.MinY)];
            if (l.empty())
                continue;
            // The lists are sorted, so the first and last entries are the extremes of the
            // sub-scanline.
            lo = std::min(lo, uint32_t(l.front()) & ~Rnd_Crossing_Up);
            hi = std::max(hi, uint32_t(l.back()) & ~Rnd_Crossing_Up);
        }
        if (lo == UINT32_MAX)
            continue;
        const int32_t left = int32_t(lo >> shift);
        // The rightmost crossing also writes to the pixel after its own, so the row needs one
        // entry beyond it; without the + 2 that write could fall outside cover.
        const int32_t width = int32_t((hi + frac_mask) >> shift) - left + 2;
        if (cover.size() < size_t(width)) {
            cover.resize(size_t(width), 0);
            marked.resize(size_t(width), 0);
        }
        marks.clear();
        for (int32_t y = y0; y <= y1; ++y) {
            int32_t sum = 0;
            for (int32_t c : scan.Lines[size_t(y - scan.MinY)]) {
                const uint32_t x = uint32_t(c) & ~Rnd_Crossing_Up;
                const int32_t px = int32_t(x >> shift) - left;
                const int32_t f = int32_t(x & frac_mask);
                // Non-zero winding: a span opens when the sum leaves 0 and closes when it returns
                // to 0, and crossings in between change nothing. Both tests are needed for each
                // crossing, one before and one after the sum changes.
                if (sum == 0) {
                    // Splits the span's start between two pixels so that the running sum gives
                    // partial cover. With s = 16, a span from X 20 to 40 adds 11 to pixel 1 and 4
                    // to pixel 2, then takes 7 from pixel 2 and 8 from pixel 3; the running sums
                    // are 11, 8 and 0.
                    cover[size_t(px)] += (s - 1) - f;
                    cover[size_t(px) + 1] += f;
                    mark(px);
                }
                sum += (uint32_t(c) & Rnd_Crossing_Up) ? 1 : -1;
                if (sum == 0) {
                    cover[size_t(px)] -= (s - 1) - f;
                    cover[size_t(px) + 1] -= f;
                    mark(px);
                }
            }
        }
        std::sort(marks.begin(), marks.end());
        // The extra entry can lie one pixel past the bitmap's right side, so the blend is cut
        // there. The marks are sorted, which lets the loop stop at the first one outside.
        const int32_t count = std::min(width, bw - left);
        if (count > 0) {
            uint32_t* dst = reinterpret_cast<uint32_t*>(Bmp->ScanLine(r)) + left;
            int32_t at = 0, c = 0;
            for (const int32_t m : marks) {
                if (m >= count)
                    break;
                run(dst, at, m, c);
                c += cover[size_t(m)];
                at = m;
            }
            run(dst, at, count, c);
        }
        // Resets just the touched entries, including those past the right side, so both lists are
        // all 0 again for the next row without a full clear.
        for (const int32_t m : marks) {
            cover[size_t(m)] = 0;
            marked[size_t(m)] = 0;
        }
    }
    // Swapping with an empty list releases the memory; clear would keep it.
    if (scan.Lines.size() > kKeptSubLines)
        TArrayOfArrayOfInteger().swap(scan.Lines);
}

// ---- outlines ----

void Rnd_Poly_Outline(const TArrayOfArrayOfFixedPoint& Polygons, TArrayOfArrayOfFixedPoint& Path)
{
    // Built aside and moved in at the end, so Path may be the same list as Polygons. Polylines of
    // one point or none are dropped, as they have no edge to outline.
    TArrayOfArrayOfFixedPoint out;
    for (const TArrayOfFixedPoint& p : Polygons) {
        if (p.size() <= 1)
            continue;
        out.push_back(p);
        out.emplace_back(p.rbegin(), p.rend());
    }
    Path = std::move(out);
}

void Rnd_Poly_Normals(const TArrayOfArrayOfFixedPoint& Polygons, TArrayOfArrayOfFixedPoint& Normals)
{
    if (!Normals.empty())
        return;
    Normals.resize(Polygons.size());
    for (size_t i = 0; i < Polygons.size(); ++i) {
        const TArrayOfFixedPoint& p = Polygons[i];
        TArrayOfFixedPoint& n = Normals[i];
        if (p.size() == 1) {
            n.assign(1, TFixedPoint{});
            continue;
        }
        n.resize(p.size());
        for (size_t k = 0; k < p.size(); ++k) {
            const TFixedPoint& a = p[k];
            // Normal k belongs to the edge from point k to the next. An edge from (0,0) to (3,4)
            // has length 5 and the normal (0.8, -0.6), stored as (52429, -39322). Two equal points
            // skip the division and get a zero normal.
            const TFixedPoint& b = p[(k + 1) % p.size()];
            double dx = (double(b.X) - a.X) / kFixedOne, dy = (double(b.Y) - a.Y) / kFixedOne;
            if (dx != 0 || dy != 0) {
                const double len = std::sqrt(dx * dx + dy * dy);
                dx /= len;
                dy /= len;
            }
            n[k] = TFixedPoint{int32_t(std::nearbyint(dy * kFixedOne)),
                               int32_t(std::nearbyint(-dx * kFixedOne))};
        }
    }
}

void Rnd_Poly_Grow(TFixed Delta, const TArrayOfArrayOfFixedPoint& Path, TArrayOfArrayOfFixedPoint& Grown,
                   float Sharpness)
{
    const double sharp = std::clamp(double(Sharpness), 0.0, 0.99);
    // The least value of r at which a corner is still mitred. Capping the sharpness at 0.99 limits
    // a mitre's tip to about 14 times Delta from its vertex.
    const int32_t limit = int32_t(std::nearbyint((1 - sharp) * Delta));
    Rnd_Poly_Normals(Path, g_normals);
    // A caller's own normals list may not match this path; the cache is only trusted when it does.
    if (g_normals.size() != Path.size()) {
        g_normals.clear();
        Rnd_Poly_Normals(Path, g_normals);
    }
    TArrayOfArrayOfFixedPoint out;
    for (size_t i = 0; i < Path.size(); ++i) {
        const TArrayOfFixedPoint& p = Path[i];
        if (p.size() <= 1 || g_normals[i].size() != p.size())
            continue;
        TArrayOfFixedPoint line;
        line.reserve(p.size() * 2);
        auto scaled = [&](size_t k) {
            const TFixedPoint n = g_normals[i][k];
            return TFixedPoint{mul_div(n.X, Delta, 65536), mul_div(n.Y, Delta, 65536)};
        };
        // The first point is moved along its own edge's normal only; corners are joined from the
        // second point on.
        TFixedPoint a = scaled(0);
        line.push_back(add(p[0], a));
        for (size_t k = 1; k < p.size(); ++k) {
            const TFixedPoint b = scaled(k);
            const int32_t sx = saturate(int64_t(a.X) + b.X), sy = saturate(int64_t(a.Y) + b.Y);
            // With a and b both of length Delta, r is Delta * (1 + cos of the turn): 2 * Delta on
            // a straight run, Delta at a right angle and near 0 where the path doubles back. For a
            // Delta of 0, mul_div returns -1 twice, r = -2 stays under the limit, and the points
            // are added unmoved.
            const int64_t r = int64_t(mul_div(a.X, sx, Delta)) + mul_div(a.Y, sy, Delta);
            if (r > limit) {
                const int32_t rr = saturate(r);
                // The sum of both normals points along the corner's bisector, and Delta / r
                // stretches it to where the two shifted edges meet. For Delta = 2 pixels with a =
                // (0,-2) and b = (2,0), r is 2 and the corner moves by (2,-2).
                line.push_back(add(p[k], TFixedPoint{mul_div(sx, Delta, rr), mul_div(sy, Delta, rr)}));
            } else {
                // Bevel: the corner gets two points, the end of the arriving shifted edge and the
                // start of the leaving one.
                line.push_back(add(p[k], a));
                line.push_back(add(p[k], b));
            }
            a = b;
        }
        out.push_back(std::move(line));
    }
    Grown = std::move(out);
}

// ---- helpers ----

TFixed Rnd_To_Fixed(float V)
{
    // A 16.16 value in 32 bits holds coordinates from -32768 to just under 32768.
    return Val_Round(V * 65536.0f);
}

TFixedPoint Rnd_Point_To_Fixed(TFloatPoint P)
{
    return TFixedPoint{Rnd_To_Fixed(P.X), Rnd_To_Fixed(P.Y)};
}

void Rnd_Poly_Add_Point(TArrayOfArrayOfFixedPoint& List, TFixedPoint P)
{
    if (List.empty())
        List.emplace_back();
    List.back().push_back(P);
    // Needed because Rnd_Poly_Normals keeps any normals it finds, and Rnd_Poly_Grow recomputes
    // them only when the number of polylines differs.
    g_normals.clear();
}

void Rnd_Poly_New_Line(TArrayOfArrayOfFixedPoint& List)
{
    List.emplace_back();
    g_normals.clear();
}

int32_t Rnd_Sign(int32_t V)
{
    return V > 0 ? 1 : V < 0 ? -1 : 0;
}
