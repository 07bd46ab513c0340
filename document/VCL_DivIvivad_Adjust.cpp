/*
 * Changes a bitmap's pixels in place (grey, sepia, tone curve, channel offsets, mirroring, 3 x 3
 * sharpening) and loads PNG pictures from the Qt resources. The adjustments hold no state between
 * calls, so a caller may chain them, though the order affects the picture. Most first bring the
 * bitmap to 32 bits, because their loops count on four bytes per pixel; the tone curve also works
 * on 24 bits. The curve and the offsets are worked out once into 256-entry tables and then applied
 * to the pixels.
 */
#include "VCL_DivIvivad_Adjust.h"

// The pixel loops below are written for the vector unit; -O3 lets the compiler use it with loop epilogues.
#pragma GCC optimize("O3")

#include "VCL_DSP_Effect_Retouch.h"
#include "_xGraphics.h"
#include "_xGraphics_Image.h"

#include "_xGraphics_Lut.h"
#include <QDirIterator>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int round_even(double v)
{
    return static_cast<int>(std::nearbyint(v));
}

// Nine weights, row by row, and their sum, which is the divisor. Dividing by the sum leaves flat
// areas unchanged: in the first preset 28 - 12 = 16, so a flat 100 gives 1600 / 16 = 100.
struct Kernel
{
    int w[9];
    int sum;
};
constexpr Kernel kPresets[2] = {
    {{-2, -1, -2, -1, 28, -1, -2, -1, -2}, 16},
    {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},
};

} // namespace

bool Rnd_Load_Png_Res(TBitmap*& Bmp, const String& Name)
{
    // Program resources live in the Qt resource tree by type and name; names compare without case, so the
    // stored spelling is looked up rather than assumed.
    const QString want = QString::fromStdString(Name);
    QString path;
    // Looks only directly in this folder, not in folders below it; the first name that matches
    // wins.
    QDirIterator it(QStringLiteral(":/PNGIMAGE"), QDir::Files);
    while (it.hasNext()) {
        const QString p = it.next();
        if (it.fileName().compare(want, Qt::CaseInsensitive) == 0) {
            path = p;
            break;
        }
    }
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // Decoding goes into a local bitmap, so a failure leaves the caller's Bmp as it was. A null
    // Bmp gets a new bitmap only after success, and the caller then owns it.
    TBitmap decoded;
    if (Img_Load_Png(&decoded, stream, nullptr, nullptr) == 0)
        return false;
    if (!Bmp)
        Bmp = new TBitmap();
    Bmp->Assign(decoded);
    return true;
}

bool Rnd_Auto_Correct(TBitmap* Bmp)
{
    return Fx_Auto_Correct(Bmp);
}

void Rnd_Grayscale(TBitmap* Bmp)
{
    if (!Bmp)
        return;
    Bmp_Force32(Bmp);
    Bmp_For_Each_Pixel(Bmp, [](uint8_t* p) {
        // The weights add up to 256, so the shift is an exact division and white stays 255. Pure
        // red gives 77 * 255 >> 8 = 76.
        const uint8_t y = static_cast<uint8_t>((77 * p[2] + 150 * p[1] + 29 * p[0]) >> 8);
        p[0] = p[1] = p[2] = y;
    });
}

void Rnd_Sepia(TBitmap* Bmp)
{
    if (!Bmp)
        return;
    Bmp_Force32(Bmp);
    Bmp_For_Each_Pixel(Bmp, [](uint8_t* p) {
        // Blue takes the plain average while green and red are raised: an average of 100 becomes
        // 100, 115, 130 and one of 240 becomes 240, 255, 255.
        const int m = (p[0] + p[1] + p[2]) / 3;
        p[0] = static_cast<uint8_t>(m);
        p[1] = static_cast<uint8_t>(std::min(m + 15, 255));
        p[2] = static_cast<uint8_t>(std::min(m + 30, 255));
    });
}

void Rnd_Tone_Curve(TBitmap* Bmp, TPoint P1, TPoint P2, TPoint P3)
{
    if (!Bmp)
        return;
    // Comes before the early return, so even the neutral curve leaves the bitmap in one of the two
    // formats.
    if (Bmp->PixelFormat() != pf24bit && Bmp->PixelFormat() != pf32bit)
        Bmp->SetPixelFormat(pf24bit);
    if (P1 == TPoint{0, 0} && P2 == TPoint{128, 128} && P3 == TPoint{255, 255})
        return;

    int table[256] = {};
    // Two curve pieces, P1 to P2 and P2 to P3. Each takes four points, and the outer ones repeat
    // the end point where there is no further neighbour.
    const TPoint segs[2][4] = {{P1, P1, P2, P3}, {P1, P2, P3, P3}};
    const int samples = P3.X;
    for (const auto& c : segs) {
        const TCurveCoeffs cx = Fx_Curve_Coeffs(c[0].X, c[1].X, c[2].X, c[3].X);
        const TCurveCoeffs cy = Fx_Curve_Coeffs(c[0].Y, c[1].Y, c[2].Y, c[3].Y);
        // With P3.X at 0 or below the loop does not run, so the division by samples never meets
        // zero.
        for (int k = 0; k < samples; ++k) {
            const double t = static_cast<double>(k) / samples;
            const int x = round_even(Fx_Curve_Eval(cx, t));
            if (x < 0 || x > 255) // a wild control point must not index outside the table
                continue;
            table[x] = round_even(Fx_Curve_Eval(cy, t));
        }
    }
    // Inputs up to P1 take its output value and inputs from P3 on take that of P3. The clamps make
    // a negative P1.X or a P3.X above 255 fill nothing.
    for (int i = 0; i <= std::clamp(P1.X, -1, 255); ++i)
        table[i] = P1.Y;
    for (int i = std::clamp(P3.X, 0, 256); i < 256; ++i)
        table[i] = P3.Y;
    uint8_t lut[256];
    int prev = 0;
    for (int i = 0; i < 256; ++i) {
        int v = std::clamp(table[i], 0, 255);
        // Entries no sample hit are still 0 and take the value before them: 10, 0, 14 becomes 10,
        // 10, 14. The same step keeps the table from ever falling, so a descending curve is
        // flattened, not inverted.
        if (i > 0 && v < prev)
            v = prev;
        lut[i] = static_cast<uint8_t>(v);
        prev = v;
    }

    const int bpp = Bmp->BytesPerPixel();
    const int w = Bmp->Width();
    for (int y = 0; y < Bmp->Height(); ++y) {
        uint8_t* p = Bmp->ScanLine(y);
        for (int x = 0; x < w; ++x, p += bpp) {
            p[0] = lut[p[0]];
            p[1] = lut[p[1]];
            p[2] = lut[p[2]];
        }
    }
}

void Rnd_Channel_Offsets(TBitmap* Bmp, int32_t Step, const int8_t (&Offsets)[3])
{
    if (!Bmp)
        return;
    Bmp_Force32(Bmp);
    if (Offsets[0] == 0 && Offsets[1] == 0 && Offsets[2] == 0)
        return;
    uint8_t t[3][256];
    // Clamping happens here once per value: offset -5 with step 10 turns 30 into 0 and 200 into
    // 150.
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            t[c][v] = static_cast<uint8_t>(std::clamp(v + Offsets[c] * Step, 0, 255));
    Bmp_Map_Channels(Bmp, t[0], t[1], t[2]);
}

void Rnd_Flip(TBitmap* Bmp, uint8_t Kind)
{
    if (!Bmp)
        return;
    Bmp_Force32(Bmp);
    const int w = Bmp->Width();
    const int h = Bmp->Height();
    // Kind 1 mirrors left to right, 2 top to bottom, and 3 does both, a half turn. Whole pixels
    // are reversed as 32-bit units, which needs the conversion above.
    if (Kind == 1 || Kind == 3)
        for (int y = 0; y < h; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(Bmp->ScanLine(y));
            std::reverse(row, row + w);
        }
    if (Kind == 2 || Kind == 3)
        for (int r = 0; r < h / 2; ++r)
            std::swap_ranges(Bmp->ScanLine(r), Bmp->ScanLine(r) + 4 * w, Bmp->ScanLine(h - 1 - r));
}

namespace {

// One 3 x 3 pass with the weights fixed at compile time, so that the row loop runs on the vector unit. Three
// rows of the original pixels are kept while each row is rewritten; only blue, green and red change.
template <int K0, int K1, int K2, int K3, int K4, int K5, int K6, int K7, int K8, int S>
void convolve_3x3(TBitmap* Bmp)
{
    const int w = Bmp->Width();
    const int h = Bmp->Height();
    const size_t n = size_t(w) * 4;
    std::vector<uint8_t> above(Bmp->ScanLine(0), Bmp->ScanLine(0) + n);
    // Needs at least three rows, which Rnd_Convolve checks before calling.
    std::vector<uint8_t> row(Bmp->ScanLine(1), Bmp->ScanLine(1) + n);
    std::vector<uint8_t> below(n);
    std::vector<uint8_t> out(n);
    for (int y = 1; y < h - 1; ++y) {
        std::memcpy(below.data(), Bmp->ScanLine(y + 1), n);
        const uint8_t* a = above.data();
        const uint8_t* c = row.data();
        const uint8_t* b = below.data();
        uint8_t* o = out.data();
        // |sum| stays below 28 * 255 + 12 * 255, inside 16 bits: twice the lanes of 32-bit sums.
        for (size_t i = 4; i + 4 < n; ++i) {
            const int16_t sum =
                int16_t(K0 * a[i - 4] + K1 * a[i] + K2 * a[i + 4] + K3 * c[i - 4] + K4 * c[i] +
                        K5 * c[i + 4] + K6 * b[i - 4] + K7 * b[i] + K8 * b[i + 4]);
            // With the first preset, a centre of 100 among neighbours of 50 gives (2800 - 600) /
            // 16 = 137. Results outside 0..255 are clamped on the next line.
            const int16_t q = int16_t(sum / S);
            o[i] = static_cast<uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
        }
        uint8_t* dst = Bmp->ScanLine(y);
        // The sum was also formed for every fourth byte to keep the loop uniform; here that byte
        // is put back from the original row. The first and last pixel of the row are not written.
        for (size_t i = 4; i + 4 < n; ++i)
            dst[i] = (i & 3) == 3 ? c[i] : o[i];
        // The original of the current row becomes the one above, and the row below becomes
        // current. The bitmap's own row y is already rewritten and could not serve as a neighbour.
        std::swap(above, row);
        std::swap(row, below);
    }
}

} // namespace

void Rnd_Convolve(TBitmap* Bmp, uint8_t Preset)
{
    if (!Bmp || (Preset != 1 && Preset != 2))
        return;
    Bmp_Force32(Bmp);
    const int w = Bmp->Width();
    const int h = Bmp->Height();
    if (w < 3 || h < 3)
        return;
    Bmp->Canvas()->Release();
    // Only the sums are compared with the table. The weights are repeated as template arguments
    // below, so a change to kPresets must be made there too.
    static_assert(kPresets[0].sum == 16 && kPresets[1].sum == 1);
    if (Preset == 1)
        convolve_3x3<-2, -1, -2, -1, 28, -1, -2, -1, -2, 16>(Bmp);
    else
        convolve_3x3<0, -1, 0, -1, 5, -1, 0, -1, 0, 1>(Bmp);
}
