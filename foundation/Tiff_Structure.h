// The structure of a TIFF block, as a TIFF file begins and as a JPEG's EXIF segment carries it: an 8-byte
// header that names the byte order ("II" little-endian, "MM" big-endian), the number 42 and the offset of the
// first directory; a directory is a 16-bit entry count, 12-byte entries and the 32-bit offset of the next
// directory. The readers that walk such blocks (the JPEG information, the EXIF carried to a new picture, the
// pixel size of a TIFF file) decode it here and each bring their own access to the bytes.
#pragma once

#include "ByteOrder.h"

#include <cstddef>
#include <cstdint>

constexpr size_t Tiff_Header_Size = 8;
constexpr size_t Tiff_Entry_Size = 12;

struct TTiff_Entry
{
    uint16_t Tag = 0, Type = 0; // Type 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 10 SRATIONAL, 13 IFD
    uint32_t Count = 0;
    uint32_t Value = 0; // the value field read as a 32-bit number: an offset, or a LONG that fits in it
};

// False unless the 8 bytes at h are a TIFF header; le and ifd0 then hold its byte order and the offset of
// its first directory, relative to the header.
inline bool Tiff_Header(const uint8_t* h, bool& le, uint32_t& ifd0)
{
    if (h[0] == 'I' && h[1] == 'I')
        le = true;
    else if (h[0] == 'M' && h[1] == 'M')
        le = false;
    else
        return false;
    if (bytes::u16(le, h + 2) != 42)
        return false;
    ifd0 = bytes::u32(le, h + 4);
    return true;
}

// The 12 bytes of a directory entry at e.
inline TTiff_Entry Tiff_Entry(bool le, const uint8_t* e)
{
    return TTiff_Entry{bytes::u16(le, e), bytes::u16(le, e + 2), bytes::u32(le, e + 4),
                       bytes::u32(le, e + 8)};
}

// A SHORT value sits in the first two bytes of the entry's value field, whatever the byte order.
inline uint16_t Tiff_Entry_Short(bool le, const uint8_t* e)
{
    return bytes::u16(le, e + 8);
}
