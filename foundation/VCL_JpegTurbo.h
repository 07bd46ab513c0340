// JPEG codec over libjpeg-turbo (libjpeg 62 interface) and the JPEG marker and EXIF reader.
//
// Decoding picks the library's DCT scales by size, places rows by the EXIF orientation, converts CMYK and
// wide-gamut photos to sRGB (_xGraphics_CMS) and, when it fails, leaves the error picture in the bitmap.
// Encoding writes 300 dpi files marked with the codec's comment. Lossless quarter and half turns work on the
// DCT coefficients. The marker reader reads headers only and never calls the library.
//
// The photo browser decodes on worker threads while the user-interface thread decodes too, so every result
// a call leaves behind (last error, last kind, the PseudoRGBA request, the ICC stream) is held per thread:
// a caller reads what its own latest call left. The decoder takes the profile of the photo it decodes
// from its own parse, never from the stream. The library binding and colour management start once,
// whichever thread comes first. No routine throws; libjpeg errors are caught and turned into results.
//
// Limits on untrusted input: the decoder refuses an output bitmap above Jpg_Max_Pixels pixels and the library
// may allocate at most Jpg_Max_Memory bytes of working memory per object (coefficient buffers of progressive
// and transformed files included); beyond either the call fails with the error picture or False. The marker
// reader copies at most Jpg_Max_Icc bytes of profile and otherwise reads fixed-size pieces.
#pragma once

#include "Classes.h"
#include "Graphics.h"
#include "Image_Limits.h"
#include "Types.h"

#include <atomic>
#include <cstdint>

constexpr int64_t Jpg_Max_Pixels = Img_Max_Pixels;      // the readers' memory bound (Image_Limits.h)
constexpr int64_t Jpg_Max_Memory = int64_t(1024) << 20; // libjpeg's working memory per object
// The largest ICC profile a JPEG's APP2 chain can carry (255 segments); larger claims are not copied.
constexpr int64_t Jpg_Max_Icc = int64_t(255) * 65519;
// Files turned losslessly are read into memory whole; larger ones are refused.
constexpr int64_t Jpg_Max_Transform_File = int64_t(512) << 20;
constexpr int32_t Jpg_Not_Jpeg_Code = -1000;
// An EXIF thumbnail lives inside one APP1 segment; a claim beyond a few segments' worth is no thumbnail.
constexpr int32_t Jpg_Max_Thumb_Bytes = 1 << 20;

// The orientation request; 1 to 8 are the EXIF orientation codes.
enum TJpegTOrient : uint8_t
{
    jtoAuto,
    jtoNormal,
    jtoMirror,
    jtoR180,
    jtoR180m,
    jtoL90m,
    jtoR90,
    jtoR90m,
    jtoL90
};

struct TJpegError
{
    int32_t Code = 0;
    String Text;
};

struct TJpegTColorInfo
{
    // 0 gray, 1 sRGB, 2 Adobe RGB, 3 Apple RGB, 4 ColorMatch RGB, 5 CMYK, 6 CMYK with a "MicroSoft" profile
    // name
    int32_t Code = 1;
    String Profile;      // at most 100 characters
    int32_t IccSize = 0; // size of the profile copied into Jpg_Icc_Stream, 0 when none
    int32_t Components = 3;
};

struct TJpegTGps
{
    char LatRef = 0;
    float Latitude = 0;
    char LongRef = 0;
    float Longitude = 0;
};

struct TJpegTInfo
{
    int64_t FileSize = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    String Make, Model, Software; // at most 80 characters each
    String Resolution;            // "%4.1f", at most 20
    TJpegTColorInfo ColorInfo;
    bool DateValid = false;
    double Date =
        0; // TDateTime (days since 1899-12-30, local time); the moment of parsing when no date was read
    String FNumber;  // "f/2.8"
    String Exposure; // "1/128s"
    TJpegTGps Gps;
    bool OrientFound = false;
    int32_t OrientPos = 0;   // file offset of the byte holding the orientation code
    int32_t Orientation = 1; // 1..8
    bool ThumbFound = false;
    int32_t ThumbOffset = 0, ThumbLength = 0;
    int32_t ThumbWidth = 0, ThumbHeight = 0;
    bool PseudoRGBA = false;
};

// --- per-thread results ---
extern thread_local TJpegError Jpg_Last_Error;
// 0 failed or not run, 1 gray, 2 colour, 3 colour with alpha kept (PseudoRGBA)
extern thread_local int32_t Jpg_Last_Kind;
// The ICC profile copied by this thread's latest parse that found one; its size equals that parse's IccSize.
extern thread_local TMemoryStream Jpg_Icc_Stream;
// The picture a failed decode leaves in the bitmap (32-bit); drawn on first use.
constexpr int32_t Jpg_Error_Width = 201;
constexpr int32_t Jpg_Error_Height = 256;
TBitmap& Jpg_Error_Picture();

// The comment every written file carries right after the JFIF header (the zero byte is part of the marker).
extern const char Jpg_Comment_Plain[];       // "Pelworth Jpeg Optimizer v1.0"
extern const char Jpg_Comment_Pseudo_Rgba[]; // "... ColorSpace:PseudoRGBA"

// --- marker and EXIF reader ---
void Jpg_Info_Defaults(TJpegTInfo& Info, TStream* Stream);
// Stored = False reports the displayed size (exchanged for orientations 5 to 8). Reads from position 0.
bool Jpg_Read_Info_Stream(TStream& Stream, TJpegTInfo& Info, bool Stored);
bool Jpg_Read_Info(const String& FileName, TJpegTInfo& Info, bool Stored);
// More than 3 bytes, FF D8 first and FF D9 last.
bool Jpg_Has_Soi_Eoi(TStream& Stream);
// The marker walk and EXIF pass without the thumbnail-size and orientation steps.
bool Jpg_Parse_Markers(TStream& Stream, TJpegTInfo& Info);

// --- codec ---
// The library is linked; starting it only starts colour management in the brand's common folder.
bool Jpg_Load_Library();
void Jpg_Free_Library();

// Scale: 0 full, 1 half, 2 quarter, 3 eighth. True when the bitmap holds the picture (full or partial);
// on failure the bitmap holds the error picture and the result is False.
bool Jpg_Decode(TBitmap& Bitmap, TStream& Stream, TJpegTOrient Orient, int32_t Scale);
// Jpg_Decode for pictures that are placed and printed: a file whose data ends before its last row (cut
// short in a download or a copy) also fails with the error picture, instead of giving rows of nothing.
bool Jpg_Decode_Whole(TBitmap& Bitmap, TStream& Stream, TJpegTOrient Orient, int32_t Scale);
bool Jpg_Load(TBitmap& Bitmap, const String& FileName, TJpegTOrient Orient, int32_t Scale);
// A 32-bit picture whose longer side is Long (bilinear from the nearest larger DCT scale).
bool Jpg_Decode_Fit(TBitmap& Bitmap, TStream& Stream, int32_t Long, TJpegTOrient Orient);
bool Jpg_Load_Fit(TBitmap& Bitmap, const String& FileName, int32_t Long, TJpegTOrient Orient);
// A Side x Side cut from the middle of the picture.
bool Jpg_Decode_Square(TBitmap& Bitmap, TStream& Stream, int32_t Side);
// Flag: callers pass 0; the cut is the same for every value.
bool Jpg_Load_Square(TBitmap& Bitmap, const String& FileName, int32_t Side, uint8_t Flag = 0);

// The next encode of a 32-bit bitmap keeps its alpha; the next decode of a four-component file keeps its
// channels as B, G, R, A. Consumed by the calling thread's next encode and by its every decode.
void Jpg_Set_Pseudo_Rgba();
// Bitmap 8-, 24- or 32-bit; writes from position 0. False for other formats or a library failure.
bool Jpg_Encode(TBitmap& Bitmap, TStream& Stream, int32_t Quality);
bool Jpg_Save(TBitmap* Bitmap, const String& FileName, int32_t Quality);

// Copies Source's EXIF block into the JPEG file Target, which has none of its own: the orientation becomes 1
// (the picture is stored upright), the pixel size Target's, and the thumbnail is dropped. True when there
// is nothing to carry; False, with Target unchanged and Error set, when Target cannot be read or rewritten.
bool Jpg_Exif_Carry(const String& Source, const String& Target, String& Error);

bool Jpg_Reduce_Stream(TStream& Src, TStream& Dst, int32_t Long, TJpegTOrient Orient);
bool Jpg_Reduce_File(const String& FileName, TStream& Dst, int32_t Long, TJpegTOrient Orient);
bool Jpg_Make_Reduced_Copy(const String& SrcFile, const String& DstFile, int32_t MaxSide, int64_t MaxBytes);

// Kind 0 a quarter turn counter-clockwise, 1 clockwise, 2 a half turn; every APPn and COM marker kept.
bool Jpg_Transform_Stream(TMemoryStream& Src, TStream& Dst, int32_t Kind);
bool Jpg_Rotate_File(const String& SrcFile, const String& DstFile, int32_t Kind);

// The EXIF thumbnail that the marker reader locates (Info is filled from the photo's markers), decoded into
// a 32-bit bitmap and placed by Orient, where jtoAuto takes the photo's own EXIF orientation. False, with the
// bitmap untouched, when the file is missing, has no thumbnail, the thumbnail lies outside the file or is
// larger than Jpg_Max_Thumb_Bytes, or it does not decode cleanly.
bool Jpg_Load_Thumb(const String& FileName, TJpegTInfo& Info, TBitmap& Bitmap, TJpegTOrient Orient);
bool Jpg_Load_Thumb(const String& FileName, TBitmap& Bitmap);

// The orientation request of photo decoding outside the codec's own callers (the document's image store):
// the canvas's JpegOrient writes it on the user-interface thread; jtoAuto at start.
extern std::atomic<TJpegTOrient> Jpg_Orient_Request;
