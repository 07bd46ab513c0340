/*
 * Counts the red and green bytes of a bitmap into two histograms, derives figures from them, draws
 * a histogram with its figures, and finds the reference row nearest to a 16-value profile. Analyse
 * counts first, because counting clears the old figures, and then runs Stats on both histograms;
 * Draw reads the stored results and computes no statistics itself. The Profile from Stats has the
 * form and 0..255 scale that Hist_Match compares with the working tables, which are filled during
 * static initialisation.
 */
#include "VCL_DSP_Effect_Histo.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>

extern const int32_t Hist_Ref_Luminance[186][18];
extern const int32_t Hist_Ref_Saturation[186][18];

int32_t Hist_Database[2][Hist_Ref_Rows][18];
int32_t Hist_Database_Count[2] = {0, 0};

namespace {
struct HistInit
{
    // Fills the tables before main runs. A Hist_Match call made earlier, from another static
    // initialiser, sees a row count of 0 and leaves its outputs untouched.
    HistInit() { Hist_Database_Init(); }
} g_hist_init;

int round_even(double v)
{
    // Under the default rounding mode ties go to the even number: 2.5 gives 2, 3.5 gives 4.
    return static_cast<int>(std::nearbyint(v));
}
} // namespace

void Hist_Database_Init()
{
    std::memcpy(Hist_Database[0], Hist_Ref_Luminance, sizeof(Hist_Ref_Luminance));
    std::memcpy(Hist_Database[1], Hist_Ref_Saturation, sizeof(Hist_Ref_Saturation));
    Hist_Database_Count[0] = Hist_Ref_Rows;
    Hist_Database_Count[1] = Hist_Ref_Rows;
}

void THistogram::Clear()
{
    std::memset(Hist, 0, sizeof(Hist));
    Stat[0] = THistStats();
    Stat[1] = THistStats();
}

void THistogram::Count_Bitmap(TBitmap* Bitmap)
{
    Clear();
    if (!Bitmap)
        return;
    // This converts the caller's own bitmap, and it stays 24-bit afterwards. The loop depends on
    // it: three bytes per pixel in the order blue, green, red.
    Bitmap->SetPixelFormat(pf24bit);
    const int w = Bitmap->Width();
    const int h = Bitmap->Height();
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = Bitmap->ScanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            ++Hist[0][p[2]];
            ++Hist[1][p[1]];
        }
    }
}

void THistogram::Stats(int Index)
{
    if (Index < 0 || Index > 1)
        return;
    const uint32_t* h = Hist[Index];
    THistStats& s = Stat[Index];
    s = THistStats();

    uint64_t n = 0;
    for (int i = 0; i < 256; ++i)
        n += h[i];

    if (n > 0) {
        // With 1000 counted pixels the target is 980, so Point98 is the first bin whose running
        // sum is at least 980.
        const double target = 0.98 * static_cast<double>(n);
        uint64_t run = 0;
        for (int i = 0; i < 256; ++i) {
            run += h[i];
            if (static_cast<double>(run) >= target) {
                s.Point98 = static_cast<uint8_t>(i);
                break;
            }
        }
    }

    uint64_t sums[16] = {};
    uint64_t largest = 0;
    for (int k = 0; k < 16; ++k) {
        for (int i = 0; i < 16; ++i)
            sums[k] += h[16 * k + i];
        if (sums[k] > largest)
            largest = sums[k];
    }
    // The fullest group becomes 255 and the others keep their ratio to it: a sum of 200 beside a
    // largest of 400 gives 127.5, rounded to 128. An empty histogram gives zeros instead of a
    // division by zero.
    for (int k = 0; k < 16; ++k)
        s.Profile[k] =
            largest ? round_even(static_cast<double>(sums[k]) * 255.0 / static_cast<double>(largest)) : 0;

    // Bin 255 needs no test, since low already starts there. An empty histogram ends with Low 255
    // above High 0, which also makes its Mode 255 and its Mean 0.
    int low = 255;
    for (int i = 0; i < 255; ++i)
        if (h[i]) {
            low = i;
            break;
        }
    int high = 0;
    for (int i = 255; i >= 1; --i)
        if (h[i]) {
            high = i;
            break;
        }
    s.Low = static_cast<uint8_t>(low);
    s.High = static_cast<uint8_t>(high);

    int mode = low;
    if (high >= low) {
        uint32_t best = 0;
        // The strict comparison lets the lowest bin win when several share the largest count.
        for (int i = low; i <= high; ++i)
            if (h[i] > best) {
                best = h[i];
                mode = i;
            }
    }
    s.Mode = static_cast<uint8_t>(mode);

    uint64_t weighted = 0;
    uint64_t count = 0;
    for (int i = low; i <= high; ++i) {
        weighted += static_cast<uint64_t>(i) * h[i];
        count += h[i];
    }
    s.Mean =
        count ? static_cast<uint8_t>(round_even(static_cast<double>(weighted) / static_cast<double>(count)))
              : 0;
}

void THistogram::Analyse(TBitmap* Bitmap)
{
    Count_Bitmap(Bitmap);
    Stats(0);
    Stats(1);
}

void THistogram::Draw(uint8_t Index, TCanvas* Canvas) const
{
    if (Index > 1 || !Canvas)
        return;
    const uint32_t* h = Hist[Index];
    uint32_t largest = 0;
    for (int i = 0; i < 256; ++i)
        largest = std::max(largest, h[i]);
    if (largest == 0)
        return;
    QPainter* p = Canvas->Painter();
    if (!p)
        return;
    // The drawing fills the whole paint device, so its size sets both scales. From here on each
    // exit must release the canvas.
    const QRect clip = p->device() ? QRect(0, 0, p->device()->width(), p->device()->height()) : QRect();
    const int width = clip.width();
    const int bottom = clip.height();
    if (width <= 0 || bottom <= 0) {
        Canvas->Release();
        return;
    }
    p->fillRect(clip, QColor(0xA6, 0xCA, 0xF0)); // sky blue
    p->setPen(QColor(0, 0, 0));
    p->drawRect(clip.adjusted(0, 0, -1, -1));
    for (int x = 0; x < width; ++x) {
        // On a device 512 wide the last column, x = 511, gives 255.5, which rounds to 256; the cap
        // keeps the index inside the histogram.
        int bin = std::min(255, round_even(static_cast<double>(x) * 256.0 / width));
        int height = round_even(static_cast<double>(bottom) * h[bin] / largest);
        p->setPen(QColor(bin, bin, bin));
        p->drawLine(x, bottom, x, bottom - height);
    }
    p->setPen(QColor(255, 0, 0));
    for (int bin = 0; bin < 256; bin += 10) {
        int x = bin * width / 256;
        int tick = (bin % 50 == 0) ? 8 : 4;
        p->drawLine(x, bottom, x, bottom - tick);
    }
    for (int k = 1; k <= 4; ++k) {
        int y = bottom * k / 5;
        p->drawLine(0, y, width, y);
    }
    QFont font(QString::fromUtf8("굴림체"));
    font.setPixelSize(11);
    p->setFont(font);
    const THistStats& s = Stat[Index];
    auto text = [&](int x, int y, const char* label, int value) {
        // drawText takes the baseline, so 10 is added to let callers give roughly the top of the
        // text.
        p->drawText(QPoint(x, y + 10), QString::fromUtf8(label) + QString::number(value));
    };
    text(5, 5, "Max  ", s.High);
    text(60, 5, "M99  ", s.Point98);
    text(5, 15, "Mean ", s.Mean);
    text(60, 15, "Mode ", s.Mode);
    text(115, 15, "Medi ", s.Median);
    text(5, 25, "AVG  ", round_even((s.Point98 + s.Mean + s.Mode) / 3.0));
    Canvas->Release();
}

void Hist_Match(uint8_t Table, const int32_t (&Profile)[16], int32_t& Row, int32_t& Distance, int32_t& Class)
{
    if (Table > 1)
        return;
    // 4080 is 16 * 255, the largest distance two profiles of 0..255 can have. Because the test
    // below is strict, a row that far away never matches, and of equally near rows the first wins.
    float best = 4080.0f;
    int best_row = -1;
    for (int r = 0; r < Hist_Database_Count[Table]; ++r) {
        float d = 0.0f;
        for (int k = 0; k < 16; ++k)
            d += static_cast<float>(std::abs(Hist_Database[Table][r][1 + k] - Profile[k]));
        if (d < best) {
            best = d;
            best_row = r;
        }
    }
    if (best_row < 0)
        return;
    // Row counts from 1, while best_row is an index from 0.
    Row = best_row + 1;
    Class = Hist_Database[Table][best_row][17];
    Distance = round_even(best);
}

String Str_Pad_Left(int32_t Number, int32_t Width)
{
    String s = std::to_string(Number);
    // A number wider than Width is kept whole: 1234 at width 3 stays 1234.
    while (static_cast<int32_t>(s.size()) < Width)
        s.insert(s.begin(), ' ');
    return s;
}

String Hist_Profile_Text(const int32_t (&Profile)[16])
{
    String out;
    for (int k = 0; k < 16; ++k)
        out += Str_Pad_Left(Profile[k], 3) + ",";
    return out;
}
