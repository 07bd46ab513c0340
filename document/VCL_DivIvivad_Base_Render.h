// The anti-aliased polygon renderer of the document model. Fills closed polygons given in float coordinates
// onto a 32-bit bitmap with the non-zero winding rule and sub-pixel supersampling, and draws outlines by
// growing the polygon's edges into a band that is filled the same way. It writes straight into the bitmap's
// rows and blends with Pix_Blend_Line_Master; it never uses the platform's polygon drawing.
//
// Coordinates become 16.16 fixed point (1.0 = 65536) by Round(v * 65536). Bitmaps that are not 32-bit are
// left untouched. Main thread only: the drawing calls share module-level scratch lists, emptied after every
// call.
#pragma once

#include <cstdint>
#include <vector>

#include "Types.h"
#include "_xTypes.h"

class TBitmap;

using TFixed = int32_t;
struct TFixedPoint
{
    TFixed X = 0;
    TFixed Y = 0;
};
using TArrayOfFixedPoint = std::vector<TFixedPoint>;
using TArrayOfArrayOfFixedPoint = std::vector<TArrayOfFixedPoint>;
using TArrayOfPoint = std::vector<TPoint>;
using TArrayOfArrayOfPoint = std::vector<TArrayOfPoint>;
using TArrayOfInteger = std::vector<int32_t>;
using TArrayOfArrayOfInteger = std::vector<TArrayOfInteger>;

// Antialiasing modes 0..4: 32, 16, 8, 4 or 2 sub-samples per pixel axis. Fills use 4, outlines 1.
constexpr int Rnd_AA_Modes = 5;
constexpr int32_t Rnd_AA_Samples[Rnd_AA_Modes] = {32, 16, 8, 4, 2};
constexpr int32_t Rnd_AA_Shift[Rnd_AA_Modes] = {5, 4, 3, 2, 1};
// (coverage * multiplier) >> 8 maps a fully covered pixel, Samples * (Samples - 1) units, to 255 (251 in mode
// 0).
constexpr int32_t Rnd_AA_Multiplier[Rnd_AA_Modes] = {65, 273, 1167, 5460, 32662};
constexpr uint8_t Rnd_AA_Fill = 4;
constexpr uint8_t Rnd_AA_Outline = 1;

// A crossing's bit 31: the edge runs upward (toward smaller Y). Bits 0..30: X in sub-sample units.
constexpr uint32_t Rnd_Crossing_Up = 0x80000000u;

// Mode 0 no fill, 1 fill with Colour (pixel order: blue in bits 0..7, red 16..23) at master opacity Alpha.
struct TPxFill
{
    uint8_t Mode = 0;
    uint32_t Colour = 0;
    TBitmap* Pattern = nullptr; // carried with the record; these fills use only the colour
    int32_t Alpha = 255;        // 0..255
};

// Colours in the platform's red-low order; their top byte is a transparency (0 opaque, 255 invisible).
struct TPxFillStyle
{
    uint8_t FillOn = 0;
    uint32_t FillColour = 0;
    uint8_t LineOn = 0;
    uint32_t LineColour = 0;
    float LineWidth = 1; // pixels
};

// The sub-scanlines of one drawing: a crossing list per sub-scanline from MinY to MaxY and the clip's
// sub-sample X range.
struct TRndScanLines
{
    TArrayOfArrayOfInteger Lines;
    int32_t MinY = 0, MaxY = -1;
    int32_t ClipX0 = 0, ClipX1 = 0;
};

// Fills the first Pts.Count points as one polygon when Fill.Mode is not 0, then, when LineOn, outlines it in
// LineColour (platform colour) of LineWidth; both at opacity Fill.Alpha.
void Rnd_Fill_Polygon(TBitmap* Bmp, const TPxPts& Pts, TColor LineColour, float LineWidth, bool LineOn,
                      const TPxFill& Fill);
// Fill and outline as the style says, each at opacity 255 - its colour's top byte.
void Rnd_Fill_Polygon_Styled(TBitmap* Bmp, const TPxPts& Pts, const TPxFillStyle& Style, const TPxFill& Fill);
// Closed by repeating its first point, opaque.
void Rnd_Fill_Polygon_Solid(TBitmap* Bmp, const TPxPts& Pts, TColor Colour);
// The solid fill, then a black outline of Width at opacity 16.
void Rnd_Fill_Polygon_Edged(TBitmap* Bmp, const TPxPts& Pts, TColor Colour, float Width);
void Rnd_Set_Fill_Style(uint8_t FillOn, uint32_t FillColour, uint8_t LineOn, uint32_t LineColour,
                        float LineWidth, TPxFillStyle& Style);
// Bytes 0 and 2 exchanged (platform colour to pixel order and back).
uint32_t Rnd_Swap_RB(uint32_t Colour);

// The core fill: every polygon of three or more points, non-zero winding, Mode 0..4 antialiasing, clipped to
// the bitmap.
void Rnd_Poly_Fill_AA(TBitmap* Bmp, const TArrayOfArrayOfFixedPoint& Polygons, uint8_t Mode,
                      const TPxFill& Fill);
// For every polyline of more than one point: a copy in order, then a copy in reverse order.
void Rnd_Poly_Outline(const TArrayOfArrayOfFixedPoint& Polygons, TArrayOfArrayOfFixedPoint& Path);
// Offsets every polyline of Path by Delta (fixed) along its edge normals, mitred where a corner is gentler
// than Sharpness allows (clamped to 0..0.99), bevelled otherwise.
void Rnd_Poly_Grow(TFixed Delta, const TArrayOfArrayOfFixedPoint& Path, TArrayOfArrayOfFixedPoint& Grown,
                   float Sharpness);
// Unit normals (16.16) of every edge, the last point pairing with the first; left alone when not empty.
void Rnd_Poly_Normals(const TArrayOfArrayOfFixedPoint& Polygons, TArrayOfArrayOfFixedPoint& Normals);

TFixed Rnd_To_Fixed(float V);
TFixedPoint Rnd_Point_To_Fixed(TFloatPoint P);
// Append to the last polyline (one is started when there is none), or start a new one; both empty the
// renderer's normals cache.
void Rnd_Poly_Add_Point(TArrayOfArrayOfFixedPoint& List, TFixedPoint P);
void Rnd_Poly_New_Line(TArrayOfArrayOfFixedPoint& List);
int32_t Rnd_Sign(int32_t V);

// Steps of the core fill.
// Drops a crossing outside the sub-scanlines, clamps X into the clip; Direction -1 sets bit 31.
void Rnd_Scan_Add(TRndScanLines& Scan, int32_t X, int32_t Y, int32_t Direction);
// One crossing a sub-scanline from P1.Y (included) toward P2.Y (excluded); the edge's direction (-1 up, +1
// down, 0 for a level edge, which adds nothing).
int32_t Rnd_Scan_Edge(TRndScanLines& Scan, TPoint P1, TPoint P2);
void Rnd_Scan_Polygon(TRndScanLines& Scan, const TArrayOfPoint& Pts);
// By X, bit 31 masked off.
void Rnd_Sort_Crossings(TArrayOfInteger& List);
