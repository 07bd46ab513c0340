// Image readers and writers beside the bitmap toolkit: PNG (with the private ExtA mask and ExtS text chunks,
// read only), GIF, TIFF, WebP, flattened PSD, BMP, the raw DR format and the preview of document files; a
// size reader for every supported format and a load dispatch by content.
//
// Results are 32-bit bitmaps (B, G, R, A, top row first). Readers check every size taken from a file against
// the limits of Image_Limits.h before they allocate, and damaged data gives a failure result, never an abort:
// libpng and giflib errors are caught inside the readers.
#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "Types.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// Raised by File_Open_Wide.
class EFOpenError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Mode 0 read, 1 write, 2 read and write (created when absent), -1 create or overwrite. Another mode raises
// "Unsupported file mode"; a file that cannot be opened raises "Cannot open file: <name>".
std::unique_ptr<TFileStream> File_Open_Wide(const String& FileName, int Mode);

// ---- PNG ----

struct TPngScan
{
    uint8_t Kind = 0; // 0 not a PNG, 1 plain, 2 with a zTXt chunk, 3 with an ExtA or ExtS chunk
    bool HasExtA = false;
    int64_t ExtAPos = 0; // stream position of the chunk's data
    int32_t ExtALen = 0;
    bool HasExtS = false;
    int64_t ExtSPos = 0;
    int32_t ExtSLen = 0;
};

// The two private chunk classes. They carry no behaviour: registering them tells the PNG reader to accept
// (and skip) these chunks, which would otherwise count as unknown critical chunks.
struct TChunkExtA
{
    static constexpr char Name[5] = "ExtA";
};
struct TChunkExtS
{
    static constexpr char Name[5] = "ExtS";
};
// Runs once at start-up; calling it again changes nothing.
void Img_Png_Register_Chunks();

// A decoded PNG: rows of 8-bit R, G, B, A whatever the file's colour type (palettes and gray expanded).
struct TPngImage
{
    int32_t Width = 0;
    int32_t Height = 0;
    uint8_t ColorType = 0;       // the file's colour type: 0 gray, 2 RGB, 3 palette, 4 gray + alpha, 6 RGBA
    std::vector<uint8_t> Pixels; // Width * Height * 4
};

// Up to 30 chunks; the stream position is restored.
void Img_Png_Scan(TStream& Stream, TPngScan& Scan);
// Alpha from the file for colour types 4 and 6, else 255.
void Img_Png_To_Bitmap(TBitmap* Bitmap, const TPngImage& Png);
// The scan Kind; 0 when the stream is not a PNG or its picture cannot be decoded (nothing loaded then).
// Lines gets the zTXt texts as "keyword : text" or the ExtS lines; Mask (8-bit) the ExtA picture.
uint8_t Img_Load_Png(TBitmap* Bitmap, TStream& Stream, TStringList* Lines, TBitmap* Mask);
uint8_t Img_Load_Png_File(TBitmap* Bitmap, const String& FileName, TStringList* Lines, TBitmap* Mask);
// RGBA with the bitmap's alpha (255 for a bitmap that is not 32-bit); False for nil or an empty bitmap.
bool Img_Save_Png_Stream(TBitmap* Bitmap, TStream& Stream);
bool Img_Save_Png(TBitmap* Bitmap, const String& FileName);
// Img_Save_Png written beside FileName and renamed over it only when the encoder succeeded, so a failure
// (a name with no room for the temporary, a folder that takes no file, a full disk) leaves the old file.
bool Img_Save_Png_Beside(TBitmap* Bitmap, const String& FileName);
// True when FileName is a regular file holding at least one byte: what a saver checks after its writer
// reported success.
bool Img_File_Written(const String& FileName);
// PngFile's picture with the alpha taken from MaskFile's blue channel, written to OutFile (beside it, then
// renamed over). True only when the writer succeeded and OutFile holds the picture.
bool Img_Png_Merge_Alpha(const String& PngFile, const String& MaskFile, const String& OutFile);

// ---- other formats ----

// The first frame as a 32-bit bitmap; False when giflib cannot read it.
bool Img_Load_Gif_Stream(TBitmap* Bitmap, TStream& Stream);
bool Img_Load_Gif(TBitmap* Bitmap, const String& FileName);
bool Img_Load_Tiff(TBitmap* Bitmap, const String& FileName);
bool Img_Load_Webp(TBitmap* Bitmap, const String& FileName);
// HEIF pictures are recognised and sized, never decoded.
bool Img_Load_Heif(TBitmap* Bitmap, const String& FileName);
// 8-bit RGB, raw or PackBits; the merged picture only. Bitmap is created when nil.
bool Img_Load_Psd_Stream(TBitmap*& Bitmap, TStream& Stream);
bool Img_Load_Psd(TBitmap*& Bitmap, const String& FileName);
bool Img_Load_Raw_Stream(TBitmap* Bitmap, TStream& Stream);
bool Img_Load_Raw(TBitmap* Bitmap, const String& FileName);
// False (stream untouched) for nil, an empty bitmap or a side above 65,535.
bool Img_Save_Raw_Stream(TBitmap* Bitmap, TMemoryStream& Stream);
bool Img_Save_Raw(TBitmap* Bitmap, const String& FileName);
// On failure "Doc Error" is written on the bitmap.
bool Img_Load_Qvr_Preview_Stream(TBitmap* Bitmap, TStream& Stream);
bool Img_Load_Qvr_Preview(TBitmap* Bitmap, const String& FileName);

// ---- dispatch ----

// By content; (0, 0) and False for unknown kinds and unreadable sizes.
bool Img_Get_Size(const String& FileName, TPoint& Size);
// By content; Long > 0 fits the longer side to Long. True also for the recognised kinds that are not loaded
// here (the bitmap then keeps its picture, made 32-bit); False for an unknown kind or a failed decode.
bool Img_Load_Stream(TStream* Stream, TBitmap* Bitmap, int32_t Long);
bool Img_Load_File(const String& FileName, TBitmap* Bitmap, int32_t Long);
