/*
 * Trims, splits, parses and percent-codes text one byte at a time, without shared state. Splitting
 * and number parsing trim their input through Str_Trim first, so callers may pass raw list lines.
 * Characters go to the C library's classification calls as unsigned values, because a negative
 * char there is undefined behaviour.
 */
#include "Unit_Base_Text.h"

#include "HexDigit.h"

#include <cctype>

namespace base_text {

namespace {

// Control characters count as blanks too, while bytes from 0x80 up do not, so UTF-8 text survives
// trimming.
bool is_blank(unsigned char c)
{
    return c <= ' ';
}

// The form flag changes only how a blank is written, "+" or "%20". Multi-byte characters are
// escaped byte by byte.
String encode(const String& s, bool form)
{
    static const char* hex = "0123456789ABCDEF";
    String out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += char(c);
        else if (form && c == ' ')
            out += '+';
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace

String Str_Trim(const String& s)
{
    size_t a = 0, b = s.size();
    while (a < b && is_blank(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && is_blank(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

String Str_Upper(const String& s)
{
    String r = s;
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

bool Str_Contains_CI(const String& text, const String& part)
{
    return Str_Upper(text).find(Str_Upper(part)) != String::npos;
}

// Inner empty parts are kept so that token positions hold: "a::::b" split at "::" gives "a", ""
// and "b", while "a::b::" gives just two parts. An empty delimiter returns the trimmed text whole.
std::vector<String> Str_Split(const String& text, const String& delim)
{
    std::vector<String> out;
    String t = Str_Trim(text);
    if (t.empty() || delim.empty())
        return t.empty() ? out : std::vector<String>{t};
    size_t pos = 0;
    while (true) {
        size_t hit = t.find(delim, pos);
        if (hit == String::npos) {
            String last = Str_Trim(t.substr(pos));
            if (!last.empty() || out.empty())
                out.push_back(last);
            break;
        }
        out.push_back(Str_Trim(t.substr(pos, hit - pos)));
        pos = hit + delim.size();
        if (pos >= t.size())
            break;
    }
    return out;
}

int32_t Str_Number(const String& text)
{
    String t = Str_Trim(text);
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    if (t.size() > 1 && t[0] == '$') {
        // At most eight hex digits fit 32 bits. The top bit becomes the sign, so "$FFFFFFFF" gives
        // -1.
        if (t.size() > 9)
            return 0;
        uint32_t v = 0;
        for (size_t i = 1; i < t.size(); ++i) {
            int h = Hex_Digit(t[i]);
            if (h < 0)
                return 0;
            v = v * 16 + uint32_t(h);
        }
        return static_cast<int32_t>(v);
    }
    if (t.empty() || t == "-")
        return 0;
    bool neg = t[0] == '-';
    int64_t v = 0;
    for (size_t i = neg ? 1 : 0; i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i])))
            return 0;
        v = v * 10 + (t[i] - '0');
        // Tested after every digit, so the 64-bit sum cannot overflow however long the text is.
        // Results lie within plus or minus 2147483647; anything beyond gives 0.
        if (v > INT32_MAX)
            return 0;
    }
    return static_cast<int32_t>(neg ? -v : v);
}

bool Str_Is_Ascii_Text(const String& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

String Url_Encode_Component(const String& s)
{
    return encode(s, false);
}

String Url_Form_Encode(const String& s)
{
    return encode(s, true);
}

// When it returns false, out still holds the part decoded so far, so callers must check the result
// before using it.
bool Url_Form_Decode(const String& s, String& out)
{
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '+')
            out += ' ';
        else if (c == '%') {
            if (i + 2 >= s.size())
                return false;
            int h = Hex_Digit(s[i + 1]), l = Hex_Digit(s[i + 2]);
            if (h < 0 || l < 0)
                return false;
            out += static_cast<char>(h * 16 + l);
            i += 2;
        } else
            out += c;
    }
    return true;
}

String Url_Decode_Lenient(const String& s)
{
    String out;
    for (size_t i = 0; i < s.size(); ++i) {
        // An escape needs two hex digits after the sign: "%41" becomes "A", while "100%" and "%zz"
        // pass through unchanged.
        if (s[i] == '%' && i + 2 < s.size() && Hex_Digit(s[i + 1]) >= 0 && Hex_Digit(s[i + 2]) >= 0) {
            out += static_cast<char>(Hex_Digit(s[i + 1]) * 16 + Hex_Digit(s[i + 2]));
            i += 2;
        } else
            out += s[i] == '+' ? ' ' : s[i];
    }
    return out;
}

// Slashes inside a query count as well: "a/b?x=c/d" gives "d". An address ending in a slash gives
// an empty text.
String Url_Last_Part(const String& url)
{
    size_t p = url.find_last_of("/\\");
    return p == String::npos ? url : url.substr(p + 1);
}

} // namespace base_text
