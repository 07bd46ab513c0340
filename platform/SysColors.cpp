/*
 * Resolves colour values to plain RGB through a fixed table. For example, 0xFF00000F picks entry
 * 15, 0xF0F0F0, and an index past the table gives black.
 */
#include "SysColors.h"

namespace {

// The default light scheme, as 0x00BBGGRR.
constexpr TColor Scheme[Sys_Color_Count] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000,
    0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D,
    0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000, 0xE1FFFF};

} // namespace

TColor ColorToRGB(TColor C)
{
    if ((C & 0xFF000000u) == 0xFF000000u) {
        const TColor i = C & 0xFF;
        return i < Sys_Color_Count ? Scheme[i] : 0;
    }
    // Must precede the mask, which would turn clNone into white.
    if (C == clNone)
        return 0;
    if (C == clDefault)
        return Scheme[5];
    return C & 0xFFFFFF;
}
