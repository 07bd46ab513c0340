/*
 * Checks the bitmap operations against expected pixels worked out separately. Make fills a 32-bit
 * bitmap from a function of x and y, and Noise and Gradient use it to produce the inputs. The Ref_
 * functions recompute the resampling filters in a plain, slow way, and Bmp_Resample must match
 * them bit for bit through Expect_Same. Many operations change their bitmap in place, so tests
 * build the same input a second time as the untouched original. Pixels hold blue in the lowest
 * byte, then green, red and alpha.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "_xGraphics.h"
#include "_xSystem_Win_Asm.h"
#include "_xTypes.h"

namespace {
using BmpPtr = std::unique_ptr<TBitmap>;

// Passing a null pointer makes Bmp_New_Size create the bitmap, which the returned BmpPtr then
// owns. The function is called row by row and left to right, an order Noise depends on for a
// repeatable picture.
BmpPtr Make(int w, int h, const std::function<uint32_t(int, int)>& f)
{
    TBitmap* b = nullptr;
    Bmp_New_Size(b, w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(b->ScanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = f(x, y);
    }
    return BmpPtr(b);
}

// The C++ standard fixes the sequence of std::mt19937, so the same size and seed rebuild the same
// picture. Alpha is random too, which exercises all four channels.
BmpPtr Noise(int w, int h, uint32_t seed)
{
    std::mt19937 rng(seed);
    return Make(w, h, [&](int, int) { return uint32_t(rng()); });
}

// Smooth in every channel, alpha a ramp: shows drift and channel mix-ups that noise hides.
BmpPtr Gradient(int w, int h)
{
    return Make(w, h, [&](int x, int y) {
        // The divisors are held at 1 or more so that a side of one pixel does not divide by zero.
        // With a width of 5, blue runs 0, 63, 127, 191, 255.
        const uint32_t b = uint32_t(x * 255 / std::max(1, w - 1)), g = uint32_t(y * 255 / std::max(1, h - 1));
        const uint32_t r = (b + g) / 2, a = uint32_t((x + y) * 255 / std::max(1, w + h - 2));
        return b | g << 8 | r << 16 | a << 24;
    });
}

// Expects a 32-bit bitmap and does no range check, so callers must keep x and y inside it.
uint32_t At(const TBitmap* b, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(b->ScanLine(y))[x];
}
// Channel 0 is blue and 3 is alpha: channel 2 of 0x80402010 is 0x40.
int Ch(uint32_t p, int c)
{
    return int((p >> (8 * c)) & 0xFF);
}

// A failed ASSERT returns from this helper only, so the report stops at the first differing pixel
// while the calling test continues.
void Expect_Same(const TBitmap* a, const TBitmap* b, const char* what)
{
    ASSERT_EQ(a->Width(), b->Width()) << what;
    ASSERT_EQ(a->Height(), b->Height()) << what;
    for (int y = 0; y < a->Height(); ++y)
        for (int x = 0; x < a->Width(); ++x)
            ASSERT_EQ(At(a, x, y), At(b, x, y)) << what << " at " << x << "," << y;
}

// ---- references written from the filter descriptions ----

BmpPtr Ref_Bilinear(const TBitmap* s, int W, int H)
{
    // Positions are fixed point with 15 fraction bits. The step divides by the target size, not by
    // the target size less one, so the last target pixel falls short of the last source pixel.
    // From 2 pixels to 4 the step is 32768 / 4 = 8192, a quarter of a pixel.
    const int64_t sx_step = (int64_t(s->Width() - 1) << 15) / W,
                  sy_step = (int64_t(s->Height() - 1) << 15) / H;
    return Make(W, H, [&](int i, int j) {
        const int64_t sy = j * sy_step, sx = i * sx_step;
        const int y0 = int(sy >> 15), x0 = int(sx >> 15);
        const int64_t fy = sy & 32767, fx = sx & 32767;
        // With more than one column, x0 is at most the width less 2, so x0 + 1 stays inside. A
        // single column or row is used as its own neighbour.
        const int y1 = s->Height() == 1 ? y0 : y0 + 1, x1 = s->Width() == 1 ? x0 : x0 + 1;
        // Only one product per row is truncated and its partner is found by subtraction, so the
        // four weights always add up to 32768. A flat area therefore keeps its exact value.
        const int64_t wtr = (fx * (32768 - fy)) >> 15, wtl = (32768 - fy) - wtr;
        const int64_t wbr = (fx * fy) >> 15, wbl = fy - wbr;
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            const int64_t v = Ch(At(s, x0, y0), c) * wtl + Ch(At(s, x1, y0), c) * wtr +
                              Ch(At(s, x0, y1), c) * wbl + Ch(At(s, x1, y1), c) * wbr;
            out |= uint32_t(v >> 15) << (8 * c);
        }
        return out;
    });
}

// The cubic weight is 1 at distance 0, 0 at distance 1 and 0 from distance 2 on. In between it
// turns negative, for example -0.125 at 1.5, so weighted sums can leave the byte range and have to
// be clamped.
float K_Cubic(float d)
{
    d = std::fabs(d);
    return d < 1 ? (d - 1) * (d * d - d - 1) : d < 2 ? -(d - 1) * (d - 2) * (d - 2) : 0.0f;
}

BmpPtr Ref_Bicubic(const TBitmap* s, int W, int H)
{
    const int sw = s->Width(), sh = s->Height();
    // The ratio of the full sizes is truncated to 10 fraction bits, and the truncation is part of
    // the expected result: 37 to 80 gives 473.6, so the step is 473.
    const int fx_k = int(float(sw) / float(W) * 1024), fy_k = int(float(sh) / float(H) * 1024);
    return Make(W, H, [&](int i, int j) {
        const int px = i * fx_k, py = j * fy_k, cx = px >> 10, cy = py >> 10;
        float acc[4] = {0, 0, 0, 0};
        for (int ty = cy - 1; ty <= cy + 2; ++ty)
            for (int tx = cx - 1; tx <= cx + 2; ++tx) {
                const float w = K_Cubic(float(px) / 1024 - float(tx)) * K_Cubic(float(py) / 1024 - float(ty));
                // A tap outside the picture takes the centre column or row, not the nearest edge.
                // With cx at sw - 2, the tap at sw reads column sw - 2 again, although the last
                // column is sw - 1.
                const uint32_t p = At(s, (tx < 0 || tx >= sw) ? cx : tx, (ty < 0 || ty >= sh) ? cy : ty);
                for (int c = 0; c < 4; ++c)
                    acc[c] += float(Ch(p, c)) * w;
            }
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= uint32_t(Val_Clamp_Byte(Val_Round(acc[c]))) << (8 * c);
        return out;
    });
}

// Lists the source positions and weights that make up target position i along one axis. Enlarging
// uses a window of 3 pixels each way; reducing widens it to 3 / scale and multiplies the weights
// by scale, so their sum stays near 1. From 64 to 16 the scale is 15 / 63 and the window reaches
// 12.6 pixels. A target length of 1 needs a source length of 1, otherwise the scale is 0 and the
// divisions fail.
std::vector<std::pair<int, float>> Ref_Taps(int src_len, int dst_len, int i)
{
    const float scale = src_len == 1 ? float(dst_len) : float(dst_len - 1) / float(src_len - 1);
    const float c = float(i) / scale;
    const float half = scale >= 1 ? 3 : 3 / scale;
    std::vector<std::pair<int, float>> taps;
    for (int j = int(std::floor(c - half)); j <= int(std::ceil(c + half)); ++j) {
        const float w =
            scale >= 1 ? Bmp_Lanczos3(c - float(j)) : Bmp_Lanczos3((c - float(j)) * scale) * scale;
        if (w == 0)
            continue;
        // The two ends mirror differently: the left turns about pixel 0, while the right repeats
        // the last pixel. With 10 pixels, -1 reads 1 but 10 reads 9. The clamp after it catches
        // windows wider than the picture, where a mirrored position would fall outside again.
        int at = j < 0 ? -j : j >= src_len ? 2 * src_len - 1 - j : j;
        taps.emplace_back(std::clamp(at, 0, src_len - 1), w);
    }
    return taps;
}

BmpPtr Ref_Lanczos(const TBitmap* s, int W, int H)
{
    // The horizontal pass comes first and its result is rounded and clamped to bytes before the
    // vertical one reads it. An exact match depends on both: swapping the passes or keeping floats
    // between them would change some pixels.
    BmpPtr tmp = Make(W, s->Height(), [&](int i, int row) {
        float acc[4] = {0, 0, 0, 0};
        for (auto [col, w] : Ref_Taps(s->Width(), W, i))
            for (int c = 0; c < 4; ++c)
                acc[c] += float(Ch(At(s, col, row), c)) * w;
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= uint32_t(Val_Clamp_Byte(Val_Round(acc[c]))) << (8 * c);
        return out;
    });
    return Make(W, H, [&](int i, int j) {
        float acc[4] = {0, 0, 0, 0};
        for (auto [row, w] : Ref_Taps(s->Height(), H, j))
            for (int c = 0; c < 4; ++c)
                acc[c] += float(Ch(At(tmp.get(), i, row), c)) * w;
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c)
            out |= uint32_t(Val_Clamp_Byte(Val_Round(acc[c]))) << (8 * c);
        return out;
    });
}
} // namespace

TEST(BmpTables, DarkTableTruncates)
{
    EXPECT_EQ(Bmp_Dark_Table[0], 0);
    EXPECT_EQ(Bmp_Dark_Table[100], 70);
    EXPECT_EQ(Bmp_Dark_Table[255], 178);
    // The small addition keeps a product that lands just under a whole number in floating point
    // from being floored one level too low. True fractions still truncate: 255 * 0.7 is 178.5 and
    // gives 178.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(Bmp_Dark_Table[i], int(std::floor(i * 0.7 + 1e-9))) << i;
}

TEST(BmpCreation, NewResizeFreeAndFormats)
{
    TBitmap* b = nullptr;
    Bmp_New(b);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->PixelFormat(), pf32bit);
    EXPECT_EQ(b->Width(), 12);
    EXPECT_EQ(b->Height(), 12);
    Bmp_Free(b);
    EXPECT_EQ(b, nullptr);
    Bmp_Free(b); // nil is ignored

    Bmp_New_Fill(b, 5, 3, 0x80112233);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(At(b, x, y), 0x80112233u);
    Bmp_Resize(b, 5, 3); // same size keeps the content
    EXPECT_EQ(At(b, 4, 2), 0x80112233u);
    Bmp_Resize(b, 7, 4);
    EXPECT_EQ(b->Width(), 7);
    EXPECT_EQ(b->Height(), 4);
    EXPECT_EQ(At(b, 4, 2), 0x80112233u);
    // Keeps the address so that the later calls can be shown to reuse this object, which matters
    // to anyone else holding a pointer to it.
    TBitmap* const held = b;
    Bmp_Resize_Fill(b, 2, 2, 0x01020304);
    EXPECT_EQ(b, held) << "an existing bitmap is resized, not replaced";
    EXPECT_EQ(At(b, 1, 1), 0x01020304u);
    Bmp_New_Size(b, 6, 5);
    EXPECT_EQ(b, held);
    EXPECT_EQ(b->Width(), 6);
    EXPECT_EQ(b->Height(), 5);
    Bmp_New_Fill(b, 3, 3, 0x0A0B0C0D);
    EXPECT_EQ(b, held);
    EXPECT_EQ(At(b, 2, 2), 0x0A0B0C0Du);
    TBitmap* none = nullptr;
    Bmp_Resize_Fill(none, 4, 3, 0xFF00FF00); // an empty reference gets a bitmap
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->PixelFormat(), pf32bit);
    EXPECT_EQ(none->Width(), 4);
    EXPECT_EQ(At(none, 3, 2), 0xFF00FF00u);
    Bmp_Free(none);
    Bmp_Resize(nullptr, 3, 3);

    b->SetPixelFormat(pf24bit);
    EXPECT_TRUE(Bmp_Force32(b));
    EXPECT_EQ(b->PixelFormat(), pf32bit);
    EXPECT_FALSE(Bmp_Force32(nullptr));

    Bmp_Make_Gray8(b, 9, 6);
    EXPECT_EQ(b->PixelFormat(), pf8bit);
    EXPECT_EQ(b->Width(), 9);
    EXPECT_EQ(b->Height(), 6);
    ASSERT_EQ(b->Image().colorTable().size(), 256);
    EXPECT_EQ(b->Image().colorTable()[77], qRgb(77, 77, 77));
    Bmp_Free(b);

    TBitmap* e = new TBitmap; // a bitmap without pixels takes the gray palette too
    e->SetSize(0, 0);
    Bmp_Make_Gray8(e, 4, 4);
    EXPECT_EQ(e->Image().colorTable()[200], qRgb(200, 200, 200));
    Bmp_Free(e);
}

TEST(BmpCreation, CropCopiesExactPixelsAlphaIncluded)
{
    BmpPtr src = Noise(20, 10, 3);
    TBitmap dst;
    // The right and bottom edges are exclusive here, giving 11 - 3 = 8 columns and 9 - 2 = 7 rows.
    // Bmp_Fill_Rect below includes them.
    Bmp_Crop(src.get(), Rect(3, 2, 11, 9), &dst);
    ASSERT_EQ(dst.Width(), 8);
    ASSERT_EQ(dst.Height(), 7);
    EXPECT_EQ(dst.PixelFormat(), pf32bit);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(At(&dst, x, y), At(src.get(), x + 3, y + 2));
    Bmp_Crop(src.get(), Rect(5, 5, 5, 9), &dst); // empty: nothing
    EXPECT_EQ(dst.Width(), 8);
    Bmp_Crop(src.get(), Rect(2, 2, 6, 4), src.get()); // onto itself
    EXPECT_EQ(src->Width(), 4);
}

TEST(BmpPixels, SwapFillAlphaColorize)
{
    EXPECT_EQ(Bmp_Swap_Rb(0xAA112233), 0xAA332211u);
    BmpPtr b = Noise(6, 5, 4);
    const BmpPtr orig = Noise(6, 5, 4);
    Bmp_Fill_Rect(b.get(), Rect(20, 20, 30, 30), 0); // wholly outside
    Expect_Same(b.get(), orig.get(), "outside");
    Bmp_Fill_Rect(b.get(), Rect(4, 3, 9, 9), 0x12345678); // clipped, inclusive
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(At(b.get(), x, y), (x >= 4 && y >= 3) ? 0x12345678u : At(orig.get(), x, y));
    Bmp_Fill_Rect(b.get(), Rect(0, 0, 5, 4), 0xFF000000);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(At(b.get(), x, y), 0xFF000000u); // right column and bottom row included

    b = Noise(7, 3, 5);
    Bmp_Set_Alpha(b.get(), 0x33);
    // Noise is called again with the same seed to recover the colours from before the call; only
    // the top byte may change.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(At(b.get(), x, y),
                      (At(orig.get(), 0, 0), (At(Noise(7, 3, 5).get(), x, y) & 0xFFFFFF) | 0x33000000u));

    // The gray level becomes the alpha and the colour's own alpha of 0x7F is dropped: level 61
    // turns into 0x3D0080FF.
    BmpPtr gray = Make(4, 2, [](int x, int y) { return Pix_Gray_Ramp[x * 60 + y]; });
    Bmp_Colorize_Mask(gray.get(), 0x7F0080FF);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(At(gray.get(), x, y), 0x000080FFu | uint32_t(x * 60 + y) << 24);
    Bmp_Set_Alpha(nullptr, 0);
    Bmp_Colorize_Mask(nullptr, 0);
}

TEST(BmpPixels, TintRectWithClipRectangleTintsEveryPixel)
{
    BmpPtr b = Gradient(5, 4);
    const BmpPtr orig = Gradient(5, 4);
    // A TColor has red in its low byte while a pixel has blue there, so channel 0 is averaged with
    // 3 and channel 2 with 1. The average rounds down, as in (63 + 3) >> 1 = 33, and alpha is
    // kept.
    Bmp_Tint_Rect(b.get(), Rect(0, 0, 5, 4), 0x00030201); // TColor: red 1, green 2, blue 3
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint32_t o = At(orig.get(), x, y), p = At(b.get(), x, y);
            ASSERT_EQ(Ch(p, 0), (Ch(o, 0) + 3) >> 1);
            ASSERT_EQ(Ch(p, 1), (Ch(o, 1) + 2) >> 1);
            ASSERT_EQ(Ch(p, 2), (Ch(o, 2) + 1) >> 1);
            ASSERT_EQ(Ch(p, 3), Ch(o, 3));
        }
    b = Gradient(5, 4);
    Bmp_Tint_Rect(b.get(), Rect(6, 0, 9, 3), 0); // beyond the clip rectangle
    Bmp_Tint_Rect(b.get(), Rect(5, 0, 9, 3), 0); // touches it but covers no pixel
    Expect_Same(b.get(), orig.get(), "outside tint");
    // The right and bottom edges count as inside. Pixel 2 of row 1 is averaged with 0 and so
    // halved, while its neighbours at 0 and 3 keep their values.
    Bmp_Tint_Rect(b.get(), Rect(1, 1, 2, 1), 0);
    EXPECT_EQ(At(b.get(), 0, 1), At(orig.get(), 0, 1));
    EXPECT_EQ(Ch(At(b.get(), 2, 1), 0), Ch(At(orig.get(), 2, 1), 0) >> 1);
    EXPECT_EQ(At(b.get(), 3, 1), At(orig.get(), 3, 1));
}

TEST(BmpPixels, DarkenBorderTouchesRingPixelsOnce)
{
    // A single pixel lies on all four edges at once. Darkened once, 100 becomes 70, which is 0x46;
    // a second pass over it would give 49.
    BmpPtr one = Make(1, 1, [](int, int) { return 0x80000064u; }); // blue 100
    Bmp_Darken_Border(one.get());
    EXPECT_EQ(At(one.get(), 0, 0), 0x80000046u);
    // In the 1 by 5 and 6 by 1 pictures opposite edges coincide, and in the 2 by 2 one every pixel
    // is a corner, so drawing the edges carelessly would darken pixels twice.
    for (auto [w, h] : {std::pair{5, 4}, {1, 5}, {6, 1}, {2, 2}}) {
        BmpPtr b = Gradient(w, h);
        const BmpPtr o = Gradient(w, h);
        Bmp_Darken_Border(b.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool ring = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                const uint32_t p = At(o.get(), x, y);
                uint32_t e = p;
                if (ring)
                    e = (p & 0xFF000000u) | uint32_t(Bmp_Dark_Table[Ch(p, 2)]) << 16 |
                        uint32_t(Bmp_Dark_Table[Ch(p, 1)]) << 8 | uint32_t(Bmp_Dark_Table[Ch(p, 0)]);
                ASSERT_EQ(At(b.get(), x, y), e) << w << "x" << h << " " << x << "," << y;
            }
    }
}

TEST(BmpGeometry, FitRectCases)
{
    struct Case
    {
        TPoint Box, Image;
        int Margin;
        TRect Want;
    };
    // The image is scaled to the largest size that keeps its aspect, then centred. In the second
    // case the margin leaves 80 x 80, the 50 x 100 image becomes 40 x 80, and it starts at (100 -
    // 40) / 2 = 30. The fourth case shows that small images are enlarged.
    const Case cases[] = {
        {{200, 100}, {400, 400}, 0, {50, 0, 150, 100}}, {{100, 100}, {50, 100}, 10, {30, 10, 70, 90}},
        {{100, 50}, {100, 10}, 0, {0, 20, 100, 30}},    {{101, 101}, {1, 1}, 0, {0, 0, 101, 101}},
        {{100, 100}, {0, 0}, 0, {50, 50, 50, 50}}, // no image: the centre, never a division by zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(Bmp_Fit_Rect(c.Box, c.Image, c.Margin), c.Want) << c.Box.X << "x" << c.Box.Y;
    // The inclusive box (10, 20, 209, 119) is 200 x 100.
    EXPECT_EQ(Bmp_Fit_Rect_In(Rect(10, 20, 209, 119), Point(400, 400), 0), Rect(60, 20, 160, 120));
}

TEST(BmpResample, TwoPixelsToFourStopShortOfTheLastPixel)
{
    BmpPtr s = Make(2, 1, [](int x, int) { return x ? 0xFFFFFFFFu : 0u; });
    TBitmap d;
    // The samples fall at 0, 1/4, 1/2 and 3/4 of the way to white. Truncated, they are 0, 63, 127
    // and 191, so full white is not reached.
    Bmp_Resample(s.get(), &d, 4, 1, 0);
    ASSERT_EQ(d.Width(), 4);
    EXPECT_EQ(At(&d, 0, 0), 0x00000000u);
    EXPECT_EQ(At(&d, 1, 0), 0x3F3F3F3Fu);
    EXPECT_EQ(At(&d, 2, 0), 0x7F7F7F7Fu);
    EXPECT_EQ(At(&d, 3, 0), 0xBFBFBFBFu);
}

TEST(BmpResample, BlueResamplesLikeRed)
{
    // The largest value is 8 * 28 + 6 = 230, so it fits one byte and does not spill into the next
    // channel.
    BmpPtr blue = Make(9, 7, [](int x, int y) { return 0xFF000000u | uint32_t(x * 28 + y); });
    BmpPtr red = Make(9, 7, [](int x, int y) { return 0xFF000000u | uint32_t(x * 28 + y) << 16; });
    TBitmap db, dr;
    Bmp_Resample(blue.get(), &db, 20, 5, 0);
    Bmp_Resample(red.get(), &dr, 20, 5, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(Bmp_Swap_Rb(At(&db, x, y)), At(&dr, x, y));
}

// Source width and height, followed by the target's.
struct ResampleCase
{
    int SW, SH, W, H;
};
class BmpResampleFilters : public ::testing::TestWithParam<ResampleCase>
{
};

TEST_P(BmpResampleFilters, MatchReferenceOnNoiseAndGradient)
{
    const ResampleCase c = GetParam();
    for (int kind = 0; kind < 2; ++kind) {
        BmpPtr s = kind ? Gradient(c.SW, c.SH) : Noise(c.SW, c.SH, uint32_t(c.SW * 31 + c.H));
        TBitmap d;
        Bmp_Resample(s.get(), &d, c.W, c.H, 0);
        Expect_Same(&d, Ref_Bilinear(s.get(), c.W, c.H).get(), "bilinear");
        Bmp_Resample(s.get(), &d, c.W, c.H, 1);
        Expect_Same(&d, Ref_Bicubic(s.get(), c.W, c.H).get(), "bicubic");
        // Ref_Taps would divide by a scale of 0 when 17 columns shrink to one, so that case
        // compares the other two filters only.
        if (c.W > 1 && c.H > 1) {
            Bmp_Resample(s.get(), &d, c.W, c.H, 2);
            Expect_Same(&d, Ref_Lanczos(s.get(), c.W, c.H).get(), "lanczos");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ratios, BmpResampleFilters,
                         ::testing::Values(ResampleCase{37, 23, 80, 50},  // up
                                           ResampleCase{64, 48, 16, 12},  // quarter
                                           ResampleCase{50, 40, 33, 27},  // two thirds
                                           ResampleCase{90, 30, 7, 61},   // down one way, up the other
                                           ResampleCase{1, 9, 5, 4},      // one column
                                           ResampleCase{12, 1, 30, 3},    // one row
                                           ResampleCase{300, 200, 13, 9}, // strong reduction
                                           ResampleCase{17, 13, 1, 1},
                                           ResampleCase{1600, 1200, 400, 300})); // split over threads

TEST(BmpResample, OwnSizeCopiesUnknownFilterLeavesTarget)
{
    BmpPtr s = Noise(11, 7, 9);
    // A target of the source's own size must be an exact copy whichever filter is asked for.
    for (uint8_t f = 0; f < 3; ++f) {
        TBitmap d;
        Bmp_Resample(s.get(), &d, 11, 7, f);
        Expect_Same(&d, s.get(), "own size");
    }
    BmpPtr d = Noise(3, 3, 1);
    const BmpPtr before = Noise(3, 3, 1);
    Bmp_Resample(s.get(), d.get(), 20, 20, 3);
    Expect_Same(d.get(), before.get(), "filter 3");
}

TEST(BmpResample, LanczosOfOnePixelReadsOnlyThatPixel)
{
    BmpPtr s = Make(1, 1, [](int, int) { return 0x80402010u; });
    TBitmap d;
    // All taps must land on pixel 0, the only one there is. The window of 3 pixels each way makes
    // a missing clamp read outside the picture.
    Bmp_Resample(s.get(), &d, 3, 3, 2);
    ASSERT_EQ(d.Width(), 3);
    Expect_Same(&d, Ref_Lanczos(s.get(), 3, 3).get(), "one pixel");
    // The weights are not renormalised, so the flat picture drifts by a level or two in each pass.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(Ch(At(&d, x, y), c), Ch(0x80402010u, c), 3);
}

TEST(BmpResample, LanczosToOnePixelStaysFinite)
{
    BmpPtr s = Make(40, 30, [](int, int) { return 0xC8C8C8C8u; });
    TBitmap d;
    // The scale formula used in Ref_Taps gives 0 for this width, so there is no reference to
    // compare with. A flat source serves instead: every channel should stay near 0xC8, which is
    // 200.
    Bmp_Resample(s.get(), &d, 1, 5, 2);
    ASSERT_EQ(d.Width(), 1);
    ASSERT_EQ(d.Height(), 5);
    for (int y = 0; y < 5; ++y)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(Ch(At(&d, 0, y), c), 200, 8);
}

TEST(BmpResample, EmptyInputsAndTinyTargets)
{
    TBitmap empty;
    empty.SetSize(0, 0);
    BmpPtr d = Noise(4, 4, 2);
    Bmp_Resample(&empty, d.get(), 5, 5, 0);
    EXPECT_TRUE(d->Empty());
    d = Noise(4, 4, 2);
    Bmp_Resample(&empty, d.get(), 5, 5, 2); // the Lanczos filter leaves the target
    EXPECT_EQ(d->Width(), 4);
    BmpPtr s = Noise(6, 6, 3);
    // A target side of 0 empties the target even though the source has pixels.
    Bmp_Resample(s.get(), d.get(), 0, 5, 0);
    EXPECT_TRUE(d->Empty());
    Bmp_Resample_Fit(&empty, d.get(), 100, 0);
    EXPECT_TRUE(d->Empty());
    Bmp_Resample_Height(&empty, d.get(), 100);
    EXPECT_TRUE(d->Empty());
    // A null source or target must be ignored, so returning without a crash is the whole check.
    Bmp_Resample(nullptr, d.get(), 5, 5, 0);
    Bmp_Resample(s.get(), nullptr, 5, 5, 0);
}

TEST(BmpResample, FitAndHeightSizes)
{
    BmpPtr wide = Gradient(300, 200), tall = Gradient(200, 300);
    TBitmap d;
    // The longer side takes the limit and the other follows, rounded to nearest: 200 * 100 / 300 =
    // 66.67 gives 67. For the tall picture the height becomes 45 and the width 30.
    Bmp_Resample_Fit(wide.get(), &d, 100, 0);
    EXPECT_EQ(d.Width(), 100);
    EXPECT_EQ(d.Height(), 67);
    Bmp_Resample_Fit(tall.get(), &d, 45, 2);
    EXPECT_EQ(d.Width(), 30);
    EXPECT_EQ(d.Height(), 45);
    // Here the limit applies to the height even though the width is the longer side: 300 * 50 /
    // 200 = 75.
    Bmp_Resample_Height(wide.get(), &d, 50);
    EXPECT_EQ(d.Width(), 75);
    EXPECT_EQ(d.Height(), 50);
    Expect_Same(&d, Ref_Bilinear(wide.get(), 75, 50).get(), "height");
    Bmp_Resample_Height(wide.get(), &d, 200);
    Expect_Same(&d, wide.get(), "same height");
    BmpPtr self = Gradient(30, 20);
    Bmp_Resample(self.get(), self.get(), 15, 10, 0); // onto itself reads the original
    Expect_Same(self.get(), Ref_Bilinear(Gradient(30, 20).get(), 15, 10).get(), "self");
}

TEST(BmpResample, PreStepGoesHalfwayFirstForLargeReductions)
{
    struct Case
    {
        int SW, SH, W, H;
        bool Halfway; // at least one side three times the target's
        int MW, MH;   // the halfway size when it applies
    };
    // The halfway size is the mean of source and target on each side, as in (90 + 30) / 2 = 60 and
    // (300 + 20) / 2 = 160. One side reaching three times its target is enough to bring in the
    // extra step for both.
    const Case cases[] = {
        {90, 60, 30, 20, true, 60, 40},   // exactly three times
        {300, 40, 20, 30, true, 160, 35}, // one side only; the other side meets halfway too
        {89, 59, 30, 20, false, 0, 0},    // just below on both sides: one step
        {30, 20, 90, 60, false, 0, 0},    // enlargement
    };
    for (const Case& c : cases)
        for (uint8_t f = 0; f < 3; ++f) {
            BmpPtr s = Noise(c.SW, c.SH, uint32_t(c.SW + f));
            TBitmap got, want;
            Bmp_Resample(s.get(), &got, c.W, c.H, f, 1);
            // The expected picture comes from two plain calls with the same filter, so the flag
            // must add nothing beyond the intermediate size.
            if (c.Halfway) {
                TBitmap mid;
                Bmp_Resample(s.get(), &mid, c.MW, c.MH, f);
                Bmp_Resample(&mid, &want, c.W, c.H, f);
            } else {
                Bmp_Resample(s.get(), &want, c.W, c.H, f);
            }
            Expect_Same(&got, &want, "pre-step");
        }
    // Without the flag a large reduction is one step, and the two results differ.
    BmpPtr s = Noise(120, 90, 5);
    TBitmap one, two;
    Bmp_Resample(s.get(), &one, 12, 9, 0);
    Bmp_Resample(s.get(), &two, 12, 9, 0, 1);
    Expect_Same(&one, Ref_Bilinear(s.get(), 12, 9).get(), "no pre-step");
    bool differs = false;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x)
            differs |= At(&one, x, y) != At(&two, x, y);
    EXPECT_TRUE(differs);
    // Onto itself with the pre-step still reads the original.
    BmpPtr self = Noise(60, 60, 8);
    TBitmap expect;
    // The expected picture is made first, because the next call overwrites its own source.
    Bmp_Resample(self.get(), &expect, 10, 10, 1, 1);
    Bmp_Resample(self.get(), self.get(), 10, 10, 1, 1);
    Expect_Same(self.get(), &expect, "self");
}

TEST(BmpResample, FitInPlaceKeepsTheBitmapAndItsAspect)
{
    BmpPtr b = Gradient(300, 200);
    TBitmap* before = b.get();
    Bmp_Resample_Fit(b.get(), 100);
    EXPECT_EQ(b.get(), before);
    EXPECT_EQ(b->Width(), 100);
    EXPECT_EQ(b->Height(), 67);
    // The source is rebuilt since b now holds the result. The match also shows that this form,
    // which takes no filter number, resamples bilinearly.
    Expect_Same(b.get(), Ref_Bilinear(Gradient(300, 200).get(), 100, 67).get(), "in place");
    Bmp_Resample_Fit(nullptr, 100);
}

TEST(BmpRotate, QuarterTurnsMapEveryPixel)
{
    BmpPtr s = Noise(7, 4, 11);
    for (uint8_t kind = 0; kind < 4; ++kind) {
        TBitmap d;
        Bmp_Rotate_To(s.get(), &d, kind);
        // Kind 1 is a clockwise quarter turn, 2 a half turn and 3 a counter-clockwise quarter
        // turn, so only 1 and 3 exchange width and height. Under kind 1 the source pixel (6, 0)
        // goes to (4 - 1 - 0, 6) = (3, 6).
        const bool swap = kind == 1 || kind == 3;
        ASSERT_EQ(d.Width(), swap ? 4 : 7);
        ASSERT_EQ(d.Height(), swap ? 7 : 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 7; ++x) {
                int dx = x, dy = y;
                if (kind == 1) {
                    dx = 4 - 1 - y;
                    dy = x;
                }
                if (kind == 2) {
                    dx = 7 - 1 - x;
                    dy = 4 - 1 - y;
                }
                if (kind == 3) {
                    dx = y;
                    dy = 7 - 1 - x;
                }
                ASSERT_EQ(At(&d, dx, dy), At(s.get(), x, y)) << int(kind);
            }
    }
    // Larger than one tile, odd sizes.
    BmpPtr big = Noise(70, 45, 12);
    TBitmap r1, back;
    Bmp_Rotate_To(big.get(), &r1, 1);
    Bmp_Rotate_To(&r1, &back, 3);
    Expect_Same(&back, big.get(), "turn and back");
}

TEST(BmpRotate, InPlaceTurnAndIgnoredKinds)
{
    BmpPtr b = Noise(3, 2, 13);
    const uint32_t top_left = At(b.get(), 0, 0);
    Bmp_Rotate(b.get(), 1);
    ASSERT_EQ(b->Width(), 2);
    ASSERT_EQ(b->Height(), 3);
    // The clockwise turn of a picture 2 rows high takes (0, 0) to (2 - 1 - 0, 0) = (1, 0).
    EXPECT_EQ(At(b.get(), 1, 0), top_left);
    // Copies the turned pixels into a separate bitmap, as b is about to be passed to the calls
    // that must leave it alone.
    const BmpPtr now = Make(2, 3, [&](int x, int y) { return At(b.get(), x, y); });
    Bmp_Rotate(b.get(), 0);
    Bmp_Rotate(b.get(), 7); // no such turn: the picture stays as it is
    Expect_Same(b.get(), now.get(), "kind 7");
    TBitmap d;
    d.SetSize(5, 5);
    // With an unknown kind even the target's size must stay as it was.
    Bmp_Rotate_To(b.get(), &d, 9);
    EXPECT_EQ(d.Width(), 5);
    Bmp_Rotate(nullptr, 1);
}

TEST(BmpBlend, BlendAtClipsAndMixes)
{
    BmpPtr src = Noise(30, 25, 21);
    // The source is 30 x 25 and the target 26 x 24. The offsets cut the source at the top left,
    // then at the bottom right twice, leave just one column at -29, and miss the target altogether
    // at 40.
    for (auto [X, Y] : {std::pair{-10, -10}, {5, 3}, {15, 20}, {-29, 0}, {40, 0}}) {
        for (int op : {0, 128, 255}) {
            BmpPtr dst = Gradient(26, 24);
            const BmpPtr orig = Gradient(26, 24);
            Bmp_Blend_At(dst.get(), X, Y, src.get(), uint8_t(op));
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 26; ++x) {
                    const uint32_t b = At(orig.get(), x, y);
                    uint32_t e = b;
                    const int sx = x - X, sy = y - Y;
                    if (op && sx >= 0 && sy >= 0 && sx < 30 && sy < 25) {
                        const uint32_t f = At(src.get(), sx, sy), alpha = f >> 24;
                        // Adding 1 to alpha lets a fully opaque pixel at full opacity reach (256 *
                        // 255) >> 8 = 255; without it the weight would stop at 254.
                        const uint32_t a = ((alpha + 1) * uint32_t(op)) >> 8;
                        // A fully transparent source pixel must skip the mix altogether. The
                        // weights add up to 255 but the shift divides by 256, so even a weight of
                        // 0 would darken the target: (200 * 255) >> 8 = 199.
                        if (alpha) {
                            e = 0;
                            for (int c = 0; c < 4; ++c)
                                e |= ((uint32_t(Ch(f, c)) * a + uint32_t(Ch(b, c)) * (255 - a)) >> 8)
                                     << (8 * c);
                        }
                    }
                    ASSERT_EQ(At(dst.get(), x, y), e)
                        << X << "," << Y << " op " << op << " at " << x << "," << y;
                }
        }
    }
}
