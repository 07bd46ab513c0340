/*
 * Changes the tones of a bitmap in place, through an external correction engine, lookup tables or
 * a trip through integer HSL. The level and tone operations each build or pick a 256-byte table
 * and apply it to the three colour channels alike; the saturation operation builds its table from
 * a spline and applies it to S pixel by pixel. One shared state, created on first use, holds the
 * level table and the engine's function pointers. The engine is brought in by the first correction
 * that needs it and can be unloaded and brought in again, while the level table stays.
 */
#include "VCL_DSP_Effect_Retouch.h"

#include "AutoCorrect.h"

#include "_xGraphics_Lut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

const uint8_t Fx_Tone_Curve[256] = {
    0,   6,   12,  18,  23,  28,  32,  37,  41,  45,  48,  52,  56,  59,  62,  65,  68,  71,  74,  76,
    79,  82,  84,  86,  89,  91,  93,  95,  97,  99,  101, 103, 105, 107, 109, 111, 112, 114, 116, 117,
    119, 121, 122, 124, 125, 127, 128, 129, 131, 132, 133, 135, 136, 137, 139, 140, 141, 142, 144, 145,
    146, 147, 148, 149, 150, 151, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 163, 164, 165,
    166, 167, 168, 169, 170, 171, 171, 172, 173, 174, 175, 176, 176, 177, 178, 179, 180, 180, 181, 182,
    183, 183, 184, 185, 185, 186, 187, 188, 188, 189, 190, 190, 191, 192, 192, 193, 194, 194, 195, 196,
    196, 197, 197, 198, 199, 199, 200, 201, 201, 202, 202, 203, 203, 204, 205, 205, 206, 206, 207, 207,
    208, 209, 209, 210, 210, 211, 211, 212, 212, 213, 213, 214, 214, 215, 215, 216, 216, 217, 217, 218,
    218, 219, 219, 220, 220, 221, 221, 222, 222, 223, 223, 223, 224, 224, 225, 225, 226, 226, 227, 227,
    227, 228, 228, 229, 229, 230, 230, 230, 231, 231, 232, 232, 233, 233, 233, 234, 234, 235, 235, 235,
    236, 236, 237, 237, 237, 238, 238, 238, 239, 239, 240, 240, 240, 241, 241, 241, 242, 242, 243, 243,
    243, 244, 244, 244, 245, 245, 245, 246, 246, 246, 247, 247, 247, 248, 248, 248, 249, 249, 250, 250,
    250, 251, 251, 251, 251, 252, 252, 252, 253, 253, 253, 254, 254, 254, 255, 255};

namespace {

using CorrectFn = int32_t (*)(const TAutoCorrectImage*, const TAutoCorrectArgs*);
using ReleaseFn = void (*)();

// The level table is drawn once, when the state is first asked for, and only read afterwards. Thumbnail
// workers correct photos at the same time, so each call works on a copy of its own, and the engine is
// brought in and released under the lock.
struct RetouchState
{
    // Guards the flag and the two function pointers. The level table needs no lock, as it is
    // written only in the constructor.
    std::mutex lock;
    bool loaded = false; // under lock
    CorrectFn correct = nullptr;
    ReleaseFn release = nullptr;
    TBitmap level;

    RetouchState() { make_level_table(); }

    // The level table is drawn here rather than carried as a picture. Row r is level 90 + r and row 10 the
    // identity. Darker rows are a power curve; brighter rows are a soft-shouldered gain (tanh) that lifts the
    // shadows nearly linearly and rolls off into white, with a slight lift of black at the top level. The
    // gain alone starts too gently just above 100, so a small gamma that fades out toward the top gives those
    // levels their lift. Every row is non-decreasing, keeps 255 at 255 and is at least as bright as the row
    // below.
    void make_level_table()
    {
        level.SetPixelFormat(pf8bit);
        level.SetSize(256, 211);
        for (int r = 0; r < 211; ++r) {
            uint8_t* row = level.ScanLine(r);
            const int lv = 90 + r;
            for (int v = 0; v < 256; ++v) {
                const double x = v / 255.0;
                double out = v;
                if (lv < 100) {
                    // The exponent grows as the level falls. At level 90 it is 1.094, which takes
                    // 128 to 120.
                    out = 255.0 * std::pow(x, 1.0 + (100 - lv) * 0.0094);
                } else if (lv > 100) {
                    // a runs from just above 0 to 1 at level 300. Level 100 must stay out of this
                    // branch: its gain would be 0 and the division by tanh(gain) undefined.
                    const double a = (lv - 100) / 200.0;
                    const double gain = 7.14 * a;
                    const double lift = 1.35 * a;
                    const double gamma = 1.0 / (1.0 + 1.6 * a * std::pow(1.0 - a, 6));
                    // Dividing by tanh(gain) brings white back to exactly 255. Input 0 yields lift
                    // alone, which rounds to 1 from level 175 upward and to 0 below that.
                    out = lift + (255.0 - lift) * std::tanh(gain * std::pow(x, gamma)) / std::tanh(gain);
                }
                row[v] = static_cast<uint8_t>(std::clamp(std::nearbyint(out), 0.0, 255.0));
            }
        }
    }
};

RetouchState& state()
{
    // The language runs the initialisation of a local static once even when several threads arrive
    // together, so no caller sees a half-drawn table.
    static RetouchState s;
    return s;
}

// Brings the engine in: the counterpart of loading the outside library on first use.
CorrectFn load_engine(RetouchState& s)
{
    // The lock covers the lookup only; the caller runs the returned function after it is released,
    // so corrections can overlap.
    std::lock_guard<std::mutex> lock(s.lock);
    if (!s.loaded) {
        s.correct = &AC_Correct;
        s.release = &AC_Release;
        s.loaded = true;
    }
    return s.correct;
}

void force32(TBitmap* b)
{
    if (b && b->PixelFormat() != pf32bit)
        b->SetPixelFormat(pf32bit);
}

int round_even(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

} // namespace

bool Fx_Auto_Correct_Loaded()
{
    RetouchState& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    return s.loaded;
}

bool Fx_Auto_Correct(TBitmap* Bitmap)
{
    if (!Bitmap)
        return false;
    // A bitmap of three rows or fewer counts as done and is returned unchanged. This test comes
    // before the one for an empty bitmap, so it decides first.
    if (Bitmap->Height() <= 3)
        return true;
    if (Bitmap->Empty())
        return false;
    const CorrectFn correct = load_engine(state());
    if (!correct)
        return false;

    const int w = Bitmap->Width();
    const int h = Bitmap->Height();
    // The engine works on a packed 24-bit copy. If it fails, the caller's pixels and format are
    // still as they were.
    TBitmap work;
    work.SetPixelFormat(pf24bit);
    work.SetSize(w, h);
    // A failed allocation shows up as a size other than the one asked for.
    if (work.Width() != w || work.Height() != h)
        return false;
    const int bpp = Bitmap->BytesPerPixel();
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = Bitmap->ScanLine(y);
        uint8_t* dst = work.ScanLine(y);
        if (bpp == 3) {
            std::memcpy(dst, src, static_cast<size_t>(w) * 3);
        } else if (bpp == 4) {
            for (int x = 0; x < w; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
            }
        } else {
            // Other formats, such as 8-bit with a palette, are read through QImage, which resolves
            // each pixel to its colour.
            const QImage& img = Bitmap->Image();
            for (int x = 0; x < w; ++x) {
                QRgb c = img.pixel(x, y);
                dst[3 * x] = static_cast<uint8_t>(qBlue(c));
                dst[3 * x + 1] = static_cast<uint8_t>(qGreen(c));
                dst[3 * x + 2] = static_cast<uint8_t>(qRed(c));
            }
        }
    }

    uint8_t* first = work.ScanLine(0);
    // The three pointers address the blue, green and red byte of the first pixel; the step of 3
    // and the line length lead from there to the other pixels.
    TAutoCorrectImage desc{w, h, work.BytesPerLine(), 3, first, first + 1, first + 2};
    static const int32_t cast_percent = 35;
    TAutoCorrectArgs args{0, 0, 0, 1, 2, &cast_percent, 1, 50, 1, 1.0f, 0, 0, 30, 0, 1.0f, 0, 0, 0};
    // Zero is the engine's success value.
    if (correct(&desc, &args) != 0)
        return false;

    // A 24-bit bitmap keeps its format; the remaining formats leave this function as 32-bit.
    if (bpp == 3) {
        for (int y = 0; y < h; ++y)
            std::memcpy(Bitmap->ScanLine(y), work.ScanLine(y), static_cast<size_t>(w) * 3);
        return true;
    }
    force32(Bitmap);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = work.ScanLine(y);
        uint8_t* dst = Bitmap->ScanLine(y);
        // Byte 3 is skipped, so the alpha already in the bitmap survives.
        for (int x = 0; x < w; ++x) {
            dst[4 * x] = src[3 * x];
            dst[4 * x + 1] = src[3 * x + 1];
            dst[4 * x + 2] = src[3 * x + 2];
        }
    }
    return true;
}

void Fx_Auto_Correct_Unload()
{
    RetouchState& s = state();
    std::lock_guard<std::mutex> lock(s.lock);
    // A second unload does nothing. After an unload the next Fx_Auto_Correct brings the engine in
    // again.
    if (!s.loaded)
        return;
    if (s.release)
        s.release();
    s.correct = nullptr;
    s.release = nullptr;
    s.loaded = false;
}

const TBitmap* Fx_Level_Table()
{
    // The pointer refers to the shared state, so the caller must not delete it; unloading the
    // engine does not affect it.
    return &state().level;
}

void Fx_Level_Apply(TBitmap* Bitmap, int32_t Level)
{
    // Level 100 is the identity, so the bitmap is left alone and is not even converted to 32-bit.
    if (!Bitmap || Level == 100)
        return;
    force32(Bitmap);
    // Levels outside 90..300 use the nearest end: 80 reads row 0, 120 reads row 30, 400 reads row
    // 210.
    const int row = std::clamp(Level - 90, 0, 210);
    const uint8_t* t = state().level.ScanLine(row);
    Bmp_Map_Channels(Bitmap, t, t, t);
}

TCurveCoeffs Fx_Curve_Coeffs(double P0, double P1, double P2, double P3)
{
    // These are the Catmull-Rom coefficients times two, which keeps them free of fractions;
    // Fx_Curve_Eval does the halving. The segment runs from P1 at T = 0 to P2 at T = 1, and P0 and
    // P3 only shape its slopes.
    return TCurveCoeffs{-P0 + 3 * P1 - 3 * P2 + P3, 2 * P0 - 5 * P1 + 4 * P2 - P3, -P0 + P2, 2 * P1};
}

double Fx_Curve_Eval(const TCurveCoeffs& C, double T)
{
    return (C.A * T * T * T + C.B * T * T + C.C * T + C.D) / 2.0;
}

void Fx_Curve_Table(const TCurvePts& Curve, TCurveTable& Table)
{
    std::memset(&Table, 0, sizeof(Table));
    // The end points are doubled because each segment needs a neighbour on both sides. The four
    // segments then join (0,0), the three curve points and (255,255).
    const TPoint pts[7] = {{0, 0}, {0, 0}, Curve[0], Curve[1], Curve[2], {255, 255}, {255, 255}};
    for (int s = 1; s <= 4; ++s) {
        const TCurveCoeffs cx = Fx_Curve_Coeffs(pts[s - 1].X, pts[s].X, pts[s + 1].X, pts[s + 2].X);
        const TCurveCoeffs cy = Fx_Curve_Coeffs(pts[s - 1].Y, pts[s].Y, pts[s + 1].Y, pts[s + 2].Y);
        for (int k = 0; k < 255; ++k) {
            const double t = k / 255.0;
            const int x = std::clamp(round_even(Fx_Curve_Eval(cx, t)), 0, 255);
            const int y = std::clamp(round_even(Fx_Curve_Eval(cy, t)), 0, 255);
            // X and Y are both splines over t, so samples do not hit each input once. A later
            // sample replaces an earlier one at the same x, and inputs that are missed keep their
            // zeros for now.
            Table.Entry[x] = TCurveEntry{x, y};
        }
    }
    // The running maximum fills the missed inputs from the entry before them. It also makes the
    // table non-decreasing: a curve through (127,200) and (200,150) stays high after 127 and does
    // not fall to 150.
    for (int v = 1; v < 256; ++v) {
        Table.Entry[v].X = std::max(Table.Entry[v].X, Table.Entry[v - 1].X);
        Table.Entry[v].Y = std::max(Table.Entry[v].Y, Table.Entry[v - 1].Y);
    }
}

void Fx_RGB_To_HSL_Int(int32_t R, int32_t G, int32_t B, int32_t& H, int32_t& S, int32_t& L)
{
    const int32_t hi = std::max({R, G, B});
    const int32_t lo = std::min({R, G, B});
    L = (hi + lo) / 2;
    if (hi == lo) {
        H = 0;
        S = 0;
        return;
    }
    // Neither divisor can be zero here: hi differs from lo, so their sum lies strictly between 0
    // and 510. For R, G, B = 200, 100, 50 this gives L = 125 and S = 150 * 255 / 250 = 153.
    S = L <= 127 ? (hi - lo) * 255 / (hi + lo) : (hi - lo) * 255 / (510 - hi - lo);
    const int32_t d = (hi - lo) * 255 * 6;
    int32_t h;
    // The factor works out as 42.5 * (G - B) / (hi - lo), so each primary has 85 steps of the hue
    // circle, 42 to either side. For 200, 100, 50 the hue is 14.
    if (R == hi)
        h = (G - B) * 65025 / d;
    else if (G == hi)
        h = (B - R) * 65025 / d + 85;
    else
        h = (R - G) * 65025 / d + 170;
    // Hues just below red come out negative. Magenta, 255, 0, 255, gives -42, then 468, and the
    // mask makes it 212.
    if (h < 0)
        h += 510;
    H = h & 0xFF;
}

void Fx_HSL_To_RGB_Int(int32_t H, int32_t S, int32_t L, int32_t& R, int32_t& G, int32_t& B)
{
    // v is the largest channel and m the smallest, with L halfway between. H, S, L = 14, 153, 125
    // gives v = 199 and m = 51, then sextant 0 with step 48, hence 199, 99, 51: the trip from 200,
    // 100, 50 and back loses a little to truncation.
    const int32_t v = L < 128 ? (L * (S + 256)) >> 8 : L + S - L * S / 255;
    const int32_t m = 2 * L - v;
    if (v <= 0) {
        R = G = B = 0;
        return;
    }
    // H must be 0..255; f then stays at or below 1530 and sextant within 0..5, so the default case
    // is sextant 5.
    const int32_t f = H * 6;
    const int32_t sextant = f / 256;
    const int32_t step = (v - m) * (f % 256) / 256;
    const int32_t mid1 = m + step;
    const int32_t mid2 = v - step;
    switch (sextant) {
    case 0:
        R = v;
        G = mid1;
        B = m;
        break;
    case 1:
        R = mid2;
        G = v;
        B = m;
        break;
    case 2:
        R = m;
        G = v;
        B = mid1;
        break;
    case 3:
        R = m;
        G = mid2;
        B = v;
        break;
    case 4:
        R = mid1;
        G = m;
        B = v;
        break;
    default:
        R = v;
        G = m;
        B = mid2;
        break;
    }
    R &= 0xFF;
    G &= 0xFF;
    B &= 0xFF;
}

void Fx_Hue_Saturation(TBitmap* Bitmap, const TCurvePts& Curve, int32_t HueStep)
{
    if (!Bitmap)
        return;
    // With no hue step and the straight curve the bitmap is left as it is, which also spares it
    // the rounding loss of the trip through HSL.
    if (HueStep == 0 && Curve[0] == TPoint{0, 0} && Curve[1] == TPoint{127, 127} &&
        Curve[2] == TPoint{255, 255})
        return;
    TCurveTable table;
    Fx_Curve_Table(Curve, table);
    force32(Bitmap);
    Bmp_For_Each_Pixel(Bitmap, [&](uint8_t* p) {
        int32_t h, s, l, r, g, b;
        Fx_RGB_To_HSL_Int(p[2], p[1], p[0], h, s, l);
        if (s == 0) // a gray pixel has no hue to saturate; a curve lifting 0 would tint it red
            return;
        s = table.Entry[std::clamp(s, 0, 255)].Y;
        // The mask wraps the hue in both directions: 250 + 10 becomes 4, and 5 - 10 becomes 251.
        h = (h + HueStep) & 0xFF;
        Fx_HSL_To_RGB_Int(h, s, l, r, g, b);
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
    });
}

void Fx_Auto_Tone_Table(int32_t Strength, uint8_t (&Table)[256])
{
    // Integer division truncates toward zero: the exact trunc of Strength / 100 * difference, free of the
    // rounding of 0.58 or 0.84 in binary.
    for (int i = 0; i < 256; ++i)
        Table[i] = static_cast<uint8_t>(i + static_cast<int64_t>(Strength) * (Fx_Tone_Curve[i] - i) / 100);
}

void Fx_Auto_Tone(TBitmap* Bitmap, int32_t Strength)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    uint8_t t[256];
    Fx_Auto_Tone_Table(Strength, t);
    force32(Bitmap);
    Bmp_Map_Channels(Bitmap, t, t, t);
}
