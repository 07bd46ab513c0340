/*
 * Checks the histogram code against pictures and counts made in the tests. A bitmap goes into
 * Analyse, which fills Hist with counts per level and Stat with values derived from them; index 0
 * is red and 1 is green. Hist_Match compares a 16-value profile with the rows of Hist_Database,
 * and Draw paints from a histogram, so Stats has to run first when counts are set by hand. The
 * reference tables are global, so a test that changes them must put them back.
 */
#include "VCL_DSP_Effect_Histo.h"

#include <gtest/gtest.h>

#include <random>

namespace {
// Fetches each row anew, because rows of a 24-bit bitmap may carry padding and one running pointer
// would drift.
void fill(TBitmap& b, int w, int h, uint8_t bl, uint8_t g, uint8_t r)
{
    b.SetPixelFormat(pf24bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = bl;
            p[1] = g;
            p[2] = r;
        }
    }
}
} // namespace

TEST(Histogram, UniformGrayGivesItsValueEverywhere)
{
    TBitmap b;
    fill(b, 7, 5, 128, 128, 128);
    THistogram h;
    h.Analyse(&b);
    for (int i = 0; i < 2; ++i) {
        const THistStats& s = h.Stat[i];
        EXPECT_EQ(s.Low, 128);
        EXPECT_EQ(s.High, 128);
        EXPECT_EQ(s.Mode, 128);
        EXPECT_EQ(s.Mean, 128);
        EXPECT_EQ(s.Point98, 128);
        // 128 / 16 = 8, so entry 8 of the profile takes every pixel and is scaled to 255.
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(s.Profile[k], k == 8 ? 255 : 0) << k;
        EXPECT_EQ(s.Median, 0);
    }
}

TEST(Histogram, EmptyImageStatistics)
{
    TBitmap b;
    THistogram h;
    h.Analyse(&b);
    const THistStats& s = h.Stat[0];
    // With no pixels Low ends above High, so a caller can't rely on Low <= High.
    EXPECT_EQ(s.Low, 255);
    EXPECT_EQ(s.High, 0);
    EXPECT_EQ(s.Mode, 255);
    EXPECT_EQ(s.Mean, 0);
    EXPECT_EQ(s.Point98, 0);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(s.Profile[k], 0);
}

TEST(Histogram, CountsAndStatisticsMatchACountMadeHere)
{
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(64, 48);
    std::mt19937 rng(7);
    uint32_t red[256] = {}, green[256] = {};
    for (int y = 0; y < 48; ++y) {
        uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < 64; ++x, p += 4) {
            p[0] = rng() & 0xFF;
            p[1] = static_cast<uint8_t>(40 + rng() % 100);
            // Products run from 0 to 59 * 3 = 177, and about a quarter are 0, which gives red a
            // clear mode and a long tail.
            p[2] = static_cast<uint8_t>((rng() % 60) * (rng() % 4));
            p[3] = 255;
            ++green[p[1]];
            ++red[p[2]];
        }
    }
    THistogram h;
    h.Analyse(&b);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(h.Hist[0][i], red[i]) << i;
        ASSERT_EQ(h.Hist[1][i], green[i]) << i;
    }
    // Mode, mean and 98 % point of the red channel, worked out from the counts.
    uint64_t n = 0, wsum = 0;
    int mode = 0;
    for (int i = 0; i < 256; ++i) {
        n += red[i];
        wsum += static_cast<uint64_t>(i) * red[i];
        // The strict comparison keeps the lowest level when two counts tie.
        if (red[i] > red[mode])
            mode = i;
    }
    uint64_t run = 0;
    int p98 = 0;
    for (int i = 0; i < 256; ++i) {
        run += red[i];
        // All 64 * 48 = 3072 pixels count, so the point is the first level where the running count
        // reaches 3010.56.
        if (run >= 0.98 * n) {
            p98 = i;
            break;
        }
    }
    EXPECT_EQ(h.Stat[0].Mode, mode);
    EXPECT_EQ(h.Stat[0].Mean, static_cast<int>(std::nearbyint(double(wsum) / n)));
    EXPECT_EQ(h.Stat[0].Point98, p98);
    EXPECT_EQ(h.Stat[1].Low, 40);
    EXPECT_LE(h.Stat[1].High, 139);
    EXPECT_EQ(b.PixelFormat(), pf24bit); // counting makes the bitmap 24-bit
}

TEST(Histogram, ReferenceTablesHoldTheirFixedRows)
{
    EXPECT_EQ(Hist_Database_Count[0], 186);
    EXPECT_EQ(Hist_Database[0][0][1], 170);
    EXPECT_EQ(Hist_Database[0][0][17], 3);
    EXPECT_EQ(Hist_Database[1][0][16], 255);
    EXPECT_EQ(Hist_Database[0][185][0], 186);
    int zero[2] = {0, 0}, top[2] = {0, 0};
    for (int t = 0; t < 2; ++t)
        for (int r = 0; r < 186; ++r) {
            // Column 0 holds the row number from 1, columns 1 to 16 the profile and column 17 the
            // class.
            EXPECT_EQ(Hist_Database[t][r][0], r + 1);
            zero[t] += Hist_Database[t][r][17] == 0;
            top[t] += Hist_Database[t][r][17] == 255;
        }
    EXPECT_EQ(zero[0], 62);
    EXPECT_EQ(zero[1], 59);
    EXPECT_EQ(top[0], 6);
    EXPECT_EQ(top[1], 16);
}

TEST(Histogram, MatchFindsTheExactRowAndLeavesOutputsWhenNothingIsNear)
{
    int32_t profile[16];
    for (int k = 0; k < 16; ++k)
        profile[k] = Hist_Database[0][41][1 + k];
    int32_t row = -1, dist = -1, cls = -1;
    Hist_Match(0, profile, row, dist, cls);
    // The row comes back as its stored number, so index 41 is reported as 42.
    EXPECT_EQ(row, 42);
    EXPECT_EQ(dist, 0);
    EXPECT_EQ(cls, Hist_Database[0][41][17]);

    // Saved tables, one replaced by a row far from every profile: a profile of all 255 against all 0.
    int saved[186][18];
    std::memcpy(saved, Hist_Database[1], sizeof(saved));
    for (int r = 0; r < 186; ++r)
        for (int k = 0; k < 16; ++k)
            Hist_Database[1][r][1 + k] = 0;
    int32_t far[16];
    for (int k = 0; k < 16; ++k)
        far[k] = 255;
    row = 7, dist = 8, cls = 9;
    Hist_Match(1, far, row, dist, cls);
    // Restored ahead of the checks, as another test reads the same global table.
    std::memcpy(Hist_Database[1], saved, sizeof(saved));
    EXPECT_EQ(row, 7);
    EXPECT_EQ(dist, 8);
    EXPECT_EQ(cls, 9);
}

TEST(Histogram, ProfileText)
{
    int32_t zeros[16] = {};
    std::string expect;
    // Each value takes three places and a comma, 4 * 16 = 64 characters in all.
    for (int k = 0; k < 16; ++k)
        expect += "  0,";
    EXPECT_EQ(Hist_Profile_Text(zeros), expect);
    int32_t mixed[16] = {255, 7, 42};
    EXPECT_EQ(Hist_Profile_Text(mixed).substr(0, 12), "255,  7, 42,");
    EXPECT_EQ(Hist_Profile_Text(mixed).size(), 64u);
}

TEST(Histogram, DrawPaintsOnlyWhenThereIsSomethingToShow)
{
    THistogram h;
    TBitmap g;
    g.SetPixelFormat(pf32bit);
    g.SetSize(256, 80);
    std::memset(g.ScanLine(0), 0, 4 * 256);
    h.Draw(0, g.Canvas());
    EXPECT_EQ(g.ScanLine(0)[0], 0); // nothing painted for an empty histogram
    h.Hist[0][203] = 10;
    h.Stats(0);
    h.Draw(0, g.Canvas());
    // The bar of bin 203 is drawn in its own gray level from the bottom up.
    const uint8_t* bottom_row = g.ScanLine(79);
    EXPECT_EQ(bottom_row[4 * 203 + 2], 203);
    EXPECT_EQ(bottom_row[4 * 203 + 0], 203);
}
