/*
 * Turns UTF-8 bytes into code points and back, and slices, compares and tokenises the code points
 * in between. Text enters through Decode (Lit is the same call), goes through the position and
 * search helpers, and leaves through Encode; Upper8 alone works on the bytes directly. Nothing is
 * kept between calls. Digits_Value and Split report failure by returning false, while Mid and At
 * answer a position outside the text with an empty text or 0.
 */
#include "Pfn_Text.h"

#include <algorithm>

namespace pfn {

Text Decode(std::string_view s)
{
    Text out;
    out.reserve(s.size());
    size_t i = 0;
    // The bound is tested before the byte is read, so a sequence cut off by the end of the text
    // fails here and its bytes are kept one by one.
    const auto cont = [&](size_t k) { return k < s.size() && (static_cast<uint8_t>(s[k]) & 0xC0) == 0x80; };
    while (i < s.size()) {
        const uint8_t b = static_cast<uint8_t>(s[i]);
        char32_t c = 0;
        size_t n = 0;
        if (b < 0x80) {
            c = b;
            n = 1;
        } else if ((b & 0xE0) == 0xC0 && cont(i + 1)) {
            c = (b & 0x1Fu) << 6 | (static_cast<uint8_t>(s[i + 1]) & 0x3Fu);
            // An overlong form is refused: C0 80 would give 0, below 0x80, so n stays 0 and both
            // bytes are kept as they are.
            n = c >= 0x80 ? 2 : 0;
        } else if ((b & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            c = (b & 0x0Fu) << 12 | (static_cast<uint8_t>(s[i + 1]) & 0x3Fu) << 6 |
                (static_cast<uint8_t>(s[i + 2]) & 0x3Fu);
            // Surrogates are refused as well. ED B2 80 would read as U+DC80, which Encode writes
            // as the single byte 80; kept byte by byte, it comes back as three.
            n = c >= 0x800 && (c < 0xD800 || c > 0xDFFF) ? 3 : 0;
        } else if ((b & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            c = (b & 0x07u) << 18 | (static_cast<uint8_t>(s[i + 1]) & 0x3Fu) << 12 |
                (static_cast<uint8_t>(s[i + 2]) & 0x3Fu) << 6 | (static_cast<uint8_t>(s[i + 3]) & 0x3Fu);
            n = c >= 0x10000 && c <= 0x10FFFF ? 4 : 0;
        }
        if (n == 0) { // not UTF-8: keep the byte
            // ASCII was taken by the first branch, so b is at least 0x80 here: B0 becomes U+DCB0.
            // Only this one byte is consumed, and the next is tried as a fresh start.
            c = 0xDC00 + b;
            n = 1;
        }
        out.push_back(c);
        i += n;
    }
    return out;
}

String Encode(const Text& t)
{
    String out;
    out.reserve(t.size());
    for (char32_t c : t) {
        // Must be tested first: these values are below 0x10000 and would otherwise be written as
        // three bytes.
        if (c >= 0xDC80 && c <= 0xDCFF)
            out.push_back(static_cast<char>(c - 0xDC00));
        else if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

Text Upper(Text t)
{
    for (char32_t& c : t)
        if (c >= U'a' && c <= U'z')
            c -= 32;
    return t;
}

String Upper8(const String& s)
{
    String out = s;
    // Every byte of a multi-byte UTF-8 character is 0x80 or above, so none falls between 'a' and
    // 'z'.
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

Text Mid(const Text& t, size_t pos, size_t len)
{
    // Keeps pos - 1 from wrapping at 0 and substr from throwing past the end. Mid of "ABCDE" at 2
    // for 3 gives "BCD".
    if (pos < 1 || pos > t.size())
        return Text();
    return t.substr(pos - 1, len);
}

char32_t At(const Text& t, size_t pos)
{
    return pos >= 1 && pos <= t.size() ? t[pos - 1] : 0;
}

bool Starts(const Text& t, const Text& head)
{
    return t.size() >= head.size() && t.compare(0, head.size(), head) == 0;
}

bool Contains(const Text& t, const Text& part)
{
    return t.find(part) != Text::npos;
}

Text Trim(const Text& t)
{
    size_t a = 0, b = t.size();
    // Tabs and other control characters go too; a text of nothing else ends with a equal to b and
    // gives an empty result.
    while (a < b && t[a] <= U' ')
        ++a;
    while (b > a && t[b - 1] <= U' ')
        --b;
    return t.substr(a, b - a);
}

Text Lit(std::string_view s)
{
    return Decode(s);
}

bool Is_Digit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

bool Has_Sequence_Prefix(const Text& t)
{
    return t.size() >= 5 && Is_Digit(t[0]) && Is_Digit(t[1]) && Is_Digit(t[2]) && Is_Digit(t[3]) &&
           t[4] == U'_';
}

bool Digits_Value(const Text& t, int64_t& value)
{
    // Eighteen digits always fit an int64_t, so the loop needs no overflow test. Leading zeros
    // count towards the limit.
    if (t.empty() || t.size() > 18)
        return false;
    int64_t v = 0;
    for (char32_t c : t) {
        if (!Is_Digit(c))
            return false;
        v = v * 10 + (c - U'0');
    }
    value = v;
    return true;
}

bool Split(const Text& t, char32_t sep, std::vector<Text>& tokens)
{
    constexpr size_t max_tokens = 20, max_chars = 40;
    tokens.clear();
    Text cur;
    for (char32_t c : t) {
        if (c == sep) {
            // An over-long part is cut without failing. Neighbouring separators give an empty
            // token, but one at the very end adds none: "a__b_" gives "a", "", "b".
            tokens.push_back(cur.substr(0, max_chars));
            cur.clear();
        } else
            cur.push_back(c);
    }
    if (!cur.empty())
        tokens.push_back(cur.substr(0, max_chars));
    if (tokens.size() > max_tokens) {
        tokens.clear();
        return false;
    }
    return true;
}

} // namespace pfn
