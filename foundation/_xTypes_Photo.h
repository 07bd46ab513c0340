// The enumerations of a photo print. The print engine, the photo browser and their cache file store them by
// ordinal, so the order of every list below is stored data: append nothing in the middle, reorder nothing.
#pragma once

#include <cstdint>

// Each name takes its place in the list as its number, so pqBest is 0 and a zero-filled record
// reads as pqBest.
enum TPrnQuality : uint8_t { pqBest, pqNormal, pqBad };
// These enums are unscoped: every name lands in the surrounding scope, where a name used twice
// does not compile.
enum TPrintStyle : uint8_t { prsAll, prsNormal, prsPremium, prsSmart, prsAlbumCover, prsAlbumPage };
enum TPaperMaterial : uint8_t { pGlossy, pMatt, pRuster, pCanvas, pFlex, pCoatGlo, pCoatMat, pCoatNon, pDnCare };
enum TFullStyle : uint8_t { fsImage, fsPaper, fsNoResize };
// Test for bsBorderNo by name: it is 2, while bsBorderYes is 0, so a plain non-zero test would
// take bsBorderYes for no border.
enum TBorderStyle : uint8_t { bsBorderYes, bsBorderYesEx, bsBorderNo };
// dtDateOn is 0 and dtDateOff is 1, the reverse of a bool; a cast between the two would swap their
// meaning.
enum TPhoto_Date : uint8_t { dtDateOn, dtDateOff };

// Print sizes; 301 values, so the type is 16 bits wide. Three names lack the "p" of the prefix.
enum TPaper_Size : uint16_t {
    // psNone, psAll and psUndefine hold 0 to 2, so the named sizes begin at 3 with ps00x00.
    psNone, psAll, psUndefine, ps00x00, ps03x04, ps03x05, psLWide, ps03x08, ps04x03, ps04x04, ps04x04E,
    ps04x045, ps04x48, ps04x05, ps04x06, ps04x07, ps04x08, ps04x09, ps04x10, ps04x11, ps04x12, ps04x13,
    // Ordinals do not follow the measures: ps05x75 comes before ps05x08, so comparing two values
    // with < says nothing about which print is larger.
    ps04x14, ps04x16, ps04x18, ps04x22, ps05x05, ps05x06, ps05x07, ps05x75, ps05x08, ps05x09, ps2LDSC, ps05x10,
    ps05x10c, ps05x11, ps05x12, ps05x14, ps05x14c, ps05x15, ps05x16, ps06x06, ps06x07, ps06x08, ps06x09,
    ps06x10, ps06x11, ps06x12, ps06x12c, ps06x13, ps06x14, ps06x16, ps06x17, ps06x18, ps08x07, ps08x08,
    ps08x10, ps08x11, ps08x12, ps08x13, ps08x14, ps08x16, ps08x16c, ps08x17, ps08x18, ps08x20, ps08x21,
    ps08x22, ps08x24, ps08x28, s08x436, s08x448, ps08x20c, ps10x07, ps10x08, ps10x09, ps10x10, ps10x11, ps4P,
    ps10x12, ps10x13, ps10x14, ps4PWide, ps10x15, ps10x16, ps10x17, ps10x18, s10x498, ps10x20, ps10x20c,
    ps10x21, ps10x22, ps10x24, ps10x26, ps10x28, ps10x30, ps10x31, ps10x32, ps10x36, ps11x07, ps11x08, ps11x09,
    ps11x10, ps11x11, ps11x12, ps11x13, ps11x14, ps11x15, ps11x16, ps11x17, ps11x18, ps11x20, ps11x22, ps11x23,
    ps11x24, ps11x26, ps11x28, ps11x29, ps11x30, ps11x36, ps12x04, ps12x07, ps12x08, ps12x09, ps12x10, ps12xA4,
    ps12x12, ps12x13, ps12x14, ps12x15, ps12x16, ps12x17, ps12x18, ps12x18c, ps12x18f, ps12x19, ps12x20,
    ps12x22, ps12x24, ps12x25, ps12x26, ps12x28, ps12x30, ps12x36, ps14x18, ps14x20, ps14x22, ps15x20, ps15x30,
    ps16x16, ps16x18, ps16x20, ps16x22, ps16x24, ps16x28, ps17x17, ps17x22, ps17x25, ps20x20, ps20x22, ps20x24,
    ps20x26, ps20x27, ps20x28, ps20x30, ps20x34, ps22x32, ps24x24, ps24x30, ps24x32, ps24x34, ps24x36, ps30x40,
    ps30x45, ps30x47, ps40x40, ps40x50, ps40x60, ps50x50, ps50x60, psD03, psD03P, psD03C, psD04, psD04L, psD05,
    psD05L, psD05P, psD06, psD08, psD10, psD11, psD12, psDW03, psDW04, psDW05, psDW06, psDP06, psDW08, psDW10,
    psDW11, psDW12, psDS04, psDS05, psDS06, psDS08, psDS10, psDS12, psA5, psDA4, psA4, psA4i, psA1, psA2, psA3,
    // ps04x06d2 stands far from ps04x06, which is 14. Moving it beside that name would raise every
    // ordinal between the two places by one.
    psCal1, psCal2, psCal3, ps04x06d2, psXX075, psXX066, psXX068, psXX088, psXX810, psXX101, psSX75B, psSX75C,
    psSX75D, psSX66B, psSX66C, psSX66D, psSX68B, psSX68C, psSX68D, psSX88B, psSX88C, psSX88D, psSX81B, psSX81C,
    psSX81D, psSX10B, psSX10C, psSX10D, psSC75B, psSC75C, psSC75D, psSC66B, psSC66C, psSC66D, psSC68B, psSC68C,
    psSC68D, psSC88B, psSC88C, psSC88D, psSC81B, psSC81C, psSC81D, psSCX1B, psSCX1C, psSCX1D, psPX75B, psPX75C,
    psPX75D, psPX66B, psPX66C, psPX66D, psPX68B, psPX68C, psPX68D, psPX88B, psPX88C, psPX88D, psPX81B, psPX81C,
    psPX81D, psPX10B, psPX10C, psPX10D, psPC75B, psPC75C, psPC75D, psPC66B, psPC66C, psPC66D, psPC68B, psPC68C,
    psPC68D, psPC88B, psPC88C, psPC88D, psPC81B, psPC81C, psPC81D, psPCX1B, psPCX1C, psPCX1D, psYA4C, psYA4P,
    psYA5C, psYA5P
};
// Kept by hand: a name added after psYA5P becomes 301 and needs a count of 302 here.
constexpr int Paper_Size_Count = 301;
// Stops the build when an insertion or removal shifts psYA5P from 300 or ps04x06 from 14. Two
// later names swapped with each other pass, and so does a name added at the end until psYA5P is
// replaced here by the new last name.
static_assert(psYA5P == Paper_Size_Count - 1 && ps04x06 == 14 && sizeof(TPaper_Size) == 2);
