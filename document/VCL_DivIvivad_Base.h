// The document records: one fixed-size tree of a header, 100 pages, 150 objects a page and 71 photo windows
// an object. Nothing is allocated per object; pages and documents are copied, compared and stored as plain
// bytes, so the byte layout below is the layout of the document file and must not change.
//
// Photo windows carry their decoded bitmap and mask as 32-bit handles into a side table (Bmp_Handle_*), never
// as pointers: the record keeps its size on a 64-bit build and stored records hold 0 there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "Codepage.h"
#include "Types.h"
#include "_xTypes.h"

class TBitmap;

// Limits fixed by the record sizes.
constexpr int32_t Doc_Max_Pages = 100;
constexpr int32_t Page_Max_Objs = 150;
constexpr int32_t Obj_Max_PiPs = 71;
constexpr int32_t Pts_Max_Points = Pts_Max;
constexpr int32_t WStr_Max_Chars = 1024;
// What the repair after loading and the editor keep at most.
constexpr int32_t Doc_Repair_Max_Pages = 99;
constexpr int32_t Page_Repair_Max_Objs = 149;

// Object kind.
enum TPxAttr : uint8_t
{
    paNone,
    paPoly1,
    paPoly2,
    paPoly3,
    paPoly4,
    paPoly5,
    paPoly6,
    paPoly7,
    paPoly8,
    paPoly9,
    paText,
    paImgS,
    paImgM,
    paIDPhoto,
    paImgC,
    paPage,
    paImgB,
    paImgU,
    paReserved2,
    paReserved3,
    paReserved4,
    paReserved5,
    paReserved6,
    paReserved7,
    paReserved8
};
// Page kind.
enum TPxPageAttr : uint8_t
{
    ppaNone,
    ppaPageSingle,
    ppaPageDouble,
    ppaCoverSingle,
    ppaCoverDouble,
    ppaEndPageSingle,
    ppaEndPageDouble,
    ppaCoverProduct
};
// plLockMRZ: locked against move, resize and zoom; plLockRZ: against resize and zoom.
enum TPxLock : uint8_t
{
    plLockNone,
    plLockMRZ,
    plLockRZ,
    plLockFix
};
enum TPxTextAlign : uint8_t
{
    ptaLeft,
    ptaRight,
    ptaCenter,
    ptaBalance
};
// Hit-test result; corners Pt0..Pt3 are TL, TR, BR, BL, edges Pt01..Pt30 top, right, bottom, left.
enum TSelRgn : uint8_t
{
    srNone,
    srRuler,
    srObj,
    srObj_Pt0,
    srObj_Pt1,
    srObj_Pt2,
    srObj_Pt3,
    srObj_Pt01,
    srObj_Pt12,
    srObj_Pt23,
    srObj_Pt30,
    srPiP,
    srRotaObj,
    srRotaPiP,
    srRgn,
    srDocInfo,
    srOutSide,
    srProperty
};
// Whether the canvas moves or swaps a dragged image.
enum TXferImg : uint8_t
{
    xiMove,
    xiSwap
};

// Font style bits of TPxObj::FontStyles.
constexpr uint8_t pfsBold = 1, pfsItalic = 2, pfsUnderline = 4, pfsStrikeOut = 8;

using TPxBmpHandle = uint32_t; // 0 = no bitmap
using TPxStrObjName = ShortStr<32>;
using TPxStrHint = ShortStr<32>;

#pragma pack(push, 1)

struct TPxStamp
{
    uint16_t Year;
    uint8_t Month, Day, Hour, Minute, Second;
    uint8_t Pad;
};

// The product block of the header; the file header carries it whole.
struct TPxProduct
{
    uint8_t ProductKind; // session code of the product; 66 = "UnKnown"
    ShortStr<20> ProductCode;
    ShortStr<80> ProductName;
    int32_t ProductWidth; // in ProductUnit
    int32_t ProductHeight;
    TUnit ProductUnit;
    ShortStr<250> FileName;
};

// Order data the editor fills from the shop's commands; this model only initialises and copies it.
struct TPxVendor
{
    ShortStr<40> VendorName;
    uint8_t Reserved1[64];
    ShortStr<80> OptionCode;   // product key, looked up among the session lines of the product
    ShortStr<20> OptionText20; // token 6 of the matching session line
    ShortStr<10> OptionText10; // token 3
    int32_t OptionNumber;      // token 4
    uint8_t Reserved2[433];
    ShortStr<20> WebTag;    // "Web_Param" in a cart file
    ShortStr<160> WebValue; // the tag's value (the cart's address)
    ShortStr<160> VendorText1;
    ShortStr<157> VendorText2;
    int16_t VendorWord;
    uint8_t VendorByte;
};

struct TPxDocInfo
{
    // Bytes 0..388 are the session record the file stores separately.
    ShortStr<48> Author;
    ShortStr<48> EMail;
    ShortStr<255> Remarks;
    TPxStamp Created;
    TPxStamp Modified;
    uint8_t PassFlag1;
    uint8_t PassFlag2;
    ShortStr<12> Password;
    int32_t InfoVersion; // layout of the session record
    uint8_t Pad1[3];
    int32_t ActivePage; // 0-based
    int32_t PageCount;
    TPxProduct Product;
    TPxVendor Vendor;
    uint8_t Unused[42];
};

struct TPxPageSize
{
    TUnit Unit;
    uint8_t Pad[3];
    float Width, Height; // in Unit
    float Dpi;
};

// The page's guide block; values in millimetres whatever the page unit.
struct TPxMargins
{
    uint8_t Unit;
    uint8_t Pad[3];
    float Left, Top, Right, Bottom;
    float Spine; // band centred on the vertical middle of the page
    float Fold;  // further band on each side of the spine band
};

struct TPxPageColors
{
    uint8_t Flag;
    uint8_t Pad[3];
    TColor Color[3]; // Color[0] is the page background
};

struct TPxOutLine
{
    uint8_t Shown;
    uint8_t Pad[3];
    TColor Color;
    float Width;
};

// UTF-16 text; line breaks are stored as backslash, "n", blank.
struct TPxWStr
{
    uint16_t Len;
    char16_t Text[WStr_Max_Chars];
};

struct TPxEfts
{
    uint8_t AutoCorrect; // 1 = automatic correction on
    uint8_t ColorMode;   // 0 colour, 1 grey, 2 sepia
    TCurvePts Curve;     // three tone-curve points
    int8_t Offsets[3];   // per-channel offsets
    int32_t EftsTag;     // not used by drawing; older files carry a value here
    uint8_t Flip;        // 0 none, 1 horizontal, 2 vertical, 3 both
    uint8_t Sharpen;     // 0 none, 1 or 2 preset
    uint8_t Unused[3];
};

// One photo window.
struct TPxPiP
{
    int32_t ImgID; // ID in the image store; -1 = empty
    uint8_t Selected;
    uint8_t Pad1[3];
    TFloatPoint DimWH; // pixel size of the placed image
    float PrevScale;
    TUnit Unit; // of the two quads
    uint8_t Pad2[3];
    TPxQuad ImgQuad;   // where the image is placed
    TPxQuad FrameQuad; // the window's cell in a frame object
    TPxEfts Efts;
    uint8_t Pad3[2];
    TPxBmpHandle Bitmap; // run-time only; 0 in stored records
    TPxBmpHandle Mask;   // run-time only; 0 in stored records
};

struct TPxObj
{
    ShortStr<32> KindName; // palette group the object came from
    TPxStrObjName Name;
    TPxStrHint Hint;
    TPxAttr Attr;
    uint8_t Visible; // 1 = in use; the hit test skips the others
    uint8_t Pad1[3];
    int32_t Layer;
    uint8_t Selected;
    TPxLock Lock;
    uint8_t Include_Imgs;
    TUnit Unit;      // of Pos, Pts and Angle values
    TFloatPoint Pos; // centre of the placed image for image objects
    float Angle;     // degrees
    TColor Color;    // fill colour, also the text colour
    TPxPts Pts;      // points with X <= -5000 are markers that rotations leave alone
    TPxOutLine OutLine;
    // Text block: TextTag .. Text move as one piece (Obj_Text_Block_Offset, Obj_Text_Block_Size).
    int32_t TextTag; // always 2
    ShortStr<40> FontName;
    uint8_t Pad2[3];
    float FontHeight;
    uint8_t FontStyles; // pfsBold | pfsItalic | pfsUnderline | pfsStrikeOut
    TPxTextAlign TextAlign;
    float CharSpacing; // percent, 100 = normal
    float LineSpacing; // percent, 100 = normal
    TPxWStr Text;
    int32_t LastPiP; // index of the last window in use (0..70)
    TPxPiP PiPs[Obj_Max_PiPs];
};

struct TPxPage
{
    ShortStr<32> Session; // the product group the page belongs to
    TPxPageAttr Attr;
    ShortStr<32> Name;
    uint8_t Reserved[49]; // the first byte is cleared when an older page is converted
    TPxPageSize Size;
    TPxMargins Margins;
    TPxPageColors Colors;
    uint8_t PageFlag;
    uint8_t Pad1[3];
    float PageScale;
    int32_t ObjCount; // objects in use: slots 0..ObjCount - 1
    TPxObj Objs[Page_Max_Objs];
};

struct TPxDoc
{
    TPxDocInfo Info;
    TPxPage Pages[Doc_Max_Pages];
};

// Photo windows of a frame image, read from its "PTSCW" text lines.
struct TPxFrameWins
{
    int32_t Count;
    TPxQuad Wins[Obj_Max_PiPs];
};

// Undo and redo of the current page: three snapshots, a scratch page, the count and the current index.
struct TPxUndoRing
{
    int32_t Count;   // snapshots held, 0..3
    int32_t Current; // index of the snapshot equal to the page on screen
    TPxPage Scratch;
    TPxPage Slots[3];
};

#pragma pack(pop)

static_assert(sizeof(TPxStamp) == 8);
static_assert(sizeof(TPxProduct) == 363 && sizeof(TPxVendor) == 1159);
static_assert(offsetof(TPxVendor, OptionCode) == 868 - 763 &&
              offsetof(TPxVendor, OptionText20) == 949 - 763 &&
              offsetof(TPxVendor, OptionText10) == 970 - 763 &&
              offsetof(TPxVendor, OptionNumber) == 981 - 763 && offsetof(TPxVendor, WebTag) == 1418 - 763 &&
              offsetof(TPxVendor, WebValue) == 1439 - 763 && offsetof(TPxVendor, VendorText1) == 1600 - 763 &&
              offsetof(TPxVendor, VendorText2) == 1761 - 763 &&
              offsetof(TPxVendor, VendorWord) == 1919 - 763 && offsetof(TPxVendor, VendorByte) == 1921 - 763);
static_assert(sizeof(TPxDocInfo) == 1964);
static_assert(offsetof(TPxDocInfo, EMail) == 49 && offsetof(TPxDocInfo, Remarks) == 98 &&
              offsetof(TPxDocInfo, Created) == 354 && offsetof(TPxDocInfo, Modified) == 362 &&
              offsetof(TPxDocInfo, PassFlag1) == 370 && offsetof(TPxDocInfo, PassFlag2) == 371 &&
              offsetof(TPxDocInfo, Password) == 372 && offsetof(TPxDocInfo, InfoVersion) == 385 &&
              offsetof(TPxDocInfo, ActivePage) == 392 && offsetof(TPxDocInfo, PageCount) == 396 &&
              offsetof(TPxDocInfo, Product) == 400 && offsetof(TPxDocInfo, Vendor) == 763 &&
              offsetof(TPxDocInfo, Unused) == 1922);
static_assert(offsetof(TPxDocInfo, Product) + offsetof(TPxProduct, ProductCode) == 401 &&
              offsetof(TPxDocInfo, Product) + offsetof(TPxProduct, ProductName) == 422 &&
              offsetof(TPxDocInfo, Product) + offsetof(TPxProduct, ProductWidth) == 503 &&
              offsetof(TPxDocInfo, Product) + offsetof(TPxProduct, ProductHeight) == 507 &&
              offsetof(TPxDocInfo, Product) + offsetof(TPxProduct, ProductUnit) == 511 &&
              offsetof(TPxDocInfo, Product) + offsetof(TPxProduct, FileName) == 512);
static_assert(sizeof(TPxPageSize) == 16 && sizeof(TPxMargins) == 28 && sizeof(TPxPageColors) == 16);
static_assert(sizeof(TPxOutLine) == 12 && sizeof(TPxWStr) == 2050 && sizeof(TPxEfts) == 38);
static_assert(offsetof(TPxEfts, Curve) == 2 && offsetof(TPxEfts, Offsets) == 26 &&
              offsetof(TPxEfts, EftsTag) == 29 && offsetof(TPxEfts, Flip) == 33 &&
              offsetof(TPxEfts, Sharpen) == 34);
static_assert(sizeof(TPxPiP) == 136);
static_assert(offsetof(TPxPiP, Selected) == 4 && offsetof(TPxPiP, DimWH) == 8 &&
              offsetof(TPxPiP, PrevScale) == 16 && offsetof(TPxPiP, Unit) == 20 &&
              offsetof(TPxPiP, ImgQuad) == 24 && offsetof(TPxPiP, FrameQuad) == 56 &&
              offsetof(TPxPiP, Efts) == 88 && offsetof(TPxPiP, Bitmap) == 128 &&
              offsetof(TPxPiP, Mask) == 132);
static_assert(sizeof(TPxObj) == 12716);
static_assert(offsetof(TPxObj, Name) == 33 && offsetof(TPxObj, Hint) == 66 && offsetof(TPxObj, Attr) == 99 &&
              offsetof(TPxObj, Visible) == 100 && offsetof(TPxObj, Layer) == 104 &&
              offsetof(TPxObj, Selected) == 108 && offsetof(TPxObj, Lock) == 109 &&
              offsetof(TPxObj, Include_Imgs) == 110 && offsetof(TPxObj, Unit) == 111 &&
              offsetof(TPxObj, Pos) == 112 && offsetof(TPxObj, Angle) == 120 &&
              offsetof(TPxObj, Color) == 124 && offsetof(TPxObj, Pts) == 128 &&
              offsetof(TPxObj, OutLine) == 932 && offsetof(TPxObj, TextTag) == 944 &&
              offsetof(TPxObj, FontName) == 948 && offsetof(TPxObj, FontHeight) == 992 &&
              offsetof(TPxObj, FontStyles) == 996 && offsetof(TPxObj, TextAlign) == 997 &&
              offsetof(TPxObj, CharSpacing) == 998 && offsetof(TPxObj, LineSpacing) == 1002 &&
              offsetof(TPxObj, Text) == 1006 && offsetof(TPxObj, LastPiP) == 3056 &&
              offsetof(TPxObj, PiPs) == 3060);
static_assert(sizeof(TPxPage) == 1907588);
static_assert(offsetof(TPxPage, Attr) == 33 && offsetof(TPxPage, Name) == 34 &&
              offsetof(TPxPage, Reserved) == 67 && offsetof(TPxPage, Size) == 116 &&
              offsetof(TPxPage, Margins) == 132 && offsetof(TPxPage, Colors) == 160 &&
              offsetof(TPxPage, PageFlag) == 176 && offsetof(TPxPage, PageScale) == 180 &&
              offsetof(TPxPage, ObjCount) == 184 && offsetof(TPxPage, Objs) == 188);
static_assert(sizeof(TPxDoc) == 190760764 && offsetof(TPxDoc, Pages) == 1964);
static_assert(sizeof(TPxFrameWins) == 2276);
static_assert(std::is_trivially_copyable_v<TPxDoc> && std::is_trivially_copyable_v<TPxUndoRing>);

// The text block of an object: TextTag through the end of Text.
constexpr size_t Obj_Text_Block_Offset = offsetof(TPxObj, TextTag);
constexpr size_t Obj_Text_Block_Size = offsetof(TPxObj, LastPiP) - offsetof(TPxObj, TextTag);
static_assert(Obj_Text_Block_Size == 2112);
// The session record at the start of the header that the file stores separately.
constexpr size_t Doc_Session_Record_Size = 389;

// Object-kind table row.
struct TAttrRec
{
    uint8_t Attr;
    const char* ShortName;
    const char* Middle; // always empty
    const char* LongName;
};
constexpr int Attr_Table_Rows = 17;
extern const TAttrRec Attr_Table[Attr_Table_Rows];
// The row of the kind; row 0 when the kind is not in the table.
const TAttrRec& Obj_Attr_Info(uint8_t Attr);
// Debug text of a hit-test result ("SelRgn : Obj. LT"); empty for srProperty and beyond.
const char* Sel_Rgn_Text(uint8_t Rgn);

// Shared drawing resources made at start-up.
struct TDocShared
{
    TBitmap* Work16 = nullptr;    // 16 x 16
    TBitmap* Work12x15 = nullptr; // 12 x 15
    TBitmap* Work10 = nullptr;    // 10 x 10
    TBitmap* Work4 = nullptr;     // 4 x 4
    TBitmap* Work8bit = nullptr;  // 8-bit work bitmap
    TBitmap* Grid64A = nullptr;   // grey checker patterns of $CFCFCF and white
    TBitmap* Grid24 = nullptr;
    TBitmap* Grid64B = nullptr;
    // Fill style of the pattern fill: style 1, colour $CFCFCF, opacity 224, 10 x 10 pattern.
    uint8_t FillStyle = 1;
    TColor FillColor = 0xCFCFCF;
    uint8_t FillOpacity = 224;
    TBitmap* FillPattern = nullptr;
};

extern TPxDoc* Doc_Current;
extern TPxDoc* Tpl_Doc;
extern TPxPage* Tpl_Palette_Page;
extern TPxPage* Doc_Page_Buffer;
extern TPxPage* Doc_Work_Page;
extern TPxUndoRing* Doc_Undo_Ring;
extern float Doc_Fit_Factor;             // 1.04: extra scale when an image is fitted into its frame
extern uint8_t Doc_Quick_Decode;         // not 0: store JPEGs decode at the reduced scale
extern TColor Doc_Color_Frame_Cell;      // outline of frame cells, RGB 139, 203, 76
extern TColor Doc_Color_Image;           // outline of images, RGB 90, 132, 255
extern TPxEfts Doc_Default_Efts;         // copied into every window by Obj_Init
extern TPxWStr Doc_Default_Text;         // all zero; copied into every object by Obj_Init
extern TPxPageSize Doc_Default_Size;     // inch, 6 x 4, 300 dpi
extern TPxMargins Doc_Default_Margins;   // millimetre, 3, 3, 3, 3, spine 11, fold 7
extern TPxPageColors Doc_Default_Colors; // flag 1, three times white
extern uint8_t Doc_Default_PageFlag;
extern float Doc_Default_PageScale;
extern TDocShared Doc_Shared;

// Fills the document with zero, writes the header defaults (both stamps from the local time now) and
// initialises all 100 pages with defaults.
// The quality level of quick decoding: 1 at start, the editor sets 3. Rnd_Set_Quick_Decode copies it into
// Doc_Quick_Decode (clamped to 0..255), Rnd_Set_Full_Decode sets that to 0 (full size).
extern int32_t Rnd_Quick_Decode_Scale;
void Rnd_Set_Quick_Decode();
void Rnd_Set_Full_Decode();
// How many times the image's size a window's stored mask is kept at for the current level: 2, 4 or 8 for
// the levels 1, 2 and 3, else 1.
int32_t Rnd_Mask_Factor();

void Doc_Init(TPxDoc& Doc);
// Defaults False keeps the head; ObjCount and all 150 objects are always reset.
void Page_Init(TPxPage& Page, bool Defaults);
// Defaults False keeps every field but LastPiP and the windows; Include_Imgs is never written. Window bitmaps
// are cleared without being freed.
void Obj_Init(TPxObj& Obj, bool Defaults);
void PiP_Init(TPxPiP& PiP);
// One page buffer, contents undefined until initialised; nullptr when memory runs out.
TPxPage* Page_Alloc();
void Page_Free(TPxPage*& Page);
// Current local time as a stamp.
TPxStamp Doc_Stamp_Now();

// Start-up of the model: the shared environment record's defaults, shared resources, defaults, the global
// documents and pages. Returns false when the memory for the global records cannot be had. Memory the
// start-up does not write is not committed.
bool Doc_Model_Start();
// The first part of Doc_Model_Start alone: the environment record's defaults, the shared resources and the
// defaults, which the rest of a start-up reads and fills; quick. Doc_Model_Start skips it when it was done
// since the last Doc_Model_End.
void Doc_Model_Env_Start();
// Frees the window bitmaps of both documents and the work pages, then the records and shared resources.
void Doc_Model_End();

// Side table of decoded window bitmaps and masks. A handle owns its bitmap until freed.
TPxBmpHandle Bmp_Handle_New(TBitmap* Bmp);
TBitmap* Bmp_Handle_Get(TPxBmpHandle H);
// Frees the bitmap (if any) and sets the handle to 0.
void Bmp_Handle_Free(TPxBmpHandle& H);
// Frees the bitmap and mask of every window of the page and clears the handles.
void Page_Free_Bitmaps(TPxPage& Page);
// Clears every window's handles without freeing (the stored form of a page).
void Page_Clear_Bitmap_Refs(TPxPage& Page);
