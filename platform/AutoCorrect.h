// The photo auto-correction engine: one call that corrects a 24-bit image in place with a fixed parameter
// set, and one that releases what the engine holds. It stands where the print engine expects an outside
// library.
//
// The correction is an ordinary automatic one computed from the image's own histograms:
//  1. levels: each channel is stretched so that the darkest and brightest ClipPermille of its pixels map to
//     0 and 255; a channel whose range is already nearly full is left alone, so balanced photos stay put;
//  2. colour balance: the channels' mean brightness is pulled toward their common mean by CastPercent
//     (a gamma per channel), which removes a colour cast without flattening strong colours;
//  3. contrast: when the luminance spread is narrow, a gentle S-curve of at most ContrastMax percent.
#pragma once

#include <cstdint>

// Rows run from First by Stride bytes; Blue, Green and Red point at the first pixel's three bytes.
struct TAutoCorrectImage
{
    int32_t Width;
    int32_t Height;
    int32_t Stride;
    int32_t BytesPerPixel; // 3
    uint8_t* Blue;
    uint8_t* Green;
    uint8_t* Red;
};

// The fixed argument list the callers pass, in order. Only the named ones steer the engine; the others must
// be given as the callers give them (they select features the engine does not have) and are checked as such.
struct TAutoCorrectArgs
{
    int32_t A0, A1, A2;
    int32_t Levels;             // 1: stretch levels
    int32_t ClipPermille;       // per-mille of pixels clipped at each end of a channel
    const int32_t* CastPercent; // strength of the colour balance
    int32_t Balance;            // 1: balance colours
    int32_t ContrastMax;        // percent
    int32_t Contrast;           // 1: contrast step
    float Gain;                 // overall gain, 1.0
    int32_t A10, A11;
    int32_t MinRangeTenth; // a channel whose range covers more than (255 - this/10*2.55) is not stretched
    int32_t A13;
    float Gamma; // overall gamma, 1.0
    int32_t A15, A16, A17;
};

// 0 on success; a negative code for a descriptor or argument list the engine cannot take (nothing changed).
int32_t AC_Correct(const TAutoCorrectImage* Image, const TAutoCorrectArgs* Args);
void AC_Release();
