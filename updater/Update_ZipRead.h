// The update package as a zip archive held in memory. Open reads the central directory and checks every
// entry against the rules below before anything is unpacked; Extract then inflates one entry, holding it to
// its stated size and CRC-32.
//
// Entries are refused when their name is absolute (also a drive letter), holds a "." or ".." part, an empty
// part or a control character; when they are links or special files (by their Unix mode or the Windows
// reparse attribute); when encrypted, of a method other than stored or deflate, or in zip64 form; when their
// local header disagrees with the directory; and beyond the size caps. Names without the UTF-8 flag are
// code page 949, as the shop's Windows tools write them; '\' separates folders like '/'.
#pragma once

#include "Types.h"

#include <cstdint>
#include <functional>
#include <vector>

constexpr size_t Zip_Max_Entries = 20000;
constexpr uint64_t Zip_Max_Entry_Bytes = uint64_t(1) << 30;
constexpr uint64_t Zip_Max_Total_Bytes = uint64_t(4) << 30;
constexpr size_t Zip_Max_Name_Bytes = 1024;

struct TZipEntry
{
    String Name; // '/'-separated, relative, without a trailing '/'
    bool Folder = false;
    uint16_t Method = 0; // 0 stored, 8 deflate
    uint32_t Crc32 = 0;
    uint64_t Packed = 0;
    uint64_t Size = 0;
    uint64_t Data_Offset = 0;
    uint32_t Mode = 0; // permission bits from a Unix-made entry; 0 when the entry carries none
};

class TZipRead
{
public:
    // False, with the reason in error, for data that is no readable zip or holds an entry that is refused.
    bool Open(const uint8_t* data, size_t size, String& error);
    const std::vector<TZipEntry>& Entries() const { return m_entries; }
    // Inflates entry index into sink (which returns false to stop); false when the data is damaged, longer
    // or shorter than stated, or its CRC-32 differs.
    bool Extract(size_t index, const std::function<bool(const uint8_t*, size_t)>& sink, String& error) const;

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    std::vector<TZipEntry> m_entries;
};
