// Tone operations on 32-bit bitmaps: the one-call automatic correction, brightness levels through the level
// table, three-point tone curves, a saturation curve with a hue shift in integer HSL, and the built-in tone
// curve at a strength. Every operation keeps the alpha byte.
#pragma once

#include "Graphics.h"
#include "_xTypes.h"

#include <cstdint>

#pragma pack(push, 1)
struct TCurveEntry
{
    int32_t X;
    int32_t Y;
};
// A 28-byte head that stays zero, then entry v = the output for input v.
struct TCurveTable
{
    uint8_t Head[28];
    TCurveEntry Entry[256];
};
#pragma pack(pop)
static_assert(sizeof(TCurveTable) == 28 + 256 * 8);

struct TCurveCoeffs
{
    double A, B, C, D;
};

bool Fx_Auto_Correct(TBitmap* Bitmap);
void Fx_Auto_Correct_Unload();
bool Fx_Auto_Correct_Loaded();

void Fx_Level_Apply(TBitmap* Bitmap, int32_t Level);
// The 8-bit level table, 256 wide and 211 rows: row r is level 90 + r, row 10 the identity.
const TBitmap* Fx_Level_Table();

TCurveCoeffs Fx_Curve_Coeffs(double P0, double P1, double P2, double P3);
double Fx_Curve_Eval(const TCurveCoeffs& C, double T);
void Fx_Curve_Table(const TCurvePts& Curve, TCurveTable& Table);

void Fx_RGB_To_HSL_Int(int32_t R, int32_t G, int32_t B, int32_t& H, int32_t& S, int32_t& L);
void Fx_HSL_To_RGB_Int(int32_t H, int32_t S, int32_t L, int32_t& R, int32_t& G, int32_t& B);
void Fx_Hue_Saturation(TBitmap* Bitmap, const TCurvePts& Curve, int32_t HueStep);

extern const uint8_t Fx_Tone_Curve[256];
void Fx_Auto_Tone_Table(int32_t Strength, uint8_t (&Table)[256]);
void Fx_Auto_Tone(TBitmap* Bitmap, int32_t Strength);
