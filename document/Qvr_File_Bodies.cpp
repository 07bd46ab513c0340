// The sections that hold a picture: its file image coded in the file's compression.
#include "Image_Limits.h"
#include "Qvr_File_Private.h"
#include "_xGraphics.h"

#include <cstring>

namespace {

using qvr::Bmp_Head;

// The bitmap's file image: a 54-byte header and 32-bit pixels, rows from the bottom.
void file_image(const TBitmap& src, std::vector<uint8_t>& out)
{
    // Only a bitmap in another pixel format is copied and converted, so the caller's picture keeps
    // its own format; b points at whichever of the two holds the 32-bit pixels.
    TBitmap copy;
    const TBitmap* b = &src;
    if (src.PixelFormat() != pf32bit) {
        copy.Assign(src);
        Bmp_Force32(&copy);
        b = &copy;
    }
    const int32_t w = b->Width(), h = b->Height();
    // A 120 x 90 picture gives 43,200 pixel bytes and, with the header, an image of 43,254 bytes.
    const uint32_t data = static_cast<uint32_t>(w) * static_cast<uint32_t>(h) * 4;
    out.assign(Bmp_Head + data, 0);
    uint8_t* p = out.data();
    auto w32 = [](uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); };
    p[0] = 'B';
    p[1] = 'M';
    w32(p + 2, Bmp_Head + data);
    w32(p + 10, Bmp_Head);
    w32(p + 14, 40);
    w32(p + 18, static_cast<uint32_t>(w));
    // A positive height marks rows stored from the bottom, which is why the loop below puts row y
    // at place h - 1 - y.
    w32(p + 22, static_cast<uint32_t>(h));
    p[26] = 1;
    p[28] = 32;
    w32(p + 34, data);
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(p + Bmp_Head + static_cast<size_t>(h - 1 - y) * w * 4, b->ScanLine(y),
                    static_cast<size_t>(w) * 4);
}

// The exact length is tested before any header byte is read, and it also bounds the row copies at
// the end. Rows stored from the top (a negative height) are accepted too, although file_image does
// not write them.
bool from_file_image(const std::vector<uint8_t>& img, int32_t w, int32_t h, TBitmap& out)
{
    const uint8_t* p = img.data();
    if (img.size() != static_cast<size_t>(w) * h * 4 + Bmp_Head || p[0] != 'B' || p[1] != 'M')
        return false;
    const int32_t bw = qvr::rd32(p + 18), bh = qvr::rd32(p + 22);
    const uint16_t bpp = static_cast<uint16_t>(p[28] | (p[29] << 8));
    if (bpp != 32 || bw != w || (bh != h && bh != -h))
        return false;
    const bool bottom_up = bh > 0;
    out.SetPixelFormat(pf32bit);
    out.SetSize(w, h);
    if (out.Width() != w || out.Height() != h)
        return false;
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(out.ScanLine(bottom_up ? h - 1 - y : y), p + Bmp_Head + static_cast<size_t>(y) * w * 4,
                    static_cast<size_t>(w) * 4);
    return true;
}

} // namespace

namespace qvr {

bool encode_body(const TBitmap& bmp, uint8_t comp, Body& body)
{
    std::vector<uint8_t> img;
    file_image(bmp, img);
    body.W = bmp.Width();
    body.H = bmp.Height();
    return qvr::Encode_Section(comp, img.data(), static_cast<int32_t>(img.size()), body.Code);
}

void put_body(FileSink& out, const Body& body)
{
    out.i32(body.W);
    out.i32(body.H);
    out.i32(static_cast<int32_t>(body.Code.size()));
    out.put(body.Code.data(), body.Code.size());
}

bool read_body(Reader& in, Body& body)
{
    // The fields come in the order put_body writes them. The length is held against the bytes left
    // in the stream before the buffer is sized.
    int32_t len = 0;
    return in.i32(body.W) && in.i32(body.H) && in.i32(len) && in.block(body.Code, len);
}

bool decode_body(const Body& body, uint8_t comp, TBitmap& out)
{
    // The size comes from the file, so it is checked before anything is allocated. The product is
    // taken in 64 bits: 30000 x 30000 would need 3,600,000,054 bytes, more than an int32_t holds.
    if (!Img_Size_Allowed(body.W, body.H))
        return false;
    const int64_t want = int64_t(body.W) * body.H * 4 + Bmp_Head;
    if (want > INT32_MAX)
        return false;
    std::vector<uint8_t> img;
    // The wanted length is also the decoder's limit; a section that yields fewer bytes fails the
    // comparison below.
    const int32_t got = qvr::Decode_Section(comp, body.Code.data(), static_cast<int32_t>(body.Code.size()),
                                            img, static_cast<int32_t>(want));
    return got == want && from_file_image(img, body.W, body.H, out);
}

} // namespace qvr
