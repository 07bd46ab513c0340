// Fixed-width integers read from and written to byte buffers in a stated byte order, whatever the machine's
// own. The caller has checked that the bytes are there.
#pragma once

#include <cstdint>

namespace bytes {

inline uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t le24(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}
inline uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t le64(const uint8_t* p)
{
    return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}
inline uint16_t be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
// Little-endian when le, else big-endian (TIFF blocks say which in their first two bytes).
inline uint16_t u16(bool le, const uint8_t* p)
{
    return le ? le16(p) : be16(p);
}
inline uint32_t u32(bool le, const uint8_t* p)
{
    return le ? le32(p) : be32(p);
}

inline void put_le16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void put_be16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void put16(bool le, uint8_t* p, uint32_t v)
{
    le ? put_le16(p, v) : put_be16(p, v);
}
inline void put32(bool le, uint8_t* p, uint32_t v)
{
    put16(le, p + (le ? 0 : 2), v & 0xFFFF);
    put16(le, p + (le ? 2 : 0), v >> 16);
}

} // namespace bytes
