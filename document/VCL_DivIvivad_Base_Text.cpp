/*
 * Converts text between byte encodings and a fixed UTF-16 buffer, splits that buffer into lines,
 * and measures and paints the lines with Qt. Txt_Fit_Box and Txt_Draw follow the same path: set
 * the canvas font, split the buffer, construct a TText_Render, then measure. The renderer copies
 * the canvas font when constructed, so the font must be set first. Txt_Draw also needs the
 * measured widths before it can align and draw. Conversions from bytes go through UTF-8, iconv or
 * plain widening, and the buffer writers share write_buffer for clearing and truncation.
 */
#include "VCL_DivIvivad_Base_Text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QString>

#include "Codepage.h"
#include "VCL_Lang.h"
#include "_xTypes.h"

const char* const Txt_Fallback_Face = "DejaVu Sans";
const std::u16string Txt_Line_Separator = u"\\n ";

namespace {

QString qstr(const std::u16string& s)
{
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// Faces for the fixed "Arial" requests of labels and captions: the face itself when installed.
String arial_face()
{
    return Txt_Face_Installed("Arial") ? "Arial" : Txt_Fallback_Face;
}

void write_buffer(const char16_t* text, size_t len, TPxWStr& buffer)
{
    // Zeroing first leaves nothing of a longer earlier text behind the new one; readers go by Len.
    std::memset((void*)&buffer, 0, sizeof(buffer));
    size_t n = std::min<size_t>(len, WStr_Max_Chars);
    // Never keep the first half of a surrogate pair without its second half.
    if (n < len && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
        --n;
    std::memcpy(buffer.Text, text, n * sizeof(char16_t));
    buffer.Len = uint16_t(n);
}

std::u16string trim_right(std::u16string s)
{
    while (!s.empty() && s.back() <= u' ')
        s.pop_back();
    return s;
}

std::u16string trim(const std::u16string& s)
{
    size_t a = 0;
    while (a < s.size() && s[a] <= u' ')
        ++a;
    return trim_right(s.substr(a));
}

// The font's em size is whole pixels; a fractional size is drawn through a scale.
struct FontScale
{
    int pixels;
    double scale;
};

// Qt takes whole pixel sizes, so the remainder moves into the scale: 12.5 gives 12 pixels and a
// scale of about 1.042. A size between 0 and 1 uses a 1 pixel font scaled by that size; zero or
// non-finite input gives 1 and 1. The sign is dropped.
FontScale font_scale(float size)
{
    const double px = std::fabs(double(size));
    if (!(px >= 1) || !std::isfinite(px))
        return FontScale{1, std::isfinite(px) && px > 0 ? px : 1.0};
    const int whole = int(std::min(px, 32767.0));
    return FontScale{whole, px / whole};
}

} // namespace

bool Txt_Face_Installed(const String& Name)
{
    if (Name.empty() || !QGuiApplication::instance())
        return false;
    // Hits and misses both stay for the life of the process, so a font installed after its first
    // lookup is not noticed. The early return above caches nothing, so a name asked for before the
    // application object exists can still be found later.
    static std::map<String, bool> known;
    auto it = known.find(Name);
    if (it != known.end())
        return it->second;
    const bool found = QFontDatabase::families().contains(QString::fromStdString(Name), Qt::CaseInsensitive);
    known.emplace(Name, found);
    return found;
}

TText_Render::TText_Render(TBitmap* Bitmap_, float Value_, int32_t Flags_)
    : Bitmap(Bitmap_), Value(Value_), Flags(Flags_)
{
    TFont font;
    // The font is read once, so later changes to the canvas font do not reach this renderer.
    if (Bitmap)
        font = Bitmap->Canvas()->Font;
    Substituted = !Txt_Face_Installed(font.Name);
    Family = Substituted ? Txt_Fallback_Face : font.Name;
    Style = font.Style & 0x0F;
    const TColor c = Substituted ? clRed : font.Color;
    // TColor keeps red in its low byte while the ARGB value keeps blue there, so the two swap:
    // 0x332211 becomes 0xFF112233.
    Brush = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

TText_Render::~TText_Render()
{
    if (Bitmap)
        Bitmap->Canvas()->Release();
}

QFont TText_Render::make_font(float pixel_size) const
{
    QFont f(QString::fromStdString(Family));
    f.setPixelSize(std::max(1, int(pixel_size)));
    f.setBold(Style & 1);
    f.setItalic(Style & 2);
    f.setUnderline(Style & 4);
    f.setStrikeOut(Style & 8);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

void TText_Render::Measure_Lines(const TWideStrings& Lines, const std::u16string& Extra, float FontSize,
                                 float Spacing, TFloatPoint& Size)
{
    (void)Spacing;
    Size = TFloatPoint{0, 0};
    if (!QGuiApplication::instance()) // fonts need the application object; without it nothing measures
        return;
    // The fraction is cut off, so 12.7 is measured as 12 pixels. A non-finite size becomes 0 and
    // is then raised to 1.
    const float em = std::isfinite(FontSize) ? std::trunc(std::fabs(FontSize)) : 0.0f;
    const QFontMetricsF fm(make_font(std::max(1.0f, std::min(em, 32767.0f))));
    for (size_t i = 0; i < Lines.size(); ++i) {
        const float w = float(std::fabs(fm.horizontalAdvance(qstr(Extra + Lines[i]))));
        const float h = float(std::fabs(fm.lineSpacing()));
        if (i < size_t(WStr_Max_Chars))
            Widths[i] = w;
        Size.X = std::max(Size.X, w);
        Size.Y = std::max(Size.Y, h);
    }
}

void TText_Render::Draw_Line(TPoint At, const std::u16string& Text, float FontSize, float Spacing,
                             float Angle, const std::u16string& Extra, uint8_t (&Block)[32])
{
    (void)Spacing;
    std::memset(Block, 0, sizeof(Block));
    if (!Bitmap || Bitmap->Empty() || !QGuiApplication::instance())
        return;
    QPainter* p = Bitmap->Canvas()->Painter();
    if (!p)
        return;
    const FontScale fs = font_scale(FontSize);
    const QFont f = make_font(float(fs.pixels));
    const QFontMetricsF fm(f);
    p->save();
    p->setRenderHint(QPainter::TextAntialiasing, true);
    p->setRenderHint(QPainter::Antialiasing, true);
    // The transforms reach the text in reverse order: it is scaled, turned about its own origin,
    // then moved to At. Qt turns clockwise for positive angles, so the minus makes a positive
    // Angle counter-clockwise.
    p->translate(At.X, At.Y);
    p->rotate(-double(Angle));
    p->scale(fs.scale, fs.scale);
    p->setFont(f);
    p->setPen(QColor::fromRgba(Brush));
    // drawText positions the baseline, so going down by the ascent puts the top of the text at the
    // origin.
    p->drawText(QPointF(0, fm.ascent()), qstr(Extra + Text));
    p->restore();
    Bitmap->Canvas()->Release();
}

void Txt_Set_Spacing(TCanvas* Canvas, float Spacing)
{
    if (!Canvas)
        return;
    if (std::fabs(Spacing - 100.0f) < 0.02f || !std::isfinite(Spacing)) {
        Canvas->CharExtra = 0;
        return;
    }
    // Zeroed first so that an earlier spacing cannot enter the measured width. With a W of 10
    // pixels, Spacing 150 gives 5 extra pixels and 80 gives -2.
    Canvas->CharExtra = 0;
    const int w = Canvas->TextWidth(u"W");
    Canvas->CharExtra = Val_Round(float((double(Spacing) - 100.0) * w / 100.0));
}

void Txt_Fit_Box(const TPxView& View, TPxObj& Obj)
{
    (void)View; // measuring needs no canvas: the size is in pixels at 75 dpi whatever the view's zoom
    TBitmap scratch;
    scratch.SetSize(1, 1);
    TCanvas* canvas = scratch.Canvas();
    const float px = Doc_Convert_Unit(Obj.Unit, unPix, Doc_Screen_Dpi, Obj.FontHeight);
    const float height = -std::fabs(px);
    canvas->Font.Name = Obj.FontName.Get();
    canvas->Font.Style = Obj.FontStyles & 0x0F;

    const int32_t count = std::clamp(Obj.Pts.Count, 0, Pts_Max);
    const TFloatPoint p0 = count > 0 ? Obj.Pts.Pt[0] : Obj.Pos;
    // The old frame's first edge shows how far it is turned now. Turning its first point back by
    // that angle gives the unrotated corner from which the new frame is built and turned by
    // Obj.Angle. This has to happen before the points are overwritten below.
    const float r = count >= 2 ? Geo_Angle(Obj.Pts.Pt[0], Obj.Pts.Pt[1]) : Obj.Angle;
    const TFloatPoint t = Geo_Rotate_Point(p0, Obj.Pos, -r);

    // The hint or default text goes into a local copy, so it sizes the frame without altering the
    // object's text.
    TPxWStr text = Obj.Text;
    if (Txt_Buffer_Text(text).empty()) {
        const String hint = Obj.Hint.Get();
        Txt_WStr_To_Buffer(hint.empty() ? u"Text here" : Utf8_To_Utf16(hint), text);
    }
    TWideStrings lines;
    Txt_Buffer_To_Lines(text, lines, "  ");
    // Text made only of blanks yields no lines; one narrow letter keeps the frame from collapsing.
    if (lines.empty())
        lines.push_back(u"I");

    TFloatPoint size{};
    {
        TText_Render render(&scratch, 0, 0);
        render.Measure_Lines(lines, u"WW", height, Obj.CharSpacing, size);
    }
    // Two lines at LineSpacing 100 with a measured height of 20 give 2 * 20 * 1.2 = 48 pixels.
    const float h = float(std::fabs(double(lines.size()) * (Obj.LineSpacing / 100.0 * size.Y * 1.2)));
    const TFloatPoint box = Doc_Convert_Point(unPix, Obj.Unit, TFloatPoint{size.X, h}, Doc_Screen_Dpi);
    const TFloatPoint corners[4] = {t, {t.X + box.X, t.Y}, {t.X + box.X, t.Y + box.Y}, {t.X, t.Y + box.Y}};
    for (int i = 0; i < 4; ++i)
        Obj.Pts.Pt[i] = Geo_Rotate_Point(corners[i], Obj.Pos, Obj.Angle);
    Obj.Pts.Count = 4;
    Obj.Attr = paText;
}

void Txt_Draw(TBitmap* Bitmap, TFloatPoint At, TColor Colour, float Angle, float Size, const String& FontName,
              uint8_t Style, float LineSpacing, float CharSpacing, uint8_t Align, const TPxWStr& Text,
              float Value, int32_t Flags)
{
    if (!Bitmap || Bitmap->Empty())
        return;
    TCanvas* canvas = Bitmap->Canvas();
    const String saved_name = canvas->Font.Name;
    const int32_t saved_height = canvas->Font.Height;
    canvas->Font.Name = FontName;
    canvas->Font.Color = Colour;
    canvas->Font.Style = Style & 0x0F;

    TWideStrings lines;
    Txt_Buffer_To_Lines(Text, lines, "  ");
    // The split has appended two blanks, so the line is trimmed before it is compared with the
    // Korean prompt for a title.
    if (lines.size() == 1 && trim(lines[0]) == u"제목을 넣어주세요")
        lines[0] = Lang_Get_Text(682);

    {
        // The enclosing block makes the renderer's destructor run before the canvas font is put
        // back.
        TText_Render render(Bitmap, Value, Flags);
        TFloatPoint widest{};
        render.Measure_Lines(lines, u" ", Size, CharSpacing, widest);
        for (size_t i = 0; i < lines.size(); ++i) {
            TFloatPoint at = At;
            // A single line stays at At whatever Align says. With a widest line of 100, a line of
            // 60 shifts by 40 when right-aligned and by 20 when centred.
            if (lines.size() > 1) {
                const float w = i < size_t(WStr_Max_Chars) ? render.Widths[i] : widest.X;
                if (Align == ptaRight)
                    at.X = At.X + (widest.X - w);
                else if (Align == ptaCenter)
                    at.X = At.X + (widest.X - w) / 2;
                at.Y = At.Y + float(i) * std::fabs(LineSpacing * Size * 1.2f / 100.0f);
            }
            // The offsets are laid out for unturned text, so each line's start is rotated about At
            // to follow the slope. Draw_Line negates its angle, hence the -Angle passed below.
            const TFloatPoint turned = Geo_Rotate_Point(at, At, Angle);
            uint8_t block[32];
            render.Draw_Line(TPoint{Val_Round(turned.X), Val_Round(turned.Y)}, lines[i], Size, CharSpacing,
                             -Angle, u" ", block);
        }
    }
    // Name and height return to their earlier values, but style and extra spacing end at 0 and the
    // colour stays at Colour.
    canvas->Font.Name = saved_name;
    canvas->Font.Height = saved_height;
    canvas->Font.Style = 0;
    Txt_Set_Spacing(canvas, 100);
}

void Rnd_Draw_Caption(TCanvas* Canvas, const TPxPts& Pts, const std::string& Text, TColor TextColour,
                      TColor ShadowColour)
{
    if (!Canvas || Pts.Count < 1 || Pts.Count > Pts_Max)
        return;
    const TFloatRect b = Geo_Polygon_Bounds(Pts);
    const int32_t x = Val_Round(b.Left), y = Val_Round(b.Top);
    const TFont saved = Canvas->Font;
    Canvas->Brush.Clear = true;
    Canvas->Font.Style &= ~uint8_t(fsBold);
    Canvas->Font.Name = arial_face();
    Canvas->Font.Height = -11;
    const std::u16string text = Utf8_To_Utf16(Cp949_To_Utf8(Text));
    // The caption breaks before its first parenthesis: "Door(900)" draws "Door" and puts "(900)"
    // 13 pixels lower. Text that starts with a parenthesis uses only the lower row.
    const size_t paren = text.find(u'(');
    const std::u16string first = paren == std::u16string::npos ? text : text.substr(0, paren);
    const std::u16string second = paren == std::u16string::npos ? std::u16string() : text.substr(paren);
    auto twice = [&](const std::u16string& s, int dy) {
        if (s.empty())
            return;
        // The shadow goes first, one pixel further right and down, so the text paints over it.
        Canvas->Font.Color = ShadowColour;
        Canvas->TextOut(x + 2, y + 2 + dy, s);
        Canvas->Font.Color = TextColour;
        Canvas->TextOut(x + 1, y + 1 + dy, s);
    };
    twice(first, 0);
    twice(second, 13);
    Canvas->Font.Name = saved.Name;
    Canvas->Font.Color = saved.Color;
    Canvas->Font.Style = saved.Style;
    Canvas->Font.Height = saved.Height;
}

void Txt_Lines_To_Buffer(const TWideStrings& Lines, TPxWStr& Buffer)
{
    std::u16string joined;
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (i > 0)
            joined += Txt_Line_Separator;
        joined += Lines[i];
        if (joined.size() > size_t(WStr_Max_Chars) + 1)
            break;
    }
    write_buffer(joined.data(), joined.size(), Buffer);
}

void Txt_WStr_To_Buffer(const std::u16string& Text, TPxWStr& Buffer)
{
    write_buffer(Text.data(), Text.size(), Buffer);
}

void Txt_From_Ansi(const std::string& Text, TPxWStr& Buffer)
{
    Txt_WStr_To_Buffer(Utf8_To_Utf16(Cp949_To_Utf8(Text)), Buffer);
}

void Txt_From_Short(const std::string& Text, TPxWStr& Buffer)
{
    std::u16string wide;
    // The cast to uint8_t prevents sign extension where char is signed: 0xE9 must become 0x00E9,
    // not 0xFFE9.
    for (char c : Text)
        wide.push_back(char16_t(uint8_t(c)));
    Txt_WStr_To_Buffer(wide, Buffer);
}

void Txt_From_Code_Page(const std::string& Text, int32_t CodePage, std::u16string& Out)
{
    Out.clear();
    if (CodePage == 949 || CodePage == 0) {
        Out = Utf8_To_Utf16(Cp949_To_Utf8(Text));
        return;
    }
    if (CodePage == 65001) {
        Out = Utf8_To_Utf16(Text);
        return;
    }
    const std::string name = CodePage == 28591 ? "ISO-8859-1" : "CP" + std::to_string(CodePage);
    // Naming the byte order keeps iconv from writing a byte order mark; the final memcpy relies on
    // the host being little-endian as well.
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == iconv_t(-1)) {
        for (char c : Text)
            Out.push_back(char16_t(uint8_t(c)));
        return;
    }
    std::string in = Text;
    std::string out(in.size() * 4 + 4, '\0');
    char* ip = in.data();
    char* op = out.data();
    size_t il = in.size(), ol = out.size();
    // iconv advances ip and op itself, so after a failure ip stands at the offending byte.
    // Stepping over it lets the loop end: "A", an unmapped byte and "B" give "A?B".
    while (il > 0) {
        if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1))
            break;
        if (errno == E2BIG)
            break;
        // A byte the code page does not map becomes '?', as the platform's conversion gives it.
        ++ip;
        --il;
        if (ol >= 2) {
            *op++ = '?';
            *op++ = 0;
            ol -= 2;
        }
    }
    iconv_close(cd);
    const size_t produced = size_t(op - out.data()) / 2;
    Out.resize(produced);
    std::memcpy(Out.data(), out.data(), produced * 2);
}

std::u16string Txt_Buffer_Text(const TPxWStr& Buffer)
{
    const size_t n = std::min<size_t>(Buffer.Len, WStr_Max_Chars);
    return std::u16string(Buffer.Text, Buffer.Text + n);
}

void Txt_Buffer_To_Lines(const TPxWStr& Buffer, TWideStrings& Lines, const std::string& Suffix)
{
    Lines.clear();
    const std::u16string suffix = Utf8_To_Utf16(Cp949_To_Utf8(Suffix));
    std::u16string rest = Txt_Buffer_Text(Buffer);
    for (size_t at = rest.find(Txt_Line_Separator); at != std::u16string::npos;
         at = rest.find(Txt_Line_Separator)) {
        Lines.push_back(rest.substr(0, at) + suffix);
        rest.erase(0, at + Txt_Line_Separator.size());
    }
    // Only the last piece is trimmed, and before the suffix is added, or the suffix's own blanks
    // would go too. Empty middle lines survive as the suffix alone, while an empty last piece adds
    // no line.
    rest = trim_right(rest);
    if (!rest.empty())
        Lines.push_back(rest + suffix);
}
