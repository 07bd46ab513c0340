/*
 * Turns layout markup into a flat list of typed elements. Load_File joins bytes into UTF-16 units
 * and passes them to Load_Text, which walks the characters once and keeps its state in a few
 * flags. At the end of an opening tag, Read_Attributes splits it into pairs, and the typed fields
 * are then filled by looking those pairs up again through Get_Attribute. The getters search the
 * list left by the last load, so a pointer from Get_Element is valid only until the next
 * Load_Text.
 */
#include "VCL_AI_XML.h"

#include "HexDigit.h"

#include <QString>

#include <charconv>
#include <fstream>

namespace VCL_AI_XML {

namespace {
bool Is_Blank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

WideString Trim(const WideString& s)
{
    size_t b = 0, e = s.size();
    while (b < e && Is_Blank(s[b]))
        ++b;
    while (e > b && Is_Blank(s[e - 1]))
        --e;
    // A string of blanks only ends with b == e, which gives an empty result.
    return s.substr(b, e - b);
}

WideString Upper(const WideString& s)
{
    return QString::fromStdU16String(s).toUpper().toStdU16String();
}

bool Contains(const WideString& s, const char16_t* word)
{
    return s.find(word) != WideString::npos;
}

// Succeeds only when the whole string is one number that fits 32 bits: "12px" stops before the end
// and an overflow sets an error code, so both fail. v may already be changed by then, so callers
// must go by the result.
bool Whole_Number(const WideString& s, int32_t& v)
{
    std::string a;
    for (char16_t c : s) {
        if (c > 127)
            return false;
        a += static_cast<char>(c);
    }
    const char* b = a.data();
    const char* e = b + a.size();
    // from_chars takes a leading minus but not a plus, so the plus is skipped here.
    if (b != e && *b == '+')
        ++b;
    if (b == e)
        return false;
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() && r.ptr == e;
}

// A quote toggles between name and value; outside quotes only letters, digits, "_" and "-" build a
// name, and blanks are ignored. An attribute with empty quotes is stored with an empty value.
void Read_Attributes(const WideString& tag, std::vector<TXMLAttribute>& out)
{
    size_t start = 0;
    for (size_t i = 0; i < tag.size(); ++i)
        if (Is_Blank(tag[i])) {
            start = i + 1;
            break;
        }
    WideString name, value;
    bool in_value = false, name_done = false;
    auto store = [&] {
        // The pair is held as "name=value" and split at its first "=", as the dialect's writer expects.
        WideString pair = name + u"=" + value;
        // A name can't contain "=", so one inside the value survives: hint and a=b join to
        // "hint=a=b" and split back at index 4.
        size_t eq = pair.find(u'=');
        out.push_back({Trim(pair.substr(0, eq)), Trim(pair.substr(eq + 1))});
        name.clear();
        value.clear();
        name_done = false;
    };
    for (size_t i = start; i < tag.size(); ++i) {
        char16_t c = tag[i];
        if (c == u'"') {
            in_value = !in_value;
            if (!in_value && name_done)
                store();
        } else if (in_value) {
            value += c;
        } else if (c == u'=') {
            name_done = true;
        } else if (!name_done && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                                  (c >= u'0' && c <= u'9') || c == u'_' || c == u'-')) {
            name += c;
        }
    }
    // Keeps the last attribute when its closing quote is missing, as in left="10.
    if (!name.empty() && !value.empty())
        store();
}
} // namespace

WideString TWideStringList::Get(int Index) const
{
    if (Index < 0 || Index >= Count())
        return WideString();
    return m_items[size_t(Index)];
}

WideString TXMLElement::Get_Attribute(const WideString& Name) const
{
    WideString want = Upper(Name);
    for (const TXMLAttribute& a : Attributes)
        if (Upper(a.Name) == want)
            return a.Value;
    return WideString();
}

int32_t TXMLElement::Get_Attribute_Int(const WideString& Name, int32_t Default) const
{
    int32_t v = 0;
    return Whole_Number(Get_Attribute(Name), v) ? v : Default;
}

bool Xml_Color(const WideString& Text, TColor& Color)
{
    Color = 0;
    WideString t = Text;
    if (!t.empty() && t[0] == u'#')
        t.erase(0, 1);
    if (t.size() != 6)
        return true;
    int d[6];
    for (int i = 0; i < 6; ++i)
        if ((d[i] = Hex_Digit(t[size_t(i)])) < 0)
            return false;
    // "#FF8000" gives r = 255, g = 128 and b = 0, hence 0x0080FF.
    TColor r = TColor(d[0] * 16 + d[1]), g = TColor(d[2] * 16 + d[3]), b = TColor(d[4] * 16 + d[5]);
    Color = r | (g << 8) | (b << 16);
    return true;
}

// Words are found anywhere in the text, so no separator matters: "bold,italic" gives 1 | 2 = 3.
int32_t Xml_Style(const WideString& Text)
{
    WideString s = Upper(Trim(Text));
    int32_t style = 0;
    if (Contains(s, u"BOLD"))
        style |= xsBold;
    if (Contains(s, u"ITALIC"))
        style |= xsItalic;
    if (Contains(s, u"UNDERLINE"))
        style |= xsUnderline;
    return style;
}

const TXMLElement* TAI_xml_Parser::Get_Element(int Index) const
{
    if (Index < 0 || Index >= Get_Count())
        return nullptr;
    return m_elements[size_t(Index)].get();
}

// The first text element whose hint contains "title" wins, in any letter case; "subtitle" matches
// too.
WideString TAI_xml_Parser::Get_Title() const
{
    for (const auto& e : m_elements)
        if (e->Kind == xkText && Contains(Upper(e->Hint), u"TITLE"))
            return e->Text;
    return WideString();
}

WideString TAI_xml_Parser::Get_Image() const
{
    for (const auto& e : m_elements)
        if (e->Kind == xkImage)
            return e->Text;
    return WideString();
}

bool TAI_xml_Parser::Load_File(const String& Path)
{
    std::ifstream f(Path, std::ios::binary);
    if (!f)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 2)
        return false;
    size_t pos = (uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) ? 2 : 0;
    WideString text;
    text.reserve((bytes.size() - pos) / 2);
    // An odd last byte is dropped. The uint8_t casts keep bytes from 0x80 up from being
    // sign-extended into the other half.
    for (; pos + 1 < bytes.size(); pos += 2)
        text += char16_t(uint8_t(bytes[pos]) | (uint8_t(bytes[pos + 1]) << 8));
    return Load_Text(text);
}

bool TAI_xml_Parser::Load_Text(const WideString& Text)
{
    m_elements.clear();
    Width = Height = 0;
    Color = 0;
    bool in_tag = false, collecting = false;
    WideString tag, inner;
    TXMLElement* current = nullptr;
    for (char16_t c : Text) {
        if (c == u'<') {
            // Inner text is stored only when the next "<" arrives, whichever tag that opens. In
            // <TEXT>ab<X/>cd</TEXT> the element gets "ab", and "cd" is dropped because collecting
            // stays off. Text with no "<" after it is not stored.
            if (collecting && current && !inner.empty())
                current->Text = Trim(inner);
            collecting = false;
            tag.clear();
            inner.clear();
            // Restarting here means a "<" inside an unfinished tag discards what was gathered of
            // it.
            in_tag = true;
        } else if (c == u'>' && in_tag) {
            bool self_closing = !tag.empty() && tag.back() == u'/';
            if (self_closing)
                tag.pop_back();
            bool closing = !tag.empty() && tag[0] == u'/';
            // Closing tags, empty tags and "<?" declarations add no element.
            if (!tag.empty() && !closing && tag[0] != u'?') {
                auto e = std::make_unique<TXMLElement>();
                size_t i = (tag[0] == u'/') ? 1 : 0, n = i;
                while (n < tag.size() && !Is_Blank(tag[n]) && tag[n] != u'/' && tag[n] != u'>')
                    ++n;
                WideString name = Upper(tag.substr(i, n - i));
                // Every name other than LAYOUT and IMAGE becomes a text element, so an unknown tag
                // can also supply the title.
                e->Kind = name == u"LAYOUT" ? xkLayout : name == u"IMAGE" ? xkImage : xkText;
                Read_Attributes(tag, e->Attributes);
                if (e->Kind == xkLayout) {
                    Width = e->Get_Attribute_Int(u"width", 0);
                    Height = e->Get_Attribute_Int(u"height", 0);
                    // The layout element is not yet in the list here, so a bad page colour leaves
                    // it out, though Width and Height are already set.
                    if (!Xml_Color(e->Get_Attribute(u"color"), Color))
                        return false;
                }
                // Taken before the move empties e. The element lives on the heap, so el and
                // current stay valid when the vector grows.
                TXMLElement* el = e.get();
                m_elements.push_back(std::move(e));
                el->Left = el->Get_Attribute_Int(u"left", 0);
                el->Top = el->Get_Attribute_Int(u"top", 0);
                el->Width = el->Get_Attribute_Int(u"width", 0);
                el->Height = el->Get_Attribute_Int(u"height", 0);
                el->Size = el->Get_Attribute_Int(u"size", 0);
                el->Hint = el->Get_Attribute(u"hint");
                // Unlike the page colour check, this one fails after the element was appended: it
                // stays in the list with its position and hint but without its style.
                if (!Xml_Color(el->Get_Attribute(u"color"), el->Color))
                    return false;
                el->Style = Xml_Style(el->Get_Attribute(u"style"));
                if (!self_closing) {
                    current = el;
                    collecting = true;
                }
            } else if (closing) {
                collecting = false;
                current = nullptr;
            }
            in_tag = false;
        } else if (in_tag) {
            tag += c;
        } else if (collecting) {
            inner += c;
        }
    }
    return true;
}

} // namespace VCL_AI_XML
