// The on-disk layouts of the document file's headers and page records of every version, shared by the
// reader of the current file and the readers of the older versions. Offsets are bytes after the header's
// inverted range has been undone.
#pragma once

#include "Qvr_Codecs.h"
#include "Qvr_File.h"

#include <cstdint>
#include <cstring>
#include <vector>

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

} // namespace qvr
