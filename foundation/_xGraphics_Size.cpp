// Pixel sizes from headers only: at most a few dozen bytes, a TIFF directory, or a GIF up to its first image.
#include "_xGraphics_Image.h"

#include "ByteOrder.h"
#include "Tiff_Structure.h"
#include "VCL_JpegTurbo.h"
#include "VCL_WebP.h"
#include "VCL_heif.h"
#include "_xSysUtils.h"

#include <cstring>

namespace {

using bytes::be16;
using bytes::be32;
using bytes::le16;
using bytes::le32;

// Sets the final rule for a size: both sides above zero, otherwise s is cleared and the result is
// false.
bool positive(TPoint& s)
{
    // The 64-bit product cannot overflow. Its sign alone is not enough: -3 by -4 gives 12, so X is
    // tested as well, and a positive X with a positive product leaves Y positive.
    if (static_cast<int64_t>(s.X) * s.Y > 0 && s.X > 0)
        return true;
    s = TPoint{0, 0};
    return false;
}

bool size_bmp(TStream& f, TPoint& s)
{
    // 26 bytes reach the end of the 32-bit height at offset 22, the furthest field read for either
    // header kind.
    uint8_t h[26];
    if (!f.ReadBuffer(h, 26))
        return false;
    // The OS/2 header (12 bytes, at offset 14) keeps 16-bit width and height at 18 and 20; every later
    // header kind keeps 32-bit ones at 18 and 22.
    if (le32(h + 14) == 12) {
        s = TPoint{le16(h + 18), le16(h + 20)};
        return true;
    }
    s.X = static_cast<int32_t>(le32(h + 18));
    int32_t hh = static_cast<int32_t>(le32(h + 22));
    // A negative height marks rows stored top-down, so -480 counts as 480. INT32_MIN has no
    // positive counterpart and becomes 0, which positive() later rejects.
    s.Y = hh == INT32_MIN ? 0 : (hh < 0 ? -hh : hh);
    return true;
}

bool size_png(TStream& f, TPoint& s)
{
    static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t h[32];
    // After the 8-byte signature come a 4-byte chunk length and the chunk type, so IHDR must stand
    // at 12 and its big-endian width and height at 16 and 20.
    if (!f.ReadBuffer(h, 32) || std::memcmp(h, sig, 8) != 0 || std::memcmp(h + 12, "IHDR", 4) != 0)
        return false;
    uint32_t w = be32(h + 16), ht = be32(h + 20);
    // Larger values would turn negative in the signed fields of TPoint.
    if (w > INT32_MAX || ht > INT32_MAX)
        return false;
    s = TPoint{static_cast<int32_t>(w), static_cast<int32_t>(ht)};
    return true;
}

bool size_gif(TStream& f, TPoint& s)
{
    uint8_t h[13];
    if (!f.ReadBuffer(h, 13) || std::memcmp(h, "GIF", 3) != 0)
        return false;
    // The signature and the logical screen descriptor take 13 bytes; a global colour table, if
    // flagged, follows directly.
    int64_t pos = 13;
    const int64_t size = f.Size();
    if (h[10] & 0x80) {
        // The low three bits n give 2^(n+1) colours of three bytes: n = 7 means 256 colours, 768
        // bytes, and the search starts at 781. Skipping the table keeps its bytes from being taken
        // for a separator.
        pos += 3 * (int64_t(1) << ((h[10] & 7) + 1));
        if (pos >= size)
            return false;
    }
    // Byte-wise search for the first image separator; extension blocks are not walked.
    uint8_t buf[4096];
    while (pos < size) {
        f.SetPosition(pos);
        int64_t n = f.Read(buf, sizeof buf);
        if (n <= 0)
            return false;
        const void* hit = std::memchr(buf, 0x2C, static_cast<size_t>(n));
        if (hit) {
            int64_t sep = pos + (static_cast<const uint8_t*>(hit) - buf);
            uint8_t d[9];
            // The descriptor may run past the end of buf, so it is read again from the separator:
            // one byte, then left, top, width and height as 16-bit values, which puts the size at
            // 5 and 7.
            f.SetPosition(sep);
            if (!f.ReadBuffer(d, 9))
                return false;
            s = TPoint{le16(d + 5), le16(d + 7)};
            return true;
        }
        // Advances by what was really read, so a short read skips nothing. The separator is a
        // single byte and cannot be split between two blocks.
        pos += n;
    }
    return false;
}

bool size_tiff(TStream& f, TPoint& s)
{
    uint8_t h[Tiff_Header_Size];
    bool le = true;
    uint32_t ifd0 = 0;
    if (!f.ReadBuffer(h, sizeof h) || !Tiff_Header(h, le, ifd0))
        return false;
    f.SetPosition(ifd0);
    uint8_t c[2];
    if (!f.ReadBuffer(c, 2))
        return false;
    int count = bytes::u16(le, c);
    bool got_w = false, got_h = false;
    // Stops as soon as both sides are known; if one tag repeats before that, its later value wins.
    for (int i = 0; i < count && !(got_w && got_h); ++i) {
        uint8_t e[Tiff_Entry_Size];
        if (!f.ReadBuffer(e, sizeof e))
            return false;
        const TTiff_Entry x = Tiff_Entry(le, e);
        // Tag 256 is the image width and 257 the image height.
        if (x.Tag != 256 && x.Tag != 257)
            continue;
        int64_t v;
        // Type 3 is a 16-bit value and type 4 a 32-bit one; an entry of another type is passed
        // over as if absent.
        if (x.Type == 3)
            v = Tiff_Entry_Short(le, e);
        else if (x.Type == 4)
            v = x.Value;
        else
            continue;
        if (v > INT32_MAX)
            return false;
        if (x.Tag == 256) {
            s.X = static_cast<int32_t>(v);
            got_w = true;
        } else {
            s.Y = static_cast<int32_t>(v);
            got_h = true;
        }
    }
    return got_w && got_h;
}

bool size_psd(TStream& f, TPoint& s)
{
    uint8_t h[26];
    if (!f.ReadBuffer(h, 26))
        return false;
    // Version 1 is the ordinary PSD layout; any other version is refused.
    if (std::memcmp(h, "8BPS", 4) != 0 || be16(h + 4) != 1)
        return false;
    for (int i = 6; i < 12; ++i)
        if (h[i] != 0)
            return false;
    int ch = be16(h + 12);
    uint32_t ht = be32(h + 14), w = be32(h + 18);
    // Only 8-bit RGB files (depth 8, colour mode 3) with 1 to 24 channels give a size. The height
    // is stored before the width.
    if (ch < 1 || ch > 24 || be16(h + 22) != 8 || be16(h + 24) != 3 || w > INT32_MAX || ht > INT32_MAX)
        return false;
    s = TPoint{static_cast<int32_t>(w), static_cast<int32_t>(ht)};
    return true;
}

bool size_raw(TStream& f, TPoint& s)
{
    static const uint8_t magic[8] = {0x44, 0x52, 0x01, 0x01, 0x20, 0x00, 0x00, 0x00};
    uint8_t h[32];
    // All 32 bytes must be present, although only the magic and the two 16-bit sides are used.
    if (!f.ReadBuffer(h, 32) || std::memcmp(h, magic, 8) != 0)
        return false;
    s = TPoint{le16(h + 8), le16(h + 10)};
    return true;
}

} // namespace

// Picks a reader by the detected format and reports a size only when both sides are positive; on
// every failure Size is (0, 0).
bool Img_Get_Size(const String& FileName, TPoint& Size)
{
    Size = TPoint{0, 0};
    TFormat kind = Fmt_From_File(FileName, 1);
    bool ok = false;
    switch (kind) {
    case fmtJpg:
    case fmtJpgP:
    case fmtMPO: {
        TJpegTInfo info;
        if (Jpg_Read_Info(FileName, info, false)) {
            Size = TPoint{info.Width, info.Height};
            ok = true;
        }
        break;
    }
    case fmtWebP:
        ok = Webp_Get_Size(FileName, Size);
        break;
    case fmtHeif:
        ok = Heif_Get_Size(FileName, Size);
        break;
    case fmtQVR: {
        TBitmap bmp;
        // The size here is that of the loaded preview bitmap.
        if (Img_Load_Qvr_Preview(&bmp, FileName)) {
            Size = TPoint{bmp.Width(), bmp.Height()};
            ok = true;
        }
        break;
    }
    case fmtBmp:
    case fmtPNG:
    case fmtGIF:
    case fmtTif:
    case fmtPSD:
    case fmtRAW: {
        TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
        if (!f.IsOpen())
            break;
        switch (kind) {
        case fmtBmp:
            ok = size_bmp(f, Size);
            break;
        case fmtPNG:
            ok = size_png(f, Size);
            break;
        case fmtGIF:
            ok = size_gif(f, Size);
            break;
        case fmtTif:
            ok = size_tiff(f, Size);
            break;
        case fmtPSD:
            ok = size_psd(f, Size);
            break;
        default:
            ok = size_raw(f, Size);
            break;
        }
        break;
    }
    default:
        break;
    }
    // A reader can fail after filling one side, as size_tiff does when the height is missing, so
    // Size is cleared again.
    if (!ok) {
        Size = TPoint{0, 0};
        return false;
    }
    return positive(Size);
}
