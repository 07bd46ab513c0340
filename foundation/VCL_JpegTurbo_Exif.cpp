// Carrying a photo's EXIF block over to a picture made from it.
#include "VCL_JpegTurbo.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "SafeFile.h"
#include "Tiff_Structure.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Only the markers before the picture data are read; a segment is at most 64 KB, so this bounds the read.
constexpr size_t Head_Limit = size_t(4) << 20;

bool read_file(const String& Path, Bytes& Out, size_t Limit)
{
    std::ifstream f(Path, std::ios::binary);
    if (!f)
        return false;
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    if (size < 4 || size_t(size) > Limit)
        return false;
    f.seekg(0);
    Out.resize(size_t(size));
    return bool(f.read(reinterpret_cast<char*>(Out.data()), std::streamsize(Out.size())));
}

bool read_head(const String& Path, Bytes& Out)
{
    std::ifstream f(Path, std::ios::binary);
    if (!f)
        return false;
    Out.resize(Head_Limit);
    f.read(reinterpret_cast<char*>(Out.data()), std::streamsize(Out.size()));
    Out.resize(size_t(f.gcount()));
    return Out.size() >= 4;
}

// The position and length (marker included) of the first APP1 "Exif" segment before the scan; false when
// none.
bool find_exif(const Bytes& J, size_t& At, size_t& Len)
{
    if (J.size() < 4 || J[0] != 0xFF || J[1] != 0xD8)
        return false;
    size_t pos = 2;
    while (pos + 4 <= J.size() && J[pos] == 0xFF) {
        const uint8_t m = J[pos + 1];
        if (m == 0xDA || m == 0xD9)
            return false;
        if (m == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        const size_t len = size_t(J[pos + 2]) << 8 | J[pos + 3];
        if (len < 2 || pos + 2 + len > J.size())
            return false;
        if (m == 0xE1 && len >= 2 + 6 + 8 && std::memcmp(&J[pos + 4], "Exif\0\0", 6) == 0) {
            At = pos;
            Len = 2 + len;
            return true;
        }
        pos += 2 + len;
    }
    return false;
}

// The TIFF block of an EXIF payload, edited in place with every offset checked against its size.
class Tiff
{
public:
    Tiff(uint8_t* Data, size_t Size) : m_d(Data), m_n(Size) {}
    // The offset of the first directory; false when the block has no TIFF header.
    bool Open(size_t& Ifd0)
    {
        uint32_t ifd0 = 0;
        if (m_n < Tiff_Header_Size || !Tiff_Header(m_d, m_le, ifd0))
            return false;
        Ifd0 = ifd0;
        return true;
    }
    bool Fits(size_t Off, size_t Len) const { return Off <= m_n && Len <= m_n - Off; }
    uint16_t U16(size_t Off) const { return bytes::u16(m_le, m_d + Off); }
    uint32_t U32(size_t Off) const { return bytes::u32(m_le, m_d + Off); }
    void Put16(size_t Off, uint16_t V) { bytes::put16(m_le, m_d + Off, V); }
    void Put32(size_t Off, uint32_t V) { bytes::put32(m_le, m_d + Off, V); }
    // Calls Visit(tag, type, count, entry offset) for each entry of the IFD at Off; false when it does not
    // fit.
    template <class F> bool Each(size_t Off, F Visit, size_t* NextAt = nullptr)
    {
        if (!Fits(Off, 2))
            return false;
        const size_t count = U16(Off);
        if (!Fits(Off + 2, count * Tiff_Entry_Size + 4))
            return false;
        for (size_t i = 0; i < count; ++i) {
            const size_t e = Off + 2 + i * Tiff_Entry_Size;
            const TTiff_Entry x = Tiff_Entry(m_le, m_d + e);
            Visit(x.Tag, x.Type, x.Count, e);
        }
        if (NextAt)
            *NextAt = Off + 2 + count * Tiff_Entry_Size;
        return true;
    }

private:
    uint8_t* m_d;
    size_t m_n;
    bool m_le = true;
};

// Orientation 1, the picture's own pixel size, and no thumbnail: the carried block must not turn, size or
// preview the new picture as the old one.
bool edit_exif(uint8_t* Tiff_Data, size_t Size, int32_t Width, int32_t Height)
{
    Tiff t(Tiff_Data, Size);
    size_t ifd0 = 0;
    if (!t.Open(ifd0))
        return false;
    size_t exif_ifd = 0, next_at = 0;
    const bool ok = t.Each(
        ifd0,
        [&](uint16_t tag, uint16_t type, uint32_t count, size_t e) {
            if (tag == 0x0112 && type == 3 && count == 1)
                t.Put16(e + 8, 1);
            else if (tag == 0x8769 && count == 1 && (type == 4 || type == 13))
                exif_ifd = t.U32(e + 8);
        },
        &next_at);
    if (!ok)
        return false;
    t.Put32(next_at, 0);
    if (exif_ifd != 0 && exif_ifd != ifd0)
        t.Each(exif_ifd, [&](uint16_t tag, uint16_t type, uint32_t count, size_t e) {
            if ((tag != 0xA002 && tag != 0xA003) || count != 1)
                return;
            const uint32_t v = uint32_t(tag == 0xA002 ? Width : Height);
            if (type == 3 && v <= 0xFFFF) {
                t.Put16(e + 8, uint16_t(v));
                t.Put16(e + 10, 0);
            } else if (type == 4)
                t.Put32(e + 8, v);
        });
    return true;
}

} // namespace

bool Jpg_Exif_Carry(const String& Source, const String& Target, String& Error)
{
    Error.clear();
    Bytes src;
    size_t at = 0, len = 0;
    if (!read_head(Source, src) || !find_exif(src, at, len))
        return true; // nothing to carry
    Bytes seg(src.begin() + std::ptrdiff_t(at), src.begin() + std::ptrdiff_t(at + len));

    Bytes dst;
    if (!read_file(Target, dst, size_t(Jpg_Max_Transform_File)) || dst[0] != 0xFF || dst[1] != 0xD8) {
        Error = "\"" + Target + "\" is not a JPEG file that can be read.";
        return false;
    }
    size_t d_at = 0, d_len = 0;
    if (find_exif(dst, d_at, d_len))
        return true; // the picture has its own block
    TJpegTInfo info;
    if (!Jpg_Read_Info(Target, info, true)) {
        Error = "\"" + Target + "\" is not a JPEG file that can be read.";
        return false;
    }
    if (!edit_exif(seg.data() + 10, seg.size() - 10, info.Width, info.Height))
        return true; // a block we cannot read is left behind rather than copied half-understood

    // After the JFIF header when there is one, as the desktop's tools place it.
    size_t insert = 2;
    if (dst.size() >= 6 && dst[2] == 0xFF && dst[3] == 0xE0) {
        const size_t l = size_t(dst[4]) << 8 | dst[5];
        if (4 + l <= dst.size())
            insert = 2 + 2 + l;
    }
    Bytes out;
    out.reserve(dst.size() + seg.size());
    out.insert(out.end(), dst.begin(), dst.begin() + std::ptrdiff_t(insert));
    out.insert(out.end(), seg.begin(), seg.end());
    out.insert(out.end(), dst.begin() + std::ptrdiff_t(insert), dst.end());

    const String temp = Safe_Temp_Beside(Target);
    if (temp.empty()) {
        Error = "Cannot write beside \"" + Target + "\".";
        return false;
    }
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        f.flush();
        if (!f) {
            f.close();
            Safe_Discard(temp);
            Error = "Cannot write \"" + temp + "\".";
            return false;
        }
    }
    if (!Safe_Commit(temp, Target)) {
        Error = "Cannot replace \"" + Target + "\".";
        return false;
    }
    return true;
}
