/*
 * Reads a zip archive held in memory and refuses it as a whole if one entry breaks the rules.
 * Opening finds the end record at the tail, walks the central directory it points to, and checks
 * each entry's name, type, sizes and local header before listing it. Extraction then works from
 * that list without checking ranges again, so it depends on an Open that returned true. The reader
 * keeps a pointer to the caller's bytes, not a copy, so the buffer must outlive the extractions.
 */
#include "Update_ZipRead.h"

#include "ByteOrder.h"
#include "Codepage.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sys/stat.h>

namespace {

using bytes::le16;
using bytes::le32;

// These are the signatures as little-endian numbers: 0x04034b50 stands in the archive as the bytes
// 50 4B 03 04, "PK" and two more.
constexpr uint32_t Sig_Local = 0x04034b50, Sig_Central = 0x02014b50, Sig_End = 0x06054b50;
// Sizes of the fixed part of each record; the name, extra field and comment follow it with lengths
// of their own.
constexpr size_t Local_Size = 30, Central_Size = 46, End_Size = 22;

// The entry name as a relative '/'-separated path; false when it is refused.
bool clean_name(String raw, bool utf8, bool& folder, String& out, String& error)
{
    // An ASCII name reads the same in either encoding, so only a name with high bytes and no UTF-8
    // flag is converted.
    bool ascii = true;
    for (unsigned char c : raw) {
        // A NUL counts as a control character here; it would cut the path short where the unpacker
        // passes it on as a C string.
        if (c < 0x20 || c == 0x7F) {
            error = "an entry name holds a control character";
            return false;
        }
        if (c >= 0x80)
            ascii = false;
    }
    if (!utf8 && !ascii)
        raw = Cp949_To_Utf8(raw);
    for (char& c : raw)
        if (c == '\\')
            c = '/';
    // Backslashes are already slashes at this point, so "data\" also counts as a folder. One
    // trailing slash is taken off; a second one leaves an empty last part, which the loop below
    // refuses.
    folder = !raw.empty() && raw.back() == '/';
    if (folder)
        raw.pop_back();
    if (raw.empty() || raw.front() == '/') {
        error = "entry \"" + raw + "\" has an absolute or empty path";
        return false;
    }
    size_t start = 0;
    bool first = true;
    // The test is <= so that an empty part after a final slash is still seen: "a/" has size 2, and
    // the round at start 2 finds "" and refuses it. For "a/b" the start goes 0, 2, 4 and the loop
    // ends.
    while (start <= raw.size()) {
        size_t end = raw.find('/', start);
        if (end == String::npos)
            end = raw.size();
        String part = raw.substr(start, end - start);
        // The colon test is for a first part such as "C:", which names a drive and not a folder.
        if (part.empty() || part == "." || part == ".." || (first && part.back() == ':')) {
            error = "entry \"" + raw + "\" leaves the program folder or names an unclear path";
            return false;
        }
        first = false;
        start = end + 1;
    }
    out = raw;
    return true;
}

} // namespace

bool TZipRead::Open(const uint8_t* data, size_t size, String& error)
{
    m_data = data;
    m_size = size;
    m_entries.clear();
    // This also keeps size - End_Size below from wrapping under zero.
    if (size < End_Size) {
        error = "the package is no zip archive";
        return false;
    }
    // The end record: the last one within the reach of the longest comment.
    size_t end = String::npos;
    // The archive comment has a 16-bit length, so the record starts at most 22 + 65535 bytes
    // before the end. With 100000 bytes the search goes down to offset 34443.
    size_t lowest = size > End_Size + 0xFFFF ? size - End_Size - 0xFFFF : 0;
    // The condition lowers p before the body runs, hence the + 1: a 22-byte input starts at 1 and
    // tests offset 0. A signature counts only if its stated comment fits in the data, which passes
    // over many chance matches inside a comment.
    for (size_t p = size - End_Size + 1; p-- > lowest;)
        if (le32(data + p) == Sig_End && p + End_Size + le16(data + p + 20) <= size) {
            end = p;
            break;
        }
    if (end == String::npos) {
        error = "the package is no zip archive";
        return false;
    }
    const uint8_t* e = data + end;
    const uint16_t disk = le16(e + 4), cd_disk = le16(e + 6), here = le16(e + 8), count = le16(e + 10);
    const uint32_t cd_size = le32(e + 12), cd_offset = le32(e + 16);
    // All-ones fields are the zip format's sign that the real value stands in a zip64 record.
    if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
        error = "zip64 archives are not supported";
        return false;
    }
    if (disk != 0 || cd_disk != 0 || here != count) {
        error = "split archives are not supported";
        return false;
    }
    // Added in 64 bits, since 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass. From here
    // on the whole directory is known to lie before the end record.
    if (uint64_t(cd_offset) + cd_size > end) {
        error = "the package's directory lies outside it";
        return false;
    }
    if (count > Zip_Max_Entries) {
        error = "the package holds more than " + std::to_string(Zip_Max_Entries) + " entries";
        return false;
    }
    std::set<String> names;
    uint64_t total = 0;
    size_t p = cd_offset;
    for (uint16_t i = 0; i < count; ++i) {
        if (p + Central_Size > uint64_t(cd_offset) + cd_size || le32(data + p) != Sig_Central) {
            error = "the package's directory is damaged";
            return false;
        }
        const uint8_t* c = data + p;
        const uint16_t made_by = le16(c + 4), flags = le16(c + 8), method = le16(c + 10);
        const uint32_t crc = le32(c + 16), packed = le32(c + 20), unpacked = le32(c + 24);
        const uint16_t name_len = le16(c + 28), extra_len = le16(c + 30), comment_len = le16(c + 32);
        const uint32_t attrs = le32(c + 38), local = le32(c + 42);
        // Name, extra field and comment are bounded together here, before the name is read.
        const size_t next = p + Central_Size + name_len + extra_len + comment_len;
        if (next > uint64_t(cd_offset) + cd_size) {
            error = "the package's directory is damaged";
            return false;
        }
        String raw(reinterpret_cast<const char*>(c + Central_Size), name_len);
        if (name_len > Zip_Max_Name_Bytes) {
            error = "an entry name is longer than " + std::to_string(Zip_Max_Name_Bytes) + " bytes";
            return false;
        }
        TZipEntry entry;
        bool folder = false;
        if (!clean_name(raw, (flags & 0x0800) != 0, folder, entry.Name, error))
            return false;
        const String& n = entry.Name;
        if (packed == 0xFFFFFFFF || unpacked == 0xFFFFFFFF || local == 0xFFFFFFFF) {
            error = "entry \"" + n + "\": zip64 entries are not supported";
            return false;
        }
        if (flags & 0x0001) {
            error = "entry \"" + n + "\" is encrypted";
            return false;
        }
        if (method != 0 && method != 8) {
            error = "entry \"" + n + "\" uses compression method " + std::to_string(method);
            return false;
        }
        // Unix-made entries carry their file type in the high half of the attributes; Windows ones mark
        // folders and reparse points (links) in the low half.
        const uint32_t mode = (made_by >> 8) == 3 ? attrs >> 16 : 0;
        // An entry not made on Unix has type 0, which passes the type checks below. For Unix
        // attributes 0x81ED0000 the mode is octal 100755: a regular file with permissions 0755.
        const uint32_t type = mode & S_IFMT;
        if (type == S_IFLNK || (attrs & 0x400)) {
            error = "entry \"" + n + "\" is a link";
            return false;
        }
        if (type != 0 && type != S_IFREG && type != S_IFDIR) {
            error = "entry \"" + n + "\" is a special file";
            return false;
        }
        // Any one of three signs makes a folder: the trailing slash, the Unix type or the Windows
        // attribute.
        folder = folder || type == S_IFDIR || (attrs & 0x10);
        if (folder && unpacked != 0) {
            error = "folder entry \"" + n + "\" carries data";
            return false;
        }
        // The sum is in 64 bits, so 32-bit sizes cannot wrap it. These are only stated sizes;
        // Extract holds the inflated data to them.
        if (unpacked > Zip_Max_Entry_Bytes || (total += unpacked) > Zip_Max_Total_Bytes) {
            error = "entry \"" + n + "\" is larger than the package may unpack";
            return false;
        }
        // Extract copies Size bytes of a stored entry, while the range check below covers packed
        // bytes; equal sizes make that check hold for the copy.
        if (method == 0 && packed != unpacked) {
            error = "stored entry \"" + n + "\" states two sizes";
            return false;
        }
        // The local header must agree with the directory, so that no reader sees another entry there.
        if (uint64_t(local) + Local_Size > cd_offset || le32(data + local) != Sig_Local) {
            error = "entry \"" + n + "\": its local header is missing";
            return false;
        }
        const uint8_t* l = data + local;
        const uint16_t l_name = le16(l + 26), l_extra = le16(l + 28);
        // The data position comes from the local header's own lengths, because its extra field may
        // differ in length from the directory's.
        const uint64_t data_at = uint64_t(local) + Local_Size + l_name + l_extra;
        // The order matters: equal name lengths and the range check come before memcmp, so the
        // comparison stays inside the archive.
        if (le16(l + 8) != method || l_name != name_len || data_at + packed > cd_offset ||
            std::memcmp(l + Local_Size, c + Central_Size, name_len) != 0) {
            error = "entry \"" + n + "\": its local header disagrees with the directory";
            return false;
        }
        // Names are compared after cleaning, so "data" and "data/" collide, as do "a\b" and "a/b".
        if (!names.insert(n).second) {
            error = "entry \"" + n + "\" appears twice";
            return false;
        }
        entry.Folder = folder;
        entry.Method = method;
        entry.Crc32 = crc;
        entry.Packed = packed;
        entry.Size = unpacked;
        entry.Data_Offset = data_at;
        // Set-user-id and similar bits are dropped. Zero means no Unix permissions are known, and
        // the unpacker then keeps those of the file being replaced or falls back to 0644.
        entry.Mode = type == S_IFREG ? (mode & 0777) : 0;
        m_entries.push_back(std::move(entry));
        p = next;
    }
    return true;
}

// Hands the entry to sink piece by piece while summing its CRC. The verdict comes after the last
// piece, so on false the sink may already hold some or all of the data and the caller must discard
// it.
bool TZipRead::Extract(size_t index, const std::function<bool(const uint8_t*, size_t)>& sink,
                       String& error) const
{
    if (index >= m_entries.size())
        return false;
    const TZipEntry& e = m_entries[index];
    const uint8_t* in = m_data + e.Data_Offset;
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t written = 0;
    if (e.Method == 0) {
        for (uint64_t pos = 0; pos < e.Size;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(e.Size - pos, 1 << 20));
            crc = crc32(crc, in + pos, static_cast<uInt>(n));
            if (!sink(in + pos, n)) {
                error = "entry \"" + e.Name + "\" could not be written";
                return false;
            }
            pos += n;
        }
        written = e.Size;
    } else {
        z_stream z{};
        // Negative window bits select raw deflate, the form zip uses, without the zlib header and
        // trailer.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            error = "no inflater";
            return false;
        }
        std::vector<uint8_t> out(1 << 16);
        uint64_t left_in = e.Packed;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            // Input is refilled only once zlib has used up the last piece. With 2500000 packed
            // bytes the pieces are 1048576, 1048576 and 402848 long, and the second starts at
            // 2500000 - 1451424 = 1048576.
            if (z.avail_in == 0 && left_in > 0) {
                const uInt n = static_cast<uInt>(std::min<uint64_t>(left_in, 1 << 20));
                z.next_in = const_cast<Bytef*>(in + (e.Packed - left_in));
                z.avail_in = n;
                left_in -= n;
            }
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            const size_t got = out.size() - z.avail_out;
            // Besides zlib's own errors, this stops a stream that runs out of input before its end
            // mark, which would otherwise loop forever, and one that yields more than the stated
            // size. It stands before the sink call, so surplus bytes are never written.
            if ((rc != Z_OK && rc != Z_STREAM_END) ||
                (rc == Z_OK && got == 0 && z.avail_in == 0 && left_in == 0) || written + got > e.Size) {
                inflateEnd(&z);
                error = "entry \"" + e.Name + "\" is damaged or longer than stated";
                return false;
            }
            crc = crc32(crc, out.data(), static_cast<uInt>(got));
            if (got > 0 && !sink(out.data(), got)) {
                inflateEnd(&z);
                error = "entry \"" + e.Name + "\" could not be written";
                return false;
            }
            written += got;
        }
        inflateEnd(&z);
    }
    // A stream that ends early passes the loop, so the size is compared here as well as the
    // checksum.
    if (written != e.Size || crc != e.Crc32) {
        error = "entry \"" + e.Name + "\" fails its CRC-32 or size check";
        return false;
    }
    return true;
}
