/*
 * Creates, sizes, fills, recolours, crops, turns and blends 32-bit bitmaps by writing straight
 * into their pixel memory. The routines that make a bitmap end in Bmp_New_Size, which hands an
 * existing one on to Bmp_Resize. Because a pixel is addressed as a 4-byte number, a routine brings
 * the bitmap to pf32bit, or checks that it is, before taking a pointer through Pixels or Row.
 * Recolouring and turning a whole image runs over its single block, while rectangles go row by row
 * through the Pix_ line routines. The shared state is the darkening table, which Bmp_Darken_Border
 * reads.
 */
#include "_xGraphics.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "_xSystem_Win_Asm.h"
#include "_xTypes.h"

#pragma GCC optimize("O3")

namespace {
// The factor is an extended-precision constant, as the darkening has always been computed.
constexpr int32_t Dark_Entry(int i)
{
    // The cast cuts the fraction off: 255 gives 178.5 and so 178, 128 gives 89.6 and so 89.
    return static_cast<int32_t>(i * 0.7L);
}

struct DarkTableStore
{
    int32_t Table[256];
};
constexpr DarkTableStore Build_Dark_Table()
{
    DarkTableStore t{};
    for (int i = 0; i < 256; ++i)
        t.Table[i] = Dark_Entry(i);
    return t;
}
constinit DarkTableStore s_dark = Build_Dark_Table();
} // namespace

int32_t (&Bmp_Dark_Table)[256] = s_dark.Table;

namespace {
// The constructor writes the table again during start-up with the values it already holds, so the
// order in which units start makes no difference.
struct GraphicsUnit
{
    GraphicsUnit() { Bmp_Dark_Table_Init(); }
} s_unit;

// 32-bit rows are exactly 4 * W bytes, so the whole image is one block from row 0 on.
inline uint32_t* Pixels(TBitmap* bmp)
{
    return reinterpret_cast<uint32_t*>(bmp->ScanLine(0));
}
inline uint32_t* Row(TBitmap* bmp, int y)
{
    return reinterpret_cast<uint32_t*>(bmp->ScanLine(y));
}
inline int64_t PixelCount(const TBitmap* bmp)
{
    // Widened before the multiplication: 50000 x 50000 pixels would overflow a 32-bit product.
    return int64_t(bmp->Width()) * bmp->Height();
}
} // namespace

void Bmp_Dark_Table_Init()
{
    for (int i = 0; i < 256; ++i)
        Bmp_Dark_Table[i] = Dark_Entry(i);
}

void Bmp_New(TBitmap*& Bmp)
{
    Bmp_New_Size(Bmp, 12, 12);
}

void Bmp_New_Size(TBitmap*& Bmp, int32_t W, int32_t H)
{
    // A reference that already holds a bitmap keeps it: replacing it would lose the caller's only handle.
    if (Bmp) {
        Bmp_Resize(Bmp, W, H);
        return;
    }
    Bmp = new TBitmap;
    Bmp->SetPixelFormat(pf32bit);
    Bmp->SetSize(W, H);
}

void Bmp_New_Fill(TBitmap*& Bmp, int32_t W, int32_t H, uint32_t Pixel)
{
    Bmp_New_Size(Bmp, W, H);
    if (!Bmp->Empty())
        for (int y = 0; y < Bmp->Height(); ++y)
            Pix_Fill_Longs(Row(Bmp, y), Bmp->Width(), Pixel);
}

void Bmp_Resize(TBitmap* Bmp, int32_t W, int32_t H)
{
    if (!Bmp)
        return;
    Bmp_Force32(Bmp);
    if (Bmp->Width() != W)
        Bmp->SetWidth(W);
    if (Bmp->Height() != H)
        Bmp->SetHeight(H);
}

void Bmp_Resize_Fill(TBitmap*& Bmp, int32_t W, int32_t H, uint32_t Pixel)
{
    Bmp_New_Size(Bmp, W, H);
    if (!Bmp->Empty())
        for (int y = 0; y < Bmp->Height(); ++y)
            Pix_Fill_Longs(Row(Bmp, y), Bmp->Width(), Pixel);
}

void Bmp_Free(TBitmap*& Bmp)
{
    delete Bmp;
    // With the reference back at nil, a second Bmp_Free does nothing and Bmp_New_Size creates a
    // fresh bitmap instead of resizing a freed one.
    Bmp = nullptr;
}

bool Bmp_Force32(TBitmap* Bmp)
{
    if (!Bmp)
        return false;
    if (Bmp->PixelFormat() != pf32bit)
        Bmp->SetPixelFormat(pf32bit);
    // The format is read back, so a caller such as Bmp_Blend_At can stop when the change did not
    // take effect.
    return Bmp->PixelFormat() == pf32bit;
}

void Bmp_Make_Gray8(TBitmap* Bmp, int32_t W, int32_t H)
{
    if (!Bmp)
        return;
    if (Bmp->PixelFormat() != pf8bit)
        Bmp->SetPixelFormat(pf8bit);
    QList<QRgb> gray(256);
    for (int i = 0; i < 256; ++i)
        gray[i] = qRgb(i, i, i);
    Bmp->SetPalette(gray);
    Bmp->SetWidth(W);
    Bmp->SetHeight(H);
    Bmp->SetPalette(gray); // a bitmap that had no pixels gets its palette with its first row
}

void Bmp_Crop(TBitmap* Src, const TRect& R, TBitmap* Dst)
{
    const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
    if (!Src || !Dst || w < 1 || h < 1)
        return;
    std::unique_ptr<TBitmap> alias;
    if (Src == Dst) { // the copy must read the pixels before the target is resized
        alias = std::make_unique<TBitmap>();
        alias->Assign(*Src);
        // From here on the pixels are read from the private copy, which is freed on return.
        Src = alias.get();
    }
    Dst->SetPixelFormat(pf32bit);
    Dst->SetSize(0, 0); // parts of R outside Src stay 0, not what Dst held before
    Dst->SetSize(w, h);
    Dst->Canvas()->CopyRect(Rect(0, 0, w, h), *Src, R);
}

uint32_t Bmp_Swap_Rb(uint32_t C)
{
    // Alpha and green stay in place: 0x00112233 becomes 0x00332211. A second call restores the
    // value.
    return (C & 0xFF00FF00u) | ((C & 0xFFu) << 16) | ((C >> 16) & 0xFFu);
}

void Bmp_Fill_Rect(TBitmap* Bmp, const TRect& R, uint32_t Pixel)
{
    if (!Bmp || Bmp->Empty())
        return;
    Bmp_Force32(Bmp);
    TRect c;
    if (!Geo_Rect_Intersect(R, Geo_Rect(0, 0, Bmp->Width() - 1, Bmp->Height() - 1), c))
        return;
    // Both edges belong to the rectangle, hence <= for the rows and + 1 for the length; Left equal
    // to Right still fills one column.
    for (int y = c.Top; y <= c.Bottom; ++y)
        Pix_Fill_Longs(Row(Bmp, y) + c.Left, c.Right - c.Left + 1, Pixel);
}

void Bmp_Set_Alpha(TBitmap* Bmp, uint8_t Alpha)
{
    if (!Bmp)
        return;
    Bmp_Force32(Bmp);
    if (Bmp->Empty())
        return;
    uint32_t* p = Pixels(Bmp);
    const int64_t n = PixelCount(Bmp);
    const uint32_t a = static_cast<uint32_t>(Alpha) << 24;
    for (int64_t i = 0; i < n; ++i)
        p[i] = (p[i] & 0x00FFFFFFu) | a;
}

void Bmp_Colorize_Mask(TBitmap* Bmp, uint32_t Pixel)
{
    if (!Bmp || Bmp->Empty())
        return;
    Bmp_Force32(Bmp);
    uint32_t* p = Pixels(Bmp);
    const int64_t n = PixelCount(Bmp);
    const uint32_t colour = Pixel & 0x00FFFFFFu;
    // Shifting the green byte up by 16 bits puts it in the alpha position. A pixel 0xFF40A010 with
    // colour 0x00FF0000 becomes 0xA0FF0000; the top byte of the colour passed in is dropped.
    for (int64_t i = 0; i < n; ++i)
        p[i] = colour | ((p[i] & 0x0000FF00u) << 16);
}

void Bmp_Tint_Rect(TBitmap* Bmp, const TRect& R, TColor Colour)
{
    if (!Bmp)
        return;
    TRect c;
    if (!Geo_Rect_Intersect(R, Geo_Rect(0, 0, Bmp->Width(), Bmp->Height()), c) || Bmp->Empty())
        return;
    Bmp_Force32(Bmp);
    // Of the rectangle only the pixels that lie in the bitmap are tinted.
    c.Right = std::min(c.Right, Bmp->Width() - 1);
    c.Bottom = std::min(c.Bottom, Bmp->Height() - 1);
    const uint32_t pixel = Bmp_Swap_Rb(Colour);
    for (int y = c.Top; y <= c.Bottom; ++y)
        Pix_Tint_Line(Row(Bmp, y) + c.Left, pixel, c.Right - c.Left + 1);
}

void Bmp_Darken_Border(TBitmap* Bmp)
{
    // Unlike its neighbours this routine does not convert: a bitmap in another format is left as
    // it is.
    if (!Bmp || Bmp->Empty() || Bmp->PixelFormat() != pf32bit)
        return;
    const int w = Bmp->Width(), h = Bmp->Height();
    auto darken = [](uint32_t& p) {
        p = (p & 0xFF000000u) | (uint32_t(Bmp_Dark_Table[(p >> 16) & 0xFF]) << 16) |
            (uint32_t(Bmp_Dark_Table[(p >> 8) & 0xFF]) << 8) | uint32_t(Bmp_Dark_Table[p & 0xFF]);
    };
    uint32_t* top = Row(Bmp, 0);
    for (int x = 0; x < w; ++x)
        darken(top[x]);
    // A bitmap one row high has the same row as top and bottom; darkening it twice would take 255
    // to 178 and then to 124.
    if (h > 1) {
        uint32_t* bottom = Row(Bmp, h - 1);
        for (int x = 0; x < w; ++x)
            darken(bottom[x]);
    }
    // The first and last rows are left out because their corners are already done; the width test
    // below does the same for a single column.
    for (int y = 1; y < h - 1; ++y) {
        uint32_t* r = Row(Bmp, y);
        darken(r[0]);
        if (w > 1)
            darken(r[w - 1]);
    }
}

TRect Bmp_Fit_Rect(TPoint Box, TPoint Image, int32_t Margin)
{
    const float bw = float(Box.X), bh = float(Box.Y);
    // An image without pixels has no aspect ratio: it fits as the box centre.
    if (Image.X < 1 || Image.Y < 1)
        return Geo_Rect(Val_Trunc(bw / 2), Val_Trunc(bh / 2), Val_Trunc(bw / 2), Val_Trunc(bh / 2));
    // The margin is taken off on both sides, so a box 200 wide with margin 10 leaves 180.
    const float inner_w = float(Box.X - 2 * Margin), inner_h = float(Box.Y - 2 * Margin);
    const float r_box = inner_h / inner_w;
    const float r_img = float(Image.Y) / float(Image.X);
    float hw, hh;
    // A box flatter than the image is limited by its height, otherwise by its width. Box 200 x
    // 100, image 100 x 100, margin 10: the ratios are 80/180 and 1, so the half height is 40, the
    // half width is 40 and the result is (60, 10, 140, 90).
    if (r_box <= r_img) {
        hh = inner_h / 2;
        hw = hh / r_img;
    } else {
        hw = inner_w / 2;
        hh = hw * r_img;
    }
    return Geo_Rect(Val_Trunc(bw / 2 - hw), Val_Trunc(bh / 2 - hh), Val_Trunc(bw / 2 + hw),
                    Val_Trunc(bh / 2 + hh));
}

TRect Bmp_Fit_Rect_In(const TRect& Box, TPoint Image, int32_t Margin)
{
    // The fit is worked out for a box at the origin and then moved by the box's top-left corner.
    const TRect r = Bmp_Fit_Rect(Geo_Rect_Size(Box), Image, Margin);
    return Geo_Rect(r.Left + Box.Left, r.Top + Box.Top, r.Right + Box.Left, r.Bottom + Box.Top);
}

void Bmp_Rotate_To(TBitmap* Src, TBitmap* Dst, uint8_t Kind)
{
    if (!Src || !Dst || Src->Empty())
        return;
    // This comes before the test of Kind, so the source is made 32-bit even when Kind is beyond 3
    // and nothing is turned.
    Bmp_Force32(Src);
    if (Kind > 3)
        return;
    if (Kind == 0) {
        if (Dst != Src)
            Dst->Assign(*Src);
        return;
    }
    std::unique_ptr<TBitmap> alias;
    if (Src == Dst) {
        alias = std::make_unique<TBitmap>();
        alias->Assign(*Src);
        Src = alias.get();
    }
    const int sw = Src->Width(), sh = Src->Height();
    // A quarter turn exchanges the sides: 640 x 480 needs a target of 480 x 640.
    if (Kind == 2)
        Bmp_Resize(Dst, sw, sh);
    else
        Bmp_Resize(Dst, sh, sw);
    if (Dst->Width() != (Kind == 2 ? sw : sh) || Dst->Height() != (Kind == 2 ? sh : sw))
        return; // no memory for the target
    const uint32_t* s = reinterpret_cast<const uint32_t*>(static_cast<const TBitmap*>(Src)->ScanLine(0));
    uint32_t* d = Pixels(Dst);
    if (Kind == 2) {
        // A half turn is the pixel block in reverse order. In a 3 x 2 image, index 1, which is (1,
        // 0), goes to index 4, which is (1, 1).
        const int64_t n = int64_t(sw) * sh;
        for (int64_t i = 0; i < n; ++i)
            d[n - 1 - i] = s[i];
        return;
    }
    // Quarter turns in square tiles, so both the reads and the writes stay within a few cache lines.
    const int dw = sh;
    constexpr int TILE = 32;
    for (int y0 = 0; y0 < sh; y0 += TILE)
        for (int x0 = 0; x0 < sw; x0 += TILE) {
            // The last tile of a row or column is cut to the image: a width of 70 gives tiles 32,
            // 32 and 6 wide.
            const int y1 = std::min(sh, y0 + TILE), x1 = std::min(sw, x0 + TILE);
            for (int y = y0; y < y1; ++y) {
                const uint32_t* sr = s + int64_t(y) * sw;
                // For a 3 x 2 source the target is 2 wide. Kind 1 sends (0, 0) to (1, 0), index 1;
                // kind 3 sends it to (0, 2), index 4.
                if (Kind == 1) // (x, y) -> (H - 1 - y, x)
                    for (int x = x0; x < x1; ++x)
                        d[int64_t(x) * dw + (sh - 1 - y)] = sr[x];
                else // (x, y) -> (y, W - 1 - x)
                    for (int x = x0; x < x1; ++x)
                        d[int64_t(sw - 1 - x) * dw + y] = sr[x];
            }
        }
}

void Bmp_Rotate(TBitmap* Bmp, uint8_t Kind)
{
    // Kinds beyond 3 are no turn; the temporary must not be copied back over the picture for them.
    if (!Bmp || Bmp->Empty() || Kind == 0 || Kind > 3)
        return;
    // Must start as nil, since Bmp_New would take any other value for an existing bitmap and
    // resize it. Its 12 x 12 size does not matter, because Bmp_Rotate_To sets the size it needs.
    TBitmap* tmp = nullptr;
    Bmp_New(tmp);
    Bmp_Rotate_To(Bmp, tmp, Kind);
    Bmp->Assign(*tmp);
    Bmp_Free(tmp);
}

void Bmp_Blend_At(TBitmap* Dst, int32_t X, int32_t Y, TBitmap* Src, uint8_t Opacity)
{
    if (!Dst || !Src || Opacity == 0 || Dst->Empty() || Src->Empty())
        return;
    // Reading a narrower pixel format as 32-bit pixels would run past its rows.
    if (!Bmp_Force32(Dst) || !Bmp_Force32(Src))
        return;
    const TRect placed = Geo_Rect(X, Y, X + Src->Width() - 1, Y + Src->Height() - 1);
    TRect c;
    if (!Geo_Rect_Intersect(placed, Geo_Rect(0, 0, Dst->Width() - 1, Dst->Height() - 1), c))
        return;
    // Source columns lost beyond the left edge: X = -5 starts reading at column 5. Rows need no
    // such offset, because r - Y already gives the source row; with Y = -3, target row 0 reads
    // source row 3.
    const int sx = X < 0 ? -X : 0;
    const int n = c.Right - c.Left + 1;
    if (n < 1)
        return;
    for (int r = c.Top; r <= c.Bottom; ++r) {
        const uint32_t* s =
            reinterpret_cast<const uint32_t*>(static_cast<const TBitmap*>(Src)->ScanLine(r - Y));
        Pix_Mix_Line_Master(Row(Dst, r) + c.Left, s + sx, n, Opacity);
    }
}
