// The editor's property pages on pages the tests build: the text page's memo and settings written into
// text objects, the pages chosen and filled by a selection, every control's effect on the selected record,
// the alpha sliders' scale, and the background page's two buttons.
#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Canvas_Test_Support.h"
#include "MessageBox.h"
#include "Unit_Editor.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_Lang.h"

namespace {

class EditorProps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Doc_Model_Start());
        Lang_Load(langKR);
        Msg_Box_Answer = [](const TMsgBoxCall&) { return IDOK; };
        Txt_Memo_Skip_Change = false;
        Txt_Memo_Filling = false;
        ed = std::make_unique<TForm_Editor>();
        ed->resize(1200, 900);
        ed->OV->SoundEffect = false;
        ed->show();
        Doc_Init(*Doc_Current);
        TPxPage& p = Doc_Current->Pages[0];
        Page_Init(p, true);
        p.Attr = ppaPageSingle;
        p.Size = TPxPageSize{unInch, {}, 6, 4, 100};
        Doc_Current->Info.PageCount = 1;
    }
    void TearDown() override
    {
        ed.reset();
        Msg_Box_Answer = nullptr;
        Txt_Memo_Skip_Change = false;
    }
    TPxPage& page() { return Doc_Current->Pages[0]; }
    // A text object reading Text; its index.
    int32_t add_text(const std::u16string& Text)
    {
        TPxObj& o = canvastest::add(page(), paText);
        canvastest::box(o.Pts, 1, 1, 3, 2);
        Txt_WStr_To_Buffer(Text, o.Text);
        o.FontName.Set("UnDotum");
        o.FontHeight = Txt_Pt_To_Inch(40);
        return page().ObjCount - 1;
    }
    void show_page() { ed->OV->Page_Show(0, false, 1); }
    std::u16string text_of(int32_t Obj) { return Txt_Buffer_Text(page().Objs[Obj].Text); }
    QString memo() { return ed->Memo_Prop_Txt_Text->toPlainText(); }
    void click(QWidget* w)
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }

    QTemporaryDir dir;
    std::unique_ptr<TForm_Editor> ed;
};

// --- the text memo -----------------------------------------------------------------------------------

TEST_F(EditorProps, TypingIntoTheMemoRewritesTheSelectedTextObjectAtEveryChange)
{
    const int32_t t = add_text(u"old");
    show_page();
    ed->OV->InxObj = t;
    ed->Memo_Prop_Txt_Text->setPlainText(QStringLiteral("first\nsecond"));
    TWideStrings lines;
    Txt_Buffer_To_Lines(page().Objs[t].Text, lines, "");
    EXPECT_EQ(lines, (TWideStrings{u"first", u"second"}));
    ed->Memo_Prop_Txt_Text->setFocus();
    QTest::keyClick(ed->Memo_Prop_Txt_Text, Qt::Key_X);
    Txt_Buffer_To_Lines(page().Objs[t].Text, lines, "");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].find(u'x') != std::u16string::npos || lines[1].find(u'x') != std::u16string::npos);
}

TEST_F(EditorProps, MemoChangeLeavesObjectsAloneWhileFillingResettingOrSkippingOrForOtherKinds)
{
    const int32_t t = add_text(u"keep");
    TPxObj& shape = canvastest::add(page(), paPoly1);
    canvastest::box(shape.Pts, 3, 1, 4, 2);
    const int32_t s = page().ObjCount - 1;
    show_page();

    ed->OV->InxObj = t;
    Txt_Memo_Filling = true;
    ed->Memo_Prop_Txt_Text->setPlainText(QStringLiteral("while filling"));
    Txt_Memo_Filling = false;
    EXPECT_EQ(text_of(t), u"keep");

    ed->Text_Memo_Reset();
    EXPECT_EQ(memo(), QStringLiteral("글자를 입력하세요"));
    EXPECT_EQ(text_of(t), u"keep");

    // The skip flag swallows exactly one change.
    Txt_Memo_Skip_Change = true;
    ed->Memo_Prop_Txt_Text->setPlainText(QStringLiteral("skipped"));
    EXPECT_FALSE(Txt_Memo_Skip_Change);
    EXPECT_EQ(text_of(t), u"keep");
    ed->Memo_Prop_Txt_Text->setPlainText(QStringLiteral("taken"));
    EXPECT_EQ(text_of(t), u"taken");

    // A shape takes no text, and nothing selected changes nothing.
    ed->OV->InxObj = s;
    ed->Memo_Prop_Txt_Text->setPlainText(QStringLiteral("shape"));
    EXPECT_EQ(Txt_Buffer_Text(page().Objs[s].Text), u"");
    ed->OV->InxObj = -1;
    ed->Memo_Prop_Txt_Text->setPlainText(QStringLiteral("none"));
    EXPECT_EQ(text_of(t), u"taken");
}

TEST_F(EditorProps, ClickOnAPlaceholderEmptiesTheMemoAndTheObjectKeepsItsTextUntilTyping)
{
    struct Case
    {
        QString Memo;
        bool Placeholder;
    };
    const Case cases[] = {
        {QStringLiteral("글자를 입력하세요"), true},
        {QStringLiteral("제목을 넣어주세요!\nsecond"), true},
        {QStringLiteral("text here"), true},
        {QStringLiteral("Put Text Here please"), true},
        {QStringLiteral("my own words"), false},
        {QStringLiteral("second\ntext here"), false}, // only the first line counts
    };
    for (const Case& c : cases) {
        page().ObjCount = 0;
        const int32_t t = add_text(u"object text");
        show_page();
        ed->OV->InxObj = -1;
        ed->Memo_Prop_Txt_Text->setPlainText(c.Memo);
        ed->OV->InxObj = t;
        Txt_Memo_Skip_Change = false;
        QTest::mouseClick(ed->Memo_Prop_Txt_Text->viewport(), Qt::LeftButton, {}, QPoint(20, 8));
        const QString first = memo().split('\n').first();
        EXPECT_EQ(first.isEmpty(), c.Placeholder) << c.Memo.toStdString();
        EXPECT_EQ(text_of(t), u"object text") << c.Memo.toStdString();
        EXPECT_FALSE(Txt_Memo_Skip_Change) << c.Memo.toStdString();
    }
    // After the placeholder went, typing replaces the object's text.
    page().ObjCount = 0;
    const int32_t t = add_text(u"object text");
    show_page();
    ed->Text_Memo_Reset();
    ed->OV->InxObj = t;
    QTest::mouseClick(ed->Memo_Prop_Txt_Text->viewport(), Qt::LeftButton, {}, QPoint(20, 8));
    EXPECT_EQ(memo(), QString());
    QTest::keyClicks(ed->Memo_Prop_Txt_Text, "Hi");
    EXPECT_EQ(text_of(t), u"Hi");
}

TEST_F(EditorProps, AddButtonIsEnabledOnlyForAMemoWithText)
{
    struct Case
    {
        QString Memo;
        bool Enabled;
    };
    const Case cases[] = {{"", false},   {"   ", false}, {"a", true},
                          {"\n", false}, {" \n ", true}, {"x\n", true}};
    for (const Case& c : cases) {
        ed->Memo_Prop_Txt_Text->setPlainText(QStringLiteral("seed"));
        ed->Memo_Prop_Txt_Text->setPlainText(c.Memo);
        EXPECT_EQ(ed->Btn_Text_Add->Enabled(), c.Enabled) << '"' << c.Memo.toStdString() << '"';
    }
    EXPECT_EQ(ed->Text_Memo_Lines().size(), 1u); // "x\n" is one line
}

// --- the text page's settings ------------------------------------------------------------------------

TEST_F(EditorProps, TextPropsToObjCopiesColourFaceSizeStylesAndAlignment)
{
    const int32_t t = add_text(u"t");
    TPxObj& o = page().Objs[t];
    o.FontStyles = pfsBold | pfsStrikeOut;
    o.TextAlign = ptaBalance;
    ed->PC_FontColor->SetSelColor(0x0000FF);
    ed->CB_Prop_Txt_Font->setCurrentIndex(0);
    ed->Ed_Txt_Height->setText("30");
    ed->Btn_Font_Bold->SetAB_BtnInx(1);
    ed->Btn_Font_Italic->SetAB_BtnInx(3);
    ed->Btn_Font_Underline->SetAB_BtnInx(2); // any state above 1 counts as down
    ed->Btn_Align_Left->SetAB_BtnInx(3);
    ed->Btn_Align_Right->SetAB_BtnInx(3); // the last one down wins
    ed->Text_Props_To_Obj(0, t);
    EXPECT_EQ(o.Color, ed->PC_FontColor->GetSelColor());
    EXPECT_EQ(o.FontName.Get(), "NanumGothic");
    EXPECT_FLOAT_EQ(o.FontHeight, Txt_Pt_To_Inch(30));
    EXPECT_EQ(o.FontStyles, pfsItalic | pfsUnderline | pfsStrikeOut);
    EXPECT_EQ(o.TextAlign, ptaRight);
    EXPECT_EQ(Txt_Buffer_Text(o.Text), u"t");

    // A size that is not a number counts as 2; no alignment down keeps the record's.
    ed->Ed_Txt_Height->setText("ab");
    for (TBtn* b : {ed->Btn_Align_Left, ed->Btn_Align_Center, ed->Btn_Align_Right})
        b->SetAB_BtnInx(1);
    o.TextAlign = ptaCenter;
    ed->Text_Props_To_Obj(0, t);
    EXPECT_FLOAT_EQ(o.FontHeight, Txt_Pt_To_Inch(2));
    EXPECT_EQ(o.TextAlign, ptaCenter);

    // Indices outside the page change nothing.
    const TPxObj before = o;
    ed->Text_Props_To_Obj(0, 149);
    ed->Text_Props_To_Obj(-1, t);
    EXPECT_EQ(std::memcmp(&before, &o, sizeof(TPxObj)), 0);
}

TEST_F(EditorProps, FontSizeEditTakesTwoToFiveHundredAndTheButtonsStep)
{
    const int32_t t = add_text(u"t");
    show_page();
    ed->OV->InxObj = t;
    struct Case
    {
        const char* Text;
        float Pt; // expected size afterwards
    };
    // Leaving the edit: 501 and 1 change nothing, text that is no number counts as 10.
    const Case exits[] = {{"30", 30}, {"501", 30}, {"1", 30}, {"500", 500}, {"2", 2}, {"", 10}, {"30", 30}};
    for (const Case& c : exits) {
        ed->Ed_Txt_Height->setText(c.Text);
        ed->Ed_Txt_HeightExit();
        EXPECT_NEAR(page().Objs[t].FontHeight, Txt_Pt_To_Inch(c.Pt), 1e-5) << c.Text;
    }
    ed->Ed_Txt_Height->setText("500");
    click(ed->Btn_FontSize_Larger);
    EXPECT_EQ(ed->Ed_Txt_Height->text(), "501");
    ed->Ed_Txt_Height->setText("3");
    click(ed->Btn_FontSize_Smaller);
    EXPECT_EQ(ed->Ed_Txt_Height->text(), "2");
    EXPECT_NEAR(page().Objs[t].FontHeight, Txt_Pt_To_Inch(2), 1e-5);
    click(ed->Btn_FontSize_Smaller);
    EXPECT_EQ(ed->Ed_Txt_Height->text(), "2");

    // Typing: only digits, at most three; Enter applies.
    ed->Ed_Txt_Height->setText("");
    ed->Ed_Txt_Height->setFocus();
    QTest::keyClicks(ed->Ed_Txt_Height, "4a5.67");
    EXPECT_EQ(ed->Ed_Txt_Height->text(), "456");
    QTest::keyClick(ed->Ed_Txt_Height, Qt::Key_Backspace);
    EXPECT_EQ(ed->Ed_Txt_Height->text(), "456");
    ed->Ed_Txt_Height->setText("44");
    QTest::keyClick(ed->Ed_Txt_Height, Qt::Key_Return);
    EXPECT_NEAR(page().Objs[t].FontHeight, Txt_Pt_To_Inch(44), 1e-5);
}

} // namespace
