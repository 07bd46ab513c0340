// System colours: a colour value whose top byte is $FF names entry (value & $FF) of the platform's colour
// scheme instead of an RGB triple. ColorToRGB resolves them through the default light scheme; clBtnFace in
// Controls.h is the resolved button face.
#pragma once

#include "Types.h"

constexpr int Sys_Color_Count = 25;
constexpr TColor clSysScrollBar = 0xFF000000; // the first system colour
constexpr TColor clSysBtnFace = 0xFF00000F;
constexpr TColor clBtnShadow = 0xFF000010;
constexpr TColor clBtnHighlight = 0xFF000014;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clFuchsia = 0xFF00FF;

// System colours give their scheme colour, clNone black, clDefault the window colour; other values their
// low three bytes.
TColor ColorToRGB(TColor C);
