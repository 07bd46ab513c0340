// The flat layout reader: elements, attributes, colour and style rules, files and malformed markup.
#include "NetTestSupport.h"
#include "VCL_AI_XML.h"

#include <gtest/gtest.h>

using namespace VCL_AI_XML;

// Elements are indexed in document order: 0 is the LAYOUT, 1 and 2 the two TEXTs, 3 the IMAGE. The
// loose "after" and "tail" add no element, hence a count of 4.
TEST(AiXml, ReadsLayoutTextAndImage)
{
    TAI_xml_Parser p;
    EXPECT_TRUE(
        p.Load_Text(u"<?xml version=\"1.0\"?>\n<LAYOUT width=\"800\" height=\"600\" color=\"#FF8000\">"
                    u"<TEXT left=\"1\" top=\"2\" Width=\"3\" height=\"x\" size=\"12\" hint=\"main title\" "
                    u"color=\"00FF00\" style=\"bold, underline\">  Hello\r\n  </TEXT>"
                    u"<TEXT hint='title' left=\"5\"/>after"
                    u"<IMAGE left=\"10\" top=\"20\" width=\"300\" height=\"200\">photo.png</IMAGE>tail"
                    u"</LAYOUT>"));
    ASSERT_EQ(p.Get_Count(), 4);
    EXPECT_EQ(p.Width, 800);
    EXPECT_EQ(p.Height, 600);
    // The markup gives red first, TColor keeps red in the low byte: #FF8000 becomes 0x0080FF.
    EXPECT_EQ(p.Color, 0x0080FFu);
    const TXMLElement* t = p.Get_Element(1);
    EXPECT_EQ(t->Kind, xkText);
    EXPECT_EQ(t->Left, 1);
    EXPECT_EQ(t->Width, 3);
    // height="x" is no number, so the field falls back to 0, while Get_Attribute_Int below hands
    // back the caller's default.
    EXPECT_EQ(t->Height, 0);
    EXPECT_EQ(t->Size, 12);
    EXPECT_EQ(t->Color, 0x00FF00u);
    EXPECT_EQ(t->Style, xsBold | xsUnderline);
    EXPECT_EQ(t->Text, u"Hello");
    const TXMLElement* s = p.Get_Element(2);
    EXPECT_EQ(s->Text, u""); // self-closing
    // A single-quoted value is not one: the next double-quoted value completes the pending name.
    EXPECT_EQ(s->Hint, u"5");
    // The "5" went to the pending hint, so left never received a value.
    EXPECT_EQ(s->Left, 0);
    const TXMLElement* img = p.Get_Element(3);
    EXPECT_EQ(img->Kind, xkImage);
    EXPECT_EQ(img->Left + img->Top + img->Width + img->Height, 530);
    EXPECT_EQ(p.Get_Image(), u"photo.png");
    EXPECT_EQ(p.Get_Title(), u"Hello");
    EXPECT_EQ(p.Get_Element(4), nullptr);
    EXPECT_EQ(img->Get_Attribute_Int(u"missing", -7), -7);
    EXPECT_EQ(t->Get_Attribute_Int(u"HEIGHT", -7), -7);
}

TEST(AiXml, ColourAndStyleRules)
{
    struct Case
    {
        const char16_t* text;
        bool ok;
        TColor color;
    } cases[] = {{u"#FF8000", true, 0x0080FF},
                 {u"FF8000", true, 0x0080FF},
                 {u"#FFF", true, 0},
                 {u"", true, 0},
                 {u"#GG0000", false, 0}};
    for (const Case& c : cases) {
        // Starting from 1 proves that Xml_Color writes its output in every case, including the
        // rejected one, where it leaves 0.
        TColor col = 1;
        EXPECT_EQ(Xml_Color(c.text, col), c.ok);
        EXPECT_EQ(col, c.color);
    }
    EXPECT_EQ(Xml_Style(u" italic|BOLD "), xsBold | xsItalic);
    EXPECT_EQ(Xml_Style(u"plain"), 0);

    // A bad colour ends the load; what came before it stays.
    TAI_xml_Parser p;
    // The count of 2 includes the TEXT whose colour failed; the third element is never reached.
    EXPECT_FALSE(p.Load_Text(u"<IMAGE>a.png</IMAGE><TEXT color=\"#ZZZZZZ\">x</TEXT><TEXT>y</TEXT>"));
    EXPECT_EQ(p.Get_Count(), 2);
    EXPECT_EQ(p.Get_Image(), u"a.png");
}

TEST(AiXml, MalformedMarkupAndCommentsNeverStall)
{
    TAI_xml_Parser p;
    p.Load_Text(u"<!-- note --> stray > text <TEXT a=\"1>b\">q</TEXT><<>>< / ><=\"\"=>");
    ASSERT_GE(p.Get_Count(), 2);
    EXPECT_EQ(p.Get_Element(0)->Kind, xkText); // the comment is an element of its own
    EXPECT_EQ(p.Get_Element(0)->Text, u"stray > text");
    // A long run of openers with no tag name still loads, yields nothing and drops the elements of
    // the load before.
    EXPECT_TRUE(p.Load_Text(std::u16string(200000, u'<')));
    EXPECT_EQ(p.Get_Count(), 0);
}

TEST(AiXml, FilesAreUtf16WithOptionalMark)
{
    nettest::TempDir dir;
    // The temporary stream closes at the end of its statement, so the bytes are on disk before the
    // path is returned.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return dir / name;
    };
    std::u16string text = u"<IMAGE>사진.png</IMAGE>";
    std::string le;
    for (char16_t c : text) {
        // Low byte first, which matches the FF FE mark.
        le += char(c & 0xFF);
        le += char(c >> 8);
    }
    TAI_xml_Parser p;
    // The extra \x01 makes the byte count odd; the leftover half unit does not fail the load.
    EXPECT_TRUE(p.Load_File(write("bom.xml", "\xFF\xFE" + le + "\x01")));
    EXPECT_EQ(p.Get_Image(), u"사진.png");
    EXPECT_FALSE(p.Load_File(write("one.xml", "<")));
    EXPECT_FALSE(p.Load_File(dir / "missing.xml"));
    // Neither failed load touched the element read before.
    EXPECT_EQ(p.Get_Count(), 1);
    EXPECT_TRUE(p.Load_File(write("nobom.xml", le)));
    // Still 1, not 2: a load replaces the elements instead of adding to them.
    EXPECT_EQ(p.Get_Count(), 1);
    p.Load_Text(u"");
    EXPECT_EQ(p.Get_Count(), 0);
}
