#include "VCL_Helper_Zip.h"

#include "ByteOrder.h"
#include "VCL_Unpack.h"

#include <archive.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

using bytes::le16;
using bytes::le32;
using bytes::le64;

std::atomic<bool> g_ready{false};

// ---- decoder memory, read from the archive's own bytes before libarchive makes a decoder ----

bool read_at(int fd, uint64_t at, uint8_t* out, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, out + done, n - done, off_t(at + done));
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

// An XZ stream's LZMA2 dictionary, from the filter list of its first block header; -1 when unreadable.
int64_t xz_dictionary(const uint8_t* p, size_t n)
{
    if (n < 12 + 2 || std::memcmp(p,
                                  "\xFD"
                                  "7zXZ\0",
                                  6) != 0)
        return -1;
    const uint8_t* h = p + 12;
    const size_t header = (size_t(h[0]) + 1) * 4;
    if (h[0] == 0 || 12 + header > n)
        return -1;
    size_t i = 2;
    auto varint = [&](uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 63 && i < header; shift += 7) {
            const uint8_t b = h[i++];
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80))
                return true;
        }
        return false;
    };
    const uint8_t flags = h[1];
    uint64_t skip;
    if ((flags & 0x40) && !varint(skip))
        return -1;
    if ((flags & 0x80) && !varint(skip))
        return -1;
    for (int f = 0; f <= (flags & 3); ++f) {
        uint64_t id, size;
        if (!varint(id) || !varint(size) || i + size > header)
            return -1;
        if (id == 0x21) {
            if (size != 1 || h[i] > 40)
                return -1;
            const uint8_t b = h[i];
            return b == 40 ? int64_t(0xFFFFFFFF) : int64_t(2 | (b & 1)) << (b / 2 + 11);
        }
        i += size_t(size);
    }
    return -1;
}

// Walks the central directory and reads every entry's local header, which is what libarchive decodes by:
// Coder when a method is not one of stored (0), deflate (8), bzip2 (12), LZMA (14), XZ (95), PPMd (98) and
// zstd (93) (the last two where libarchive decodes them), or when an LZMA or XZ entry's first dictionary, a
// PPMd entry's model or any frame of a zstd entry asks for more than Zip_Max_Decoder_Bytes; Unreadable
// when the directory or a header cannot be read or the two name different methods. (This is a first line, not
// the bound: what it does not foresee, the unpacking program's memory limit stops.) The walk goes by the
// directory's byte size, not by the end record's counts: libarchive finds every entry the directory holds
// whatever the counts say, so a count that disagrees with the walk (either of the two), or a walk that does
// not end exactly at the directory's end, refuses the archive.
// The directory walked must be the one libarchive reads. Its seekable reader passes over end records it
// does not like (another disk, counts that differ) to an earlier one, takes the zip64 record whenever a
// locator stands before the end record, and reads the directory that ends where the end record starts,
// moving every local offset by the difference from the offset the record names. So only an archive that
// leaves it no choice is taken: the last end record with every disk field 0, no end-record signature after
// it, the zip64 record when a locator is there, and a directory ending exactly at the record that follows it.
enum class Fit : uint8_t
{
    Fits,
    Unreadable, // no directory to be found, or one that does not hold together: damaged or cut short
    Coder,      // a method that is not unpacked, or a decoder that would ask for too much
    Entries,    // more entries than one archive may hold
};

// PPMd (98) and zstd (93) entries are decoded where the libarchive in use knows them: PPMd from 3.4, zstd
// in zips from 3.6.2 and only when it was built with the zstd library.
bool ppmd_decoded()
{
    return archive_version_number() >= 3004000;
}

bool zstd_decoded()
{
    return archive_version_number() >= 3006002 && archive_libzstd_version() != nullptr;
}

// A range of the file read forward in bounded chunks: the headers met are read, what lies between them is
// passed over, so an entry of gigabytes costs a buffer, not its size.
class Chunks
{
public:
    Chunks(int fd, uint64_t at, uint64_t end) : m_fd(fd), m_at(at), m_end(end) {}
    uint64_t left() const { return m_end - m_at; }
    // The next N bytes (at most a chunk) into Out; false past the range's end or when they cannot be read.
    bool take(uint8_t* out, size_t n)
    {
        if (n > left())
            return false;
        if (m_at < m_buf_at || m_at + n > m_buf_at + m_buf_len) {
            m_buf_at = m_at;
            m_buf_len = size_t(std::min<uint64_t>(m_buf.size(), left()));
            if (n > m_buf_len || !read_at(m_fd, m_buf_at, m_buf.data(), m_buf_len)) {
                m_buf_len = 0;
                return false;
            }
        }
        std::memcpy(out, m_buf.data() + (m_at - m_buf_at), n);
        m_at += n;
        return true;
    }
    bool skip(uint64_t n)
    {
        if (n > left())
            return false;
        m_at += n;
        return true;
    }

private:
    int m_fd;
    uint64_t m_at, m_end;
    std::vector<uint8_t> m_buf = std::vector<uint8_t>(size_t(64) << 10);
    uint64_t m_buf_at = 0;
    size_t m_buf_len = 0;
};

// The largest window any frame of a zstd entry's data asks for, walked from the data's first byte to its
// last by the frames' own headers and their blocks' sizes, without decoding: the decoder goes on from one
// frame to the next, so a later frame asks as much as the first. -1 when the data is not frames from end
// to end, holds none, or a frame names a dictionary (which nobody hands the decoder).
int64_t zstd_window(int fd, uint64_t at, uint64_t size)
{
    // A block holds at most 128 KiB whatever the window.
    constexpr uint32_t kMaxBlock = 128 << 10;
    Chunks data(fd, at, at + size);
    int64_t most = -1;
    while (data.left() > 0) {
        uint8_t h[8];
        if (!data.take(h, 4))
            return -1;
        const uint32_t magic = le32(h);
        if ((magic & 0xFFFFFFF0u) == 0x184D2A50u) {
            // A skippable frame: its length, then bytes the decoder passes over.
            if (!data.take(h, 4) || !data.skip(le32(h)))
                return -1;
            continue;
        }
        if (magic != 0xFD2FB528u || !data.take(h, 1))
            return -1;
        const uint8_t fhd = h[0];
        const int fcs_flag = fhd >> 6;
        const bool single = (fhd >> 5) & 1, checksum = (fhd >> 2) & 1;
        if ((fhd & 3) != 0 || (fhd & 0x08) != 0)
            return -1;
        int64_t window = 0;
        if (!single) {
            if (!data.take(h, 1))
                return -1;
            const int64_t base = int64_t(1) << (10 + (h[0] >> 3));
            window = base + base / 8 * (h[0] & 7);
        }
        const size_t fcs_len = fcs_flag == 0 ? (single ? 1 : 0) : size_t(1) << fcs_flag;
        if (fcs_len) {
            if (!data.take(h, fcs_len))
                return -1;
            uint64_t fcs = 0;
            for (size_t i = 0; i < fcs_len; ++i)
                fcs |= uint64_t(h[i]) << (8 * i);
            if (fcs_len == 2)
                fcs += 256;
            // One segment: the window is the content's size.
            if (single)
                window = fcs > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(fcs);
        }
        most = std::max(most, window);
        for (bool last = false; !last;) {
            if (!data.take(h, 3))
                return -1;
            const uint32_t block = uint32_t(h[0]) | uint32_t(h[1]) << 8 | uint32_t(h[2]) << 16;
            const uint32_t type = (block >> 1) & 3, block_size = block >> 3;
            last = block & 1;
            // Type 1 (RLE) holds one byte, repeated block_size times; type 3 is reserved.
            if (type == 3 || block_size > kMaxBlock || !data.skip(type == 1 ? 1 : block_size))
                return -1;
        }
        if (checksum && !data.skip(4))
            return -1;
    }
    return most;
}

Fit decoders_fit(const String& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fit::Unreadable;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 22)
        return Fit::Unreadable;
    const uint64_t size = uint64_t(st.st_size);
    const size_t tail_len = size_t(std::min<uint64_t>(size, 22 + 65535));
    std::vector<uint8_t> tail(tail_len);
    if (!read_at(fd, size - tail_len, tail.data(), tail_len))
        return Fit::Unreadable;
    size_t eocd = String::npos;
    for (size_t i = tail_len - 22 + 1; i-- > 0;)
        if (le32(&tail[i]) == 0x06054b50) {
            eocd = i;
            break;
        }
    if (eocd == String::npos)
        return Fit::Unreadable;
    // The search starts 22 bytes before the end; libarchive's looks for zip64 locators as well.
    for (size_t i = eocd + 1; i + 4 <= tail_len; ++i)
        if (le32(&tail[i]) == 0x06054b50 || le32(&tail[i]) == 0x07064b50)
            return Fit::Unreadable;
    const uint64_t eocd_at = size - tail_len + eocd;
    uint64_t disk_entries = le16(&tail[eocd + 8]);
    uint64_t entries = le16(&tail[eocd + 10]);
    uint64_t cd_size = le32(&tail[eocd + 12]);
    uint64_t cd_at = le32(&tail[eocd + 16]);
    // What libarchive asks of the record before it takes it (and passes over it when not): this disk and
    // the directory's disk 0, the two counts equal, a directory that ends before the record.
    if (le16(&tail[eocd + 4]) != 0 || le16(&tail[eocd + 6]) != 0 || disk_entries != entries ||
        cd_at + cd_size > eocd_at)
        return Fit::Unreadable;
    // Where the directory must end: at the end record, or at the zip64 record.
    uint64_t cd_end = eocd_at;
    if (eocd >= 20 && le32(&tail[eocd - 20]) == 0x07064b50) {
        // Zip64: the locator names the zip64 record's disk (0), its offset and the disks in all (1); the
        // record its own length, its disks (0) and the counts. libarchive falls back to the plain record
        // when one of them is off, so each refuses here.
        const uint8_t* loc = &tail[eocd - 20];
        uint8_t rec[56];
        cd_end = le64(loc + 8);
        if (le32(loc + 4) != 0 || le32(loc + 16) != 1 || cd_end > eocd_at - 20 ||
            !read_at(fd, cd_end, rec, sizeof rec) || le32(rec) != 0x06064b50 || le64(rec + 4) < 44 ||
            le64(rec + 4) > 16384 - 12 || le32(rec + 16) != 0 || le32(rec + 20) != 0)
            return Fit::Unreadable;
        disk_entries = le64(rec + 24);
        entries = le64(rec + 32);
        cd_size = le64(rec + 40);
        cd_at = le64(rec + 48);
    }
    // Data in front of the archive (or a second directory) would have libarchive move the offsets.
    if (entries > Zip_Max_Entries)
        return Fit::Entries;
    if (cd_at > cd_end || cd_size != cd_end - cd_at || cd_size > uint64_t(64) << 20)
        return Fit::Unreadable;
    std::vector<uint8_t> cd(static_cast<size_t>(cd_size));
    if (!read_at(fd, cd_at, cd.data(), cd.size()))
        return Fit::Unreadable;
    if (disk_entries != entries)
        return Fit::Unreadable; // a single archive: every entry is on this disk
    size_t at = 0;
    uint64_t walked = 0;
    while (at < cd.size()) {
        if (++walked > entries || at + 46 > cd.size() || le32(&cd[at]) != 0x02014b50)
            return Fit::Unreadable;
        const uint32_t method = le16(&cd[at + 10]);
        const size_t name_len = le16(&cd[at + 28]), extra_len = le16(&cd[at + 30]),
                     comment_len = le16(&cd[at + 32]);
        if (at + 46 + name_len + extra_len + comment_len > cd.size())
            return Fit::Unreadable;
        uint64_t local = le32(&cd[at + 42]), packed = le32(&cd[at + 20]);
        // A packed size that reads all ones is known only from the zip64 field (only a zstd entry needs it).
        bool packed_known = packed != 0xFFFFFFFF;
        if (local == 0xFFFFFFFF || !packed_known) {
            // The zip64 extra field holds the 64-bit values of the fields that read all ones, in order:
            // the unpacked size, the packed size, the local header's offset.
            const uint8_t* x = &cd[at + 46 + name_len];
            bool local_known = local != 0xFFFFFFFF;
            for (size_t j = 0; j + 4 <= extra_len;) {
                const uint32_t id = le16(x + j), len = le16(x + j + 2);
                if (j + 4 + len > extra_len)
                    break;
                if (id == 0x0001) {
                    const size_t end = j + 4 + len;
                    size_t o = j + 4 + (le32(&cd[at + 24]) == 0xFFFFFFFF ? 8 : 0);
                    if (packed == 0xFFFFFFFF) {
                        if (o + 8 <= end) {
                            packed = le64(x + o);
                            packed_known = true;
                        }
                        o += 8;
                    }
                    if (!local_known && o + 8 <= end) {
                        local = le64(x + o);
                        local_known = true;
                    }
                    break;
                }
                j += 4 + len;
            }
            if (!local_known)
                return Fit::Unreadable;
        }
        at += 46 + name_len + extra_len + comment_len;
        uint8_t lh[30];
        if (!read_at(fd, local, lh, sizeof lh) || le32(lh) != 0x04034b50 || le16(lh + 8) != method)
            return Fit::Unreadable;
        // Stored, deflate and bzip2 need a few hundred KB at most by their formats. The whole 16-bit
        // number is compared: libarchive keeps one byte of it, so 270 would decode as LZMA.
        if (method == 0 || method == 8 || method == 12)
            continue;
        if (method != 14 && method != 95 && !(method == 98 && ppmd_decoded()) &&
            !(method == 93 && zstd_decoded()))
            return Fit::Coder;
        const uint64_t data_at = local + 30 + le16(lh + 26) + le16(lh + 28);
        uint8_t head[12 + 1024] = {};
        const size_t head_len = size_t(std::min<uint64_t>(sizeof head, size > data_at ? size - data_at : 0));
        if (!read_at(fd, data_at, head, head_len))
            return Fit::Unreadable;
        int64_t dictionary = -1;
        if (method == 14) {
            // Two version bytes, the properties' length (5), then lc/lp/pb and the dictionary size.
            if (head_len >= 9 && le16(head + 2) == 5)
                dictionary = le32(head + 5);
        } else if (method == 95) {
            dictionary = xz_dictionary(head, head_len);
        } else if (method == 98) {
            // Order and model size: the model takes (size + 1) MiB.
            if (head_len >= 2)
                dictionary = int64_t(((le16(head) >> 4) & 0xFF) + 1) << 20;
        } else {
            // Every frame, over the entry's whole data as the directory states it. libarchive decodes by the
            // local header's packed size where it states one: one that differs would hide frames.
            const uint32_t local_packed = le32(lh + 18);
            if (!packed_known || data_at > size || packed > size - data_at ||
                (!(le16(lh + 6) & 0x08) && local_packed != 0xFFFFFFFF && local_packed != packed))
                return Fit::Unreadable;
            dictionary = zstd_window(fd, data_at, packed);
        }
        if (dictionary < 0 || dictionary > Zip_Max_Decoder_Bytes)
            return Fit::Coder;
    }
    return walked == entries ? Fit::Fits : Fit::Unreadable;
}

} // namespace

bool Zip_Init(const String& Folder)
{
    if (g_ready)
        return true;
    if (!Folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(Folder, ec);
        if (!std::filesystem::is_directory(Folder, ec))
            return false;
    }
    g_ready = true;
    return true;
}

bool Zip_Done()
{
    g_ready = false;
    return true;
}

bool Zip_Is_Zip(const String& FileName)
{
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    uint8_t head[26];
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 26 &&
                    ::read(fd, head, sizeof head) == ssize_t(sizeof head) && head[0] == 0x50 &&
                    head[1] == 0x4B && head[2] == 0x03 && head[3] == 0x04;
    ::close(fd);
    return ok;
}

bool Zip_Named(const String& FileName)
{
    if (FileName.size() < 4)
        return false;
    String tail = FileName.substr(FileName.size() - 4);
    for (char& c : tail)
        c = char(std::tolower(uint8_t(c)));
    return tail == ".zip";
}

bool Zip_Extract(const String& FileName, const String& Folder)
{
    TUnpack_Limits limits;
    limits.Max_Total_Bytes = Zip_Max_Total_Bytes;
    limits.Max_Entries = Zip_Max_Entries;
    limits.Max_Ratio = Zip_Max_Ratio;
    limits.Ratio_Floor = Zip_Ratio_Floor;
    if (!Zip_Is_Zip(FileName)) {
        Unpack_Refuse(ucUnreadable, FileName, limits);
        return false;
    }
    // The library is linked in; the extractor is made ready on first use.
    if (!g_ready && !Zip_Init(String()))
        return false;
    // The methods and dictionaries the header states are the first line; the unpacking program's memory
    // limit holds whatever the header makes libarchive do.
    switch (decoders_fit(FileName)) {
    case Fit::Fits:
        break;
    case Fit::Unreadable:
        Unpack_Refuse(ucUnreadable, FileName, limits);
        return false;
    case Fit::Coder:
        Unpack_Refuse(ucCoder, FileName, limits);
        return false;
    case Fit::Entries:
        Unpack_Refuse(ucEntries, FileName, limits);
        return false;
    }
    return Unpack_Archive(FileName, Folder, ufZip, limits, nullptr, nullptr);
}
