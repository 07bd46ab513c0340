/*
 * Runs the in-place pixel operations on small bitmaps and compares the results with values worked
 * out here. A test fills a bitmap from a formula or with noise, copies it where the old pixels are
 * needed, calls one Rnd_ function and reads back through px and ch. Channel 0 is blue, 1 green, 2
 * red and 3 alpha.
 */
#include "VCL_DivIvivad_Adjust.h"

#include "Pixel_Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

TEST(Adjust, GrayAndSepia)
{
    TBitmap b;
    noise(b, 5, 4, 1);
    TBitmap orig;
    orig.Assign(b);
    Rnd_Grayscale(&b);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const uint32_t o = px(orig, x, y), p = px(b, x, y);
            // The weights add up to 256, so the shift by 8 keeps white at 255.
            const int yv = (77 * ch(o, 2) + 150 * ch(o, 1) + 29 * ch(o, 0)) >> 8;
            ASSERT_EQ(p, (o & 0xFF000000u) | uint32_t(yv) * 0x010101u);
        }

    struct Case
    {
        uint32_t in, out;
    };
    // Sepia adds 30 to red and 15 to green and leaves blue: 128 gives 158, 143, 128, and white
    // stops at 255.
    const Case sepia[] = {{argb(1, 255, 255, 255), argb(1, 255, 255, 255)},
                          {argb(2, 128, 128, 128), argb(2, 158, 143, 128)},
                          {argb(3, 0, 0, 0), argb(3, 30, 15, 0)}};
    for (const Case& c : sepia) {
        TBitmap s;
        make(s, 1, 1, [&](int, int) { return c.in; });
        Rnd_Sepia(&s);
        EXPECT_EQ(px(s, 0, 0), c.out);
    }
}

TEST(Adjust, ToneCurve)
{
    TBitmap b;
    noise(b, 6, 6, 2);
    TBitmap orig;
    orig.Assign(b);
    // Points on the diagonal map each level to itself, so no pixel may change.
    Rnd_Tone_Curve(&b, {0, 0}, {128, 128}, {255, 255});
    EXPECT_TRUE(same(b, orig));

    TBitmap gray;
    gray.SetPixelFormat(pf8bit);
    gray.SetSize(4, 4);
    Rnd_Tone_Curve(&gray, {0, 0}, {128, 128}, {255, 255});
    // Even this neutral curve turns an 8-bit bitmap into a 24-bit one.
    EXPECT_EQ(gray.PixelFormat(), pf24bit);

    TBitmap ramp;
    make(ramp, 256, 1, [](int x, int) { return argb(200, x, x, x); });
    Rnd_Tone_Curve(&ramp, {0, 0}, {128, 200}, {255, 255});
    EXPECT_EQ(ch(px(ramp, 0, 0), 2), 0);
    EXPECT_EQ(ch(px(ramp, 255, 0), 2), 255);
    EXPECT_GT(ch(px(ramp, 128, 0), 2), 180);
    for (int x = 1; x < 256; ++x)
        ASSERT_GE(ch(px(ramp, x, 0), 1), ch(px(ramp, x - 1, 0), 1));
    EXPECT_EQ(ch(px(ramp, 77, 0), 3), 200);

    // Points far outside the byte range are kept inside the table.
    TBitmap wild;
    make(wild, 16, 1, [](int x, int) { return argb(255, x * 16, 0, 0); });
    // No colour is checked here, just that the call returns and the width stays 16.
    Rnd_Tone_Curve(&wild, {-500, 900}, {128, -40}, {700, 300});
    EXPECT_EQ(wild.Width(), 16);
}

TEST(Adjust, ChannelOffsets)
{
    TBitmap b;
    make(b, 3, 1, [](int x, int) { return argb(7, 10 + x * 100, 50, 240 - x * 100); });
    const int8_t off[3] = {10, 0, -10};
    // Offsets are in blue, green, red order and are multiplied by the 3: red 110 becomes 110 - 30
    // = 80, and blue 240 + 30 stops at 255.
    Rnd_Channel_Offsets(&b, 3, off);
    EXPECT_EQ(px(b, 0, 0), argb(7, 0, 50, 255));
    EXPECT_EQ(px(b, 1, 0), argb(7, 80, 50, 170));
    EXPECT_EQ(px(b, 2, 0), argb(7, 180, 50, 70));
}

TEST(Adjust, Flip)
{
    TBitmap b;
    make(b, 3, 4, [](int x, int y) { return uint32_t(y * 10 + x); });
    // 2 reverses the rows, 1 the columns, 3 both and 0 nothing, so 2, 1 and 3 in turn restore the
    // start.
    Rnd_Flip(&b, 2);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(px(b, 0, y), uint32_t((3 - y) * 10));
    Rnd_Flip(&b, 1);
    EXPECT_EQ(px(b, 0, 0), 32u);
    Rnd_Flip(&b, 3);
    EXPECT_EQ(px(b, 0, 0), 0u);
    EXPECT_EQ(px(b, 2, 3), 32u);
    Rnd_Flip(&b, 0);
    EXPECT_EQ(px(b, 2, 3), 32u);
}

TEST(Adjust, ConvolvePresets)
{
    TBitmap flat;
    make(flat, 5, 5, [](int, int) { return argb(255, 90, 120, 33); });
    TBitmap orig;
    orig.Assign(flat);
    Rnd_Convolve(&flat, 2);
    EXPECT_TRUE(same(flat, orig));

    for (uint8_t preset : {uint8_t(1), uint8_t(2)}) {
        TBitmap tiny;
        noise(tiny, 2, 2, preset);
        TBitmap t0;
        t0.Assign(tiny);
        Rnd_Convolve(&tiny, preset);
        // A 2 x 2 image has no pixel with all eight neighbours, so nothing is filtered.
        EXPECT_TRUE(same(tiny, t0));
    }

    // The kernel sums to 28 - 12 = 16, the divisor below, so flat areas keep their level.
    static const int k1[9] = {-2, -1, -2, -1, 28, -1, -2, -1, -2};
    TBitmap b, src;
    noise(b, 6, 5, 9);
    src.Assign(b);
    Rnd_Convolve(&b, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 4; ++c) {
                int expect = ch(px(src, x, y), c);
                // Border pixels and alpha keep their source value; sums use the untouched copy,
                // not neighbours already filtered.
                if (c < 3 && x > 0 && y > 0 && x < 5 && y < 4) {
                    int sum = 0;
                    for (int j = 0; j < 3; ++j)
                        for (int i = 0; i < 3; ++i)
                            sum += k1[3 * j + i] * ch(px(src, x - 1 + i, y - 1 + j), c);
                    expect = std::clamp(sum / 16, 0, 255);
                }
                ASSERT_EQ(ch(px(b, x, y), c), expect);
            }
    TBitmap other;
    noise(other, 4, 4, 1);
    TBitmap o0;
    o0.Assign(other);
    // Preset 3 leaves the image as it was.
    Rnd_Convolve(&other, 3);
    EXPECT_TRUE(same(other, o0));
}

TEST(Adjust, MissingPngResourceFails)
{
    TBitmap* b = nullptr;
    EXPECT_FALSE(Rnd_Load_Png_Res(b, "NO_SUCH_PICTURE"));
    EXPECT_EQ(b, nullptr);
}
