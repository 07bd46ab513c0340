/*
 * Tests the retouching effects by value: level rows, tone curves, integer HSL, hue and saturation,
 * auto tone and auto correction. Lookup tables are pinned down first, and bitmaps are then
 * expected to follow them while the fourth byte stays as it was. Auto correction is tested at two
 * levels, through AC_Correct with hand-made image descriptors and through Fx_Auto_Correct on whole
 * bitmaps. Its engine is shared by the process and has to work again after Fx_Auto_Correct_Unload,
 * which the thread test relies on.
 */
#include "VCL_DSP_Effect_Retouch.h"

#include "AutoCorrect.h"
#include "Pixel_Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {
// Index 0 is blue, 1 green and 2 red, the byte order of a pixel in memory; the fourth byte is left
// out.
struct ChannelStats
{
    double mean[3];
    int lo[3], hi[3];
};
// Expects four bytes per pixel and at least one pixel: without pixels the mean would be 0 / 0.
ChannelStats stats(const TBitmap& b)
{
    ChannelStats s{};
    for (int c = 0; c < 3; ++c) {
        // The limits start crossed over, so the first pixel replaces both.
        s.lo[c] = 255;
        s.hi[c] = 0;
    }
    double n = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const uint8_t* p = b.ScanLine(y) + 4 * x;
            for (int c = 0; c < 3; ++c) {
                s.mean[c] += p[c];
                s.lo[c] = std::min<int>(s.lo[c], p[c]);
                s.hi[c] = std::max<int>(s.hi[c], p[c]);
            }
            ++n;
        }
    for (double& m : s.mean)
        m /= n;
    return s;
}
} // namespace

TEST(Retouch, LevelsPickTheirRow)
{
    // One row per level and one column per input value, so applying a level is a lookup in a
    // single row.
    const TBitmap* table = Fx_Level_Table();
    ASSERT_EQ(table->Width(), 256);
    ASSERT_EQ(table->Height(), 211);
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(table->ScanLine(10)[v], v); // level 100 is the identity row
    // The darkest and the brightest rows begin with their fixed values.
    const struct
    {
        int row;
        int start[8];
    } starts[] = {{0, {0, 1, 1, 2, 3, 3, 4, 5}}, {210, {1, 8, 16, 23, 30, 37, 44, 50}}};
    for (const auto& r : starts)
        for (int v = 0; v < 8; ++v)
            EXPECT_EQ(table->ScanLine(r.row)[v], r.start[v]) << r.row << " " << v;

    struct Case
    {
        int level, row;
    };
    // The row is the level less 90, held within 0 to 210: 95 gives 5 and 250 gives 160, while 50
    // and 1000 stop at the ends.
    const Case cases[] = {{95, 5}, {50, 0}, {1000, 210}, {250, 160}};
    for (const Case& c : cases) {
        TBitmap b;
        // Each channel gets a different function of x, so channels swapped by the effect would
        // show.
        make(b, 256, 1, [](int x, int) { return argb(77, x, 255 - x, x / 2); });
        Fx_Level_Apply(&b, c.level);
        const uint8_t* row = table->ScanLine(c.row);
        for (int x = 0; x < 256; ++x) {
            const uint32_t p = px(b, x, 0);
            ASSERT_EQ((p >> 16) & 0xFF, row[x]) << c.level;
            ASSERT_EQ((p >> 8) & 0xFF, row[255 - x]);
            ASSERT_EQ(p & 0xFF, row[x / 2]);
            ASSERT_EQ(p >> 24, 77u); // alpha kept
        }
    }
    TBitmap same;
    make(same, 16, 2, [](int x, int y) { return argb(255, x * 9, y, 3); });
    Fx_Level_Apply(&same, 100);
    EXPECT_EQ(px(same, 5, 1), argb(255, 45, 1, 3));
}

TEST(Retouch, LevelRowsDarkenBelowAndBrightenAbove)
{
    const TBitmap* t = Fx_Level_Table();
    for (int r = 0; r < 211; ++r) {
        const uint8_t* row = t->ScanLine(r);
        // A row that went down anywhere would reverse the order of tones in a photo.
        for (int v = 1; v < 256; ++v)
            ASSERT_GE(row[v], row[v - 1]);
        // Row 10 is left out of both branches because it is the identity and keeps 128 as it is.
        if (r < 10) {
            EXPECT_LT(row[128], 128);
        } else if (r > 10) {
            EXPECT_GT(row[128], 128);
        }
    }
}

TEST(Retouch, CurveTableIsFullAndNonDecreasing)
{
    TCurveTable t;
    // Three points on the diagonal should give back the input, with one level allowed for
    // rounding.
    Fx_Curve_Table(TCurvePts{{{0, 0}, {127, 127}, {255, 255}}}, t);
    for (int v = 0; v < 256; ++v)
        EXPECT_NEAR(t.Entry[v].Y, v, 1) << v;
    for (uint8_t h : t.Head)
        EXPECT_EQ(h, 0);

    Fx_Curve_Table(TCurvePts{{{0, 0}, {116, 137}, {255, 255}}}, t);
    // The diagonal would give 116 here; the raised middle point must lift the entry by more than
    // ten levels.
    EXPECT_GT(t.Entry[116].Y, 126);
    EXPECT_EQ(t.Entry[255].Y, 255);

    // A steep curve whose samples jump over inputs still fills every entry without going down.
    Fx_Curve_Table(TCurvePts{{{10, 0}, {20, 250}, {250, 255}}}, t);
    // The points span only inputs 10 to 250, so the entries outside them are checked for order as
    // well.
    for (int v = 1; v < 256; ++v) {
        EXPECT_GE(t.Entry[v].Y, t.Entry[v - 1].Y);
        EXPECT_GE(t.Entry[v].X, t.Entry[v - 1].X);
    }
}

TEST(Retouch, IntegerHslFollowsItsFormulas)
{
    int h, s, l;
    // Hue runs over 0..255 instead of degrees, so green, a third of the circle, is 85 and blue is
    // 170. Lightness is half the sum of the largest and smallest channel, 255 / 2 cut to 127.
    Fx_RGB_To_HSL_Int(255, 0, 0, h, s, l);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 255);
    EXPECT_EQ(l, 127);
    Fx_RGB_To_HSL_Int(0, 255, 0, h, s, l);
    EXPECT_EQ(h, 85);
    Fx_RGB_To_HSL_Int(0, 0, 255, h, s, l);
    EXPECT_EQ(h, 170);
    Fx_RGB_To_HSL_Int(90, 90, 90, h, s, l);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(l, 90);
    int r, g, b;
    Fx_HSL_To_RGB_Int(0, 0, 0, r, g, b);
    EXPECT_EQ(r + g + b, 0);
    Fx_HSL_To_RGB_Int(85, 255, 127, r, g, b); // sextant 1 (85 * 6 / 256), fraction 254
    EXPECT_EQ(g, 253);
}

TEST(Retouch, HueStepMovesHuesAndGrayStaysGray)
{
    TBitmap b;
    make(b, 3, 1, [](int x, int) {
        return x == 0 ? argb(9, 200, 60, 30) : x == 1 ? argb(9, 30, 180, 90) : argb(9, 128, 128, 128);
    });
    int h0, s0, l0, h1, s1, l1;
    Fx_RGB_To_HSL_Int(200, 60, 30, h0, s0, l0);
    Fx_RGB_To_HSL_Int(30, 180, 90, h1, s1, l1);
    // A step of 40 against a tolerance of 1: a step lost, halved or applied twice cannot pass. Each hue is
    // compared on the 0..255 circle.
    const int step = 40;
    // The straight curve leaves saturation as it is, so the hue step is the only change to
    // measure.
    Fx_Hue_Saturation(&b, TCurvePts{{{0, 0}, {127, 127}, {255, 255}}}, step);
    auto circle_distance = [](int a, int b) {
        // Goes the shorter way round: 250 and 4 differ by 246, which gives 256 - 246 = 10.
        const int d = std::abs(a - b) & 0xFF;
        return std::min(d, 256 - d);
    };
    int h, s, l;
    const uint32_t p0 = px(b, 0, 0), p1 = px(b, 1, 0);
    Fx_RGB_To_HSL_Int((p0 >> 16) & 0xFF, (p0 >> 8) & 0xFF, p0 & 0xFF, h, s, l);
    EXPECT_LE(circle_distance(h, (h0 + step) & 0xFF), 1) << h << " from " << h0;
    Fx_RGB_To_HSL_Int((p1 >> 16) & 0xFF, (p1 >> 8) & 0xFF, p1 & 0xFF, h, s, l);
    EXPECT_LE(circle_distance(h, (h1 + step) & 0xFF), 1) << h << " from " << h1;
    // Gray has no saturation, so its hue, whatever it is, must not reach the pixel.
    EXPECT_EQ(px(b, 2, 0), argb(9, 128, 128, 128));
    EXPECT_EQ(p0 >> 24, 9u);

    // A saturation curve that lifts everything leaves gray pixels gray.
    Fx_Hue_Saturation(&b, TCurvePts{{{0, 200}, {127, 250}, {255, 255}}}, 0);
    EXPECT_EQ(px(b, 2, 0) & 0xFFFFFF, 0x808080u);
}

TEST(Retouch, AutoToneStrength)
{
    uint8_t t[256];
    // Strength 0 is the identity and 100 the full curve; values between them move each entry part
    // of the way.
    Fx_Auto_Tone_Table(0, t);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], i);
    Fx_Auto_Tone_Table(100, t);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], Fx_Tone_Curve[i]);
    // Strength / 100 * difference truncated: exact products stay whole (0.58 * 50 is 29, not 28).
    const struct
    {
        // The output is the input plus the truncated share. In binary floating point 0.58 * 50
        // comes out just below 29, so a plain cut to an integer would lose one level.
        int strength, input, output;
    } cases[] = {{30, 10, 10 + 11},
                 {58, 15, 15 + 29},
                 {84, 34, 34 + 63},
                 {-50, 1, 255 /* 1 - 2, kept as a byte */},
                 {50, 255, 255}};
    for (const auto& c : cases) {
        Fx_Auto_Tone_Table(c.strength, t);
        EXPECT_EQ(t[c.input], c.output) << c.strength;
    }

    TBitmap b;
    make(b, 4, 4, [](int x, int y) { return argb(1, x * 60, y * 60, 100); });
    Fx_Auto_Tone(&b, 100);
    // The pixel at x 1, y 2 was made with red 60, green 120 and blue 100, so each channel shows
    // its own lookup.
    EXPECT_EQ(px(b, 1, 2), argb(1, Fx_Tone_Curve[60], Fx_Tone_Curve[120], Fx_Tone_Curve[100]));
}

TEST(Retouch, AutoCorrectLeavesShortBitmapsAlone)
{
    TBitmap b;
    // Three rows is the largest height that is left alone, and it still counts as success.
    make(b, 50, 3, [](int x, int) { return argb(255, x, 10, 10); });
    EXPECT_TRUE(Fx_Auto_Correct(&b));
    EXPECT_EQ(px(b, 20, 1), argb(255, 20, 10, 10));
    TBitmap none;
    EXPECT_TRUE(Fx_Auto_Correct(&none)); // no rows at all is still "3 rows or fewer"
    EXPECT_FALSE(Fx_Auto_Correct(nullptr));
}

// The engine takes a descriptor from its caller: bad ones are refused before any pixel is read, and strides
// (padded, bottom-up) are honoured.
TEST(Retouch, AutoCorrectEngineDescriptors)
{
    static const int32_t cast = 35;
    const TAutoCorrectArgs args{0, 0, 0, 1, 2, &cast, 1, 50, 1, 1.0f, 0, 0, 30, 0, 1.0f, 0, 0, 0};
    // The refused descriptors point into this zeroed buffer, so a stray write would leave a mark.
    uint8_t tiny[16] = {};
    const struct
    {
        // The fields in order are width, height, stride, bytes per pixel, then the addresses of
        // the first blue, green and red byte.
        TAutoCorrectImage im;
        const char* what;
    } bad[] = {
        {{0, 1, 3, 3, tiny, tiny + 1, tiny + 2}, "no width"},
        {{1, -4, 3, 3, tiny, tiny + 1, tiny + 2}, "negative height"},
        {{1, 1, 3, 4, tiny, tiny + 1, tiny + 2}, "four bytes a pixel"},
        {{2, 1, 3, 3, tiny, tiny + 1, tiny + 2}, "rows overlap"},
        {{0x40000000, 1, 16, 3, tiny, tiny + 1, tiny + 2}, "width whose row size overflows"},
        {{1, 1, 3, 3, nullptr, tiny + 1, tiny + 2}, "no blue"},
    };
    // Two pixels need 6 bytes but the overlapping case has a stride of 3. In the overflow case
    // 0x40000000 * 3 exceeds a signed 32-bit integer, so a check done in that width could let it
    // through.
    for (const auto& c : bad) {
        EXPECT_LT(AC_Correct(&c.im, &args), 0) << c.what;
        for (uint8_t v : tiny)
            ASSERT_EQ(v, 0) << c.what;
    }
    TAutoCorrectImage one{1, 1, 3, 3, tiny, tiny + 1, tiny + 2};
    tiny[0] = 40, tiny[1] = 90, tiny[2] = 200;
    EXPECT_LT(AC_Correct(&one, nullptr), 0);
    EXPECT_EQ(AC_Correct(&one, &args), 0); // a single pixel has no range to stretch; it must not fault
    // Byte 3 lies just past the single pixel and must stay untouched.
    EXPECT_EQ(tiny[3], 0);

    // The same dull picture top-down with padded rows and bottom-up with a negative stride gives the same
    // pixels, and the padding is never written.
    const int w = 7, h = 9, stride = 7 * 3 + 5;
    std::vector<uint8_t> down(stride * h, 0xEE), up(stride * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Values run from 90 to 90 + 18 + 32 + 20 = 160, a narrow range that leaves room
                // for the stretch.
                const uint8_t v = static_cast<uint8_t>(90 + 3 * x + 4 * y + 10 * c);
                down[y * stride + 3 * x + c] = v;
                up[(h - 1 - y) * stride + 3 * x + c] = v;
            }
    // A bottom-up image starts at the last row in memory, and the negative stride walks back to
    // the first.
    uint8_t* last = up.data() + (h - 1) * stride;
    TAutoCorrectImage a{w, h, stride, 3, down.data(), down.data() + 1, down.data() + 2};
    TAutoCorrectImage b{w, h, -stride, 3, last, last + 1, last + 2};
    ASSERT_EQ(AC_Correct(&a, &args), 0);
    ASSERT_EQ(AC_Correct(&b, &args), 0);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(0, std::memcmp(&down[y * stride], &up[(h - 1 - y) * stride], w * 3)) << y;
        for (int k = w * 3; k < stride; ++k)
            ASSERT_EQ(down[y * stride + k], 0xEE);
    }
    EXPECT_NE(down[0], 90); // it did correct

    // A gain that is no number counts as 1.
    std::vector<uint8_t> ref(down.size(), 0xEE);
    std::vector<uint8_t> odd(down.size(), 0xEE);
    // The 63 pixels are laid out as one row without padding, taking 189 of the 234 bytes; the rest
    // keeps 0xEE and is compared too.
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            ref[3 * i + c] = odd[3 * i + c] = static_cast<uint8_t>(60 + (i * 7 + c * 30) % 120);
    TAutoCorrectArgs nan_args = args;
    nan_args.Gain = std::nanf("");
    TAutoCorrectImage r{w * h, 1, w * h * 3, 3, ref.data(), ref.data() + 1, ref.data() + 2};
    TAutoCorrectImage o{w * h, 1, w * h * 3, 3, odd.data(), odd.data() + 1, odd.data() + 2};
    ASSERT_EQ(AC_Correct(&r, &args), 0);
    ASSERT_EQ(AC_Correct(&o, &nan_args), 0);
    EXPECT_EQ(ref, odd);
}

TEST(Retouch, AutoCorrectStretchesADullCastImageTowardNeutral)
{
    // Dull and warm: red 100..160, green 80..140, blue 60..120, with texture.
    std::mt19937 rng(3);
    TBitmap b;
    make(b, 120, 90, [&](int x, int y) {
        // The sum can reach 59 + 19 + 9 = 87, and the remainder by 61 folds it back into 0..60.
        const int t = (x * 60 / 120 + y * 20 / 90 + static_cast<int>(rng() % 10)) % 61;
        return argb(200, 100 + t, 80 + t, 60 + t);
    });
    const ChannelStats before = stats(b);
    ASSERT_TRUE(Fx_Auto_Correct(&b));
    const ChannelStats after = stats(b);
    // A spread of 60 levels has to grow beyond 180.
    for (int c = 0; c < 3; ++c)
        EXPECT_GT(after.hi[c] - after.lo[c], (before.hi[c] - before.lo[c]) * 3) << c;
    // Red is made 40 levels above blue everywhere, so the remaining difference of the means must
    // stay below 12.
    const double cast_before = before.mean[2] - before.mean[0];
    const double cast_after = std::abs(after.mean[2] - after.mean[0]);
    EXPECT_LT(cast_after, cast_before * 0.3);
    EXPECT_EQ(px(b, 3, 3) >> 24, 200u); // the fourth byte is kept

    // An already balanced full-range image hardly moves.
    TBitmap good;
    make(good, 128, 64, [](int x, int y) {
        return argb(255, (x * 2 + y) & 255, (x * 2 + 255 - y) & 255, (255 - x * 2 + y) & 255);
    });
    TBitmap orig;
    orig.Assign(good);
    ASSERT_TRUE(Fx_Auto_Correct(&good));
    int worst = 0;
    // Walks over bytes, not pixels, so the fourth byte is held to the same limit.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128 * 4; ++x)
            worst = std::max(worst, std::abs(good.ScanLine(y)[x] - orig.ScanLine(y)[x]));
    EXPECT_LE(worst, 6);
    Fx_Auto_Correct_Unload();
    EXPECT_FALSE(Fx_Auto_Correct_Loaded());
}

// The thumbnail workers correct photos at the same time, each with a print engine that releases the
// correction engine when it ends: every photo comes out as it does alone.
TEST(Retouch, AutoCorrectOnSeveralThreadsMatchesOneThread)
{
    constexpr int kPhotos = 8;
    std::vector<TBitmap> src(kPhotos), want(kPhotos);
    for (int i = 0; i < kPhotos; ++i) {
        // Every photo has its own size and colours, from 60 x 40 to 109 x 75, so results mixed up
        // between threads would differ.
        make(src[i], 60 + 7 * i, 40 + 5 * i, [&](int x, int y) {
            const int t = (x * (i + 2) + y * 3) % 50;
            return argb(255, 90 + t + 3 * i, 70 + t, 50 + t + 2 * i);
        });
        // The expected pictures are made before any thread starts, which gives a result free of
        // interference.
        want[i].Assign(src[i]);
        ASSERT_TRUE(Fx_Auto_Correct(&want[i]));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    // The thread number is captured by value because the loop goes on changing it; everything else
    // is captured by reference and outlives the threads, which are joined below.
    for (int t = 0; t < 4; ++t)
        pool.emplace_back([&, t] {
            for (int r = 0; r < 20; ++r) {
                // Threads start at photos 0, 3, 6 and 1, so in the same round they work on
                // different photos.
                const int i = (t * 3 + r) % kPhotos;
                TBitmap b;
                b.Assign(src[i]);
                if (!Fx_Auto_Correct(&b) || b.Width() != want[i].Width() || b.Height() != want[i].Height())
                    ++wrong;
                else
                    for (int y = 0; y < b.Height(); ++y)
                        if (std::memcmp(b.ScanLine(y), want[i].ScanLine(y), size_t(b.Width()) * 4) != 0) {
                            ++wrong;
                            // One differing row is enough, so a photo is counted once.
                            break;
                        }
                if (r == 10)
                    Fx_Auto_Correct_Unload(); // an engine ending beside the others
            }
        });
    for (auto& th : pool)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}
