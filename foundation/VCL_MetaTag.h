// The meta-tag trailer of image files: up to four text captions (position, font, colour, style, up to 30
// lines each) stored in a fixed block before a 14-byte magic at the very end of the file, so that the image
// itself stays readable by any decoder. Read and drawn here; this program never writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "Codepage.h"
#include "Types.h"

class TCanvas;

constexpr int Meta_Caption_Count = 4;
constexpr int Meta_Line_Count = 30;
constexpr char Meta_Magic[] = "QvrMetaTagText";
constexpr size_t Meta_Magic_Size = 14;

#pragma pack(push, 1)
struct TMeta_Caption
{
    int32_t X;  // left of the text, per mille of the target's width
    int32_t Y;  // top, per mille of the target's height
    TRect Used; // written by Meta_Draw
    ShortStr<60> FontName;
    int32_t Size;  // per mille of the target's height
    int32_t Color; // red in the low byte
    uint8_t Style; // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    ShortStr<160> Lines[Meta_Line_Count];
};
struct TMeta_Block
{
    int32_t Count;
    TMeta_Caption Captions[Meta_Caption_Count];
};
#pragma pack(pop)
static_assert(sizeof(TMeta_Caption) == 4924 && offsetof(TMeta_Caption, FontName) == 24 &&
              offsetof(TMeta_Caption, Size) == 85 && offsetof(TMeta_Caption, Color) == 89 &&
              offsetof(TMeta_Caption, Style) == 93 && offsetof(TMeta_Caption, Lines) == 94);
static_assert(sizeof(TMeta_Block) == 19700 && offsetof(TMeta_Block, Captions) == 4 &&
              std::is_trivially_copyable_v<TMeta_Block>);
static_assert(sizeof(Meta_Magic) == Meta_Magic_Size + 1);
constexpr size_t Meta_Trailer_Size = sizeof(TMeta_Block) + Meta_Magic_Size; // 19,714

// True when the file ends in the trailer; the block is zeroed first and filled only then. A missing, short
// or untagged file gives False; the file is opened for shared reading.
bool Meta_Read(const String& FileName, TMeta_Block& Block);
// Count 1; each caption at (0, 0) in bold white "Arial" of size 40, all lines empty.
bool Meta_Default(TMeta_Block& Block);
// Draws the first Count captions (at most 4) into R of the canvas, clipped to R, and records the rectangle
// each one used.
void Meta_Draw(TCanvas* Canvas, const TRect& R, TMeta_Block& Block);
