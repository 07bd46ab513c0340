/*
 * Builds the design editor's window, fills its palettes with resources and keeps its bars fitted
 * to the window. The constructor creates the controls through Layout_Build and then runs
 * FormCreate; the slow loading of fonts, palettes and templates waits for the first FormActivate,
 * which ends with a new document. A category code from 3 to 12 ties together a palette, its
 * picker, its folder and its row in the loading table. Resources come through the Host callbacks,
 * each of which may be unset. Process-wide decoding settings are changed while the editor lives
 * and put back by FormDestroy.
 */
#include "Unit_Editor.h"

#include "Ui_Pictures.h"
#include "VCL_Debug.h"
#include "_xGraphics.h"

#include <QEvent>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QWindowStateChangeEvent>

#include "Application.h"
#include "Controls.h"
#include "MessageBox.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_DivIvivad_Base_Param.h"
#include "VCL_DivIvivad_Base_Tpl.h"
#include "VCL_Lang.h"
#include "_xSysUtils.h"
#include "_xSystem_Win_Fonts.h"

TForm_Editor* Form_Editor = nullptr;

// Group 0 makes a push button, any other number a button of that group. If the picture cannot be
// loaded, the button still gets its size and text, only without a strip.
TBtn* Editor_Button(QWidget* Parent, const char* Name, int W, int H, const char* Text, int Group)
{
    auto* b = new TBtn(Parent);
    b->setObjectName(Name);
    TBitmap strip;
    if (Ui_Picture_Load("Btn_Menu_Tab", strip))
        b->SetAB_Bitmap(strip);
    b->SetAB_BtnType(Group ? btGroup : btButton);
    if (Group)
        b->SetAB_BtnGroup(Group);
    b->SetAB_Tracking(true);
    TFont f;
    f.Name = "Noto Sans CJK KR";
    f.Height = -11;
    f.Color = clWhite;
    b->SetAB_Text_Font(f);
    b->SetAB_Text_Align(taMiddle);
    b->resize(W, H);
    // Centres the line of text: with a line height of 15, a button 69 high starts its text at 27.
    b->SetAB_Text_PosY((H - QFontMetrics(f.QtFont()).height()) / 2);
    b->SetAB_Text_Str(QString::fromUtf8(Text));
    return b;
}

// The canvas's starting values. FormActivate later replaces some of them: DPIWarning goes from 50
// to 0 and the virtual retouch is switched on, so a change to those here does not last beyond the
// first activation.
void Canvas_Editor_Values(TDivIvivad& OV)
{
    OV.DPIWarning = 50;
    OV.DocModified = false;
    OV.DocVerSave = dvVer_31;
    OV.EditOptions = eoSet(eoCopy) | eoSet(eoPaste) | eoSet(eoUndo) | eoSet(eoRedo);
    OV.ExportPSD = false;
    OV.FloatingBmp = true;
    OV.FloatingPiP = true;
    OV.FontHeightMax = 500;
    OV.FrameEdit = true;
    OV.PiPResize = false;
    OV.PreviewDim = 150;
    OV.ProtectBKGnd = true;
    OV.SetRetouchVirtual(false);
    OV.SnapAngle = 15;
    OV.SnapMove = 1;
    OV.RotateCenter = false;
    OV.SetRulerUnit(unPix);
    OV.ShowCtrlPt = true;
    OV.ShowCtrlMenu = true;
    OV.ShowPreviewMode = false;
    OV.SetShowDocInfo(false);
    OV.ShowGuide = false;
    OV.ShowHintSize = hsLarge;
    OV.SetShowImageErr(true);
    OV.ShowImgMCover = true;
    OV.ShowImgMPiP = true;
    OV.SetShowImgMProp(false);
    OV.ShowPopUpMenu = true;
    OV.ShowPropBtn = false;
    OV.ShowPropBtnText = false;
    OV.ShowProtected = true;
    OV.ShowBackPattern = true;
    OV.ShowBarCode = false;
    OV.ShowPageShadow = true;
    OV.SetShowRuler(false);
    OV.ShowShadow = true;
    OV.SmartHelp = false;
    OV.SmartRender = false;
    OV.SoundEffect = true;
    OV.SyncAct = false;
    OV.SetUIScrollBar(sbuRect);
    OV.SetUIDevice(udMouse);
    OV.SetJpegOrient(jtoAuto);
    OV.XferImg = xiSwap;
    OV.SetZoomUI(zuTrace);
    OV.SetZoomStyle(zsZoomInFix);
    OV.ColorDocTxt = clBlack;
    OV.ColorDocTxtHlp = clGray;
    OV.InxObj = 0;
    OV.InxPiP = 0;
    OV.OptBackGroundPopUp = true;
    OV.FileName = "pelworth01.qvr";
    OV.Color = clGray;
}

// The rows are loaded in this order by FormActivate. The numbers are the category code, the count
// of "::" fields a resource line must have, the thumbnail size and the progress percentage; the
// last value says whether the list is also written to index.txt. The percentages go on from the 45
// reported after the fonts and have to keep rising.
const std::array<TRes_Palette_Row, 10> Res_Palette_Rows = {{
    {"[Res] Line Init", 3, 6, 80, 50, "분리선 초기화...", false},
    {"[Res] Symbol Init", 4, 6, 80, 55, "심볼 초기화...", false},
    {"[Res] Shape Init", 5, 6, 80, 60, "도형 초기화...", false},
    {"[Res] Layout Init", 6, 10, 160, 65, "레이아웃 초기화...", true},
    {"[Res] Product Init", 7, 6, 80, 70, "제품 초기화...", false},
    {"[Res] Icon Init", 8, 8, 80, 75, "아이콘 초기화...", true},
    {"[Res] Infograph Init", 9, 6, 80, 80, "인포그래픽 초기화...", false},
    {"[Res] Vector Init", 10, 6, 80, 85, "백터 초기화...", false},
    {"[Res] BackGround Init", 11, 8, 80, 90, "배경 초기화...", true},
    {"[Res] Photo Init", 12, 8, 80, 95, "포토 초기화...", false},
}};

namespace {

constexpr TColor Palette_Border = 0xD9D9D9;
// Categories 3..12 have a palette; the pickers of Layout, BackGround and Photo hold fixed items.
constexpr int Layout_Category = 6, BackGround_Category = 11, Photo_Category = 12;

// Calls Act after every resize of the panel, as a Resize handler of the panel's own would.
class TResize_Hook : public QObject
{
public:
    // The hook becomes a child of the panel and is deleted with it, which is why Layout_Build can
    // create hooks without keeping them.
    TResize_Hook(QWidget* Panel, std::function<void()> Act) : QObject(Panel), m_act(std::move(Act))
    {
        Panel->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Resize)
            m_act();
        // False lets the panel handle the event as well; true would swallow the resize.
        return false;
    }

private:
    std::function<void()> m_act;
};

QWidget* panel(QWidget* parent, TAlign align, int size, TColor colour)
{
    auto* p = new QWidget(parent);
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    // Red is the lowest byte: 0xDBD6D5 becomes red D5, green D6, blue DB. Blue is shifted without
    // a mask, so the colour must have nothing above its lower 24 bits.
    pal.setColor(QPalette::Window, QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int(colour >> 16)));
    p->setPalette(pal);
    // The size counts only across the docked edge, as height for top and bottom and as width for
    // left and right. It is set before the alignment, which decides the other dimension.
    if (align == alTop || align == alBottom)
        p->resize(p->width(), size);
    else if (align == alLeft || align == alRight)
        p->resize(size, p->height());
    Ctl_Set_Align(p, align);
    return p;
}

QLabel* label(QWidget* parent, const char* name, const char* text)
{
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    return l;
}

// An existing file is replaced, and an empty list leaves an empty file. Each line, the last one
// included, ends in CR LF. When the file cannot be opened, nothing is written and the caller is
// not told.
void write_lines(const String& file, const TEditor_Strings& lines)
{
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const String& l : lines) {
        f.write(l.data(), qint64(l.size()));
        f.write("\r\n");
    }
}

} // namespace

TForm_Editor::TForm_Editor(QWidget* Owner) : TForm(Owner)
{
    setWindowTitle(QStringLiteral("디자인편집"));
    resize(1443, 1022);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    Layout_Build();
    Timer_Refresh.SetInterval(100);
    Timer_Refresh.SetEnabled(false);
    // The timer switches itself off first, so each start gives a single refresh 100 ms later.
    // Starting it is left to changeEvent.
    Timer_Refresh.OnTimer = [this] {
        Timer_Refresh.SetEnabled(false);
        OV->Refresh_View();
    };
    FormCreate();
}

TForm_Editor::~TForm_Editor()
{
    FormDestroy();
}

// The order of the steps matters: the pages of NB_Property must exist before Palettes_Build places
// palettes on them, and OV before Canvas_Editor_Values sets it up. The resize hooks are added once
// the bars they watch exist.
void TForm_Editor::Layout_Build()
{
    Op_Top_Header = panel(this, alTop, 40, 0xFFFFFF);
    Lbl_Status = label(Op_Top_Header, "Lbl_Status", "");
    Lbl_Status->setGeometry(8, 10, 600, 20);
    Lbl_ImgCnt = label(Op_Top_Header, "Lbl_ImgCnt", "");
    Lbl_ImgNeed = label(Op_Top_Header, "Lbl_ImgNeed", "");
    Lbl_ImgTot = label(Op_Top_Header, "Lbl_ImgTot", "");
    for (QLabel* l : {Lbl_ImgCnt, Lbl_ImgNeed, Lbl_ImgTot})
        l->hide();
    QWidget* win = panel(Op_Top_Header, alRight, 120, 0xFFFFFF);
    Btn_Win_Minimize = Editor_Button(win, "Btn_Win_Minimize", 40, 40, "_");
    Btn_Win_Maximize = Editor_Button(win, "Btn_Win_Maximize", 40, 40, "□");
    Btn_Win_Close = Editor_Button(win, "Btn_Win_Close", 40, 40, "X");
    Btn_Win_Maximize->move(40, 0);
    Btn_Win_Close->move(80, 0);

    Op_Menu_00_Base = panel(this, alLeft, 70, 0xDBD6D5);
    Op_Menu_Scroll = new QScrollArea(Op_Menu_00_Base);
    Op_Menu_Scroll->setObjectName("Op_Menu_Scroll");
    Op_Menu_Scroll->setFrameShape(QFrame::NoFrame);
    Op_Menu_Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Op_Menu_Scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Op_Menu_Scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent because setWidget makes the scroll area its owner.
    auto* category_strip = new QWidget;
    category_strip->setObjectName("Op_Menu_Strip");
    category_strip->setAutoFillBackground(false);
    // Thirteen buttons of 69 pixels make 897. Category_Column_Layout compares this height with the
    // room in the bar, so it must grow with the number of buttons.
    category_strip->resize(70, 13 * 69);
    Op_Menu_Scroll->setWidget(category_strip);
    static const char* names[13][2] = {{"Btn_Menu_01_Photo", "사진"},      {"Btn_Menu_02_Frame", "프레임"},
                                       {"Btn_Menu_03_Text", "글자"},       {"Btn_Menu_04_Lines", "분리선"},
                                       {"Btn_Menu_05_Symbol", "심볼"},     {"Btn_Menu_06_Shape", "도형"},
                                       {"Btn_Menu_07_Layout", "레이아웃"}, {"Btn_Menu_08_Product", "제품"},
                                       {"Btn_Menu_09_Icon", "아이콘"},     {"Btn_Menu_10_Infograph", "인포"},
                                       {"Btn_Menu_11_Vector", "백터"},     {"Btn_Menu_12_BackGround", "배경"},
                                       {"Btn_Menu_13_Photo", "포토"}};
    for (int i = 0; i < 13; ++i)
        Category_Buttons[size_t(i)] = Editor_Button(category_strip, names[i][0], 70, 69, names[i][1], 105);
    // Photo (13) stands above BackGround (12) in the bar.
    const int order[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 11};
    // Only the position changes: order[11] is 12, so Photo lands in the twelfth row at y = 759,
    // while the array keeps the category order that Category_Select counts by.
    for (int row = 0; row < 13; ++row)
        Category_Buttons[size_t(order[row])]->move(0, row * 69);
    Btn_Menu_14_Help = Editor_Button(Op_Menu_00_Base, "Btn_Menu_14_Help", 57, 22, "?", 105);
    for (int i = 0; i < 13; ++i) {
        const int n = i + 1;
        // Category_Select marks the button and records the choice but does not turn the page, so
        // the page is set separately. The button number is captured by value, since the loop
        // variable is gone when the click comes.
        Category_Buttons[size_t(i)]->OnBtnClick = [this, n](QObject*, TBtnType, bool&) {
            Category_Select(n);
            NB_Property->setCurrentIndex(n - 1);
        };
    }

    NB_Property = new QStackedWidget(this);
    NB_Property->setObjectName("NB_Property");
    NB_Property->resize(221, NB_Property->height());
    Ctl_Set_Align(NB_Property, alLeft);
    // The first thirteen pages follow the category buttons, button n showing page n - 1. The last
    // page has no button in the category bar.
    static const char* pages[14] = {"Obj_Menu_01_Photo",     "Obj_Menu_02_Object",  "Obj_Menu_03_Text",
                                    "Obj_Menu_04_Line",      "Obj_Menu_05_Symbol",  "Obj_Menu_06_Shape",
                                    "Obj_Menu_07_Layout",    "Obj_Menu_08_Product", "Obj_Menu_09_Icon",
                                    "Obj_Menu_10_Infograph", "Obj_Menu_11_Vector",  "Obj_Menu_12_BackGround",
                                    "Obj_Menu_13_Photo",     "Obj_Menu_Retouch"};
    for (const char* p : pages) {
        auto* w = new QWidget(NB_Property);
        w->setObjectName(p);
        w->setAutoFillBackground(true);
        QPalette pl = w->palette();
        pl.setColor(QPalette::Window, Qt::white);
        w->setPalette(pl);
        NB_Property->addWidget(w);
    }
    // Holds the index of the chosen category, counted from 0; Category_Select updates it.
    NB_Property->setProperty("Tag", 0);
    Split_Body_Vert = panel(this, alLeft, 4, 0xA8ACB3);
    Palettes_Build();

    auto* body = new QWidget(this);
    Ctl_Set_Align(body, alClient);
    OP_Bottom = panel(body, alBottom, 154, 0xE2DFDC);
    Pages_Build();
    OP_Body_Menu_Top = panel(body, alTop, 69, 0x282828);
    Menu_Build();
    new TResize_Hook(OP_Body_Menu_Top, [this] { OP_Body_Menu_TopResize(); });
    new TResize_Hook(Op_Menu_00_Base, [this] { Category_Column_Layout(); });
    new TResize_Hook(OP_Bottom_Menu, [this] { OP_Bottom_MenuResize(); });
    // A container of its own for the layer panel and the canvas, so the panel takes 140 pixels on
    // the right and the canvas the rest.
    OV_Body_Edit = new QWidget(body);
    Ctl_Set_Align(OV_Body_Edit, alClient);
    Pnl_Layer = panel(OV_Body_Edit, alRight, 140, 0x282828);
    OV = new TDivIvivad(OV_Body_Edit);
    OV->setObjectName("OV");
    Ctl_Set_Align(OV, alClient);
    Canvas_Editor_Values(*OV);
    OV->OnChange = [this](int32_t) {
        const int32_t count = Doc_Current->Info.PageCount;
        // Pages are counted from 0 inside and from 1 on screen: page 0 of 5 shows as "1 / 5".
        Lbl_Page_Info->setText(QString("%1 / %2").arg(OV->Page_Current() + 1).arg(count));
    };
    Layers_Build();
    Menu_Tools_Connect();
    Page_Bar_Connect();
    Props_Build();
    Photo_Column_Build();
    Drops_Connect();
    Memo_Skin_Build();
}

void TForm_Editor::Palettes_Build()
{
    // The common look of the ten resource palettes and the frame palette. A palette that needs
    // something else, as Layout does, is changed after this call.
    auto prepare = [](TImgList* il, QWidget* page) {
        il->setParent(page);
        il->SetilOfs_iX(10);
        il->SetilOfs_iY(10);
        il->SetilOfs_dX(15);
        il->SetilOfs_dY(15);
        il->SetilOfs_dT(13);
        il->SetilColor(clWhite);
        il->SetilItemTShow(true);
        il->SetilItemTColor(clBlack);
        il->SetilDragMargin(20);
        il->SetUIScrollBar(sbuRect);
        il->SetilFilterCnt(-1);
        il->SetAlign(alClient);
    };
    static const char* il_names[10] = {"IL_04_Line",       "IL_05_Symbol", "IL_06_Shape",     "IL_07_Layout",
                                       "IL_08_Product",    "IL_09_Icon",   "IL_10_Infograph", "IL_11_Vector",
                                       "IL_12_BackGround", "IL_13_Photo"};
    static const char* pl_names[10] = {
        "PL_Line_Thema", "PL_Symbol_Thema",    "PL_Shape_Thema",  "PL_Layout_Thema",     "PL_Product_Thema",
        "PL_Icon_Thema", "PL_Infograph_Thema", "PL_Vector_Thema", "PL_BackGround_Thema", "PL_Photo_Thema"};
    for (int i = 0; i < 10; ++i) {
        // Category code c lives on property page c (pages are numbered from 0 for category 1).
        const int category = i + 3;
        QWidget* page = NB_Property->widget(category);
        // The picker ends at 6 + 23 = 29 and fits into 35. The background header also holds two
        // buttons reaching down to 40 + 30 = 70, hence 78.
        QWidget* header = panel(page, alTop, category == BackGround_Category ? 78 : 35, 0xFFFFFF);
        auto* picker = new TPickerList(header);
        picker->setObjectName(pl_names[i]);
        picker->setGeometry(8, 6, 205, 23);
        auto* il = new TImgList(page);
        il->setObjectName(il_names[i]);
        prepare(il, page);
        // Slot i belongs to category i + 3. Palette and Picker subtract the same 3, so all of them
        // must agree.
        IL_Res[size_t(i)] = il;
        PL_Res[size_t(i)] = picker;
        // The picker passes itself along because Theme_Change tells the categories apart by
        // comparing pointers.
        picker->OnChange = [this, picker](QObject*, int inx, const String&) { Theme_Change(picker, inx); };
        if (category == BackGround_Category) {
            Btn_Prop_BackGround_Image = Editor_Button(header, "Btn_Prop_BackGround_Image", 100, 30, "이미지");
            Btn_Prop_BackGround_Color = Editor_Button(header, "Btn_Prop_BackGround_Color", 100, 30, "색상");
            Btn_Prop_BackGround_Image->move(8, 40);
            Btn_Prop_BackGround_Color->move(112, 40);
        }
    }
    // Replaces the -1 from prepare until FormActivate calls Theme_Change with item 0, which sets
    // it back to -1.
    IL_Res[Layout_Category - 3]->SetilFilterCnt(1);
    // The position of an item is its meaning: Theme_Change uses the index as the number of inner
    // pages, so "내지 3장" must stay at index 3 and the item for all layouts at 0.
    PL_Res[Layout_Category - 3]->SetItems(
        {"전체 레이아웃", "내지 1장", "내지 2장", "내지 3장", "내지 4장", "내지 5장"});
    // Theme_Change reads index 1 as covers, 2 as pages and anything else as all backgrounds, so
    // the order must be kept.
    PL_Res[BackGround_Category - 3]->SetItems({"배경 전체", "배경 커버", "배경 페이지"});
    // The frame palette lies on the second page, outside the 3 to 12 range of Palette.
    // FormActivate fills it from the template page instead of a resource list.
    IL_02_Frame = new TImgList(NB_Property->widget(1));
    IL_02_Frame->setObjectName("IL_02_Frame");
    prepare(IL_02_Frame, NB_Property->widget(1));
}

// Categories 3 to 12 map to slots 0 to 9; any other code gives null, so a caller passing a code
// from elsewhere has to check. The same holds for Picker.
TImgList* TForm_Editor::Palette(int Category) const
{
    return Category >= 3 && Category <= 12 ? IL_Res[size_t(Category - 3)] : nullptr;
}

TPickerList* TForm_Editor::Picker(int Category) const
{
    return Category >= 3 && Category <= 12 ? PL_Res[size_t(Category - 3)] : nullptr;
}

void TForm_Editor::FormCreate()
{
    First_Activation = true;
    Log_Write("[App] Editor Create");
    Doc_Thumb.SetPixelFormat(pf24bit);
    // The owner of language-table boxes is the editor's top-level window, known once the main window
    // has embedded it; asking for a window handle here would make the form a native window of its own.
    m_found_quick_scale = Rnd_Quick_Decode_Scale;
    // Both settings have to be remembered before the next line changes the first of them;
    // otherwise FormDestroy would put back this editor's own value.
    m_found_quick_decode = Doc_Quick_Decode;
    Rnd_Quick_Decode_Scale = 3;
}

void TForm_Editor::FormDestroy()
{
    // The model outlives the editor: a document read after it (a later editor's, the browser's) decodes as
    // it did before this editor switched the decoding between full size and its own reduced level.
    Rnd_Quick_Decode_Scale = m_found_quick_scale;
    Doc_Quick_Decode = m_found_quick_decode;
    Cover_Shade_Hide();
    Log_Write("[App] Editor Destroy");
}

// A category without a folder gives an empty string, which FormActivate takes as the sign not to
// write an index file.
String TForm_Editor::Folder_Of(int Category) const
{
    switch (Category) {
    case 3:
        return Paths.Line;
    case 4:
        return Paths.Symbol;
    case 5:
        return Paths.Shape;
    case 6:
        return Paths.Layout;
    case 7:
        return Paths.Product;
    case 8:
        return Paths.Icon;
    case 9:
        return Paths.InfoGraph;
    case 10:
        return Paths.Vector;
    case 11:
        return Paths.BackGround;
    case 12:
        return Paths.Photo;
    default:
        return String();
    }
}

void TForm_Editor::FormActivate()
{
    if (!First_Activation)
        return;
    // Cleared before the work starts, because Application_ProcessMessages below can deliver
    // another activation, which would load everything a second time.
    First_Activation = false;
    Log_Write("[App] Editor Activate");
    Product_Style_Apply(0);
    Lang_Owner_Window = HWND(window()->winId());
    Captions_Apply(4);
    Previews->Set_Cover_Labels(u"커버", u"내지");
    NB_Property->setCurrentIndex(0);
    Photo_Column_Activate();
    Win_Buttons_Hide();
    Activate_Controls();
    Rnd_Set_Full_Decode();
    OV->ShowPropBtn = false;
    OV->SetRetouchVirtual(true);
    OV->DPIWarning = 0;
    Drops_Activate();
    // Lets waiting events, painting among them, run before the loading keeps the event loop busy.
    Application_ProcessMessages();
    TProgressOSX::Progress_Step(Init_Progress, 40, QString());
    Log_Write("[App] Editor Started");

    const String resources = Host.Resources_URL ? Host.Resources_URL() : String();
    // An address without a scheme is only noted in the log; it is still passed on to the index
    // loading.
    if (resources.find("://") == String::npos)
        Log_Write("[Err] Get URL_Resource " + resources);
    if (Host.Res_Index_Load)
        Host.Res_Index_Load(resources);
    // Paired with the call with 0 after the templates. An early return added between them would
    // leave the window in its busy state.
    Sys_Busy_Mode(this, 1, false);

    Log_Write("[Res] Font Init");
    // Without a font folder the face list stays as it is. Otherwise the list is cleared first and
    // built anew, the embedded fonts before the installed ones.
    if (!Paths.Font.empty()) {
        if (Host.Fonts_Wait)
            Host.Fonts_Wait();
        Font_Faces.Clear();
        Font_Install_Embedded(3, Paths.Font, Font_Faces, nullptr);
        Font_Add_Installed_DBCS(Font_Faces);
    }
    TProgressOSX::Progress_Step(Init_Progress, 45, QStringLiteral("폰트 초기화..."));
    Props_Activate();

    for (const TRes_Palette_Row& row : Res_Palette_Rows) {
        Log_Write(row.Log);
        // Without the callback the list is empty: a theme picker then offers only "전체", and a row
        // with an index file writes an empty one.
        const TEditor_Strings lines = Host.Res_List ? Host.Res_List(row.Category) : TEditor_Strings();
        const bool fixed = row.Category == Layout_Category || row.Category == BackGround_Category ||
                           row.Category == Photo_Category;
        // Field 3, counted from 0, is the theme: "a::b::c::Retro::e::f" with six fields adds
        // "Retro". The three categories with fixed items pass no picker, so the items set in
        // Palettes_Build stay.
        Theme_Picker_Fill(lines, row.Fields, fixed ? nullptr : Picker(row.Category), 3);
        const String folder = Folder_Of(row.Category);
        // The name is appended directly, so a folder path must end with its separator.
        if (row.Index_File && !folder.empty())
            write_lines(folder + "index.txt", lines);
        if (Host.Res_Thumbs_Build)
            Host.Res_Thumbs_Build(row.Category, Palette(row.Category), folder, Palette_Border, row.Thumb,
                                  lines);
        // Theme_Picker_Fill does not touch the fixed pickers, so the starting filter of their
        // palettes is set here, after the thumbnails are built.
        if (row.Category == Layout_Category)
            Theme_Change(Picker(Layout_Category), 0);
        else if (row.Category == BackGround_Category)
            Theme_Change(Picker(BackGround_Category), 0);
        else if (row.Category == Photo_Category)
            Palette(Photo_Category)->SetilFilter(String());
        TProgressOSX::Progress_Step(Init_Progress, row.Percent, QString::fromUtf8(row.Caption));
    }

    Log_Write("[Res] Template Init");
    if (Tpl_Palette_Page) {
        // Old names are cleared before the load and the page is repaired after it, so the list of
        // kinds below is made from the freshly loaded objects only.
        Page_Clear_Attr_Names(*Tpl_Palette_Page);
        Tpl_Load(1, 3, OV->View().Page.Unit, "OBJ");
        Page_Repair(*Tpl_Palette_Page);
        std::vector<std::u16string> kinds;
        Page_List_Attr_Names(*Tpl_Palette_Page, kinds);
        TProgressOSX::Progress_Step(Init_Progress, 95, QStringLiteral("템플릿 초기화..."));
        // The first object is overwritten with a plain polygon and the count set to 44 after the
        // kinds have been collected, so this replacement does not affect that list.
        Shp_Default_Polygon(Tpl_Palette_Page->Objs[0].Pts);
        Tpl_Palette_Page->Objs[0].Attr = paPoly1;
        Tpl_Palette_Page->ObjCount = 44;
        // The palette opens on the first kind found, or gets an empty kind when the page names
        // none.
        const String first =
            kinds.empty() ? String() : QString::fromStdU16String(kinds.front()).toStdString();
        Tpl_Fill_Palette(*IL_02_Frame, *Tpl_Palette_Page, first, 1, 0, 0x808080, 0x808080, 0x808080,
                         0xFFFFFF);
    }

    Sys_Busy_Mode(this, 0, false);
    Log_Write("[Res] Done");
    Application_ProcessMessages();
    TProgressOSX::Progress_Step(Init_Progress, 98, QString());
    OV->Doc_New(true);
    OV->Redraw(1);
}

String Editor_Trim(const String& Text)
{
    return QString::fromStdString(Text).trimmed().toStdString();
}

// Every part is trimmed and empty ones are kept, so the number of parts is one more than the
// number of delimiters: "a:: b ::" gives "a", "b" and "", and an empty text gives one empty part.
// The delimiter must not be empty, because the search would then never move on.
TEditor_Strings Editor_Split(const String& Text, const String& Delimiter)
{
    TEditor_Strings out;
    size_t start = 0;
    while (true) {
        const size_t at = Text.find(Delimiter, start);
        out.push_back(Editor_Trim(Text.substr(start, at == String::npos ? String::npos : at - start)));
        if (at == String::npos)
            break;
        start = at + Delimiter.size();
    }
    return out;
}

void TForm_Editor::Msg_Box(const String& Caption, const String& Text)
{
    // MessageBoxW takes the text before the caption, the reverse of this method's own order.
    MessageBoxW(HWND(window()->winId()), QString::fromStdString(Text).toStdU16String(),
                QString::fromStdString(Caption).toStdU16String(), MB_OK);
}

// Only the Yes answer gives true; any other result counts as no.
bool TForm_Editor::Msg_YesNo(const String& Caption, const String& Text)
{
    return MessageBoxW(HWND(window()->winId()), QString::fromStdString(Text).toStdU16String(),
                       QString::fromStdString(Caption).toStdU16String(), MB_YESNO) == IDYES;
}

// All buttons go up first, so at most one ends up down. A number outside 1 to 13 leaves none down
// and the recorded choice unchanged. The page itself is left to the caller.
void TForm_Editor::Category_Select(int N)
{
    for (TBtn* b : Category_Buttons)
        b->SetAB_BtnInx(1);
    if (N < 1 || N > 13)
        return;
    Category_Buttons[size_t(N - 1)]->SetAB_BtnInx(3);
    NB_Property->setProperty("Tag", N - 1);
}

void TForm_Editor::Win_Buttons_Hide()
{
    Btn_Win_Minimize->hide();
    Btn_Win_Maximize->hide();
    Btn_Win_Close->hide();
}

void TForm_Editor::Product_Style_Apply(int)
{
    // The array counts from 0, so 6 is the Layout button and 11 the BackGround button.
    for (QWidget* w : {static_cast<QWidget*>(Category_Buttons[6]),
                       static_cast<QWidget*>(Category_Buttons[11]), static_cast<QWidget*>(Btn_Page_Add),
                       static_cast<QWidget*>(Btn_Page_Copy), static_cast<QWidget*>(Btn_Page_Del)})
        w->show();
    // This stops the user only: FormActivate still sets the background palette's filter by calling
    // Theme_Change itself.
    Picker(BackGround_Category)->setEnabled(false);
}

// Collects the different values of one field from the resource lines, sorts them and puts them
// into the picker behind the item for all.
void TForm_Editor::Theme_Picker_Fill(const TEditor_Strings& List, int Fields, TPickerList* Picker, int Index)
{
    std::vector<String> themes;
    std::vector<String> keys;
    for (const String& line : List) {
        const std::vector<String> parts = Editor_Split(line, "::");
        // A line with the wrong number of fields is passed over whole, since its theme could be at
        // another position.
        if (int(parts.size()) != Fields || Index < 0 || Index >= Fields)
            continue;
        const String value = Editor_Trim(parts[size_t(Index)]);
        // Duplicates are found by the upper-case form, while the first spelling met is the one
        // shown: "Retro" followed by "RETRO" gives one item, "Retro".
        const String key = QString::fromStdString(value).toUpper().toStdString();
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            continue;
        keys.push_back(key);
        themes.push_back(value);
    }
    std::sort(themes.begin(), themes.end(), [](const String& a, const String& b) {
        return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
    });
    if (!Picker)
        return;
    // Added after the sorting so that it stays at index 0, which Theme_Change treats as no filter.
    std::vector<String> items{"전체"};
    items.insert(items.end(), themes.begin(), themes.end());
    Picker->SetItems(items);
    Picker->SetItemIndex(0);
}

// Sets the palette's filter from the picker's choice. Layout, BackGround and Photo have rules of
// their own and return early; the other categories use the item's text as the filter.
void TForm_Editor::Theme_Change(TPickerList* P, int Index)
{
    if (!P)
        return;
    if (P == Picker(Layout_Category)) {
        TImgList* il = Palette(Layout_Category);
        // The page count of the last choice is dropped first, or it would go on limiting the list
        // when all layouts are wanted.
        il->SetilFilterCnt(-1);
        if (Index >= 1 && Index <= 5) {
            il->SetilFilter("Page");
            il->SetilFilterCnt(Index);
        } else
            il->SetilFilter(String());
        return;
    }
    if (P == Picker(BackGround_Category)) {
        Palette(BackGround_Category)->SetilFilter(Index == 1 ? "Cover" : Index == 2 ? "Page" : "");
        return;
    }
    if (P == Picker(Photo_Category)) {
        Palette(Photo_Category)->SetilFilter(String());
        return;
    }
    for (int c = 3; c <= 12; ++c)
        if (Picker(c) == P) {
            const std::vector<String>& items = P->Items();
            // Item 0 stands for all themes, so it and any index outside the list clear the filter
            // instead of searching for the item's text.
            Palette(c)->SetilFilter(Index <= 0 || Index >= int(items.size()) ? String()
                                                                             : items[size_t(Index)]);
        }
}

void TForm_Editor::changeEvent(QEvent* e)
{
    TForm::changeEvent(e);
    // Only a change into the maximized state starts the timer; the refresh follows after its 100
    // ms rather than inside this event.
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
        Timer_Refresh.SetEnabled(true);
}

void TForm_Editor::showEvent(QShowEvent* e)
{
    TForm::showEvent(e);
    // Bars laid out while the form was hidden (its page not shown yet) were fitted to a size it did not
    // have; they are laid out again for the size it is shown at.
    OP_Body_Menu_TopResize();
    OP_Bottom_MenuResize();
}

void TForm_Editor::resizeEvent(QResizeEvent* e)
{
    TForm::resizeEvent(e);
    OP_Body_Menu_TopResize();
    OP_Bottom_MenuResize();
    Category_Column_Layout();
}

void TForm_Editor::Category_Column_Layout()
{
    // All thirteen buttons show at the designed 70 pixels when the bar is high enough; a lower bar scrolls
    // them above the help button and widens by the scroll bar, so that no button is cut or covered.
    const int strip_h = Op_Menu_Scroll->widget()->height();
    // With a bar 982 high the help button stands at 950 and the strip of 897 fits above 946. At
    // 900 it stands at 868, so the strip scrolls in the 864 pixels left.
    const int help_top = Op_Menu_00_Base->height() - Btn_Menu_14_Help->height() - 10;
    const bool scrolls = strip_h > help_top - 4;
    const int bar_w = 70 + (scrolls ? Op_Menu_Scroll->verticalScrollBar()->sizeHint().width() : 0);
    // Resizing the bar calls this method again through its resize hook. Doing it only when the
    // width really differs ends that chain after one more pass.
    if (Op_Menu_00_Base->width() != bar_w)
        Op_Menu_00_Base->resize(bar_w, Op_Menu_00_Base->height());
    // In a bar less than 36 pixels high the room above the help button would be negative, so the
    // height stops at 0.
    Op_Menu_Scroll->setGeometry(0, 0, bar_w, scrolls ? std::max(0, help_top - 4) : strip_h);
    // The help button keeps 10 pixels above the bottom of the category bar.
    Btn_Menu_14_Help->move((70 - Btn_Menu_14_Help->width()) / 2, help_top);
}
