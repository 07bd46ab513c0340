// Pixel-level drawing of the document model beside polygon filling: placing one bitmap onto another at an
// offset (alpha, constant opacity, subtraction), mask to alpha, resampling and progressive shrinking,
// texture fills, anti-aliased lines and quad outlines, the selection frame and its handles, the move and
// property spots, the low-resolution warning, rectangle tints, alpha views, cropping to content, an
// outlined letter and the small pattern bitmaps.
//
// Bitmaps are 32-bit (bytes blue, green, red, alpha); platform colours (TColor) have red in the low byte,
// pixel values blue. Placements clip to the target; nothing reports an error: placements that do not meet
// the target, empty rectangles and nil bitmaps do nothing. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Graphics.h"
#include "Types.h"
#include "XCL_Types.h"
#include "_xTypes.h"

// The spot pictures the canvas loads (nil until then; a nil picture is not drawn).
struct TDocSpots
{
    TBitmap* Handle = nullptr;      // corner and edge handle of objects (SPOT_KNOB, SPOT_KNOBX2)
    TBitmap* Knob = nullptr;        // rotation knob (SPOT_ROTA, SPOT_ROTAX2)
    TBitmap* Prop = nullptr;        // property button (SPOT_PROP)
    TBitmap* Move = nullptr;        // move spot (SPOT_MOVE2)
    TBitmap* Frame = nullptr;       // window corner (SPOT_FRAME)
    TBitmap* FrameKnob = nullptr;   // window knob
    TBitmap* Warning = nullptr;     // low resolution (Warning)
    TBitmap* TouchTab = nullptr;    // SPLT_VTab
    TBitmap* SpringTab = nullptr;   // Spring_Tab
    TBitmap* FoldShadow = nullptr;  // Page_ShadowC
    TBitmap* Shadow = nullptr;      // Page_ShadowR
    TBitmap* Barcode = nullptr;     // Bar_Code
    TBitmap* Protect = nullptr;     // Page_Protect
    TBitmap* FrameMove = nullptr;   // Frame_Move
    TBitmap* BackPattern = nullptr; // Back_Pattern
    TBitmap* BaseWarning = nullptr; // Dlg_BaseWarn
    TBitmap* DropIcon = nullptr;    // Icon_Drop
    TBitmap* InfoBar = nullptr;     // Bar_Info
    TBitmap* DocInfo = nullptr;     // DOC_Info
    TBitmap* ZoomIcon = nullptr;    // Icon_Zoom
    TBitmap* Lock = nullptr;        // DOC_Lock
    // Frees every picture.
    void Free();
};
extern TDocSpots Doc_Spots;

// Platform colour of red, green and blue.
constexpr TColor Rnd_RGB(uint8_t R, uint8_t G, uint8_t B)
{
    return TColor(R) | (TColor(G) << 8) | (TColor(B) << 16);
}

// Placing bitmaps. Opacity 0: per-pixel alpha whatever the mode; above 0: Mode 0 alpha with master opacity,
// Mode 1 a constant-weight mix (255 copies).
void Rnd_Blend_At(TBitmap* Dst, TPoint At, TBitmap* Src, uint8_t Mode, int32_t Opacity);
void Rnd_Blend_Const_At(TBitmap* Dst, TPoint At, TBitmap* Src, int32_t Opacity);
// Blue, green and red minus Src's, clamped at 0; alpha untouched.
void Rnd_Subtract_At(TBitmap* Dst, TPoint At, TBitmap* Src);
// Dst's alpha := the red byte of the mask placed at At; False when they do not overlap.
bool Rnd_Alpha_From_Mask(TBitmap* Dst, TPoint At, TBitmap* Mask);
// Src's first row into every row of Dst when both are equally wide.
void Rnd_Repeat_Row(TBitmap* Src, TBitmap* Dst);
// Bilinear into Dst's present size.
void Rnd_Resample_Bilinear(TBitmap* Src, TBitmap* Dst);
// Sharpens Src in place, then shrinks it in three halfway steps and a last one to Width (aspect kept) into
// Dst; Src keeps the last intermediate image.
void Rnd_Shrink_Smooth(TBitmap* Src, TBitmap* Dst, int32_t Width);
// The same in place: Bmp becomes the shrunk image.
void Rnd_Shrink_Smooth(TBitmap* Bmp, int32_t Width);
void Rnd_Fill_Quad_Texture(TBitmap* Dst, TBitmap* Texture, const TPxQuad& Quad);
void Rnd_Fill_Poly_Texture(TBitmap* Dst, TBitmap* Texture, const TPxPts& Pts);
// Crops to the pixels with non-zero alpha; False (unchanged) when there are none, when they are one column
// or row wide, or when they already reach all four edges.
bool Rnd_Crop_To_Content(TBitmap*& Bmp, TPoint& Offset);

// Lines, frames and labels.
// 2 switches anti-aliased lines on, 3 off; other values change nothing.
void Rnd_Set_Smooth(uint8_t Kind);
bool Rnd_Get_Smooth();
void Rnd_Smooth_Line(TBitmap* Bmp, TColor Colour, float X1, float Y1, float X2, float Y2);
// Each colour channel := Round(W x line + (1 - W) x pixel); the result's alpha is 0.
uint32_t Rnd_Mix_Color(uint32_t Pixel, uint32_t Line, float W);
void Rnd_Line(TBitmap* Bmp, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor Colour);
// Colour is a pixel value; alternate rows white at alpha 0. The last column is never drawn.
void Rnd_Dotted_VLine(TBitmap* Bmp, int32_t X, int32_t Y1, int32_t Y2, uint32_t Colour);
void Rnd_Draw_Quad_Outline(TBitmap* Bmp, const TPxQuad& Quad, TColor Colour, int32_t Count);
void Rnd_Draw_Sel_Frame(TBitmap* Bmp, const TPxQuad& Quad, TColor Colour, uint8_t Handles, uint8_t WindowMode,
                        uint8_t ShowHandles);
void Rnd_Draw_Move_Spot(TBitmap* Bmp, TFloatPoint Point, uint8_t ShowSpot, float Angle, uint8_t ShowKnob);
void Rnd_Draw_Prop_Spot(TBitmap* Bmp, TFloatPoint Point);
// Nothing when Dpi > Threshold.
void Rnd_Draw_Dpi_Warning(TBitmap* Bmp, TPoint At, int32_t Threshold, float Dpi, const std::u16string& Text);
void Rnd_Text_Centered(TBitmap* Bmp, TPoint At, const std::u16string& Text);
void Rnd_Outline_Text(TBitmap* Bmp, int32_t Unused, const std::u16string& Text);

// Pixel adjustments and views. Rectangles are inclusive and clipped to the bitmap; alpha is kept.
void Rnd_Tint_Rect(TBitmap* Bmp, const TRect& Rect, TColor Colour);
void Rnd_Brighten_Rect(TBitmap* Bmp, const TRect& Rect, int32_t Offset);
void Rnd_Colorize_Rect(TBitmap* Bmp, const TRect& Rect, TColor Colour);
void Rnd_Alpha_Brightness(TBitmap*& Bmp, int32_t Offset);
void Rnd_Alpha_To_Palette(TBitmap* Src, TBitmap* Dst);
void Rnd_Invert_Alpha(TBitmap* Bmp);
void Rnd_Checker_Bitmap(TBitmap*& Bmp, int32_t Cell, TColor Colour);
// Kind 0..3: the 7 x 7 shading tile turned by 0, 1, 2, 3 quarter turns; other kinds grey 0.
void Rnd_Pattern_Bitmap(TBitmap*& Bmp, int32_t Kind);
bool Rnd_Column_Has_Alpha(TBitmap* Bmp, int32_t Index);
bool Rnd_Row_Has_Alpha(TBitmap* Bmp, int32_t Index);
