// Print names: composing, parsing, the form tests, normalising, summarising, and the single-option edits
// that compute a photo's new name. Nothing here touches the disk; callers rename.
#include "VCL_DSP_Effect.h"

#include "Pfn_Text.h"
#include "_xSysUtils.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

using pfn::At;
using pfn::Lit;
using pfn::Mid;
using pfn::Text;

namespace {

// The photo name therefore starts at position 75, counted from 1 as At and Mid do. A string index
// is one less, so erasing Head_Length characters from index 0 leaves the photo name.
constexpr size_t Head_Length = 74; // the head ends with "-" at position 74

// The width in "%06X" is a minimum: a negative colour or one above FFFFFF prints seven or eight
// digits and moves the later fields of the head. Pfn_Set_Border keeps its colour within six digits
// for that reason.
String hex6(int32_t colour)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06X", static_cast<uint32_t>(colour));
    return buf;
}

// Fraction x 10000 rounded to the nearest integer, halves to even, on the decimal digits of the value as
// written: 0.00005 is a tie (0) although its binary double lies a little above it.
int64_t crop_field(double f)
{
    // Infinity and NaN have no digits to round, so they give 0 before any text is made.
    if (!std::isfinite(f))
        return 0;
    char buf[64];
    // to_chars without a precision gives the shortest decimal text that reads back as the same
    // double, which is what makes the digit test below a test of the value as written. If the text
    // does not fit in the 64 characters, the rounding falls back to the double itself.
    const auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
    if (res.ec != std::errc())
        return static_cast<int64_t>(std::nearbyint(f * 10000));
    String s(buf, res.ptr);
    bool neg = false;
    // The sign is taken off first and put back at the end, so negative values round as the mirror
    // image of positive ones.
    if (!s.empty() && s[0] == '-') {
        neg = true;
        s.erase(0, 1);
    }
    const size_t dot = s.find('.');
    String ip = dot == String::npos ? s : s.substr(0, dot);
    String fp = dot == String::npos ? String() : s.substr(dot + 1);
    // The first four decimals, filled with zeros on the right: "5" becomes "5000", so 0.5 gives
    // 05000, which is 5000. The digits after them decide the rounding.
    const String kept =
        fp.substr(0, std::min<size_t>(4, fp.size())) + String(4 - std::min<size_t>(4, fp.size()), '0');
    const String rest = fp.size() > 4 ? fp.substr(4) : String();
    // Twelve whole digits and four decimals make at most sixteen, which a 64-bit integer holds.
    // Longer values would make stoll throw, so they leave by the double route.
    if (ip.size() > 12)
        return static_cast<int64_t>(std::nearbyint(f * 10000));
    int64_t v = std::stoll(ip + kept);
    if (!rest.empty()) {
        // For 0.33335 the kept digits give 3333 and the rest is "5", a tie; 3333 is odd, so it
        // becomes 3334. For 0.33345 the kept 3334 is even and stays. Any nonzero digit after the 5
        // makes it more than half and rounds up.
        const bool above_half =
            rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != String::npos);
        const bool tie = rest[0] == '5' && rest.find_first_not_of('0', 1) == String::npos;
        if (above_half || (tie && (v % 2) != 0))
            ++v;
    }
    return neg ? -v : v;
}

// The format is tested before the style, so a QVR or unknown kind loses its print style here.
// "Print" reads back as prsNormal, while "Other" is not a word Pfn_Parse accepts; recompose works
// around that by composing as fmtJpg and putting the old word back.
String category_word(TFormat Format, TPrintStyle Style)
{
    if (Format == fmtQVR)
        return "Print";
    if (Format == fmtEtc)
        return "Other";
    // Every other kind (GIF, WebP, HEIF, raw and the office kinds too) is written like a photo, so that the
    // head keeps its five characters and the name parses again.
    if (Style == prsPremium)
        return "PhotP";
    if (Style == prsSmart)
        return "PhotS";
    return "Photo";
}

// Both tables are indexed by the enum value, so their order has to follow TBorderStyle and
// TFullStyle. Pfn_Parse spells the same codes out again, and a change here must be made there too.
const char* const Border_Codes[] = {"BY", "BZ", "BN"};
const char* const Fit_Codes[] = {"FI", "FP", "FN"};

// Compares one letter per position, positions counted from 1. The letters are upper case, so the
// caller passes an upper-case text long enough for the last position.
bool form_at(const Text& u, const char* letters, const size_t* positions, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (At(u, positions[i]) != static_cast<char32_t>(letters[i]))
            return false;
    return true;
}

// The current form carries the correction as C, M, Y and D, each with two hex digits, at positions
// 55 to 66. Only the fixed letters are tested, not the values between them. The length of 75 asks
// for at least one character after the head.
bool new_form(const Text& name)
{
    static constexpr size_t pos[] = {22, 24, 25, 32, 33, 37, 39, 43, 49, 55, 58, 61, 64, 67, 74};
    return name.size() >= 75 && form_at(pfn::Upper(name), "BBCBWFDXYCMYDC-", pos, std::size(pos));
}

// The older form fills the same twelve places, 55 to 66, with R, G and B and three characters
// each. The fields before and after therefore stand at the same positions in both forms, and
// position 55 alone tells them apart.
bool old_form(const Text& name)
{
    static constexpr size_t pos[] = {22, 24, 25, 32, 33, 37, 39, 43, 49, 55, 59, 63, 67, 74};
    return name.size() >= 75 && form_at(pfn::Upper(name), "BBCBWFDXYRGBC-", pos, std::size(pos));
}

// The extension cut at the last "." (only where the dot lies in the name itself).
Text drop_ext(const Text& t)
{
    const size_t dot = t.rfind(U'.');
    return dot == Text::npos ? t : t.substr(0, dot);
}

// The counterpart of drop_ext: returns the extension with its dot, or nothing when there is no
// dot. For one text the two results joined give the text back.
Text ext_of(const Text& t)
{
    const size_t dot = t.rfind(U'.');
    return dot == Text::npos ? Text() : t.substr(dot);
}

// Cuts a back-print tail off a name. Both marks must be present, in any letter case, or the text
// comes back untouched and untrimmed. The position found in the upper-case copy is used on the
// original, so this relies on Upper keeping the length.
Text back_print_cut(const Text& t)
{
    const Text u = pfn::Upper(t);
    const size_t p1 = u.find(Lit("BACKPRN1:"));
    if (p1 != Text::npos && u.find(Lit("BACKPRN2:")) != Text::npos)
        return pfn::Trim(t.substr(0, p1));
    return t;
}

// Reads two hex digits as a signed byte, going through uint8_t so that the upper half turns
// negative: "05" is 5 and "FF" is 255, which becomes -1. The length is tested first, so a field
// cut short by the end of the name fails.
bool hex_pair(const Text& t, int8_t& v)
{
    int32_t x = 0;
    if (t.size() != 2 || !TDSP_Effect::Pfn_Hex_Value(pfn::Encode(t), x))
        return false;
    v = static_cast<int8_t>(static_cast<uint8_t>(x));
    return true;
}

int32_t number_field(const Text& t)
{
    return Str_To_Int(pfn::Encode(t));
}

// The path of an order photo split for the edits: folder (with its separator), the five-character prefix
// and the print name after it.
struct NameSplit
{
    Text Folder, Prefix, PrintName, FileName;
};

// Prefix and PrintName together are FileName, so position p of the print name is position p + 5 of
// the file name; the in-place edits count that way. The prefix is taken by length and not checked.
// A name of five characters or fewer gets an empty PrintName, which the form test then refuses. A
// back-print tail is cut here and so is absent from any new path.
NameSplit split_path(const String& Path)
{
    NameSplit s;
    const Text cut = back_print_cut(pfn::Trim(pfn::Decode(Path)));
    const size_t slash = cut.rfind(U'/');
    s.Folder = slash == Text::npos ? Text() : cut.substr(0, slash + 1);
    s.FileName = slash == Text::npos ? cut : cut.substr(slash + 1);
    s.Prefix = s.FileName.substr(0, 5);
    s.PrintName = s.FileName.size() > 5 ? s.FileName.substr(5) : Text();
    return s;
}

String pad(int64_t v, int w)
{
    return Str_Int_Zero_Pad(static_cast<int32_t>(v), w);
}

// The 74-character head without the photo name.
String compose_head(const TDSP_Effect& e, TFormat Format, TPrintStyle Style, TPaper_Size Id, TUnit Unit,
                    TPaperMaterial Finish, TBorderStyle Border, int32_t Colour, int32_t Width, TFullStyle Fit,
                    int32_t DPI, double CX, double CY, TRetouchType Retouch, TPhoto_Date Date,
                    TCMYD_Orvo CMYD, int32_t Copies, int Tag)
{
    // The order and width of the pieces are the format: 5 category, 8 paper, 1 unit, 4 finish, 1
    // retouch, 2 date, 2 border, 8 colour, 5 width, 2 fit, 4 DPI, 6 and 6 crop centre, 12 CMYD, 3
    // tag, 4 copies and the dash, together 74. Pfn_Parse reads by these positions, so a piece of
    // another width spoils those after it.
    String h = category_word(Format, Style);
    h += e.Paper_File_Code(Id);
    h += Str_Unit_Letter(Unit);
    h += TDSP_Effect::Pfn_Finish_Code(Finish);
    h += TDSP_Effect::Pfn_Retouch_Letter(Retouch);
    h += TDSP_Effect::Pfn_Date_Code(Date);
    // The bound keeps the lookup inside the table. A value past it adds nothing, which leaves the
    // head two characters short, so callers must pass a real border style; the same holds for the
    // fit below.
    h += Border <= bsBorderNo ? Border_Codes[Border] : "";
    h += "BC" + hex6(Colour);
    h += "BW" + pad(Width, 3);
    h += Fit <= fsNoResize ? Fit_Codes[Fit] : "";
    h += "D" + pad(DPI, 3);
    // A centre of 0.5 becomes 5000 and is written X05000; 1.0 becomes 10000, which just fills the
    // five places.
    h += "X" + pad(crop_field(CX), 5);
    h += "Y" + pad(crop_field(CY), 5);
    static const char letters[] = "CMYD";
    for (int i = 0; i < 4; ++i)
        h += String(1, letters[i]) + TDSP_Effect::Pfn_Hex_Byte(CMYD_Part(CMYD, i));
    h += Tag == 1 ? "CNS" : "CNT";
    h += pad(Copies, 4);
    h += "-";
    return h;
}

} // namespace

// ---- free routines ----

String Pfn_Plain_Name(const String& FileName)
{
    // The back-print tail goes before the search for the last slash, because a slash inside the
    // tail would otherwise be taken for the folder separator.
    const Text cut = back_print_cut(pfn::Trim(pfn::Decode(FileName)));
    const size_t slash = cut.rfind(U'/');
    return pfn::Encode(slash == Text::npos ? cut : cut.substr(slash + 1));
}

// Reduces any name to its bare photo name, so composing from a name that already has a head does
// not stack a second one. The sequence prefix must go before the head, since the form tests count
// from the first character. The extension is dropped only for a known file kind; after an unknown
// one the dot may belong to the name.
String Pfn_Name_Part(const String& Name)
{
    Text t = pfn::Decode(Name);
    if (Fmt_From_File(Name, 0) != fmtEtc)
        t = drop_ext(t);
    if (t.size() > 5 && pfn::Has_Sequence_Prefix(t))
        t.erase(0, 5);
    if (t.size() > Head_Length && (new_form(t) || old_form(t)))
        t.erase(0, Head_Length);
    return pfn::Encode(t);
}

// ---- form tests ----

bool TDSP_Effect::Pfn_Is_New_Form(const String& Name)
{
    return new_form(pfn::Decode(Name));
}

bool TDSP_Effect::Pfn_Is_Old_Form(const String& Name)
{
    return old_form(pfn::Decode(Name));
}

// Expects a name without folder and sequence prefix, as the positions count from its start. For
// PDF, QVR and unknown kinds the extension stays on and counts towards the 75 characters: a bare
// head with ".pdf" passes, while one with ".jpg" is cut to 74 and fails.
bool TDSP_Effect::Pfn_Is_Print_Name(const String& Name) const
{
    Text t = pfn::Decode(Name);
    const TFormat k = Fmt_From_File(Name, 0);
    if (k != fmtPDF && k != fmtQVR && k != fmtEtc)
        t = drop_ext(t);
    return t.size() >= 75 && (new_form(t) || old_form(t));
}

// ---- compose and parse ----

String TDSP_Effect::Pfn_Compose(TFormat Format, TPrintStyle Style, TPaper_Size Id, TUnit Unit,
                                TPaperMaterial Finish, TBorderStyle Border, int32_t BorderColor,
                                int32_t Width, TFullStyle Fit, int32_t DPI, double CenterX, double CenterY,
                                TRetouchType Retouch, TPhoto_Date Date, TCMYD_Orvo CMYD, int32_t Copies,
                                int CountTag, const String& PhotoName) const
{
    // For a known file kind the result has no extension, as Pfn_Name_Part drops it; the caller
    // appends one, as recompose does.
    return compose_head(*this, Format, Style, Id, Unit, Finish, Border, BorderColor, Width, Fit, DPI, CenterX,
                        CenterY, Retouch, Date, CMYD, Copies, CountTag) +
           Pfn_Name_Part(PhotoName);
}

// Reads the head position by position into o and stops at the first field that does not fit. The
// fields read before a failure stay written, so o is only meaningful on true. The work is done on
// an upper-case copy, so letter case does not matter, but PhotoName also comes out in upper case,
// with its extension still on.
bool TDSP_Effect::Pfn_Parse(const String& Name, TEditOptions& o) const
{
    const Text u = pfn::Upper(pfn::Decode(Name));
    if (u.size() < 75 || At(u, 74) != U'-')
        return false;
    const Text cat = Mid(u, 1, 5);
    if (cat == Lit("PHOTO") || cat == Lit("PRINT"))
        o.PrintStyle = prsNormal;
    else if (cat == Lit("PHOTP"))
        o.PrintStyle = prsPremium;
    else if (cat == Lit("PHOTS"))
        o.PrintStyle = prsSmart;
    else
        return false;
    o.Format = Fmt_From_File(Name, 0);
    // The paper code is not checked: whatever id the lookup gives is kept and the parse goes on.
    o.PaperSize = Paper_Id_By_File_Code(pfn::Encode(Mid(u, 6, 8)));
    const char32_t unit = At(u, 14);
    if (unit == U'I')
        o.Units = unInch;
    else if (unit == U'M')
        o.Units = unmm;
    else
        return false;

    // The composer writes the "any finish" code "????" in the current form, where position 18 is "?" and
    // not "_"; only the seven-character "???????" is the older word.
    const bool any_finish = Mid(u, 15, 4) == Lit("????") && Mid(u, 15, 7) != Lit("???????");
    // Two layouts share positions 15 to 21. The current one has a finish code ending in "_" at 18,
    // then the retouch letter and the date code; the older one is a single seven-letter word.
    // "REFLEX_" has "L" at 18 and "RECEPT_" has "E", so neither is taken for the current layout.
    if (At(u, 18) == U'_' || any_finish) {
        const Text fin = Mid(u, 15, 4);
        int f = -1;
        // The codes come from the same function the composer uses, so a changed finish code is
        // written and read alike. There is no break: if two finishes shared a code, the last one
        // would win.
        for (int i = 0; i <= pDnCare; ++i)
            if (fin == pfn::Upper(Lit(Pfn_Finish_Code(static_cast<TPaperMaterial>(i)))))
                f = i;
        if (f < 0)
            return false;
        o.PaperMaterial = static_cast<TPaperMaterial>(f);
        int r = -1;
        // These letters are compared as they are, without Upper, so a retouch letter has to be an
        // upper-case letter or a sign without case to be found in u.
        for (int i = 0; i <= rtSF9; ++i)
            if (At(u, 19) == static_cast<char32_t>(Pfn_Retouch_Letter(static_cast<TRetouchType>(i))[0]))
                r = i;
        if (r < 0)
            return false;
        o.RetouchType = static_cast<TRetouchType>(r);
        // Unlike the fields around it, the date never fails the parse: anything but "D_" counts as
        // off.
        o.DateType = Mid(u, 20, 2) == Lit("D_") ? dtDateOn : dtDateOff;
    } else {
        const Text word = Mid(u, 15, 7);
        if (word == Lit("REFLEX_"))
            o.PaperMaterial = pGlossy;
        else if (word == Lit("RECEPT_"))
            o.PaperMaterial = pMatt;
        else if (word == Lit("???????"))
            o.PaperMaterial = pDnCare;
        else
            return false;
        // The older words hold no retouch letter, so sharpening is assumed. DateType is not
        // written on this path and keeps what the caller had in o.
        o.RetouchType = rtSharpen;
    }

    const Text bs = Mid(u, 22, 2);
    if (bs == Lit("BY"))
        o.BorderStyle = bsBorderYes;
    else if (bs == Lit("BZ"))
        o.BorderStyle = bsBorderYesEx;
    else if (bs == Lit("BN"))
        o.BorderStyle = bsBorderNo;
    else
        return false;
    if (Mid(u, 24, 2) != Lit("BC"))
        return false;
    // Read as "$" and the six characters by the number rules, which trim, so "FFFF  " is 65535. Six hex
    // digits are never negative: -1 marks a field that is no number.
    const int32_t colour = Str_To_Int_Def("$" + pfn::Encode(Mid(u, 26, 6)), -1);
    if (colour < 0)
        return false;
    o.BorderColor = colour;
    if (Mid(u, 32, 2) != Lit("BW"))
        return false;
    o.BorderWidth = number_field(Mid(u, 34, 3));
    const Text fit = Mid(u, 37, 2);
    if (fit == Lit("FI"))
        o.FullStyle = fsImage;
    else if (fit == Lit("FP"))
        o.FullStyle = fsPaper;
    else if (fit == Lit("FN"))
        o.FullStyle = fsNoResize;
    else
        return false;
    if (At(u, 39) != U'D')
        return false;
    o.DPI = number_field(Mid(u, 40, 3));
    if (At(u, 43) != U'X')
        return false;
    // Characters that are not digits count as zeros, so a damaged centre does not fail the parse.
    // "05000" gives 0.5, and "99999" would give 9.9999: the range is not limited here, and the
    // renderers clamp to 0 to 1 before use.
    o.CenterX = Str_To_Int(Str_Zero_Non_Digits(pfn::Encode(Mid(u, 44, 5)))) / 10000.0;
    if (At(u, 49) != U'Y')
        return false;
    o.CenterY = Str_To_Int(Str_Zero_Non_Digits(pfn::Encode(Mid(u, 50, 5)))) / 10000.0;

    // The three R, G and B values of an older name are not converted; it simply gets no
    // correction. An older name rewritten through recompose therefore comes out in the current
    // form with a zero correction.
    if (old_form(u))
        o.CMYD = 0;
    else if (new_form(u)) {
        int8_t c, m, y, d;
        if (!hex_pair(Mid(u, 56, 2), c) || !hex_pair(Mid(u, 59, 2), m) || !hex_pair(Mid(u, 62, 2), y) ||
            !hex_pair(Mid(u, 65, 2), d))
            return false;
        o.CMYD = Prn_CMYD_Pack(c, m, y, d);
    } else
        return false;

    const Text tag = Mid(u, 67, 3);
    if (tag != Lit("CNT") && tag != Lit("CNS"))
        return false;
    o.Skip = tag == Lit("CNS");
    o.Count = number_field(Mid(u, 70, 4));
    o.PhotoName = pfn::Encode(Mid(u, 75));
    return true;
}

// Options are reset first, so on false they hold the defaults plus whatever was read before the
// parse stopped. Normalising strips the folder and sequence prefix that Pfn_Parse cannot skip.
bool TDSP_Effect::Pfn_Read_Options(const String& FileName, TEditOptions& Options)
{
    Options = TEditOptions();
    return Pfn_Parse(Pfn_Normalize(FileName, 0), Options);
}

// ---- normalise, count, describe ----

String TDSP_Effect::Pfn_Normalize(const String& FileName, int Mode)
{
    // Mode 0 returns the print name without folder and sequence prefix; any other mode returns
    // what follows the head. A name that is no print name comes back as Pfn_Convert_Foreign left
    // it, still with its sequence prefix, so a returned text is no proof of the form.
    if (FileName.empty())
        return String();
    const String full = pfn::Encode(back_print_cut(pfn::Decode(FileName)));
    const String file = Pfn_Plain_Name(full);
    if (file.empty())
        return String();
    // The conversion gets both the bare name and the path with its folder, the back-print tail
    // already cut from both. Its result then goes through the same prefix and form tests as an
    // ordinary name.
    const String conv = Pfn_Convert_Foreign(0, file, full);
    Text t = pfn::Decode(conv);
    if (t.size() <= 5)
        return conv;
    if (pfn::Has_Sequence_Prefix(t))
        t.erase(0, 5);
    const String rest = pfn::Encode(t);
    if (!Pfn_Is_Print_Name(rest))
        return conv;
    return Mode == 0 ? rest : pfn::Encode(Mid(t, 75));
}

// Reads the count from its place without a full parse. The name must carry five characters before
// the head, so the count at 70 to 73 stands at 75 to 78 here. Copies is 0 whenever the result is
// false.
bool TDSP_Effect::Pfn_Get_Count(const String& FileName, int32_t& Copies) const
{
    const Text file = pfn::Decode(Pfn_Plain_Name(FileName));
    Copies = 0;
    if (file.size() <= 5 || !Pfn_Is_Print_Name(pfn::Encode(file.substr(5))))
        return false;
    Copies = number_field(Mid(file, 75, 4));
    return true;
}

// Joins paper code, finish, border, fit and count, and gives an empty text when the name does not
// parse. Finishes outside the switch and fsNoResize add no word. The count follows without a
// space: three glossy borderless copies with image fit end in " 유광 무테 이미지풀3장".
String TDSP_Effect::Pfn_Describe(const String& FileName)
{
    TEditOptions o;
    if (!Pfn_Parse(Pfn_Normalize(FileName, 0), o))
        return String();
    String s = Paper_File_Code(o.PaperSize);
    const char* finish = nullptr;
    switch (o.PaperMaterial) {
    case pGlossy:
        finish = "유광";
        break;
    case pMatt:
        finish = "무광";
        break;
    case pCoatGlo:
        finish = "유광코팅";
        break;
    case pCoatMat:
        finish = "무광코팅";
        break;
    case pCoatNon:
        finish = "코팅안함";
        break;
    default:
        break;
    }
    if (finish)
        s += String(" ") + finish;
    s += o.BorderStyle == bsBorderNo ? " 무테" : " 유테";
    if (o.FullStyle == fsImage)
        s += " 이미지풀";
    else if (o.FullStyle == fsPaper)
        s += " 페이퍼풀";
    return s + std::to_string(o.Count) + "장";
}

// ---- edits ----

namespace {

// The route of the edits that change a parsed field: split the path, parse, let mutate alter the
// options or refuse, then write the whole head anew. NewPath is set only on success. Since all of
// the head is rewritten, older finish words and the older colour form turn into the current ones,
// and the photo name takes the upper case the parser gives it.
template <typename Mutate>
bool recompose(const TDSP_Effect& e, const String& Path, Mutate mutate, String& NewPath)
{
    const NameSplit s = split_path(Path);
    const String print_name = pfn::Encode(s.PrintName);
    TEditOptions o;
    if (!e.Pfn_Is_Print_Name(print_name) || !e.Pfn_Parse(print_name, o))
        return false;
    if (!mutate(o))
        return false;
    Text out = s.Folder + s.Prefix;
    if (o.Format == fmtEtc) {
        // The file-kind table does not know the extension: keep the category word that parsed and the
        // extension as it stood, so the new name still parses and the file keeps its kind.
        const Text ext = ext_of(Mid(s.FileName, 80));
        // PhotoName still ends with the extension, in upper case, while ext has the case of the
        // file. It is therefore removed by length and ext is added back as it stood.
        Text photo = pfn::Decode(o.PhotoName);
        if (!ext.empty() && photo.size() >= ext.size())
            photo.erase(photo.size() - ext.size());
        Text head = pfn::Decode(compose_head(e, fmtJpg, o.PrintStyle, o.PaperSize, o.Units, o.PaperMaterial,
                                             o.BorderStyle, o.BorderColor, o.BorderWidth, o.FullStyle, o.DPI,
                                             o.CenterX, o.CenterY, o.RetouchType, o.DateType, o.CMYD, o.Count,
                                             o.Skip ? 1 : 0));
        // fmtJpg always yields a five-character word, so the old word replaces it without moving
        // any field.
        head.replace(0, 5, s.PrintName.substr(0, 5));
        out += head + photo + ext;
    } else {
        out += pfn::Decode(e.Pfn_Compose(o.Format, o.PrintStyle, o.PaperSize, o.Units, o.PaperMaterial,
                                         o.BorderStyle, o.BorderColor, o.BorderWidth, o.FullStyle, o.DPI,
                                         o.CenterX, o.CenterY, o.RetouchType, o.DateType, o.CMYD, o.Count,
                                         o.Skip ? 1 : 0, o.PhotoName));
        // Pfn_Compose has dropped the extension, so the one from the file-kind table is added; the
        // original spelling is not carried over.
        out += pfn::Decode(Fmt_Row(o.Format).Ext());
    }
    NewPath = pfn::Encode(out);
    return true;
}

// A crop centre belongs to one layout, so the edits that change paper size, fit or border put it
// back to the middle. Retouch and date edits leave it alone.
void reset_crop(TEditOptions& o)
{
    o.DPI = 10;
    o.CenterX = 0.5;
    o.CenterY = 0.5;
}

// In-place edits: the name must parse like the recompose edits; then characters are replaced.
template <typename Change>
bool in_place(const TDSP_Effect& e, const String& Path, Change change, String& NewPath)
{
    // After the split the edit works on FileName alone; Prefix and PrintName are then out of date
    // and must not be used for the result. As only single characters change, the case of the photo
    // name and the extension survive, which recompose does not promise.
    NameSplit s = split_path(Path);
    const String print_name = pfn::Encode(s.PrintName);
    TEditOptions o;
    if (!e.Pfn_Is_Print_Name(print_name) || !e.Pfn_Parse(print_name, o))
        return false;
    if (!change(s.FileName))
        return false;
    NewPath = pfn::Encode(s.Folder + s.FileName);
    return true;
}

// Overwrites as many characters as it is given, starting at a position counted from 1, so the
// length stays the same. The text must be ASCII, because its byte count is used as the character
// count. A name that passed the form test has at least 80 characters with its prefix, enough for
// the last place written, 78.
void put(Text& t, size_t pos, const String& ascii)
{
    t.replace(pos - 1, ascii.size(), pfn::Decode(ascii));
}

} // namespace

bool TDSP_Effect::Pfn_Set_Size(const String& Path, TPaper_Size Id, String& NewPath) const
{
    return recompose(
        *this, Path,
        [&](TEditOptions& o) {
            o.PaperSize = Id;
            reset_crop(o);
            return true;
        },
        NewPath);
}

bool TDSP_Effect::Pfn_Set_Retouch(const String& Path, TRetouchType Retouch, String& NewPath) const
{
    // The parser looks for retouch letters up to rtSF9, so a later value would give a name that
    // cannot be read back.
    if (Retouch > rtSF9)
        return false;
    return recompose(
        *this, Path,
        [&](TEditOptions& o) {
            o.RetouchType = Retouch;
            return true;
        },
        NewPath);
}

bool TDSP_Effect::Pfn_Set_Date(const String& Path, TPhoto_Date Date, String& NewPath) const
{
    return recompose(
        *this, Path,
        [&](TEditOptions& o) {
            o.DateType = Date;
            return true;
        },
        NewPath);
}

bool TDSP_Effect::Pfn_Set_Fit(const String& Path, TFullStyle Fit, String& NewPath) const
{
    if (Fit > fsNoResize)
        return false;
    return recompose(
        *this, Path,
        [&](TEditOptions& o) {
            o.FullStyle = Fit;
            reset_crop(o);
            return true;
        },
        NewPath);
}

bool TDSP_Effect::Pfn_Set_Border(const String& Path, TBorderStyle Border, int32_t Color, int32_t Width,
                                 String& NewPath) const
{
    // Wider values would push every later field of the head out of place.
    if (Border > bsBorderNo || Width < 0 || Width > 999 || Color < 0 || Color > 0xFFFFFF)
        return false;
    // Colour and width are written even for bsBorderNo, because the head keeps fixed places for
    // them.
    return recompose(
        *this, Path,
        [&](TEditOptions& o) {
            o.BorderStyle = Border;
            o.BorderColor = Color;
            o.BorderWidth = Width;
            reset_crop(o);
            return true;
        },
        NewPath);
}

bool TDSP_Effect::Pfn_Set_Count(const String& Path, int32_t Copies, String& NewPath) const
{
    // The field has four places, 75 to 78 with the prefix counted. Zero is allowed and does not
    // set the skip mark, which has a character of its own.
    if (Copies < 0 || Copies > 9999)
        return false;
    return in_place(
        *this, Path,
        [&](Text& f) {
            put(f, 75, pad(Copies, 4));
            return true;
        },
        NewPath);
}

bool TDSP_Effect::Pfn_Toggle_Skip(const String& Path, String& NewPath) const
{
    return in_place(
        *this, Path,
        [&](Text& f) {
            // Position 74 is the last letter of CNS or CNT, index 73 in the string. Switching skip
            // off raises a count of 0000 to 0001, so the photo comes back with at least one copy:
            // CNS0000 becomes CNT0001, and a second toggle gives CNS0001, leaving the count as it
            // is.
            if (At(f, 74) == U'S') {
                f[73] = U'T';
                if (Mid(f, 75, 4) == Lit("0000"))
                    put(f, 75, "0001");
            } else
                f[73] = U'S';
            return true;
        },
        NewPath);
}

bool TDSP_Effect::Pfn_Set_CMYD(const String& Path, TCMYD_Orvo CMYD, String& NewPath) const
{
    const String c = Pfn_Hex_Byte(CMYD_Part(CMYD, 0)), m = Pfn_Hex_Byte(CMYD_Part(CMYD, 1)),
                 y = Pfn_Hex_Byte(CMYD_Part(CMYD, 2)), d = Pfn_Hex_Byte(CMYD_Part(CMYD, 3));
    return in_place(
        *this, Path,
        [&](Text& f) {
            const Text pn = f.substr(5);
            // In the current form only the digit pairs are replaced. An older name has its twelve
            // places from 60 on overwritten whole, letters included, which turns it into the
            // current form without moving the tag and count behind them.
            if (new_form(pn)) {
                put(f, 61, c);
                put(f, 64, m);
                put(f, 67, y);
                put(f, 70, d);
            } else
                put(f, 60, "C" + c + "M" + m + "Y" + y + "D" + d);
            return true;
        },
        NewPath);
}

// psNone stands for a name that is not a print name or does not parse.
TPaper_Size TDSP_Effect::Pfn_Get_Size(const String& Path) const
{
    const String pn = pfn::Encode(split_path(Path).PrintName);
    TEditOptions o;
    return Pfn_Is_Print_Name(pn) && Pfn_Parse(pn, o) ? o.PaperSize : psNone;
}

// Falls back to rtSharpen, the same value the older finish words get, so the caller cannot tell a
// failed parse from a real sharpen setting.
TRetouchType TDSP_Effect::Pfn_Get_Retouch(const String& Path) const
{
    const String pn = pfn::Encode(split_path(Path).PrintName);
    TEditOptions o;
    return Pfn_Is_Print_Name(pn) && Pfn_Parse(pn, o) ? o.RetouchType : rtSharpen;
}

// The name has to parse first; then the same character that Pfn_Toggle_Skip flips is read, so the
// two agree.
bool TDSP_Effect::Pfn_Is_Skip(const String& Path) const
{
    const NameSplit s = split_path(Path);
    const String pn = pfn::Encode(s.PrintName);
    TEditOptions o;
    return Pfn_Is_Print_Name(pn) && Pfn_Parse(pn, o) && At(s.FileName, 74) == U'S';
}
