// Text, number, URL and path utilities, the shared tokenizer record, the file-format table with detection by
// extension and by content, and small file-information routines.
// Parsing never throws: malformed numbers give 0 or the caller's default, whatever the system locale says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "Codepage.h"
#include "Types.h"
#include "_xTypes.h"

// ---- numbers and characters ----

// The trimmed text is not empty and every character of the untrimmed text is a digit or "-".
bool Str_Is_Integer(std::string_view Text);
// The trimmed text is not empty and every character passes Str_Char_Valid mode 3.
bool Str_Is_Float(std::string_view Text);
// Mode 0: "+", "-" or digit; 1: digit; 2: "-" or digit; 3: "+", "-", digit, "." or the system locale's
// decimal separator; any other mode: false.
bool Str_Char_Valid(uint8_t Mode, char Ch);
bool Str_Chars_Valid(uint8_t Mode, std::string_view Text);
// 1-based position of the first / last digit, -1 when there is none.
int32_t Str_First_Digit(std::string_view Text);
int32_t Str_Last_Digit(std::string_view Text);
// The trimmed text with every non-digit character between the first and the last digit made "0".
String Str_Zero_Non_Digits(std::string_view Text);
// Leading "+" dropped, "$" reads hexadecimal (32-bit: $FFFFFFFF is -1); anything else malformed gives 0.
int32_t Str_To_Int(std::string_view Text);
int32_t Str_To_Int_Def(std::string_view Text, int32_t Default);
// The decimal mark made "." (1.234,56 and 1,234.56 both give 1234.56; 3,5 gives 3.5).
String Str_Normalize_Decimal(std::string_view Text);
// "." or "," as decimal mark, no exponents; a lone "-" reads as 0.
float Str_To_Float_Def(std::string_view Text, float Default);
// Zeros go in front until the text is Width long, also in front of a minus sign.
String Str_Int_Zero_Pad(int32_t Number, int32_t Width);
// "1023B", " 1.5KB", " 1.0MB", "%4.1f" and the unit.
String Str_Size_Text(int64_t Bytes);

// ---- texts ----

constexpr int32_t Tokens_Max = 180;
// Count tokens in Token[0] .. Token[Count - 1] (Token[0] is token 1).
struct TbpTokens
{
    int32_t Count = 0;
    String Token[Tokens_Max];
    // Token n, 1-based; the empty text outside 1..Count.
    const String& Nth(int32_t n) const;
};
// The one process-wide token record; not safe for two users at once.
extern TbpTokens Tokens_Shared;

// True when the delimiter occurs in the trimmed text. Empty tokens between adjacent delimiters stay; a
// delimiter at the very end adds none; blanks around tokens are trimmed. Texts of more than 180 tokens keep
// the first 180.
bool Str_Split_Tokens(std::string_view Text, TbpTokens& Tokens, std::string_view Delimiter);
// The first Count tokens joined with " :: ".
String Str_Join_Tokens(const TbpTokens& Tokens);
// The line without a trailing "//" comment; the "//" of a URL scheme is kept.
String Str_Cut_Comment(std::string_view Line);
String Str_From_Bool(uint8_t Flag);
String Str_If(uint8_t Flag, std::string_view WhenOne, std::string_view WhenZero);
// "p", "c", "i", "m"
String Str_Unit_Letter(TUnit Unit);
String Str_Remove_Blanks(std::string_view Text);
// True when no character code is above 128 (128 itself passes).
bool Str_Is_Ascii(std::string_view Text);
// A string stored as a 16-bit length and its bytes. BufSize bounds what is read: a length beyond the buffer
// gives the bytes that are there.
String Str_From_Word_Len(const void* Buffer, size_t BufSize);
// Writes the 16-bit length and the bytes; false (nothing written) when the text is 65,536 bytes or longer or
// does not fit BufSize.
bool Str_To_Word_Len(std::string_view Text, void* Buffer, size_t BufSize);

// ---- URLs and paths ----

bool Url_Has_Scheme(std::string_view Text);
// Up to and including the last "/".
String Url_Base(std::string_view Url);
// Removes "?..." when the first "?" comes before the first "=" and that before the first "&"; returns Url.
String& Url_Drop_Query(String& Url);
String Url_File_Name(std::string_view Url, bool DropQuery);
String Url_To_Flat_Name(std::string_view Url);
// Cut at the last "."; may cut inside a folder name when the file has no extension.
String Path_Drop_Ext(std::string_view Path);
String Path_Change_Ext(std::string_view FileName, std::string_view NewExt);

// ---- file kinds ----

struct TFormatRow
{
    TFormat Kind;
    ShortStr<10> Extension; // lower case with the leading "."; empty for fmtEtc
    uint16_t Signature;     // first byte high, second byte low; 0 = none
    uint8_t Class;          // 0 image, 1 document, 2 plotter or CAD, 3 archive, 4 other
    String Ext() const { return Extension.Raw(); }
};
constexpr int Fmt_Table_Rows = 31;
// The order decides every tie.
extern const TFormatRow Fmt_Table[Fmt_Table_Rows];

// By extension; with ByContent 1 by the file's first bytes (fmtEtc when missing or unreadable).
TFormat Fmt_From_File(const String& FileName, uint8_t ByContent);
// FromCurrent 0 reads from position 0, otherwise from the current position; the position is kept.
TFormat Fmt_Detect_Stream(std::istream& Stream, uint8_t FromCurrent);
// A complete WebP file: "RIFF", the RIFF size equal to the stream size - 8, "WEBP".
bool Fmt_Is_Webp(std::istream& Stream);
// "ftyp" at byte offset 4.
bool Fmt_Is_Heif(std::istream& Stream);
// The first row of the kind, the fmtEtc row when none has it.
const TFormatRow& Fmt_Row(TFormat Kind);
// The folder exists and holds a visible file whose kind by extension is in Kinds.
bool Fmt_Folder_Has(const String& Folder, TFormats Kinds);

// ---- file information ----

// -1 when the file does not exist. A folder name matches too.
int64_t File_Size(const String& FileName);
bool File_Get_Size(const String& FileName, int64_t& Size);
// All zero and Exists false when the file does not exist; returns Exists.
bool File_Get_Info(const String& FileName, TFileInfo& Info);
