// The UI language tables: five tables of 750 numbered lines carried among the program's resources
// (type "Text", names "Pelworth_Lang_US", "_CH", "_TW", "_JP", "_KR" for the indexes 0 to 4), one of them
// loaded at a time; the message boxes whose texts come from the table; the interface face of each language.
//
// The unit starts on first use (or Lang_Init): the Korean table is loaded and Lang_Owner is 0.
#pragma once

#include "Types.h"

#include <cstdint>
#include <string>
#include <vector>

enum : uint8_t
{
    langUS = 0,
    langCH = 1,
    langTW = 2,
    langJP = 3,
    langKR = 4
};

// The loaded table, one wide string per line.
extern std::vector<std::u16string> Lang_Table;
// Owner of the unit's message boxes; the editor form sets its own handle. Lang_Owner_Window is the same
// variable under the name the editor uses.
extern HWND Lang_Owner;
extern HWND& Lang_Owner_Window;

void Lang_Init();
// Loads the table of that index and makes it current; false (nothing changed) outside 0..4 or when the
// resource cannot be read.
bool Lang_Load(uint8_t Index);
uint8_t Lang_Current();
// Line Id (1-based) without its first five characters, "/n" turned into CR, and one blank appended; empty
// for an Id outside 1..line count.
std::u16string Lang_Get_Text(int32_t Id);
std::u16string Lang_Line_Breaks(std::u16string WideText);
// "Simsun", "Mingliu", "MS PMincho", "Gulim" for the indexes 1 to 4, "Arial" otherwise.
String Lang_UI_Font();
// A message box with the table's texts, owned by Lang_Owner; the platform's flags and button code. While
// Lang_Owner is 0, an "Invalid Handle" box comes first.
int Lang_Message_Box(int32_t TextId, int32_t CaptionId, uint32_t Flags);
int Lang_Message_Box_Text(const std::u16string& Text, const std::u16string& Caption, uint32_t Flags);
