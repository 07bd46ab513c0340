// Per-pixel passes shared by the tone filters: a visitor over the colour bytes of every pixel of a 32-bit
// bitmap, and the mapping of blue, green and red through lookup tables. The fourth byte is never touched.
#pragma once

#include "Graphics.h"

#include <cstdint>

// F is called with a pointer to the pixel's blue byte; the bitmap must be pf32bit.
template <typename F> void Bmp_For_Each_Pixel(TBitmap* Bmp, F f)
{
    const int w = Bmp->Width();
    const int h = Bmp->Height();
    for (int y = 0; y < h; ++y) {
        uint8_t* p = Bmp->ScanLine(y);
        for (int x = 0; x < w; ++x, p += 4)
            f(p);
    }
}

// Blue through TB, green through TG, red through TR, for a 32-bit bitmap.
inline void Bmp_Map_Channels(TBitmap* Bmp, const uint8_t* TB, const uint8_t* TG, const uint8_t* TR)
{
    Bmp_For_Each_Pixel(Bmp, [=](uint8_t* p) {
        p[0] = TB[p[0]];
        p[1] = TG[p[1]];
        p[2] = TR[p[2]];
    });
}
