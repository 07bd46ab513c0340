// The three resampling filters of the bitmap toolkit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <thread>
#include <vector>

#include "Host.h"
#include "_xGraphics.h"
#include "_xTypes.h"

#pragma GCC optimize("O3")

namespace {
inline uint32_t* Row(TBitmap* bmp, int y)
{
    return reinterpret_cast<uint32_t*>(bmp->ScanLine(y));
}
inline const uint32_t* CRow(const TBitmap* bmp, int y)
{
    return reinterpret_cast<const uint32_t*>(bmp->ScanLine(y));
}

// Val_Clamp_Byte(Val_Round(v)) without the calls, which the filter loops pay for every channel: nearest
// with ties to even, NaN and everything below 0 give 0.
inline uint8_t RoundByte(float v)
{
    const float r = std::nearbyint(v);
    if (!(r > 0))
        return 0;
    return r >= 255 ? 255 : uint8_t(r);
}

// Filter 0 in 15-bit fixed point. Positions are kept in 64 bits so that sources wider than 65,535 pixels
// do not overflow; the values are those of the 32-bit arithmetic wherever that does not overflow.
void Resample_Bilinear(const TBitmap* src, TBitmap* dst, int W, int H)
{
    const int sw = src->Width(), sh = src->Height();
    const int64_t step_x = (int64_t(sw - 1) << 15) / W;
    const int64_t step_y = (int64_t(sh - 1) << 15) / H;
    std::vector<int32_t> x0(W), x1(W), fxs(W);
    for (int i = 0; i < W; ++i) {
        const int64_t sx = i * step_x;
        x0[i] = int32_t(sx >> 15);
        x1[i] = sw > 1 ? x0[i] + 1 : x0[i];
        fxs[i] = int32_t(sx & 32767);
    }
    for (int j = 0; j < H; ++j) {
        const int64_t sy = j * step_y;
        const int y0 = int(sy >> 15);
        const uint32_t fy = uint32_t(sy & 32767);
        const uint8_t* upper = reinterpret_cast<const uint8_t*>(CRow(src, y0));
        const uint8_t* lower = reinterpret_cast<const uint8_t*>(CRow(src, sh > 1 ? y0 + 1 : y0));
        uint8_t* out = reinterpret_cast<uint8_t*>(Row(dst, j));
        const uint32_t top = 32768 - fy;
        for (int i = 0; i < W; ++i) {
            const uint32_t fx = uint32_t(fxs[i]);
            const uint32_t w_tr = (fx * top) >> 15;
            const uint32_t w_tl = top - w_tr;
            const uint32_t w_br = (fx * fy) >> 15;
            const uint32_t w_bl = fy - w_br;
            const uint8_t* tl = upper + 4 * x0[i];
            const uint8_t* tr = upper + 4 * x1[i];
            const uint8_t* bl = lower + 4 * x0[i];
            const uint8_t* br = lower + 4 * x1[i];
            for (int c = 0; c < 4; ++c)
                out[4 * i + c] = uint8_t((tl[c] * w_tl + tr[c] * w_tr + bl[c] * w_bl + br[c] * w_br) >> 15);
        }
    }
}

// Cubic convolution with a = -1.
inline float Cubic(float d)
{
    d = std::fabs(d);
    if (d < 1)
        return (d - 1) * (d * d - d - 1);
    if (d < 2)
        return -(d - 1) * (d - 2) * (d - 2);
    return 0;
}

void Resample_Bicubic(TBitmap* src, TBitmap* dst, int W, int H)
{
    const int sw = src->Width(), sh = src->Height();
    const int32_t factor_x = Val_Trunc(float(sw) / float(W) * 1024);
    const int32_t factor_y = Val_Trunc(float(sh) / float(H) * 1024);
    std::vector<const uint8_t*> rows(static_cast<size_t>(sh));
    for (int y = 0; y < sh; ++y)
        rows[size_t(y)] = reinterpret_cast<const uint8_t*>(CRow(src, y));
    // Per destination column: the four tap columns and weights; a tap outside the image reads the centre.
    std::vector<int32_t> tap_x(size_t(W) * 4);
    std::vector<float> wx(size_t(W) * 4);
    for (int i = 0; i < W; ++i) {
        const int64_t pos = int64_t(i) * factor_x;
        const int cx = int(pos >> 10);
        const float fx = float(pos - (int64_t(cx) << 10)) / 1024.0f;
        for (int m = 0; m < 4; ++m) {
            const int col = cx - 1 + m;
            tap_x[size_t(i) * 4 + m] = (col < 0 || col >= sw) ? std::min(cx, sw - 1) : col;
            wx[size_t(i) * 4 + m] = Cubic(fx - float(m - 1));
        }
    }
    for (int j = 0; j < H; ++j) {
        const int64_t pos = int64_t(j) * factor_y;
        const int cy = int(pos >> 10);
        const float fy = float(pos - (int64_t(cy) << 10)) / 1024.0f;
        const uint8_t* tap_rows[4];
        float wy[4];
        for (int m = 0; m < 4; ++m) {
            const int r = cy - 1 + m;
            tap_rows[m] = rows[size_t((r < 0 || r >= sh) ? std::min(cy, sh - 1) : r)];
            wy[m] = Cubic(fy - float(m - 1));
        }
        uint8_t* out = reinterpret_cast<uint8_t*>(Row(dst, j));
        for (int i = 0; i < W; ++i) {
            float acc[4] = {0, 0, 0, 0};
            for (int my = 0; my < 4; ++my)
                for (int mx = 0; mx < 4; ++mx) {
                    const float w = wx[size_t(i) * 4 + mx] * wy[my];
                    const uint8_t* p = tap_rows[my] + 4 * tap_x[size_t(i) * 4 + mx];
                    for (int c = 0; c < 4; ++c)
                        acc[c] += float(p[c]) * w;
                }
            for (int c = 0; c < 4; ++c)
                out[4 * i + c] = RoundByte(acc[c]);
        }
    }
}

struct Contributor
{
    int32_t Index;
    float Weight;
};

// The contributor lists of one axis: list k holds the taps of destination position k.
struct ContributorLists
{
    std::vector<int32_t> Start; // Count + 1 offsets into Taps
    std::vector<Contributor> Taps;
};

ContributorLists Lanczos_Contributors(int src_len, int dst_len)
{
    // A target of one pixel has no scale by the usual formula (0 / (n - 1)); it is taken as 1 / n.
    float scale;
    if (src_len == 1)
        scale = float(dst_len);
    else if (dst_len == 1)
        scale = 1.0f / float(src_len);
    else
        scale = float(dst_len - 1) / float(src_len - 1);
    ContributorLists lists;
    lists.Start.reserve(size_t(dst_len) + 1);
    lists.Start.push_back(0);
    const float half = scale >= 1 ? 3.0f : 3.0f / scale;
    for (int i = 0; i < dst_len; ++i) {
        const float centre = float(i) / scale;
        const int first = int(std::floor(centre - half));
        const int last = int(std::ceil(centre + half));
        for (int j = first; j <= last; ++j) {
            const float w = scale >= 1 ? Bmp_Lanczos3(centre - float(j))
                                       : Bmp_Lanczos3((centre - float(j)) * scale) * scale;
            if (w == 0)
                continue;
            int at = j < 0 ? -j : j >= src_len ? 2 * src_len - 1 - j : j;
            at = std::clamp(at, 0, src_len - 1);
            lists.Taps.push_back(Contributor{at, w});
        }
        lists.Start.push_back(int32_t(lists.Taps.size()));
    }
    return lists;
}

// The four channels of one pixel as floats, and back: SSE2 does per channel exactly what the scalar code
// did (one multiply, then one add, in tap order; no fused operations), and the conversion rounds to
// nearest with ties to even like RoundByte. The sums of a filter over bytes stay far inside the integer
// range, so the saturating packs clamp to 0..255 as RoundByte does (NaN converts to the lowest integer and
// packs to 0).
inline __m128 Pixel_Ps(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_cvtsi32_si128(int(v));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
}

inline void Store_Pixel(uint8_t* p, __m128 v)
{
    const __m128i i = _mm_cvtps_epi32(v);
    const __m128i w = _mm_packs_epi32(i, i);
    const uint32_t out = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
    std::memcpy(p, &out, 4);
}

// Runs f(first, last) over [0, n) in contiguous ranges on up to eight threads when the work is large
// enough to pay for them. Every range writes its own rows only, so the result does not depend on the split.
template <typename F> void For_Row_Ranges(int n, int64_t work, F f)
{
    const unsigned hw = Host_Usable_Cores();
    const int threads = work < (int64_t(1) << 22) ? 1 : int(std::min<unsigned>(hw, 8u));
    if (threads <= 1 || n < 2 * threads) {
        f(0, n);
        return;
    }
    std::vector<std::thread> pool;
    const int per = (n + threads - 1) / threads;
    for (int first = per; first < n; first += per)
        pool.emplace_back([&f, first, n, per] { f(first, std::min(n, first + per)); });
    f(0, std::min(n, per));
    for (std::thread& t : pool)
        t.join();
}

void Resample_Lanczos(const TBitmap* src, TBitmap* dst, int W, int H)
{
    const int sw = src->Width(), sh = src->Height();
    const ContributorLists cols = Lanczos_Contributors(sw, W);
    const ContributorLists rows = Lanczos_Contributors(sh, H);
    TBitmap* tmp = nullptr;
    Bmp_New_Size(tmp, W, sh);
    std::unique_ptr<TBitmap> hold(tmp);
    if (tmp->Empty())
        return;
    // Row addresses are taken here, on one thread, so that no worker makes a bitmap copy its pixels.
    std::vector<const uint8_t*> src_rows(static_cast<size_t>(sh)), tmp_rows(static_cast<size_t>(sh));
    std::vector<uint8_t*> tmp_out(static_cast<size_t>(sh)), dst_rows(static_cast<size_t>(H));
    for (int y = 0; y < sh; ++y) {
        src_rows[size_t(y)] = reinterpret_cast<const uint8_t*>(CRow(src, y));
        tmp_out[size_t(y)] = reinterpret_cast<uint8_t*>(Row(tmp, y));
        tmp_rows[size_t(y)] = tmp_out[size_t(y)];
    }
    for (int j = 0; j < H; ++j)
        dst_rows[size_t(j)] = reinterpret_cast<uint8_t*>(Row(dst, j));
    For_Row_Ranges(sh, int64_t(sh) * int64_t(cols.Taps.size()), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t* s = src_rows[size_t(y)];
            uint8_t* t = tmp_out[size_t(y)];
            for (int i = 0; i < W; ++i) {
                __m128 acc = _mm_setzero_ps();
                const Contributor* c = cols.Taps.data() + cols.Start[size_t(i)];
                const Contributor* end = cols.Taps.data() + cols.Start[size_t(i) + 1];
                for (; c != end; ++c)
                    acc = _mm_add_ps(acc, _mm_mul_ps(Pixel_Ps(s + 4 * c->Index), _mm_set1_ps(c->Weight)));
                Store_Pixel(t + 4 * i, acc);
            }
        }
    });
    // Second pass row by row over whole temporary rows, which keeps the reads sequential.
    const int n = W * 4;
    For_Row_Ranges(H, int64_t(n) * int64_t(rows.Taps.size()), [&](int first, int last) {
        std::vector<float> acc(size_t(W) * 4);
        for (int j = first; j < last; ++j) {
            std::fill(acc.begin(), acc.end(), 0.0f);
            float* a = acc.data();
            for (int32_t k = rows.Start[size_t(j)]; k < rows.Start[size_t(j) + 1]; ++k) {
                const Contributor& c = rows.Taps[size_t(k)];
                const uint8_t* t = tmp_rows[size_t(c.Index)];
                const float w = c.Weight;
                for (int x = 0; x < n; ++x)
                    a[x] += float(t[x]) * w;
            }
            uint8_t* out = dst_rows[size_t(j)];
            for (int x = 0; x < n; x += 4)
                Store_Pixel(out + x, _mm_loadu_ps(a + x));
        }
    });
}
} // namespace

float Bmp_Sinc(float X)
{
    if (X == 0)
        return 1;
    const float px = float(M_PI * double(X));
    return float(std::sin(double(px)) / double(px));
}

float Bmp_Lanczos3(float X)
{
    const float a = std::fabs(X);
    if (a >= 3)
        return 0;
    return Bmp_Sinc(a) * Bmp_Sinc(a / 3);
}

void Bmp_Resample(TBitmap* Src, TBitmap* Dst, int32_t W, int32_t H, uint8_t Filter, uint8_t PreStep)
{
    if (!Src || !Dst || Filter > 2)
        return;
    if (PreStep != 0 && W >= 1 && H >= 1 &&
        (int64_t(Src->Width()) >= 3 * int64_t(W) || int64_t(Src->Height()) >= 3 * int64_t(H))) {
        const auto halfway = [](int32_t from, int32_t to) {
            return int32_t(std::nearbyint(double(from) - (double(from) - to) / 2));
        };
        TBitmap half;
        Bmp_Resample(Src, &half, halfway(Src->Width(), W), halfway(Src->Height(), H), Filter);
        Bmp_Resample(&half, Dst, W, H, Filter);
        return;
    }
    Bmp_Force32(Src);
    Bmp_Force32(Dst);
    if (Src->Width() == W && Src->Height() == H) {
        if (Src != Dst)
            Dst->Assign(*Src);
        return;
    }
    if (Src->Empty()) {
        if (Filter != 2) // the Lanczos filter leaves the target as it was
            Dst->SetSize(0, 0);
        return;
    }
    // The filters read the source only; resampling a bitmap onto itself reads a copy.
    std::unique_ptr<TBitmap> alias;
    if (Src == Dst) {
        alias = std::make_unique<TBitmap>();
        alias->Assign(*Src);
        Src = alias.get();
    }
    Dst->SetSize(W, H);
    if (W < 1 || H < 1 || Dst->Empty())
        return;
    switch (Filter) {
    case 0:
        Resample_Bilinear(Src, Dst, W, H);
        break;
    case 1:
        Resample_Bicubic(Src, Dst, W, H);
        break;
    default:
        Resample_Lanczos(Src, Dst, W, H);
        break;
    }
}

void Bmp_Resample_Fit(TBitmap* Src, TBitmap* Dst, int32_t Long, uint8_t Filter)
{
    if (!Src || !Dst)
        return;
    if (Src->Empty()) {
        Bmp_Force32(Dst);
        Dst->SetSize(0, 0);
        return;
    }
    const int sw = Src->Width(), sh = Src->Height();
    if (sw >= sh)
        Bmp_Resample(Src, Dst, Long, Val_Round(float(double(int64_t(sh) * Long) / sw)), Filter);
    else
        Bmp_Resample(Src, Dst, Val_Round(float(double(int64_t(sw) * Long) / sh)), Long, Filter);
}

void Bmp_Resample_Fit(TBitmap* Bmp, int32_t Long)
{
    Bmp_Resample_Fit(Bmp, Bmp, Long, 0);
}

void Bmp_Resample_Height(TBitmap* Src, TBitmap* Dst, int32_t H)
{
    if (!Src || !Dst)
        return;
    if (Src->Empty()) {
        Bmp_Force32(Dst);
        Dst->SetSize(0, 0);
        return;
    }
    if (H == Src->Height()) {
        Bmp_Force32(Src);
        if (Src != Dst)
            Dst->Assign(*Src);
        return;
    }
    const double w = std::nearbyint(double(Src->Width()) / Src->Height() * H);
    Bmp_Resample(Src, Dst, int32_t(std::clamp(w, -1.0, double(INT32_MAX))), H, 0);
}
