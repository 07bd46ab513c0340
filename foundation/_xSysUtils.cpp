/*
 * Reads numbers out of text, splits and trims texts, takes URLs and paths apart, and tells a
 * file's kind by its extension or its leading bytes. Text-to-number conversions trim first, filter
 * the characters and then leave the last word to a strict parser that must consume the whole text.
 * Extension and content lookups both walk Fmt_Table from the top, so the first matching row wins.
 * The stream checks read at absolute positions and then put the caller's position back. Apart from
 * the shared token record and the decimal separator, the routines keep nothing between calls.
 */
#include "_xSysUtils.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "FileInfo.h"
#include "HexDigit.h"

// Str_Split_Tokens empties the record it is given, so tokens still needed must be copied before
// the next split into this one.
TbpTokens Tokens_Shared;

namespace {

bool is_blank(char c)
{
    // The unsigned cast matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
    // count as blanks.
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view trim(std::string_view s)
{
    // The result is a view into the caller's text and lives no longer than that text. When all is
    // blank, b runs up to e and the view is empty.
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The system locale's decimal separator, read once; "." when it is not a single ASCII character.
char locale_decimal_separator()
{
    // Initialised on the first call only, so a locale change while the program runs is not
    // noticed.
    static const char sep = [] {
        const QString dp = QLocale::system().decimalPoint();
        if (dp.size() == 1 && dp.at(0).unicode() < 128)
            return static_cast<char>(dp.at(0).unicode());
        return '.';
    }();
    return sep;
}

// Parses the whole text as a decimal Integer; false when anything is left over or out of range.
bool parse_dec(std::string_view s, int32_t& out)
{
    if (s.empty())
        return false;
    int32_t v = 0;
    // from_chars stops quietly at the first character it cannot use, so "12-3" parses as 12 with
    // text left over; the end-pointer test below turns that into a failure. Parsing into v leaves
    // out untouched on failure.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return false;
    out = v;
    return true;
}

// Up to 32 bits of hexadecimal digits; eight F digits read as -1.
bool parse_hex(std::string_view s, int32_t& out)
{
    if (s.empty())
        return false;
    uint64_t v = 0;
    for (char c : s) {
        const int d = Hex_Digit(c);
        if (d < 0)
            return false;
        v = v * 16 + static_cast<uint64_t>(d);
        // Testing after each digit keeps v within 32 bits before the next multiplication, so it
        // cannot wrap however long the text is. Leading zeros do no harm; "100000000" fails at its
        // ninth digit.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

bool str_to_int(std::string_view text, int32_t& out)
{
    std::string_view s = trim(text);
    // A lone "+" keeps its sign and is then refused by the integer check. The sign goes before the
    // "$" test, so "+$1F" gives 31.
    if (s.size() > 1 && s[0] == '+')
        s.remove_prefix(1);
    if (s.size() > 1 && s[0] == '$')
        return parse_hex(s.substr(1), out);
    // Str_Is_Integer only looks at which characters occur and lets "1-2" through; parse_dec makes
    // the real decision about order and range.
    if (Str_Is_Integer(s) && s != "-")
        return parse_dec(s, out);
    return false;
}

String lower_ascii(std::string_view s)
{
    String r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return r;
}

String upper_ascii(std::string_view s)
{
    String r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// The extension with its ".", taken after the last folder separator.
String file_ext(std::string_view name)
{
    // The separator test keeps a dot in a folder name from counting: in "/a.b/readme" the last dot
    // is at 2 and the last separator at 4, so there is no extension.
    const size_t dot = name.find_last_of('.');
    const size_t sep = name.find_last_of("/\\");
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
        return String();
    return String(name.substr(dot));
}

TFormat kind_by_ext(std::string_view name)
{
    // The first row with the extension wins, so ".jpg" gives fmtJpg and not fmtJpgP. A name
    // without extension equals the empty text of the fmtEtc row and ends up where the fallback
    // does.
    const String ext = lower_ascii(file_ext(name));
    for (const auto& row : Fmt_Table)
        if (row.Extension.Raw() == ext)
            return row.Kind;
    return fmtEtc;
}

// Remembers a stream's position and puts it back, also after a read ran past the end.
class PositionKeeper
{
public:
    // A stream left at its end by an earlier read still has a position to report and to return to.
    explicit PositionKeeper(std::istream& s) : m_s(s), m_pos(tell(s)) {}
    ~PositionKeeper()
    {
        // The error bits must go first, because seekg does nothing on a stream in a failed state.
        m_s.clear();
        if (m_pos != std::streampos(-1))
            m_s.seekg(m_pos);
    }
    bool Valid() const { return m_pos != std::streampos(-1); }

private:
    static std::streampos tell(std::istream& s)
    {
        // With eofbit set, tellg itself would fail and report -1. Only a lone eofbit is cleared; a
        // stream that arrives with failbit or badbit keeps it, and Valid is then false.
        if (s.rdstate() == std::ios::eofbit)
            s.clear();
        return s.tellg();
    }
    std::istream& m_s;
    std::streampos m_pos;
};

size_t read_at(std::istream& s, std::streamoff at, void* buf, size_t n)
{
    // Clearing first lets the seek work after an earlier short read. A short read here sets eofbit
    // and failbit again, so they are cleared once more after gcount has told how many bytes
    // arrived.
    s.clear();
    s.seekg(at, std::ios::beg);
    if (!s)
        return 0;
    s.read(static_cast<char*>(buf), static_cast<std::streamsize>(n));
    const auto got = s.gcount();
    s.clear();
    return got > 0 ? static_cast<size_t>(got) : 0;
}

constexpr TFormatRow row(TFormat kind, const char* ext, uint16_t sig, uint8_t cls)
{
    // Evaluated at compile time for the table below. Extensions are cut at 10 characters, the
    // capacity of the field, and Len holds the length because no terminator is counted.
    TFormatRow r{kind, {}, sig, cls};
    size_t n = 0;
    while (ext[n] && n < 10)
        ++n;
    r.Extension.Len = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i)
        r.Extension.Data[i] = ext[i];
    return r;
}

} // namespace

// Rows sharing a signature resolve to the uppermost: 0xFFD8 gives fmtJpg, 0x2550 gives fmtPDF, and
// 0xD0CF and 0x504B both give fmtPPT. The fmtEtc row has to stay last, since Fmt_Row falls back on
// the last row, and Fmt_Table_Rows must follow any added row. constinit makes the table ready
// before other static objects are constructed.
constinit const TFormatRow Fmt_Table[Fmt_Table_Rows] = {
    row(fmtJpg, ".jpg", 0xFFD8, 0),   row(fmtJpg, ".jpeg", 0xFFD8, 0), row(fmtJpgP, ".jpg", 0xFFD8, 0),
    row(fmtMPO, ".mpo", 0xFFD8, 0),   row(fmtBmp, ".bmp", 0x424D, 0),  row(fmtPNG, ".png", 0x8950, 0),
    row(fmtSVG, ".svg", 0x3C3F, 0),   row(fmtGIF, ".gif", 0x4749, 0),  row(fmtTif, ".tif", 0x4949, 0),
    row(fmtTif, ".tif", 0x4D4D, 0),   row(fmtTif, ".tiff", 0x4949, 0), row(fmtTif, ".tiff", 0x4D4D, 0),
    row(fmtPSD, ".psd", 0x3842, 0),   row(fmtRAW, ".raw", 0x4452, 0),  row(fmtWebP, ".webp", 0x5249, 0),
    row(fmtHeif, ".heif", 0x0000, 0), row(fmtPDF, ".pdf", 0x2550, 1),  row(fmtPS, ".ps", 0x2521, 1),
    row(fmtEPS, ".eps", 0xC5D0, 1),   row(fmtAI, ".ai", 0x2550, 1),    row(fmtIndd, ".indd", 0x0606, 1),
    row(fmtPPT, ".ppt", 0xD0CF, 1),   row(fmtPPT, ".pptx", 0x504B, 1), row(fmtXLS, ".xls", 0xD0CF, 1),
    row(fmtXLS, ".xlsx", 0x504B, 1),  row(fmtQVR, ".qvr", 0x5156, 1),  row(fmtHWP, ".hwp", 0xD0CF, 1),
    row(fmtZIP, ".zip", 0x504B, 3),   row(fmtPLT, ".plt", 0x0000, 2),  row(fmtDXF, ".dxf", 0x0000, 2),
    row(fmtEtc, "", 0x0000, 4),
};

// ---- numbers and characters ----

bool Str_Char_Valid(uint8_t Mode, char Ch)
{
    const bool digit = is_digit(Ch);
    switch (Mode) {
    case 0:
        return digit || Ch == '+' || Ch == '-';
    case 1:
        return digit;
    case 2:
        return digit || Ch == '-';
    case 3:
        // A comma passes only where the locale uses it. Str_To_Float_Def does not depend on that,
        // because it has already turned a decimal comma into ".".
        return digit || Ch == '+' || Ch == '-' || Ch == '.' || Ch == locale_decimal_separator();
    default:
        return false;
    }
}

bool Str_Chars_Valid(uint8_t Mode, std::string_view Text)
{
    // An empty text passes, which is why the callers below test for emptiness themselves.
    for (char c : Text)
        if (!Str_Char_Valid(Mode, c))
            return false;
    return true;
}

bool Str_Is_Integer(std::string_view Text)
{
    return !trim(Text).empty() && Str_Chars_Valid(2, Text);
}

bool Str_Is_Float(std::string_view Text)
{
    return !trim(Text).empty() && Str_Chars_Valid(3, Text);
}

int32_t Str_First_Digit(std::string_view Text)
{
    for (size_t i = 0; i < Text.size(); ++i)
        if (is_digit(Text[i]))
            return static_cast<int32_t>(i + 1);
    return -1;
}

int32_t Str_Last_Digit(std::string_view Text)
{
    // i is the 1-based position itself and is tested before it is used as i - 1, so the unsigned
    // counter never goes below zero.
    for (size_t i = Text.size(); i > 0; --i)
        if (is_digit(Text[i - 1]))
            return static_cast<int32_t>(i);
    return -1;
}

String Str_Zero_Non_Digits(std::string_view Text)
{
    const std::string_view s = trim(Text);
    const int32_t first = Str_First_Digit(s), last = Str_Last_Digit(s);
    // Without a digit, or with just one, there is nothing in between and the trimmed text goes
    // back unchanged.
    if (first < 0 || first == last)
        return String(s);
    // For "a1b2c" first is 2 and last is 4: the head "a1" is copied, "b" becomes "0", and the tail
    // "2c" is appended, giving "a102c".
    String r(s.substr(0, static_cast<size_t>(first)));
    // One "0" per character: the bytes that continue a multi-byte character add none.
    for (size_t i = static_cast<size_t>(first); i < static_cast<size_t>(last - 1); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (is_digit(s[i]))
            r += s[i];
        else if ((c & 0xC0) != 0x80)
            r += '0';
    }
    r.append(s.substr(static_cast<size_t>(last - 1)));
    return r;
}

int32_t Str_To_Int(std::string_view Text)
{
    return Str_To_Int_Def(Text, 0);
}

int32_t Str_To_Int_Def(std::string_view Text, int32_t Default)
{
    // v has no value until str_to_int succeeds, so it is read only then. A number out of range,
    // such as 2147483648, also gives Default.
    int32_t v;
    return str_to_int(Text, v) ? v : Default;
}

String Str_Normalize_Decimal(std::string_view Text)
{
    String s(Text);
    const size_t dot = s.find('.'), comma = s.find(',');
    // Without a comma the text returns as it came, inner blanks included; the blank removal at the
    // end applies only to texts with a comma.
    if (comma == String::npos)
        return s;
    // Of "." and ",", whichever comes first is the thousands mark and becomes a blank for the
    // erase below: "1.234,56" turns into "1 234.56" and then "1234.56". Only the first of each is
    // handled, so "1.234.567,89" keeps two dots and Str_To_Float_Def answers Default. A comma on
    // its own is the decimal mark, so "1,234" reads as 1.234.
    if (dot != String::npos && dot < comma) {
        s[dot] = ' ';
        s[comma] = '.';
    } else if (dot != String::npos)
        s[comma] = ' ';
    else
        s[comma] = '.';
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

float Str_To_Float_Def(std::string_view Text, float Default)
{
    std::string_view t = trim(Text);
    if (t.size() > 1 && t[0] == '+')
        t.remove_prefix(1);
    const String s = Str_Normalize_Decimal(t);
    if (!Str_Is_Float(s))
        return Default;
    // Caught here because from_chars would refuse a sign without digits and the caller would get
    // Default.
    if (s == "-")
        return 0.0f;
    // from_chars always reads "." and never looks at the locale; it also takes no leading "+".
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return Default;
    // The limit is the largest finite float; converting a double beyond the range of float is
    // undefined behaviour.
    if (!std::isfinite(v) || std::fabs(v) > 3.4028234663852886e38)
        return Default;
    return static_cast<float>(v);
}

String Str_Int_Zero_Pad(int32_t Number, int32_t Width)
{
    String s = std::to_string(Number);
    // The signed comparison comes first so that a negative Width never reaches the size_t cast. -5
    // with Width 4 gives "00-5".
    if (Width > static_cast<int32_t>(s.size()))
        s.insert(0, static_cast<size_t>(Width) - s.size(), '0');
    return s;
}

String Str_Size_Text(int64_t Bytes)
{
    // Negative sizes take this way too and keep their sign.
    if (Bytes < 1024)
        return std::to_string(Bytes) + "B";
    double v;
    const char* unit;
    if (Bytes < 1048576)
        v = Bytes / 1024.0, unit = "KB";
    else if (Bytes < 1073741824)
        v = Bytes / 1048576.0, unit = "MB";
    else
        v = Bytes / 1073741824.0, unit = "GB";
    char buf[64];
    // The unit is chosen before rounding, so 1048575 bytes read "1024.0KB" and not " 1.0MB". GB is
    // the largest unit, whatever the size.
    std::snprintf(buf, sizeof buf, "%4.1f%s", v, unit);
    return buf;
}

// ---- texts ----

const String& TbpTokens::Nth(int32_t n) const
{
    // Static, so the returned reference stays valid after the call. A reference to a real token
    // changes with the next split into the same record.
    static const String empty;
    return (n >= 1 && n <= Count && n <= Tokens_Max) ? Token[n - 1] : empty;
}

bool Str_Split_Tokens(std::string_view Text, TbpTokens& Tokens, std::string_view Delimiter)
{
    // Text must not be a view of one of Tokens' own strings, as these are emptied before Text is
    // read.
    Tokens.Count = 0;
    for (auto& t : Tokens.Token)
        t.clear();
    std::string_view rest = trim(Text);
    // An empty delimiter would be found at position 0 without ever advancing, so it counts as not
    // found. Even an empty text gives Count 1, with one empty token.
    if (Delimiter.empty() || rest.find(Delimiter) == std::string_view::npos) {
        Tokens.Count = 1;
        Tokens.Token[0] = String(rest);
        return false;
    }
    // With "::" as delimiter, "a::::b" gives "a", "" and "b". "a::b::" gives two tokens, because
    // the rest is empty after the last delimiter and the loop ends.
    while (!rest.empty() && Tokens.Count < Tokens_Max) {
        rest = trim(rest);
        const size_t p = rest.find(Delimiter);
        if (p == std::string_view::npos) {
            Tokens.Token[Tokens.Count++] = String(rest);
            rest = {};
        } else {
            Tokens.Token[Tokens.Count++] = String(trim(rest.substr(0, p)));
            rest = rest.substr(p + Delimiter.size());
        }
    }
    return true;
}

String Str_Join_Tokens(const TbpTokens& Tokens)
{
    String r;
    // Count is a public field, so it is forced into the array's range before it is used as a
    // bound.
    const int32_t n = std::clamp(Tokens.Count, 0, Tokens_Max);
    for (int32_t i = 0; i < n; ++i) {
        if (i)
            r += " :: ";
        r += Tokens.Token[i];
    }
    return r;
}

String Str_Cut_Comment(std::string_view Line)
{
    const std::string_view s = trim(Line);
    const size_t p = s.find("//");
    if (p == std::string_view::npos)
        return String(s);
    // This also keeps s[p - 1] below from reading in front of the text.
    if (p == 0)
        return String();
    if (s[p - 1] != ':')
        return String(trim(s.substr(0, p)));
    // The "//" of a URL scheme: the comment, if any, is the next "//".
    const size_t q = s.find("//", p + 2);
    if (q != std::string_view::npos && s[q - 1] != ':')
        return String(trim(s.substr(0, q)));
    return String(s);
}

String Str_From_Bool(uint8_t Flag)
{
    return Flag == 1 ? "True" : "False";
}

String Str_If(uint8_t Flag, std::string_view WhenOne, std::string_view WhenZero)
{
    return String(Flag == 1 ? WhenOne : WhenZero);
}

String Str_Unit_Letter(TUnit Unit)
{
    switch (Unit) {
    case unPix:
        return "p";
    case unCm:
        return "c";
    case unInch:
        return "i";
    case unmm:
        return "m";
    }
    return String();
}

String Str_Remove_Blanks(std::string_view Text)
{
    String r;
    r.reserve(Text.size());
    // Only the space character goes; tabs and line ends stay, unlike in trim.
    for (char c : Text)
        if (c != ' ')
            r += c;
    return r;
}

bool Str_Is_Ascii(std::string_view Text)
{
    // Character codes, not bytes: U+0080 is two bytes in UTF-8 and still passes.
    for (size_t i = 0; i < Text.size();) {
        const unsigned char c = static_cast<unsigned char>(Text[i]);
        uint32_t cp = c;
        size_t len = 1;
        // C2 80 decodes to 128 and passes, C2 81 to 129 and fails. Longer sequences need no
        // decoding, as the lowest code of their range is already too high. A lead byte cut off by
        // the end of the text is judged by its own value.
        if ((c & 0xE0) == 0xC0 && i + 1 < Text.size())
            cp = ((c & 0x1Fu) << 6) | (Text[i + 1] & 0x3Fu), len = 2;
        else if ((c & 0xF0) == 0xE0 && i + 2 < Text.size())
            cp = 0x800, len = 3;
        else if ((c & 0xF8) == 0xF0 && i + 3 < Text.size())
            cp = 0x10000, len = 4;
        if (cp > 128)
            return false;
        i += len;
    }
    return true;
}

String Str_From_Word_Len(const void* Buffer, size_t BufSize)
{
    if (!Buffer || BufSize < 2)
        return String();
    const auto* b = static_cast<const uint8_t*>(Buffer);
    // The length is stored low byte first. A stored length of 10 in a 6-byte buffer is cut to the
    // 4 bytes present; the early return above keeps BufSize - 2 from wrapping.
    const size_t len = std::min<size_t>(static_cast<size_t>(b[0] | (b[1] << 8)), BufSize - 2);
    return Cp949_To_Utf8(std::string_view(reinterpret_cast<const char*>(b + 2), len));
}

bool Str_To_Word_Len(std::string_view Text, void* Buffer, size_t BufSize)
{
    // The limits apply to the converted code page 949 bytes, not to the UTF-8 length. No
    // terminator is written, so the reader depends on the length alone.
    const std::string cp = Utf8_To_Cp949(Text);
    if (!Buffer || cp.size() >= 65536 || cp.size() + 2 > BufSize)
        return false;
    auto* b = static_cast<uint8_t*>(Buffer);
    b[0] = static_cast<uint8_t>(cp.size() & 0xFF);
    b[1] = static_cast<uint8_t>(cp.size() >> 8);
    std::memcpy(b + 2, cp.data(), cp.size());
    return true;
}

// ---- URLs and paths ----

bool Url_Has_Scheme(std::string_view Text)
{
    return Text.find("://") != std::string_view::npos;
}

String Url_Base(std::string_view Url)
{
    const std::string_view s = trim(Url);
    const size_t p = s.find_last_of('/');
    return String(p == std::string_view::npos ? s : s.substr(0, p + 1));
}

String& Url_Drop_Query(String& Url)
{
    const size_t q = Url.find('?'), e = Url.find('='), a = Url.find('&');
    // All three marks must be there in this order: "a.jpg?x=1&y=2" becomes "a.jpg", while
    // "a.jpg?x=1" stays whole.
    if (q != String::npos && e != String::npos && a != String::npos && q < e && e < a)
        Url.erase(q);
    return Url;
}

namespace {

// Steps shared by the two URL name routines: a drive or network path gives its file name, a text without
// "/" stands as it is. Returns false when the text is to be treated as a URL.
bool path_or_plain(std::string_view s, String& out)
{
    const String up = upper_ascii(s);
    if (up.find("HTTP://") == String::npos &&
        (s.find(":\\") != std::string_view::npos || s.find("\\\\") != std::string_view::npos)) {
        // The condition above guarantees a match, so p is never npos. "C:\pics\a.jpg" gives
        // "a.jpg".
        const size_t p = s.find_last_of("\\:");
        out = String(s.substr(p + 1));
        return true;
    }
    if (s.find('/') == std::string_view::npos) {
        out = String(s);
        return true;
    }
    return false;
}

} // namespace

String Url_File_Name(std::string_view Url, bool DropQuery)
{
    const std::string_view s = trim(Url);
    String r;
    if (path_or_plain(s, r))
        return r;
    // A URL ending in "/" gives an empty name.
    r = String(s.substr(s.find_last_of('/') + 1));
    if (DropQuery)
        Url_Drop_Query(r);
    return r;
}

String Url_To_Flat_Name(std::string_view Url)
{
    const std::string_view s = trim(Url);
    String r;
    if (path_or_plain(s, r))
        return r;
    r = String(s);
    // Lowering ASCII letters keeps every byte position, so h found in the copy is valid in r.
    // Whatever stands before the scheme goes with it, then the host up to its "/".
    const size_t h = lower_ascii(r).find("http://");
    if (h != String::npos) {
        r.erase(0, h + 7);
        const size_t slash = r.find('/');
        if (slash != String::npos)
            r.erase(0, slash + 1);
    } else {
        const size_t slash = r.find('/');
        if (slash != String::npos)
            r.erase(0, slash + 1);
    }
    // What is left of the path becomes one file name: "host/a/b.jpg?x=1" has lost "host/" by now
    // and ends as "a_b.jpg_x_1".
    for (char& c : r)
        if (c == '/' || c == '?' || c == '=' || c == '&' || c == '@')
            c = '_';
    return r;
}

String Path_Drop_Ext(std::string_view Path)
{
    const size_t p = Path.find_last_of('.');
    return String(p == std::string_view::npos ? Path : Path.substr(0, p));
}

String Path_Change_Ext(std::string_view FileName, std::string_view NewExt)
{
    // NewExt comes without its dot, which is added here.
    return Path_Drop_Ext(FileName) + "." + String(NewExt);
}

// ---- file kinds ----

TFormat Fmt_From_File(const String& FileName, uint8_t ByContent)
{
    if (ByContent != 1)
        return kind_by_ext(FileName);
    // Only plain files are opened: reading a pipe or a device found in a folder would wait forever.
    FileStat st;
    if (!GetFileStat(FileName, st) || !st.IsRegular)
        return fmtEtc;
    std::ifstream f(FileName, std::ios::binary);
    if (!f)
        return fmtEtc;
    return Fmt_Detect_Stream(f, 0);
}

bool Fmt_Is_Webp(std::istream& Stream)
{
    PositionKeeper keep(Stream);
    Stream.clear();
    Stream.seekg(0, std::ios::end);
    // The size becomes -1 when the stream cannot seek, and the test below then refuses it.
    const std::streamoff size = Stream ? static_cast<std::streamoff>(Stream.tellg()) : -1;
    uint8_t b[16];
    if (size < 16 || read_at(Stream, 0, b, 16) < 16)
        return false;
    // Put together byte by byte, low byte first, so the result does not depend on the machine's
    // byte order.
    const uint32_t riff =
        uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
    // A 1000-byte file must state 992. Comparing in 64 bits keeps a stream beyond 4 GB from
    // matching through truncation.
    return std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0 &&
           static_cast<int64_t>(riff) == static_cast<int64_t>(size) - 8;
}

bool Fmt_Is_Heif(std::istream& Stream)
{
    PositionKeeper keep(Stream);
    uint8_t b[8];
    return read_at(Stream, 0, b, 8) == 8 && std::memcmp(b + 4, "ftyp", 4) == 0;
}

TFormat Fmt_Detect_Stream(std::istream& Stream, uint8_t FromCurrent)
{
    PositionKeeper keep(Stream);
    if (!keep.Valid())
        return fmtEtc;
    const std::streamoff at = FromCurrent == 0 ? 0 : static_cast<std::streamoff>(Stream.tellg());
    uint8_t b[2];
    if (read_at(Stream, at, b, 2) < 2)
        return fmtEtc;
    // Both checks look at position 0 whatever FromCurrent says; only the two bytes in b come from
    // the chosen position. Each restores the position it found, and keep finally restores the
    // caller's.
    if (Fmt_Is_Webp(Stream))
        return fmtWebP;
    if (Fmt_Is_Heif(Stream))
        return fmtHeif;
    // First byte high, as in the table: FF D8 becomes 0xFFD8.
    const uint16_t sig = static_cast<uint16_t>(b[0] << 8 | b[1]);
    for (const auto& r : Fmt_Table)
        if (r.Signature == sig)
            return r.Kind;
    return fmtEtc;
}

const TFormatRow& Fmt_Row(TFormat Kind)
{
    // A kind with several rows is represented by its first: fmtTif gives ".tif" with 0x4949.
    for (const auto& r : Fmt_Table)
        if (r.Kind == Kind)
            return r;
    return Fmt_Table[Fmt_Table_Rows - 1];
}

bool Fmt_Folder_Has(const String& Folder, TFormats Kinds)
{
    std::vector<String> names;
    if (!ListVisibleFiles(Folder, names))
        return false;
    // Names alone decide here; no file is opened.
    for (const auto& n : names)
        if (Kinds.Has(kind_by_ext(n)))
            return true;
    return false;
}

// ---- file information ----

int64_t File_Size(const String& FileName)
{
    FileStat st;
    return GetFileStat(FileName, st) ? st.Size : -1;
}

bool File_Get_Size(const String& FileName, int64_t& Size)
{
    FileStat st;
    const bool ok = GetFileStat(FileName, st);
    // Failure gives 0 here but -1 in File_Size, so only the return value tells a missing file from
    // an empty one.
    Size = ok ? st.Size : 0;
    return ok;
}

bool File_Get_Info(const String& FileName, TFileInfo& Info)
{
    // Emptied before the lookup, so a failure leaves no values of an earlier file behind.
    Info = TFileInfo{};
    FileStat st;
    if (!GetFileStat(FileName, st))
        return false;
    Info.Exists = true;
    Info.FileName = FileName;
    Info.Size = st.Size;
    Info.Date = LocalDateTimeOf(st.WriteSec, st.WriteNsec);
    Info.DosDate = DosDateTimeOf(st.WriteSec);
    return true;
}
