// The JSON reader of the cloud AI client, over the UTF-8 bytes of an answer: a tree of values queried by
// dotted paths such as "candidates[0].content.parts[0].text", plus the prompt escaping, the decoding of a
// raw string value and Base64 to and from streams that the client needs. The reader never writes JSON.
#pragma once

#include "Classes.h"
#include "Types.h"
#include "VCL_Json_AI_Core.h"

#include <memory>
#include <string>

namespace VCL_Json_AI_Gemini {

using VCL_Json_AI_Core::TJSONKind;
using enum VCL_Json_AI_Core::TJSONKind;

// One value; owns its members and items. Strings hold the raw text between the quotes (escapes untouched).
// Member names compare without letter case; the first of duplicate names is found.
class TJSONValue : public VCL_Json_AI_Core::JsonNode<char, TJSONValue>
{
public:
    String As_String() const;
    // The number rounded to the nearest integer (ties to even), limited to the 32-bit range; else 0.
    int32_t As_Integer() const;
    const TJSONValue* Find_Member(const String& Name) const;
    const TJSONValue* Find_Item(int32_t Index) const;
    // Pieces cut at "."; "name[i]" takes the member then its item, "[i]" indexes the value itself.
    const TJSONValue* Find_Path(const String& Path) const;
    String Path_String(const String& Path) const;
    int32_t Path_Integer(const String& Path) const;
    bool Path_Exists(const String& Path) const;
};

class TJSONParser
{
public:
    // One value from the start of the text; nothing for text that starts no value or nests too deep. The
    // caller owns the tree.
    std::unique_ptr<TJSONValue> Parse(const String& Text);
};

// Path queries that accept no tree (a parse that gave nothing finds nothing).
const TJSONValue* Json_Find_Path(const TJSONValue* Root, const String& Path);
String Json_Path_String(const TJSONValue* Root, const String& Path);
int32_t Json_Path_Integer(const TJSONValue* Root, const String& Path);

// Wide text made ready to stand between the quotes of a JSON string; the result is ASCII.
// Solidus_And_FormFeed false leaves "/" and form feed as they are, the form the language-model request takes.
String Json_Escape(const std::u16string& Text, bool Solidus_And_FormFeed = true);
// A raw JSON string value with its escapes decoded ("\n" gives CR LF) and its bytes read as UTF-8.
std::u16string Json_Decode_String(const String& Raw);

// Standard Base64 written into the stream through an 8,192-byte buffer; false on a character outside the
// alphabet or a text ending after the first character of a group (bytes flushed so far stay written).
bool Base64_Decode_To_Stream(const String* Text, TStream* Stream);
inline bool Base64_Decode_To_Stream(const String& Text, TStream& Stream)
{
    return Base64_Decode_To_Stream(&Text, &Stream);
}
// The whole stream from position 0 as Base64 with "=" padding and no line breaks.
String Base64_Encode_Stream(TStream* Stream);

} // namespace VCL_Json_AI_Gemini
