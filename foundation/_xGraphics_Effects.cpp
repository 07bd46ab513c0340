/*
 * Changes a bitmap's pixels in place, either through 256-entry lookup tables, through a trip to
 * HSL and back for each pixel, or through a neighbourhood sum for sharpening. Fx_Preset_Apply and
 * Fx_Auto_Retouch pick a filter by number, while Fx_Retouch_Machine first measures the photo with
 * Fx_Analyse and then feeds the resulting classes into a fixed chain of filters. The pixel loops
 * step four bytes at a time in blue, green, red order, so Bmp_Force32 has to run before them.
 * Fx_Machine and Fx_Color_Presets hold the shared parameters, and the filters here only read them.
 */
#include "_xGraphics_Effects.h"

#include "VCL_DSP_Effect_Histo.h"
#include "VCL_DSP_Effect_Retouch.h"
#include "_xGraphics.h"

#include "_xGraphics_Lut.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

bool Fx_Retouch_Preview = false;

// In field order: level base 125 and step 10, the tone curve, the saturation curve, hue step 0,
// contrast 0 and sharpen mode 1. The 170 in the middle of the saturation curve is only a starting
// value, as Fx_Retouch_Machine replaces it for each photo.
TMachineParams Fx_Machine = {
    125, 10, {{{32, 20}, {126, 122}, {255, 250}}}, {{{0, 0}, {127, 170}, {255, 255}}}, 0, 0, 1};

// Fx_Color_Preset counts rows from 1, so preset 4 is element 3 here: saturation -40, hue 8, then
// the three curves starting at offsets 2, 8 and 14.
const int32_t Fx_Color_Presets[14][20] = {
    {3, 0, 42, 48, 167, 211, 255, 255, 42, 48, 167, 211, 255, 255, 42, 48, 167, 211, 255, 255},
    {-38, 0, 73, 63, 211, 214, 251, 244, 81, 70, 211, 214, 251, 244, 47, 45, 211, 214, 251, 244},
    {-23, 0, 71, 105, 129, 214, 246, 255, 96, 117, 125, 221, 208, 255, 104, 128, 146, 208, 202, 255},
    {-40, 8, 93, 45, 192, 158, 252, 178, 93, 45, 192, 158, 252, 178, 93, 45, 200, 144, 252, 178},
    {20, 0, 37, 39, 128, 149, 251, 255, 37, 39, 132, 135, 251, 255, 37, 39, 129, 146, 248, 250},
    {0, 0, 0, 0, 128, 131, 252, 209, 0, 0, 127, 127, 253, 245, 0, 0, 127, 127, 242, 245},
    {-1, 0, 71, 55, 150, 117, 220, 176, 76, 51, 147, 116, 197, 191, 63, 52, 140, 126, 204, 203},
    {0, 0, 0, 0, 130, 126, 255, 168, 0, 0, 131, 132, 252, 230, 0, 0, 67, 58, 250, 255},
    {-79, 0, 0, 0, 124, 123, 253, 239, 0, 0, 124, 123, 255, 255, 0, 0, 124, 123, 255, 255},
    {0, 5, 0, 0, 145, 179, 250, 217, 26, 28, 93, 119, 173, 221, 0, 0, 113, 105, 174, 211},
    {0, 5, 20, 21, 147, 182, 247, 236, 26, 28, 111, 111, 235, 253, 0, 0, 114, 134, 250, 247},
    {0, 5, 36, 42, 148, 150, 245, 172, 70, 40, 151, 134, 242, 244, 0, 0, 153, 110, 250, 247},
    {-68, 0, 51, 63, 97, 162, 235, 200, 51, 63, 125, 184, 236, 214, 51, 63, 96, 172, 233, 208},
    {-100, 0, 0, 0, 127, 127, 252, 229, 0, 0, 127, 127, 231, 248, 0, 0, 131, 141, 213, 247},
};

namespace {

int round_even(double v)
{
    // Under the default rounding mode ties go to the even neighbour, so 127.5 gives 128 and 2.5
    // gives 2. Replacing this with std::round would shift some table entries by one.
    return static_cast<int>(std::nearbyint(v));
}
uint8_t clamp_byte(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

bool is_identity(const TCurvePts& c)
{
    // Only the exact midpoint 128,128 counts as identity. A curve through 127,127 still goes
    // through the table.
    return c[0] == TPoint{0, 0} && c[1] == TPoint{128, 128} && c[2] == TPoint{255, 255};
}

// Reads six consecutive integers, so the pointer must have three full x, y pairs behind it.
TCurvePts curve_of(const int32_t* xy)
{
    TCurvePts c;
    for (int i = 0; i < 3; ++i)
        c[i] = TPoint{xy[2 * i], xy[2 * i + 1]};
    return c;
}

// Clamps a mark rectangle to the bitmap; right and bottom stay inclusive.
bool clamp_mark(const TBitmap* b, const TRect& r, TRect& out)
{
    // A mark lying past the right or bottom edge comes out inverted and is refused: with width
    // 100, Left 120 stays 120 while Right becomes 99. When the result is false, the caller must
    // not use the output rectangle.
    if (!b || b->Empty())
        return false;
    out.Left = std::max(0, r.Left);
    out.Top = std::max(0, r.Top);
    out.Right = std::clamp(r.Right, 0, b->Width() - 1);
    out.Bottom = std::clamp(r.Bottom, 0, b->Height() - 1);
    return out.Left <= out.Right && out.Top <= out.Bottom;
}

} // namespace

void Fx_Preset_Apply(TBitmap* Bitmap, TRetouchType Kind)
{
    if (!Bitmap)
        return;
    // Maps rtSF0 to rtSF9 to one-based preset rows, so rtSF2 takes row 4 and rtSF8 row 14. A 0
    // means the automatic correction alone. The lookup subtracts rtSF0, so the ten enum values
    // must stay consecutive and in this order.
    static const int sf_rows[10] = {0, 1, 4, 5, 6, 7, 9, 10, 14, 0};
    switch (Kind) {
    case rtSharpen:
        Fx_Sharpen(Bitmap, 1);
        break;
    case rtPerfect:
    case rtAll:
        Fx_Auto_Correct(Bitmap);
        break;
    case rtCurve:
        // Lifts the midtones, 116 becoming 137, while black and white stay fixed.
        Fx_Curve_Apply(Bitmap, TCurvePts{{{0, 0}, {116, 137}, {255, 255}}});
        break;
    case rtSF0:
    case rtSF1:
    case rtSF2:
    case rtSF3:
    case rtSF4:
    case rtSF5:
    case rtSF6:
    case rtSF7:
    case rtSF8:
    case rtSF9: {
        Fx_Auto_Correct(Bitmap);
        const int row = sf_rows[Kind - rtSF0];
        if (row)
            Fx_Color_Preset(Bitmap, row);
        break;
    }
    default:
        break;
    }
}

// A mode above 2 leaves the photo as it is.
void Fx_Auto_Retouch(TBitmap* Bitmap, uint8_t Mode)
{
    switch (Mode) {
    case 0:
        Fx_Auto_Correct(Bitmap);
        break;
    case 1:
        Fx_Retouch_Machine(Bitmap);
        break;
    case 2:
        Fx_Auto_Tone(Bitmap, 30);
        break;
    default:
        break;
    }
}

// The analysis comes first, so the level and saturation classes describe the photo before any
// filter has touched it. Each later step works on the result of the one before, so reordering them
// changes the picture.
void Fx_Retouch_Machine(TBitmap* Bitmap)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    THAnalysis a;
    Fx_Analyse(Bitmap, nullptr, nullptr, a);
    // The analysis only permits the attempt. Fx_White_Balance applies its own tests and may still
    // leave the colours alone, and neither its answer nor its text is used here.
    if (a.Balance) {
        String info;
        Fx_White_Balance(Bitmap, 220, info);
    }
    // With base 125 and step 10, class 3 gives level 155. A base of exactly 100 turns this step
    // off whatever the class is.
    if (Fx_Machine.Level_Base != 100)
        Fx_Level_Apply(Bitmap, Fx_Machine.Level_Base + a.Level_Index * Fx_Machine.Level_Step);
    Fx_Curve_Apply(Bitmap, Fx_Machine.Tone);
    // Works on a copy so that the shared parameters survive for the next photo. Class -2 puts the
    // middle of the curve at 150, and class 9 would give 260 and is held at 255.
    TCurvePts sat = Fx_Machine.Sat;
    sat[1].Y = std::clamp(170 + 10 * a.Sat_Index, 0, 255);
    Fx_Hue_Saturation(Bitmap, sat, Fx_Machine.Hue_Step);
    if (Fx_Machine.Contrast != 0)
        Fx_Contrast(Bitmap, Fx_Machine.Contrast);
    Fx_Sharpen(Bitmap, static_cast<uint8_t>(Fx_Machine.Sharpen));
}

// Measures a reduced working copy, so the photo keeps its pixel values, though it is converted to
// 32 bits on the way. Result is reset first, so a null bitmap yields the default analysis. Either
// graph may be null, in which case its histogram is not drawn.
void Fx_Analyse(TBitmap* Bitmap, TBitmap* Graph0, TBitmap* Graph1, THAnalysis& Result)
{
    Result = THAnalysis();
    if (!Bitmap)
        return;
    Bmp_Force32(Bitmap);
    TBitmap work;
    if (Bitmap->Width() >= 100 || Bitmap->Height() >= 100)
        Bmp_Resample_Fit(Bitmap, &work, 100, 0);
    else
        work.Assign(*Bitmap);
    Bmp_Force32(&work);
    Bmp_For_Each_Pixel(&work, [](uint8_t* p) {
        // The weights add up to 256, so the shift by 8 keeps white at exactly 255 and needs no
        // clamp.
        const int y = (77 * p[2] + 150 * p[1] + 29 * p[0]) >> 8;
        p[2] = static_cast<uint8_t>(y);
        p[1] = static_cast<uint8_t>(Fx_Saturation_Of(y, p[1], p[0]));
    });

    THistogram hist;
    hist.Analyse(&work);
    if (Graph0)
        hist.Draw(0, Graph0->Canvas());
    if (Graph1)
        hist.Draw(1, Graph1->Canvas());

    const THistStats& l = hist.Stat[0];
    const THistStats& s = hist.Stat[1];
    // Both gaps are required. Modes of 200 and 20 with means of 140 and 60 differ by 180 and 80
    // and ask for balancing; with means of 140 and 100 they would not.
    Result.Balance = std::abs(l.Mode - s.Mode) > 150 && std::abs(l.Mean - s.Mean) > 50;

    int32_t lrow = 0, ldist = 0, lclass = 0;
    Hist_Match(0, l.Profile, lrow, ldist, lclass);
    // A poor match is trusted only by half: class 7 becomes 3 and class 4 becomes 2. Classes of 3
    // or less, negative ones included, pass unchanged. The text below prints the halved class.
    if (ldist > 500 && lclass > 3)
        lclass /= 2;
    Result.Level_Index = lclass;
    Result.Level_Err = ldist;

    int32_t srow = 0, sdist = 0, sclass = 0;
    Hist_Match(1, s.Profile, srow, sdist, sclass);
    Result.Sat_Index = sclass;
    Result.Sat_Err = sdist;

    auto n = [](int32_t v) { return std::to_string(v); };
    Result.Info = "LH:" + Hist_Profile_Text(l.Profile) + " " + "\r\n" + "CH:" + Hist_Profile_Text(s.Profile) +
                  " " + "\r\n" + "LInx:" + n(Result.Level_Index) + "/ " + "Database: " + "Lvl: ID " +
                  n(lrow) + "," + "Inx " + n(lclass) + "," + "Err " + n(ldist) + " / " + "Sat: ID " +
                  n(srow) + "," + "Inx " + n(sclass) + "," + "Err " + n(sdist);
    // The note is judged on the class as it now stands, so a class halved to 3 or less carries none.
    if (ldist > 500 && lclass > 3)
        Result.Info += " Readjust LvlInx";
}

// Scales each channel so that a near-white reference pixel becomes pure white. Returns true only
// if the colours were rescaled. Info is filled in even when the photo is refused, and the
// conversion to 32 bits also remains then.
bool Fx_White_Balance(TBitmap* Bitmap, int32_t Threshold, String& Info)
{
    if (!Bitmap || Bitmap->Empty())
        return false;
    Bmp_Force32(Bitmap);
    int rr = 0, rg = 0, rb = 0;
    Bmp_For_Each_Pixel(Bitmap, [&](uint8_t* p) {
        // A pixel replaces the reference only if it is brighter in all three channels, so the
        // reference is always one real pixel and depends on the scan order. After 200, 200, 200 a
        // pixel of 255, 255, 199 is passed over.
        if (p[2] > rr && p[1] > rg && p[0] > rb) {
            rr = p[2];
            rg = p[1];
            rb = p[0];
        }
    });
    const int avg = round_even((rr + rg + rb) / 3.0);
    const int hi = std::max({rr, rg, rb});
    const int lo = std::min({rr, rg, rb});
    const int dmax = hi - lo;
    Info = "Avg:" + std::to_string(avg) + ", " + "DMax:" + std::to_string(dmax);
    // The reference must be bright enough and nearly neutral, with at most 20 between its
    // channels.
    if (avg < Threshold || dmax > 20)
        return false;
    // Refuses a reference with one channel above 250 and another below 250, such as 252, 240, 245,
    // even though its spread of 12 passed the test above.
    if (hi > 250 && lo < 250)
        return false;
    // A black reference channel (only reachable with a threshold of 0 or less) would divide by zero; its
    // limit, 0 for 0 and white for the rest, stands in.
    auto scale = [](int i, int ref) {
        return ref ? clamp_byte(round_even(i / static_cast<double>(ref) * 255.0))
                   : static_cast<uint8_t>(i ? 255 : 0);
    };
    // With a reference red of 240, an input of 120 gives 127.5 and so 128, while 240 and
    // everything above it become 255.
    uint8_t tr[256], tg[256], tb[256];
    for (int i = 0; i < 256; ++i) {
        tr[i] = scale(i, rr);
        tg[i] = scale(i, rg);
        tb[i] = scale(i, rb);
    }
    Bmp_For_Each_Pixel(Bitmap, [&](uint8_t* p) {
        p[0] = tb[p[0]];
        p[1] = tg[p[1]];
        p[2] = tr[p[2]];
    });
    return true;
}

// Mode 1 uses all eight neighbours and mode 2 only the four direct ones. The outermost pixel rows
// and columns have no full neighbourhood and stay unchanged.
void Fx_Sharpen(TBitmap* Bitmap, uint8_t Mode)
{
    if (!Bitmap || (Mode != 1 && Mode != 2))
        return;
    Bmp_Force32(Bitmap);
    const int w = Bitmap->Width();
    const int h = Bitmap->Height();
    if (w < 3 || h < 3)
        return;
    // Neighbours are read from this copy because the rows above and the pixels to the left are
    // already overwritten in the bitmap. It must be taken after the conversion, as the offsets
    // assume four bytes per pixel.
    TBitmap src;
    src.Assign(*Bitmap);
    for (int y = 1; y < h - 1; ++y) {
        const uint8_t* up = src.ScanLine(y - 1);
        const uint8_t* mid = src.ScanLine(y);
        const uint8_t* dn = src.ScanLine(y + 1);
        uint8_t* out = Bitmap->ScanLine(y);
        for (int x = 1; x < w - 1; ++x)
            for (int c = 0; c < 3; ++c) {
                const int i = 4 * x + c;
                const int edges = up[i] + dn[i] + mid[i - 4] + mid[i + 4];
                int v;
                // Both kernels sum to their divisor, so flat areas keep their value. A pixel of
                // 110 among neighbours of 100 becomes 1880 / 16 = 117 in mode 1 and 260 / 2 = 130
                // in mode 2.
                if (Mode == 1) {
                    const int corners = up[i - 4] + up[i + 4] + dn[i - 4] + dn[i + 4];
                    v = (28 * mid[i] - edges - 2 * corners) / 16;
                } else {
                    v = (6 * mid[i] - edges) / 2;
                }
                out[i] = clamp_byte(v);
            }
    }
}

void Fx_Contrast(TBitmap* Bitmap, int32_t Contrast)
{
    if (!Bitmap)
        return;
    uint8_t t[256];
    // Stretches values around 127. With contrast 30, 177 becomes 192 and 227 reaches 257 and is
    // cut to 255. Contrast 0 changes nothing, and -100 flattens everything to 127.
    for (int i = 0; i < 256; ++i)
        t[i] = clamp_byte(round_even((i - 127) * (Contrast + 100) / 100.0 + 127));
    Bmp_Force32(Bitmap);
    Bmp_Map_Channels(Bitmap, t, t, t);
}

// Takes channels from 0 to 255 and returns all three results on the same scale, so the full hue
// circle is 255 rather than 360.
void Fx_RGB_To_HSL(double R, double G, double B, double& H, double& S, double& L)
{
    const double hi = std::max({R, G, B});
    const double lo = std::min({R, G, B});
    L = (hi + lo) / 2.0;
    // Grey has no hue, and without this exit both hue and saturation could divide by zero.
    if (hi == lo) {
        S = 0;
        H = 0;
        return;
    }
    S = L < 128 ? (hi - lo) * 255.0 / (hi + lo) : (hi - lo) * 255.0 / (511.0 - hi - lo);
    const double d = hi - lo;
    double h;
    if (R == hi)
        h = (G - B) / d;
    else if (G == hi)
        h = (B - R) / d + 2;
    else
        h = (R - G) / d + 4;
    // One sixth of the circle is 42.5. Blue lands at 4 * 42.5 = 170; magenta starts at -42.5 and
    // is wrapped to 212.5.
    h *= 42.5;
    if (h < 0)
        h += 255;
    if (h > 255)
        h -= 255;
    H = h;
}

// Returns one channel for a hue already shifted for that channel: it rises from M1 to M2 up to
// 42.5, holds until 127.5, falls until 170 and then stays at M1. The wrap is done once, so H must
// lie between -255 and 510.
int32_t Fx_Hue_Value(double H, double M2, double M1)
{
    if (H > 255)
        H -= 255;
    if (H < 0)
        H += 255;
    double v;
    if (H < 42.5)
        v = M1 + (M2 - M1) * H / 42.5;
    else if (H < 127.5)
        v = M2;
    else if (H < 170)
        v = M1 + (M2 - M1) * (170 - H) / 42.5;
    else
        v = M1;
    return round_even(v * 255.0);
}

void Fx_HSL_To_RGB(double H, double S, double L, int32_t& R, int32_t& G, int32_t& B)
{
    if (S == 0) {
        R = G = B = round_even(L);
        return;
    }
    // m2 and m1 are the largest and smallest channel as fractions of 1. L 100 with S 127.5 gives
    // about 0.588 and 0.196, that is 150 and 50.
    const double m2 = L >= 128 ? (S + L - S * L / 255.0) / 255.0 : L * (S + 255.0) / 65025.0;
    const double m1 = L / 127.5 - m2;
    R = Fx_Hue_Value(H + 85, m2, m1);
    G = Fx_Hue_Value(H, m2, m1);
    B = Fx_Hue_Value(H - 85, m2, m1);
}

void Fx_Saturation_Hue(TBitmap* Bitmap, int32_t Saturation, int32_t Hue)
{
    if (!Bitmap)
        return;
    Bmp_Force32(Bitmap);
    Bmp_For_Each_Pixel(Bitmap, [&](uint8_t* p) {
        double h, s, l;
        Fx_RGB_To_HSL(p[2], p[1], p[0], h, s, l);
        // Saturation is a percentage added to 100: -38 keeps 62 % and -100 leaves grey. Pixels
        // that are already grey have saturation 0 and are unaffected by either setting.
        s = (Saturation + 100) * s / 100.0;
        if (s >= 255)
            s = 255;
        else if (!(s > 0))
            s = 0;
        h += Hue;
        int32_t r, g, b;
        Fx_HSL_To_RGB(h, s, l, r, g, b);
        p[0] = static_cast<uint8_t>(b & 0xFF);
        p[1] = static_cast<uint8_t>(g & 0xFF);
        p[2] = static_cast<uint8_t>(r & 0xFF);
    });
}

int32_t Fx_Saturation_Of(int32_t A, int32_t B, int32_t C)
{
    const int32_t hi = std::max({A, B, C});
    const int32_t lo = std::min({A, B, C});
    // Black and white would otherwise divide by zero. For 200, 100, 50 the lightness is 125 and
    // the result 150 * 255 / 250 = 153.
    if (hi == lo)
        return 0;
    const int32_t l = (hi + lo) / 2;
    return l >= 128 ? (hi - lo) * 255 / (510 - hi - lo) : (hi - lo) * 255 / (hi + lo);
}

void Fx_Color_Preset(TBitmap* Bitmap, int32_t Row)
{
    if (!Bitmap || Row < 1 || Row > 14)
        return;
    const int32_t* r = Fx_Color_Presets[Row - 1];
    // The curves act on the already shifted colours, so swapping the two calls would give a
    // different look.
    Fx_Saturation_Hue(Bitmap, r[0], r[1]);
    Fx_Curve_RGB(Bitmap, curve_of(r + 2), curve_of(r + 8), curve_of(r + 14));
}

void Fx_Curve_Apply(TBitmap* Bitmap, const TCurvePts& Curve)
{
    // An identity curve returns before the conversion, so the bitmap also keeps its pixel format.
    if (!Bitmap || is_identity(Curve))
        return;
    auto table = std::make_unique<TCurveTable>();
    Fx_Curve_Table(Curve, *table);
    uint8_t t[256];
    for (int i = 0; i < 256; ++i)
        t[i] = clamp_byte(table->Entry[i].Y);
    Bmp_Force32(Bitmap);
    Bmp_Map_Channels(Bitmap, t, t, t);
}

void Fx_Curve_RGB(TBitmap* Bitmap, const TCurvePts& Red, const TCurvePts& Green, const TCurvePts& Blue)
{
    // The shortcut needs all three curves to be identity; otherwise each channel goes through its
    // table.
    if (!Bitmap || (is_identity(Red) && is_identity(Green) && is_identity(Blue)))
        return;
    uint8_t t[3][256];
    const TCurvePts* curves[3] = {&Red, &Green, &Blue};
    auto table = std::make_unique<TCurveTable>();
    for (int c = 0; c < 3; ++c) {
        Fx_Curve_Table(*curves[c], *table);
        for (int i = 0; i < 256; ++i)
            t[c][i] = clamp_byte(table->Entry[i].Y);
    }
    Bmp_Force32(Bitmap);
    Bmp_Map_Channels(Bitmap, t[2], t[1], t[0]); // tables are red, green, blue
}

// Picks pair Index, 1 to 3, out of a text such as "0,0 116,137 255,255", where index 2 gives
// 116,137. Another index leaves Point untouched; unusable text gives the default for that index.
void Fx_Curve_Point_Parse(const String& Text, int32_t Index, TPoint& Point)
{
    static const TPoint defaults[3] = {{0, 0}, {127, 127}, {255, 255}};
    if (Index < 1 || Index > 3)
        return;
    Point = defaults[Index - 1];
    size_t b = Text.find_first_not_of(" \t\r\n");
    size_t e = Text.find_last_not_of(" \t\r\n");
    if (b == String::npos)
        return;
    const String t = Text.substr(b, e - b + 1);
    // Exactly three commas and two blanks are accepted, so a blank after a comma makes the whole
    // text fall back to the default.
    if (std::count(t.begin(), t.end(), ',') != 3 || std::count(t.begin(), t.end(), ' ') != 2)
        return;
    // Three pairs "x,y x,y x,y": x up to its comma, y up to the next blank (the last y to the end).
    size_t pos = 0;
    for (int i = 1; i <= 3; ++i) {
        size_t comma = t.find(',', pos);
        if (comma == String::npos)
            return;
        size_t blank = i < 3 ? t.find(' ', comma) : t.size();
        if (blank == String::npos)
            return;
        const String xs = t.substr(pos, comma - pos);
        const String ys = t.substr(comma + 1, blank - comma - 1);
        if (i == Index) {
            char* end = nullptr;
            // Only a whole 32-bit number counts; anything else keeps the default point.
            auto valid = [](const String& t, long v, const char* end) {
                return !t.empty() && !*end && v >= INT32_MIN && v <= INT32_MAX;
            };
            // strtol sets errno on overflow but does not clear it on success, so an older error
            // would make a good number look invalid.
            errno = 0;
            long x = std::strtol(xs.c_str(), &end, 10);
            if (!valid(xs, x, end) || errno)
                return;
            long y = std::strtol(ys.c_str(), &end, 10);
            if (!valid(ys, y, end) || errno)
                return;
            Point = TPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)};
            return;
        }
        pos = blank + 1;
    }
}

void Fx_Lighten_Rect(TBitmap* Bitmap, const TRect& Rect)
{
    TRect r;
    if (!clamp_mark(Bitmap, Rect, r))
        return;
    Bmp_Force32(Bitmap);
    for (int y = r.Top; y <= r.Bottom; ++y) {
        uint8_t* p = Bitmap->ScanLine(y) + 4 * r.Left;
        // Averaging with 240 turns black into 120, leaves 240 alone and brings 255 down to 247.
        for (int x = r.Left; x <= r.Right; ++x, p += 4)
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>((p[c] + 240) >> 1);
    }
}

void Fx_Tint_Rect(TBitmap* Bitmap, const TRect& Rect, TColor Colour)
{
    TRect r;
    if (!clamp_mark(Bitmap, Rect, r))
        return;
    Bmp_Force32(Bitmap);
    // TColor keeps red in its low byte, whereas the pixel starts with blue, hence the crossed
    // order below.
    const int cr = Colour & 0xFF, cg = (Colour >> 8) & 0xFF, cb = (Colour >> 16) & 0xFF;
    for (int y = r.Top; y <= r.Bottom; ++y) {
        uint8_t* p = Bitmap->ScanLine(y) + 4 * r.Left;
        for (int x = r.Left; x <= r.Right; ++x, p += 4) {
            p[0] = static_cast<uint8_t>((cb + p[0]) >> 1);
            p[1] = static_cast<uint8_t>((cg + p[1]) >> 1);
            p[2] = static_cast<uint8_t>((cr + p[2]) >> 1);
        }
    }
}

void Fx_Dotted_Rect(TBitmap* Bitmap, const TRect& Rect, TColor Colour)
{
    TRect r;
    if (!clamp_mark(Bitmap, Rect, r))
        return;
    Bmp_Force32(Bitmap);
    auto put = [&](int x, int y) {
        uint8_t* p = Bitmap->ScanLine(y) + 4 * x;
        p[0] = static_cast<uint8_t>((Colour >> 16) & 0xFF);
        p[1] = static_cast<uint8_t>((Colour >> 8) & 0xFF);
        p[2] = static_cast<uint8_t>(Colour & 0xFF);
    };
    // Dots sit on odd bitmap coordinates, not on offsets from the rectangle: from 4 to 9 the
    // columns 5, 7 and 9 are set. The side loop leaves out the top and bottom rows, which are
    // handled here.
    for (int x = r.Left; x <= r.Right; ++x)
        if (x & 1) {
            put(x, r.Top);
            put(x, r.Bottom);
        }
    for (int y = r.Top + 1; y < r.Bottom; ++y)
        if (y & 1) {
            put(r.Left, y);
            put(r.Right, y);
        }
}

void Fx_Balance_Tables(int32_t Amount, TColor Color1, TColor Color2, uint8_t (&Tables)[3][256])
{
    // Treats each byte as signed, so 0xFF counts as -1 and can raise a channel instead of lowering
    // it.
    auto sb = [](uint32_t v, int byte) {
        return static_cast<int>(static_cast<int8_t>((v >> (8 * byte)) & 0xFF));
    };
    const uint32_t a = static_cast<uint32_t>(Amount);
    for (int c = 0; c < 3; ++c) {
        // With amount byte 1, first colour byte 55 and the rest zero, k is 200 and 128 maps to
        // 100. With amount byte -1, k is 310 and 128 maps to 156.
        const double k = 255.0 - sb(a, c) * sb(Color1, c) - sb(a, 3) * sb(Color1, 3) -
                         sb(a, c) * sb(Color2, c) - sb(a, c) * sb(Color2, 3);
        for (int i = 0; i < 256; ++i)
            Tables[c][i] = clamp_byte(round_even(k / 255.0 * i));
    }
}

void Fx_Color_Balance_Rect(TBitmap* Bitmap, const TRect& Rect, int32_t Amount, TColor Color1, TColor Color2)
{
    // Two zero colours make k 255 in every table, which changes nothing, so the work is skipped.
    if (!Bitmap || Bitmap->Empty() || (Color1 == 0 && Color2 == 0))
        return;
    uint8_t t[3][256];
    Fx_Balance_Tables(Amount, Color1, Color2, t);
    Bmp_Force32(Bitmap);
    // A rectangle reaching past the bitmap is cut to it: writing outside the rows would corrupt memory.
    const int left = std::max(0, Rect.Left), top = std::max(0, Rect.Top);
    const int right = std::min(Bitmap->Width(), Rect.Right), bottom = std::min(Bitmap->Height(), Rect.Bottom);
    for (int y = top; y < bottom; ++y) {
        uint8_t* p = Bitmap->ScanLine(y) + 4 * left;
        for (int x = left; x < right; ++x, p += 4) {
            p[2] = t[0][p[2]];
            p[1] = t[1][p[1]];
            p[0] = t[2][p[0]];
        }
    }
}
