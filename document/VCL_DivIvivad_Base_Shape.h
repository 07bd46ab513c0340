// Generated shapes of the template text and the canvas rulers. A generator turns a shape request (a kind, a
// bounding box in the page unit and the kind's arguments) into an object's point list; the rulers draw the
// canvas's vertical and horizontal scales.
//
// A point list holds at most 100 points: a request that would need more (or a count below what the shape
// needs) is refused, and the list is left with Count 0, so nothing is ever written past it.
#pragma once

#include <cstdint>

#include "Graphics.h"
#include "Types.h"
#include "XCL_Types.h"
#include "_xTypes.h"

// Shape kinds of the template text.
enum TShapeKind : uint8_t
{
    skNone,
    skRect,
    skRRect,
    skSRect,
    skTriangle,
    skLBlock,
    skPolygon,
    skStar,
    skHelpRect,
    skHelpCircle
};

// Points each generator writes; 0 when the arguments cannot make the shape.
int32_t Shp_Gen_Count(uint8_t Kind, int32_t N);

void Shp_Gen_Rect(const TFloatRect& Box, TPxPts& Pts);
// R radius, N segments per corner (1..23); N of 0 or less gives the plain rectangle's four corners.
void Shp_Gen_Round_Rect(const TFloatRect& Box, int32_t N, TPxPts& Pts, float R);
// As the rounded rectangle (N 1..24) pulled toward the vertical middle by S on the left edge, fading to 0 on
// the right. A box of width 0 keeps its points. Returns the number of points.
int32_t Shp_Gen_Shrink_Rect(const TFloatRect& Box, int32_t N, TPxPts& Pts, float R, float S);
void Shp_Gen_Triangle(const TFloatRect& Box, TPxPts& Pts);
void Shp_Gen_LBlock(const TFloatRect& Box, TPxPts& Pts);
// N corners, 1..100.
void Shp_Gen_Polygon(const TFloatRect& Box, int32_t N, TPxPts& Pts);
// N points in all (tips and notches), 1..100; notches at Inner times the radii.
void Shp_Gen_Star(const TFloatRect& Box, int32_t N, TPxPts& Pts, float Inner);
void Shp_Gen_Help_Rect(const TFloatRect& Box, TPxPts& Pts);
void Shp_Gen_Help_Circle(const TFloatRect& Box, TPxPts& Pts);

// Orientation 0 vertical, 1 horizontal; Size the ruler's pixel size; Range the first and last visible
// position along the ruler in PageUnit.
void Rnd_Draw_Ruler(TCanvas* Canvas, uint8_t Orientation, TPoint Size, uint8_t PageUnit, float First,
                    float Last, uint8_t RulerUnit, float Dpi);
void Rnd_Ruler_Label(TCanvas* Canvas, TColor Colour, TPoint At, const String& Text);
void Rnd_Ruler_Tick(TCanvas* Canvas, TColor Colour, TPoint From, TPoint To);
