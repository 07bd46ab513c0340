/*
 * Draws onto 32-bit bitmaps in two ways: through the canvas (pen lines, text, textured polygons)
 * and by writing pixel rows directly. Direct writers first check for a nil or empty bitmap, bring
 * it to 32 bits and release its canvas, then walk ScanLine rows; placements share one clipping
 * helper and rectangle effects another. The frame, spot and warning drawing builds on these,
 * taking its pictures from the shared Doc_Spots, where a picture that is not loaded is skipped.
 * The line routines also share one smoothing switch, which decides between blended pixels and a
 * plain canvas line.
 */
#include "VCL_DivIvivad_Base_Comp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "VCL_DivIvivad_Adjust.h"
#include "VCL_DivIvivad_Base_Hit.h"
#include "VCL_DivIvivad_Base_Render.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "_xGraphics.h"
#include "_xSystem_Win_Asm.h"

TDocSpots Doc_Spots;

void TDocSpots::Free()
{
    // The list holds addresses of the fields, so Bmp_Free works on the members themselves and not
    // on copies. A picture field added to the struct must be added here too, or it is never freed.
    for (TBitmap** b : {&Handle,      &Knob,        &Prop,       &Move,    &Frame,   &FrameKnob, &Warning,
                        &TouchTab,    &SpringTab,   &FoldShadow, &Shadow,  &Barcode, &Protect,   &FrameMove,
                        &BackPattern, &BaseWarning, &DropIcon,   &InfoBar, &DocInfo, &ZoomIcon,  &Lock})
        Bmp_Free(*b);
}

namespace {

// Shared by all callers: a change affects whatever Rnd_Smooth_Line draws next, quad outlines and
// selection frames included.
bool g_smooth = true;

bool usable(TBitmap* b)
{
    return b && !b->Empty();
}

uint32_t* row32(TBitmap* b, int y)
{
    return reinterpret_cast<uint32_t*>(b->ScanLine(y));
}

// The run of every destination row that the source covers when placed at At.
template <typename F> void for_each_run(TBitmap* dst, TPoint at, TBitmap* src, F&& run)
{
    if (!usable(dst) || !usable(src))
        return;
    Bmp_Force32(dst);
    Bmp_Force32(src);
    const TRect clip = dst->Canvas()->ClipRect();
    // 64-bit sums keep a placement far outside the bitmap from overflowing: At.X close to the int
    // limit plus the source width would wrap in 32 bits and pass the clipping test.
    const int64_t l = std::max<int64_t>(at.X, clip.Left), t = std::max<int64_t>(at.Y, clip.Top);
    const int64_t r = std::min<int64_t>(int64_t(at.X) + src->Width(), clip.Right);
    const int64_t b = std::min<int64_t>(int64_t(at.Y) + src->Height(), clip.Bottom);
    if (l >= r || t >= b)
        return;
    dst->Canvas()->Release();
    // A negative At.X hides that many source columns. With At.X = -3, a source 10 wide and a
    // target 5 wide, l = 0, r = 5 and n = 5, so source columns 3 to 7 land on target columns 0 to
    // 4.
    const int sx = at.X < 0 ? -at.X : 0;
    const int n = int(r - l);
    for (int64_t y = t; y < b; ++y)
        run(row32(src, int(y - at.Y)) + sx, row32(dst, int(y)) + l, n);
}

uint8_t clamp_byte(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

// Inclusive rectangle clamped to the bitmap; false when nothing is left.
bool clamp_rect(TBitmap* b, const TRect& r, int& l, int& t, int& rr, int& bb)
{
    if (!usable(b))
        return false;
    l = std::max(r.Left, 0);
    t = std::max(r.Top, 0);
    rr = std::min(r.Right, b->Width() - 1);
    bb = std::min(r.Bottom, b->Height() - 1);
    return rr >= 0 && bb >= 0 && l <= rr && t <= bb;
}

// Calls f once per pixel of the inclusive, clamped rectangle with a pointer to its blue byte; p[1]
// is green, p[2] red and p[3] alpha. The callbacks leave p[3] alone, which is how the rectangle
// effects keep alpha.
template <typename F> void for_each_pixel(TBitmap* b, const TRect& r, F&& f)
{
    int l, t, rr, bb;
    if (!clamp_rect(b, r, l, t, rr, bb))
        return;
    Bmp_Force32(b);
    b->Canvas()->Release();
    for (int y = t; y <= bb; ++y) {
        uint8_t* p = b->ScanLine(y) + 4 * l;
        for (int x = l; x <= rr; ++x, p += 4)
            f(p);
    }
}

TPoint centred_at(TFloatPoint p, const TBitmap* icon)
{
    return TPoint{Val_Round(p.X - icon->Width() / 2.0f), Val_Round(p.Y - icon->Height() / 2.0f)};
}

void draw_icon_centred(TBitmap* bmp, TFloatPoint p, TBitmap* icon, int32_t opacity)
{
    if (usable(icon))
        Rnd_Blend_At(bmp, centred_at(p, icon), icon, 0, opacity);
}

} // namespace

// Opacity 0 or less does not mean invisible: it selects the plain per-pixel alpha blend, so fading
// a picture out by lowering Opacity to 0 shows it at full strength again. Values above 255 act as
// 255, and a Mode other than 1 is treated as 0.
void Rnd_Blend_At(TBitmap* Dst, TPoint At, TBitmap* Src, uint8_t Mode, int32_t Opacity)
{
    const uint8_t m = uint8_t(std::clamp(Opacity, 0, 255));
    for_each_run(Dst, At, Src, [&](const uint32_t* s, uint32_t* d, int n) {
        if (Opacity <= 0)
            Pix_Blend_Line(s, d, n);
        else if (Mode == 1)
            Pix_Combine_Line(s, d, n, m);
        else
            Pix_Blend_Line_Master(s, d, n, m);
    });
}

// Unlike Rnd_Blend_At, 0 is passed on as a real master opacity here and does not switch to the
// plain blend.
void Rnd_Blend_Const_At(TBitmap* Dst, TPoint At, TBitmap* Src, int32_t Opacity)
{
    const uint8_t m = uint8_t(std::clamp(Opacity, 0, 255));
    for_each_run(Dst, At, Src,
                 [&](const uint32_t* s, uint32_t* d, int n) { Pix_Blend_Line_Master(s, d, n, m); });
}

void Rnd_Subtract_At(TBitmap* Dst, TPoint At, TBitmap* Src)
{
    for_each_run(Dst, At, Src, [](const uint32_t* s, uint32_t* d, int n) {
        for (int i = 0; i < n; ++i) {
            const uint32_t a = d[i], b = s[i];
            uint32_t out = a & 0xFF000000u;
            for (int sh = 0; sh < 24; sh += 8) {
                // Channels are taken apart and subtracted as signed ints, because subtracting
                // whole pixels would let a borrow run into the next channel. 0x50 minus 0x70 gives
                // a negative v and is stored as 0.
                const int v = int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF);
                out |= uint32_t(v > 0 ? v : 0) << sh;
            }
            d[i] = out;
        }
    });
}

bool Rnd_Alpha_From_Mask(TBitmap* Dst, TPoint At, TBitmap* Mask)
{
    if (!usable(Dst) || !usable(Mask))
        return false;
    // Clips against the bitmap bounds, not the canvas clip rectangle, and does so before Dst is
    // converted, so a mask that misses Dst leaves it unchanged.
    const int64_t l = std::max<int64_t>(At.X, 0), t = std::max<int64_t>(At.Y, 0);
    const int64_t r = std::min<int64_t>(int64_t(At.X) + Mask->Width(), Dst->Width());
    const int64_t b = std::min<int64_t>(int64_t(At.Y) + Mask->Height(), Dst->Height());
    if (l >= r || t >= b)
        return false;
    Bmp_Force32(Dst);
    Dst->Canvas()->Release();
    // The mask is read in its own pixel format and is not converted; only Dst is forced to 32
    // bits.
    const int bpp = Mask->BytesPerPixel();
    // The red byte of a 32- or 24-bit mask; an 8-bit mask's value.
    const int red = bpp >= 3 ? 2 : 0;
    for (int64_t y = t; y < b; ++y) {
        if (bpp == 4) {
            Pix_Alpha_From_Red_Line(row32(Dst, int(y)) + l, row32(Mask, int(y - At.Y)) + (l - At.X),
                                    int32_t(r - l));
            continue;
        }
        // l - At.X is the mask column that falls on target column l: with At.X = -2, l is 0 and
        // reading starts at mask column 2.
        const uint8_t* m = Mask->ScanLine(int(y - At.Y)) + (l - At.X) * bpp + red;
        uint8_t* d = Dst->ScanLine(int(y)) + 4 * l + 3;
        for (int64_t x = l; x < r; ++x, m += bpp, d += 4)
            *d = *m;
    }
    return true;
}

void Rnd_Repeat_Row(TBitmap* Src, TBitmap* Dst)
{
    // Differing widths are refused because the copy below uses one byte count for both rows. Only
    // row 0 of Src is read, whatever its height.
    if (!usable(Src) || !usable(Dst) || Src->Width() != Dst->Width())
        return;
    Bmp_Force32(Src);
    Bmp_Force32(Dst);
    Dst->Canvas()->Release();
    const size_t bytes = size_t(Src->Width()) * 4;
    for (int y = 0; y < Dst->Height(); ++y)
        std::memcpy(Dst->ScanLine(y), Src->ScanLine(0), bytes);
}

void Rnd_Resample_Bilinear(TBitmap* Src, TBitmap* Dst)
{
    if (!usable(Src) || !Dst)
        return;
    Bmp_Resample(Src, Dst, Dst->Width(), Dst->Height(), 0);
}

// Each pass goes half of the remaining way to Width. From 900 to 100 the widths are 500, 300 and
// 200, and the last resample makes 100. Src is changed on the way, so pass a copy if the original
// is still needed.
void Rnd_Shrink_Smooth(TBitmap* Src, TBitmap* Dst, int32_t Width)
{
    if (!usable(Src) || !Dst || Width <= 0)
        return;
    Rnd_Convolve(Src, 1);
    for (int pass = 0; pass < 3; ++pass) {
        const int32_t next = Val_Round(float((double(Src->Width()) - Width) / 2.0 + Width));
        const int32_t h = Val_Round(float(double(next) * Src->Height() / Src->Width()));
        // Leaving here keeps Dst untouched while Src is already sharpened and perhaps partly
        // shrunk.
        if (next <= 0 || h <= 0)
            return;
        // Each step goes into a fresh bitmap that then becomes the source, sharing its pixels: nothing is
        // copied between the steps.
        TBitmap step;
        step.SetPixelFormat(pf32bit);
        step.SetSize(next, h);
        if (step.Empty())
            return;
        Rnd_Resample_Bilinear(Src, &step);
        Src->SetImage(step.Image());
    }
    // Dst must have its final size before the resample, which takes its target size from Dst. The
    // height is at least 1, so a very flat image still yields a row.
    Bmp_Resize(Dst, Width, std::max(1, Val_Round(float(double(Width) * Src->Height() / Src->Width()))));
    Rnd_Resample_Bilinear(Src, Dst);
}

void Rnd_Shrink_Smooth(TBitmap* Bmp, int32_t Width)
{
    if (!usable(Bmp) || Width <= 0)
        return;
    TBitmap out;
    // Bmp serves as the working source, so when the shrinking stops early and out stays empty, Bmp
    // is left with the sharpened or last intermediate image, not its original one.
    Rnd_Shrink_Smooth(Bmp, &out, Width);
    if (!out.Empty())
        Bmp->SetImage(out.Image());
}

namespace {

void fill_texture(TBitmap* dst, TBitmap* texture, const TPoint* pts, int n, int pen_width)
{
    if (!usable(dst) || !usable(texture) || n < 3)
        return;
    TCanvas* c = dst->Canvas();
    // A clear pen fills the polygon without an outline. The brush bitmap is set back to nullptr
    // afterwards so that the canvas does not go on referring to a texture the caller owns.
    c->Pen.Clear = true;
    c->Brush.Clear = false;
    c->Brush.Bitmap = texture;
    c->Polygon(pts, n);
    c->Brush.Bitmap = nullptr;
    c->Pen.Clear = false;
    if (pen_width > 0)
        c->Pen.Width = pen_width;
}

} // namespace

void Rnd_Fill_Quad_Texture(TBitmap* Dst, TBitmap* Texture, const TPxQuad& Quad)
{
    TPoint p[4];
    for (int i = 0; i < 4; ++i)
        p[i] = TPoint{Val_Round(Quad[i].X), Val_Round(Quad[i].Y)};
    fill_texture(Dst, Texture, p, 4, 1);
}

void Rnd_Fill_Poly_Texture(TBitmap* Dst, TBitmap* Texture, const TPxPts& Pts)
{
    // Count is limited to the size of the stack array below; points beyond Pts_Max are dropped,
    // and fewer than three draw nothing.
    const int n = std::clamp(Pts.Count, 0, Pts_Max);
    TPoint p[Pts_Max];
    for (int i = 0; i < n; ++i)
        p[i] = TPoint{Val_Round(Pts[i].X), Val_Round(Pts[i].Y)};
    fill_texture(Dst, Texture, p, n, 0);
}

bool Rnd_Crop_To_Content(TBitmap*& Bmp, TPoint& Offset)
{
    Offset = TPoint{0, 0};
    if (!usable(Bmp))
        return false;
    // The alpha tests answer false for other pixel formats, so without this conversion such a
    // bitmap would look empty.
    Bmp_Force32(Bmp);
    const int w = Bmp->Width(), h = Bmp->Height();
    int l = 0, r = w - 1, t = 0, b = h - 1;
    while (l < w && !Rnd_Column_Has_Alpha(Bmp, l))
        ++l;
    // Past this check at least one pixel has non-zero alpha, so the three scans that follow are
    // sure to stop at content.
    if (l == w)
        return false;
    while (r > l && !Rnd_Column_Has_Alpha(Bmp, r))
        --r;
    while (t < h && !Rnd_Row_Has_Alpha(Bmp, t))
        ++t;
    while (b > t && !Rnd_Row_Has_Alpha(Bmp, b))
        --b;
    if (l == r || t == b || (l == 0 && t == 0 && r == w - 1 && b == h - 1))
        return false;
    // Content in columns 2 to 5 and rows 1 to 3 becomes a 4 x 3 bitmap with Offset (2, 1). The old
    // bitmap is freed only once the copy is complete, and the caller's pointer is replaced through
    // the reference; other pointers to the old bitmap must no longer be used.
    auto* out = new TBitmap();
    out->SetPixelFormat(pf32bit);
    out->SetSize(r - l + 1, b - t + 1);
    if (out->Empty()) {
        delete out;
        return false;
    }
    for (int y = t; y <= b; ++y)
        std::memcpy(out->ScanLine(y - t), Bmp->ScanLine(y) + 4 * l, size_t(r - l + 1) * 4);
    Bmp_Free(Bmp);
    Bmp = out;
    Offset = TPoint{l, t};
    return true;
}

void Rnd_Set_Smooth(uint8_t Kind)
{
    if (Kind == 2)
        g_smooth = true;
    else if (Kind == 3)
        g_smooth = false;
}

bool Rnd_Get_Smooth()
{
    return g_smooth;
}

uint32_t Rnd_Mix_Color(uint32_t Pixel, uint32_t Line, float W)
{
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        const double v = double(W) * ((Line >> sh) & 0xFF) + (1.0 - double(W)) * ((Pixel >> sh) & 0xFF);
        out |= uint32_t(clamp_byte(int(std::nearbyint(v)))) << sh;
    }
    return out;
}

// Walks one pixel at a time along the longer axis and splits the colour between the two
// neighbouring pixels across it, weighted by how near the line passes to each. With smoothing off
// it rounds the end points and uses the canvas pen.
void Rnd_Smooth_Line(TBitmap* Bmp, TColor Colour, float X1, float Y1, float X2, float Y2)
{
    if (!usable(Bmp))
        return;
    if (!g_smooth) {
        Rnd_Line(Bmp, Val_Round(X1), Val_Round(Y1), Val_Round(X2), Val_Round(Y2), Colour);
        return;
    }
    Bmp_Force32(Bmp);
    // Written as a negated comparison so that NaN is rejected along with huge values; both would
    // make the integer conversions below undefined.
    for (float v : {X1, Y1, X2, Y2})
        if (!(std::fabs(v) <= 10000000.0f))
            return;
    if (X1 == X2 && Y1 == Y2)
        return;
    Bmp->Canvas()->Release();
    // TColor has red in the low byte and pixels have blue there, so the two are swapped before
    // mixing.
    const uint32_t line = Rnd_Swap_RB(Colour);
    const double dx = double(X2) - X1, dy = double(Y2) - Y1;
    const bool x_major = std::fabs(dx) >= std::fabs(dy);
    double major = x_major ? X1 : Y1, minor = x_major ? Y1 : X1;
    const double dmajor = x_major ? dx : dy, dminor = x_major ? dy : dx;
    // Lines shorter than one pixel along the longer axis give n = 0: the loop draws nothing, and
    // the step below avoids dividing by zero.
    const int64_t n = int64_t(std::trunc(std::fabs(dmajor)));
    const double major_step = dmajor >= 0 ? 1.0 : -1.0;
    const double minor_step = n == 0 ? 0.0 : dminor / double(n);
    const double part = major - std::trunc(major);
    // Moves the start onto a whole pixel of the longer axis, and the other axis along by the same
    // fraction. Going right from 2.25 starts at 3, going left at 2. From 2 to 6 this plots 3, 4,
    // 5, 6 and from 6 to 2 plots 6, 5, 4, 3, so both directions cover the same pixels.
    const double frac = major_step > 0 ? 1.0 - part : part;
    major += frac * major_step;
    minor += frac * minor_step;
    const int w = Bmp->Width(), h = Bmp->Height();
    auto plot = [&](int64_t M, int64_t m, float weight) {
        const int64_t x = x_major ? M : m, y = x_major ? m : M;
        // Clipping is per plotted pixel, so a line may start or end outside the bitmap.
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        uint32_t& px = row32(Bmp, int(y))[x];
        px = Rnd_Mix_Color(px, line, weight);
    };
    for (int64_t i = 0; i < n; ++i) {
        const int64_t M = int64_t(std::trunc(major));
        const int64_t m = int64_t(std::trunc(minor));
        // A minor position of 4.25 gives weight 0.75 to pixel 4 and 0.25 to pixel 5.
        const float F = float(minor - std::trunc(minor));
        plot(M, m, 1.0f - F);
        plot(M, m + 1, F);
        major += major_step;
        minor += minor_step;
    }
}

void Rnd_Line(TBitmap* Bmp, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Colour)
{
    if (!usable(Bmp))
        return;
    TCanvas* c = Bmp->Canvas();
    c->Pen.Color = Colour;
    c->Pen.Clear = false;
    c->MoveTo(X1, Y1);
    c->LineTo(X2, Y2);
}

void Rnd_Dotted_VLine(TBitmap* Bmp, int32_t X, int32_t Y1, int32_t Y2, uint32_t Colour)
{
    if (!usable(Bmp) || X < 0 || X >= Bmp->Width() - 1)
        return;
    Y1 = std::max(Y1, 0);
    Y2 = std::min(Y2, Bmp->Height() - 1);
    Bmp_Force32(Bmp);
    Bmp->Canvas()->Release();
    // The dots follow the absolute row number, not the distance from Y1, so segments drawn
    // separately in one column keep a common rhythm.
    for (int32_t y = Y1; y <= Y2; ++y)
        row32(Bmp, y)[X] = (y % 2 == 0) ? Colour : 0x00FFFFFFu;
}

void Rnd_Draw_Quad_Outline(TBitmap* Bmp, const TPxQuad& Quad, TColor Colour, int32_t Count)
{
    TPxQuad q = Quad;
    // Further passes thicken the outline by redrawing it one pixel further right and down; a Count
    // of 0 or less draws nothing.
    for (int32_t pass = 0; pass < Count; ++pass) {
        for (int i = 0; i < 4; ++i)
            Rnd_Smooth_Line(Bmp, Colour, q[i].X, q[i].Y, q[(i + 1) % 4].X, q[(i + 1) % 4].Y);
        for (auto& p : q.Pt)
            p = TFloatPoint{p.X + 1, p.Y + 1};
    }
}

void Rnd_Draw_Sel_Frame(TBitmap* Bmp, const TPxQuad& Quad, TColor Colour, uint8_t Handles, uint8_t WindowMode,
                        uint8_t ShowHandles)
{
    if (!usable(Bmp))
        return;
    Bmp->Canvas()->Pen.Color = Colour;
    Bmp->Canvas()->Brush.Clear = true;
    Rnd_Draw_Quad_Outline(Bmp, Quad, Colour, 1);
    // Window mode draws its own corner pictures and returns, so Handles and ShowHandles have no
    // effect there. Otherwise both must be non-zero for the handles to appear.
    if (WindowMode) {
        for (const auto& p : Quad.Pt)
            draw_icon_centred(Bmp, p, Doc_Spots.Frame, 0);
        TBitmap* knob = Doc_Spots.FrameKnob;
        if (usable(knob)) {
            const TFloatPoint m = Geo_Mid_Point(Quad[0], Quad[1]);
            Rnd_Blend_At(
                Bmp, TPoint{Val_Round(m.X - knob->Width() / 4.0f), Val_Round(m.Y - knob->Height() / 4.0f)},
                knob, 0, 0);
        }
        return;
    }
    if (!Handles || !ShowHandles)
        return;
    // Each turn draws corner i and the middle of the side to the next corner, eight handles in
    // all; the modulo closes the last side.
    for (int i = 0; i < 4; ++i) {
        draw_icon_centred(Bmp, Quad[i], Doc_Spots.Handle, 0);
        draw_icon_centred(Bmp, Geo_Mid_Point(Quad[i], Quad[(i + 1) % 4]), Doc_Spots.Handle, 0);
    }
}

void Rnd_Draw_Move_Spot(TBitmap* Bmp, TFloatPoint Point, uint8_t ShowSpot, float Angle, uint8_t ShowKnob)
{
    if (!usable(Bmp))
        return;
    Bmp->Canvas()->Brush.Clear = true;
    if (ShowSpot)
        draw_icon_centred(Bmp, Point, Doc_Spots.Move, 210);
    // The knob sits Doc_Rota_Distance away from the spot in the direction of Angle and is drawn
    // even when the spot itself is hidden. Opacity 210 of 255 leaves both slightly see-through.
    if (ShowKnob)
        draw_icon_centred(Bmp, Geo_Polar_Point(Point, Angle, float(Doc_Rota_Distance)), Doc_Spots.Knob, 210);
}

void Rnd_Draw_Prop_Spot(TBitmap* Bmp, TFloatPoint Point)
{
    TBitmap* icon = Doc_Spots.Prop;
    if (!usable(Bmp) || !usable(icon))
        return;
    // Centred horizontally, but its top edge lies half its height below the point: a 20 x 20 icon
    // for (100, 50) is placed at (90, 60).
    Rnd_Blend_At(
        Bmp, TPoint{Val_Round(Point.X - icon->Width() / 2.0f), Val_Round(Point.Y + icon->Height() / 2.0f)},
        icon, 0, 0);
}

void Rnd_Draw_Dpi_Warning(TBitmap* Bmp, TPoint At, int32_t Threshold, float Dpi, const std::u16string& Text)
{
    if (!usable(Bmp) || Dpi > float(Threshold))
        return;
    TBitmap* icon = Doc_Spots.Warning;
    int icon_h = 0;
    if (usable(icon)) {
        icon_h = icon->Height();
        Rnd_Blend_At(Bmp,
                     TPoint{At.X - Val_Round(icon->Width() / 2.0f), At.Y - Val_Round(icon->Height() / 2.0f)},
                     icon, 0, 0);
    }
    std::u16string label = Text;
    // The figure is added only above 50 and is cut, not rounded: 72.9 adds " 72ppi". At 50 or
    // below the label is Text alone.
    if (Dpi > 50) {
        const std::string n = " " + std::to_string(Val_Trunc(Dpi)) + "ppi";
        label += std::u16string(n.begin(), n.end());
    }
    TCanvas* c = Bmp->Canvas();
    const TFont saved = c->Font;
    c->Font.Color = clRed;
    c->Font.Height = -11;
    c->Brush.Clear = true;
    // The label starts 3 pixels under the icon: with At.Y = 100 and an icon 32 high, 16 + 100 + 3
    // = 119. Without an icon it starts at 103.
    Rnd_Text_Centered(Bmp, TPoint{At.X, Val_Trunc(icon_h / 2.0f + At.Y + 3)}, label);
    c->Font = saved;
}

void Rnd_Text_Centered(TBitmap* Bmp, TPoint At, const std::u16string& Text)
{
    if (!usable(Bmp))
        return;
    TCanvas* c = Bmp->Canvas();
    // Measured with the font currently set on the canvas, so callers choose the font first, as the
    // resolution warning does.
    c->TextOut(At.X - Val_Trunc(c->TextWidth(Text) / 2.0f), At.Y, Text);
}

void Rnd_Outline_Text(TBitmap* Bmp, int32_t Unused, const std::u16string& Text)
{
    (void)Unused;
    if (!usable(Bmp))
        return;
    Bmp_Force32(Bmp);
    Bmp->Canvas()->Release();
    const int w = Bmp->Width(), h = Bmp->Height();
    // Text is painted on a copy of twice the size and averaged back for smooth edges. Fast scaling
    // repeats each pixel as a 2 x 2 block, so the averaging returns untouched background exactly.
    QImage big = Bmp->Image().scaled(2 * w, 2 * h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The letter's fill colour is the bitmap's own top left pixel; the caller sets it through the
    // background.
    const uint32_t fill = row32(Bmp, 0)[0];
    {
        QPainter p(&big);
        p.setRenderHint(QPainter::Antialiasing, true);
        QFont f(QString::fromUtf8(Txt_Face_Installed("Arial") ? "Arial" : Txt_Fallback_Face));
        f.setBold(true);
        // A positive font height is the cell height: ascent plus descent.
        f.setPixelSize(100);
        // The font is measured at 100 pixels and scaled so that its cell height equals the doubled
        // bitmap width. With a cell of 112 and w = 20, 100 x 40 / 112 rounds to 36.
        const QFontMetricsF m100(f);
        const double cell = m100.ascent() + m100.descent();
        f.setPixelSize(std::max(1, int(std::lround(100.0 * (2 * w) / (cell > 0 ? cell : 100.0)))));
        const QFontMetricsF fm(f);
        QPainterPath path;
        path.addText(QPointF(0, fm.ascent()), f,
                     QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size())));
        p.setPen(QPen(Qt::black));
        p.setBrush(QColor((fill >> 16) & 0xFF, (fill >> 8) & 0xFF, fill & 0xFF));
        p.drawPath(path);
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = big.constScanLine(2 * y);
        const uint8_t* b = big.constScanLine(2 * y + 1);
        uint8_t* out = Bmp->ScanLine(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out[4 * x + c] =
                    uint8_t((a[8 * x + c] + a[8 * x + 4 + c] + b[8 * x + c] + b[8 * x + 4 + c]) / 4);
    }
}

void Rnd_Tint_Rect(TBitmap* Bmp, const TRect& Rect, TColor Colour)
{
    const uint8_t r = Colour & 0xFF, g = (Colour >> 8) & 0xFF, b = (Colour >> 16) & 0xFF;
    for_each_pixel(Bmp, Rect, [&](uint8_t* p) {
        // An even mix of pixel and colour, rounded down: 100 and 255 give 177.
        p[0] = uint8_t((p[0] + b) >> 1);
        p[1] = uint8_t((p[1] + g) >> 1);
        p[2] = uint8_t((p[2] + r) >> 1);
    });
}

void Rnd_Brighten_Rect(TBitmap* Bmp, const TRect& Rect, int32_t Offset)
{
    for_each_pixel(Bmp, Rect, [&](uint8_t* p) {
        // The sum is 64-bit because Offset may be any 32-bit value.
        for (int c = 0; c < 3; ++c)
            p[c] = uint8_t(std::clamp<int64_t>(int64_t(p[c]) + Offset, 0, 255));
    });
}

void Rnd_Colorize_Rect(TBitmap* Bmp, const TRect& Rect, TColor Colour)
{
    const uint8_t r = Colour & 0xFF, g = (Colour >> 8) & 0xFF, b = (Colour >> 16) & 0xFF;
    for_each_pixel(Bmp, Rect, [&](uint8_t* p) {
        // Fixed-point brightness with weights of about 0.299 red, 0.587 green and 0.114 blue. They
        // add up to 16382, just under 1 << 14, so white gives 254 and the result cannot exceed a
        // byte.
        const uint32_t y = (4897u * p[2] + 9617u * p[1] + 1868u * p[0]) >> 14;
        p[0] = uint8_t((b + y) >> 1);
        p[1] = uint8_t((g + y) >> 1);
        p[2] = uint8_t((r + y) >> 1);
    });
}

void Rnd_Alpha_Brightness(TBitmap*& Bmp, int32_t Offset)
{
    // Other pixel formats are left alone, not converted as elsewhere, since the result depends on
    // the alpha already present.
    if (!usable(Bmp) || Bmp->PixelFormat() != pf32bit)
        return;
    Bmp->Canvas()->Release();
    // Limiting the offset first keeps an extreme value from overflowing the sum below; clamp_byte
    // then brings the result into range.
    const int64_t off = std::clamp<int64_t>(Offset, -256, 256);
    for (int y = 0; y < Bmp->Height(); ++y) {
        uint8_t* p = Bmp->ScanLine(y);
        for (int x = 0; x < Bmp->Width(); ++x, p += 4)
            for (int c = 0; c < 3; ++c)
                p[c] = clamp_byte(int(Pix_Mul_Table[p[c]][p[3]] + off));
    }
}

void Rnd_Alpha_To_Palette(TBitmap* Src, TBitmap* Dst)
{
    // Src and Dst must differ, because Dst is resized and overwritten while Src is still being
    // read.
    if (!usable(Src) || !Dst || Src == Dst)
        return;
    Bmp_Force32(Src);
    Bmp_Resize(Dst, Src->Width(), Src->Height());
    if (Dst->Empty())
        return;
    Dst->Canvas()->Release();
    for (int y = 0; y < Src->Height(); ++y) {
        const uint8_t* s = Src->ScanLine(y);
        uint32_t* d = row32(Dst, y);
        for (int x = 0; x < Src->Width(); ++x)
            d[x] = Pix_Gray_Ramp[s[4 * x + 3]];
    }
}

void Rnd_Invert_Alpha(TBitmap* Bmp)
{
    if (!usable(Bmp))
        return;
    Bmp_Force32(Bmp);
    Bmp->Canvas()->Release();
    for (int y = 0; y < Bmp->Height(); ++y) {
        uint8_t* p = Bmp->ScanLine(y) + 3;
        for (int x = 0; x < Bmp->Width(); ++x, p += 4)
            *p = uint8_t(255 - *p);
    }
}

void Rnd_Checker_Bitmap(TBitmap*& Bmp, int32_t Cell, TColor Colour)
{
    // The bitmap must exist and have its size already; none is created here, unlike in
    // Rnd_Pattern_Bitmap.
    if (!Bmp)
        return;
    Bmp_Force32(Bmp);
    if (Bmp->Empty())
        return;
    Bmp->Canvas()->Release();
    const uint32_t px = Rnd_Swap_RB(Colour) | 0xFF000000u;
    for (int y = 0; y < Bmp->Height(); ++y) {
        uint32_t* row = row32(Bmp, y);
        // The Cell > 0 test comes first and so also guards the divisions; a Cell of 0 or less
        // gives plain white. With Cell = 8, row 0 has the colour in columns 0 to 7 and white in 8
        // to 15.
        for (int x = 0; x < Bmp->Width(); ++x)
            row[x] = (Cell > 0 && ((x / Cell) + (y / Cell)) % 2 == 0) ? px : 0xFFFFFFFFu;
    }
}

void Rnd_Pattern_Bitmap(TBitmap*& Bmp, int32_t Kind)
{
    static constexpr uint8_t kTile[7][7] = {{0, 0, 0, 1, 1, 2, 2},       {0, 1, 2, 4, 6, 7, 7},
                                            {1, 4, 6, 10, 12, 14, 16},   {2, 5, 11, 17, 21, 24, 27},
                                            {4, 10, 17, 25, 32, 37, 40}, {5, 12, 21, 32, 40, 47, 52},
                                            {7, 14, 24, 37, 47, 54, 60}};
    // A nil pointer gets a new bitmap, which the caller then owns; an existing one is resized and
    // overwritten.
    if (!Bmp) {
        Bmp = new TBitmap();
        Bmp->SetPixelFormat(pf32bit);
    }
    Bmp_Resize(Bmp, 7, 7);
    if (Bmp->Empty())
        return;
    Bmp->Canvas()->Release();
    for (int r = 0; r < 7; ++r) {
        uint32_t* row = row32(Bmp, r);
        for (int c = 0; c < 7; ++c) {
            uint8_t v = 0;
            switch (Kind) {
            case 0:
                v = kTile[r][c];
                break;
            case 1:
                // A clockwise quarter turn: the output's top left pixel comes from the tile's last
                // row, first column. Kind 3 below swaps the indices the other way and turns it
                // counter-clockwise.
                v = kTile[6 - c][r];
                break;
            case 2:
                v = kTile[6 - r][6 - c];
                break;
            case 3:
                v = kTile[c][6 - r];
                break;
            default:
                break;
            }
            row[c] = 0xFF000000u | (uint32_t(v) << 16) | (uint32_t(v) << 8) | v;
        }
    }
}

bool Rnd_Column_Has_Alpha(TBitmap* Bmp, int32_t Index)
{
    // A wrong format or an index out of range also answers false, so false alone does not prove
    // that the column is transparent.
    if (!usable(Bmp) || Bmp->PixelFormat() != pf32bit || Index < 0 || Index >= Bmp->Width())
        return false;
    for (int y = 0; y < Bmp->Height(); ++y)
        if (Bmp->ScanLine(y)[4 * Index + 3] != 0)
            return true;
    return false;
}

bool Rnd_Row_Has_Alpha(TBitmap* Bmp, int32_t Index)
{
    if (!usable(Bmp) || Bmp->PixelFormat() != pf32bit || Index < 0 || Index >= Bmp->Height())
        return false;
    const uint8_t* p = Bmp->ScanLine(Index) + 3;
    for (int x = 0; x < Bmp->Width(); ++x, p += 4)
        if (*p != 0)
            return true;
    return false;
}
