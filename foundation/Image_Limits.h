// Limits every image reader checks before it allocates: a header may claim any size, a bitmap is only made
// when the claimed size is within these bounds. 100 megapixels is 400 MB of 32-bit pixels, well above the
// largest photo or panorama the program handles.
#pragma once

#include <cstdint>

constexpr int64_t Img_Max_Side = 65535;
constexpr int64_t Img_Max_Pixels = 100'000'000;
// Readers that copy a whole file into memory first (WebP, HEIF, the decoders' fallbacks) refuse larger files.
constexpr int64_t Img_Max_File_Bytes = 512ll * 1024 * 1024;

inline bool Img_Size_Allowed(int64_t w, int64_t h)
{
    return w > 0 && h > 0 && w <= Img_Max_Side && h <= Img_Max_Side && w * h <= Img_Max_Pixels;
}
