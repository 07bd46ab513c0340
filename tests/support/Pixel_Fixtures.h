// Small 32-bit bitmaps made in a test, and per-pixel accessors for checking them against references.
#pragma once

#include "Graphics.h"

#include <cstdint>
#include <cstring>
#include <random>

// A pf32bit bitmap whose pixel (x, y) is f(x, y) as 0xAARRGGBB.
template <typename F> void make(TBitmap& b, int w, int h, F f)
{
    b.SetPixelFormat(pf32bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        uint32_t* p = reinterpret_cast<uint32_t*>(b.ScanLine(y));
        for (int x = 0; x < w; ++x)
            p[x] = f(x, y);
    }
}

inline uint32_t px(const TBitmap& b, int x, int y)
{
    return reinterpret_cast<const uint32_t*>(b.ScanLine(y))[x];
}
inline uint32_t argb(int a, int r, int g, int bl)
{
    return uint32_t(a) << 24 | r << 16 | g << 8 | bl;
}
// Byte c of a pixel: 0 blue, 1 green, 2 red, 3 alpha.
inline int ch(uint32_t p, int c)
{
    return (p >> (8 * c)) & 0xFF;
}

inline void noise(TBitmap& b, int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    make(b, w, h, [&](int, int) { return argb(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, rng() & 0xFF); });
}

inline bool same(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), static_cast<size_t>(a.BytesPerPixel() * a.Width())) !=
            0)
            return false;
    return true;
}
