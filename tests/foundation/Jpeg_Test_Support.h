// Fixtures of the JPEG tests: pictures, JPEGs written by the codec, and a TIFF/EXIF block builder.
#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "VCL_JpegTurbo.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace jpgtest {

// A smooth picture (compresses well, so JPEG error stays small) with a distinct value at each pixel.
inline void Gradient(TBitmap& b, int w, int h, TPixelFormat pf = pf32bit)
{
    b.SetPixelFormat(pf);
    b.SetSize(w, h);
    const int bpp = b.BytesPerPixel();
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            // The max(1, ...) keeps a picture one pixel wide or high from dividing by zero. With w
            // = 48 the first byte runs from 0 at x = 0 through 130 at x = 24 to 255 at x = 47.
            uint8_t v[4] = {uint8_t(x * 255 / std::max(1, w - 1)), uint8_t(y * 255 / std::max(1, h - 1)),
                            uint8_t((x + y) * 255 / std::max(1, w + h - 2)), 255};
            // An 8-bit picture gets only the horizontal ramp. Other formats take the first bpp
            // bytes of v, so 24-bit drops the 255 and a pixel may have at most 4 bytes.
            if (bpp == 1)
                p[x] = v[0];
            else
                std::memcpy(p + x * bpp, v, size_t(bpp));
        }
    }
}

// Four flat quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
inline void Quadrants(TBitmap& b, int w, int h)
{
    b.SetPixelFormat(pf32bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Halves round down, so an odd size gives its middle row and column to the bottom and
            // right: with h = 5, rows 0 and 1 are top, 2 to 4 bottom.
            uint32_t c =
                y < h / 2 ? (x < w / 2 ? 0xFFFF0000u : 0xFF00FF00u) : (x < w / 2 ? 0xFF0000FFu : 0xFFFFFFFFu);
            std::memcpy(b.ScanLine(y) + 4 * x, &c, 4);
        }
}

inline uint32_t Pixel(TBitmap& b, int x, int y)
{
    // Assumes 4 bytes per pixel and coordinates inside the bitmap. The copy avoids reading a
    // uint32_t through a byte pointer.
    uint32_t c;
    std::memcpy(&c, b.ScanLine(y) + 4 * x, 4);
    return c;
}

// Nearest of red, green, blue, white, for a decoded quadrant pixel.
inline char Quadrant_Colour(uint32_t c)
{
    int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, bl = c & 0xFF;
    // The wide thresholds leave room for JPEG error: 0xFFFE0905 still counts as R. A blend at a
    // quadrant edge, such as 128, 128, 0, matches none of the tests and gives a question mark.
    if (r > 200 && g > 200 && bl > 200)
        return 'W';
    if (r > 150 && g < 100 && bl < 100)
        return 'R';
    if (g > 150 && r < 100 && bl < 100)
        return 'G';
    if (bl > 150 && r < 100 && g < 100)
        return 'B';
    return '?';
}

inline std::vector<uint8_t> Encode(TBitmap& b, int quality = 95)
{
    TMemoryStream s;
    // A failed encode gives an empty vector, which must not go on to Insert_Segment, as that takes
    // the first two bytes unconditionally.
    if (!Jpg_Encode(b, s, quality))
        return {};
    return s.Bytes();
}

// Inserts a segment right after SOI.
inline std::vector<uint8_t> Insert_Segment(const std::vector<uint8_t>& jpeg, uint8_t marker,
                                           const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    // The length field counts its own two bytes but not the marker, so a 10-byte payload is
    // written as 00 0C. It has 16 bits, which limits the payload to 65533 bytes.
    size_t len = payload.size() + 2;
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(uint8_t(len >> 8));
    out.push_back(uint8_t(len));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Counts segments with the given marker before the first SOS.
inline int Count_Segments(const std::vector<uint8_t>& j, uint8_t marker, const char* prefix = nullptr)
{
    int n = 0;
    size_t pos = 2;
    // The walk starts behind SOI and ends at SOS, at a byte that is not FF, or when fewer than 4
    // bytes are left for marker and length.
    while (pos + 4 <= j.size() && j[pos] == 0xFF && j[pos + 1] != 0xDA) {
        size_t len = size_t(j[pos + 2]) << 8 | j[pos + 3];
        // The prefix is measured with strlen, so it ends at its first zero byte: "Exif\0\0"
        // compares just four characters.
        if (j[pos + 1] == marker && (!prefix || (pos + 4 + std::strlen(prefix) <= j.size() &&
                                                 std::memcmp(&j[pos + 4], prefix, std::strlen(prefix)) == 0)))
            ++n;
        // The stored length excludes the two marker bytes. A segment at 2 with length 16 is
        // followed by one at 20, and even a length of 0 moves the walk forward.
        pos += 2 + len;
    }
    return n;
}

// A TIFF block of IFD0, an Exif IFD, a GPS IFD and IFD1 (each optional), in either byte order.
class TiffBuilder
{
public:
    struct Entry
    {
        uint16_t tag, type;
        // Number of values, not bytes: three rationals have count 3 and 24 bytes of data.
        uint32_t count;
        std::vector<uint8_t> data; // already in the block's byte order
    };
    explicit TiffBuilder(bool little_endian) : m_le(little_endian) {}

    std::vector<uint8_t> U16(uint32_t v) const
    {
        return m_le ? std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}
                    : std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)};
    }
    std::vector<uint8_t> U32(uint32_t v) const
    {
        // The halves are ordered here and the bytes within each by U16: 0x12345678 becomes 78 56
        // 34 12 in little-endian and 12 34 56 78 in big-endian.
        std::vector<uint8_t> a = U16(m_le ? v & 0xFFFF : v >> 16), b = U16(m_le ? v >> 16 : v & 0xFFFF);
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    Entry Ascii(uint16_t tag, const std::string& s) const
    {
        std::vector<uint8_t> d(s.begin(), s.end());
        // The closing zero is part of the value and of the count, so "N" has count 2.
        d.push_back(0);
        return Entry{tag, 2, uint32_t(d.size()), d};
    }
    Entry Short(uint16_t tag, uint16_t v) const { return Entry{tag, 3, 1, U16(v)}; }
    Entry Long(uint16_t tag, uint32_t v) const { return Entry{tag, 4, 1, U32(v)}; }
    // Type 5 is the unsigned rational, 10 the signed one; a negative number is passed as its
    // 32-bit two's complement pattern.
    Entry Rationals(uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> r, uint16_t type = 5) const
    {
        std::vector<uint8_t> d;
        for (auto [n, dn] : r) {
            auto a = U32(n), b = U32(dn);
            d.insert(d.end(), a.begin(), a.end());
            d.insert(d.end(), b.begin(), b.end());
        }
        return Entry{tag, type, uint32_t(r.size()), d};
    }

    // Entries are written in the order given, and TIFF wants tags ascending, so the caller adds
    // them sorted.
    std::vector<Entry> ifd0, exif, gps, ifd1;
    std::vector<uint8_t> thumbnail;

    // Offsets of sub-IFDs are filled in here; pass no entries for 34665/34853/513/514 yourself.
    std::vector<uint8_t> Build()
    {
        // Must agree with Write_Ifd byte for byte, or every later offset is off: a count of 2
        // bytes, 12 per entry, a 4-byte link, then each value over 4 bytes padded to even. One
        // Short alone takes 18.
        auto size_of = [](const std::vector<Entry>& e) {
            size_t s = 2 + 12 * e.size() + 4;
            for (auto& x : e)
                if (x.data.size() > 4)
                    s += (x.data.size() + 1) & ~size_t(1);
            return s;
        };
        // The pointer entries go into copies, so Build can be called again. They are added before
        // any size is taken, with a 4-byte zero that the real offset later replaces without
        // changing the layout.
        std::vector<Entry> i0 = ifd0, ie = exif, ig = gps, i1 = ifd1;
        if (!exif.empty())
            i0.push_back(Long(34665, 0));
        if (!gps.empty())
            i0.push_back(Long(34853, 0));
        if (!thumbnail.empty()) {
            i1.push_back(Long(513, 0));
            i1.push_back(Long(514, uint32_t(thumbnail.size())));
        }
        // IFD0 follows the 8-byte header. An empty block takes no room, so its offset equals that
        // of the next one.
        uint32_t off0 = 8, offe = uint32_t(off0 + size_of(i0)),
                 offg = uint32_t(offe + (ie.empty() ? 0 : size_of(ie)));
        uint32_t off1 = uint32_t(offg + (ig.empty() ? 0 : size_of(ig)));
        uint32_t offt = uint32_t(off1 + (i1.empty() ? 0 : size_of(i1)));
        for (auto& e : i0) {
            if (e.tag == 34665)
                e.data = U32(offe);
            if (e.tag == 34853)
                e.data = U32(offg);
        }
        for (auto& e : i1)
            if (e.tag == 513)
                e.data = U32(offt);
        std::vector<uint8_t> out;
        out.push_back(m_le ? 'I' : 'M');
        out.push_back(m_le ? 'I' : 'M');
        auto m = U16(42), o = U32(off0);
        out.insert(out.end(), m.begin(), m.end());
        out.insert(out.end(), o.begin(), o.end());
        // Only IFD0 links onward, to IFD1; the Exif and GPS blocks are reached through their tags.
        // The order of writing has to match the order of the offsets above.
        Write_Ifd(out, i0, i1.empty() ? 0 : off1);
        if (!ie.empty())
            Write_Ifd(out, ie, 0);
        if (!ig.empty())
            Write_Ifd(out, ig, 0);
        if (!i1.empty())
            Write_Ifd(out, i1, 0);
        out.insert(out.end(), thumbnail.begin(), thumbnail.end());
        return out;
    }

private:
    void Write_Ifd(std::vector<uint8_t>& out, std::vector<Entry>& e, uint32_t next)
    {
        size_t start = out.size();
        // Offsets count from the start of out, so out must already hold the header and nothing
        // before it.
        size_t data_at = start + 2 + 12 * e.size() + 4;
        std::vector<uint8_t> data;
        auto put = [&](const std::vector<uint8_t>& v) { out.insert(out.end(), v.begin(), v.end()); };
        put(U16(uint32_t(e.size())));
        for (auto& x : e) {
            put(U16(x.tag));
            put(U16(x.type));
            put(U32(x.count));
            // Values of up to 4 bytes sit in the offset field itself, left-aligned: a big-endian
            // Short of 6 becomes 00 06 00 00.
            if (x.data.size() <= 4) {
                std::vector<uint8_t> v = x.data;
                v.resize(4, 0);
                put(v);
            } else {
                put(U32(uint32_t(data_at + data.size())));
                data.insert(data.end(), x.data.begin(), x.data.end());
                if (data.size() & 1)
                    data.push_back(0);
            }
        }
        put(U32(next));
        put(data);
    }
    bool m_le;
};

inline std::vector<uint8_t> Exif_Payload(const std::vector<uint8_t>& tiff)
{
    // The TIFF offsets count from behind these six bytes, which is why Build knows nothing of
    // them.
    std::vector<uint8_t> p = {'E', 'x', 'i', 'f', 0, 0};
    p.insert(p.end(), tiff.begin(), tiff.end());
    return p;
}

// An RGB matrix profile made by LittleCMS from a D65 white, gamma 2.2 and the given primaries (x, y of red,
// green and blue). Adobe_Rgb_Like is the Adobe RGB (1998) gamut; Wide_Rgb_Like a wider one.
inline std::vector<uint8_t> Make_Rgb_Profile(const double (&xy)[6])
{
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE prim = {{xy[0], xy[1], 1.0}, {xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}};
    cmsToneCurve* g = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {g, g, g};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &prim, curves);
    // One curve serves all three channels, so it is freed once.
    cmsFreeToneCurve(g);
    std::vector<uint8_t> out;
    cmsUInt32Number n = 0;
    // The first call, without a buffer, only asks for the size; the second fills the buffer. On
    // failure the result stays empty.
    if (h && cmsSaveProfileToMem(h, nullptr, &n) && n > 0) {
        out.resize(n);
        cmsSaveProfileToMem(h, out.data(), &n);
    }
    if (h)
        cmsCloseProfile(h);
    return out;
}
inline std::vector<uint8_t> Adobe_Rgb_Like()
{
    static const double xy[6] = {0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
    return Make_Rgb_Profile(xy);
}
inline std::vector<uint8_t> Wide_Rgb_Like()
{
    static const double xy[6] = {0.7347, 0.2653, 0.1152, 0.8264, 0.1566, 0.0177};
    return Make_Rgb_Profile(xy);
}

// The JPEG with the profile carried in APP2 ICC_PROFILE segments right after SOI, split as writers split
// it when it does not fit one segment.
inline std::vector<uint8_t> With_Icc(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& icc,
                                     size_t per_segment = 65519)
{
    // Rounds up: 100000 bytes make two segments, of 65519 and 34481. An empty profile makes none
    // and the JPEG comes back unchanged. The count is stored in one byte, so it must not exceed
    // 255.
    const size_t count = (icc.size() + per_segment - 1) / per_segment;
    std::vector<uint8_t> segs;
    for (size_t i = 0; i < count; ++i) {
        const size_t from = i * per_segment, n = std::min(per_segment, icc.size() - from);
        // Length field, 12 bytes of identifier with its closing zero, and two numbering bytes. A
        // full default segment reaches exactly 65535, the most the field can hold.
        const size_t len = 2 + 14 + n;
        const uint8_t head[] = {0xFF, 0xE2, uint8_t(len >> 8), uint8_t(len)};
        segs.insert(segs.end(), head, head + 4);
        static const char id[] = "ICC_PROFILE";
        segs.insert(segs.end(), id, id + 12);
        // Segment numbers start at 1, followed by the total, so that a reader can put the parts in
        // order.
        segs.push_back(uint8_t(i + 1));
        segs.push_back(uint8_t(count));
        segs.insert(segs.end(), icc.begin() + long(from), icc.begin() + long(from + n));
    }
    std::vector<uint8_t> out = segs;
    if (jpeg.size() >= 2)
        out.insert(out.begin(), jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), jpeg.begin() + std::min<long>(2, long(jpeg.size())), jpeg.end());
    return out;
}

} // namespace jpgtest
