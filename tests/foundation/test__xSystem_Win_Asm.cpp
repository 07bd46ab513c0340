/*
 * Checks the pixel blending, copying and sampling routines bit for bit against plain per-channel
 * arithmetic written out in the tests. Noise supplies repeatable pixels, a routine works in place
 * on a copy of the background, and each result is compared with a formula, with Ref_Kernel or with
 * the matching single-pixel routine. Because the line tests use Pix_Blend_Pixel, Pix_Combine_Pixel
 * and Pix_Blend_Kernel as references, read a failure of PixKernel or PixSingle first. Exact
 * rounding is part of what is fixed here, so a result that differs by one fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "_xSystem_Win_Asm.h"

namespace {
// Channel 0 is the low byte, blue, and channel 3 the high byte, alpha: Byte(0x281E140A, 3) is
// 0x28, or 40.
uint32_t Byte(uint32_t p, int c)
{
    return (p >> (8 * c)) & 0xFF;
}

// The weight runs from 0 to 256, not 255: 256 returns f and 0 returns b exactly. The largest sum,
// 255 * 256 + 128 = 65408, still shifts down to 255, so no channel spills into the next.
uint32_t Ref_Kernel(uint32_t f, uint32_t b, uint32_t w)
{
    uint32_t r = 0;
    for (int c = 0; c < 4; ++c)
        r |= ((Byte(f, c) * w + Byte(b, c) * (256 - w) + 128) >> 8) << (8 * c);
    return r;
}

// The same n and seed give the same pixels on each run, so a failing index can be reproduced.
std::vector<uint32_t> Noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (auto& p : v)
        p = rng();
    // Make the alpha extremes common: they take the copy and skip paths.
    for (size_t i = 0; i < n; i += 7)
        v[i] &= 0x00FFFFFFu;
    // Starting at 3 while the loop above starts at 0, both in steps of 7, keeps the two sets of
    // indexes apart, so no cleared alpha is filled again.
    for (size_t i = 3; i < n; i += 7)
        v[i] |= 0xFF000000u;
    return v;
}
} // namespace

TEST(PixTables, MulTableRoundsAndRampAndWeights)
{
    // 255 is odd, so a product divided by it never lands on an exact half and lround has no tie to
    // settle. For example 128 * 128 / 255 = 64.25 gives 64.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            ASSERT_EQ(Pix_Mul_Table[a][b], static_cast<int>(std::lround(a * b / 255.0))) << a << " " << b;
    for (uint32_t j = 0; j < 256; ++j)
        EXPECT_EQ(Pix_Gray_Ramp[j], j | j << 8 | j << 16 | j << 24);
    // A fatal check, because the lines below read through the pointer.
    ASSERT_NE(Pix_Weight_Table, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Pix_Weight_Table) % 8, 0u);
    for (int w = 0; w < 256; ++w)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(Pix_Weight_Table[w][lane], w);
}

TEST(PixKernel, MatchesFormulaForEveryWeight)
{
    std::mt19937 rng(1);
    // 256 is included because it is the one weight that copies the foreground exactly.
    for (uint32_t w = 0; w <= 256; ++w)
        for (int k = 0; k < 200; ++k) {
            const uint32_t f = rng(), b = rng();
            ASSERT_EQ(Pix_Blend_Kernel(f, b, w), Ref_Kernel(f, b, w)) << w;
        }
    EXPECT_EQ(Pix_Blend_Kernel(0xFFFFFFFF, 0, 255), 0xFEFEFEFEu); // (255 * 255 + 128) >> 8
    // The background keeps the weight 256 - 255 = 1, so each channel is (255 * 1 + 128) >> 8 = 1.
    EXPECT_EQ(Pix_Blend_Kernel(0, 0xFFFFFFFF, 255), 0x01010101u); // 255 is not an exact copy
}

TEST(PixSingle, BlendCombineAndMasterCases)
{
    uint32_t b = 0xFF123456;
    Pix_Blend_Pixel(0xFFFF0000, b);
    EXPECT_EQ(b, 0xFFFF0000u);
    b = 0x80123456;
    Pix_Blend_Pixel(0x00FFFFFF, b);
    EXPECT_EQ(b, 0x80123456u);
    b = 0xFF000000;
    Pix_Blend_Pixel(0x80FFFFFF, b);
    // Alpha is blended like a colour: at weight 128 it is (128 * 128 + 255 * 128 + 128) >> 8 =
    // 192, so an opaque background does not stay opaque.
    EXPECT_EQ(b, 0xC0808080u); // colours 128, alpha 192

    b = 0x11223344;
    // Combining takes its weight from the last argument alone: at 255 even a source with alpha 0
    // is copied, where Pix_Blend_Pixel would skip it.
    Pix_Combine_Pixel(0x00ABCDEF, b, 255);
    EXPECT_EQ(b, 0x00ABCDEFu);
    Pix_Combine_Pixel(0xFFFFFFFF, b, 0);
    EXPECT_EQ(b, 0x00ABCDEFu);

    b = 0x00000000;
    Pix_Blend_Pixel_Master(0xFFFFFFFF, b, 0);
    EXPECT_EQ(b, 0u);
    b = 0xFFFFFFFF;
    Pix_Blend_Pixel_Master(0xFF000000, b, 255); // weight 255 through the kernel, not a copy
    EXPECT_EQ(b, Ref_Kernel(0xFF000000, 0xFFFFFFFF, 255));
    // Weights differ by the order of the +1: ((250 + 1) * 10) >> 8 = 9 against ((10 + 1) * 250) >> 8 = 10.
    uint32_t single = 0, line = 0;
    const uint32_t f = 0x0AFFFFFF;
    Pix_Blend_Pixel_Master(f, single, 250);
    Pix_Blend_Line_Master(&f, &line, 1, 250);
    EXPECT_EQ(single, Ref_Kernel(f, 0, 9));
    EXPECT_EQ(line, Ref_Kernel(f, 0, 10));
}

TEST(PixLines, RunsMatchPerPixelFormulas)
{
    // Lengths just below, at and above 16, and odd ones, expose a routine that works in groups of
    // pixels and mishandles the remainder.
    for (int n : {1, 3, 8, 15, 16, 17, 64, 257}) {
        const auto src = Noise(size_t(n), 10 + n);
        const auto bg = Noise(size_t(n), 20 + n);
        for (int m : {0, 1, 100, 200, 254, 255}) {
            auto d = bg;
            Pix_Blend_Line(src.data(), d.data(), n);
            for (int i = 0; i < n; ++i) {
                uint32_t e = bg[i];
                Pix_Blend_Pixel(src[i], e);
                ASSERT_EQ(d[i], e) << "blend n=" << n << " i=" << i;
            }
            d = bg;
            Pix_Blend_Line_Master(src.data(), d.data(), n, uint8_t(m));
            for (int i = 0; i < n; ++i) {
                // Alpha 255 with master 255 gives (256 * 255) >> 8 = 255, so even then the pixel
                // goes through the kernel and is not copied. With master 1 only alpha 255 reaches
                // a weight above 0.
                const uint32_t a = src[i] >> 24, w = ((a + 1) * m) >> 8;
                const uint32_t e = (a == 0 || w == 0) ? bg[i] : Ref_Kernel(src[i], bg[i], w);
                ASSERT_EQ(d[i], e) << "master n=" << n << " m=" << m;
            }
            d = bg;
            Pix_Combine_Line(src.data(), d.data(), n, uint8_t(m));
            for (int i = 0; i < n; ++i) {
                uint32_t e = bg[i];
                Pix_Combine_Pixel(src[i], e, uint8_t(m));
                ASSERT_EQ(d[i], e) << "combine n=" << n << " m=" << m;
            }
            d = bg;
            Pix_Mix_Line_Master(d.data(), src.data(), n, uint8_t(m));
            for (int i = 0; i < n; ++i) {
                const uint32_t alpha = src[i] >> 24, a = ((alpha + 1) * m) >> 8;
                uint32_t e = bg[i];
                // Only a source alpha of 0 leaves the pixel alone. A weight of 0 from a small
                // master still rewrites it, and since the weights add up to 255 without rounding,
                // a background byte of 200 becomes (200 * 255) >> 8 = 199.
                if (alpha != 0) {
                    e = 0;
                    for (int c = 0; c < 4; ++c)
                        e |= ((Byte(src[i], c) * a + Byte(bg[i], c) * (255 - a)) >> 8) << (8 * c);
                }
                ASSERT_EQ(d[i], e) << "mix n=" << n << " m=" << m;
            }
        }
        auto d = bg;
        Pix_Tint_Line(d.data(), 0xAB102030, n);
        for (int i = 0; i < n; ++i) {
            // The background keeps its alpha, and the 0xAB in the tint's top byte must have no
            // effect.
            uint32_t e = bg[i] & 0xFF000000u;
            for (int c = 0; c < 3; ++c)
                e |= ((Byte(bg[i], c) + Byte(0x102030, c)) >> 1) << (8 * c);
            ASSERT_EQ(d[i], e);
        }
        d = bg;
        Pix_Set_Alpha_Line(d.data(), 0x5A, n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(d[i], (bg[i] & 0xFFFFFF) | 0x5A000000u);
        for (uint32_t w : {0u, 1u, 128u, 255u, 256u}) {
            d = bg;
            // Noise clears the alpha of index 0, so src[0] is a colour with alpha 0; the result
            // must still follow w alone.
            Pix_Blend_Colour_Line(d.data(), n, src[0], w);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(d[i], Pix_Blend_Kernel(src[0], bg[i], w)) << "colour n=" << n << " w=" << w;
        }
        // Alpha moves; a mask whose red byte is often 255 or 254, the full and the nearly full cover.
        auto mask = src;
        for (int i = 0; i < n; i += 3)
            mask[i] |= (i % 2 ? 0xFEu : 0xFFu) << 16;
        std::vector<uint8_t> a(static_cast<size_t>(n));
        Pix_Get_Alpha_Line(bg.data(), a.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(a[i], bg[i] >> 24);
        d = bg;
        Pix_Alpha_From_Red_Line(d.data(), mask.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(d[i], (bg[i] & 0xFFFFFF) | Byte(mask[i], 2) << 24);
        d = bg;
        // The buffer now holds the source's alpha, so a restored pixel can be told from an
        // untouched background pixel.
        Pix_Get_Alpha_Line(src.data(), a.data(), n);
        Pix_Put_Alpha_Unless_Red_Full(d.data(), a.data(), mask.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(d[i], Byte(mask[i], 2) == 255 ? bg[i] : (bg[i] & 0xFFFFFF) | (src[i] & 0xFF000000u))
                << "restore i=" << i;
    }
}

TEST(PixLines, MixOfTwoOpaqueWhitesGives254)
{
    uint32_t d = 0xFFFFFFFF;
    const uint32_t s = 0xFFFFFFFF;
    // The weight is (256 * 255) >> 8 = 255, leaving 0 for the background, and (255 * 255) >> 8 =
    // 254.
    Pix_Mix_Line_Master(&d, &s, 1, 255);
    EXPECT_EQ(d, 0xFEFEFEFEu);
}

TEST(PixLines, TintExample)
{
    uint32_t p = 0x281E140A; // blue 10, green 20, red 30, alpha 40
    Pix_Tint_Line(&p, 0x00151414, 1);
    // Red is (30 + 21) >> 1 = 25, with the half dropped.
    EXPECT_EQ(p, 0x2819140Fu); // (15, 20, 25, 40)
}

TEST(PixLines, EmptyAndNegativeRunsWriteNothing)
{
    const auto src = Noise(4, 3);
    for (int n : {0, -1, -100}) {
        std::vector<uint32_t> d(4, 0x12345678);
        const auto before = d;
        Pix_Blend_Line(src.data(), d.data(), n);
        Pix_Blend_Line_Master(src.data(), d.data(), n, 200);
        Pix_Combine_Line(src.data(), d.data(), n, 200);
        Pix_Combine_Line(src.data(), d.data(), n, 255);
        Pix_Mix_Line_Master(d.data(), src.data(), n, 200);
        Pix_Tint_Line(d.data(), 0xFFFFFF, n);
        Pix_Set_Alpha_Line(d.data(), 0, n);
        Pix_Fill_Longs(d.data(), n, 0);
        // The count comes back as passed in, even when it is negative and nothing moves.
        EXPECT_EQ(Pix_Move_Longs(src.data(), d.data(), n), n);
        EXPECT_EQ(d, before) << n;
    }
}

TEST(PixLines, FillAndAscendingMove)
{
    std::vector<uint32_t> v = {1, 2, 3, 4, 5, 6};
    // Each write lands on the next value to be read, so the 1 travels through the whole run; a
    // memmove would give 1, 1, 2, 3, 4, 5.
    EXPECT_EQ(Pix_Move_Longs(v.data(), v.data() + 1, 5), 5); // ascending copy repeats the first value
    EXPECT_EQ(v, (std::vector<uint32_t>{1, 1, 1, 1, 1, 1}));
    v = {1, 2, 3, 4, 5, 6};
    Pix_Move_Longs(v.data() + 2, v.data(), 4);
    EXPECT_EQ(v, (std::vector<uint32_t>{3, 4, 5, 6, 5, 6}));
    EXPECT_EQ(Pix_Move_Longs(v.data(), v.data(), 6), 6);
    Pix_Fill_Longs(v.data() + 1, 3, 9);
    EXPECT_EQ(v, (std::vector<uint32_t>{3, 9, 9, 9, 5, 6}));
}

TEST(PixBilinear, FormulaAndCorners)
{
    const uint32_t up[2] = {0x11223344, 0xAABBCCDD};
    const uint32_t lo[2] = {0x55667788, 0x99001122};
    // The first weight belongs to the left pixel and the second to the upper row, so full weights
    // pick up[0] and zero weights lo[1].
    EXPECT_EQ(Pix_Bilinear(256, 256, up, lo), up[0]);
    EXPECT_EQ(Pix_Bilinear(0, 0, up, lo), lo[1]);
    std::mt19937 rng(5);
    for (int k = 0; k < 20000; ++k) {
        const uint32_t u2[2] = {uint32_t(rng()), uint32_t(rng())}, l2[2] = {uint32_t(rng()), uint32_t(rng())};
        const uint32_t wx = rng() % 257, wy = rng() % 257;
        uint32_t e = 0;
        for (int c = 0; c < 4; ++c) {
            // Each of the two steps drops its fraction, so merging them into one weighted sum
            // would change some results.
            const uint32_t u = (Byte(u2[0], c) * wx + Byte(u2[1], c) * (256 - wx)) >> 8;
            const uint32_t l = (Byte(l2[0], c) * wx + Byte(l2[1], c) * (256 - wx)) >> 8;
            e |= ((u * wy + l * (256 - wy)) >> 8) << (8 * c);
        }
        ASSERT_EQ(Pix_Bilinear(wx, wy, u2, l2), e);
        // Multiplying by 65537 puts the same weight in both 16-bit halves: 256 becomes 0x01000100.
        ASSERT_EQ(Pix_Bilinear_Packed(wx * 65537, wy * 65537, u2, l2), e);
    }
}

TEST(PixIntegers, MinMaxConstrainShifts)
{
    EXPECT_EQ(Pix_Min3(3, -2, 7), -2);
    EXPECT_EQ(Pix_Max3(3, -2, 7), 7);
    EXPECT_EQ(Pix_Constrain(5, 10, 0), 0); // Hi wins when Lo > Hi
    EXPECT_EQ(Pix_Constrain(5, 0, 10), 5);
    EXPECT_EQ(Pix_Constrain(-5, 0, 10), 0);
    EXPECT_EQ(Pix_Shr11(-1), -1);
    // The shifts round down and not towards zero: -4097 / 4096 would give -1 by division.
    EXPECT_EQ(Pix_Shr12(-4097), -2);
    EXPECT_EQ(Pix_Shr15(65536), 2);
    EXPECT_EQ(Pix_Shr13(8191), 0);
    EXPECT_EQ(Pix_Shr14(-16384), -1);
}
