// The property column that follows the canvas's selection: the object page (fill, alpha, outline), the text
// page (Unit_Editor_Props_Text), the retouch page of photos and the background page's two buttons, with
// the category buttons of the left bar that switch the column by hand.
//
// Alpha sliders: all four (fill and outline on the object page, the photo's on the retouch page) show the
// colour's transparency byte itself, 0 (opaque) to 255 (fully transparent), and a change hands that byte
// to the canvas unchanged. A selection fills them with the byte as it stands: showing a percentage, or
// a byte limited to 100, on a 0..255 slider would make the first nudge rewrite the object's transparency
// with a value it never had.
#include "Unit_Editor.h"

#include <QColorDialog>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

#include "Application.h"
#include "Unit_Editor_Props_Back.h"
#include "Unit_Editor_Props_Ui.h"
#include "Unit_cDlg_ColorPicker.h"
#include "VCL_DivIvivad_Base_Hit.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "_xSystem_Win_Forms.h"

namespace {

// Hints are cut to this many characters before lookup. The longest name in Hint_Rows has 15, so
// the cut cannot spoil a match.
constexpr int Hint_Max = 32;
// Shared by the three colour filters of the retouch page. The auto-fix button is a toggle outside
// this group, so Retouch_Filter_Click releases it by hand.
constexpr int Filter_Group = 202;

// A category button: the notebook page it shows.
struct TCategory_Row
{
    int Page;
};
// Frame and Shape share the object page; the notebook's tag (category - 1) tells a later palette drop which
// of the two it came from.
constexpr TCategory_Row Category_Rows[13] = {{0}, {1}, {2}, {3},  {4},  {1}, {6},
                                             {7}, {8}, {9}, {10}, {11}, {12}};

// The palettes whose name in an object's hint picks the page and category it shows.
struct THint_Row
{
    // Compared as a whole and case-sensitively, so a hint with anything before or after the name
    // does not match.
    const char* Hint;
    // The object name of a notebook page, resolved by page_named, so these rows do not depend on
    // the page order as Category_Rows does.
    const char* Page;
    // Counted from 1, like the argument of Category_Button_Click, not an index into Category_Rows.
    int Category;
};
constexpr THint_Row Hint_Rows[] = {
    {"IL_02_Frame", "Obj_Menu_02_Object", 2},   {"IL_04_Line", "Obj_Menu_04_Line", 4},
    {"IL_05_Symbol", "Obj_Menu_05_Symbol", 5},  {"IL_06_Shape", "Obj_Menu_02_Object", 6},
    {"IL_07_Layout", "Obj_Menu_07_Layout", 7},  {"IL_08_Product", "Obj_Menu_08_Product", 8},
    {"IL_09_Icon", "Obj_Menu_09_Icon", 9},      {"IL_10_Infograph", "Obj_Menu_10_Infograph", 10},
    {"IL_11_Vector", "Obj_Menu_11_Vector", 11},
};

// Sets the range before the value, so that a start such as 128 in 77..177 is judged against its
// own limits. Callers assign OnChange after this returns, so the start value never reaches their
// handlers.
TTraceBarEx* slider(QWidget* Parent, const char* Name, int Y, int Min, int Max, int Value, int Step)
{
    auto* t = new TTraceBarEx(Parent);
    t->setObjectName(Name);
    t->move(10, Y);
    t->SetMin(Min);
    t->SetMax(Max);
    t->SetValue(Value);
    t->SetValueSnap(Step);
    return t;
}

// The text must be UTF-8, because the captions are Korean literals.
QLabel* caption(QWidget* Parent, int X, int Y, const char* Text)
{
    auto* l = new QLabel(QString::fromUtf8(Text), Parent);
    l->move(X, Y);
    return l;
}

TColorRectPicker* grid(QWidget* Parent, const char* Name, int X, int Y)
{
    auto* g = new TColorRectPicker(Parent);
    g->setObjectName(Name);
    g->SetColorWidth(13);
    g->SetColorHeight(13);
    g->SetColorCount(15);
    g->SetColorTotal(40);
    g->move(X, Y);
    return g;
}

// State 3 is pressed and 1 is released, the two values this code writes. Any other state a button
// reports counts as not down.
bool down(const TBtn* B)
{
    return B->AB_BtnInx() == 3;
}

// The active page of the current document, -1 without one.
int32_t active_page()
{
    // Callers use the result as an index into Doc_Current->Pages, so they must test for -1 first.
    // A result of 0 or more also guarantees that Doc_Current is set.
    if (!Doc_Current)
        return -1;
    const int32_t a = Doc_Current->Info.ActivePage;
    // The check is against the capacity of the page array. It keeps the index inside the array but
    // does not tell whether the document really uses that page.
    return a >= 0 && a < Doc_Max_Pages ? a : -1;
}

// Linear search by exact object name; the first match wins and null means no such page.
QWidget* page_named(QStackedWidget* Notebook, const char* Name)
{
    for (int i = 0; i < Notebook->count(); ++i)
        if (Notebook->widget(i)->objectName() == QLatin1String(Name))
            return Notebook->widget(i);
    return nullptr;
}

} // namespace

// Creates the controls and connects them to the canvas. NB_Property with its pages up to index 13,
// the two background buttons, the thirteen category buttons and OV must exist before this runs,
// because they are used here without a check. Handlers read OV->InxObj and OV->InxPiP when they
// fire, so they act on the selection of that moment, not on the one at build time.
void TForm_Editor::Props_Build()
{
    // Held in a replaceable function so that the colour buttons do not depend on the dialog
    // itself. TColor keeps red in the lowest byte: red 255, green 128, blue 0 becomes 0x0080FF.
    // The top byte of the result is 0, which means opaque.
    Color_Dialog_Execute = [this](TColor& Colour) {
        const QColor c = QColorDialog::getColor(
            QColor(int(Colour & 0xFF), int((Colour >> 8) & 0xFF), int((Colour >> 16) & 0xFF)), this);
        // A cancelled dialog returns an invalid colour; Colour then keeps its old value and the
        // caller changes nothing.
        if (!c.isValid())
            return false;
        Colour = TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
        return true;
    };

    // The object page: its panel above the object palette.
    QWidget* obj = new QWidget(NB_Property->widget(1));
    obj->setObjectName("Pnl_Prop_Obj");
    obj->resize(221, 264);
    Ctl_Set_Align(obj, alTop);
    caption(obj, 10, 6, "채우기");
    CP_Prop_Obj_Color = grid(obj, "CP_Prop_Obj_Color", 8, 32);
    // The picked colour brings its own transparency byte, which replaces the one the object had,
    // so the slider is moved to match.
    CP_Prop_Obj_Color->OnColorSelect = [this](QObject*, TColor C) {
        OV->Obj_Color(OV->InxObj, C);
        TB_Prop_Obj_Alpha->SetValue(Rnd_Get_Alpha(C));
    };
    Btn_Prop_Obj_Color = Props_Button(obj, "Btn_Prop_Obj_Color", 150, 2, 62, "색상...");
    Btn_Prop_Obj_Color->OnClick = [this](QObject*) { Btn_Prop_Obj_ColorClick(); };
    TB_Prop_Obj_Alpha = slider(obj, "TB_Prop_Obj_Alpha", 80, 0, 255, 0, 2);
    // The slider's range is 0..255, so the cast to a byte loses nothing.
    TB_Prop_Obj_Alpha->OnChange = [this](QObject*, int V, bool) { OV->Obj_Alpha(OV->InxObj, uint8_t(V)); };
    Btn_Prop_Obj_OutLine = Props_Toggle(obj, "Btn_Prop_Obj_OutLine", 8, 114, 26, "□");
    Btn_Prop_Obj_OutLine->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Prop_Obj_OutLineClick(); };
    Lbl_Prop_Obj_Outline = caption(obj, 40, 119, "테두리");
    Lbl_Prop_Obj_Outline->setObjectName("Lbl_Prop_Obj_Outline");
    new TProps_Hook(Lbl_Prop_Obj_Outline, [this](QEvent* e) {
        if (e->type() != QEvent::MouseButtonRelease)
            return false;
        // Only the two plain states flip; the outline then follows as for a click on the button.
        const int s = Btn_Prop_Obj_OutLine->AB_BtnInx();
        // Any other state is left as it is, and the click handler below then treats everything but
        // 3 as outline off.
        if (s == 1 || s == 3)
            Btn_Prop_Obj_OutLine->SetAB_BtnInx(s == 1 ? 3 : 1);
        Btn_Prop_Obj_OutLineClick();
        return true;
    });
    Pnl_OutLine = new QWidget(obj);
    Pnl_OutLine->setObjectName("Pnl_OutLine");
    Pnl_OutLine->setGeometry(0, 144, 221, 116);
    CP_Prop_Obj_OutLine_Color = grid(Pnl_OutLine, "CP_Prop_Obj_OutLine_Color", 8, 4);
    // Picking a colour implies wanting an outline, so the button and the object's outline are
    // switched on before the colour is set. Colour and transparency go to the canvas in separate
    // calls, and the slider follows the second.
    CP_Prop_Obj_OutLine_Color->OnColorSelect = [this](QObject*, TColor C) {
        Btn_Prop_Obj_OutLine->SetAB_BtnInx(3);
        OV->Obj_Outline(OV->InxObj, 1);
        OV->Obj_Outline_Color(OV->InxObj, C);
        OV->Obj_Outline_Alpha(OV->InxObj, Rnd_Get_Alpha(C));
        TB_Prop_Obj_OutLine_Alpha->SetValue(Rnd_Get_Alpha(C));
    };
    Btn_Prop_Obj_OutLine_Color =
        Props_Button(Pnl_OutLine, "Btn_Prop_Obj_OutLine_Color", 150, 52, 62, "색상...");
    Btn_Prop_Obj_OutLine_Color->OnClick = [this](QObject*) { Btn_Prop_Obj_OutLine_ColorClick(); };
    caption(Pnl_OutLine, 10, 58, "두께");
    SN_Prop_Obj_Outline_Width = new TSpinNum(Pnl_OutLine);
    SN_Prop_Obj_Outline_Width->setObjectName("SN_Prop_Obj_Outline_Width");
    SN_Prop_Obj_Outline_Width->move(50, 56);
    SN_Prop_Obj_Outline_Width->SetMax(100);
    SN_Prop_Obj_Outline_Width->SetDelta(0.1);
    // Changing the width also switches the outline on, for the same reason as picking its colour
    // does.
    SN_Prop_Obj_Outline_Width->OnChange = [this](int, double V) {
        Btn_Prop_Obj_OutLine->SetAB_BtnInx(3);
        OV->Obj_Outline(OV->InxObj, 1);
        OV->Obj_Outline_Width(OV->InxObj, float(V));
    };
    TB_Prop_Obj_OutLine_Alpha = slider(Pnl_OutLine, "TB_Prop_Obj_OutLine_Alpha", 84, 0, 255, 0, 2);
    TB_Prop_Obj_OutLine_Alpha->OnChange = [this](QObject*, int V, bool) {
        OV->Obj_Outline_Alpha(OV->InxObj, uint8_t(V));
    };
    // Stays hidden until a selected object has an outline or the outline button is pressed.
    Pnl_OutLine->setVisible(false);

    Props_Text_Build();

    // The retouch page.
    QWidget* ret = NB_Property->widget(13);
    Btn_Prop_Img_ftr_NoEffect =
        Props_Button(ret, "Btn_Prop_Img_ftr_NoEffect", 8, 8, 48, "원본", Filter_Group);
    Btn_Prop_Img_ftr_Sepia = Props_Button(ret, "Btn_Prop_Img_ftr_Sepia", 60, 8, 48, "세피아", Filter_Group);
    Btn_Prop_Img_ftr_Gray = Props_Button(ret, "Btn_Prop_Img_ftr_Gray", 112, 8, 48, "흑백", Filter_Group);
    Btn_Prop_Img_ftr_AutoFix = Props_Toggle(ret, "Btn_Prop_Img_ftr_AutoFix", 164, 8, 48, "자동");
    Btn_Prop_Img_ftr_NoEffect->SetAB_BtnInx(3);
    // The button is captured by value, so each handler passes its own button and not the last one
    // of the loop.
    for (TBtn* b :
         {Btn_Prop_Img_ftr_NoEffect, Btn_Prop_Img_ftr_Sepia, Btn_Prop_Img_ftr_Gray, Btn_Prop_Img_ftr_AutoFix})
        b->OnBtnClick = [this, b](QObject*, TBtnType, bool&) { Retouch_Filter_Click(b); };
    // Shared by the brightness and the three balance sliders. The slider's value is ignored
    // because Retouch_Apply reads all the controls itself.
    auto apply = [this](QObject*, int, bool) { Retouch_Apply(OV->InxObj, OV->InxPiP); };
    caption(ret, 10, 42, "밝기");
    TB_Prop_Img_Brightness = slider(ret, "TB_Prop_Img_Brightness", 58, 77, 177, 128, 2);
    TB_Prop_Img_Brightness->OnChange = apply;
    // The hint shows the distance from the neutral 128: 77 reads -51%, 128 reads 0% and 177 reads
    // 49%.
    TB_Prop_Img_Brightness->OnHintText = [](QObject*, int V, String& Hint) {
        Hint = std::to_string(V - 128) + "%";
    };
    caption(ret, 10, 90, "선명도");
    TB_Prop_Img_Sharpen = slider(ret, "TB_Prop_Img_Sharpen", 106, 0, 100, 50, 2);
    TB_Prop_Img_Sharpen->OnChange = [this](QObject*, int V, bool) { TB_Prop_Img_SharpenChange(V); };
    // The limits match the default case of Sharpen_Snap: up to 33, 34 to 66, and from 67. Change
    // both together, or the hint will name a different preset from the one applied.
    TB_Prop_Img_Sharpen->OnHintText = [](QObject*, int V, String& Hint) {
        Hint = V < 34 ? "기본" : V <= 66 ? "약하게" : "강하게";
    };
    caption(ret, 10, 138, "크기");
    TB_Prop_Img_Zoom = slider(ret, "TB_Prop_Img_Zoom", 154, 10, 190, 100, 2);
    // The slider holds a percentage of the size at selection time, not of the photo's own size;
    // see TB_Prop_Img_ZoomChange.
    TB_Prop_Img_Zoom->OnChange = [this](QObject*, int V, bool) { TB_Prop_Img_ZoomChange(V); };
    caption(ret, 10, 186, "투명도");
    TB_Prop_Img_Alpha = slider(ret, "TB_Prop_Img_Alpha", 202, 0, 255, 100, 2);
    TB_Prop_Img_Alpha->OnChange = [this](QObject*, int V, bool) { OV->Obj_Alpha(OV->InxObj, uint8_t(V)); };
    caption(ret, 10, 240, "각도");
    Ed_Img_Angle = new QLineEdit(QStringLiteral("0"), ret);
    Ed_Img_Angle->setObjectName("Ed_Img_Angle");
    Ed_Img_Angle->setGeometry(50, 236, 50, 26);
    new TProps_Hook(Ed_Img_Angle, [this](QEvent* e) {
        if (e->type() != QEvent::KeyPress)
            return false;
        // Only Return and the keypad's Enter apply the angle. Other keys are passed on, so typing
        // into the box changes nothing on the canvas.
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // Blanks around the number are accepted. Text that is not a whole number, such as an empty
        // box or "12.5", sets the angle to 0 instead of being ignored.
        bool ok = false;
        const int angle = Ed_Img_Angle->text().trimmed().toInt(&ok);
        OV->Obj_Angle_Set(float(ok ? angle : 0));
        OV->Undo_Push();
        return true;
    });
    Btn_RotateL = Props_Button(ret, "Btn_RotateL", 108, 236, 34, "◀90");
    // A turn is an edit of the form's own: one undo step each.
    Btn_RotateL->OnClick = [this](QObject*) {
        OV->Obj_Rotate(-90);
        OV->Undo_Push();
    };
    Btn_RotateR = Props_Button(ret, "Btn_RotateR", 146, 236, 34, "90▶");
    Btn_RotateR->OnClick = [this](QObject*) {
        OV->Obj_Rotate(90);
        OV->Undo_Push();
    };
    Btn_Prop_Img_ftr_FlipH = Props_Toggle(ret, "Btn_Prop_Img_ftr_FlipH", 8, 270, 100, "좌우 반전");
    Btn_Prop_Img_ftr_flipV = Props_Toggle(ret, "Btn_Prop_Img_ftr_flipV", 112, 270, 100, "상하 반전");
    // The two flips are independent toggles; Retouch_Apply combines them into one value.
    for (TBtn* b : {Btn_Prop_Img_ftr_FlipH, Btn_Prop_Img_ftr_flipV})
        b->OnBtnClick = [this](QObject*, TBtnType, bool&) { Retouch_Apply(OV->InxObj, OV->InxPiP); };
    caption(ret, 10, 304, "색상 균형");
    // The range of -50 to 50 fits the signed byte in which Retouch_Apply stores each offset.
    TB_Prop_Img_Red = slider(ret, "TB_Prop_Img_Red", 320, -50, 50, 0, 1);
    TB_Prop_Img_Green = slider(ret, "TB_Prop_Img_Green", 350, -50, 50, 0, 1);
    TB_Prop_Img_Blue = slider(ret, "TB_Prop_Img_Blue", 380, -50, 50, 0, 1);
    for (TTraceBarEx* t : {TB_Prop_Img_Red, TB_Prop_Img_Green, TB_Prop_Img_Blue})
        t->OnChange = apply;

    Btn_Prop_BackGround_Image->OnClick = [this](QObject*) { Btn_Prop_BackGround_ImageClick(); };
    Btn_Prop_BackGround_Color->OnClick = [this](QObject*) { Btn_Prop_BackGround_ColorClick(); };

    // Button indexes start at 0 and category numbers at 1, hence the i + 1.
    for (int i = 0; i < 13; ++i)
        Category_Buttons[size_t(i)]->OnBtnClick = [this, i](QObject*, TBtnType, bool&) {
            Category_Button_Click(i + 1);
        };
    OV->OnSelect = [this](QObject* Sender, const TSelectInfo& Info) { OVSelect(Sender, Info); };
    OV->OnDelete = [this](int32_t iObj, int32_t iPiP, TPxAttr Attr) { OVDelete(iObj, iPiP, Attr); };
}

void TForm_Editor::Props_Activate()
{
    SN_Prop_Obj_Outline_Width->SetMin(0);
    // The installed faces follow the box's own default face; a face already listed is not repeated.
    for (int i = 0; i < Font_Faces.Count(); ++i) {
        const QString face = QString::fromStdString(Font_Faces[i]);
        // The comparison ignores case, so a face that differs from a listed one only in capitals
        // is not added again.
        if (CB_Prop_Txt_Font->findText(face, Qt::MatchFixedString) < 0)
            CB_Prop_Txt_Font->addItem(face);
    }
}

// Switches the column by hand to category N, from 1 to 13. OVSelect and OVDelete also use it, with
// 1, to bring the column back to its first page. Numbers outside the range are dropped here
// because N - 1 indexes Category_Rows.
void TForm_Editor::Category_Button_Click(int N)
{
    if (N < 1 || N > 13)
        return;
    NB_Property->setCurrentIndex(Category_Rows[N - 1].Page);
    Category_Select(N);
    const int32_t active = active_page();
    switch (N) {
    // The text category prepares for a new text: the canvas's selection is dropped, the memo is
    // reset, and the font and height return to the first face in the list and 25.
    case 3:
        OV->Select_None();
        Text_Memo_Reset();
        CB_Prop_Txt_Font->setCurrentIndex(0);
        Ed_Txt_Height->setText(QStringLiteral("25"));
        break;
    case 7:
    case 12:
        // Without a current document there is no page whose themes could be selected; the notebook
        // has still changed page.
        if (active >= 0)
            Page_Themes_Select(active);
        break;
    default:
        break;
    }
}

void TForm_Editor::OVSelect(QObject*, const TSelectInfo& Info)
{
    // Both indexes at -1 mean that nothing is selected, so the column returns to the first
    // category.
    if (Info.iObj == -1 && Info.iPiP == -1) {
        Category_Button_Click(1);
        return;
    }
    // Selecting the page itself leaves the column as it was, including one the user opened by
    // hand.
    if (Info.Attr == paPage)
        return;
    // The slider and its reference must be reset together. A reference left over from the previous
    // object would make the first zoom step of this one jump by the old factor.
    TB_Prop_Img_Zoom->SetValue(100);
    Img_Zoom_Ref = 1.0;
    Selection_Show(QString::fromStdString(Info.Hint).left(Hint_Max).toStdString(), Info);
}

void TForm_Editor::OVDelete(int32_t, int32_t, TPxAttr)
{
    // Only the retouch page is left when something is deleted; the other pages stay open.
    if (NB_Property->currentWidget()->objectName() == QLatin1String("Obj_Menu_Retouch"))
        Category_Button_Click(1);
}

// Loads the column's controls from the selected window and then opens the page that suits its
// kind. Controls are filled before the page is shown, and each branch that shows a page ends with
// a redraw of the canvas. Selections in a region other than srObj are ignored.
void TForm_Editor::Selection_Show(const String& Hint, const TSelectInfo& Info)
{
    if (Info.SelRgn != srObj)
        return;
    // The retouch page's controls from a photo window's effects, up to the colour balance.
    auto retouch_fill = [this](const TPxEfts& E) {
        // An AutoCorrect value other than 0 or 1 leaves the button as it was.
        if (E.AutoCorrect == 0)
            Btn_Prop_Img_ftr_AutoFix->SetAB_BtnInx(1);
        else if (E.AutoCorrect == 1)
            Btn_Prop_Img_ftr_AutoFix->SetAB_BtnInx(3);
        // All three are released first, so an unknown ColorMode shows no filter pressed instead of
        // keeping the previous photo's.
        for (TBtn* b : {Btn_Prop_Img_ftr_NoEffect, Btn_Prop_Img_ftr_Gray, Btn_Prop_Img_ftr_Sepia})
            b->SetAB_BtnInx(1);
        if (E.ColorMode == 0)
            Btn_Prop_Img_ftr_NoEffect->SetAB_BtnInx(3);
        else if (E.ColorMode == 1)
            Btn_Prop_Img_ftr_Gray->SetAB_BtnInx(3);
        else if (E.ColorMode == 2)
            Btn_Prop_Img_ftr_Sepia->SetAB_BtnInx(3);
        // The reverse of Retouch_Apply: 1 becomes 50, 2 becomes 100 and anything else 0. The two
        // mappings must stay in step, since the next change of any retouch control writes these
        // positions back.
        TB_Prop_Img_Sharpen->SetValue(E.Sharpen == 1 ? 50 : E.Sharpen == 2 ? 100 : 0);
        // Flip is 1 for left-right, 2 for top-bottom and 3 for both.
        Btn_Prop_Img_ftr_FlipH->SetAB_BtnInx(E.Flip == 1 || E.Flip == 3 ? 3 : 1);
        Btn_Prop_Img_ftr_flipV->SetAB_BtnInx(E.Flip == 2 || E.Flip == 3 ? 3 : 1);
        // The brightness is kept only as the height of the curve's middle point, which
        // Retouch_Apply sets to the slider's value.
        TB_Prop_Img_Brightness->SetValue(E.Curve[1].Y);
        TB_Prop_Img_Red->SetValue(E.Offsets[0]);
        TB_Prop_Img_Green->SetValue(E.Offsets[1]);
        TB_Prop_Img_Blue->SetValue(E.Offsets[2]);
    };
    // The angle and the alpha of the selected window's object.
    auto retouch_place = [this](int32_t Obj, int32_t PiP) {
        // When the canvas has no angle to give, the box shows 0 and not the angle of the object
        // selected before.
        int32_t angle = 0;
        Ed_Img_Angle->setText(OV->Cell_Angle_Get(Obj, PiP, angle) ? QString::number(angle)
                                                                  : QStringLiteral("0"));
        uint8_t a = 0;
        OV->Obj_Alpha_Get(Obj, PiP, a);
        TB_Prop_Img_Alpha->SetValue(a);
    };

    const TPxAttr kind = Info.Attr;
    // Shapes fill the object page even when they turn out to hold a photo, so its controls never
    // keep the values of an earlier object.
    if (kind >= paPoly1 && kind <= paPoly9) {
        CP_Prop_Obj_Color->SetColorSelected(Info.OColor);
        TB_Prop_Obj_Alpha->SetValue(Rnd_Get_Alpha(Info.OColor));
        Btn_Prop_Obj_OutLine->SetAB_BtnInx(Info.LShow ? 3 : 1);
        Pnl_OutLine->setVisible(Info.LShow);
        CP_Prop_Obj_OutLine_Color->SetColorSelected(Info.LColor);
        TB_Prop_Obj_OutLine_Alpha->SetValue(Rnd_Get_Alpha(Info.LColor));
        SN_Prop_Obj_Outline_Width->SetValue(Info.LWidth);
        const int32_t active = active_page();
        // A shape with a picture in the selected window counts as a photo. The tests run from left
        // to right, so the page, object and window indexes are all checked before they reach the
        // arrays.
        const bool photo = active >= 0 && Doc_Obj_Valid(active, Info.iObj) && Info.iPiP >= 0 &&
                           Info.iPiP < Obj_Max_PiPs &&
                           Bmp_Handle_Get(Doc_Current->Pages[active].Objs[Info.iObj].PiPs[Info.iPiP].Bitmap);
        if (photo) {
            // "Img_Object" matches no row of Hint_Rows, so mode 2 decides and the retouch page
            // opens whatever the shape's own hint says.
            retouch_fill(Info.Efts);
            retouch_place(Info.iObj, Info.iPiP);
            Property_Page_Show(2, "Img_Object");
        } else
            Property_Page_Show(0, Hint);
        OV->Redraw(0);
    } else if (kind == paText) {
        // A locked text leaves the column as it is, with neither its controls nor its page
        // changed.
        if (Info.Lock != plLockNone)
            return;
        // A face that is not in the list gives -1, which leaves the box with no current entry
        // instead of showing a wrong face.
        const int face =
            CB_Prop_Txt_Font->findText(QString::fromStdString(Info.FontName), Qt::MatchFixedString);
        CB_Prop_Txt_Font->setCurrentIndex(face);
        PC_FontColor->SetSelColor(Info.FontColor);
        Ed_Txt_Height->setText(QString::number(Txt_Inch_To_Pt(Info.FontHeight)));
        TPxWStr buffer{};
        Txt_WStr_To_Buffer(Info.Text, buffer);
        TWideStrings lines;
        Txt_Buffer_To_Lines(buffer, lines, "");
        QStringList text;
        for (const std::u16string& l : lines)
            text << QString::fromStdU16String(l);
        // Filling the memo emits the same change signal as typing does. The flag marks the time of
        // the fill, so it must be raised before setPlainText and lowered right after it.
        Txt_Memo_Filling = true;
        Memo_Prop_Txt_Text->setPlainText(text.join(QChar('\n')));
        Txt_Memo_Filling = false;
        Btn_Font_Bold->SetAB_BtnInx(Info.FontStyles & pfsBold ? 3 : 1);
        Btn_Font_Italic->SetAB_BtnInx(Info.FontStyles & pfsItalic ? 3 : 1);
        Btn_Font_Underline->SetAB_BtnInx(Info.FontStyles & pfsUnderline ? 3 : 1);
        // Released together first, so that at most one alignment button is down afterwards.
        for (TBtn* b : {Btn_Align_Left, Btn_Align_Center, Btn_Align_Right})
            b->SetAB_BtnInx(1);
        if (Info.TextAlign == ptaLeft)
            Btn_Align_Left->SetAB_BtnInx(3);
        else if (Info.TextAlign == ptaRight)
            Btn_Align_Right->SetAB_BtnInx(3);
        else if (Info.TextAlign == ptaCenter)
            Btn_Align_Center->SetAB_BtnInx(3);
        Property_Page_Show(1, Hint);
        OV->Redraw(0);
    } else if (kind == paImgS || kind == paImgM || kind == paImgC) {
        retouch_fill(Info.Efts);
        retouch_place(Info.iObj, Info.iPiP);
        // The hint comes first: these modes count only when it names no palette. A paImgC picture
        // then opens the icon page and the other two kinds the retouch page.
        Property_Page_Show(kind == paImgC ? 3 : 2, Hint);
        OV->Redraw(0);
    } else if (kind != paImgB) {
        Property_Page_Show(0, Hint);
        OV->Redraw(0);
    }
}

// Chooses the page by the hint if it equals a palette name in Hint_Rows, otherwise by Mode: 0
// object, 1 text, 2 retouch, anything else icon. For example, mode 0 with "IL_04_Line" opens the
// line page, while mode 0 with an unknown hint opens the object page.
void TForm_Editor::Property_Page_Show(int Mode, const String& Hint)
{
    const char* page = nullptr;
    int category = 0;
    for (const THint_Row& r : Hint_Rows)
        if (Hint == r.Hint) {
            page = r.Page;
            category = r.Category;
        }
    if (!page) {
        switch (Mode) {
        case 0:
            page = "Obj_Menu_02_Object", category = 2;
            break;
        case 1:
            page = "Obj_Menu_03_Text", category = 3;
            break;
        case 2:
            // Category 0 lies outside the numbers 1 to 13 of the category buttons, as the retouch
            // page belongs to none of them.
            page = "Obj_Menu_Retouch", category = 0;
            break;
        default:
            page = "Obj_Menu_09_Icon", category = 9;
            break;
        }
    }
    // If the notebook has no page of that name it keeps its current one, but the category is still
    // selected.
    if (QWidget* w = page_named(NB_Property, page))
        NB_Property->setCurrentWidget(w);
    Category_Select(category);
}

// --- the object page ---------------------------------------------------------------------------------

void TForm_Editor::Btn_Prop_Obj_ColorClick()
{
    TColor c = CP_Prop_Obj_Color->ColorSelected();
    if (Color_Dialog_Execute && Color_Dialog_Execute(c)) {
        CP_Prop_Obj_Color->SetColorSelected(c);
        OV->Obj_Color(OV->InxObj, c);
        // The dialog's colour is opaque; the slider shows what the object now has.
        TB_Prop_Obj_Alpha->SetValue(Rnd_Get_Alpha(c));
    }
    // Runs after a cancelled dialog too, so the editor's window comes back to the front either
    // way.
    window()->raise();
    window()->activateWindow();
}

// Takes the button's state as the truth and brings the panel and the object in line with it. The
// label's handler relies on this by changing the button first and calling here afterwards.
void TForm_Editor::Btn_Prop_Obj_OutLineClick()
{
    const bool shown = Btn_Prop_Obj_OutLine->AB_BtnInx() == 3;
    Pnl_OutLine->setVisible(shown);
    OV->Obj_Outline(OV->InxObj, shown ? 1 : 0);
}

void TForm_Editor::Btn_Prop_Obj_OutLine_ColorClick()
{
    TColor c = CP_Prop_Obj_OutLine_Color->ColorSelected();
    if (Color_Dialog_Execute && Color_Dialog_Execute(c)) {
        CP_Prop_Obj_OutLine_Color->SetColorSelected(c);
        // Choosing a colour switches the outline on, as the grid does; a cancelled dialog leaves
        // it as it was.
        Btn_Prop_Obj_OutLine->SetAB_BtnInx(3);
        OV->Obj_Outline(OV->InxObj, 1);
        OV->Obj_Outline_Color(OV->InxObj, c);
    }
    window()->raise();
    window()->activateWindow();
}

// --- the retouch page --------------------------------------------------------------------------------

void TForm_Editor::Retouch_Filter_Click(TBtn* Down)
{
    // Exactly the clicked button ends up down, auto-fix included. Pressing sepia therefore turns
    // auto-fix off, and pressing auto-fix releases the filters, which Retouch_Apply reads as
    // ColorMode 0. The states must be set before that call, because it takes its values from the
    // buttons.
    const std::pair<TBtn*, bool> states[] = {{Btn_Prop_Img_ftr_NoEffect, Down == Btn_Prop_Img_ftr_NoEffect},
                                             {Btn_Prop_Img_ftr_AutoFix, Down == Btn_Prop_Img_ftr_AutoFix},
                                             {Btn_Prop_Img_ftr_Sepia, Down == Btn_Prop_Img_ftr_Sepia},
                                             {Btn_Prop_Img_ftr_Gray, Down == Btn_Prop_Img_ftr_Gray}};
    for (const auto& [b, on] : states)
        b->SetAB_BtnInx(on ? 3 : 1);
    Retouch_Apply(OV->InxObj, OV->InxPiP);
}

// Maps a raw slider position to one of the presets 0, 50 and 100, depending on the part of the
// slider in use. With the left button 98 gives 50 and 48 gives 0; with the right one 2 gives 50
// and 52 gives 100. Rounding to the nearest preset would turn those small steps back to where they
// started. Otherwise 33 gives 0, 34 and 66 give 50, and 67 gives 100.
int TForm_Editor::Sharpen_Snap(TTraceBarBtn Part, int Value)
{
    switch (Part) {
    case tbbLeft: // one preset down
        return Value <= 66 ? 0 : 50;
    case tbbRight: // one preset up
        return Value <= 33 ? 50 : 100;
    default:
        return Value < 34 ? 0 : Value <= 66 ? 50 : 100;
    }
}

void TForm_Editor::TB_Prop_Img_SharpenChange(int Value)
{
    // The snapped value must be in the slider before applying, since Retouch_Apply recognises only
    // exactly 50 and 100 and takes anything else as no sharpening.
    TB_Prop_Img_Sharpen->SetValue(Sharpen_Snap(TB_Prop_Img_Sharpen->ActiveBtn(), Value));
    Retouch_Apply(OV->InxObj, OV->InxPiP);
}

void TForm_Editor::TB_Prop_Img_ZoomChange(int Value)
{
    // Relative to the size at selection time, whatever steps the slider took on the way.
    const float x = float((1.0 / Img_Zoom_Ref) * (Value / 100.0));
    // Obj_Scale gets the step from the last size, not the total. Going from 100 to 150 scales by
    // 150% and sets the reference to 1.5; moving on to 120 then scales by 1.2 / 1.5, or 80%, and
    // the reference becomes 1.2.
    OV->Obj_Scale(Doc_Mouse.Hit, x * 100);
    Img_Zoom_Ref *= x;
    TB_Prop_Img_Zoom->repaint();
    // Handles pending events so that the screen keeps up during a drag. Other handlers can run
    // inside this call, so the reference is updated before it.
    Application_ProcessMessages();
}

// Builds the complete effect set from the page's controls and not just the one that changed. The
// controls must therefore already show the photo's own effects, which Selection_Show sees to;
// otherwise one click would overwrite the rest with stale values. Each call adds one undo step.
void TForm_Editor::Retouch_Apply(int32_t Obj, int32_t PiP)
{
    // Override cursors are stacked, so each set needs its restore below. A return added in between
    // would leave the wait cursor on.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    TPxEfts e{};
    e.AutoCorrect = Btn_Prop_Img_ftr_AutoFix->AB_BtnInx() == 1 ? 0 : 1;
    e.ColorMode = 0;
    if (down(Btn_Prop_Img_ftr_NoEffect))
        e.ColorMode = 0;
    if (down(Btn_Prop_Img_ftr_Sepia))
        e.ColorMode = 2;
    if (down(Btn_Prop_Img_ftr_Gray))
        e.ColorMode = 1;
    const int sharpen = TB_Prop_Img_Sharpen->Value();
    e.Sharpen = sharpen == 50 ? 1 : sharpen == 100 ? 2 : 0;
    const bool h = down(Btn_Prop_Img_ftr_FlipH), v = down(Btn_Prop_Img_ftr_flipV);
    e.Flip = h && v ? 3 : h ? 1 : v ? 2 : 0;
    const int b = TB_Prop_Img_Brightness->Value();
    e.Curve[0] = TPoint{0, 0};
    // The middle point moves along the line where x and y add up to 255. At 128 it is (127, 128),
    // almost on the straight diagonal; 177 gives (78, 177), which brightens, and 77 gives (178,
    // 77), which darkens.
    e.Curve[1] = TPoint{255 - b, b};
    e.Curve[2] = TPoint{255, 255};
    e.Offsets[0] = int8_t(TB_Prop_Img_Red->Value());
    e.Offsets[1] = int8_t(TB_Prop_Img_Green->Value());
    e.Offsets[2] = int8_t(TB_Prop_Img_Blue->Value());
    OV->Cell_Retouch(Obj, PiP, e);
    QGuiApplication::restoreOverrideCursor();
    OV->Undo_Push();
}

// --- the background page -----------------------------------------------------------------------------

void TForm_Editor::Btn_Prop_BackGround_ImageClick()
{
    const int32_t active = active_page();
    if (active < 0)
        return;
    const TPxPageSize& size = Doc_Current->Pages[active].Size;
    // A page height of zero or less gives a square ratio instead of a division by zero.
    const float ratio = size.Height > 0 ? size.Width / size.Height : 1.0f;
    // The working folders' root is the folder that holds the editor's own.
    const String root = QDir::cleanPath(QString::fromStdString(Paths.Editor) + "/..").toStdString() + "/";
    // Every use overwrites the same file.
    const String target = Paths.BackGround + "userback.jpg";
    // When the crop step reports false, the page and its modified mark stay as they were.
    if (!Props_Background_Crop(this, root, ratio, target))
        return;
    TPxFrameWins wins{};
    OV->Back_Image_Set(Doc_Current->Pages[active], target, wins);
    OV->DocModified = true;
}

void TForm_Editor::Btn_Prop_BackGround_ColorClick()
{
    const int32_t active = active_page();
    if (active < 0)
        return;
    TForm_cDlg_ColorPicker* dlg = Form_cDlg_ColorPicker; // the main window's shared picker
    if (!dlg)
        return;
    Sys_Form_Place_Over(this, dlg, 0);
    // The picker is shared, so it is loaded with this page's first background colour each time;
    // otherwise it would open with whatever it last held.
    dlg->Color_Set(Doc_Current->Pages[active].Colors.Color[0]);
    dlg->Cancelled = true; // a window closed by other means than its two buttons counts as cancelled
    dlg->ShowModal();
    if (dlg->Cancelled)
        return;
    // The old background is cleared before the colour is set, and only once the choice is
    // confirmed, so cancelling keeps the page as it was.
    OV->Back_Clear();
    OV->Page_Back_Color(active, dlg->Color_Get());
    window()->raise();
    window()->activateWindow();
}
