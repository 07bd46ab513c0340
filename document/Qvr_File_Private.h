// The on-disk layouts of the document file's headers and page records of every version, shared by the
// reader of the current file and the readers of the older versions, and the section readers and writers the
// file's parts share. Offsets are bytes after the header's inverted range has been undone.
#pragma once

#include "Classes.h"
#include "FdIo.h"
#include "Qvr_Codecs.h"
#include "Qvr_File.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <vector>

class TBitmap;

namespace qvr {

// How a version's header is laid out; -1 where the version has no such field.
struct HeaderLayout
{
    TDocVersion Version;
    TQvrHeader Invert;
    int32_t Size;
    int32_t Pages, Images, Compression;
    int32_t Kind, Code, Width, Height, Unit; // the old product fields (code a ShortStr[10])
    int32_t Product, Vendor;                 // whole blocks
    int32_t Session;                         // the embedded 385-byte session record
    int32_t SessionSize;                     // of the section that follows the header (0 embedded)
    bool RemapUnit;                          // the v1.2 .. v1.6 unit numbering
    bool Convertible;                        // whether its page records can be read
};
const HeaderLayout* Header_Layout(TDocVersion Version);

// The page-record sizes of the older layouts.
constexpr int32_t Layout_A_Size = 88 + 51 * 8176;
constexpr int32_t Layout_B_Size = 88 + 50 * 10168;
constexpr int32_t Layout_C_Size = 88 + 50 * 12148;
constexpr int32_t Layout_D_Size = 92 + 50 * 12148;
constexpr int32_t Layout_E_Size = 92 + 50 * 12432;
constexpr int32_t Layout_F_Size = 156 + 50 * 12432;
constexpr int32_t Layout_G1_Size = 140 + 50 * 12716; // 635,940
constexpr int32_t Layout_G2_Size = 152 + 50 * 12716; // 635,952
constexpr int32_t Page_Record_Size = static_cast<int32_t>(sizeof(TPxPage));

// The largest record a version's page section may decode to.
int32_t Page_Record_Max(TDocVersion Version);

// Builds the current page from a decoded record of the version. False (page cleared) when the record's
// length is not one of the version's layouts; Why names the fault.
bool Convert_Page(TDocVersion Version, const uint8_t* Rec, int32_t Len, TPxPage& Page, String& Why);

inline int32_t rd32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float rdf(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Decodes one section's bytes in the file's compression into exactly Expected bytes at most; the bytes
// produced, -1 when the section is damaged or would produce more.
int32_t Decode_Section(uint8_t Compression, const uint8_t* Code, int32_t Len, std::vector<uint8_t>& Out,
                       int32_t Max);
// Codes Len bytes in the compression; false when a coder fails.
bool Encode_Section(uint8_t Compression, const uint8_t* Data, int32_t Len, std::vector<uint8_t>& Out);

// ---- sections --------------------------------------------------------------------------------------------

// Reads from a stream whose size is known, refusing every length that would pass its end.
struct Reader
{
    TStream& s;
    int64_t size;
    explicit Reader(TStream& st) : s(st), size(st.Size()) {}

    int64_t left() { return size - s.Position(); }
    bool bytes(void* p, int64_t n) { return n >= 0 && n <= left() && s.ReadBuffer(p, n); }
    bool i32(int32_t& v) { return bytes(&v, 4); }
    bool block(std::vector<uint8_t>& out, int32_t n)
    {
        if (n < 0 || n > left())
            return false;
        out.resize(static_cast<size_t>(n));
        return n == 0 || s.ReadBuffer(out.data(), n);
    }
};

// A file written through one descriptor with its own buffer, flushed to the disk before it is renamed.
class FileSink
{
public:
    explicit FileSink(int fd) : m_fd(fd) { m_buf.reserve(1 << 20); }
    void put(const void* p, size_t n)
    {
        if (!m_ok)
            return;
        if (m_buf.size() + n > (1 << 20))
            flush();
        if (n >= (1 << 20)) {
            raw(p, n);
            return;
        }
        const auto* b = static_cast<const uint8_t*>(p);
        m_buf.insert(m_buf.end(), b, b + n);
    }
    void i32(int32_t v) { put(&v, 4); }
    bool flush()
    {
        if (!m_buf.empty())
            raw(m_buf.data(), m_buf.size());
        m_buf.clear();
        return m_ok;
    }
    bool ok() const { return m_ok; }

private:
    void raw(const void* p, size_t n) { m_ok = m_ok && Fd_Write_All(m_fd, p, n); }
    int m_fd;
    std::vector<uint8_t> m_buf;
    bool m_ok = true;
};

// ---- bitmap bodies ---------------------------------------------------------------------------------------

constexpr int32_t Bmp_Head = 54;

// A picture's section: its size and its file image (a 54-byte header and 32-bit pixels, rows from the bottom)
// in the file's compression.
struct Body
{
    int32_t W = 0, H = 0;
    std::vector<uint8_t> Code;
};
bool encode_body(const TBitmap& bmp, uint8_t comp, Body& body);
void put_body(FileSink& out, const Body& body);
bool read_body(Reader& in, Body& body);
// Coded bodies are accepted only when they decode to exactly the picture's size.
bool decode_body(const Body& body, uint8_t comp, TBitmap& out);

} // namespace qvr
