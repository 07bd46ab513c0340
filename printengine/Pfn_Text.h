// Character-level text work of the print-name code. Names are UTF-8 in memory, but every position of the
// convention counts characters, so names are decoded into code points for slicing and comparing. Bytes
// that are not valid UTF-8 (a name from a foreign file system) become U+DC80..U+DCFF and are written back
// as the same bytes, so no name is ever altered by the round trip.
#pragma once

#include "Types.h"

#include <string>
#include <string_view>
#include <vector>

namespace pfn {

using Text = std::u32string;

Text Decode(std::string_view Utf8);
String Encode(const Text& Chars);

// ASCII letters only: the convention's literals are ASCII and Korean has no case.
Text Upper(Text T);
String Upper8(const String& S);
// 1-based Pos, Len characters; shorter at the end, empty outside.
Text Mid(const Text& T, size_t Pos, size_t Len = Text::npos);
// The character at 1-based Pos, 0 outside.
char32_t At(const Text& T, size_t Pos);
bool Starts(const Text& T, const Text& Head);
bool Contains(const Text& T, const Text& Part);
Text Trim(const Text& T);
Text Lit(std::string_view Utf8);
bool Is_Digit(char32_t C);
// "nnnn_" at the start.
bool Has_Sequence_Prefix(const Text& T);
// Only digits (at least one); Value limited to what fits (an overflow reads as false).
bool Digits_Value(const Text& T, int64_t& Value);
// Split at Sep as the other labs' schemes split (at most 20 tokens of at most 40 characters; false when
// the text has more parts).
bool Split(const Text& T, char32_t Sep, std::vector<Text>& Tokens);

} // namespace pfn
