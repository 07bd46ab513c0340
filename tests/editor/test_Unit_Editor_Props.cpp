// The editor's property pages on pages the tests build: the text page's memo and settings written into
// text objects, the pages chosen and filled by a selection, every control's effect on the selected record,
// the alpha sliders' scale, and the background page's two buttons.
#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "Canvas_Test_Support.h"
#include "Editor_Test_Support.h"
#include "MessageBox.h"
#include "Unit_Editor.h"
#include "Unit_cDlg_ColorPicker.h"
#include "VCL_DivIvivad_Base_Hit.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_Lang.h"
#include "VCL_TrimBox.h"

namespace {

// A point of the slider's part (step button, thumb, bar).
QPoint part_point(TTraceBarEx* T, TTraceBarBtn Part)
{
    // Asking Part_At for every pixel keeps the tests free of the slider's layout. The scan runs
    // row by row, so the point returned is the leftmost one in the topmost row that belongs to the
    // part.
    for (int y = 0; y < T->height(); ++y)
        for (int x = 0; x < T->width(); ++x)
            if (T->Part_At(x, y) == Part)
                return QPoint(x, y);
    // ADD_FAILURE records the failure and lets the helper return. QTest takes a null point as the
    // middle of the widget, so checks that come after this failure say little.
    ADD_FAILURE() << "no such part";
    return QPoint();
}

// One full click on the part. The step is the slider's own: in these tests it is 2 for alpha and
// brightness, and 1 for the red and blue offsets.
void press(TTraceBarEx* T, TTraceBarBtn Part)
{
    QTest::mouseClick(T, Qt::LeftButton, {}, part_point(T, Part));
}

// A click on a cell of the colour grid; the cell's colour.
TColor pick(TColorRectPicker* G, int Cell)
{
    // Same search as in part_point, by the grid's own hit test, so neither cell size nor gaps are
    // written down here.
    for (int y = 0; y < G->height(); ++y)
        for (int x = 0; x < G->width(); ++x)
            if (G->Cell_At(x, y) == Cell) {
                QTest::mouseClick(G, Qt::LeftButton, {}, QPoint(x, y));
                // The colour comes from the grid itself, top byte included, so a test can compare
                // a record with it without a copy of the palette.
                return G->Cell_Color(Cell);
            }
    ADD_FAILURE() << "no cell " << Cell;
    return 0;
}

using editortest::answer_modal;

// Each test gets its own form with one single page. The add_ helpers append a record to page 0 and
// return its index, which holds as long as objects are only appended; tests that set ObjCount to 0
// must add and index again. Writing InxObj directly marks an object as selected without filling
// the property pages, while select() goes through the form and fills them.
class EditorProps : public editortest::EditorTest
{
protected:
    // Both memo flags are lowered before the form is built, so that no left-over state makes the
    // memo ignore a change that a test relies on.
    void SetUp() override
    {
        // An ASSERT inside start() only leaves start(). The wrapper makes SetUp return as well, so
        // no form is built on a failed start, and GoogleTest then skips the test body.
        ASSERT_NO_FATAL_FAILURE(start());
        Txt_Memo_Skip_Change = false;
        Txt_Memo_Filling = false;
        make_form();
        editortest::blank_pages(1, ppaPageSingle);
    }
    void TearDown() override
    {
        // The flag is cleared after the base class has finished, so a value set during the
        // teardown itself is dropped too.
        EditorTest::TearDown();
        Txt_Memo_Skip_Change = false;
    }
    TPxPage& page() { return Doc_Current->Pages[0]; }
    // A text object reading Text; its index.
    int32_t add_text(const std::u16string& Text)
    {
        // The box covers (1, 1) to (3, 2) inches. The canvas test at the end counts on this when
        // it clicks (2, 1.5), the middle of the text.
        TPxObj& o = canvastest::add(page(), paText);
        canvastest::box(o.Pts, 1, 1, 3, 2);
        Txt_WStr_To_Buffer(Text, o.Text);
        o.FontName.Set("UnDotum");
        o.FontHeight = Txt_Pt_To_Inch(40);
        return page().ObjCount - 1;
    }
    // A shape of the given kind over (x0, y0)..(x1, y1) inches with one window the size of its box.
    int32_t add_shape(float x0, float y0, float x1, float y1, TPxAttr Kind = paPoly1)
    {
        // LastPiP is the index of the last window, so 0 means one window. Its frame and its image
        // start with the same four corners as the object's box.
        TPxObj& o = canvastest::add(page(), Kind);
        canvastest::box(o.Pts, x0, y0, x1, y1);
        o.LastPiP = 0;
        o.PiPs[0].Unit = unInch;
        o.PiPs[0].ImgQuad = o.PiPs[0].FrameQuad = canvastest::quad(x0, y0, x1, y1);
        return page().ObjCount - 1;
    }
    String jpeg(uint32_t Rgb, int W = 120, int H = 90)
    {
        // The counter gives p1.jpg, p2.jpg and so on, so a second photo in the same test does not
        // overwrite the file of the first.
        const String f = dir.filePath(QString("p%1.jpg").arg(++files)).toStdString();
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros can be used only in functions
        // that return void.
        EXPECT_TRUE(canvastest::write_jpeg(f, Rgb, W, H));
        return f;
    }
    // A photo object placed at the page point (inches) from a new JPEG; its index.
    int32_t add_photo(float X, float Y)
    {
        // Insertion takes view pixels, so the page point is converted through the current view.
        // Each test that adds a photo therefore calls show_page() first.
        const QPoint q = canvastest::at(ed->OV->View(), X, Y);
        EXPECT_TRUE(ed->OV->Image_File_Insert(page(), TPoint{q.x(), q.y()}, 0, false, jpeg(0x3366AA), -1));
        return page().ObjCount - 1;
    }
    // The canvas's selection of a window, reported to the form as a press would.
    void select(int32_t Obj, int32_t PiP = 0)
    {
        // Two steps, in this order: the hit record is stored, then the form is told. No mouse
        // event is involved, so the test does not depend on zoom or on what lies on top.
        Doc_Set_Hit(Doc_Mouse.Hit, srObj, page().Objs[Obj].Lock, PiP, Obj);
        ed->OV->Select_Notify(0, Obj, PiP);
    }
    QString page_name() { return ed->NB_Property->currentWidget()->objectName(); }
    // The highlighted category, 0 for none.
    int category()
    {
        // State 3 is a button that is down, 1 one that is up. The result counts from 1, so
        // Category_Buttons[2] is category 3. The search stops at the first button that is down.
        for (int i = 0; i < 13; ++i)
            if (ed->Category_Buttons[size_t(i)]->AB_BtnInx() == 3)
                return i + 1;
        return 0;
    }
    // The tag is the category less one, for example 8 for category 9. A property that was not set
    // reads as 0, the same as the tag of category 1.
    int tag() { return ed->NB_Property->property("Tag").toInt(); }
    void show_page() { ed->OV->Page_Show(0, false, 1); }
    std::u16string text_of(int32_t Obj) { return Txt_Buffer_Text(page().Objs[Obj].Text); }
    QString memo() { return ed->Memo_Prop_Txt_Text->toPlainText(); }
    void click(QWidget* w)
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    }

    int files = 0;
};

// --- the text memo -----------------------------------------------------------------------------------

TEST_F(EditorProps, TypingIntoTheMemoRewritesTheSelectedTextObjectAtEveryChange)
{
    const int32_t t = add_text(u"old");
    show_page();
    // The index is set directly and not by select(), which would fill the memo from the object.
    // Here text flows one way, from the memo to the record.
    ed->OV->InxObj = t;
    ed->Memo_Prop_Txt_Text->setPlainText(QStringLiteral("first\nsecond"));
    TWideStrings lines;
    Txt_Buffer_To_Lines(page().Objs[t].Text, lines, "");
    EXPECT_EQ(lines, (TWideStrings{u"first", u"second"}));
    ed->Memo_Prop_Txt_Text->setFocus();
    // setPlainText leaves the cursor at the start of the text. Without this move the typed letter
    // would land in front of "first".
    ed->Memo_Prop_Txt_Text->moveCursor(QTextCursor::End);
    QTest::keyClick(ed->Memo_Prop_Txt_Text, Qt::Key_X);
    Txt_Buffer_To_Lines(page().Objs[t].Text, lines, "");
    EXPECT_EQ(lines, (TWideStrings{u"first", u"secondx"}));
    QTest::keyClick(ed->Memo_Prop_Txt_Text, Qt::Key_Return);
    QTest::keyClick(ed->Memo_Prop_Txt_Text, Qt::Key_Y);
    Txt_Buffer_To_Lines(page().Objs[t].Text, lines, "");
    EXPECT_EQ(lines, (TWideStrings{u"first", u"secondx", u"y"}));
}

// Every reason for a memo change to be ignored is tried in turn. The text object's "keep" is the
// marker: it gives way only when the memo says "taken", with both flags down and the object
// selected.
TEST_F(EditorProps, MemoChangeLeavesObjectsAloneWhileFillingResettingOrSkippingOrForOtherKinds)
{
    const int32_t t = add_text(u"keep");
    TPxObj& shape = canvastest::add(page(), paPoly1);
    canvastest::box(shape.Pts, 3, 1, 4, 2);
    const int32_t s = page().ObjCount - 1;
    show_page();

    ed->OV->InxObj = t;
    // This flag holds until it is lowered by whoever raised it, unlike the skip flag further down,
    // which the next change uses up.
    Txt_Memo_Filling = true;
    ed->Memo_Prop_Txt_Text->setPlainText(QStringLiteral("while filling"));
    Txt_Memo_Filling = false;
    EXPECT_EQ(text_of(t), u"keep");

    // The object is still the selected one here, so the unchanged text shows that the prompt put
    // into the memo is not taken for typed input.
    ed->Text_Memo_Reset();
    EXPECT_EQ(memo(), QStringLiteral("글자를 입력하세요"));
    EXPECT_EQ(text_of(t), u"keep");

    // The skip flag swallows exactly one change.
    Txt_Memo_Skip_Change = true;
    ed->Memo_Prop_Txt_Text->setPlainText(QStringLiteral("skipped"));
    // The form lowered the flag itself while handling the change, so the next one, "taken", goes
    // through to the object.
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
    // A prompt is looked for inside the first line and without regard to case: "Put Text Here
    // please" counts, while the same words on the second line do not.
    const Case cases[] = {
        {QStringLiteral("글자를 입력하세요"), true},
        {QStringLiteral("제목을 넣어주세요!\nsecond"), true},
        {QStringLiteral("text here"), true},
        {QStringLiteral("Put Text Here please"), true},
        {QStringLiteral("my own words"), false},
        {QStringLiteral("second\ntext here"), false}, // only the first line counts
    };
    for (const Case& c : cases) {
        // Dropping the objects of the case before makes the new text the only object, at index 0.
        page().ObjCount = 0;
        const int32_t t = add_text(u"object text");
        show_page();
        // With nothing selected, the memo can be given the case's text without it being written
        // into an object. The text object becomes the selected one only afterwards, so that a
        // write caused by the click would show.
        ed->OV->InxObj = -1;
        ed->Memo_Prop_Txt_Text->setPlainText(c.Memo);
        ed->OV->InxObj = t;
        Txt_Memo_Skip_Change = false;
        // A Qt text edit receives mouse events through its viewport, so the click is sent there
        // and not to the memo itself.
        QTest::mouseClick(ed->Memo_Prop_Txt_Text->viewport(), Qt::LeftButton, {}, QPoint(20, 8));
        const QString first = memo().split('\n').first();
        EXPECT_EQ(first.isEmpty(), c.Placeholder) << c.Memo.toStdString();
        EXPECT_EQ(text_of(t), u"object text") << c.Memo.toStdString();
        // A flag left up by the click would swallow the first character typed next, and the object
        // would miss it.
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
    // Blanks alone and a single line break count as no text, but a line break with a blank after
    // it does count. The rule is thus not the same as a trimmed memo being empty.
    const Case cases[] = {{"", false},   {"   ", false}, {"a", true},
                          {"\n", false}, {" \n ", true}, {"x\n", true}};
    for (const Case& c : cases) {
        // The seed makes sure that setting the case's text is a real change that starts from an
        // enabled button. Otherwise the empty case could pass without the handler having run.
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
    // Bold is there to be removed, as its button is up. Strike-out has no button set in this test
    // and has to survive, so the old styles must be merged with the new ones and not simply
    // replaced.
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
    // The expected colour is read back from the picker, so the check holds whatever the picker
    // does with the top byte.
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
    // Centre differs from the right alignment written before, so a value left over from the first
    // call cannot pass for one that was kept.
    o.TextAlign = ptaCenter;
    ed->Text_Props_To_Obj(0, t);
    EXPECT_FLOAT_EQ(o.FontHeight, Txt_Pt_To_Inch(2));
    EXPECT_EQ(o.TextAlign, ptaCenter);

    // Indices outside the page change nothing.
    const TPxObj before = o;
    // The page holds one object, so 149 is past its ObjCount although it is a plain positive
    // index; the second call tries a page index below 0.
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
    // The cases build on each other. "501" expects 30 because the entry before it left 30 in the
    // record, and both limits, 2 and 500, are themselves accepted.
    for (const Case& c : exits) {
        ed->Ed_Txt_Height->setText(c.Text);
        // QLineEdit::setText does not count as finishing an edit, so the handler for leaving the
        // field is called by hand.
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
    // The lower limit holds for the button too: from 3 one step gives 2, and another step stays at
    // 2.
    click(ed->Btn_FontSize_Smaller);
    EXPECT_EQ(ed->Ed_Txt_Height->text(), "2");

    // Typing: only digits, at most three; Enter applies.
    ed->Ed_Txt_Height->setText("");
    ed->Ed_Txt_Height->setFocus();
    // Of the six keys, the letter and the dot are dropped as non-digits and the 7 as a fourth
    // digit, which leaves "456".
    QTest::keyClicks(ed->Ed_Txt_Height, "4a5.67");
    EXPECT_EQ(ed->Ed_Txt_Height->text(), "456");
    QTest::keyClick(ed->Ed_Txt_Height, Qt::Key_Backspace);
    EXPECT_EQ(ed->Ed_Txt_Height->text(), "456");
    ed->Ed_Txt_Height->setText("44");
    QTest::keyClick(ed->Ed_Txt_Height, Qt::Key_Return);
    EXPECT_NEAR(page().Objs[t].FontHeight, Txt_Pt_To_Inch(44), 1e-5);
}

// --- the selection -----------------------------------------------------------------------------------

TEST_F(EditorProps, SelectionShowsThePageAndCategoryThatFitTheObject)
{
    const int32_t frame = add_shape(0.2f, 0.2f, 1, 1);
    const int32_t shape6 = add_shape(1.2f, 0.2f, 2, 1);
    // The first three boxes are of the same kind and differ only in the hint. No hint gives
    // category 2, the IL_06 hint category 6 and the IL_09 hint category 9.
    page().Objs[shape6].Hint.Set("IL_06_Shape");
    const int32_t icon = add_shape(2.2f, 0.2f, 3, 1);
    page().Objs[icon].Hint.Set("IL_09_Icon");
    const int32_t text = add_text(u"t");
    const int32_t idphoto = add_shape(3.2f, 0.2f, 4, 1, paIDPhoto);
    const int32_t filled = add_shape(0.2f, 2.2f, 1, 3);
    // Every frame that is given a photo in these tests has this field set beforehand.
    page().Objs[filled].Include_Imgs = 1;
    show_page();
    const int32_t photo = add_photo(4.5f, 2.5f);
    ASSERT_TRUE(ed->OV->Image_File_Insert_Obj(page(), filled, 0, false, jpeg(0x00FF00), 0));
    // Without a bitmap in the window the frame would count as empty and its case would fail for
    // the wrong reason, so the test stops here.
    ASSERT_NE(page().Objs[filled].PiPs[0].Bitmap, 0u);

    struct Case
    {
        const char* Name;
        int32_t Obj;
        const char* Page;
        int Category;
        int Tag;
    };
    // The page alone does not tell the category: 2 and 6 share the object page, so category and
    // tag are checked as well. The tag is the category less one, except for photos, which leave it
    // alone.
    const Case cases[] = {
        {"empty frame", frame, "Obj_Menu_02_Object", 2, 1},
        {"shape palette hint", shape6, "Obj_Menu_02_Object", 6, 5},
        {"icon palette hint", icon, "Obj_Menu_09_Icon", 9, 8},
        {"text", text, "Obj_Menu_03_Text", 3, 2},
        {"ID photo (other kinds)", idphoto, "Obj_Menu_02_Object", 2, 1},
        // Photos: the retouch page with no category highlighted and the tag as it was (11).
        {"photo", photo, "Obj_Menu_Retouch", 0, 11},
        {"frame with a photo", filled, "Obj_Menu_Retouch", 0, 11},
    };
    for (const Case& c : cases) {
        // Category 12 is one that none of the cases ends in, so each has to change the page
        // itself. It also sets the tag to 11, the value the photo cases expect to find untouched.
        ed->Category_Button_Click(12);
        select(c.Obj);
        EXPECT_EQ(page_name().toStdString(), c.Page) << c.Name;
        EXPECT_EQ(category(), c.Category) << c.Name;
        EXPECT_EQ(tag(), c.Tag) << c.Name;
    }

    // The page itself: the photo category.
    ed->Category_Button_Click(12);
    // This goes past select(), which reads the object's lock by index and would reach outside the
    // array with -1.
    ed->OV->Select_Notify(0, -1, -1);
    EXPECT_EQ(page_name(), "Obj_Menu_01_Photo");
    EXPECT_EQ(category(), 1);
}

TEST_F(EditorProps, BackgroundsAndLockedTextsLeaveThePageAsItWas)
{
    TPxObj& back = canvastest::add(page(), paImgB);
    canvastest::box(back.Pts, 0, 0, 6, 4);
    const int32_t locked = add_text(u"locked");
    page().Objs[locked].Lock = plLockMRZ;
    // Bold serves as a probe: if the locked text filled the page, the bold button would be down,
    // while the test expects it up.
    page().Objs[locked].FontStyles = pfsBold;
    show_page();
    // Category 5 and the word in the memo are markers. Neither selection below may disturb them.
    ed->Category_Button_Click(5);
    ed->Memo_Prop_Txt_Text->setPlainText("memo");
    select(0);
    select(locked);
    EXPECT_EQ(page_name(), "Obj_Menu_05_Symbol");
    EXPECT_EQ(category(), 5);
    EXPECT_EQ(ed->Memo_Prop_Txt_Text->toPlainText(), "memo");
    EXPECT_EQ(ed->Btn_Font_Bold->AB_BtnInx(), 1);
}

TEST_F(EditorProps, TextSelectionFillsTheTextPageWithoutWritingTheTextBack)
{
    ed->Font_Faces.Add("UnDotum");
    // Faces are compared without regard to case, so the list ends up with two entries, NanumGothic
    // and UnDotum. Both are added before Props_Activate, which fills the box from them.
    ed->Font_Faces.Add("nanumgothic"); // already listed
    ed->Props_Activate();
    EXPECT_EQ(ed->CB_Prop_Txt_Font->count(), 2);
    const int32_t t = add_text(u"one\\n two");
    TPxObj& o = page().Objs[t];
    o.FontStyles = pfsBold | pfsUnderline;
    o.TextAlign = ptaRight;
    o.Color = 0x0000FF;
    show_page();
    // The copy is taken after the record is complete and before the selection. Filling the
    // controls sets off their change handlers, and none of them may write anything back.
    const TPxObj before = o;
    select(t);
    EXPECT_EQ(ed->CB_Prop_Txt_Font->currentText(), "UnDotum");
    EXPECT_EQ(ed->Ed_Txt_Height->text(), "40");
    EXPECT_EQ(ed->PC_FontColor->GetSelColor() & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(memo(), "one\ntwo"); // the stored break is backslash, "n", blank
    EXPECT_EQ(ed->Btn_Font_Bold->AB_BtnInx(), 3);
    EXPECT_EQ(ed->Btn_Font_Italic->AB_BtnInx(), 1);
    EXPECT_EQ(ed->Btn_Font_Underline->AB_BtnInx(), 3);
    EXPECT_EQ(ed->Btn_Align_Left->AB_BtnInx(), 1);
    EXPECT_EQ(ed->Btn_Align_Right->AB_BtnInx(), 3);
    EXPECT_EQ(std::memcmp(&before, &o, sizeof(TPxObj)), 0);
    // The flag has to be down again after the filling, or later typing would be ignored.
    EXPECT_FALSE(Txt_Memo_Filling);

    // Justified text leaves every alignment button up.
    o.TextAlign = ptaBalance;
    select(t);
    for (TBtn* b : {ed->Btn_Align_Left, ed->Btn_Align_Center, ed->Btn_Align_Right})
        EXPECT_EQ(b->AB_BtnInx(), 1);
}

TEST_F(EditorProps, ShapeSelectionFillsTheObjectPageAndAlphaSlidersShowTheByte)
{
    const int32_t s = add_shape(1, 1, 2, 2);
    TPxObj& o = page().Objs[s];
    // The top byte is alpha and the rest the colour: 0xC8 is 200, the value the slider is expected
    // to show. It works on the byte itself and not on a percentage.
    o.Color = 0xC8112233;
    o.OutLine = TPxOutLine{1, {}, 0x40445566, 2.5f};
    // The second shape has alpha 0 and no outline, so selecting it after the first one shows that
    // old values are cleared from the page.
    const int32_t plain = add_shape(3, 1, 4, 2);
    page().Objs[plain].Color = 0x00778899;
    show_page();
    select(s);
    EXPECT_EQ(ed->CP_Prop_Obj_Color->ColorSelected() & 0xFFFFFF, 0x112233u);
    EXPECT_EQ(ed->TB_Prop_Obj_Alpha->Value(), 200);
    EXPECT_EQ(ed->Btn_Prop_Obj_OutLine->AB_BtnInx(), 3);
    // isVisibleTo asks whether the panel would show if the form did, so the check also works while
    // the form is not on the screen.
    EXPECT_TRUE(ed->Pnl_OutLine->isVisibleTo(ed.get()));
    EXPECT_EQ(ed->CP_Prop_Obj_OutLine_Color->ColorSelected() & 0xFFFFFF, 0x445566u);
    EXPECT_EQ(ed->TB_Prop_Obj_OutLine_Alpha->Value(), 0x40);
    EXPECT_DOUBLE_EQ(ed->SN_Prop_Obj_Outline_Width->Value(), 2.5);
    // A nudge moves the byte by one step, not to a rescaled value.
    press(ed->TB_Prop_Obj_Alpha, tbbRight);
    EXPECT_EQ(o.Color >> 24, 202u);
    press(ed->TB_Prop_Obj_OutLine_Alpha, tbbLeft);
    EXPECT_EQ(o.OutLine.Color >> 24, 0x3Eu);

    select(plain);
    EXPECT_EQ(ed->TB_Prop_Obj_Alpha->Value(), 0);
    EXPECT_EQ(ed->Btn_Prop_Obj_OutLine->AB_BtnInx(), 1);
    EXPECT_FALSE(ed->Pnl_OutLine->isVisibleTo(ed.get()));
}

// --- the object page's controls ----------------------------------------------------------------------

TEST_F(EditorProps, ObjectPageControlsChangeTheSelectedShape)
{
    const int32_t s = add_shape(1, 1, 2, 2);
    TPxObj& o = page().Objs[s];
    show_page();
    select(s);

    // A picked cell brings its own alpha along: the record takes the full value and the slider
    // follows its top byte.
    const TColor fill = pick(ed->CP_Prop_Obj_Color, 7);
    EXPECT_EQ(o.Color, fill);
    EXPECT_EQ(ed->TB_Prop_Obj_Alpha->Value(), int(fill >> 24));
    // The callback is called directly so that a chosen top byte, 0x80, can be passed, whatever
    // cells the grid offers.
    ed->CP_Prop_Obj_Color->OnColorSelect(ed->CP_Prop_Obj_Color, 0x80123456);
    EXPECT_EQ(o.Color, 0x80123456u);
    EXPECT_EQ(ed->TB_Prop_Obj_Alpha->Value(), 0x80);

    // The outline toggle and its label.
    click(ed->Btn_Prop_Obj_OutLine);
    EXPECT_EQ(o.OutLine.Shown, 1);
    EXPECT_TRUE(ed->Pnl_OutLine->isVisibleTo(ed.get()));
    QTest::mouseClick(ed->Lbl_Prop_Obj_Outline, Qt::LeftButton);
    EXPECT_EQ(o.OutLine.Shown, 0);
    EXPECT_EQ(ed->Btn_Prop_Obj_OutLine->AB_BtnInx(), 1);
    EXPECT_FALSE(ed->Pnl_OutLine->isVisibleTo(ed.get()));

    // Outline colour, width and alpha each switch the outline on.
    ed->CP_Prop_Obj_OutLine_Color->OnColorSelect(ed->CP_Prop_Obj_OutLine_Color, 0x20ABCDEF);
    EXPECT_EQ(o.OutLine.Shown, 1);
    EXPECT_EQ(o.OutLine.Color, 0x20ABCDEFu);
    EXPECT_EQ(ed->TB_Prop_Obj_OutLine_Alpha->Value(), 0x20);
    EXPECT_EQ(ed->Btn_Prop_Obj_OutLine->AB_BtnInx(), 3);
    // Record and button are both put back by hand, so the change of width has to switch both of
    // them on again.
    o.OutLine.Shown = 0;
    ed->Btn_Prop_Obj_OutLine->SetAB_BtnInx(1);
    ed->SN_Prop_Obj_Outline_Width->OnChange(0, 3.5);
    EXPECT_FLOAT_EQ(o.OutLine.Width, 3.5f);
    EXPECT_EQ(o.OutLine.Shown, 1);
    EXPECT_EQ(ed->Btn_Prop_Obj_OutLine->AB_BtnInx(), 3);

    // The colour dialog: a cancel changes nothing, a choice is taken as it comes (opaque).
    ed->Color_Dialog_Execute = [](TColor&) { return false; };
    click(ed->Btn_Prop_Obj_Color);
    EXPECT_EQ(o.Color, 0x80123456u);
    const TColor shown = ed->CP_Prop_Obj_Color->ColorSelected();
    TColor offered = 1;
    ed->Color_Dialog_Execute = [&offered](TColor& c) {
        offered = c;
        // The top byte of this colour is 0, which is why the alpha slider is expected at 0 after
        // the choice.
        c = 0x00FF00;
        return true;
    };
    click(ed->Btn_Prop_Obj_Color);
    EXPECT_EQ(offered, shown);
    EXPECT_EQ(o.Color, 0x00FF00u);
    EXPECT_EQ(ed->CP_Prop_Obj_Color->ColorSelected(), 0x00FF00u);
    EXPECT_EQ(ed->TB_Prop_Obj_Alpha->Value(), 0);
    // The replaced dialog function is still in place, so the outline's colour button gets the same
    // green from it.
    o.OutLine.Shown = 0;
    click(ed->Btn_Prop_Obj_OutLine_Color);
    EXPECT_EQ(o.OutLine.Shown, 1);
    EXPECT_EQ(o.OutLine.Color & 0xFFFFFF, 0x00FF00u);

    // Nothing selected: the controls change nothing.
    ed->OV->Select_None();
    const TPxObj before = o;
    ed->CP_Prop_Obj_Color->OnColorSelect(ed->CP_Prop_Obj_Color, 0x11111111);
    press(ed->TB_Prop_Obj_Alpha, tbbRight);
    EXPECT_EQ(std::memcmp(&before, &o, sizeof(TPxObj)), 0);
}

// --- the text page's controls ------------------------------------------------------------------------

TEST_F(EditorProps, TextPageControlsChangeTheSelectedText)
{
    const int32_t t = add_text(u"t");
    TPxObj& o = page().Objs[t];
    // Both spacings start away from 100, so the reset has to change each of them. Line spacing
    // goes 120, 122, 120, 118 in steps of 2 before that.
    o.LineSpacing = 120;
    o.CharSpacing = 90;
    show_page();
    select(t);
    struct Case
    {
        TBtn* Button;
        uint8_t Bit;
    };
    for (const Case& c : {Case{ed->Btn_Font_Bold, pfsBold}, Case{ed->Btn_Font_Italic, pfsItalic},
                          Case{ed->Btn_Font_Underline, pfsUnderline}}) {
        // Two clicks on each button: the first sets the style's bit, the second clears it again.
        click(c.Button);
        EXPECT_EQ(o.FontStyles & c.Bit, c.Bit);
        click(c.Button);
        EXPECT_EQ(o.FontStyles & c.Bit, 0);
    }
    click(ed->Btn_Align_Center);
    EXPECT_EQ(o.TextAlign, ptaCenter);
    // The alignment buttons act as a group: pressing one lets the one that was down before it come
    // up.
    EXPECT_EQ(ed->Btn_Align_Left->AB_BtnInx(), 1);
    click(ed->Btn_Align_Right);
    EXPECT_EQ(o.TextAlign, ptaRight);
    EXPECT_EQ(ed->Btn_Align_Center->AB_BtnInx(), 1);
    click(ed->Btn_Align_Left);
    EXPECT_EQ(o.TextAlign, ptaLeft);

    click(ed->Btn_Text_VSpace_Inc);
    EXPECT_FLOAT_EQ(o.LineSpacing, 122);
    click(ed->Btn_Text_VSpace_Dec);
    click(ed->Btn_Text_VSpace_Dec);
    EXPECT_FLOAT_EQ(o.LineSpacing, 118);
    click(ed->Btn_Text_Space_Reset);
    EXPECT_FLOAT_EQ(o.LineSpacing, 100);
    EXPECT_FLOAT_EQ(o.CharSpacing, 100);

    ed->PC_FontColor->SetSelColor(0x00FF00);
    ed->PC_FontColor->OnChange(ed->PC_FontColor, 0, ed->PC_FontColor->GetSelColor());
    EXPECT_EQ(o.Color, ed->PC_FontColor->GetSelColor());
    // The blanks around the name are deliberate: the record is expected to hold the face without
    // them.
    ed->CB_Prop_Txt_Font->addItem(" UnBatang ");
    ed->CB_Prop_Txt_Font->setCurrentIndex(1);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand.
    emit ed->CB_Prop_Txt_Font->activated(1);
    EXPECT_EQ(o.FontName.Get(), "UnBatang");
}

TEST_F(EditorProps, TextCategoryButtonStartsANewTextAndLeavesTheSelection)
{
    const int32_t t = add_text(u"t");
    show_page();
    select(t);
    EXPECT_EQ(ed->OV->InxObj, t);
    // Size and face are moved away from the values expected later, so the test sees the button
    // bring back 25 and NanumGothic.
    ed->Ed_Txt_Height->setText("77");
    ed->CB_Prop_Txt_Font->addItem("UnBatang");
    ed->CB_Prop_Txt_Font->setCurrentIndex(1);
    click(ed->Category_Buttons[2]);
    EXPECT_EQ(ed->OV->InxObj, -1);
    EXPECT_EQ(memo(), "글자를 입력하세요");
    EXPECT_EQ(ed->CB_Prop_Txt_Font->currentText(), "NanumGothic");
    EXPECT_EQ(ed->Ed_Txt_Height->text(), "25");
    // The memo was reset and the size and face changed, yet the object that was selected before
    // keeps its text.
    EXPECT_EQ(text_of(t), u"t");
}

TEST_F(EditorProps, CategoryButtonsShowTheirPageAndSetTheTag)
{
    show_page();
    // Index 1 appears twice because categories 2 and 6 share a page. For the others the page index
    // is the category less one, as the tag is for all of them.
    const int pages[13] = {0, 1, 2, 3, 4, 1, 6, 7, 8, 9, 10, 11, 12};
    for (int n = 1; n <= 13; ++n) {
        click(ed->Category_Buttons[size_t(n - 1)]);
        EXPECT_EQ(ed->NB_Property->currentIndex(), pages[n - 1]) << n;
        EXPECT_EQ(tag(), n - 1) << n;
        EXPECT_EQ(category(), n) << n;
    }
}

// --- the retouch page --------------------------------------------------------------------------------

TEST_F(EditorProps, PhotoSelectionFillsTheRetouchPageFromTheWindowsEffects)
{
    show_page();
    const int32_t p = add_photo(3, 2);
    TPxObj& o = page().Objs[p];
    // Only the top byte is replaced; the colour bits stay as the insertion left them.
    o.Color = (o.Color & 0xFFFFFF) | 0xB4000000u;
    TPxEfts& e = o.PiPs[0].Efts;
    e.AutoCorrect = 1;
    // The mode is 1 for grey and 2 for sepia; with 0 neither is on.
    e.ColorMode = 2;
    // The middle point of the curve holds the brightness in Y, with X = 255 - Y. Y = 150 goes with
    // X = 105, and the slider is expected to show 150.
    e.Curve[1] = TPoint{105, 150};
    e.Offsets[0] = -10;
    e.Offsets[1] = 5;
    e.Offsets[2] = 20;
    // Flip is a pair of bits, 1 for horizontal and 2 for vertical, so 3 puts both buttons down.
    e.Flip = 3;
    // The three presets 0, 1 and 2 stand at 0, 50 and 100 on the slider.
    e.Sharpen = 2;
    select(p);
    EXPECT_EQ(ed->Btn_Prop_Img_ftr_AutoFix->AB_BtnInx(), 3);
    EXPECT_EQ(ed->Btn_Prop_Img_ftr_Sepia->AB_BtnInx(), 3);
    EXPECT_EQ(ed->Btn_Prop_Img_ftr_NoEffect->AB_BtnInx(), 1);
    EXPECT_EQ(ed->Btn_Prop_Img_ftr_Gray->AB_BtnInx(), 1);
    EXPECT_EQ(ed->TB_Prop_Img_Sharpen->Value(), 100);
    EXPECT_EQ(ed->Btn_Prop_Img_ftr_FlipH->AB_BtnInx(), 3);
    EXPECT_EQ(ed->Btn_Prop_Img_ftr_flipV->AB_BtnInx(), 3);
    EXPECT_EQ(ed->TB_Prop_Img_Brightness->Value(), 150);
    EXPECT_EQ(ed->TB_Prop_Img_Red->Value(), -10);
    EXPECT_EQ(ed->TB_Prop_Img_Green->Value(), 5);
    EXPECT_EQ(ed->TB_Prop_Img_Blue->Value(), 20);
    EXPECT_EQ(ed->TB_Prop_Img_Alpha->Value(), 0xB4);
    EXPECT_EQ(ed->Ed_Img_Angle->text(), "0");

    // Unknown values: a sharpening preset outside 0..2 shows 0, an automatic-correction byte outside 0..1
    // leaves the button.
    e = TPxEfts{};
    e.AutoCorrect = 7;
    e.Sharpen = 9;
    e.Flip = 2;
    e.ColorMode = 1;
    select(p);
    EXPECT_EQ(ed->Btn_Prop_Img_ftr_AutoFix->AB_BtnInx(), 3);
    EXPECT_EQ(ed->TB_Prop_Img_Sharpen->Value(), 0);
    EXPECT_EQ(ed->Btn_Prop_Img_ftr_FlipH->AB_BtnInx(), 1);
    EXPECT_EQ(ed->Btn_Prop_Img_ftr_flipV->AB_BtnInx(), 3);
    EXPECT_EQ(ed->Btn_Prop_Img_ftr_Gray->AB_BtnInx(), 3);
    EXPECT_EQ(ed->Btn_Prop_Img_ftr_Sepia->AB_BtnInx(), 1);
}

TEST_F(EditorProps, RetouchControlsBuildTheEffectsOfTheSelectedWindow)
{
    show_page();
    const int32_t p = add_photo(3, 2);
    // A reference into the record, so each check below reads what the last click wrote.
    const TPxEfts& e = page().Objs[p].PiPs[0].Efts;
    select(p);
    // Setting the slider writes nothing that is checked here. The click that follows collects the
    // whole page, so the record gets the curve and the sharpening along with the correction.
    ed->TB_Prop_Img_Sharpen->SetValue(50);
    // The defaults: brightness 128 gives the curve (0, 0), (127, 128), (255, 255); sharpen 50 is preset 1.
    click(ed->Btn_Prop_Img_ftr_AutoFix);
    EXPECT_EQ(e.AutoCorrect, 1);
    EXPECT_EQ(e.ColorMode, 0);
    EXPECT_EQ(e.Curve[0].X, 0);
    EXPECT_EQ(e.Curve[0].Y, 0);
    EXPECT_EQ(e.Curve[1].X, 127);
    EXPECT_EQ(e.Curve[1].Y, 128);
    EXPECT_EQ(e.Curve[2].X, 255);
    EXPECT_EQ(e.Curve[2].Y, 255);
    EXPECT_EQ(e.Sharpen, 1);
    EXPECT_EQ(ed->Btn_Prop_Img_ftr_NoEffect->AB_BtnInx(), 1);

    struct Step
    {
        TBtn* Button;
        uint8_t AutoCorrect, ColorMode;
    };
    // The rows run in order, each starting from the state the one before left. The four buttons
    // act as one group: grey ends sepia, and automatic correction ends grey, although a record can
    // hold a correction and a colour mode together.
    const Step filters[] = {{ed->Btn_Prop_Img_ftr_NoEffect, 0, 0}, // NoEffect after AutoFix: both off
                            {ed->Btn_Prop_Img_ftr_Sepia, 0, 2},
                            {ed->Btn_Prop_Img_ftr_Gray, 0, 1},
                            {ed->Btn_Prop_Img_ftr_AutoFix, 1, 0}};
    for (const Step& s : filters) {
        click(s.Button);
        EXPECT_EQ(e.AutoCorrect, s.AutoCorrect) << s.Button->objectName().toStdString();
        EXPECT_EQ(e.ColorMode, s.ColorMode) << s.Button->objectName().toStdString();
        EXPECT_EQ(s.Button->AB_BtnInx(), 3);
    }

    // The two flips toggle separately, so the value goes from 0 to 1, then 3, then 2.
    click(ed->Btn_Prop_Img_ftr_FlipH);
    EXPECT_EQ(e.Flip, 1);
    click(ed->Btn_Prop_Img_ftr_flipV);
    EXPECT_EQ(e.Flip, 3);
    click(ed->Btn_Prop_Img_ftr_FlipH);
    EXPECT_EQ(e.Flip, 2);

    // One step down takes brightness from 128 to 126, and the middle point moves to (255 - 126,
    // 126), that is (129, 126).
    press(ed->TB_Prop_Img_Brightness, tbbLeft);
    EXPECT_EQ(e.Curve[1].X, 129);
    EXPECT_EQ(e.Curve[1].Y, 126);
    press(ed->TB_Prop_Img_Red, tbbLeft);
    press(ed->TB_Prop_Img_Blue, tbbRight);
    press(ed->TB_Prop_Img_Blue, tbbRight);
    EXPECT_EQ(e.Offsets[0], -1);
    EXPECT_EQ(e.Offsets[1], 0);
    EXPECT_EQ(e.Offsets[2], 2);

    // Sharpen at 40: the right step button gives the strong preset.
    ed->TB_Prop_Img_Sharpen->SetValue(40);
    press(ed->TB_Prop_Img_Sharpen, tbbRight);
    EXPECT_EQ(ed->TB_Prop_Img_Sharpen->Value(), 100);
    EXPECT_EQ(e.Sharpen, 2);

    // The photo's alpha slider sets the transparency byte itself.
    const uint8_t a = uint8_t(page().Objs[p].Color >> 24);
    ed->TB_Prop_Img_Alpha->SetValue(a);
    press(ed->TB_Prop_Img_Alpha, tbbRight);
    EXPECT_EQ(page().Objs[p].Color >> 24, uint32_t(a + 2));
}

// The snap depends on nothing but its two arguments, so it is tested without a form.
TEST(EditorPropsSharpen, SnapsByThePartThatMovedIt)
{
    struct Case
    {
        TTraceBarBtn Part;
        int Value, Snapped;
    };
    // Left rounds down to a preset and right rounds up, with the borders between 33 and 34 and
    // between 66 and 67: left takes 66 to 0 and 67 to 50, right takes 33 to 50 and 34 to 100. The
    // thumb and the bar go to the nearest preset, so 33 gives 0, 34 gives 50 and 67 gives 100.
    const Case cases[] = {
        {tbbRight, 40, 100}, {tbbLeft, 40, 0},   {tbbCtl, 40, 50},   {tbbBar, 40, 50},    {tbbLeft, 66, 0},
        {tbbLeft, 67, 50},   {tbbLeft, 100, 50}, {tbbRight, 33, 50}, {tbbRight, 34, 100}, {tbbRight, 0, 50},
        {tbbCtl, 33, 0},     {tbbCtl, 34, 50},   {tbbCtl, 66, 50},   {tbbCtl, 67, 100},   {tbbNone, 100, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TForm_Editor::Sharpen_Snap(c.Part, c.Value), c.Snapped) << int(c.Part) << " " << c.Value;
}

TEST_F(EditorProps, ZoomSliderFollowsPercentOfTheSizeAtSelection)
{
    const int32_t s = add_shape(1, 1, 3, 2);
    show_page();
    // The width is measured on the object's own points, so the test sees the real size and not
    // what the slider claims.
    auto width = [&] {
        const TPxPts& p = page().Objs[s].Pts;
        float lo = p.Pt[0].X, hi = p.Pt[0].X;
        for (int i = 1; i < p.Count; ++i)
            lo = std::min(lo, p.Pt[i].X), hi = std::max(hi, p.Pt[i].X);
        return hi - lo;
    };
    const float w0 = width();
    select(s);
    EXPECT_EQ(ed->TB_Prop_Img_Zoom->Value(), 100);
    // 150 comes before 120 on purpose. If each percentage applied to the current size, the second
    // would give 1.5 * 1.2 = 1.8 times the start width and not 1.2.
    for (const auto& [v, ratio] : {std::pair{150, 1.5f}, std::pair{120, 1.2f}}) {
        ed->TB_Prop_Img_Zoom->SetValue(v);
        ed->TB_Prop_Img_Zoom->OnChange(ed->TB_Prop_Img_Zoom, v, false);
        EXPECT_NEAR(width(), w0 * ratio, 1e-3) << v;
    }
    // A new selection starts over at 100 %.
    select(s);
    EXPECT_EQ(ed->TB_Prop_Img_Zoom->Value(), 100);
    EXPECT_DOUBLE_EQ(ed->Img_Zoom_Ref, 1.0);
    ed->TB_Prop_Img_Zoom->OnChange(ed->TB_Prop_Img_Zoom, 50, false);
    // The new selection took the enlarged size as its 100 %: the width went from 2 to 2.4 inches,
    // and half of that is 1.2.
    EXPECT_NEAR(width(), w0 * 1.2f * 0.5f, 1e-3);
}

TEST_F(EditorProps, RotationButtonsAndAngleEditTurnTheSelectedPhoto)
{
    show_page();
    const int32_t p = add_photo(3, 2);
    select(p);
    // No angle is -1, so a call that left the variable alone would be noticed.
    int32_t angle = -1;
    click(ed->Btn_RotateR);
    ASSERT_TRUE(ed->OV->Cell_Angle_Get(p, 0, angle));
    EXPECT_EQ(angle, 90);
    click(ed->Btn_RotateL);
    click(ed->Btn_RotateL);
    ed->OV->Cell_Angle_Get(p, 0, angle);
    // 90 less two quarter turns is -90, which is reported as 270.
    EXPECT_EQ(angle, 270);
    ed->Ed_Img_Angle->setFocus();
    ed->Ed_Img_Angle->setText("45");
    QTest::keyClick(ed->Ed_Img_Angle, Qt::Key_Return);
    // Selecting again fills the entry from the photo, so the check does not just read back the
    // typed text.
    select(p);
    EXPECT_EQ(ed->Ed_Img_Angle->text(), "45");
}

// The entry shows the angle of the photo in a frame, and what is typed is the angle the photo then stands
// at, whatever the frame's own angle was.
TEST_F(EditorProps, AngleEditSetsTheAngleOfThePhotoInAFrame)
{
    show_page();
    const int32_t f = add_shape(1, 1, 3, 3);
    page().Objs[f].Include_Imgs = 1;
    ASSERT_TRUE(ed->OV->Image_File_Insert_Obj(page(), f, 0, false, jpeg(0x3366AA), 0));
    select(f);
    click(ed->Btn_RotateR);
    int32_t angle = -1;
    ASSERT_TRUE(ed->OV->Cell_Angle_Get(f, 0, angle));
    ASSERT_EQ(angle, 90);
    // Each angle is typed on top of the one before, starting at 90. Adding to the current angle
    // would give 105 for the first entry, and 0 has to turn the photo back and not count as
    // nothing to do.
    for (const int typed : {15, 0, 300}) {
        select(f);
        ed->Ed_Img_Angle->setFocus();
        ed->Ed_Img_Angle->setText(QString::number(typed));
        QTest::keyClick(ed->Ed_Img_Angle, Qt::Key_Return);
        ed->OV->Cell_Angle_Get(f, 0, angle);
        EXPECT_EQ(angle, typed);
        select(f);
        EXPECT_EQ(ed->Ed_Img_Angle->text(), QString::number(typed));
    }
}

// A frame moved by its edge leaves the pivot of that press on its edge; the buttons and the entry turn about
// the middle all the same, and each turn is one undo step that redo brings back.
TEST_F(EditorProps, TurnsAfterAMoveByTheEdgeStayInPlaceAndAreUndoSteps)
{
    show_page();
    const int32_t f = add_shape(2, 1, 4, 3);
    page().Objs[f].Include_Imgs = 1;
    ASSERT_TRUE(ed->OV->Image_File_Insert_Obj(page(), f, 0, false, jpeg(0x3366AA, 160, 90), 0));
    // From here on real mouse positions are used, so pending events and a paint are run before
    // page points are turned into view points.
    QApplication::processEvents();
    ed->OV->repaint();
    const auto at = [this](float x, float y) {
        const QPoint q = canvastest::at(ed->OV->View(), x, y);
        return q;
    };
    // The frame covers (2, 1) to (4, 3), so this click falls in its middle and the press below on
    // its left edge.
    QTest::mouseClick(ed->OV, Qt::LeftButton, {}, at(3, 2));
    ASSERT_EQ(page().Objs[f].Selected, 1);
    // Half an inch to the right, pulled by the left edge.
    QTest::mousePress(ed->OV, Qt::LeftButton, {}, at(2, 2));
    for (const float x : {2.1f, 2.3f, 2.5f}) {
        // Written out by hand to look like a drag: in Qt a move names no button that changed, but
        // lists the left one as held.
        QMouseEvent move(QEvent::MouseMove, QPointF(at(x, 2)), ed->OV->mapToGlobal(QPointF(at(x, 2))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(ed->OV, &move);
    }
    QTest::mouseRelease(ed->OV, Qt::LeftButton, {}, at(2.5f, 2));
    const TFloatRect moved = Geo_Polygon_Bounds(page().Objs[f].Pts);
    // The looser limit allows for view points being whole pixels. The turns below are held to a
    // thousandth of an inch, measured from where the frame really ended up.
    ASSERT_NEAR(moved.Left, 2.5f, 0.05f) << "the frame was moved by its edge";
    const TFloatPoint middle{(moved.Left + moved.Right) / 2, (moved.Top + moved.Bottom) / 2};

    // The quad is read anew at each call, so the checks see the record as it stands after a turn,
    // an undo or a redo.
    const auto photo = [this, f] { return page().Objs[f].PiPs[0].ImgQuad; };
    const auto angle = [this, f] {
        int32_t a = -1;
        ed->OV->Cell_Angle_Get(f, 0, a);
        return a;
    };
    // Only the bounding boxes are compared. That is enough after a quarter turn, where the photo's
    // sides are parallel to the axes, but would prove little at 15 degrees.
    const auto expect_covers_frame = [&](const char* When) {
        TPxPts q{};
        for (int k = 0; k < 4; ++k)
            q.Pt[q.Count++] = photo().Pt[k];
        const TFloatRect b = Geo_Polygon_Bounds(q);
        const TFloatRect fr = Geo_Polygon_Bounds(page().Objs[f].Pts);
        EXPECT_TRUE(b.Left <= fr.Left + 1e-3f && b.Right >= fr.Right - 1e-3f && b.Top <= fr.Top + 1e-3f &&
                    b.Bottom >= fr.Bottom - 1e-3f)
            << When << ": the photo still fills its frame";
    };
    const TFloatPoint photo_middle = Geo_Quad_Center(photo());
    click(ed->Btn_RotateR);
    EXPECT_EQ(angle(), 90);
    EXPECT_NEAR(Geo_Quad_Center(photo()).X, photo_middle.X, 1e-3f);
    EXPECT_NEAR(Geo_Quad_Center(photo()).Y, photo_middle.Y, 1e-3f);
    expect_covers_frame("after 90");
    QTest::keyClick(ed->OV, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(angle(), 0) << "undo takes back the turn";
    // The frame stays where the move put it, so the move and the turn are separate undo steps.
    EXPECT_NEAR(Geo_Polygon_Bounds(page().Objs[f].Pts).Left, moved.Left, 1e-3f) << "and only the turn";
    QTest::keyClick(ed->OV, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(angle(), 90) << "redo brings it back";

    select(f);
    ed->Ed_Img_Angle->setFocus();
    ed->Ed_Img_Angle->setText("15");
    QTest::keyClick(ed->Ed_Img_Angle, Qt::Key_Return);
    EXPECT_EQ(angle(), 15);
    const TFloatRect turned = Geo_Polygon_Bounds(page().Objs[f].Pts);
    // Turning makes the frame's bounding box larger, but a rectangle turned about its own middle
    // keeps the centre of that box, so the centre is what is compared.
    EXPECT_NEAR((turned.Left + turned.Right) / 2, middle.X, 1e-3f) << "the frame turned in place";
    EXPECT_NEAR((turned.Top + turned.Bottom) / 2, middle.Y, 1e-3f);
    EXPECT_GE(turned.Top, 0.0f);
    EXPECT_LE(turned.Right, page().Size.Width);
    EXPECT_EQ(ed->OV->InxObj, f) << "the frame stays selected";
    // Undo leads back to 90 and not to 0: the typed angle is one step of its own on top of the
    // button's turn.
    QTest::keyClick(ed->OV, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(angle(), 90);
    QTest::keyClick(ed->OV, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(angle(), 15);
}

TEST_F(EditorProps, DeletingLeavesTheRetouchPageForThePhotoCategory)
{
    show_page();
    ed->Category_Button_Click(9);
    // The first call is made while the icon page shows and must leave it there; the switch to the
    // photo category is meant for the retouch page alone.
    ed->OVDelete(0, 0, paPoly1);
    EXPECT_EQ(page_name(), "Obj_Menu_09_Icon");
    const int32_t p = add_photo(3, 2);
    select(p);
    ASSERT_EQ(page_name(), "Obj_Menu_Retouch");
    ed->OVDelete(p, 0, paImgS);
    EXPECT_EQ(page_name(), "Obj_Menu_01_Photo");
    EXPECT_EQ(category(), 1);
}

// --- the background page -----------------------------------------------------------------------------

TEST_F(EditorProps, BackgroundColourPickerCancelledKeepsTheBackgroundConfirmedReplacesIt)
{
    TPxObj& back = canvastest::add(page(), paImgB);
    canvastest::box(back.Pts, 0, 0, 6, 4);
    const int32_t small = add_shape(1, 1, 2, 2);
    page().Objs[small].Name.Set("small");
    page().Colors.Color[0] = 0x123456;
    show_page();
    TColor offered = 0;
    // The answer is set up before the click, because a modal dialog holds up the click until it is
    // closed.
    answer_modal<TForm_cDlg_ColorPicker>([&offered](TForm_cDlg_ColorPicker* d) {
        EXPECT_EQ(d, Form_cDlg_ColorPicker) << "the shared picker";
        offered = d->Color_Get();
        // The colour is changed before the dialog is cancelled, so a picker whose colour was taken
        // regardless would show up as green on the page.
        d->Color_Set(0x00FF00);
        d->Btn_CloseBtnClick();
    });
    click(ed->Btn_Prop_BackGround_Color);
    EXPECT_EQ(offered, 0x123456u);
    EXPECT_EQ(page().ObjCount, 2);
    EXPECT_EQ(page().Colors.Color[0], 0x123456u);

    answer_modal<TForm_cDlg_ColorPicker>([](TForm_cDlg_ColorPicker* d) {
        EXPECT_EQ(d, Form_cDlg_ColorPicker) << "the shared picker";
        d->Color_Set(0x00FF00);
        d->Btn_OkBtnClick();
    });
    click(ed->Btn_Prop_BackGround_Color);
    // The confirmed colour replaces the background picture: its object at index 0 is gone, and the
    // small shape has moved from index 1 to 0.
    ASSERT_EQ(page().ObjCount, 1);
    EXPECT_EQ(page().Objs[0].Name.Get(), "small");
    EXPECT_EQ(page().Colors.Color[0] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(page().Colors.Flag, 1);
}

TEST_F(EditorProps, BackgroundImageDialogPlacesTheCroppedPhotoOnlyWhenOneWasChosen)
{
    // The folders lie in the test's temporary directory. They end in a slash because the target
    // name further down is appended to the path as it is.
    ed->Paths.Editor = dir.filePath("Editor").toStdString() + "/";
    ed->Paths.BackGround = dir.filePath("BackGround").toStdString() + "/";
    QDir(dir.path()).mkpath("Editor");
    QDir(dir.path()).mkpath("BackGround");
    show_page();
    // Lowered after the page is shown, so the flag tells what the dialog did and not what the
    // setup did.
    ed->OV->DocModified = false;
    // The controls carry no meta-object of their own: found by dynamic_cast over the widgets.
    auto child = [](QWidget* d, auto pred) -> QWidget* {
        for (QWidget* w : d->findChildren<QWidget*>())
            if (pred(w))
                return w;
        return nullptr;
    };
    auto ok_button = [&](QWidget* d) {
        return child(d, [](QWidget* w) {
            auto* b = dynamic_cast<TBtn*>(w);
            // The button is recognised by its caption, so this text has to match the dialog's.
            return b && b->AB_Text_Str() == QStringLiteral("확인");
        });
    };
    // First round: OK without a photo. It has to leave no object, no change mark and no file.
    answer_modal<TForm>([&](TForm* d) { QTest::mouseClick(ok_button(d), Qt::LeftButton); });
    click(ed->Btn_Prop_BackGround_Image);
    EXPECT_EQ(page().ObjCount, 0);
    EXPECT_FALSE(ed->OV->DocModified);
    const String target = ed->Paths.BackGround + "userback.jpg";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));

    const String photo = jpeg(0x2080C0, 400, 400);
    answer_modal<TForm>([&](TForm* d) {
        // child returns a plain QWidget, hence the second cast. A null result stays null through
        // dynamic_cast and is caught by the check below.
        auto* box = dynamic_cast<TTrimBox*>(child(d, [](QWidget* w) { return dynamic_cast<TTrimBox*>(w); }));
        ASSERT_NE(box, nullptr);
        box->SetFileName(photo);
        QTest::mouseClick(ok_button(d), Qt::LeftButton);
    });
    click(ed->Btn_Prop_BackGround_Image);
    ASSERT_EQ(page().ObjCount, 1);
    EXPECT_EQ(page().Objs[0].Attr, paImgB);
    EXPECT_NE(page().Objs[0].Lock, plLockNone);
    EXPECT_TRUE(ed->OV->DocModified);
    TBitmap saved;
    ASSERT_TRUE(Jpg_Load(saved, target, jtoNormal, 0));
    // The photo is square, 400 by 400, so the page's ratio of 1.5 in the saved file shows that it
    // was cropped. The tolerance covers rounding to whole pixels.
    EXPECT_NEAR(float(saved.Width()) / float(saved.Height()), 6.0f / 4.0f, 0.02f);
    // The chosen photo fills it, not a blank picture of the right shape.
    for (const QPoint at : {QPoint(2, 2), QPoint(saved.Width() / 2, saved.Height() / 2),
                            QPoint(saved.Width() - 3, saved.Height() - 3)}) {
        const QRgb got = saved.Image().pixel(at);
        EXPECT_LT(std::abs(qRed(got) - 0x20) + std::abs(qGreen(got) - 0x80) + std::abs(qBlue(got) - 0xC0), 24)
            << at.x() << "," << at.y() << ": " << std::hex << got;
    }
}

TEST_F(EditorProps, PressingATextObjectOnTheCanvasShowsItsPage)
{
    const int32_t t = add_text(u"pressed");
    const int32_t s = add_shape(4, 1, 5, 2);
    show_page();
    ed->OV->ShowPropBtn = false; // as the first activation leaves it: a press selects at once
    ed->OV->SetZoomStyle(zsZoomPercent);
    ed->OV->Zoom_Set(100);
    ed->OV->Paint_View(ed->OV->View());
    // The zoom decides where a page point falls in the view, so the position is worked out after
    // the zoom has been set and painted.
    QTest::mouseClick(ed->OV, Qt::LeftButton, {}, canvastest::at(ed->OV->View(), 2, 1.5f));
    EXPECT_EQ(ed->OV->InxObj, t);
    EXPECT_EQ(page_name(), "Obj_Menu_03_Text");
    EXPECT_EQ(memo(), "pressed");
    QTest::mouseClick(ed->OV, Qt::LeftButton, {}, canvastest::at(ed->OV->View(), 4.5f, 1.5f));
    EXPECT_EQ(ed->OV->InxObj, s);
    EXPECT_EQ(page_name(), "Obj_Menu_02_Object");
    // Moving on to the shape refills the pages, and that must not write anything into the text
    // selected before.
    EXPECT_EQ(text_of(t), u"pressed");
}

} // namespace
