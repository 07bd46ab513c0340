// Fixtures of the image reader tests: pictures, files written by the libraries themselves, PNG chunk surgery.
#pragma once

#include "Classes.h"
#include "Graphics.h"

#include <gif_lib.h>
#include <tiffio.h>
#include <zlib.h>

#include <QPainter>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// Every pixel distinct enough to catch swapped channels, rows or columns; alpha varies too.
inline void Pattern(TBitmap& b, int w, int h, bool alpha = true)
{
    b.SetPixelFormat(pf32bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x, p += 4) {
            p[0] = uint8_t(x * 7 + 1);
            p[1] = uint8_t(y * 13 + 2);
            p[2] = uint8_t((x ^ y) * 5 + 3);
            p[3] = alpha ? uint8_t((x * 31 + y * 17) | 1) : 255;
        }
    }
}

inline uint32_t Px(const TBitmap& b, int x, int y)
{
    uint32_t c;
    std::memcpy(&c, b.ScanLine(y) + 4 * x, 4);
    return c;
}

inline bool Same_Pixels(const TBitmap& a, const TBitmap& b, bool with_alpha = true)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != pf32bit ||
        b.PixelFormat() != pf32bit)
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            uint32_t p = Px(a, x, y), q = Px(b, x, y);
            if (!with_alpha)
                p |= 0xFF000000u, q |= 0xFF000000u;
            if (p != q)
                return false;
        }
    return true;
}

inline void Put_Be32(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
inline void Put_Le32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
inline void Put_Le16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put_Be16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// A whole PNG chunk: length, type, data, CRC over type and data.
inline Bytes Png_Chunk(const char* type, const Bytes& data)
{
    Bytes c;
    Put_Be32(c, uint32_t(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (!data.empty())
        crc = crc32(crc, data.data(), uInt(data.size()));
    Put_Be32(c, uint32_t(crc));
    return c;
}

// Inserts chunks right after IHDR (which ends at byte 33 of every PNG).
inline Bytes Png_Insert(const Bytes& png, const std::vector<Bytes>& chunks)
{
    Bytes out(png.begin(), png.begin() + 33);
    for (const Bytes& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

inline Bytes Ztxt_Data(const std::string& key, const std::string& text)
{
    Bytes d(key.begin(), key.end());
    d.push_back(0);
    d.push_back(0); // deflate
    uLongf n = compressBound(uLong(text.size()));
    Bytes z(n);
    compress(z.data(), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()));
    d.insert(d.end(), z.begin(), z.begin() + long(n));
    return d;
}

inline Bytes Read_File(const std::string& name)
{
    TMemoryStream m;
    m.LoadFromFile(name);
    return m.Bytes();
}

inline void Write_File(const std::string& name, const Bytes& b)
{
    TMemoryStream m(b);
    m.SaveToFile(name);
}

// A GIF written by giflib: a 256-colour global table, one frame of w x h at (0, 0) whose index is (x + y) &
// 255.
inline bool Write_Gif(const std::string& name, int w, int h, bool interlace = false)
{
    int err = 0;
    GifFileType* g = EGifOpenFileName(name.c_str(), false, &err);
    if (!g)
        return false;
    ColorMapObject* cm = GifMakeMapObject(256, nullptr);
    for (int i = 0; i < 256; ++i)
        cm->Colors[i] = GifColorType{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    bool ok = EGifPutScreenDesc(g, w, h, 8, 0, cm) == GIF_OK &&
              EGifPutImageDesc(g, 0, 0, w, h, interlace, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; ok && p < (interlace ? 4 : 1); ++p)
        for (int y = interlace ? start[p] : 0; ok && y < h; y += interlace ? step[p] : 1) {
            for (int x = 0; x < w; ++x)
                line[size_t(x)] = GifPixelType((x + y) & 255);
            ok = EGifPutLine(g, line.data(), w) == GIF_OK;
        }
    GifFreeMapObject(cm);
    return EGifCloseFile(g, &err) == GIF_OK && ok;
}

// An 8-bit RGBA TIFF written by libtiff; big_endian picks "MM".
inline bool Write_Tiff(const std::string& name, const TBitmap& b, bool big_endian,
                       uint16_t compression = COMPRESSION_NONE, uint16_t extra = EXTRASAMPLE_UNASSALPHA)
{
    TIFF* t = TIFFOpen(name.c_str(), big_endian ? "wb" : "wl");
    if (!t)
        return false;
    const int w = b.Width(), h = b.Height();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
    std::vector<uint8_t> row(size_t(w) * 4);
    bool ok = true;
    for (int y = 0; y < h && ok; ++y) {
        const uint8_t* s = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            row[size_t(x) * 4 + 0] = s[x * 4 + 2];
            row[size_t(x) * 4 + 1] = s[x * 4 + 1];
            row[size_t(x) * 4 + 2] = s[x * 4 + 0];
            row[size_t(x) * 4 + 3] = s[x * 4 + 3];
        }
        ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) == 1;
    }
    TIFFClose(t);
    return ok;
}

// A flattened PSD of the supported subset. channels 3 or 4, compression 0 or 1 (each row one PackBits run
// of literals, so the encoder stays trivial), with optional overrides of mode and depth.
inline Bytes Make_Psd(const TBitmap& b, int channels, int compression, int mode = 3, int depth = 8)
{
    const int w = b.Width(), h = b.Height();
    Bytes d = {'8', 'B', 'P', 'S'};
    Put_Be16(d, 1);
    d.insert(d.end(), 6, 0);
    Put_Be16(d, uint16_t(channels));
    Put_Be32(d, uint32_t(h));
    Put_Be32(d, uint32_t(w));
    Put_Be16(d, uint16_t(depth));
    Put_Be16(d, uint16_t(mode));
    Put_Be32(d, 0); // colour-mode data
    Put_Be32(d, 4); // image resources
    d.insert(d.end(), 4, 0xEE);
    Put_Be32(d, 2); // layers and masks
    d.insert(d.end(), 2, 0xDD);
    Put_Be16(d, uint16_t(compression));
    static const int byte_of[4] = {2, 1, 0, 3};
    auto channel_row = [&](int c, int y) {
        Bytes r;
        for (int x = 0; x < w; ++x)
            r.push_back(b.ScanLine(y)[x * 4 + byte_of[c]]);
        return r;
    };
    if (compression == 1) {
        // Each row: the first half as literals, the rest as one repeat run of its first byte (so the reader's
        // repeat path is used; the test picture for PackBits has flat right halves).
        std::vector<Bytes> rows;
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < h; ++y) {
                Bytes r = channel_row(c, y), p;
                int lit = w / 2, rep = w - lit;
                p.push_back(uint8_t(lit - 1));
                p.insert(p.end(), r.begin(), r.begin() + lit);
                if (rep > 0) {
                    p.push_back(uint8_t(int8_t(1 - rep)));
                    p.push_back(r[size_t(lit)]);
                }
                p.push_back(0x80); // a no-op header the reader must skip
                rows.push_back(p);
            }
        for (const Bytes& r : rows)
            Put_Be16(d, uint16_t(r.size()));
        for (const Bytes& r : rows)
            d.insert(d.end(), r.begin(), r.end());
    } else
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < h; ++y) {
                Bytes r = channel_row(c, y);
                d.insert(d.end(), r.begin(), r.end());
            }
    return d;
}

// A 32-bit bottom-up BMP of w x h (54-byte header), the pixels of b.
inline Bytes Make_Bmp32(const TBitmap& b)
{
    const int w = b.Width(), h = b.Height();
    Bytes d = {'B', 'M'};
    Put_Le32(d, uint32_t(54 + w * h * 4));
    Put_Le32(d, 0);
    Put_Le32(d, 54);
    Put_Le32(d, 40);
    Put_Le32(d, uint32_t(w));
    Put_Le32(d, uint32_t(h));
    Put_Le16(d, 1);
    Put_Le16(d, 32);
    Put_Le32(d, 0);
    Put_Le32(d, uint32_t(w * h * 4));
    Put_Le32(d, 2835);
    Put_Le32(d, 2835);
    Put_Le32(d, 0);
    Put_Le32(d, 0);
    for (int y = h - 1; y >= 0; --y)
        d.insert(d.end(), b.ScanLine(y), b.ScanLine(y) + w * 4);
    return d;
}

// A document file that walks to a preview: magic, section 1 of l1 bytes, tag 3, section 2 of l2 bytes, tag 4,
// four numbers (0, W, H, S), the BMP.
inline Bytes Make_Qvr(const char* magic, const Bytes& bmp, int w, int h, uint32_t size_field = 0)
{
    Bytes d(magic, magic + 4);
    Put_Le32(d, 5);
    d.insert(d.end(), 5, 0x11);
    Put_Be32(d, 3);
    Put_Le32(d, 3);
    d.insert(d.end(), 3, 0x22);
    Put_Be32(d, 4);
    Put_Le32(d, 0);
    Put_Le32(d, uint32_t(w));
    Put_Le32(d, uint32_t(h));
    Put_Le32(d, size_field ? size_field : uint32_t(bmp.size()));
    d.insert(d.end(), bmp.begin(), bmp.end());
    return d;
}

} // namespace imgtest
