// Two 256-bin histograms of a bitmap (red bytes and green bytes), the figures the automatic retouch judges a
// photo by, and the matching of a coarse 16-bin profile against the built-in reference profiles.
#pragma once

#include "Graphics.h"
#include "Types.h"

#include <cstdint>

struct THistStats
{
    uint8_t Low = 0;          // lowest used bin
    uint8_t High = 0;         // highest used bin
    uint8_t Point98 = 0;      // first bin where the running sum reaches 98 %
    int32_t Profile[16] = {}; // 16-bin sums scaled to 0..255
    uint8_t Mode = 0;
    uint8_t Median = 0; // never computed; stays 0
    uint8_t Mean = 0;
};

class THistogram
{
public:
    THistogram() { Clear(); }
    void Clear();
    // Makes the bitmap 24-bit and counts it: histogram 0 the red bytes, histogram 1 the green bytes.
    void Count_Bitmap(TBitmap* Bitmap);
    void Stats(int Index);
    void Analyse(TBitmap* Bitmap);
    void Draw(uint8_t Index, TCanvas* Canvas) const;

    uint32_t Hist[2][256];
    THistStats Stat[2];
};

constexpr int32_t Hist_Ref_Rows = 186;
// The working copies of the reference tables: row number, 16 profile values, class.
extern int32_t Hist_Database[2][Hist_Ref_Rows][18];
extern int32_t Hist_Database_Count[2];

void Hist_Database_Init();
// Table 0 luminance, 1 saturation. Row, Distance and Class are left as given when no row is nearer than 4080.
void Hist_Match(uint8_t Table, const int32_t (&Profile)[16], int32_t& Row, int32_t& Distance, int32_t& Class);
String Hist_Profile_Text(const int32_t (&Profile)[16]);
String Str_Pad_Left(int32_t Number, int32_t Width);
