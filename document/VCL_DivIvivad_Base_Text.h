// Text objects: their fixed UTF-16 buffer (lines joined by backslash, "n", blank), the frame of a text
// object computed from its text, the rotated drawing of its lines, and object captions.
//
// Measuring and drawing go through TText_Render: anti-aliased text with pixel-unit fonts and world
// transforms, painted with QPainter on the target bitmap's image and measured with QFontMetricsF. Faces are
// found through fontconfig (Korean text in Noto Sans CJK KR or the Nanum faces). A face that is not installed
// is replaced by Txt_Fallback_Face and drawn in pure red, so the substitution shows on the canvas.
//
// Buffer writers clear the whole buffer, copy at most 1,024 characters (never half of a surrogate pair) and
// set the length word to the number copied. Main thread only (a shared line list and the canvas font).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"
#include "Types.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_DivIvivad_Base_Geo.h"
#include "XCL_Types.h"

class QFont;
class QPainter;

using TWideStrings = std::vector<std::u16string>;

// The face drawn in place of one that is not installed.
extern const char* const Txt_Fallback_Face; // "DejaVu Sans"
// The separator of lines in a text buffer: backslash, "n", blank.
extern const std::u16string Txt_Line_Separator;

// True when the face is installed (compared without case).
bool Txt_Face_Installed(const String& Name);

class TText_Render
{
public:
    // The canvas font of Bitmap gives the face, style and colour. The two numbers are kept, not used.
    TText_Render(TBitmap* Bitmap, float Value, int32_t Flags);
    ~TText_Render();
    TText_Render(const TText_Render&) = delete;
    TText_Render& operator=(const TText_Render&) = delete;

    // Size = (widest, tallest) of Extra + line at em size Trunc(|FontSize|) pixels; Spacing is not applied.
    void Measure_Lines(const TWideStrings& Lines, const std::u16string& Extra, float FontSize, float Spacing,
                       TFloatPoint& Size);
    // Extra + Text with its layout origin at At, turned by -Angle degrees. Block (32 bytes) is cleared.
    void Draw_Line(TPoint At, const std::u16string& Text, float FontSize, float Spacing, float Angle,
                   const std::u16string& Extra, uint8_t (&Block)[32]);

    TBitmap* Bitmap = nullptr;
    String Family; // the face used
    bool Substituted = false;
    uint8_t Style = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strikeout
    uint32_t Brush = 0; // ARGB, alpha 255
    float Widths[WStr_Max_Chars] = {};
    float Value = 0;
    int32_t Flags = 0;
    uint8_t Mode = 1;

private:
    QFont make_font(float pixel_size) const;
};

// Recomputes the four frame points of a text object from its text and makes it paText.
void Txt_Fit_Box(const TPxView& View, TPxObj& Obj);
// At on the canvas, Size in pixels; Style the pfs bits.
void Txt_Draw(TBitmap* Bitmap, TFloatPoint At, TColor Colour, float Angle, float Size, const String& FontName,
              uint8_t Style, float LineSpacing, float CharSpacing, uint8_t Align, const TPxWStr& Text,
              float Value, int32_t Flags);
// Text in code page 949.
void Rnd_Draw_Caption(TCanvas* Canvas, const TPxPts& Pts, const std::string& Text, TColor TextColour,
                      TColor ShadowColour);
void Txt_Set_Spacing(TCanvas* Canvas, float Spacing);

void Txt_Lines_To_Buffer(const TWideStrings& Lines, TPxWStr& Buffer);
void Txt_WStr_To_Buffer(const std::u16string& Text, TPxWStr& Buffer);
// Text in code page 949.
void Txt_From_Ansi(const std::string& Text, TPxWStr& Buffer);
// Each byte one character.
void Txt_From_Short(const std::string& Text, TPxWStr& Buffer);
// Through iconv ("CP<n>"; 949 and 0 the system code page 949, 65001 UTF-8); bytes that do not map become
// "?", and a code page iconv does not know widens each byte.
void Txt_From_Code_Page(const std::string& Text, int32_t CodePage, std::u16string& Out);
// Suffix is code page 949.
void Txt_Buffer_To_Lines(const TPxWStr& Buffer, TWideStrings& Lines, const std::string& Suffix);
// The buffer's characters (at most 1,024, whatever the length word says).
std::u16string Txt_Buffer_Text(const TPxWStr& Buffer);
