// Small text helpers of the application base: trimming, case-free search, splitting at a delimiter and
// the URL encodings the shop's addresses use.
#pragma once

#include <cstdint>
#include <vector>

#include "Types.h"

namespace base_text {

String Str_Trim(const String& s);
String Str_Upper(const String& s);
bool Str_Contains_CI(const String& text, const String& part);
// Splits the trimmed text at the delimiter into trimmed parts; an empty remainder after the last delimiter
// adds no part; a text without the delimiter is one part; an empty text gives none.
std::vector<String> Str_Split(const String& text, const String& delim);
// Decimal (or "$" hexadecimal) number of a text; 0 when it is no number.
int32_t Str_Number(const String& text);
bool Str_Is_Ascii_Text(const String& s);

// RFC 3986 percent-encoding of every byte outside letters, digits and "-._~".
String Url_Encode_Component(const String& s);
// Form encoding: a blank becomes "+", other bytes outside letters, digits and "-._~" become %XX.
String Url_Form_Encode(const String& s);
// "+" is a blank and %XX a byte; false for a malformed escape.
bool Url_Form_Decode(const String& s, String& out);
// The same, keeping a malformed escape as it stands.
String Url_Decode_Lenient(const String& s);
// The text after the last "/" (or "\").
String Url_Last_Part(const String& url);

} // namespace base_text
