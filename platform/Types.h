// Integer geometry and colour types of the window layer. Rectangles are plain records; whether the right and
// bottom edge belong to a rectangle is decided by the routine that takes it.
#pragma once

#include <cstdint>
#include <string>

using String = std::string; // UTF-8 in memory; the stored formats convert at their boundary
using TColor = uint32_t;    // 0x00BBGGRR: red in the low byte

#pragma pack(push, 1)
struct TPoint
{
    int32_t X = 0;
    int32_t Y = 0;
};
struct TRect
{
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
};
#pragma pack(pop)
static_assert(sizeof(TPoint) == 8 && sizeof(TRect) == 16);

inline TPoint Point(int32_t x, int32_t y)
{
    return TPoint{x, y};
}
inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b)
{
    return TRect{l, t, r, b};
}
inline bool operator==(const TPoint& a, const TPoint& b)
{
    return a.X == b.X && a.Y == b.Y;
}
inline bool operator==(const TRect& a, const TRect& b)
{
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;

// A window handle as records and shared memory store it: 32 bits (the X11 window id on this platform).
using HWND = uint32_t;
