// Limits every image reader checks before it allocates: a header may claim any size, a bitmap is only made
// when the claimed size is within these bounds. The bound is memory, not a pixel count: 1 GiB of decoded
// 32-bit pixels (268 megapixels) takes 100-megapixel camera backs and stitched panoramas, and no reader makes
// a larger block on the word of a header.
#pragma once

#include <QImageReader>

#include <cstdint>

constexpr int64_t Img_Max_Side = 65535;
constexpr int64_t Img_Max_Decoded_Bytes = int64_t(1) << 30;
constexpr int64_t Img_Max_Pixels = Img_Max_Decoded_Bytes / 4;

// The readers that hand a file to Qt (BMP, the JPEG fallback) meet Qt's own allocation limit (256 MB by
// default); it is raised to the same bound, once, wherever a reader is linked in.
inline const bool Img_Qt_Limit_Set =
    (QImageReader::setAllocationLimit(int(Img_Max_Decoded_Bytes >> 20) + 64), true);
// Readers that copy a whole file into memory first (WebP, HEIF, the decoders' fallbacks) refuse larger files.
constexpr int64_t Img_Max_File_Bytes = 512ll * 1024 * 1024;

// The one size test of the readers: both sides within Img_Max_Side and the decoded pixels, at
// BytesPerPixel each (4 for the 32-bit bitmaps the readers make), within Img_Max_Decoded_Bytes.
inline bool Img_Size_Allowed(int64_t w, int64_t h, int64_t BytesPerPixel = 4)
{
    return w > 0 && h > 0 && w <= Img_Max_Side && h <= Img_Max_Side && BytesPerPixel > 0 &&
           w * h <= Img_Max_Decoded_Bytes / BytesPerPixel;
}
