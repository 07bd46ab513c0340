// Image adjustments a photo window's effect record asks for, applied to the decoded image each time the image
// store hands out a bitmap: automatic correction, grey or sepia, a three-point tone curve, per-channel
// offsets, mirroring and 3 x 3 sharpening. All work in place and keep the alpha byte.
#pragma once

#include "Graphics.h"
#include "Types.h"

#include <cstdint>

// Loads the program resource Name of type "PNGIMAGE" into Bmp (created when nil). False when it is missing or
// not a readable PNG.
bool Rnd_Load_Png_Res(TBitmap*& Bmp, const String& Name);
bool Rnd_Auto_Correct(TBitmap* Bmp);
void Rnd_Grayscale(TBitmap* Bmp);
void Rnd_Sepia(TBitmap* Bmp);
void Rnd_Tone_Curve(TBitmap* Bmp, TPoint P1, TPoint P2, TPoint P3);
// Offsets are blue, green, red in their stored order.
void Rnd_Channel_Offsets(TBitmap* Bmp, int32_t Step, const int8_t (&Offsets)[3]);
// 1 mirrors left-right, 2 top-bottom, 3 both.
void Rnd_Flip(TBitmap* Bmp, uint8_t Kind);
// Preset 1 or 2; any other value leaves the bitmap unchanged.
void Rnd_Convolve(TBitmap* Bmp, uint8_t Preset);
