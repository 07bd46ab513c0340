// Range checks, clamps and the makers and converters of integer and float points and rectangles.
// Rectangles are inclusive: one from 0 to 9 is 10 pixels wide. Sizes travel in points (X = width, Y =
// height).
#pragma once

#include <cstdint>

#include "Types.h"

#pragma pack(push, 1)
struct TFloatPoint
{
    float X = 0;
    float Y = 0;
};
struct TFloatRect
{
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;
};
#pragma pack(pop)
static_assert(sizeof(TFloatPoint) == 8 && sizeof(TFloatRect) == 16);

bool Val_In_Range(int32_t Value, int32_t Lo, int32_t Hi);
bool Val_In_Range_Float(double Value, double Lo, double Hi);
int32_t Val_Ensure_Range(int32_t Value, int32_t Lo, int32_t Hi);
double Val_Ensure_Range_Float(double Value, double Lo, double Hi);
// 255 above 254, 0 below 1, else the value.
uint8_t Val_Clamp_Byte(int32_t Value);

TPoint Geo_Point(int32_t X, int32_t Y);
TPoint Geo_Size(int32_t X, int32_t Y);
TPoint Geo_Point_Round(float X, float Y);
TPoint Geo_Size_Round(float X, float Y);
TPoint Geo_Float_To_Point(TFloatPoint P);
TPoint Geo_Point_Copy(TPoint P);
TPoint Geo_Size_Copy(TPoint P);
TFloatPoint Geo_Point_To_Float(TPoint P);
TFloatPoint Geo_Float_Point(float X, float Y);
TFloatPoint Geo_Float_Size(float X, float Y);
// (Right - Left + 1, Bottom - Top + 1)
TPoint Geo_Rect_Size(const TRect& R);
TRect Geo_Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
TRect Geo_Rect_Round(float Left, float Top, float Right, float Bottom);
TRect Geo_Float_Rect_To_Rect(const TFloatRect& R);
TFloatRect Geo_Float_Rect(float Left, float Top, float Right, float Bottom);
TFloatRect Geo_Rect_To_Float(const TRect& R);
