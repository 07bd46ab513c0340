// The photo-print engine: loads photos and thumbnails, lays out and renders print files and previews, and
// reads and writes the print options that an order photo carries in its own file name.
//
// The print name is a fixed 74-character head followed by the photo's own name:
//   Photo04x06___iGlo_SN_BNBCFFFFFFBW003FPD010X05000Y05000C00M00Y00D00CNT0001-holiday
// (category, paper file code, unit letter, finish, retouch letter, date flag, border, border colour and
// width, fit, DPI value, crop centre, C/M/Y/D, count tag and copies, "-"). On disk a five-character sequence
// prefix ("0001_") comes first and the extension last. Positions in names are 1-based and count characters,
// never UTF-8 bytes, so Korean photo names keep every field in place.
//
// The paper catalogue is one constant table, copied once at start-up; every look-up scans it in order and
// takes the first match. Everything here keeps no state between calls except the published properties; it
// runs on the user-interface thread, except the quick loader and the EXIF date, which the photo browser's
// workers call, each with an engine of its own.
#pragma once

#include "Classes.h"
#include "Codepage.h"
#include "Graphics.h"
#include "Types.h"
#include "VCL_JpegTurbo.h"
#include "VCL_MetaTag.h"
#include "_xGraphics_Effects.h"
#include "_xTypes.h"
#include "_xTypes_Photo.h"

#include <QObject>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

enum TBrowserMode : uint8_t
{
    bmImage,
    bmOrder
};

// ---- the paper catalogue ----

#pragma pack(push, 1)
struct TPaperSizeRow
{
    uint16_t Id;
    ShortStr<40> SizeCode;
    ShortStr<40> FileCode;
    ShortStr<40> Title;
    ShortStr<40> MaskName;
    int32_t WidthMM, HeightMM;
    int32_t WidthPx, HeightPx;
    int32_t Margins[4];
    uint8_t Orientation; // 1 landscape, 2 portrait
    ShortStr<40> Availability;
    uint8_t Flag;
};
#pragma pack(pop)
static_assert(sizeof(TPaperSizeRow) == 2 + 4 * 41 + 8 * 4 + 1 + 41 + 1 &&
              std::is_trivially_copyable_v<TPaperSizeRow>);

constexpr int Paper_Row_Count = 237;
#pragma pack(push, 1)
struct TPaperSizeTable
{
    int32_t Head;
    TPaperSizeRow Rows[Paper_Row_Count];
    uint8_t Flags[Paper_Row_Count];
};
#pragma pack(pop)
// Built before any engine exists and never changed afterwards.
extern const TPaperSizeTable& PaperSizeTable;

// The first row of Id; row 1 (3x4) when no row has it.
void Paper_Row_Copy(TPaper_Size Id, TPaperSizeRow& Row);
// The row turned a quarter: orientation and pixel sides exchanged, margins moved one place.
TPaperSizeRow Paper_Row_Rotated(const TPaperSizeRow& Row);

// ---- records ----

// Paths longer than a record's name field, kept for the life of the process; a record holds a key to its
// path instead of the bytes (the key is only good in this process, so a record read from a file never finds
// one). Safe from any thread.
uint32_t Long_Name_Put(std::string_view Bytes, uint64_t& Tag);
// Empty unless Key and Tag are what Long_Name_Put gave.
std::string Long_Name_Get(uint32_t Key, uint64_t Tag);

// A 16-bit length and up to N bytes. In memory the bytes are a name or path as the file system gives it
// (any byte string, usually UTF-8), never converted: a name outside code page 949 must still open its file.
// A longer path (a photo deep in folders) is kept whole through the long-name store: Len is then
// Long_Name_Len and Data holds the store's key and tag. Only the cache file holds these fields in code page
// 949, and only names that fit; its reader and writer convert them (VCL_CacheDB).
constexpr uint16_t Long_Name_Len = 0xFFFF;
#pragma pack(push, 1)
template <size_t N> struct WordStr
{
    static_assert(N >= 12 && N < Long_Name_Len);
    uint16_t Len = 0;
    char Data[N] = {};
    // Always keeps the whole text; true.
    bool Set(std::string_view bytes)
    {
        std::memset(Data, 0, N);
        if (bytes.size() > N) {
            uint64_t tag = 0;
            const uint32_t key = Long_Name_Put(bytes, tag);
            std::memcpy(Data, &key, 4);
            std::memcpy(Data + 4, &tag, 8);
            Len = Long_Name_Len;
            return true;
        }
        std::memcpy(Data, bytes.data(), bytes.size());
        Len = static_cast<uint16_t>(bytes.size());
        return true;
    }
    std::string Get() const
    {
        if (Len == Long_Name_Len) {
            uint32_t key = 0;
            uint64_t tag = 0;
            std::memcpy(&key, Data, 4);
            std::memcpy(&tag, Data + 4, 8);
            return Long_Name_Get(key, tag);
        }
        return std::string(Data, Len <= N ? Len : N);
    }
    // The bytes fit the field itself (what a file may hold).
    bool Short() const { return Len <= N; }
};

struct TImgInfo
{
    uint8_t Format; // TFormat
    int32_t FileSize;
    WordStr<512> FileName;
    WordStr<512> FileName2;
    ShortStr<80> DateText;
    ShortStr<80> TimeText;
    int32_t DosDate;
    int32_t Width;
    int32_t Height;
    uint8_t Orientation; // 1 landscape or square, 2 portrait
    uint16_t PaperSize;  // suggested TPaper_Size
    uint8_t Reserved1[16];
    double ExifDate; // TDateTime, 0 when none
    int32_t DPI;
    uint8_t RetouchType; // TRetouchType
    TCMYD_Orvo CMYD;
    uint8_t Reserved2[96];
    int32_t CellX, CellY;
    uint8_t Selected;
    uint8_t RubberBand;
    int32_t Count;
    int32_t CellKey;
    int32_t ThumbX, ThumbY;
    int32_t ThumbW, ThumbH;
};
#pragma pack(pop)
static_assert(sizeof(TImgInfo) == 1373 && std::is_trivially_copyable_v<TImgInfo>);
static_assert(offsetof(TImgInfo, FileName) == 5 && offsetof(TImgInfo, FileName2) == 519 &&
              offsetof(TImgInfo, DateText) == 1033 && offsetof(TImgInfo, TimeText) == 1114 &&
              offsetof(TImgInfo, DosDate) == 1195 && offsetof(TImgInfo, Width) == 1199 &&
              offsetof(TImgInfo, Orientation) == 1207 && offsetof(TImgInfo, PaperSize) == 1208 &&
              offsetof(TImgInfo, ExifDate) == 1226 && offsetof(TImgInfo, DPI) == 1234 &&
              offsetof(TImgInfo, RetouchType) == 1238 && offsetof(TImgInfo, CMYD) == 1239 &&
              offsetof(TImgInfo, CellX) == 1339 && offsetof(TImgInfo, Selected) == 1347 &&
              offsetof(TImgInfo, Count) == 1349 && offsetof(TImgInfo, CellKey) == 1353 &&
              offsetof(TImgInfo, ThumbX) == 1357 && offsetof(TImgInfo, ThumbH) == 1369);

constexpr int32_t ImgDB_Capacity = 3500;
#pragma pack(push, 1)
struct TImgDB
{
    int32_t Count;
    int32_t Current;
    TImgInfo Slots[ImgDB_Capacity + 1]; // 1..Count in use
};
#pragma pack(pop)
static_assert(offsetof(TImgDB, Slots) == 8 && sizeof(TImgDB) == 8 + 3501 * 1373);

// The input of the preview renderer: kind 0 the photo named by FileName, 1 the bitmap already loaded.
struct TInput
{
    uint8_t Kind = 0;
    TBitmap* Bitmap = nullptr;
    String FileName;
};

// All print options of one print name.
struct TEditOptions
{
    TFormat Format = fmtJpg;
    TPrintStyle PrintStyle = prsNormal;
    TPaper_Size PaperSize = ps04x06;
    TUnit Units = unInch;
    TPaperMaterial PaperMaterial = pGlossy;
    TBorderStyle BorderStyle = bsBorderNo;
    int32_t BorderColor = 0xFFFFFF;
    int32_t BorderWidth = 3;
    TFullStyle FullStyle = fsPaper;
    int32_t DPI = 10;
    double CenterX = 0.5, CenterY = 0.5;
    TRetouchType RetouchType = rtSharpen;
    TPhoto_Date DateType = dtDateOff;
    TCMYD_Orvo CMYD = 0;
    int32_t Count = 1;
    bool Skip = false;
    String PhotoName; // upper case, extension included
};

// The eight lengths of a layout (their meaning per fit is in Prn_Layout) and its outputs.
struct TPrnLayout
{
    int32_t G[8] = {};
    TRect Spare, Picture, Inner, Paper;
    double Scale = 1.0;
    int32_t Dpi = 0;
};

using TOrderID = String; // at most 7 characters

// The partner words of the folder-based scheme of other labs and the edition codes of the shop. They are
// configuration, not code: the values below stand until the owner loads its own (Pfn_Load_Lab_Settings).
struct TLabSettings
{
    // W1..W9: folder-name prefixes of the partner's order folders.
    std::array<String, 9> Words{"KOPA", "MIRE", "TAS", "SOL", "BIT", "HAN", "ROA", "NURI", "DAL"};
    String Edition = "QL"; // written into every name the folder scheme converts
    // E1..E3: the editions whose order-id suffix has fixed places.
    std::array<String, 3> OrderEditions{"QA", "QB", "QC"};
};

using TOnDSPDbg = std::function<void(QObject* Sender, const String& Info)>;

class TDSP_Effect : public QObject
{
public:
    explicit TDSP_Effect(QObject* Owner = nullptr);
    ~TDSP_Effect() override;

    // Published properties.
    int32_t BorderWidth = 3; // the border width written into converted names
    TJpegTOrient JpegOrient = jtoAuto;
    bool JpegThumbnail = false;
    int32_t WhiteBalance = 0;
    TOnDSPDbg OnDspDbg;
    TLabSettings LabSettings;

    void Dsp_Debug(const String& Text);
    // Overrides of LabSettings from the configuration store under Key (values "Lab_Word_1".."Lab_Word_9",
    // "Lab_Edition", "Order_Edition_1".."Order_Edition_3"); values that are absent keep their defaults.
    void Pfn_Load_Lab_Settings(const String& Key);

    // ---- catalogue ----
    String Paper_Code(TPaper_Size Id) const;
    String Paper_Title(TPaper_Size Id) const;
    String Paper_File_Code(TPaper_Size Id) const;
    TPaper_Size Paper_Id_By_Code(const String& Code) const;
    TPaper_Size Paper_Id_By_File_Code(const String& Code) const;
    TPaper_Size Paper_Id_Of_Print_Name(const String& FileName);
    // Side 0 the longer, 1 the shorter side, in inches.
    double Paper_Side_Inch(TPaper_Size Id, int Side) const;
    int32_t Paper_Px_Long(TPaper_Size Id) const;
    void Paper_Px_At_Dpi(TPaper_Size Id, int32_t Dpi, TPoint& Size) const;
    double Paper_Aspect(TPaper_Size Id) const;
    void Paper_Px_Oriented(TPoint ImageSize, TPaper_Size Id, TPoint& Size) const;
    static bool Paper_Is_Album_Page(int Id);
    static bool Paper_Is_Album_Cover(int Id);

    // ---- code tables ----
    static String Pfn_Finish_Code(TPaperMaterial Value);
    static String Pfn_Retouch_Letter(TRetouchType Value);
    static String Pfn_Date_Code(TPhoto_Date Value);
    static String Pfn_Hex_Byte(int32_t Value);
    // False, Value untouched, for a text that is not hexadecimal (or does not fit 32 bits).
    static bool Pfn_Hex_Value(const String& Text, int32_t& Value);
    static String Bool_Str(bool Value);

    // ---- layout (print geometry) ----
    // The outputs the chosen case does not compute keep what the caller put in Layout.
    void Prn_Layout(TPoint Size, int32_t R, TPaper_Size Id, int32_t DPI, TBorderStyle Border,
                    int32_t BorderWidth, TFullStyle Fit, TPrnLayout& Layout) const;
    bool Prn_Fill_Box(TPaper_Size Id, TPoint Size, TPoint& Box, TPoint& Offset) const;
    static void Prn_Fit_Box(TPoint Box, TPoint Source, TPoint& Fitted);
    bool Prn_Enough_Pixels(TPaper_Size Id, TPoint Size, int32_t DPI) const;
    static TPaper_Size Paper_By_Pixels(TPoint Size);
    TPaper_Size Paper_Largest_For_Image(TPaper_Size Id, TPoint Size) const;
    TPrnQuality Prn_Quality(TPaper_Size Id, TPoint Size) const;
    static void Prn_Center_Offset(TPoint Outer, TPoint Inner, TPoint& Offset);
    static void Prn_Offset_Rect(TPoint Offset, const TRect& Source, TRect& Moved);
    static void Prn_Rotate(TBitmap* Source, TBitmap* Dest, int32_t Angle);
    void Prn_Date_Stamp_Draw(TBitmap* Bitmap, const TRect& Photo, TFullStyle Fit, TBorderStyle Border,
                             TPaper_Size Id, const String& Text) const;

    // ---- loading ----
    bool File_Load(const String& FileName, TBitmap*& Bitmap, TImgInfo& Info);
    // Safe on a worker thread with an engine of its own; a file of no known kind gets the desktop's icon only
    // on the user-interface thread (Shell_Icon_Load).
    bool File_Load_Jpeg_Quick(const String& FileName, TBitmap*& Thumb, TRetouchType Preset, int32_t Wanted,
                              uint8_t ResampleMode, TPoint& Size, TImgInfo& Info, uint8_t DecodeMode);
    bool File_Load_Bitmap_Quick(TBitmap* Source, TBitmap*& Thumb, TImgInfo& Info, TPoint& Size,
                                uint8_t ResampleMode, int32_t Wanted, TRetouchType Preset);
    bool Thumbnail_Quick(const String& FileName, TBitmap*& Bitmap, bool& Unused, int32_t Long,
                         int32_t Wanted);
    // Appends matching files; stops adding at the table's capacity (3,500 photos). Returns the files added.
    // Without ReadExif the added slots keep an EXIF date of 0: a caller that reads the dates elsewhere (on
    // worker threads) fills them with Pfn_Scan_Exif_Date.
    int32_t Pfn_Scan_Folder(const String& Folder, uint8_t Mode, TImgDB& Table, int64_t& TotalSize,
                            TFormats Filter, TPrintStyle Category, TPaperMaterial Finish, TPaper_Size Id,
                            bool ReadExif = true);
    // The EXIF date the folder scan stores for a file, 0 when it has none. Safe on any thread.
    static double Pfn_Scan_Exif_Date(const String& FileName);
    // Adds the file (its full path) to the table: count, name, size, DOS stamp and, with ReadExif, the EXIF
    // date; the size joins TotalSize. False, nothing added, when the table is full.
    static bool Pfn_Scan_Add(TImgDB& Table, const String& FullName, int64_t& TotalSize, bool ReadExif);

    // ---- loaders of one kind each, used by the two dispatchers ----
    // The platform's bitmap reader; True when the picture is not empty.
    static bool Bmp_Load_File(TBitmap* Bitmap, const String& FileName);
    // The full-size JPEG decode; a photo that cannot be decoded shows "File Error".
    bool Jpg_Load_Full(TBitmap*& Bitmap, const String& FileName);
    static bool Doc_Load_Preview(TBitmap* Bitmap, const String& FileName);
    static void Doc_Draw_Error(TBitmap* Bitmap);
    // The desktop's icon for the file's kind on the user-interface thread; a plain sheet on any other.
    static bool Shell_Icon_Load(TBitmap* Bitmap, const String& FileName);
    // The fixed pictures of the office, layout and archive kinds.
    static bool Doc_Icon_PowerPoint(TBitmap* Bitmap);
    static bool Doc_Icon_Excel(TBitmap* Bitmap);
    static bool Doc_Icon_HWP(TBitmap* Bitmap);
    static bool Doc_Icon_InDesign(TBitmap* Bitmap);
    static bool Doc_Icon_Zip(TBitmap* Bitmap);
    // The page-description kinds (PDF, PS, EPS, AI) have no reader: nothing is drawn; False.
    static bool Doc_Load_Pdf(TBitmap* Bitmap, const String& FileName);
    // The fixed picture of an office, layout or archive kind (one of the five above); False for other kinds.
    static bool Doc_Icon_Load(TBitmap* Bitmap, TFormat Kind);

    // ---- rendering ----
    void Prn_Render_Print(const String& FileName, const String& OutputBase, int32_t ExtraBorder,
                          TCMYD_Orvo SecondCorrection, TCMYD_Orvo Strength, uint8_t Filter, uint8_t TwoStep,
                          uint8_t KeepPresetsPlain, int32_t Unused1, int32_t Unused2, int32_t Unused3,
                          int32_t Level, const String& ToneCurve, int32_t HueStep, const String& SatCurve,
                          int32_t Contrast, uint8_t Sharpen, uint8_t Intent, const String& ProfileFile,
                          uint8_t OutputFormat);
    void Prn_Render_Preview(const TInput& Input, TBitmap* Preview, bool Frame, TMeta_Block* Meta,
                            TColor Background, TCMYD_Orvo Strength, TCMYD_Orvo CMYD, TRect& CropArea,
                            TRect& Spare, int16_t& Cursor, TImgInfo& Info, int32_t& DPI, double CenterX,
                            double CenterY, TFullStyle Fit, TColor BorderColor, int32_t BorderWidth,
                            TBorderStyle Border, TPaper_Size Id, int32_t R, TPhoto_Date Date,
                            TRetouchType Preset);
    static void Prn_Two_Up(TBitmap* Bitmap, double Factor);

    // ---- print names ----
    String Pfn_Compose(TFormat Format, TPrintStyle Style, TPaper_Size Id, TUnit Unit, TPaperMaterial Finish,
                       TBorderStyle Border, int32_t BorderColor, int32_t BorderWidth, TFullStyle Fit,
                       int32_t DPI, double CenterX, double CenterY, TRetouchType Retouch, TPhoto_Date Date,
                       TCMYD_Orvo CMYD, int32_t Copies, int CountTag, const String& PhotoName) const;
    // Fields set before a failing step keep what the parse set; callers use them only after True.
    bool Pfn_Parse(const String& Name, TEditOptions& Options) const;
    bool Pfn_Read_Options(const String& FileName, TEditOptions& Options);
    bool Pfn_Is_Print_Name(const String& Name) const;
    static bool Pfn_Is_New_Form(const String& Name);
    static bool Pfn_Is_Old_Form(const String& Name);
    String Pfn_Normalize(const String& FileName, int Mode);
    bool Pfn_Get_Count(const String& FileName, int32_t& Copies) const;
    // Empty when the name is not a print name.
    String Pfn_Describe(const String& FileName);

    // ---- print-name edits: each returns False (NewPath untouched) when the name is no print name ----
    bool Pfn_Set_Size(const String& Path, TPaper_Size Id, String& NewPath) const;
    bool Pfn_Set_Retouch(const String& Path, TRetouchType Retouch, String& NewPath) const;
    bool Pfn_Set_Date(const String& Path, TPhoto_Date Date, String& NewPath) const;
    bool Pfn_Set_Fit(const String& Path, TFullStyle Fit, String& NewPath) const;
    // A width outside 0..999 or a colour of more than six hexadecimal digits is refused.
    bool Pfn_Set_Border(const String& Path, TBorderStyle Border, int32_t Color, int32_t Width,
                        String& NewPath) const;
    // Copies outside 0..9999 are refused.
    bool Pfn_Set_Count(const String& Path, int32_t Copies, String& NewPath) const;
    bool Pfn_Toggle_Skip(const String& Path, String& NewPath) const;
    bool Pfn_Set_CMYD(const String& Path, TCMYD_Orvo CMYD, String& NewPath) const;
    TPaper_Size Pfn_Get_Size(const String& Path) const;
    TRetouchType Pfn_Get_Retouch(const String& Path) const;
    bool Pfn_Is_Skip(const String& Path) const;

    // ---- other labs' names and order folders ----
    String Pfn_Convert_Foreign(int32_t Sequence, const String& FileName, const String& FullPath);
    // The folder pass: files renamed into print names (never over an existing file), the order's id and
    // date. Files whose rename was refused (an existing file has the new name) keep their names on disk
    // and are listed in Collisions; the order's data is read from the new names all the same.
    void Pfn_Convert_Folder(const String& Folder, TOrderID& OrderID, String& OrderDate,
                            std::vector<String>* Collisions = nullptr);

private:
    bool load_full(const String& FileName, TBitmap*& Bitmap, TImgInfo& Info, bool Keep32);
    // FolderConverted: the folder's "already holds 0001_Photo" state taken by the caller, or null to look.
    String convert_foreign(int32_t Sequence, const String& FileName, const String& FullPath,
                           const bool* FolderConverted);
    TBitmap* m_work[2] = {};
};

// Any file name: without its extension (unless its kind is unknown), a sequence prefix and an earlier head.
String Pfn_Name_Part(const String& Name);
// The file-name part of a path after cutting a back-print tail ("BACKPRN1:" ... "BACKPRN2:" ...).
String Pfn_Plain_Name(const String& FileName);
// Shape letters: "n" digit, "c" letter, "*" a run up to "_" or "."; "-", "_", "." literal separators.
bool Pfn_Wild_Match(const String& Name, const String& Shape, std::vector<String>& Tokens);

bool Prn_Pt_In_Rect(TPoint P, const TRect& R);
TCMYD_Orvo Prn_CMYD_Pack(int32_t C, int32_t M, int32_t Y, int32_t D);
TPoint Prn_Make_Point(int32_t X, int32_t Y);
void Prn_Copy_Point(TPoint Source, TPoint& Dest);
void Prn_Make_Input(TInput& Input, uint8_t Kind, TBitmap* Bitmap, const String& FileName);
uint8_t Prn_Orientation(TPoint Size);
int32_t Prn_Clamp(int32_t High, int32_t Low, int32_t Value);
