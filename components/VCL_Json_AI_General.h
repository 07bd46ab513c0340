// The JSON reader of the image-generation client, over wide (UTF-16) text: the same reader as the cloud
// client's, with member names held in the system code page, a boolean getter and a member test. String
// values are used raw; there is no decoding and no Base64 here.
#pragma once

#include "Types.h"
#include "VCL_Json_AI_Core.h"

#include <memory>
#include <string>

namespace VCL_Json_AI_General {

using VCL_Json_AI_Core::TJSONKind;
using enum VCL_Json_AI_Core::TJSONKind;

class TJSONValue : public VCL_Json_AI_Core::JsonNode<char16_t, TJSONValue>
{
public:
    // The raw text after a round trip through the system code page; empty unless a string.
    std::u16string As_String() const;
    bool As_Boolean() const;
    bool Has_Member(const std::u16string& Name) const;
    const TJSONValue* Find_Member(const std::u16string& Name) const;
    const TJSONValue* Find_Item(int32_t Index) const;
    const TJSONValue* Find_Path(const std::u16string& Path) const;
    std::u16string Path_String(const std::u16string& Path) const;
    bool Path_Boolean(const std::u16string& Path) const;
};

class TJSONParser
{
public:
    std::unique_ptr<TJSONValue> Parse(const std::u16string& Text);
};

// Escapes the characters below 32, the double quote, the slash and the backslash; bytes of 32 and above,
// those above 127 included, pass unchanged.
String Json_Escape_Ansi(const String& Text);

} // namespace VCL_Json_AI_General
