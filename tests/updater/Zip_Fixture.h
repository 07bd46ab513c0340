// Zip archives made in the tests, entry by entry, with the fields a hostile package would bend: the name as
// stored, the Unix mode, the Windows attributes, flags, method, a wrong CRC or stated size, and bytes in
// front of the first entry (offsets count them, as a self-extracting package has them).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

struct ZipItem
{
    std::string Name;
    std::string Data;
    uint16_t Method = 8;
    uint32_t Unix_Mode = 0100644; // 0: made on Windows, no mode
    uint32_t Dos_Attrs = 0;
    uint16_t Flags = 0x0800; // names in UTF-8
    uint32_t Crc_Xor = 0;    // spoils the stated CRC-32
    int64_t Size_Delta = 0;  // spoils the stated unpacked size
};

inline void zip_put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void zip_put32(std::string& s, uint32_t v)
{
    zip_put16(s, v & 0xFFFF);
    zip_put16(s, v >> 16);
}

inline std::string zip_deflate(const std::string& data)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::vector<uint8_t> Make_Zip(const std::vector<ZipItem>& items, const std::string& prefix = {})
{
    std::string out = prefix, central;
    for (const ZipItem& it : items) {
        const std::string packed = it.Method == 8 ? zip_deflate(it.Data) : it.Data;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(it.Data.data()),
                                                         static_cast<uInt>(it.Data.size()))) ^
                             it.Crc_Xor;
        const uint32_t size = static_cast<uint32_t>(int64_t(it.Data.size()) + it.Size_Delta);
        const uint32_t offset = static_cast<uint32_t>(out.size());
        zip_put32(out, 0x04034b50);
        zip_put16(out, 20);
        zip_put16(out, it.Flags);
        zip_put16(out, it.Method);
        zip_put32(out, 0);
        zip_put32(out, crc);
        zip_put32(out, static_cast<uint32_t>(packed.size()));
        zip_put32(out, size);
        zip_put16(out, static_cast<uint32_t>(it.Name.size()));
        zip_put16(out, 0);
        out += it.Name;
        out += packed;
        zip_put32(central, 0x02014b50);
        zip_put16(central, it.Unix_Mode ? (3u << 8) | 20 : 20);
        zip_put16(central, 20);
        zip_put16(central, it.Flags);
        zip_put16(central, it.Method);
        zip_put32(central, 0);
        zip_put32(central, crc);
        zip_put32(central, static_cast<uint32_t>(packed.size()));
        zip_put32(central, size);
        zip_put16(central, static_cast<uint32_t>(it.Name.size()));
        zip_put16(central, 0);
        zip_put16(central, 0);
        zip_put16(central, 0);
        zip_put16(central, 0);
        zip_put32(central, (it.Unix_Mode << 16) | it.Dos_Attrs);
        zip_put32(central, offset);
        central += it.Name;
    }
    const uint32_t cd_offset = static_cast<uint32_t>(out.size());
    out += central;
    zip_put32(out, 0x06054b50);
    zip_put16(out, 0);
    zip_put16(out, 0);
    zip_put16(out, static_cast<uint32_t>(items.size()));
    zip_put16(out, static_cast<uint32_t>(items.size()));
    zip_put32(out, static_cast<uint32_t>(central.size()));
    zip_put32(out, cd_offset);
    zip_put16(out, 0);
    return std::vector<uint8_t>(out.begin(), out.end());
}
