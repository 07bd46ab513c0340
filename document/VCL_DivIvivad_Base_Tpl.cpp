/*
 * Reads template text into pages and documents and turns palette pages into icon lists. Tpl_Load
 * fetches the text from a resource or a file, converts it from code page 949 to UTF-8 and hands
 * the lines to Tpl_Parse, where a TTpl_Parser looks up each line's keyword and writes its value
 * into the open session, page or object. The value parsers are lenient on purpose-built text such
 * as "12.5mm", and most refused lines are skipped with a warning in one shared list, which the
 * next Tpl_Load or Tpl_Parse empties. Further down, separate helpers search session lines, decode
 * URLs, read frame windows and draw the icons.
 */
#include "VCL_DivIvivad_Base_Tpl.h"

#include "VCL_DivIvivad_Adjust.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_DivIvivad_Base_Render.h"
#include "VCL_DivIvivad_Base_Shape.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_ImgList.h"
#include "_xGraphics.h"

#include <QDirIterator>
#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// A row's position must equal its code, because Tpl_Keyword_Name indexes the table by code while
// Tpl_Find_Keyword searches it by text. Row 0 is skipped in the search, and the rows of blanks
// cannot match since lines are trimmed first.
const TrwInfo Tpl_Keywords[Tpl_Keyword_Rows] = {
    {0, ""},          {1, "//"},       {2, ","},         {3, "          "}, {4, "                    "},
    {5, "[Session]"}, {6, "[Page]"},   {7, "[Object]"},  {8, "[PiP]"},      {9, ": "},
    {10, ";"},        {11, "Name"},    {12, "Hint"},     {13, "Unit"},      {14, "Dim"},
    {15, "Color"},    {16, "Price"},   {17, "Attr"},     {18, "Selected"},  {19, "Layer"},
    {20, "Lock"},     {21, "Resize"},  {22, "PtsCnt"},   {23, "Pts"},       {24, "Angle"},
    {25, "OutLine"},  {26, "PiPInfo"}, {27, "TextInfo"}, {28, "DimWH"},     {29, "PrevScale"},
    {30, "PtUnit"},   {31, "PtOfs"},   {32, "PtCtrl"},   {33, "ZoomXY"},    {34, "Bmp"},
    {35, "GenPts"},
};

// Tpl_GenPts finds a row by name and takes its ID. "None" has ID 0, so it is treated like a name
// that is not in the table.
const TShapeRec Tpl_Shapes[Tpl_Shape_Rows] = {
    {0, "None"},   {1, "Rect"},    {2, "RRect"}, {3, "SRect"},    {4, "Triangle"},
    {5, "LBlock"}, {6, "Polygon"}, {7, "Star"},  {8, "HelpRect"}, {9, "HelpCircle"},
};

namespace {

// The index is the session code, so entries cannot be reordered. Codes from 34 up get their names
// computed in Tpl_Session_Name, which repeats the 34 as its limit.
const char* const Session_Names[34] = {
    "AlbumCS", "AlbumMC", "AlbumPA", "AlbumMN", "RScreen", "PhBoard", "Calndar", "PhFancy", "IDPhoto",
    "PhLarge", "PhPhoto", "PPuzzle", "UVPrint", "PhFrame", "BBBoard", "PhStand", "PhTable", "Greetng",
    "Package", "BbyCard", "PmStand", "PNimbel", "MugCups", "TShirts", "Shuffle", "SprngPB", "PhLargF",
    "UVPrinF", "VespraM", "MetalAc", "CharPtb", "CharCal", "PhTmplt", "RingCal",
};

// Shared by the whole program. Functions that do not clear it, such as Tpl_Find_Session_Line and
// Tpl_Parse_Frame_Wins, add to whatever is already there, and calls that write to it must not run
// at the same time.
std::vector<String> g_warnings;

// Line numbers count from 1; 0 marks a message that belongs to no line and gets no prefix.
void warn(int line, const String& text)
{
    g_warnings.push_back(line > 0 ? "line " + std::to_string(line) + ": " + text : text);
}

// Cuts control characters as well as blanks. The cast to unsigned char matters: without it the
// bytes of UTF-8 text above 0x7F could be negative and would be cut as blanks.
String trim(std::string_view s)
{
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ')
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ')
        --b;
    return String(s.substr(a, b - a));
}

// Works byte by byte, so it is meant for matching keywords, not for changing the case of
// multi-byte text. toupper needs the unsigned cast, as negative values are outside its domain.
String upper(std::string_view s)
{
    String u(s);
    for (char& c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

bool contains_ci(std::string_view text, std::string_view what)
{
    return upper(text).find(upper(what)) != String::npos;
}

// The length test comes first, so texts of different length are told apart without making two
// upper-case copies.
bool equal_ci(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && upper(a) == upper(b);
}

// Whole-text conversion: the strict conversions of the format.
bool strict_int(const String& text, int32_t& v)
{
    const String t = trim(text);
    if (t.empty())
        return false;
    // strtoll sets errno on overflow but does not reset it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(t.c_str(), &end, 10);
    // The end pointer must reach the terminator, so "12a" is refused. The range is tested on the
    // wider type before the cast to 32 bits; v is left untouched on failure.
    if (errno != 0 || *end != 0 || n < INT32_MIN || n > INT32_MAX)
        return false;
    v = static_cast<int32_t>(n);
    return true;
}

bool strict_float(const String& text, float& v)
{
    const String t = trim(text);
    if (t.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    // strtod also accepts "inf" and "nan", which isfinite turns away.
    if (errno != 0 || *end != 0 || !std::isfinite(d))
        return false;
    v = static_cast<float>(d);
    return true;
}

// Splits at runs of blanks and control characters, so neither leading, trailing nor doubled blanks
// produce empty words.
std::vector<String> words(std::string_view s)
{
    std::vector<String> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ')
            ++i;
        size_t j = i;
        while (j < s.size() && static_cast<unsigned char>(s[j]) > ' ')
            ++j;
        if (j > i)
            out.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Names are at most 32 characters.
template <size_t N> void set_name(ShortStr<N>& dst, const String& value)
{
    dst.Set(trim(value));
}

} // namespace

// Returns the live list, not a copy: the next Tpl_Load or Tpl_Parse empties it, so a caller that
// wants to keep the messages must copy them first.
const std::vector<String>& Tpl_Warnings()
{
    return g_warnings;
}

// ---- value parsers ---------------------------------------------------------------------------------------

float Tpl_Str_To_Float(const String& Text, bool* Ok)
{
    // Units and other letters are dropped before conversion, so "12.5mm" gives 12.5. The exponent
    // letter goes too: "1e5" is read as 15.
    String kept;
    for (char c : Text)
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+')
            kept += c;
    if (Ok)
        *Ok = true;
    // Text without a digit, point or sign counts as a valid 0, with Ok left true. Ok becomes false
    // only when what was kept is not a number, for instance "1-2".
    if (kept.empty())
        return 0.0f;
    float v = 0;
    if (!strict_float(kept, v)) {
        if (Ok)
            *Ok = false;
        return 0.0f;
    }
    return v;
}

// Reads "x,y". "10,20" gives {10, 20}, and "10," gives {10, 10} because a blank second part
// repeats the first.
TFloatPoint Tpl_Parse_Point(const String& Text, bool* Ok)
{
    const String t = trim(Text);
    if (Ok)
        *Ok = true;
    const size_t comma = t.find(',');
    // A text without a comma is the point {0, 0}, and Ok stays true, so callers do not warn about
    // it.
    if (comma == String::npos)
        return TFloatPoint{0, 0};
    const String xs = t.substr(0, comma);
    String ys = t.substr(comma + 1);
    if (trim(ys).empty())
        ys = xs;
    bool ok_x = true, ok_y = true;
    const TFloatPoint p{Tpl_Str_To_Float(xs, &ok_x), Tpl_Str_To_Float(ys, &ok_y)};
    if (Ok)
        *Ok = ok_x && ok_y;
    return p;
}

// Looks for the unit anywhere in the text, in any case. The results are the indexes used by
// Tpl_Unit_Name: 0 pix, 1 cm, 2 inch, 3 mm. Text that names none of the first, second or fourth is
// taken as inch.
uint8_t Tpl_Unit_Of(const String& Text)
{
    const String u = upper(Text);
    if (u.find("PIX") != String::npos)
        return 0;
    if (u.find("MM") != String::npos)
        return 3;
    if (u.find("CM") != String::npos)
        return 1;
    return 2;
}

TColor Tpl_Parse_Color(const String& Text)
{
    const String t = trim(Text);
    // Exactly 6 or 8 hex digits are accepted; anything else, empty text included, becomes white
    // instead of an error. Eight digits still fit the 32-bit value.
    if ((t.size() != 6 && t.size() != 8) ||
        !std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return 0x00FFFFFF;
    const uint32_t v = static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
    const uint32_t a = t.size() == 8 ? v >> 24 : 0, r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    // The text runs red, green, blue while TColor keeps red in the lowest byte, so the outer two
    // are swapped: "FF8000" becomes 0x000080FF. With 8 digits the leading pair stays in the top
    // byte.
    return static_cast<TColor>((a << 24) | (b << 16) | (g << 8) | r);
}

uint8_t Tpl_Lock_Of(const String& Text)
{
    const String t = trim(Text);
    if (equal_ci(t, "LockRZ"))
        return plLockRZ;
    if (equal_ci(t, "LockMRZ"))
        return plLockMRZ;
    return plLockNone;
}

bool Tpl_Bool_Of(const String& Text)
{
    return equal_ci(trim(Text), "True");
}

namespace {

// Splits at the first and second ","; a missing "," leaves the field before it empty.
void split3(const String& v, String& a, String& b, String& rest)
{
    const size_t c1 = v.find(',');
    if (c1 == String::npos) {
        a.clear();
        b.clear();
        rest = v;
        return;
    }
    a = v.substr(0, c1);
    const size_t c2 = v.find(',', c1 + 1);
    if (c2 == String::npos) {
        b.clear();
        rest = v.substr(c1 + 1);
        return;
    }
    b = v.substr(c1 + 1, c2 - c1 - 1);
    rest = v.substr(c2 + 1);
}

bool parse_outline(const String& v, TPxOutLine& o)
{
    String shown, colour, width;
    split3(v, shown, colour, width);
    // Without a comma split3 puts the whole text in the last field. Here that lone text is the
    // shown flag, so "True" sets the flag, with width 0 and the white that an empty colour gives.
    if (v.find(',') == String::npos) {
        shown = v;
        width.clear();
    }
    bool ok = true;
    const float w = Tpl_Str_To_Float(trim(width), &ok);
    // The width is checked before anything is written, so a refused line leaves the outline as it
    // was.
    if (!ok)
        return false;
    o.Shown = Tpl_Bool_Of(shown) ? 1 : 0;
    o.Color = Tpl_Parse_Color(colour);
    o.Width = w;
    return true;
}

bool parse_textinfo(const String& v, TPxObj& o)
{
    String font, size, text;
    // Only the first two commas separate fields, so the text may contain commas: "Arial,12,Hello,
    // you" has the text "Hello, you".
    split3(v, font, size, text);
    bool ok = true;
    const float h = Tpl_Str_To_Float(trim(size), &ok);
    if (!ok)
        return false;
    // Reached only with a valid size. The line sets styles, alignment and both spacings back to
    // fixed defaults as well, not just the three values it carries.
    o.TextTag = 2;
    o.FontName.Set(trim(font));
    o.Pad2[0] = o.Pad2[1] = o.Pad2[2] = 0;
    o.FontHeight = h;
    o.FontStyles = 0;
    o.TextAlign = ptaLeft;
    o.CharSpacing = 100.0f;
    o.LineSpacing = 100.0f;
    // The text travels in code page 949 and is decoded with it; the buffer keeps its first 1,024 characters.
    Txt_From_Ansi(Utf8_To_Cp949(text + " "), o.Text);
    return true;
}

// Appends the point words of a line; refused beyond the list's 100 points.
bool parse_points(const String& line, TPxPts& pts)
{
    for (const String& w : words(line)) {
        // Tested before each write. Points stored before the list filled up stay, and a negative
        // count is refused because it would index before the array.
        if (pts.Count < 0 || pts.Count >= Pts_Max_Points)
            return false;
        bool ok = true;
        const TFloatPoint p = Tpl_Parse_Point(w, &ok);
        // An unreadable word still takes a place, as {0, 0}, so the points after it keep their
        // positions. Count grows across calls, which lets one list span several lines.
        pts.Pt[pts.Count++] = ok ? p : TFloatPoint{0, 0};
    }
    return true;
}

} // namespace

// Value is the shape name, the left-top point, the size and then the shape's own numbers, for
// example "RRect 10,10 30,20 2 4". False means a known shape with unusable arguments; Pts is not
// touched in that case.
bool Tpl_GenPts(const String& Value, TPxPts& Pts)
{
    const std::vector<String> w = words(Value);
    if (w.empty())
        return true;
    uint8_t kind = 0;
    for (const TShapeRec& s : Tpl_Shapes)
        if (equal_ci(w[0], s.Name))
            kind = s.ID;
    // Empty text and unknown names count as success and leave Pts alone, so they cause no warning
    // in the parser.
    if (kind == 0)
        return true;
    if (w.size() < 3)
        return false;
    bool ok1 = true, ok2 = true;
    const TFloatPoint lt = Tpl_Parse_Point(w[1], &ok1), wh = Tpl_Parse_Point(w[2], &ok2);
    if (!ok1 || !ok2)
        return false;
    // The second point is a size, not a corner: "10,10 30,20" makes a box from 10,10 to 40,30.
    const TFloatRect box{lt.X, lt.Y, lt.X + wh.X, lt.Y + wh.Y};
    float r = 0, s = 0;
    int32_t n = 0;
    // These two use the strict conversions and also report a missing word as failure, so a number
    // with a unit is refused here although the points accept one.
    auto arg_f = [&](size_t i, float& v) { return i < w.size() && strict_float(w[i], v); };
    auto arg_i = [&](size_t i, int32_t& v) { return i < w.size() && strict_int(w[i], v); };
    switch (kind) {
    case skRRect:
        if (!arg_f(3, r) || !arg_i(4, n))
            return false;
        break;
    case skSRect:
        // The number order differs from the order of the generator's parameters: word 3 is r, word
        // 4 the count and word 5 is s.
        if (!arg_f(3, r) || !arg_i(4, n) || !arg_f(5, s))
            return false;
        break;
    case skPolygon:
    case skStar:
        if (!arg_i(3, n))
            return false;
        break;
    default:
        break;
    }
    // The number of points is worked out before any generator runs, because the generators write
    // into a list with room for 100. Shapes that take no count pass n as 0.
    const int32_t need = Shp_Gen_Count(kind, n);
    if (need <= 0 || need > Pts_Max_Points)
        return false;
    switch (kind) {
    case skRect:
        Shp_Gen_Rect(box, Pts);
        break;
    case skRRect:
        Shp_Gen_Round_Rect(box, n, Pts, r);
        break;
    case skSRect:
        Shp_Gen_Shrink_Rect(box, n, Pts, r, s);
        break;
    case skTriangle:
        Shp_Gen_Triangle(box, Pts);
        break;
    case skLBlock:
        Shp_Gen_LBlock(box, Pts);
        break;
    case skPolygon:
        Shp_Gen_Polygon(box, n, Pts);
        break;
    case skStar:
        Shp_Gen_Star(box, n, Pts, 0.5f);
        break;
    case skHelpRect:
        Shp_Gen_Help_Rect(box, Pts);
        break;
    case skHelpCircle:
        Shp_Gen_Help_Circle(box, Pts);
        break;
    default:
        break;
    }
    return true;
}

// ---- keywords and parse ----------------------------------------------------------------------------------

void Tpl_Find_Keyword(const String& Line, uint8_t& Code, String& Value)
{
    const String t = trim(Line);
    const String u = upper(t);
    Code = 0;
    size_t best = 0;
    for (const TrwInfo& row : Tpl_Keywords) {
        const size_t n = std::strlen(row.Text);
        // Requiring a longer match than the best so far lets "PtsCnt" win over "Pts" and "DimWH"
        // over "Dim", whatever their order in the table.
        if (n == 0 || n <= best || u.compare(0, n, upper(row.Text)) != 0)
            continue;
        best = n;
        Code = row.Code;
    }
    if (Code == 0) {
        Value = t;
        return;
    }
    // "Name: Box; // note" leaves ": Box; // note" here. The comment is cut first, then the colon
    // and the semicolon are removed one character each, and the last trim gives "Box". Only the
    // first of each is removed.
    String v = trim(std::string_view(t).substr(best));
    if (const size_t c = v.find("//"); c != String::npos)
        v.erase(c);
    if (const size_t c = v.find(": "); c != String::npos)
        v.erase(c, 1);
    if (const size_t c = v.find(';'); c != String::npos)
        v.erase(c, 1);
    Value = trim(v);
}

void Tpl_Keyword_Name(uint8_t Code, String& Text)
{
    Text = Code < Tpl_Keyword_Rows ? Tpl_Keywords[Code].Text : "";
}

void Tpl_Unit_Name(uint8_t Unit, String& Text)
{
    static const char* const names[4] = {"pix", "cm", "inch", "mm"};
    // An unknown unit leaves Text as the caller passed it.
    if (Unit < 4)
        Text = names[Unit];
}

void Tpl_Session_Name(uint8_t Code, String& Text)
{
    if (Code < 34) {
        Text = Session_Names[Code];
    } else if (Code <= 64) {
        // Numbers start at 7 and are padded to two digits: 34 gives "Reser07" and 64 gives
        // "Reser37". Codes 38, 48 and 58 use the other spelling, as in "Resrv11".
        const int n = Code - 27;
        const bool resrv = Code == 38 || Code == 48 || Code == 58;
        Text = String(resrv ? "Resrv" : "Reser") + (n < 10 ? "0" : "") + std::to_string(n);
    } else {
        static const char* const tail[5] = {"IntrWeb", "UnKnown", "NewDocu", "OpenDoc", "CloseWn"};
        Text = Code <= 69 ? tail[Code - 65] : "CloseWn";
    }
}

namespace {

// One parse of a template text: where the lines are (session, page, object) and the object they fill. The
// section keywords move between those, the fields that pages and objects both have go to whichever is
// open, and the object fields go to the current object.
class TTpl_Parser
{
public:
    TTpl_Parser(uint8_t Mode, TPxDoc& Doc, TPxPage& Page) : m_mode(Mode), m_doc(Doc), m_page(Page) {}

    // False when the parse stops (a page with too many objects).
    bool Line(int LineNo, const String& Text)
    {
        m_line = LineNo;
        m_text = Text;
        uint8_t code = 0;
        Tpl_Find_Keyword(Text, code, m_value);
        // Set anew for each line before the switch, so an [Object] line only moves m_obj and the
        // pointer follows on the next line.
        m_obj_ptr = m_obj >= 0 ? &m_page.Objs[m_obj] : nullptr;
        switch (code) {
        case rwSession:
        case rwPage:
        case rwObject:
            return Section(code);
        case rwName:
        case rwUnit:
        case rwColor:
        case rwDim:
            Shared_Field(code);
            return true;
        default:
            Object_Field(code);
            return true;
        }
    }

    // With Mode 2 the last page read goes into the document too.
    void Finish(int LastLine)
    {
        if (m_mode == 2)
            Store_Page(LastLine);
    }

private:
    enum State
    {
        None,
        InSession,
        InPage,
        InObject
    };

    void Store_Page(int LineNo)
    {
        // Once 100 pages are stored the parse goes on, but each further page is dropped with its
        // own warning.
        if (m_stored >= Doc_Max_Pages) {
            warn(LineNo, "more than 100 pages; the page is dropped");
            return;
        }
        // The page is copied bytewise, so TPxPage must remain a type that may be copied this way.
        // PageCount follows each stored page and is therefore right even if the parse stops early.
        std::memcpy(&m_doc.Pages[m_stored++], &m_page, sizeof(TPxPage));
        m_doc.Info.PageCount = m_stored;
    }

    // Object keywords before the page's first object have no slot to go to.
    bool Need_Obj() const
    {
        if (!m_obj_ptr)
            warn(m_line, "\"" + m_text + "\" comes before the first [Object] of its page; ignored");
        return m_obj_ptr != nullptr;
    }
    bool Number(float& V) const
    {
        bool ok = true;
        V = Tpl_Str_To_Float(m_value, &ok);
        if (!ok)
            warn(m_line, "\"" + m_value + "\" is not a number; the line is ignored");
        return ok;
    }
    bool Point(TFloatPoint& P) const
    {
        bool ok = true;
        P = Tpl_Parse_Point(m_value, &ok);
        if (!ok)
            warn(m_line, "\"" + m_value + "\" is not a point; the line is ignored");
        return ok;
    }

    // [Session], [Page] and [Object].
    bool Section(uint8_t Code)
    {
        switch (Code) {
        case rwSession:
            m_state = InSession;
            break;
        case rwPage:
            // A page is complete only when the next one starts, so the first [Page] stores
            // nothing. Only the object count is reset: name, size and colour carry over until the
            // new page's lines replace them. In other modes a further [Page] keeps adding objects
            // to the same page.
            if (m_mode == 2 && !m_first_page) {
                Store_Page(m_line);
                m_obj = -1;
                m_page.ObjCount = 0;
            }
            m_first_page = false;
            m_state = InPage;
            m_page.Session.Set(m_session);
            break;
        case rwObject:
            m_state = InObject;
            if (m_page.ObjCount >= Page_Max_Objs) {
                m_page.ObjCount = Page_Max_Objs;
                warn(m_line, "a page holds at most 150 objects; the parse stops");
                // Tpl_Parse then returns without calling Finish, so with Mode 2 the earlier pages
                // are in the document but the one being read is not.
                return false;
            }
            ++m_page.ObjCount;
            m_obj = m_page.ObjCount - 1;
            // The slot may hold an object of the page read before (pages share one buffer): what this object
            // does not set itself must not come from that one.
            Obj_Init(m_page.Objs[m_obj], true);
            m_page.Objs[m_obj].Visible = 1;
            break;
        }
        return true;
    }

    // Name, Unit, Color and Dim, which belong to the page or the object open at the line.
    void Shared_Field(uint8_t Code)
    {
        TPxObj* o = m_obj_ptr;
        switch (Code) {
        case rwName:
            if (m_state == InPage)
                set_name(m_page.Name, m_value);
            else if (m_state == InObject && o)
                set_name(o->Name, m_value);
            else if (m_state == InSession) {
                // Passing through the short string caps the session name at 32 characters. It is
                // kept for the pages and objects that follow and is not written anywhere yet.
                ShortStr<32> s;
                s.Set(trim(m_value));
                m_session = s.Get();
            }
            break;
        case rwUnit:
            if (m_state == InPage)
                m_page.Size.Unit = static_cast<TUnit>(Tpl_Unit_Of(m_value));
            else if (m_state == InObject && o)
                o->Unit = static_cast<TUnit>(Tpl_Unit_Of(m_value));
            break;
        case rwDim: {
            TFloatPoint p;
            // The size goes to the page whichever section is open. A bad point has already been
            // reported by Point and changes nothing.
            if (Point(p)) {
                m_page.Size.Width = p.X;
                m_page.Size.Height = p.Y;
            }
            break;
        }
        case rwColor:
            if (m_state == InPage)
                m_page.Colors.Color[0] = Tpl_Parse_Color(m_value);
            else if (m_state == InObject && o)
                o->Color = Tpl_Parse_Color(m_value);
            break;
        }
    }

    // Everything else fills the current object; a line without a keyword is a list of its points.
    void Object_Field(uint8_t Code)
    {
        // Depends on an object existing, not on the section being open, so most fields still reach
        // the last object after a [Page] that did not reset m_obj. Selected and GenPts also
        // require the object section.
        TPxObj* o = m_obj_ptr;
        switch (Code) {
        case rwNone:
            if (!Need_Obj())
                break;
            if (!parse_points(m_value, o->Pts))
                warn(m_line, "more than 100 points; the rest of the line is dropped");
            break;
        case rwComment:
            break;
        case rwHint:
            if (Need_Obj())
                set_name(o->Hint, m_value);
            break;
        case rwAttr:
            if (!Need_Obj())
                break;
            if (o->KindName.Empty())
                o->KindName.Set(m_session);
            else
                o->KindName.Set(trim(m_value));
            o->Attr = paPoly1;
            o->LastPiP = 0;
            break;
        case rwSelected:
            // The state is tested first, so a line outside an object section is skipped without a
            // warning.
            if (m_state == InObject && Need_Obj())
                o->Selected = Tpl_Bool_Of(m_value) ? 1 : 0;
            break;
        case rwLayer: {
            if (!Need_Obj())
                break;
            int32_t n = 0;
            if (strict_int(m_value, n))
                o->Layer = n;
            else
                warn(m_line, "\"" + m_value + "\" is not an integer; the line is ignored");
            break;
        }
        case rwLock:
            if (Need_Obj())
                o->Lock = static_cast<TPxLock>(Tpl_Lock_Of(m_value));
            break;
        case rwPtsCnt:
            if (Need_Obj())
                o->Pts.Count = 0;
            break;
        case rwPts:
            if (Need_Obj())
                std::memset(static_cast<void*>(&o->Pts), 0, sizeof(o->Pts));
            break;
        case rwAngle: {
            float a = 0;
            if (Need_Obj() && Number(a))
                o->Angle = a;
            break;
        }
        case rwOutLine:
            if (Need_Obj() && !parse_outline(m_value, o->OutLine))
                warn(m_line, "\"" + m_value + "\" is not an outline; the line is ignored");
            break;
        case rwTextInfo:
            if (Need_Obj() && !parse_textinfo(m_value, *o))
                warn(m_line, "\"" + m_value + "\" is not a text size; the line is ignored");
            break;
        case rwGenPts:
            if (m_state == InObject && Need_Obj()) {
                // The shape is made in a copy that is stored only on success, so a refused line
                // keeps the object's earlier points.
                TPxPts pts = o->Pts;
                if (Tpl_GenPts(m_value, pts))
                    o->Pts = pts;
                else
                    warn(m_line, "\"" + m_value + "\" cannot make its shape; the line is ignored");
            }
            break;
        default:
            break; // the keywords that only carry data for other programs
        }
    }

    uint8_t m_mode;
    TPxDoc& m_doc;
    TPxPage& m_page;
    // Which section is open. m_obj is the index of the current object or -1 for none, and m_stored
    // the number of pages already in the document.
    State m_state = None;
    int32_t m_obj = -1;
    int32_t m_stored = 0;
    bool m_first_page = true;
    String m_session;
    // The line being read.
    int m_line = 0;
    String m_text, m_value;
    TPxObj* m_obj_ptr = nullptr;
};

} // namespace

// Mode 2 collects pages into Doc, using Page as the buffer for the one being read; in other modes
// the result is Page itself and Doc is not written. Returns false only when a page has too many
// objects.
bool Tpl_Parse(const TStringList& List, uint8_t Mode, TPxDoc& Doc, TPxPage& Page)
{
    g_warnings.clear();
    Page_Init(Page, true);
    TTpl_Parser parser(Mode, Doc, Page);
    for (int i = 0; i < List.Count(); ++i) {
        const String text = trim(List[i]);
        // Blank lines are skipped but still counted, so the numbers in warnings match the text.
        if (!text.empty() && !parser.Line(i + 1, text))
            return false;
    }
    parser.Finish(List.Count());
    return true;
}

// Q_INIT_RESOURCE may not be used inside a namespace, which is why this function is static at file
// level and not in the unnamed namespace.
static void init_template_resources()
{
    Q_INIT_RESOURCE(Tpl_Templates);
    Q_INIT_RESOURCE(Doc_Pictures);
}

bool Tpl_Load_Resource(const String& Name, TStringList& List)
{
    // The static initialiser runs the registration once, on the first call. It must come before
    // the first look into the resource tree.
    static const bool registered = (init_template_resources(), true);
    (void)registered;
    List.Clear();
    const QString want = QString::fromStdString(Name);
    QDirIterator it(QStringLiteral(":/TEMPLATES"), QDir::Files);
    while (it.hasNext()) {
        const QString p = it.next();
        // Resource paths are case-sensitive, so the folder is listed and names are compared
        // instead of opening the path directly. On failure List is left empty.
        if (it.fileName().compare(want, Qt::CaseInsensitive) != 0)
            continue;
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = f.readAll();
        List.SetText(Cp949_To_Utf8(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
        return true;
    }
    return false;
}

// Source 1 takes Name as a resource name, any other value as a file path. Mode 2 fills the
// template document and Mode 3 the palette page; other modes return false. Value is used only by
// Mode 3.
bool Tpl_Load(uint8_t Source, uint8_t Mode, uint8_t Value, const String& Name)
{
    g_warnings.clear();
    TStringList lines;
    if (Source == 1) {
        if (!Tpl_Load_Resource(Name, lines)) {
            warn(0, "no template resource \"" + Name + "\"");
            return false;
        }
    } else {
        TMemoryStream s;
        if (!s.LoadFromFile(Name)) {
            warn(0, "cannot read " + Name);
            return false;
        }
        lines.SetText(Cp949_To_Utf8(
            std::string_view(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()))));
    }
    // An empty text or missing target objects end the call without a warning, so a false result
    // can come with an empty warning list.
    if (lines.Count() == 0 || !Tpl_Doc || !Tpl_Palette_Page || !Doc_Page_Buffer)
        return false;
    // Covers each object slot of the document, used or not, and runs before the text is read in
    // both modes.
    for (TPxPage& p : Tpl_Doc->Pages)
        for (TPxObj& o : p.Objs)
            for (TPxPiP& w : o.PiPs)
                w.ImgID = -1;
    bool ok = false;
    if (Mode == 2) {
        ok = Tpl_Parse(lines, 2, *Tpl_Doc, *Doc_Page_Buffer);
        // Runs even after a stopped parse, because the pages stored before the stop are already in
        // the document.
        Doc_Set_Unit(*Tpl_Doc);
    } else if (Mode == 3) {
        ok = Tpl_Parse(lines, 3, *Tpl_Doc, *Tpl_Palette_Page);
        // The unit asked for replaces the one read from the text, and must be set before
        // Page_Set_Unit is called.
        Tpl_Palette_Page->Size.Unit = static_cast<TUnit>(Value);
        Page_Set_Unit(*Tpl_Palette_Page);
    }
    return ok;
}

// ---- session table and lines ------------------------------------------------------------------------------

bool Tpl_Get_Session_Block(const TStringList& Lines, uint8_t Code, TStringList& List)
{
    if (Code == 65 || Code == 66)
        return false;
    String name;
    Tpl_Session_Name(Code, name);
    int start = -1;
    // The first line holding both the marker and the name wins, and the name may stand anywhere in
    // that line.
    for (int i = 0; i < Lines.Count() && start < 0; ++i)
        if (contains_ci(Lines[i], "[Session::") && contains_ci(Lines[i], name))
            start = i;
    if (start < 0)
        return false;
    List.Clear();
    List.Add(Lines[start]);
    for (int i = start + 1; i < Lines.Count() && !contains_ci(Lines[i], "[Session::"); ++i)
        if (Lines[i].compare(0, 2, "//") != 0)
            List.Add(Lines[i]);
    return true;
}

// Splits at "::". Blanks before a token are removed but those after it stay, so "a :: b" gives "a
// " and "b". An empty part in the middle counts as a token, while one at the end does not.
void Tpl_Split_Tokens(const String& Line, TTokens& Tokens)
{
    Tokens = TTokens();
    String rest = trim(Line);
    // Parts beyond the tenth have no slot and are dropped.
    while (!rest.empty()) {
        rest = trim(rest);
        if (rest.empty())
            break;
        const size_t at = rest.find("::");
        String token = at == String::npos ? rest : rest.substr(0, at);
        rest = at == String::npos ? String() : rest.substr(at + 2);
        if (Tokens.Count < 10)
            Tokens.Items[Tokens.Count++] = token;
        else
            break;
    }
}

// The first matching line wins, and the comparison is case-sensitive. The outputs are reset first,
// so no match leaves empty texts and 0. Code is capped at 80 characters.
void Tpl_Find_Session_Line(const TStringList& Lines, const String& Code, ShortStr<20>& Text20,
                           int32_t& Number, ShortStr<10>& Text10)
{
    Text20 = ShortStr<20>();
    Text10 = ShortStr<10>();
    Number = 0;
    ShortStr<80> capped;
    capped.Set(trim(Code));
    const String code = capped.Get();
    TTokens t;
    for (int i = 0; i < Lines.Count(); ++i) {
        Tpl_Split_Tokens(Lines[i], t);
        if (t.Count != 6 && t.Count != 7)
            continue;
        // Tokens count from 1: the code is token 1.
        if (t.Items[0] != code && t.Items[0] != "*" + code)
            continue;
        Text10.Set(trim(t.Items[2]));
        Text20.Set(trim(t.Items[5]));
        int32_t n = 0;
        // The texts are already set at this point, so a bad number costs only the number, which
        // stays 0.
        if (strict_int(t.Items[3], n))
            Number = n;
        else
            warn(0, "session line \"" + trim(Lines[i]) + "\": \"" + t.Items[3] + "\" is not an integer");
        return;
    }
}

// Turns "+" into a blank and "%41" into "A". Result is emptied first, so it must not be the same
// string as Text.
bool Tpl_Url_Decode(const String& Text, String& Result)
{
    Result.clear();
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '+') {
            Result += ' ';
        } else if (c == '%') {
            // An escape needs two hex digits after the sign. A cut-off or wrong one fails the
            // whole text and leaves Result empty, not half decoded.
            if (i + 2 >= Text.size() || !std::isxdigit(static_cast<unsigned char>(Text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(Text[i + 2]))) {
                Result.clear();
                return false;
            }
            Result += static_cast<char>(std::strtol(Text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            Result += c;
        }
    }
    return true;
}

void Tpl_Url_File_Name(const String& Text, String& Name)
{
    Name.clear();
    if (!contains_ci(Text, "HTTP://"))
        return;
    // The test above guarantees a slash, so rfind finds one. A text ending in a slash gives an
    // empty name.
    const size_t slash = Text.rfind('/');
    Name = Text.substr(slash + 1);
}

uint8_t Tpl_Category_Of(const String& Text)
{
    static const struct
    {
        const char* Word;
        uint8_t Code;
    } table[] = {{"DOC", 0},   {"PAGE", 1},    {"OBJ", 2},  {"IMG", 3},  {"FBD", 3},        {"KTU", 3},
                 {"PHOTO", 3}, {"CLIPART", 4}, {"MASK", 5}, {"TPLT", 6}, {"BACKGROUND", 7}, {"FRAME", 8}};
    const String t = trim(Text);
    for (const auto& row : table)
        if (equal_ci(t, row.Word))
            return row.Code;
    // Words not in the table fall into the same category as "OBJ".
    return 2;
}

// Each window is four "x,y" corners separated by blanks after the first colon, as in "PTSCW: 0,0
// 10,0 10,5 0,5". Bad lines are skipped and take no slot.
void Tpl_Parse_Frame_Wins(const TStringList& Lines, TPxFrameWins& Wins)
{
    std::memset(static_cast<void*>(&Wins), 0, sizeof(Wins));
    for (int i = 0; i < Lines.Count(); ++i) {
        const String& l = Lines[i];
        if (upper(l).find("PTSCW") == String::npos)
            continue;
        if (Wins.Count >= Obj_Max_PiPs) {
            warn(0, "a frame holds at most 71 photo windows; further PTSCW lines are ignored");
            break;
        }
        const size_t colon = l.find(':');
        String rest = trim(colon == String::npos ? String() : l.substr(colon + 1));
        TPxQuad q{};
        bool ok = true;
        for (int c = 0; c < 4 && ok; ++c) {
            const size_t comma = rest.find(',');
            if (comma == String::npos) {
                ok = false;
                break;
            }
            const String xs = rest.substr(0, comma);
            rest = rest.substr(comma + 1);
            // The y value runs to the next blank, except for the fourth corner, which takes all
            // that is left, so extra text at the end refuses the line. A blank right after a comma
            // makes y empty and refuses it too.
            size_t blank = c == 3 ? String::npos : rest.find(' ');
            const String ys = blank == String::npos ? rest : rest.substr(0, blank);
            rest = blank == String::npos ? String() : trim(rest.substr(blank + 1));
            ok = strict_float(xs, q.Pt[c].X) && strict_float(ys, q.Pt[c].Y);
        }
        if (!ok) {
            warn(0, "\"" + trim(l) + "\" is not a photo window; ignored");
            continue;
        }
        Wins.Wins[Wins.Count++] = q;
    }
}

void Page_Clear_Attr_Names(TPxPage& Page)
{
    // The count is clamped before use, so a page with a damaged count cannot send the loop outside
    // the array.
    const int32_t n = std::clamp(Page.ObjCount, 0, Page_Max_Objs);
    for (int32_t i = 0; i < n; ++i)
        Page.Objs[i].KindName = ShortStr<32>();
}

void Page_List_Attr_Names(const TPxPage& Page, std::vector<std::u16string>& List)
{
    List.clear();
    const int32_t n = std::clamp(Page.ObjCount, 0, Page_Max_Objs);
    std::u16string last;
    for (int32_t i = 0; i < n; ++i) {
        const String name = Page.Objs[i].KindName.Get();
        if (trim(name).empty())
            continue;
        const std::u16string w = Utf8_To_Utf16(name);
        // Merges only neighbours: names A, A, B, A are listed as A, B, A. Objects with a blank
        // name are passed over and do not break a run.
        if (!List.empty() && w == last)
            continue;
        List.push_back(w);
        last = w;
    }
}

void Tpl_Draw_Icon(TBitmap* Bitmap, const TPxObj& Obj, TColor BackColour, TColor TextColour, bool WithCaption,
                   TColor FillColour, TColor LineColour)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    Bmp_Force32(Bitmap);
    const int w = Bitmap->Width(), h = Bitmap->Height();
    Bitmap->Canvas()->FillRect(TRect{0, 0, w, h}, BackColour);
    Bitmap->Canvas()->Release();
    // One point fewer than the array holds, because the first point is repeated at index n to
    // close the outline.
    const int32_t n = std::clamp(Obj.Pts.Count, 0, Pts_Max_Points - 1);
    if (n > 0) {
        float x0 = Obj.Pts.Pt[0].X, y0 = Obj.Pts.Pt[0].Y, x1 = x0, y1 = y0;
        for (int32_t i = 1; i < n; ++i) {
            x0 = std::min(x0, Obj.Pts.Pt[i].X);
            y0 = std::min(y0, Obj.Pts.Pt[i].Y);
            x1 = std::max(x1, Obj.Pts.Pt[i].X);
            y1 = std::max(y1, Obj.Pts.Pt[i].Y);
        }
        const float extent = std::max(x1 - x0, y1 - y0);
        // The longer side fills 80% of the width. A 10 by 5 shape in a 42 pixel wide icon gets
        // scale 3.36 and becomes 33.6 by 16.8. If all points coincide the scale is 0, which avoids
        // a division by zero and puts them in the middle.
        const float scale = extent > 0 ? 0.8f * static_cast<float>(w) / extent : 0.0f;
        const float ox = (static_cast<float>(w) - (x1 - x0) * scale) / 2,
                    oy = (static_cast<float>(w) - (y1 - y0) * scale) / 2;
        TPxPts pts{};
        for (int32_t i = 0; i < n; ++i)
            pts.Pt[i] = TFloatPoint{(Obj.Pts.Pt[i].X - x0) * scale + ox, (Obj.Pts.Pt[i].Y - y0) * scale + oy};
        pts.Pt[n] = pts.Pt[0];
        pts.Count = n + 1;
        // Objects whose name contains "TEXT" get a letter instead of their own outline.
        if (!contains_ci(Obj.Name.Get(), "TEXT")) {
            TPxFill fill;
            fill.Mode = 1;
            fill.Colour = static_cast<uint32_t>(FillColour);
            Rnd_Fill_Polygon(Bitmap, pts, LineColour, Obj.OutLine.Width / 2, true, fill);
        } else {
            Rnd_Outline_Text(Bitmap, 0, u"a");
        }
    }
    if (WithCaption) {
        String caption = Obj.Name.Get();
        // The caption ends at the first parenthesis: "Star (5)" is drawn as "Star".
        if (const size_t p = caption.find('('); p != String::npos)
            caption.erase(p);
        caption = trim(caption);
        QPainter* p = Bitmap->Canvas()->Painter();
        // TColor has red in the lowest byte, so the channels are taken from the bottom up.
        p->setPen(QColor(TextColour & 0xFF, (TextColour >> 8) & 0xFF, (TextColour >> 16) & 0xFF));
        // drawText expects the baseline; raising it by the descent keeps letters such as "g"
        // inside the bitmap.
        p->drawText(2, h - 1 - p->fontMetrics().descent(), QString::fromStdString(caption));
        Bitmap->Canvas()->Release();
    }
}

// Adds one icon for each object of the page from index From on whose KindName equals Group,
// ignoring case and outer blanks.
void Tpl_Fill_Palette(TImgList& List, const TPxPage& Page, const String& Group, int32_t From, uint8_t Headers,
                      TColor TextColour, TColor FillColour, TColor LineColour, TColor BackColour)
{
    static const bool registered = (init_template_resources(), true);
    (void)registered;
    TBitmap icon;
    icon.SetPixelFormat(pf32bit);
    icon.SetSize(42, 55);
    const String group = upper(trim(Group));
    const int32_t n = std::clamp(Page.ObjCount, 0, Page_Max_Objs);
    int running = 0;
    for (int32_t i = std::max(From, 0); i < n; ++i) {
        const TPxObj& o = Page.Objs[i];
        if (upper(trim(o.KindName.Get())) != group)
            continue;
        if (Headers == 1) {
            static const struct
            {
                int32_t Index;
                const char* Title;
                int Value;
            } titles[] = {{0, "1.Text  ", 20000}, {1, "2.Shapes  ", 20001}, {44, "3.ID Photos  ", 20044}};
            // Titles hang on fixed object indexes, and the group test comes first, so a title
            // appears only if the object at that index is in the group. Reordering the palette
            // page's objects moves them.
            for (const auto& t : titles)
                if (t.Index == i)
                    List.Item_Add(2, Group, t.Value, t.Title, "", nullptr, 0);
        }
        // Set again for each object, since Assign below can leave the icon with the size of the
        // loaded picture.
        if (Headers == 0)
            icon.SetSize(80, 80);
        else
            icon.SetSize(42, 53);
        TBitmap* res = nullptr;
        if (i == 0 && Rnd_Load_Png_Res(res, "CLIP_ICON_Text")) {
            icon.Assign(*res);
        } else {
            Tpl_Draw_Icon(&icon, o, BackColour, TextColour, i >= 44, FillColour, LineColour);
        }
        // The loaded picture belongs to this loop; deleting a null pointer is harmless when the
        // icon was drawn instead.
        delete res;
        // The value passed is the object's index in the page, while the name counts added icons
        // from 1. The icon is a local that is redrawn for the next object, so the list has to keep
        // its own copy.
        List.Item_Add(1, Group, i, "Img_Obj_" + std::to_string(++running), "URL", &icon, 0);
    }
}
