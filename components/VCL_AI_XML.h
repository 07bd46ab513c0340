// The reader of the AI page generator's small layout dialect: a flat list of LAYOUT, TEXT and IMAGE
// elements with their attributes and inner text. No nesting, no entities, no validation; malformed markup
// yields fewer or odd elements, never a stall.
#pragma once

#include "Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VCL_AI_XML {

using WideString = std::u16string;

struct TXMLAttribute
{
    WideString Name;
    WideString Value;
};

class TWideStringList
{
public:
    void Add(const WideString& s) { m_items.push_back(s); }
    int Count() const { return static_cast<int>(m_items.size()); }
    WideString Get(int Index) const;
    void Clear() { m_items.clear(); }

private:
    std::vector<WideString> m_items;
};

enum : uint8_t
{
    xkLayout = 0,
    xkText = 1,
    xkImage = 2
};

enum : int32_t
{
    xsBold = 1,
    xsItalic = 2,
    xsUnderline = 4
};

struct TXMLElement
{
    uint8_t Kind = xkText;
    std::vector<TXMLAttribute> Attributes;
    int32_t Left = 0, Top = 0, Width = 0, Height = 0, Size = 0;
    WideString Hint;
    TColor Color = 0;
    int32_t Style = 0;
    WideString Text;

    // First attribute of that name, letter case ignored; empty when absent.
    WideString Get_Attribute(const WideString& Name) const;
    // The default when the attribute is absent, empty or not a whole number.
    int32_t Get_Attribute_Int(const WideString& Name, int32_t Default) const;
};

class TAI_xml_Parser
{
public:
    // UTF-16LE with an optional FF FE mark; a missing file or one of fewer than two bytes changes nothing.
    // False when nothing was loaded or the text ended the load early (see Load_Text).
    bool Load_File(const String& Path);
    // Clears the list and the page, then parses. A colour of six characters that are not all hexadecimal
    // ends the load there (false); the elements appended before it stay.
    bool Load_Text(const WideString& Text);

    int Get_Count() const { return static_cast<int>(m_elements.size()); }
    const TXMLElement* Get_Element(int Index) const;
    WideString Get_Title() const;
    WideString Get_Image() const;

    int32_t Width = 0;
    int32_t Height = 0;
    TColor Color = 0;

private:
    std::vector<std::unique_ptr<TXMLElement>> m_elements;
};

// "#RRGGBB" or "RRGGBB" as a colour (red in the low byte); 0 when not six characters. False when six
// characters are not all hexadecimal.
bool Xml_Color(const WideString& Text, TColor& Color);
int32_t Xml_Style(const WideString& Text);

} // namespace VCL_AI_XML
