// Photo filters: sharpening, saturation and hue in floating-point HSL, per-channel tone curves, contrast,
// white balance, the fourteen colour presets, rectangle marks, the automatic retouch that judges a photo by
// its luminance and saturation histograms, and the dispatcher for one retouch kind. The filters change blue,
// green and red and keep the fourth byte.
#pragma once

#include "Graphics.h"
#include "Types.h"
#include "_xTypes.h"

#include <cstdint>

enum TRetouchType : uint8_t
{
    rtSharpen,
    rtPerfect,
    rtRedEye,
    rtAll,
    rtNone,
    rtCurve,
    rtMachine,
    rtSF0,
    rtSF1,
    rtSF2,
    rtSF3,
    rtSF4,
    rtSF5,
    rtSF6,
    rtSF7,
    rtSF8,
    rtSF9
};

// The retouch-preview switch, off at start. The canvas's RetouchVirtual writes it and takes it as its own
// default; the editor turns it off while it renders pages and on again after. Decoding changes no photo by
// it: a photo's correction belongs to its page on screen and in a rendered page alike.
extern bool Fx_Retouch_Preview;

struct THAnalysis
{
    bool Balance = false;
    int32_t Level_Index = 0;
    int32_t Level_Err = 0;
    int32_t Sat_Index = 0;
    int32_t Sat_Err = 0;
    String Info;
};

// The machine retouch's parameters, copied at start-up.
struct TMachineParams
{
    int32_t Level_Base;
    int32_t Level_Step;
    TCurvePts Tone;
    TCurvePts Sat;
    int32_t Hue_Step;
    int32_t Contrast;
    int32_t Sharpen;
};
extern TMachineParams Fx_Machine;

// Saturation %, hue, then red, green and blue curves as x, y pairs.
extern const int32_t Fx_Color_Presets[14][20];

void Fx_Preset_Apply(TBitmap* Bitmap, TRetouchType Kind);
void Fx_Auto_Retouch(TBitmap* Bitmap, uint8_t Mode);
void Fx_Retouch_Machine(TBitmap* Bitmap);
void Fx_Analyse(TBitmap* Bitmap, TBitmap* Graph0, TBitmap* Graph1, THAnalysis& Result);
bool Fx_White_Balance(TBitmap* Bitmap, int32_t Threshold, String& Info);
void Fx_Sharpen(TBitmap* Bitmap, uint8_t Mode);
void Fx_Contrast(TBitmap* Bitmap, int32_t Contrast);
void Fx_Saturation_Hue(TBitmap* Bitmap, int32_t Saturation, int32_t Hue);
void Fx_Color_Preset(TBitmap* Bitmap, int32_t Row);
void Fx_Curve_Apply(TBitmap* Bitmap, const TCurvePts& Curve);
void Fx_Curve_RGB(TBitmap* Bitmap, const TCurvePts& Red, const TCurvePts& Green, const TCurvePts& Blue);
void Fx_Curve_Point_Parse(const String& Text, int32_t Index, TPoint& Point);

void Fx_Lighten_Rect(TBitmap* Bitmap, const TRect& Rect);
void Fx_Tint_Rect(TBitmap* Bitmap, const TRect& Rect, TColor Colour);
void Fx_Dotted_Rect(TBitmap* Bitmap, const TRect& Rect, TColor Colour);
// Rect's right and bottom are exclusive. Amount, Color1 and Color2 are read byte by byte as signed values.
void Fx_Color_Balance_Rect(TBitmap* Bitmap, const TRect& Rect, int32_t Amount, TColor Color1, TColor Color2);

void Fx_RGB_To_HSL(double R, double G, double B, double& H, double& S, double& L);
void Fx_HSL_To_RGB(double H, double S, double L, int32_t& R, int32_t& G, int32_t& B);
int32_t Fx_Hue_Value(double H, double M2, double M1);
int32_t Fx_Saturation_Of(int32_t A, int32_t B, int32_t C);
void Fx_Balance_Tables(int32_t Amount, TColor Color1, TColor Color2, uint8_t (&Tables)[3][256]);
