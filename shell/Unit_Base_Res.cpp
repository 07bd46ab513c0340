/*
 * Fills the catalogue's category lists from the shop's resource index and turns their lines into
 * framed thumbnails in a palette. Base_Res_Index_Load fetches the index and hands each category's
 * path to Base_Res_List_Load, which keeps the lines Base_Res_Line_Accept approves and rewrites.
 * Base_Res_Thumbs_Build later splits those rewritten lines again, so both sides must agree on the
 * token layout. Token positions in the rule tables count from 1, hence the "- 1" at each lookup.
 */
#include "Unit_Base_Res.h"

#include <QLabel>
#include <QString>

#include <algorithm>
#include <filesystem>

#include "Application.h"
#include "Unit_Base_Text.h"
#include "VCL_DivIvivad_Base_Tpl.h"
#include "VCL_ImgList.h"
#include "_xGraphics.h"
#include "_xGraphics_Image.h"
#include "_xSysUtils.h"

using namespace base_text;

TRes_Lists Res_Lists;

namespace {

// The order must follow TRes_Category, because index i stands for category i + 1: "Layout" at
// index 5 gives 6, which is rcLayout.
const char* const Category_Words[12] = {"Font",    "Frame", "Line",      "Symbol", "Shape",      "Layout",
                                        "Product", "Icon",  "InfoGraph", "Vector", "BackGround", "Photo"};

// Token counts of accepted list lines: exact, or at least Min when Exact is 0.
struct TListRule
{
    int Exact;
    int Min;
};

// Each rule guarantees at least six tokens, which the fixed positions used in Base_Res_Line_Accept
// depend on.
TListRule list_rule(uint8_t c)
{
    switch (c) {
    case rcFont:
        return {6, 0};
    case rcFrame:
    case rcIcon:
    case rcBackGround:
    case rcPhoto:
        return {8, 0};
    case rcLayout:
        return {10, 0};
    default:
        return {0, 6};
    }
}

// The palette's columns: token count of a line with a thumbnail, the thumbnail and file tokens, the group.
struct TPaletteRule
{
    int Count;
    int Thumb;
    int File;
    int Group;
};

// False for fonts and unknown categories, which get no palette items. Count is exact here, so a
// Line entry with seven tokens passes list_rule yet gets no thumbnail.
bool palette_rule(uint8_t c, TPaletteRule& r)
{
    switch (c) {
    case rcFrame:
        r = {8, 5, 6, 4};
        return true;
    case rcLine:
    case rcSymbol:
    case rcShape:
    case rcProduct:
    case rcInfoGraph:
    case rcVector:
        r = {6, 5, 6, 4};
        return true;
    case rcLayout:
        r = {10, 5, 6, 2};
        return true;
    case rcIcon:
        r = {8, 6, 7, 4};
        return true;
    case rcBackGround:
    case rcPhoto:
        r = {8, 6, 7, 2};
        return true;
    default:
        return false;
    }
}

// Makes a list path joinable to a base address: "\res\a.txt" becomes "res/a.txt". One leading
// slash is removed, not several.
String normalise_path(String p)
{
    std::replace(p.begin(), p.end(), '\\', '/');
    if (!p.empty() && p[0] == '/')
        p.erase(0, 1);
    return p;
}

int to_number(const String& s)
{
    bool ok = false;
    const int v = QString::fromStdString(Str_Trim(s)).toInt(&ok);
    return ok ? v : 0;
}

// A name that stays inside the folder it is joined to.
bool safe_name(const String& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == String::npos &&
           name.find('\\') == String::npos;
}

} // namespace

void Base_Res_Lists_Create()
{
    for (TStrings& l : Res_Lists)
        l.clear();
}

void Base_Res_Lists_Free()
{
    // Swapping with an empty temporary gives the memory back, which clear() need not do.
    for (TStrings& l : Res_Lists)
        TStrings().swap(l);
}

uint8_t Base_Res_Category(const String& word)
{
    const QString w = QString::fromStdString(Str_Trim(word));
    for (int i = 0; i < 12; ++i)
        if (w.compare(QLatin1String(Category_Words[i]), Qt::CaseInsensitive) == 0)
            return uint8_t(i + 1);
    return rcNone;
}

// Index lines need exactly two parts, a category word and a list path. Categories the index does
// not name keep their previous contents; when one is named twice, the later line replaces the
// earlier list.
void Base_Res_Index_Load(const String& index_url, TRes_Lists& lists)
{
    if (index_url.find("://") == String::npos)
        return;
    TStrings lines;
    Base_Http_Get_Text(index_url, lines);
    for (const String& line : lines) {
        const std::vector<String> parts = Str_Split(line, "::");
        if (parts.size() != 2)
            continue;
        const uint8_t c = Base_Res_Category(parts[0]);
        if (c == rcNone)
            continue;
        Base_Res_List_Load(c, index_url, Str_Trim(parts[1]), lists[size_t(c - 1)]);
    }
}

// Writes out only when the line is accepted. The count is checked before any token is touched, so
// the positions below exist.
bool Base_Res_Line_Accept(uint8_t c, const String& base, const String& line, String& out)
{
    const String trimmed = Str_Trim(line);
    if (trimmed.rfind("//", 0) == 0)
        return false;
    std::vector<String> t = Str_Split(trimmed, "::");
    for (String& s : t)
        s = Str_Trim(s);
    const TListRule rule = list_rule(c);
    const int n = int(t.size());
    if (rule.Exact ? n != rule.Exact : n < rule.Min)
        return false;
    auto absolute = [&](int k) { t[size_t(k - 1)] = base + t[size_t(k - 1)]; };
    switch (c) {
    case rcFont:
        absolute(6);
        break;
    case rcIcon:
    case rcPhoto:
        absolute(6);
        absolute(7);
        break;
    case rcBackGround:
        // Token 5 is a folder here and stays relative, since both addresses are built from it:
        // folder "sky" and name "a.jpg" give base + "sky/a.jpg".
        t[5] = base + t[4] + "/" + t[5];
        t[6] = base + t[4] + "/" + t[6];
        break;
    default:
        absolute(5);
        absolute(6);
        break;
    }
    out.clear();
    for (size_t i = 0; i < t.size(); ++i)
        out += (i ? " :: " : "") + t[i];
    return true;
}

void Base_Res_List_Load(uint8_t c, const String& index_url, const String& list_path, TStrings& list)
{
    // Cleared before any check, so an unknown category or a failed fetch leaves an empty list
    // rather than an old one.
    list.clear();
    if (c < 1 || c > 12)
        return;
    const String url = Url_Base(index_url) + normalise_path(list_path);
    TStrings lines;
    if (!Base_Http_Get_Text(url, lines))
        return;
    // Item addresses are relative to the list's own location, not to that of the index.
    const String base = Url_Base(url);
    for (const String& line : lines) {
        String out;
        if (Base_Res_Line_Accept(c, base, line, out))
            list.push_back(out);
    }
}

String Base_Res_Thumb_File(uint8_t c, const String& folder, const TStrings& t)
{
    TPaletteRule r;
    if (!palette_rule(c, r) || int(t.size()) != r.Count)
        return String();
    const String& address = t[size_t(r.Thumb - 1)];
    String name = Url_To_Flat_Name(address);
    // Photos are stored under the plain file name with any query cut off, so "a.jpg?v=2" is kept
    // as "a.jpg"; the other categories derive the name from the whole address.
    if (c == rcPhoto) {
        name = Url_File_Name(address, false);
        name = name.substr(0, name.find('?'));
    }
    return safe_name(name) ? folder + name : String();
}

// A line that fails at any step is skipped and the rest go on. The status label may be null, the
// palette may not. Pending events run after each added item, so the palette, lines and label must
// stay alive and unchanged by handlers until this returns.
void Base_Res_Thumbs_Build(uint8_t c, TImgList* palette, const String& folder, QLabel* status, TColor border,
                           int32_t height, const TStrings& lines)
{
    TPaletteRule r;
    if (lines.empty() || !palette || !palette_rule(c, r))
        return;
    const size_t total = lines.size();
    for (size_t i = 0; i < total; ++i) {
        if (status)
            Base_Status_Text("Gen Resource " + std::to_string(i + 1) + "/" + std::to_string(total), status);
        std::vector<String> t = Str_Split(lines[i], "::");
        for (String& s : t)
            s = Str_Trim(s);
        const String local = Base_Res_Thumb_File(c, folder, t);
        if (local.empty())
            continue;
        std::error_code ec;
        // create_directories returns false for a folder that already exists, so is_directory has
        // to be asked first.
        const bool folder_ok =
            std::filesystem::is_directory(folder, ec) || std::filesystem::create_directories(folder, ec);
        // A thumbnail already on disk is reused without asking the server. The download's result
        // needs no check, because a missing file fails to load just below.
        if (folder_ok && !std::filesystem::exists(local, ec))
            Base_Http_Get_File(t[size_t(r.Thumb - 1)], local, Base_Thumb_Max_Bytes);
        TBitmap picture;
        if (!Img_Load_File(local, &picture, 0) || picture.Width() <= 0 || picture.Height() <= 0)
            continue;
        TBitmap thumb;
        Bmp_Resample_Height(&picture, &thumb, height);
        if (thumb.Width() <= 0 || thumb.Height() <= 0)
            continue;
        // TColor holds red in its lowest byte, while the pixel wants it above green and blue, so
        // the outer bytes swap and alpha is set to opaque: 0x00FF8040 becomes 0xFF4080FF.
        const uint32_t px =
            0xFF000000u | ((border & 0xFF) << 16) | (border & 0xFF00) | ((border >> 16) & 0xFF);
        const int w = thumb.Width(), h = thumb.Height();
        Bmp_Fill_Rect(&thumb, Rect(0, 0, w - 1, 0), px);
        Bmp_Fill_Rect(&thumb, Rect(0, h - 1, w - 1, h - 1), px);
        Bmp_Fill_Rect(&thumb, Rect(0, 0, 0, h - 1), px);
        Bmp_Fill_Rect(&thumb, Rect(w - 1, 0, w - 1, h - 1), px);
        const String& file = t[size_t(r.File - 1)];
        String text;
        // A name that cannot be decoded is shown as it stands in the address.
        if (!Tpl_Url_Decode(Url_File_Name(file, true), text))
            text = Url_File_Name(file, true);
        // Token 9 exists because Base_Res_Thumb_File has already insisted on exactly ten tokens
        // for a layout.
        const int extra = c == rcLayout ? to_number(t[8]) : 1;
        palette->Item_Add(1, t[size_t(r.Group - 1)], to_number(t[2]), text, file, &thumb, extra);
        Application_ProcessMessages();
    }
}

// Collects the distinct values of one column, sorted without regard to case. Unlike the palette
// columns, k counts from 0: n = 6 and k = 3 read the fourth token of six-token lines. Of values
// differing only in case, the first spelling met is kept.
void Base_Res_Themes(const TStrings& lines, int32_t n, int32_t k, TStrings& out)
{
    out.clear();
    if (k < 0 || k + 1 > n)
        return;
    for (const String& line : lines) {
        const std::vector<String> t = Str_Split(line, "::");
        if (int32_t(t.size()) != n)
            continue;
        const String value = Str_Trim(t[size_t(k)]);
        if (!Base_List_Contains(out, value))
            out.push_back(value);
    }
    std::sort(out.begin(), out.end(), [](const String& a, const String& b) {
        return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
    });
}

// Trims both sides and ignores case, scanning the whole list in the worst case.
bool Base_List_Contains(const TStrings& list, const String& text)
{
    const QString t = QString::fromStdString(Str_Trim(text));
    for (const String& l : list)
        if (QString::fromStdString(Str_Trim(l)).compare(t, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void Base_Status_Text(const String& text, QLabel* status)
{
    if (!status)
        return;
    status->setText(QString::fromStdString(text));
    // Draws at once instead of waiting for the event loop, so progress shows while the caller is
    // still busy in its loop.
    status->repaint();
}
