// The QVR document file: a versioned container for one TPxDoc with a document thumbnail, one preview per
// page and the encoded images of the image store. Thirteen versions are recognised; only the newest (v3.1)
// is written, and the page records of older versions are converted into the current layout before anything
// else sees them.
//
// Every count and length read from a file is checked against the file's size and the records' capacities
// before it is used, and a load that meets a damaged section leaves the caller's document and store as they
// were (the last-error text names the section). A save writes beside the target and renames over it only
// when the file is complete and flushed.
#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "Types.h"
#include "VCL_DivIvivad_Base.h"

#include <cstdint>
#include <string>

class TObjFileDB;
class TProgressOSX;

enum TDocVersion : uint8_t
{
    dvUnknown,
    dvVer_06,
    dvVer_08,
    dvVer_10,
    dvVer_12,
    dvVer_14,
    dvVer_16,
    dvVer_18,
    dvVer_20,
    dvVer_22,
    dvVer_24,
    dvVer_26,
    dvVer_30,
    dvVer_31
};

#pragma pack(push, 1)
struct TDocVerRow
{
    char Magic[4];
    uint8_t Version; // TDocVersion
    uint8_t Current;
    ShortStr<10> VersionText;
    ShortStr<10> MagicText;
    ShortStr<10> Date;
    uint8_t Pad;
};
#pragma pack(pop)
static_assert(sizeof(TDocVerRow) == 40);

constexpr int Qvr_Version_Rows = 13;
extern const TDocVerRow Qvr_Versions[Qvr_Version_Rows];

constexpr int32_t Qvr_Marker_Session = 0x03000000;
constexpr int32_t Qvr_Marker_Thumbnail = 0x04000000;
constexpr int32_t Qvr_Marker_Page = 0x00100000;
constexpr int32_t Qvr_Marker_Image = 0x00200000;
constexpr int32_t Qvr_Header_Size = 1828;

extern const char Qvr_Banner_Text[];    // "QVR document format (qvr)"
extern const char Qvr_Trailer_Text[];   // "End of QVR document data, format version 2.2 "
extern const char Qvr_Trailer_Prefix[]; // the trailer text up to "version "

// The page previews of a document: the page strip serves them while the editor is open. A page without a
// preview is saved with a plain white picture in the page's proportions (Qvr_Blank_Preview).
class TQvrPreviews
{
public:
    virtual ~TQvrPreviews() = default;
    // The preview of page Index, nullptr when there is none. The file writer only reads it.
    virtual TBitmap* Get_Thumb_Bitmap(int32_t Index) = 0;
    // A page read from a file: its place in the strip, name, preview, size in pixels and kind.
    virtual void Set_Thumb(int32_t Index, const String& Name, const TBitmap& Preview, TFloatPoint SizePx,
                           TPxPageAttr Kind) = 0;
    virtual void Repaint() {}
};

// The preview written for a page the strip holds none for: white, 120 pixels on the longer side, in the
// page's proportions.
void Qvr_Blank_Preview(const TPxPage& Page, TBitmap& Bmp);

// The preview record the reader keeps of the last page read.
struct TQvrLastPage
{
    TBitmap Bitmap;
    ShortStr<32> Name;
    TPxPageAttr Kind = ppaNone;
};

// Threads that code and decode page sections: 0 (the default) takes the usable cores, at most 16; a count set
// here is held to 64. The bytes written do not depend on it; tests and benchmarks compare against one thread.
void Qvr_Set_Threads(unsigned Count);

// The text of the latest failure of a reader or the writer ("page 3: record does not decode").
const String& Qvr_Last_Error();

bool Qvr_Get_Version(const String& FileName, TDocVerRow& Row);
void Qvr_Current_Version(TDocVerRow& Row);

// Writes the v3.1 file. Compression 0 none, 1 run-length, 2 LZHUF. False (the old file untouched) when the
// file cannot be written completely.
bool Qvr_Save(const String& FileName, const TPxDoc& Doc, TObjFileDB& Store, bool WithImages,
              TProgressOSX* Progress, uint8_t Compression, TQvrPreviews* Previews, TBitmap* Thumbnail);
// A save removes what killed saves of the same file left beside it. A folder whose files are each saved once
// under a new name (the order copies, named by the time) is cleared of the leftovers of every design here.
void Qvr_Remove_Stale_Saves(const String& Folder);
// Reads a file of any version into Doc and Store. Mode 0 keeps every page, 1 drops every cover page, 2 keeps
// the first cover page (pages are dropped only with a strip). The result follows the version: from v2.2 on,
// whether the file is complete (a file without its trailer is read all the same); v2.0 is not read without
// its trailer; older versions give True. A damaged file gives False and leaves Doc and Store as they were.
bool Qvr_Load(const String& FileName, TPxDoc& Doc, TObjFileDB& Store, uint8_t Mode, uint8_t& ProductKind,
              TProgressOSX* Progress, TQvrPreviews* Previews, TBitmap* Thumbnail);
// True when the latest Qvr_Load read a file without its trailer all the same: Doc and Store then hold it
// although the result was False.
bool Qvr_Last_Load_Incomplete();
// Header data without loading the file; ImageCount is left alone when the file cannot be read.
bool Qvr_Read_Doc_Info(const String& FileName, int32_t& PageCount, int32_t& ImageCount, TPxVendor& Vendor,
                       TPxProduct& Product);

// The header readers of the page import: each reads its header from offset 0 and then the session section.
// Product receives what the version's header holds (Qvr_Read_Info_V20: the old 20-byte product fields at
// offset 225 and the unit byte in Product's leading bytes, kind in ProductKind).
struct TQvrInfo
{
    int32_t PageCount = 0;
    int32_t ImageCount = 0;
    uint8_t Compression = 0;
    uint8_t ProductKind = 66;
    uint8_t OldProduct[21] = {}; // v1.8 / v2.0: kind, code, width, height, then the unit byte
    TPxProduct Product{};
    TPxVendor Vendor{};
};
bool Qvr_Read_Info_V20(TStream& Stream, TQvrInfo& Info, TPxDocInfo& Session);
bool Qvr_Read_Info_V22(TStream& Stream, TQvrInfo& Info, TPxDocInfo& Session);
bool Qvr_Read_Info_V26(TStream& Stream, TQvrInfo& Info, TPxDocInfo& Session);
bool Qvr_Read_Info_V31(TStream& Stream, TQvrInfo& Info, TPxDocInfo& Session);

bool Qvr_Read_Thumbnail(TStream& Stream, TBitmap* Bitmap, uint8_t Compression);
// One page section at the stream's position. False (page cleared) for a wrong marker, a short or damaged
// section or a version whose page records cannot be converted.
bool Qvr_Read_Page(const char (&Magic)[4], TStream& Stream, TPxPage& Page, int32_t& Skipped, bool SkipCover,
                   uint8_t Compression, TQvrLastPage* Last, int32_t Index, TQvrPreviews* Previews);
// One image section into the store under its stored ID, or NewID when that is not 0; the ID stored, -1 for a
// wrong marker or a damaged section.
int32_t Qvr_Read_Image(TStream& Stream, int32_t NewID, TObjFileDB& Store);
bool Qvr_Read_Session(TStream& Stream, TPxDocInfo& Info, uint8_t Compression);
bool Qvr_Has_Trailer(TStream& Stream);
// Decodes the images of every window of one page into its bitmap handles.
void Page_Load_Images(TPxDoc& Doc, TObjFileDB& Store, int32_t PageIndex, TProgressOSX* Progress);
