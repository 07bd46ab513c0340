// Scaled and rotated drawing: every target pixel of the visited rectangle is mapped back into the source in
// fixed point with 10 fractional bits.
#include <algorithm>
#include <cmath>
#include <vector>

#include "_xGraphics.h"
#include "_xSystem_Win_Asm.h"
#include "_xTypes.h"

#pragma GCC optimize("O3")

namespace {
constexpr double DEG = M_PI / 180.0;

inline uint32_t* Row(TBitmap* bmp, int y)
{
    return reinterpret_cast<uint32_t*>(bmp->ScanLine(y));
}
inline const uint32_t* CRow(const TBitmap* bmp, int y)
{
    return reinterpret_cast<const uint32_t*>(bmp->ScanLine(y));
}

// A 2 x 2 block that reaches over the source's edge: pixels beyond it repeat the pixel straight across the
// edge with alpha 0, so the border fades out over one pixel. Kept out of line; the inner loop rarely needs
// it.
__attribute__((noinline)) uint32_t Sample_Edge(const uint32_t* const* rows, int sw, int sh, int x0, int y0,
                                               uint32_t wx, uint32_t wy)
{
    uint32_t upper[2], lower[2];
    for (int r = 0; r < 2; ++r) {
        const int y = y0 + r;
        const bool y_out = y < 0 || y >= sh;
        // The row index is clamped before the lookup, so a block that starts at row -1 or ends at
        // row sh reads the nearest existing row.
        const uint32_t* row = rows[y < 0 ? 0 : y >= sh ? sh - 1 : y];
        for (int k = 0; k < 2; ++k) {
            const int x = x0 + k;
            const bool x_out = x < 0 || x >= sw;
            uint32_t p = row[x < 0 ? 0 : x >= sw ? sw - 1 : x];
            // The colour is kept and the alpha alone is cleared, 0xFF336699 becoming 0x00336699,
            // so that between an edge pixel and its repeat the opacity changes and the colour does
            // not.
            if (x_out || y_out)
                p &= 0x00FFFFFFu;
            (r == 0 ? upper : lower)[k] = p;
        }
    }
    return Pix_Bilinear(wx, wy, upper, lower);
}

// What stays the same for all rows of one drawing. Rows points into a vector owned by Draw_Rotated
// and must not outlive it. The steps are the movement in the source, in 1/1024 pixel, for one
// target pixel to the right.
struct RowJob
{
    const uint32_t* const* Rows;
    int SW, SH;
    int32_t StepU, StepV;
    uint8_t Opacity;
};

// One target row; the mode and the covered test are fixed per instance so the loop carries no switches.
template <int MODE, bool COVERED>
void Draw_Row(const RowJob& j, uint32_t* out, int x_begin, int x_end, int64_t u, int64_t v)
{
    const int64_t lim_u = int64_t(j.SW) * 1024, lim_v = int64_t(j.SH) * 1024;
    for (int x = x_begin; x < x_end; ++x) {
        // The step comes before the sampling, so the caller passes the position one pixel left of
        // x_begin. It also means that each continue below leaves the position correct for the next
        // pixel.
        u += j.StepU;
        v += j.StepV;
        uint32_t sample;
        if constexpr (MODE == 0) {
            const int64_t sx = u / 1024, sy = v / 1024; // toward zero
            if (sx < 0 || sx >= j.SW || sy < 0 || sy >= j.SH)
                continue;
            if (COVERED && (out[x] >> 24) != 255)
                continue;
            sample = j.Rows[sy][sx];
        } else {
            // Positions up to one pixel outside are let through, because their 2 x 2 block still
            // has a column and a row in the source; these are the ones that fade the border.
            if (u <= -1024 || u >= lim_u || v <= -1024 || v >= lim_v)
                continue;
            if (COVERED && (out[x] >> 24) == 0)
                continue;
            // The shift rounds down for negative positions too: u = -300 gives column -1 with
            // fraction 724, and wx = 255 - 181 = 74. Division would give column 0 and the wrong
            // pair of pixels.
            const int x0 = int(u >> 10), y0 = int(v >> 10); // floor
            const uint32_t wx = 255 - ((uint32_t(u) & 1023) >> 2);
            const uint32_t wy = 255 - ((uint32_t(v) & 1023) >> 2);
            // With all four pixels inside, the block is read straight from the two rows without
            // any clamping.
            if (x0 >= 0 && y0 >= 0 && x0 + 1 < j.SW && y0 + 1 < j.SH)
                sample = Pix_Bilinear(wx, wy, j.Rows[y0] + x0, j.Rows[y0 + 1] + x0);
            else
                sample = Sample_Edge(j.Rows, j.SW, j.SH, x0, y0, wx, wy);
        }
        Pix_Blend_Pixel_Master(sample, out[x], j.Opacity);
    }
}

// Places the scaled image's centre, takes the bounding box of its turned corners within the clip,
// and walks the rows of that box with Draw_Row, which looks up the source position of each target
// pixel. Nothing is converted or drawn when the clip misses the target.
void Draw_Rotated(TBitmap* Dst, const TRect& Clip, TBitmap* Src, TPoint Pos, float Angle, TFloatPoint Scale,
                  uint8_t Opacity, uint8_t Anchor, uint8_t Mode, bool only_covered)
{
    if (!Dst || !Src || Mode > 1)
        return;
    TRect limit;
    if (!Geo_Rect_Intersect(Geo_Rect(0, 0, Dst->Width(), Dst->Height()), Clip, limit))
        return;
    if (!Bmp_Force32(Dst) || !Bmp_Force32(Src) || Dst->Empty() || Src->Empty())
        return;
    const int sw = Src->Width(), sh = Src->Height();

    // A missing scale is taken from the other axis: (0, 50) becomes (50, 50), (50, 0) becomes (50,
    // 50) and (0, 0) becomes (100, 100). The divisions by the scale below rely on neither being
    // zero.
    if (Scale.X <= 0) {
        if (Scale.Y > 0)
            Scale.X = Scale.Y;
        else
            Scale = Geo_Float_Scale(100, 100);
    }
    if (Scale.Y == 0)
        Scale.Y = Scale.X;
    const float hw = float(sw) / 2 * Scale.X / 100;
    const float hh = float(sh) / 2 * Scale.Y / 100;

    // Offset from the anchor point to the image centre; other anchors than the nine draw about the centre.
    TFloatPoint offset = Geo_Float_Point(0, 0);
    if (Anchor <= 8 && Anchor != 4) {
        const int col = Anchor % 3, row = Anchor / 3;
        // The offset leads from the anchor to the centre: anchor 0 gives (hw, hh), anchor 5 gives
        // (-hw, 0). It is then turned with the image, so the anchor stays on Pos at any angle.
        offset = Geo_Float_Point(col == 0 ? hw : col == 1 ? 0 : -hw, row == 0 ? hh : row == 1 ? 0 : -hh);
        offset = Geo_Rotate_Origin(offset, Angle);
    }
    const TFloatPoint centre = Geo_Add_Points(Geo_Point_To_Float(Pos), offset);

    TPxQuad q = Geo_Quad(-hw, -hh, hw, -hh, hw, hh, -hw, hh);
    for (int k = 0; k < 4; ++k)
        q[k] = Geo_Add_Points(Geo_Rotate_Origin(q[k], Angle), centre);
    TFloatRect visit;
    if (!Geo_Float_Rect_Intersect(Geo_Quad_Bounds(q, 0), Geo_Rect_To_Float(limit), visit))
        return;
    const TRect P = Geo_Float_Rect_To_Rect(visit);
    const TPoint Q = Geo_Float_To_Point(centre);

    // The angle is negated because the mapping runs backwards, from the target to the source.
    const float s = float(std::sin(-double(Angle) * DEG)), c = float(std::cos(-double(Angle) * DEG));
    const float kx = 100 / Scale.X, ky = 100 / Scale.Y;
    // ax and ay are the changes of u and v for one target pixel to the right, bx and by those for
    // one row down. At scale 200 and angle 0, ax is 512: two target pixels share one source pixel.
    const float ax = c * kx * 1024, bx = s * kx * 1024, ay = s * ky * 1024, by = c * ky * 1024;
    // Rounding the steps can shift a position by up to half a unit per pixel, about half a source
    // pixel after 1000 pixels. Each row starts afresh from the unrounded factors, so the error
    // does not build up from row to row.
    const int32_t step_u = Val_Round(ax), step_v = Val_Round(ay);
    const float cu = float(sw) / 2 * 1024, cv = float(sh) / 2 * 1024;

    std::vector<const uint32_t*> rows(static_cast<size_t>(sh));
    for (int y = 0; y < sh; ++y)
        rows[size_t(y)] = CRow(Src, y);
    const RowJob job{rows.data(), sw, sh, step_u, step_v, Opacity};
    auto draw_row = Mode == 0 ? (only_covered ? Draw_Row<0, true> : Draw_Row<0, false>)
                              : (only_covered ? Draw_Row<1, true> : Draw_Row<1, false>);
    // Draw_Row writes out[x] without a range check, so the limits are held to the target again
    // after the rectangle has passed through float.
    const int x_end = std::min(P.Right, Dst->Width()), y_end = std::min(P.Bottom, Dst->Height());
    const int x_begin = std::max(P.Left, 0), y_begin = std::max(P.Top, 0);

    for (int y = y_begin; y < y_end; ++y) {
        // The - 1 makes up for the step Draw_Row takes first: when x_begin equals Q.X, the first
        // pixel in row Q.Y is sampled at about cu, the source's centre.
        const float dx = float(x_begin - Q.X - 1), dy = float(y - Q.Y);
        // 64-bit positions: a degenerate scale makes the steps huge, and they must not wrap into the image.
        const int64_t u = Val_Round(dx * ax - dy * bx + cu);
        const int64_t v = Val_Round(dx * ay + dy * by + cv);
        draw_row(job, Row(Dst, y), x_begin, x_end, u, v);
    }
}
} // namespace

void Bmp_Draw_Rotated(TBitmap* Dst, const TRect& Clip, TBitmap* Src, TPoint Pos, float Angle,
                      TFloatPoint Scale, uint8_t Opacity, uint8_t Anchor, uint8_t Mode)
{
    Draw_Rotated(Dst, Clip, Src, Pos, Angle, Scale, Opacity, Anchor, Mode, false);
}

void Bmp_Draw_Rotated_Opaque(TBitmap* Dst, const TRect& Clip, TBitmap* Src, TPoint Pos, float Angle,
                             TFloatPoint Scale, uint8_t Opacity, uint8_t Anchor, uint8_t Mode)
{
    Draw_Rotated(Dst, Clip, Src, Pos, Angle, Scale, Opacity, Anchor, Mode, true);
}

// Has a loop of its own instead of using Draw_Row: it walks the whole clip, repeats the last row
// and column instead of fading them, and combines the sample with the mask value.
void Bmp_Draw_Rotated_Mask(TBitmap* Dst, const TRect& Clip, TBitmap* Src, TPoint Pos, float Angle,
                           TFloatPoint Scale, TBitmap* Mask)
{
    if (!Dst || !Src || Dst->Width() < Clip.Left || Dst->Height() < Clip.Top)
        return;
    if (!Bmp_Force32(Dst) || !Bmp_Force32(Src) || Dst->Empty() || Src->Empty())
        return;
    const int sw = Src->Width(), sh = Src->Height();
    // The mask is read at source coordinates without a further check, so one that does not match
    // is dropped and the image is blended as if none had been given.
    if (Mask &&
        (Mask->PixelFormat() != pf8bit || Mask->Width() != sw || Mask->Height() != sh || Mask->Empty()))
        Mask = nullptr;
    const int left = std::max(Clip.Left, 0), top = std::max(Clip.Top, 0);
    const int right = std::min(Clip.Right, Dst->Width()), bottom = std::min(Clip.Bottom, Dst->Height());

    if (Scale.X == 0 && Scale.Y == 0)
        Scale = Geo_Float_Scale(100, 100);
    else if (Scale.X == 0)
        Scale.X = Scale.Y;
    else if (Scale.Y == 0)
        Scale.Y = Scale.X;
    const float s = float(std::sin(-double(Angle) * DEG)), c = float(std::cos(-double(Angle) * DEG));
    const float kx = 1 / (Scale.X / 100), ky = 1 / (Scale.Y / 100);
    // The whole clip is visited, so positions far outside the source can exceed 32 bits: they are kept in 64.
    const int64_t ax = Val_Trunc(c * kx * 1024), bx = Val_Trunc(s * kx * 1024);
    const int64_t ay = Val_Trunc(s * ky * 1024), by = Val_Trunc(c * ky * 1024);
    const int64_t cu = Val_Round(float(sw) / 2 * 1024), cv = Val_Round(float(sh) / 2 * 1024);

    for (int y = top; y < bottom; ++y) {
        // The row start and the steps use the same integer factors, so a position does not depend
        // on where the clip begins.
        const int64_t dy = y - Pos.Y, dx = left - Pos.X - 1;
        int64_t u = dx * ax - dy * bx + cu;
        int64_t v = dx * ay + dy * by + cv;
        uint32_t* out = Row(Dst, y);
        for (int x = left; x < right; ++x) {
            u += ax;
            v += ay;
            // Everything past this test is positive, so the divisions below round down.
            if (u < 10 || v < 10)
                continue;
            const int64_t sx = u / 1024, sy = v / 1024;
            if (sx >= sw || sy >= sh)
                continue;
            const int ix = int(sx), iy = int(sy);
            const uint32_t* r0 = CRow(Src, iy);
            const uint32_t* r1 = iy + 1 < sh ? CRow(Src, iy + 1) : r0;
            uint32_t upper[2], lower[2];
            const int ix1 = ix + 1 < sw ? ix + 1 : ix;
            // The lower row carries the weight of the fraction, the left column the rest.
            upper[0] = r1[ix];
            upper[1] = r1[ix1];
            lower[0] = r0[ix];
            lower[1] = r0[ix1];
            // With u = 1536 and sx = 1, u / 4 is 384 and wx is 128, half for each column. With v =
            // 2304 and sy = 2, wy is 64, so the next row counts for a quarter.
            const uint32_t wx = uint32_t(256 - (u / 4 - 256 * sx));
            const uint32_t wy = uint32_t(v / 4 - 256 * sy);
            // Multiplying by 65537 copies the weight into both 16-bit halves: 128 becomes
            // 0x00800080.
            const uint32_t S = Pix_Bilinear_Packed(wx * 65537u, wy * 65537u, upper, lower);
            uint32_t& D = out[x];
            if (!Mask) {
                Pix_Blend_Pixel(S, D);
                continue;
            }
            const uint32_t M = static_cast<const TBitmap*>(Mask)->ScanLine(iy)[ix];
            const uint32_t A = S >> 24;
            // A mask value of 8 or less lets the sample replace the target pixel outright, alpha
            // included.
            if (M <= 8) {
                D = S;
            } else if (A <= 8) {
                // The sample is almost transparent here, so the target keeps its colour and takes
                // the mask value as its alpha.
                D = (D & 0x00FFFFFFu) | (M << 24);
            } else {
                D = (M << 24) | (uint32_t(Pix_Mul_Table[(D >> 16) & 0xFF][M]) << 16) |
                    (uint32_t(Pix_Mul_Table[(D >> 8) & 0xFF][M]) << 8) | Pix_Mul_Table[D & 0xFF][M];
                Pix_Blend_Pixel(S, D);
                // The alpha left by the blend is replaced by the sum of both, held to a byte: 100
                // and 50 give 150, 200 and 100 give 255.
                D = (D & 0x00FFFFFFu) | (uint32_t(Val_Clamp_Byte(int32_t(A + M))) << 24);
            }
        }
    }
}
