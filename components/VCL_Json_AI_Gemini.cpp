/*
 * Parses the UTF-8 bytes of an answer into a tree and reads values out of it by path. Lookups are
 * forwarded to the shared core templates, and the getters turn a missing value or one of another
 * kind into an empty string or 0. Strings stay raw in the tree; Json_Decode_String is the separate
 * step that gives readable UTF-16. Json_Escape prepares outgoing text, and the Base64 functions
 * move bytes between text and streams in blocks.
 */
#include "VCL_Json_AI_Gemini.h"

#include "Codepage.h"
#include "HexDigit.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace VCL_Json_AI_Gemini {

using VCL_Json_AI_Core::JsonReader;

namespace {
std::string Name_As_Is(const std::string& name)
{
    return name;
}
} // namespace

String TJSONValue::As_String() const
{
    return Kind == jkString ? Str : String();
}

int32_t TJSONValue::As_Integer() const
{
    if (Kind != jkNumber)
        return 0;
    double r = std::nearbyint(Num);
    // The range is tested on the double, because casting a value that does not fit is undefined;
    // the negated form also sends NaN to 0. The rounding above turns 2.5 into 2 and 3.5 into 4.
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        return 0;
    return static_cast<int32_t>(r);
}

const TJSONValue* TJSONValue::Find_Member(const String& Name) const
{
    return VCL_Json_AI_Core::Node_Member(this, Name);
}

const TJSONValue* TJSONValue::Find_Item(int32_t Index) const
{
    return VCL_Json_AI_Core::Node_Item(this, Index);
}

const TJSONValue* TJSONValue::Find_Path(const String& Path) const
{
    return VCL_Json_AI_Core::Node_Path(this, Path);
}

String TJSONValue::Path_String(const String& Path) const
{
    const TJSONValue* v = Find_Path(Path);
    return v ? v->As_String() : String();
}

int32_t TJSONValue::Path_Integer(const String& Path) const
{
    const TJSONValue* v = Find_Path(Path);
    return v ? v->As_Integer() : 0;
}

bool TJSONValue::Path_Exists(const String& Path) const
{
    return Find_Path(Path) != nullptr;
}

std::unique_ptr<TJSONValue> TJSONParser::Parse(const String& Text)
{
    JsonReader<char, TJSONValue> reader(Text, &Name_As_Is);
    return reader.Parse();
}

const TJSONValue* Json_Find_Path(const TJSONValue* Root, const String& Path)
{
    return Root ? Root->Find_Path(Path) : nullptr;
}

String Json_Path_String(const TJSONValue* Root, const String& Path)
{
    return Root ? Root->Path_String(Path) : String();
}

int32_t Json_Path_Integer(const TJSONValue* Root, const String& Path)
{
    return Root ? Root->Path_Integer(Path) : 0;
}

String Json_Escape(const std::u16string& Text, bool Solidus_And_FormFeed)
{
    String out;
    out.reserve(Text.size());
    for (char16_t c : Text) {
        switch (c) {
        case u'\b':
            out += "\\b";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\f':
            out += Solidus_And_FormFeed ? "\\f" : "\f";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'"':
            out += "\\\"";
            break;
        case u'/':
            out += Solidus_And_FormFeed ? "\\/" : "/";
            break;
        case u'\\':
            out += "\\\\";
            break;
        default:
            if (c < 128) {
                out += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(c));
                out += hex;
            }
        }
    }
    return out;
}

namespace {
} // namespace

std::u16string Json_Decode_String(const String& Raw)
{
    std::u16string out;
    std::string run; // UTF-8 bytes between escapes
    // Bytes are converted a run at a time, since a multi-byte UTF-8 character must not be split.
    // Each decoded escape calls this first, or it would land ahead of the text before it.
    auto flush = [&] {
        if (!run.empty()) {
            out += Utf8_To_Utf16(run);
            run.clear();
        }
    };
    size_t i = 0;
    while (i < Raw.size()) {
        char c = Raw[i];
        if (c != '\\' || i + 1 >= Raw.size()) {
            run += c;
            ++i;
            continue;
        }
        char e = Raw[i + 1];
        // Stays 0 when no one-unit escape matches; "\n" is handled apart because it yields two
        // units.
        char16_t single = 0;
        switch (e) {
        case '"':
            single = u'"';
            break;
        case '\\':
            single = u'\\';
            break;
        case '/':
            single = u'/';
            break;
        case 'b':
            single = u'\b';
            break;
        case 'f':
            single = u'\f';
            break;
        case 't':
            single = u'\t';
            break;
        case 'r':
            single = u'\r';
            break;
        default:
            break;
        }
        if (single) {
            flush();
            out += single;
            i += 2;
        } else if (e == 'n') {
            flush();
            out += u"\r\n";
            i += 2;
        } else if (e == 'u' && i + 6 <= Raw.size() && Hex_Digit(Raw[i + 2]) >= 0 &&
                   Hex_Digit(Raw[i + 3]) >= 0 && Hex_Digit(Raw[i + 4]) >= 0 && Hex_Digit(Raw[i + 5]) >= 0) {
            flush();
            out += static_cast<char16_t>((Hex_Digit(Raw[i + 2]) << 12) | (Hex_Digit(Raw[i + 3]) << 8) |
                                         (Hex_Digit(Raw[i + 4]) << 4) | Hex_Digit(Raw[i + 5]));
            i += 6;
        } else {
            // An escape without meaning stays as it stands, backslash included.
            run += c;
            run += e;
            i += 2;
        }
    }
    flush();
    return out;
}

namespace {
// Gives 0 to 63, or -1 for other characters, "=" and blanks included, so the caller must deal with
// those two first.
int Base64_Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
bool Base64_Blank(char c)
{
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}
const char Base64_Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
} // namespace

bool Base64_Decode_To_Stream(const String* Text, TStream* Stream)
{
    if (!Text || !Stream || Text->empty())
        return false;
    constexpr size_t Buffer_Size = 8192;
    std::vector<uint8_t> buf;
    buf.reserve(Buffer_Size);
    bool ok = true;
    auto put = [&](uint8_t b) {
        buf.push_back(b);
        if (buf.size() == Buffer_Size) {
            // The write stands left of the &&, so it is still tried after an earlier failure,
            // while one failure keeps ok false.
            ok = Stream->WriteBuffer(buf.data(), int64_t(buf.size())) && ok;
            buf.clear();
        }
    };
    const String& t = *Text;
    size_t i = 0;
    bool result = true;
    for (;;) {
        int group[4];
        int n = 0;
        bool done = false;
        while (n < 4) {
            while (i < t.size() && Base64_Blank(t[i]))
                ++i;
            if (i >= t.size())
                break;
            char c = t[i++];
            // Padding counts only as the third or fourth character and ends the decoding, with
            // later text unread; earlier in a group it falls through to the alphabet test and
            // fails.
            if (c == '=' && n >= 2) {
                done = true;
                break;
            }
            int v = Base64_Value(c);
            if (v < 0) {
                result = false;
                done = true;
                break;
            }
            group[n++] = v;
        }
        if (!result)
            break;
        if (n == 1) {
            result = false;
            break;
        }
        // A group of n characters gives n - 1 bytes. For "TWE=" the values are 19, 22 and 4: (19
        // << 2) | (22 >> 4) is 77 and ((22 & 15) << 4) | (4 >> 2) is 97, the bytes of "Ma".
        if (n >= 2)
            put(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
        if (n >= 3)
            put(static_cast<uint8_t>(((group[1] & 15) << 4) | (group[2] >> 2)));
        if (n == 4)
            put(static_cast<uint8_t>(((group[2] & 3) << 6) | group[3]));
        if (done || n < 4)
            break;
    }
    // Reached after a bad group as well, so the bytes of the groups before it are written even
    // when the result is false.
    if (!buf.empty())
        ok = Stream->WriteBuffer(buf.data(), int64_t(buf.size())) && ok;
    return result && ok;
}

String Base64_Encode_Stream(TStream* Stream)
{
    String out;
    if (!Stream)
        return out;
    int64_t size = Stream->Size();
    if (size <= 0)
        return out;
    out.reserve(size_t((size + 2) / 3 * 4));
    Stream->SetPosition(0);
    // A multiple of 3, so a full block ends on a whole group and padding appears only at the end
    // of the text.
    constexpr int64_t Block = 8190;
    std::vector<uint8_t> buf(Block);
    for (;;) {
        int64_t got = Stream->Read(buf.data(), Block);
        if (got <= 0)
            break;
        for (int64_t k = 0; k < got; k += 3) {
            uint32_t a = buf[size_t(k)];
            uint32_t b = k + 1 < got ? buf[size_t(k + 1)] : 0;
            uint32_t c = k + 2 < got ? buf[size_t(k + 2)] : 0;
            // Absent bytes count as 0 and their places become "=". The single byte 77 gives the
            // values 19 and 16, hence "TQ==".
            uint32_t w = (a << 16) | (b << 8) | c;
            out += Base64_Alphabet[(w >> 18) & 63];
            out += Base64_Alphabet[(w >> 12) & 63];
            out += k + 1 < got ? Base64_Alphabet[(w >> 6) & 63] : '=';
            out += k + 2 < got ? Base64_Alphabet[w & 63] : '=';
        }
        if (got < Block)
            break;
    }
    return out;
}

} // namespace VCL_Json_AI_Gemini
