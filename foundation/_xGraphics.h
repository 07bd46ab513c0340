// The 32-bit bitmap toolkit: creating, sizing, filling and freeing bitmaps, alpha handling, fitting an image
// into a box, resampling with three filters, quarter turns, blending one bitmap onto another, and drawing a
// bitmap scaled and rotated.
//
// A 32-bit bitmap is a TBitmap of pf32bit: bytes blue, green, red, alpha (0xAARRGGBB as a number), alpha 255
// opaque, colours not premultiplied. Rows are top-down and contiguous (BytesPerLine = 4 * W), so pixel (x, y)
// lies at index y * W + x of the block that starts at ScanLine(0); whole-image operations run over that
// block. A mask is a pf8bit bitmap with the gray palette, 0 = nothing, 255 = full. Routines taking a pixel
// value write it as given; routines taking a TColor (0x00BBGGRR) swap it first. Rectangles are inclusive
// unless a routine says exclusive. Ownership: a routine taking TBitmap*& creates the bitmap and hands it over
// (free it with Bmp_Free); a routine taking a destination resizes and overwrites it, never frees it. No
// routine reports an error; nil bitmaps are ignored as documented per routine.
#pragma once

#include <cstdint>

#include "Graphics.h"
#include "Types.h"
#include "XCL_Types.h"

// Entry i = Trunc(i * 0.7); built at unit start-up (and constant-initialised, so it is never read empty).
extern int32_t (&Bmp_Dark_Table)[256];
void Bmp_Dark_Table_Init();

// Creation, size and freeing.
// Each creates the bitmap when the reference is nil and otherwise resizes the one it holds (made 32-bit),
// so a reference is never overwritten with a new bitmap while it still holds one.
void Bmp_New(TBitmap*& Bmp);                            // 12 x 12, content undefined
void Bmp_New_Size(TBitmap*& Bmp, int32_t W, int32_t H); // content undefined
void Bmp_New_Fill(TBitmap*& Bmp, int32_t W, int32_t H, uint32_t Pixel);
// Nothing when Bmp is nil; made 32-bit, width and height set each only where it differs (same size keeps
// the content).
void Bmp_Resize(TBitmap* Bmp, int32_t W, int32_t H);
// Creates the bitmap when the reference is nil, else resizes it; then every pixel becomes Pixel.
void Bmp_Resize_Fill(TBitmap*& Bmp, int32_t W, int32_t H, uint32_t Pixel);
void Bmp_Free(TBitmap*& Bmp);
// False for nil; True when the bitmap is pf32bit afterwards.
bool Bmp_Force32(TBitmap* Bmp);
// pf8bit with the 256-entry gray palette, then W x H.
void Bmp_Make_Gray8(TBitmap* Bmp, int32_t W, int32_t H);
// R exclusive; nothing when it is empty. Dst becomes the 32-bit copy of R of Src.
void Bmp_Crop(TBitmap* Src, const TRect& R, TBitmap* Dst);

// Pixels and colours.
uint32_t Bmp_Swap_Rb(uint32_t C); // lowest and third byte exchanged
// R inclusive, clipped to the bitmap.
void Bmp_Fill_Rect(TBitmap* Bmp, const TRect& R, uint32_t Pixel);
void Bmp_Set_Alpha(TBitmap* Bmp, uint8_t Alpha);
// Every pixel becomes Pixel with the alpha of its former green byte.
void Bmp_Colorize_Mask(TBitmap* Bmp, uint32_t Pixel);
// R inclusive; colour bytes become (old + colour) >> 1, alpha kept.
void Bmp_Tint_Rect(TBitmap* Bmp, const TRect& R, TColor Colour);
// Colour bytes of the outermost ring through Bmp_Dark_Table, each ring pixel once; alpha kept.
void Bmp_Darken_Border(TBitmap* Bmp);

// Geometry. Box and Image are sizes (X = width, Y = height).
TRect Bmp_Fit_Rect(TPoint Box, TPoint Image, int32_t Margin);
TRect Bmp_Fit_Rect_In(const TRect& Box, TPoint Image, int32_t Margin);

// Resampling. Filter 0 bilinear (15-bit fixed point), 1 bicubic (a = -1), 2 Lanczos-3; another value leaves
// Dst unchanged. A source of Dst's size is copied. Src is never written (except being made 32-bit).
// PreStep not 0: when the source's width is at least 3 W or its height at least 3 H, the source is first
// resampled with the same filter to the size halfway between the two, (Src.W - (Src.W - W) / 2,
// Src.H - (Src.H - H) / 2) rounded, and that picture is resampled to W x H; a large reduction in one step
// would skip most source pixels with the short filters.
void Bmp_Resample(TBitmap* Src, TBitmap* Dst, int32_t W, int32_t H, uint8_t Filter, uint8_t PreStep = 0);
// To the size whose longer side is Long.
void Bmp_Resample_Fit(TBitmap* Src, TBitmap* Dst, int32_t Long, uint8_t Filter);
// The same in place, bilinear.
void Bmp_Resample_Fit(TBitmap* Bmp, int32_t Long);
// Bilinear to height H keeping the aspect.
void Bmp_Resample_Height(TBitmap* Src, TBitmap* Dst, int32_t H);
float Bmp_Sinc(float X);
float Bmp_Lanczos3(float X);

// Quarter turns. Kind 0 copy, 1 a quarter clockwise, 2 a half turn, 3 a quarter counter-clockwise.
void Bmp_Rotate_To(TBitmap* Src, TBitmap* Dst, uint8_t Kind);
void Bmp_Rotate(TBitmap* Bmp, uint8_t Kind);

// Src's top-left pixel placed at (X, Y), mixed in line by line with Pix_Mix_Line_Master, clipped to Dst.
void Bmp_Blend_At(TBitmap* Dst, int32_t X, int32_t Y, TBitmap* Src, uint8_t Opacity);

// Scaled and rotated drawing. Angle in degrees (positive turns clockwise on the screen), Scale in percent per
// axis, Clip exclusive of its right and bottom edges. Every target pixel is mapped back into the source in
// fixed point with 10 fractional bits, so no target pixel is visited twice.
// Anchor 0..8: the point of a 3 x 3 grid over the scaled image (0 top-left .. 4 centre .. 8 bottom-right)
// that lands on Pos. Mode 0 nearest, 1 bilinear (the border fades out over one pixel); any other mode draws
// nothing.
void Bmp_Draw_Rotated(TBitmap* Dst, const TRect& Clip, TBitmap* Src, TPoint Pos, float Angle,
                      TFloatPoint Scale, uint8_t Opacity, uint8_t Anchor, uint8_t Mode);
// The same, painting only target pixels already covered (alpha 255 in mode 0, above 0 in mode 1).
void Bmp_Draw_Rotated_Opaque(TBitmap* Dst, const TRect& Clip, TBitmap* Src, TPoint Pos, float Angle,
                             TFloatPoint Scale, uint8_t Opacity, uint8_t Anchor, uint8_t Mode);
// Bilinear draw about Src's centre placed at Pos. Mask: 8-bit bitmap of Src's size, or nil; its value at the
// sampled source pixel sets the target's alpha. A mask of another size is ignored.
void Bmp_Draw_Rotated_Mask(TBitmap* Dst, const TRect& Clip, TBitmap* Src, TPoint Pos, float Angle,
                           TFloatPoint Scale, TBitmap* Mask);
