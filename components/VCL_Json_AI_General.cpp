/*
 * Runs the core reader over UTF-16 text and answers queries on the resulting tree. The parser
 * passes member names through Ansi_Name and the name and path lookups do the same with their
 * argument, so both sides of a comparison are code page 949 bytes. Values stay UTF-16 until
 * As_String. Json_Escape_Ansi stands apart and prepares byte text for a JSON string.
 */
#include "VCL_Json_AI_General.h"

#include "Codepage.h"

#include <cstdio>

namespace VCL_Json_AI_General {

namespace {
// Names and path pieces meet in the system code page, so both sides lose the same characters.
std::string Ansi_Name(const std::u16string& name)
{
    return Utf8_To_Cp949(Utf16_To_Utf8(name));
}
} // namespace

std::u16string TJSONValue::As_String() const
{
    if (Kind != jkString)
        return std::u16string();
    // A character that code page 949 lacks, such as an emoji, cannot come back as it was; escapes
    // stay undecoded.
    return Utf8_To_Utf16(Cp949_To_Utf8(Ansi_Name(Str)));
}

bool TJSONValue::As_Boolean() const
{
    return Kind == jkBoolean && Bool;
}

bool TJSONValue::Has_Member(const std::u16string& Name) const
{
    return Find_Member(Name) != nullptr;
}

const TJSONValue* TJSONValue::Find_Member(const std::u16string& Name) const
{
    return VCL_Json_AI_Core::Node_Member(this, Ansi_Name(Name));
}

const TJSONValue* TJSONValue::Find_Item(int32_t Index) const
{
    return VCL_Json_AI_Core::Node_Item(this, Index);
}

const TJSONValue* TJSONValue::Find_Path(const std::u16string& Path) const
{
    // The whole path can be converted before it is cut, because no byte of a two-byte character in
    // this code page equals the dot or a square bracket.
    return VCL_Json_AI_Core::Node_Path(this, Ansi_Name(Path));
}

std::u16string TJSONValue::Path_String(const std::u16string& Path) const
{
    const TJSONValue* v = Find_Path(Path);
    return v ? v->As_String() : std::u16string();
}

bool TJSONValue::Path_Boolean(const std::u16string& Path) const
{
    const TJSONValue* v = Find_Path(Path);
    return v && v->As_Boolean();
}

std::unique_ptr<TJSONValue> TJSONParser::Parse(const std::u16string& Text)
{
    VCL_Json_AI_Core::JsonReader<char16_t, TJSONValue> reader(Text, &Ansi_Name);
    return reader.Parse();
}

String Json_Escape_Ansi(const String& Text)
{
    String out;
    out.reserve(Text.size());
    for (char ch : Text) {
        // Where char is signed, a byte such as 0xB0 would be negative and pass the test for values
        // below 32.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '/':
            out += "\\/";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c < 32) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(c));
                out += hex;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

} // namespace VCL_Json_AI_General
