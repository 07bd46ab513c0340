/*
 * Checks the reader of the text templates, from single values up to whole files. The small parsers
 * are tried on one line or word each; Tpl_Parse then reads lists of lines into a document by way
 * of one page buffer, and Tpl_Load reads a template into the shared Tpl_Doc or Tpl_Palette_Page.
 * Faulty input is judged by what stays in the objects and by Tpl_Warnings. The palette test needs
 * a loaded palette page before it can fill its list.
 */
#include "VCL_DivIvivad_Base_Tpl.h"

#include "VCL_DivIvivad_Base.h"
#include "VCL_ImgList.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace {

TEST(TplText, KeywordsAndValues)
{
    // A keyword is found with spaces before it and around its colon, and its value ends before a
    // closing semicolon or a // note. A line without a keyword comes back whole, with its note.
    struct
    {
        const char* Line;
        uint8_t Code;
        const char* Value;
    } cases[] = {
        {"          Name      : Basic", rwName, "Basic"},
        {"DimWH : 1,1", rwDimWH, "1,1"},
        {"Dim : 6,4 // size", rwDim, "6,4"},
        {"TextInfo : Reserved;", rwTextInfo, "Reserved"},
        {"1,2 3,4 // kept", rwNone, "1,2 3,4 // kept"},
    };
    for (const auto& c : cases) {
        // A start value no case expects, so the code has to be written for lines without a keyword
        // too.
        uint8_t code = 99;
        String value;
        Tpl_Find_Keyword(c.Line, code, value);
        EXPECT_EQ(code, c.Code) << c.Line;
        EXPECT_EQ(value, c.Value) << c.Line;
    }
}

TEST(TplText, ValueParsers)
{
    // The text is in red, green, blue order and TColor keeps red in the lowest byte, so FFA500
    // becomes 0x0000A5FF. Five digits are no colour and give white.
    EXPECT_EQ(Tpl_Parse_Color("FFA500"), TColor(0x0000A5FF));
    EXPECT_EQ(Tpl_Parse_Color("FF000000"), TColor(0xFF000000));
    EXPECT_EQ(Tpl_Parse_Color("12345"), TColor(0x00FFFFFF));
    EXPECT_EQ(Tpl_Unit_Of("Pixel"), 0);
    EXPECT_EQ(Tpl_Unit_Of("mm"), 3);
    EXPECT_EQ(Tpl_Unit_Of("cm"), 1);
    EXPECT_EQ(Tpl_Unit_Of("inch"), 2);
    bool ok = true;
    // Letters around the number are skipped, but a second decimal point makes the conversion fail.
    EXPECT_FLOAT_EQ(Tpl_Str_To_Float("x1.5y", &ok), 1.5f);
    EXPECT_TRUE(ok);
    Tpl_Str_To_Float("1.2.3", &ok);
    EXPECT_FALSE(ok);
    // Nothing follows the comma, and Y still comes out as 2.
    const TFloatPoint p = Tpl_Parse_Point(" 2, ");
    EXPECT_FLOAT_EQ(p.Y, 2.0f);
    TTokens t;
    Tpl_Split_Tokens("A :: B::C", t);
    ASSERT_EQ(t.Count, 3);
    // Spaces after the separator are dropped while those before it stay with the item.
    EXPECT_EQ(t.Items[0], "A ");
    EXPECT_EQ(t.Items[1], "B");
    EXPECT_EQ(t.Items[2], "C");
    String name;
    Tpl_Session_Name(38, name);
    EXPECT_EQ(name, "Resrv11");
    Tpl_Session_Name(34, name);
    EXPECT_EQ(name, "Reser07");
    Tpl_Session_Name(200, name);
    EXPECT_EQ(name, "CloseWn");
    Tpl_Url_File_Name("files/a/b.png", name);
    EXPECT_EQ(name, "");
    EXPECT_EQ(Tpl_Category_Of("frame"), 8);
    // An unknown word falls back to category 2.
    EXPECT_EQ(Tpl_Category_Of("other"), 2);
}

TEST(TplText, SessionLinesAndBlocks)
{
    TStringList lines;
    lines.SetText("[Session::Calndar]\n// note\nA::n::T10::42::f::Twenty\n[Session::IDPhoto]\n"
                  "*X2::n::T::7::e::Other\n");
    TStringList block;
    EXPECT_FALSE(Tpl_Get_Session_Block(lines, 66, block));
    ASSERT_TRUE(Tpl_Get_Session_Block(lines, 6, block));
    EXPECT_EQ(block.Count(), 2);
    ShortStr<20> t20;
    ShortStr<10> t10;
    int32_t n = 0;
    // The third field goes to t10, the fourth to n and the sixth to t20. The name is matched
    // without the star in front of it in the line, and below without the spaces around the one
    // asked for.
    Tpl_Find_Session_Line(lines, "X2", t20, n, t10);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(t10.Get(), "T");
    EXPECT_EQ(t20.Get(), "Other");
    Tpl_Find_Session_Line(lines, " A ", t20, n, t10);
    EXPECT_EQ(t20.Get(), "Twenty");
    EXPECT_EQ(n, 42);
}

// The document is raw memory from operator new that Doc_Init fills, and no constructor has run. A
// plain delete would run a destructor on it, so only the memory is given back.
struct FreeDoc
{
    void operator()(TPxDoc* d) const { ::operator delete(d); }
};

TEST(TplText, ParseObjectsCapsAndWarnings)
{
    std::unique_ptr<TPxDoc, FreeDoc> doc(static_cast<TPxDoc*>(::operator new(sizeof(TPxDoc))));
    Doc_Init(*doc);
    std::unique_ptr<TPxPage, void (*)(TPxPage*)> page(Page_Alloc(), [](TPxPage* p) { Page_Free(p); });
    TStringList l;
    String text = "Hint : early\n[Session]\nName : Basic\n[Page]\nName : P1\nDim : 6,4\nColor : FFA500\n"
                  "[Object]\nAttr : Rect\nLayer : x\nOutLine : True,FFA500,1.20\nTextInfo : Reserved;\n"
                  "GenPts : RoundRect 1,1 3,4 0.5 16\n";
    // These lines alone carry 30 * 4 = 120 points, more than the 100 an object can hold, and they
    // come on top of the generated ones.
    for (int i = 0; i < 30; ++i)
        text += "1,1 2,2 3,3 4,4\n";
    l.SetText(text);
    ASSERT_TRUE(Tpl_Parse(l, 2, *doc, *page));
    EXPECT_EQ(doc->Info.PageCount, 1);
    const TPxObj& o = doc->Pages[0].Objs[0];
    // The object has no name line of its own that could give this: the kind is the name from the
    // session block.
    EXPECT_EQ(o.KindName.Get(), "Basic");
    EXPECT_EQ(o.Attr, paPoly1);
    EXPECT_EQ(o.OutLine.Shown, 1);
    EXPECT_EQ(o.OutLine.Color, TColor(0x0000A5FF));
    EXPECT_FLOAT_EQ(o.OutLine.Width, 1.2f);
    EXPECT_EQ(o.FontName.Get(), "");
    EXPECT_EQ(o.Text.Len, 9);
    EXPECT_EQ(o.Pts.Count, 100) << "points beyond the list are refused";
    EXPECT_EQ(doc->Pages[0].Colors.Color[0], TColor(0x0000A5FF));
    // The early hint, the layer that is not an integer and the overflowing points each gave a warning.
    EXPECT_GE(Tpl_Warnings().size(), 3u);

    TStringList many;
    String objs = "[Page]\n";
    for (int i = 0; i < 151; ++i)
        objs += "[Object]\n";
    many.SetText(objs);
    EXPECT_FALSE(Tpl_Parse(many, 3, *doc, *page));
    // The object beyond the limit makes the parse fail, but the page buffer keeps the 150 read
    // before it.
    EXPECT_EQ(page->ObjCount, 150);
}

// Pages are read through one buffer: an object of a later page has only what its own lines set, never what
// the object in the same slot of an earlier page carried.
TEST(TplText, ObjectOfALaterPageStartsFromAClearSlot)
{
    std::unique_ptr<TPxDoc, FreeDoc> doc(static_cast<TPxDoc*>(::operator new(sizeof(TPxDoc))));
    Doc_Init(*doc);
    std::unique_ptr<TPxPage, void (*)(TPxPage*)> page(Page_Alloc(), [](TPxPage* p) { Page_Free(p); });
    TStringList l;
    l.SetText("[Session]\nName : Basic\n[Page]\nName : Cover\n[Object]\nName : Title\nAttr : Rect\n"
              "Lock : LockRZ\nAngle : 30\nTextInfo : A day to remember;\nGenPts : Rect 1,1 2,2\n"
              "[Page]\nName : Inside\n[Object]\nName : Photo 3\nAttr : Rect\nGenPts : Rect 1,1 2,2\n");
    ASSERT_TRUE(Tpl_Parse(l, 2, *doc, *page));
    ASSERT_EQ(doc->Info.PageCount, 2);
    const TPxObj& first = doc->Pages[0].Objs[0];
    // These three make sure that the cover's object really carried a kind, a lock and a text.
    // Otherwise the checks on the later page would prove nothing.
    ASSERT_EQ(first.KindName.Get(), "Basic");
    ASSERT_EQ(first.Lock, plLockRZ);
    ASSERT_GT(first.Text.Len, 0);
    // The yardstick for an untouched slot: the later object's text has to equal what Obj_Init
    // leaves.
    TPxObj fresh;
    Obj_Init(fresh, true);
    const TPxObj& later = doc->Pages[1].Objs[0];
    EXPECT_EQ(later.Name.Get(), "Photo 3");
    EXPECT_EQ(later.KindName.Get(), "Basic") << "the session's group, not the kind word of a used slot";
    EXPECT_EQ(later.Lock, plLockNone) << "no resize lock of the cover's object";
    EXPECT_EQ(later.Angle, 0.0f);
    EXPECT_EQ(later.Text.Len, fresh.Text.Len);
    EXPECT_EQ(std::u16string(later.Text.Text, later.Text.Len),
              std::u16string(fresh.Text.Text, fresh.Text.Len))
        << "no text of the cover's object";
    EXPECT_EQ(later.Visible, 1);
}

TEST(TplText, OwnTemplatesLoadWithoutAWarning)
{
    // A test run earlier in the same program may have left the model running, so it is started
    // only when there is no current document.
    if (!Doc_Current) {
        ASSERT_TRUE(Doc_Model_Start());
    }
    ASSERT_TRUE(Tpl_Load(1, 2, 0, "doc"));
    // The message is built only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(Tpl_Warnings().empty()) << Tpl_Warnings().front();
    EXPECT_GE(Tpl_Doc->Info.PageCount, 8);
    ASSERT_TRUE(Tpl_Load(1, 3, 2, "OBJ"));
    EXPECT_TRUE(Tpl_Warnings().empty()) << Tpl_Warnings().front();
    EXPECT_GE(Tpl_Palette_Page->ObjCount, 10);
    for (int i = 1; i < Tpl_Palette_Page->ObjCount; ++i)
        EXPECT_GE(Tpl_Palette_Page->Objs[i].Pts.Count, 3) << i;
}

TEST(TplText, FrameWindowsFromPtscwLines)
{
    TStringList l;
    l.SetText("PTSCW1 : 0,0 10,0 10,10 0,10\nother\nptscw2: 1,2 3,4 5,6 7,8\nPTSCW3 : bad\n");
    TPxFrameWins w;
    Tpl_Parse_Frame_Wins(l, w);
    // The keyword counts in either case and with or without a space before the colon. The
    // unrelated line and the one without points add no window, which leaves two.
    ASSERT_EQ(w.Count, 2);
    EXPECT_FLOAT_EQ(w.Wins[1].Pt[3].Y, 8.0f);
}

} // namespace

namespace {

TEST(TplText, PaletteListsTheGroupWithTitles)
{
    if (!Doc_Current) {
        ASSERT_TRUE(Doc_Model_Start());
    }
    ASSERT_TRUE(Tpl_Load(1, 3, 2, "OBJ"));
    TImgList list;
    // The group is asked for in lower case with spaces around it, and still each object of the
    // page has to get its picture.
    Tpl_Fill_Palette(list, *Tpl_Palette_Page, " basic ", 0, 1, 0, 0x00A0A0A0, 0x00202020, 0x00FFFFFF);
    std::vector<std::string> names;
    int pictures = 0;
    for (TImg_Data* d = list.First(); d; d = d->Next) {
        names.push_back(d->Name);
        // Entries of kind 1 are the object pictures; the others are the titles between them.
        pictures += d->Kind == 1;
        if (d->Kind == 1) {
            EXPECT_EQ(d->File, "URL");
            ASSERT_NE(d->Picture, nullptr);
            EXPECT_EQ(d->Picture->Width(), 42);
            EXPECT_EQ(d->Picture->Height(), 53);
        }
    }
    EXPECT_EQ(pictures, Tpl_Palette_Page->ObjCount);
    // Also guards the three steps along the list below, which need at least four entries.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "1.Text");
    EXPECT_EQ(names[1], "Img_Obj_1");
    EXPECT_EQ(names[2], "2.Shapes");
    // A shape icon shows its fill colour somewhere in its top square.
    const TImg_Data* rect = list.First()->Next->Next->Next;
    // Looks at the green byte of each pixel for the 0xA0 of the colour 0x00A0A0A0 passed above.
    // Only the top 42 rows of the 53 are searched.
    bool filled = false;
    for (int y = 0; y < 42 && !filled; ++y)
        for (int x = 0; x < 42 && !filled; ++x)
            filled = rect->Picture->ScanLine(y)[x * 4 + 1] == 0xA0;
    EXPECT_TRUE(filled);
}

} // namespace

namespace {

TEST(TplText, KoreanTextLongTextAndOversizedShapesFromAFile)
{
    if (!Doc_Current) {
        ASSERT_TRUE(Doc_Model_Start());
    }
    QTemporaryDir dir;
    const std::string file = (dir.path() + "/tpl.txt").toStdString();
    // The Korean words are written as code page 949 bytes, so the load has to convert them. The
    // other objects carry a text longer than the buffer, a polygon with too many points and a star
    // whose count is not a number.
    const std::string text = "[Page]\n[Object]\nTextInfo : Arial,0.3," + Utf8_To_Cp949("가족 사진") +
                             "\n[Object]\nTextInfo : Arial,0.3," + std::string(2000, 'x') +
                             "\n[Object]\nGenPts : Polygon 0,0 1,1 500\n[Object]\nGenPts : Star 0,0 1,1 x\n";
    TMemoryStream s(std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(s.SaveToFile(file));
    ASSERT_TRUE(Tpl_Load(0, 2, 0, file));
    const TPxPage& p = Tpl_Doc->Pages[0];
    ASSERT_EQ(p.ObjCount, 4);
    // The stored text has one space more than the line in the file.
    EXPECT_EQ(std::u16string(p.Objs[0].Text.Text, p.Objs[0].Text.Len), u"가족 사진 ");
    EXPECT_LE(p.Objs[1].Text.Len, 1024);
    EXPECT_EQ(p.Objs[2].Pts.Count, 0) << "500 points do not fit the list";
    EXPECT_EQ(p.Objs[3].Pts.Count, 0);
    // The two shapes left without points stand against exactly two warnings, so the text cut to
    // the buffer's length passes without one.
    EXPECT_EQ(Tpl_Warnings().size(), 2u);
}

} // namespace
