/*
 * Builds the print-option dialog in code and ties its controls to the viewer box VB, which holds
 * most of the chosen settings while the window is open. A click or edit runs a handler that passes
 * the new setting to VB, and several handlers then start a short timer that gives the viewer the
 * focus back. On OK the settings are composed into a new file name and the photo is renamed, so
 * the name itself carries the order. NewName, Applied and Cancelled tell the opener how the dialog
 * ended. A dialog that is shown again needs Reset_Result first, or the flags of the last run still
 * stand.
 */
#include "VCL_Photo_Browser_Trim.h"

#include "MessageBox.h"
#include "Ui_Control_Pictures.h"
#include "VCL_Btn.h"
#include "VCL_BtnXP.h"
#include "VCL_ColorPicker.h"
#include "VCL_HintLbl.h"
#include "VCL_Lang.h"
#include "VCL_SpinNumEdit.h"
#include "_xSysUtils.h"
#include "_xSystem_Win.h"
#include "_xSystem_Win_Services.h"

#include "Codepage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QStyle>

#include <algorithm>

#include <cerrno>
#include <cstring>

// The array length is fixed at 128 and the rows fill it exactly. Taking a row out without lowering
// the length leaves a null Code at the end, which the constructor would turn into a String. The
// Ids do not follow the row order: 04x06d2 is 218 between 14 and 15.
const TTrimSize Trim_Size_Table[128] = {
    {"03x04", 4},   {"03x05", 5},   {"Lwide", 6},   {"03x08", 7},     {"04x03", 8},   {"04x04", 9},
    {"04x04E", 10}, {"04x05", 13},  {"04x06", 14},  {"04x06d2", 218}, {"04x07", 15},  {"04x08", 16},
    {"04x09", 17},  {"04x10", 18},  {"05x05", 26},  {"05x06", 27},    {"05x07", 28},  {"05x08", 30},
    {"2Ldsc", 32},  {"05x10", 33},  {"05x10c", 34}, {"05x11", 35},    {"05x14", 37},  {"05x14c", 38},
    {"05x15", 39},  {"06x06", 41},  {"06x08", 43},  {"06x09", 44},    {"06x10", 45},  {"06x12", 47},
    {"06x12c", 48}, {"06x13", 49},  {"06x16", 51},  {"06x17", 52},    {"08x08", 55},  {"08x10", 56},
    {"08x12", 58},  {"08x13", 59},  {"08x16", 61},  {"08x16c", 62},   {"08x17", 63},  {"08x436", 70},
    {"08x448", 71}, {"08x20", 65},  {"08x20c", 72}, {"08x21", 66},    {"10x07", 73},  {"10x09", 75},
    {"10x10", 76},  {"10x11", 77},  {"10x12", 79},  {"4P", 78},       {"10x13", 80},  {"10x14", 81},
    {"4Pwide", 82}, {"10x15", 83},  {"10x16", 84},  {"10x17", 85},    {"10x18", 86},  {"10x498", 87},
    {"10x20", 88},  {"10x20c", 89}, {"10x21", 90},  {"10x30", 95},    {"10x31", 96},  {"11x07", 99},
    {"11x11", 103}, {"11x13", 105}, {"11x14", 106}, {"11x18", 110},   {"11x22", 112}, {"11x23", 113},
    {"11x28", 116}, {"11x29", 117}, {"12x09", 123}, {"12x12", 126},   {"12x13", 127}, {"12x14", 128},
    {"12x16", 130}, {"12x17", 131}, {"12x18", 132}, {"12x20", 136},   {"12x24", 138}, {"12x25", 139},
    {"12x36", 143}, {"12xA4", 125}, {"16x20", 151}, {"17x17", 155},   {"17x22", 156}, {"17x25", 157},
    {"20x20", 158}, {"20x24", 160}, {"20x27", 162}, {"20x30", 164},   {"A1", 212},    {"A2", 213},
    {"A4", 210},    {"A4i", 211},   {"A5", 208},    {"D03", 180},     {"D03C", 182},  {"D03P", 181},
    {"D04", 183},   {"D04L", 184},  {"D05", 185},   {"D05L", 186},    {"D05p", 187},  {"D06", 188},
    {"D08", 189},   {"D10", 190},   {"D11", 191},   {"D12", 192},     {"DA4", 209},   {"DW03", 193},
    {"DW04", 194},  {"DW05", 195},  {"DW06", 196},  {"DW08", 198},    {"DW10", 199},  {"DW11", 200},
    {"DW12", 201},  {"DS04", 202},  {"DS05", 203},  {"DS06", 204},    {"DS08", 205},  {"DS10", 206},
    {"DS12", 207},  {"DP06", 197},
};

namespace {

// Position of one size button, measured from the corner of the size group. Code has to match a row
// of Trim_Size_Table; an entry with no such row is skipped by the constructor.
struct Visible
{
    const char* Code;
    int X, Y;
};
// The shown buttons lie inside the size group, which ends above the fit-and-border group: a group or a
// button reaching lower would lie over that group's controls and take their clicks. The DW and DS buttons
// lie right of the group, which would clip them out of sight; they are hidden, as the sizes not listed.
const Visible kVisible[] = {
    {"04x06", 16, 144},  {"04x06d2", 16, 160}, {"04x07", 16, 176},  {"04x08", 16, 192},  {"04x09", 16, 208},
    {"04x10", 16, 224},  {"06x08", 96, 32},    {"06x09", 96, 48},   {"06x10", 96, 64},   {"06x12", 96, 80},
    {"06x12c", 96, 96},  {"06x13", 96, 112},   {"06x16", 96, 128},  {"06x17", 96, 144},  {"08x08", 96, 160},
    {"08x10", 96, 176},  {"08x20", 96, 304},   {"08x21", 96, 320},  {"10x17", 168, 192}, {"10x30", 168, 208},
    {"10x31", 168, 224}, {"11x14", 168, 240},  {"11x18", 168, 256}, {"11x22", 168, 272}, {"11x23", 168, 288},
    {"11x28", 168, 304}, {"11x29", 168, 320},  {"DW03", 392, 16},   {"DW04", 392, 32},   {"DW05", 392, 48},
    {"DW06", 392, 64},   {"DW08", 392, 80},    {"DW10", 392, 96},   {"DW11", 392, 112},  {"DW12", 392, 128},
    {"DS04", 392, 160},  {"DS05", 392, 176},   {"DS06", 392, 192},  {"DS08", 392, 208},  {"DS10", 392, 224},
    {"DS12", 392, 240},
};

String lang(int id)
{
    return Utf16_To_Utf8(Lang_Get_Text(id));
}

QString ko(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Callers pass a positive pixel size and the font gets it negated, 12 as -12: in the VCL
// convention a negative Height is the height of the characters, a positive one that of the whole
// cell.
TFont gulim(int height, TColor color = 0, TFontStyles style = 0)
{
    TFont f;
    f.Name = "Gulim";
    f.Height = -height;
    f.Color = color;
    f.Style = style;
    return f;
}

QFrame* panel(QWidget* parent, QColor colour, bool bevel)
{
    auto* p = new QFrame(parent);
    // Without this a child widget does not paint its own background, and the Window colour set
    // below would not show.
    p->setAutoFillBackground(true);
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, colour);
    p->setPalette(pal);
    if (bevel)
        p->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return p;
}

QLabel* label(QWidget* parent, const QString& text, int x, int y, QColor colour = Qt::black)
{
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

void set_colour(QLabel* l, QColor c)
{
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, c);
    l->setPalette(pal);
}

TSpinNumEdit* spin(QWidget* parent, int x, int y, int lo, int hi, int value, TColor tint)
{
    auto* s = new TSpinNumEdit(parent);
    s->move(x, y);
    s->setFixedWidth(34);
    s->SetValueMin(lo);
    s->SetValueMax(hi);
    s->Set_Value_Quiet(value);
    s->SetColor(tint);
    return s;
}

QGroupBox* group(QWidget* parent, const char* title, int x, int y, int w, int h)
{
    auto* g = new QGroupBox(ko(title), parent);
    g->setGeometry(x, y, w, h);
    return g;
}

TBtnXP* radio(QWidget* parent, const char* caption, int x, int y, int grp, TBtnXPStyle style = bsRadio)
{
    // The two picture strips are loaded on the first call and shared by the later buttons. The
    // test looks at radio_strip alone, so the two are loaded together. Group numbers keep the sets
    // apart: 215 sizes, 220 border, 230 fit, 240 date.
    static TBitmap radio_strip, check_strip;
    if (radio_strip.Empty()) {
        Ui_Control_Picture_Load("BtnXP_Radio", radio_strip);
        Ui_Control_Picture_Load("BtnXP_Check", check_strip);
    }
    auto* b = new TBtnXP(parent);
    b->SetBtnStyle(style);
    b->SetBtnImgCnt(7);
    b->SetBtnBackColor(0xD8D8D8);
    b->SetBtnBitmap(style == bsRadio ? radio_strip : check_strip);
    b->SetBtnGroup(grp);
    b->SetCaption(ko(caption));
    b->move(x, y);
    return b;
}

TBtn* button(QWidget* parent, const char* text, int x, int y, bool bold)
{
    auto* b = new TBtn(parent);
    b->setGeometry(x, y, 70, 28);
    b->SetAB_Text_Str(ko(text));
    b->SetAB_Text_Font(gulim(12, clWhite, bold ? TFontStyles(1) : TFontStyles(0)));
    return b;
}

} // namespace

// The order matters: the controls are created and given their starting values first, and the
// handlers are attached near the end. The handlers use many member pointers, which have no value
// until the control is made, so a handler attached earlier could run against one that does not
// exist yet.
TForm_Trim::TForm_Trim(QWidget* owner) : TForm(owner, Qt::Dialog)
{
    setWindowTitle(ko("미리보기"));
    resize(993, 844);
    setMinimumSize(640, 496);
    FitWorkArea = true;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(216, 216, 216));
    setPalette(pal);
    QFont f("Gulim");
    f.setPixelSize(12);
    setFont(f);

    auto* bottom = panel(this, QColor(218, 218, 218), true);
    bottom->setObjectName("pnl_bottom");
    // The options keep their designed places; where the window is lower than they reach (the screen is
    // smaller than the designed height) their panel scrolls.
    auto* right_box = new QScrollArea(this);
    right_box->setObjectName("SB_Right");
    right_box->setFrameShape(QFrame::NoFrame);
    // The layout code below widens this area by the width of the vertical bar when that bar is
    // needed, so the 281 pixel panel still fits and needs no sideways scrolling.
    right_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    right_box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns and deletes it.
    auto* right = panel(nullptr, QColor(218, 218, 218), true);
    right->setObjectName("Pnl_Right");
    right_box->setWidget(right);
    VB = new TViewer_Box(this);
    VB->setObjectName("VB");

    HintLbl = new THintLbl(bottom);
    HintLbl->setGeometry(5, 12, 540, 13);
    HintLbl->SetFontName("Gulim");
    HintLbl->SetFontSize(9);
    HintLbl->SetTitle("[미리보기]");
    HintLbl->SetCont("취향에 맞도록 트리밍을 하실 수 있습니다.");
    auto* bottom_right = new QWidget(bottom);
    bottom_right->setObjectName("pnl_bottom_right");
    bottom_right->setFixedSize(248, 37);
    Btn_Cancel = button(bottom_right, "취  소", 94, 3, false);
    Btn_Apply = button(bottom_right, "확  인", 170, 3, false);
    Btn_Apply_Print = button(bottom_right, "출  력", 18, 2, true);
    Btn_Apply_Print->setVisible(false);

    auto* info = group(right, "", 7, 23, 266, 97);
    info->setObjectName("GB_InfoBase");
    Lbl_PrintDPI_Help = label(info, ko("출력 해상도:"), 17, 13);
    Lbl_PrintDPI = label(info, "", 93, 13, QColor(93, 93, 93));
    // The label starts empty and sits in no layout, so it does not grow when a text is set later.
    // The minimum width reserves the room; the four info lines below do the same.
    Lbl_PrintDPI->setMinimumWidth(120);
    // Addresses of the member pointers, so that the loop can fill the members themselves. The
    // lines land at y 29, 45, 61 and 77.
    QLabel** infos[4] = {&Lbl_Info1, &Lbl_Info2, &Lbl_Info3, &Lbl_Info4};
    for (int i = 0; i < 4; ++i) {
        *infos[i] = label(info, "", 16, 29 + 16 * i, QColor(110, 110, 110));
        (*infos[i])->setMinimumWidth(240);
    }
    // The headings are panels whose caption is their label.
    auto heading = [&](const char* text, int y) {
        auto* h = panel(right, Qt::gray, false);
        h->setGeometry(7, y, 266, 20);
        auto* l = label(h, ko(text), 0, 3, Qt::white);
        l->setMinimumWidth(260);
        QFont bf = l->font();
        bf.setBold(true);
        l->setFont(bf);
        return l;
    };
    Pnl_BrowserHeader = heading(" 기본 정보", 4);
    Pnl_BrowserOption = heading(" 출력 옵션", 123);

    GB_InfoPrint_Copy = group(right, "1. 인화 매수", 8, 147, 265, 36);
    QGroupBox* copies = GB_InfoPrint_Copy;
    Lbl_InfoPrint_Copy = label(copies, ko("장수"), 16, 16);
    Se_PrintsNo = spin(copies, 85, 14, 1, 999, 1, 0xE6E6E6);

    GB_InfoPrint_Border = group(right, "3. 출력 옵션", 8, 536, 265, 81);
    QGroupBox* border = GB_InfoPrint_Border;
    BtnXP_PaperFull = radio(border, "페이퍼풀", 14, 16, 230);
    BtnXP_ImageFull = radio(border, "이미지풀", 92, 16, 230);
    BtnXP_NoResize = radio(border, "No Resize", 166, 16, 230);
    auto* line = new QFrame(border);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    line->setGeometry(8, 44, 249, 2);
    BtnXP_Border_No = radio(border, "무테", 14, 56, 220);
    BtnXP_Border_Yes = radio(border, "유테", 94, 56, 220);
    // Checked before OnSelectDone is attached, so this starting state does not run
    // Border_Selected.
    BtnXP_Border_Yes->SetChecked(true);
    ColorPicker = new TColorPicker(border);
    ColorPicker->move(152, 56);
    ColorPicker->SetCustomText("확장 색상");
    ColorPicker->SetDefaultText("기본 색상");
    ColorPicker->SetSelectionColor(0xFFFFFF);
    ColorPicker->SetShowSystemColors(false);
    SE_BorderWidth = spin(border, 193, 57, 0, 99, 0, 0xFFFFFF);
    Lbl_mm = label(border, "mm", 228, 58);
    Lbl_mm->setVisible(false);

    GB_CMYD = group(right, "5. 노출 보정", 7, 677, 266, 42);
    QGroupBox* cmyd = GB_CMYD;
    // The tints are written blue, green, red from the high byte down. 0xFFFF8E is therefore red
    // 142, green 255, blue 255, a light cyan for C; in the same way 0xFFA2FF is a light magenta
    // and 0x77FFFF a light yellow.
    SE_CMYD_C = spin(cmyd, 15, 15, -99, 99, 0, 0xFFFF8E);
    SE_CMYD_M = spin(cmyd, 51, 15, -99, 99, 0, 0xFFA2FF);
    SE_CMYD_Y = spin(cmyd, 89, 15, -99, 99, 0, 0x77FFFF);
    SE_CMYD_D = spin(cmyd, 144, 15, -99, 99, 0, 0xE0E0E0);

    GB_InfoPrint_Retouch = group(right, "6. 자동 보정", 8, 725, 265, 43);
    QGroupBox* retouch = GB_InfoPrint_Retouch;
    CB_Retouch = new QComboBox(retouch);
    CB_Retouch->setGeometry(10, 14, 245, 22);
    // The position of an entry is its meaning: Retouch_Changed uses the index to look up the
    // retouch type. Adding or moving an entry here needs the same change in its kinds table.
    CB_Retouch->addItems({ko("무보정 (원본)N"), ko("전체보정 (자동보정,모든보정)P"),
                          ko("밝기보정 (밝기.채도만)L"), ko("선명보정 (컨트라스트,샤픈만)S")});
    // Starts with no entry chosen. The composed file name takes the retouch type from the viewer
    // and not from this box, so the two have to be kept in step.
    CB_Retouch->setCurrentIndex(-1);

    GB_ExifDate = group(right, "4. 날짜 ", 8, 624, 265, 41);
    QGroupBox* date = GB_ExifDate;
    BtnXP_ExifDate = radio(date, "날짜 출력", 14, 16, 240, bsCheck);

    // Reaches down to 192 + 337 = 529, seven pixels above the border group at 536. The groups are
    // placed by hand, so making one higher means moving those under it.
    GB_InfoPrint_Size = group(right, "2. 인화 크기", 8, 192, 265, 337);
    for (const TTrimSize& s : Trim_Size_Table) {
        String code = s.Code;
        // Two rows share the caption A4. The object name keeps the full code, so A4 and A4i can
        // still be looked up apart.
        auto* b = radio(GB_InfoPrint_Size, code == "A4i" ? "A4" : s.Code, 0, 0, 215);
        b->setObjectName(QString::fromStdString("BtnXP_Photo" + code));
        b->setVisible(false);
        uint16_t id = s.Id;
        b->OnSelectDone = [this, id](QObject*) { Size_Selected(id); };
        // The list only refers to the buttons; the size group is their parent and deletes them.
        m_sizes.push_back(b);
    }
    for (const Visible& v : kVisible)
        if (TBtnXP* b = Size_Button(v.Code)) {
            b->move(v.X, v.Y);
            // Tested after the move, since it needs the final geometry. The group is 337 high, so
            // a button at y 320 passes up to a height of 17, while one at x 392 fails against the
            // width of 265.
            b->setVisible(GB_InfoPrint_Size->rect().contains(b->geometry()));
        }

    // Layout of the three areas; the form keeps them on resize.
    auto place = [this, bottom, right_box, right, bottom_right] {
        // 844 is the designed window height and 37 the bottom bar, which leaves 807 for the
        // options. In a window 600 high the room is 563, less than 807, so the scroll bar's width
        // is added to the right area and taken from the viewer. With a bar of 16 and a width of
        // 993 the viewer gets 993 - 281 - 16 = 696.
        constexpr int designed_height = 844 - 37;
        const int room = height() - 37;
        const int bar =
            room < designed_height ? right_box->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
        bottom->setGeometry(0, height() - 37, width(), 37);
        bottom_right->move(width() - 248, 0);
        right_box->setGeometry(width() - 281 - bar, 0, 281 + bar, room);
        // The panel does not shrink below its designed height, which is what makes the area
        // scroll. In a higher window it grows, so no gap shows under the options.
        right->resize(281, std::max(room, designed_height));
        VB->setGeometry(0, 0, width() - 281 - bar, room);
    };
    place();
    // Kept for resizeEvent. The captured widgets belong to the form, so they last as long as
    // resize events can reach it.
    m_place = place;

    VB->SetDPI(10);
    VB->SetBorderWidth(3);
    VB->SetBorderColor(0);
    VB->SetRetouchType(rtSharpen);
    VB->SetDateType(dtDateOn);
    VB->SetFullStyle(fsPaper);
    VB->SetScreenMax(704);
    // Attached after the settings above, so the starting SetDPI does not reach VBChangeDPI.
    VB->OnChangeDPI = [this](int32_t d) { VBChangeDPI(d); };

    BtnXP_Border_Yes->OnSelectDone = [this](QObject*) { Border_Selected(true); };
    BtnXP_Border_No->OnSelectDone = [this](QObject*) { Border_Selected(false); };
    BtnXP_PaperFull->OnSelectDone = [this](QObject*) { Fit_Selected(fsPaper); };
    BtnXP_ImageFull->OnSelectDone = [this](QObject*) { Fit_Selected(fsImage); };
    BtnXP_NoResize->OnSelectDone = [this](QObject*) { Fit_Selected(fsNoResize); };
    BtnXP_ExifDate->OnSelectDone = [this](QObject*) { Date_Selected(); };
    // The text ids are captured and not the texts, so each focus looks the hint up anew and shows
    // what the language table holds at that time.
    auto hint = [this](TBtnXP* b, int title, int text) {
        b->OnFocused = [this, title, text](QObject*) {
            HintLbl->SetTitle("[" + lang(title) + "]");
            HintLbl->SetCont(lang(text));
        };
    };
    hint(BtnXP_Border_Yes, 213, 335);
    hint(BtnXP_Border_No, 213, 336);
    hint(BtnXP_PaperFull, 593, 337);
    hint(BtnXP_ImageFull, 594, 338);
    hint(BtnXP_NoResize, 607, 608);
    // Without tracking, Qt sends mouse moves only while a button is held down, and eventFilter
    // would not see the pointer merely passing over the spin.
    Se_PrintsNo->setMouseTracking(true);
    Se_PrintsNo->installEventFilter(this);
    SE_BorderWidth->OnChange = [this](QObject*) { VB->SetBorderWidth(SE_BorderWidth->GetValue()); };
    ColorPicker->OnChange = [this](QObject*) { VB->SetBorderColor(ColorPicker->SelectionColor()); };
    for (TSpinNumEdit* s : {SE_CMYD_C, SE_CMYD_M, SE_CMYD_Y, SE_CMYD_D})
        s->OnChange = [this](QObject*) { CMYD_Changed(); };
    // activated is sent for a choice made by the user, not for setCurrentIndex. Code that sets the
    // box has to set the viewer's retouch type itself.
    connect(CB_Retouch, qOverload<int>(&QComboBox::activated), this, [this](int i) { Retouch_Changed(i); });
    Btn_Apply->OnClick = [this](QObject*) { Btn_ApplyBtnClick(); };
    Btn_Cancel->OnClick = [this](QObject*) { Btn_CancelBtnClick(); };
    Btn_Apply_Print->OnClick = [this](QObject*) { Btn_Apply_PrintBtnClick(); };

    // Works as a one-shot: a handler starts it and the tick switches it off again. The 20 ms delay
    // moves the focus to the viewer after the click that started it has been dealt with.
    Timer.SetInterval(20);
    Timer.SetEnabled(false);
    Timer.OnTimer = [this] {
        Timer.SetEnabled(false);
        VB->setFocus();
    };
    Activating = true;
}

TForm_Trim::~TForm_Trim() = default;

// Finds a button by its exact object name, letter case included. An unknown code gives nullptr, so
// callers have to test the result.
TBtnXP* TForm_Trim::Size_Button(const String& Code) const
{
    QString name = QString::fromStdString("BtnXP_Photo" + Code);
    for (TBtnXP* b : m_sizes)
        if (b->objectName() == name)
            return b;
    return nullptr;
}

// Clears the marks on the buttons but leaves m_size_picked as it is; that flag is cleared in
// Reset_Result.
void TForm_Trim::Uncheck_Sizes()
{
    // TBtnXP has no meta-object of its own: findChildren<TBtnXP*> would hand back every widget.
    for (QWidget* w : findChildren<QWidget*>())
        if (auto* b = dynamic_cast<TBtnXP*>(w);
            b && b->objectName().contains("BtnXP_Photo", Qt::CaseSensitive))
            b->SetChecked(false);
}

// Prepares the dialog for another showing. NewName and LastError keep their old values, so a
// caller has to look at Applied before using NewName. Activating is raised again so that the next
// activation gives the viewer the focus.
void TForm_Trim::Reset_Result()
{
    Activating = true;
    Timer.SetEnabled(false);
    Applied = false;
    Cancelled = false;
    m_size_picked = false;
}

void TForm_Trim::Size_Selected(uint16_t Id)
{
    // Records that the size was chosen here, even if it equals the one already set.
    // Compose_And_Rename then takes the viewer's size and no longer keeps "all sizes" from the old
    // name.
    m_size_picked = true;
    VB->SetPaperSize(TPaper_Size(Id));
}

void TForm_Trim::Border_Selected(bool Yes)
{
    ColorPicker->setVisible(Yes);
    SE_BorderWidth->setVisible(Yes);
    Lbl_mm->setVisible(Yes);
    // Lets the controls just shown or hidden be repainted before the viewer starts its work. Other
    // waiting events are handled here too, so another handler can run in the middle of this one.
    QApplication::processEvents();
    VB->Reset_View();
    VB->SetBorderStyle(Yes ? bsBorderYes : bsBorderNo);
    Timer.SetEnabled(true);
}

void TForm_Trim::Fit_Selected(TFullStyle Fit)
{
    // Without resizing there is no border choice, so both border buttons go away. Their checked
    // state is kept: after No Resize and back to a paper fit, the colour and width controls return
    // if the border was on before.
    bool sized = Fit != fsNoResize;
    BtnXP_Border_No->setVisible(sized);
    BtnXP_Border_Yes->setVisible(sized);
    bool extra = sized && BtnXP_Border_Yes->Checked();
    ColorPicker->setVisible(extra);
    SE_BorderWidth->setVisible(extra);
    Lbl_mm->setVisible(extra);
    QApplication::processEvents();
    VB->Reset_View();
    // Image fit and no resizing each bring their own resolution, set before the style changes.
    // Paper fit leaves the resolution as it stands.
    if (Fit == fsImage)
        VB->SetDPI(10);
    else if (Fit == fsNoResize)
        VB->SetDPI(300);
    VB->SetFullStyle(Fit);
    Timer.SetEnabled(true);
}

void TForm_Trim::Date_Selected()
{
    QApplication::processEvents();
    // Passes on the present state of the check box and does not toggle anything, so a direct call
    // brings the viewer in line with it.
    VB->SetDateType(BtnXP_ExifDate->Checked() ? dtDateOn : dtDateOff);
    Timer.SetEnabled(true);
}

// The four values travel as one packed number, so a change in one spin sends all four again. The
// file name later takes the packed value back from the viewer.
void TForm_Trim::CMYD_Changed()
{
    VB->Set_CMYD(Prn_CMYD_Pack(SE_CMYD_C->GetValue(), SE_CMYD_M->GetValue(), SE_CMYD_Y->GetValue(),
                               SE_CMYD_D->GetValue()));
}

void TForm_Trim::Retouch_Changed(int Item)
{
    static const TRetouchType kinds[4] = {rtNone, rtPerfect, rtCurve, rtSharpen};
    // An index outside the table, such as the -1 of an empty choice, leaves the viewer's retouch
    // type unchanged.
    if (Item >= 0 && Item < 4)
        VB->SetRetouchType(kinds[Item]);
}

void TForm_Trim::VBChangeDPI(int32_t Dpi)
{
    Lbl_PrintDPI->setText(QString::number(Dpi) + "ppi");
    // The text shows the value passed in, but the colour goes by the viewer's DPICur(). The limit
    // is exclusive: 120 is already red, 121 is grey.
    set_colour(Lbl_PrintDPI, VB->DPICur() > 120 ? QColor(93, 93, 93) : QColor(Qt::red));
}

// Both ways of applying call this first, so a refused copy count leaves the file untouched and the
// dialog open.
bool TForm_Trim::Check_Copies()
{
    if (Se_PrintsNo->GetValue() != 0)
        return true;
    MessageBoxW(0, Lang_Get_Text(328), Lang_Get_Text(304), MB_OK | MB_ICONINFORMATION);
    return false;
}

void TForm_Trim::Report(const String& Text)
{
    // Stored before the message box blocks, so the text can be read while the box is up. A later
    // success does not clear it.
    LastError = Text;
    MessageBoxW(0, Utf8_To_Utf16(Text), Lang_Get_Text(304), MB_OK | MB_ICONWARNING);
}

bool TForm_Trim::Compose_And_Rename(String& Path, String& Original)
{
    Original = VB->FileName();
    // Splits the path at its last slash. "/orders/0001_abc.jpg" gives the folder "/orders/", the
    // prefix "0001_" and the rest "abc.jpg"; "a.jpg", exactly five characters, is prefix alone.
    // With no slash the folder stays empty and the whole text is the name.
    size_t slash = Original.rfind('/');
    String folder = slash == String::npos ? String() : Original.substr(0, slash + 1);
    String name = slash == String::npos ? Original : Original.substr(slash + 1);
    // The first five characters are the sequence prefix; a short name leaves an empty rest.
    String prefix = name.substr(0, std::min<size_t>(5, name.size()));
    String rest = name.size() > 5 ? name.substr(5) : String();
    TFormat kind = Fmt_From_File(Original, 0);
    TDSP_Effect own;
    // Engine is borrowed from the opener and may be null; the local one then does the work for
    // this call.
    TDSP_Effect* e = Engine ? Engine : &own;
    // The dialog has no control for the category, the unit or the finish, and a size the user did not pick
    // stays as the name has it ("all sizes" reads as 4x6 in the viewer): what the user did not change is
    // taken from the photo's own name, so a plain OK never turns a premium matte order into glossy.
    TEditOptions had;
    const String print_name = e->Pfn_Normalize(Original, 0);
    // The fields of had are read only when the parse succeeded. A name that does not parse gets
    // normal style, inches and glossy.
    const bool parsed = e->Pfn_Parse(print_name, had);
    const TPrintStyle style = parsed ? had.PrintStyle : prsNormal;
    const TUnit unit = parsed ? had.Units : unInch;
    const TPaperMaterial finish = parsed ? had.PaperMaterial : pGlossy;
    TPaper_Size paper = VB->PaperSize();
    // The size code takes eight characters directly behind the five-character prefix, hence
    // compare(5, 8). parsed is tested first, so a name that does not parse is not compared.
    if (parsed && !m_size_picked && print_name.compare(5, 8, e->Paper_File_Code(psAll)) == 0)
        paper = psAll;
    // Border colour, border width and copies are read from their controls, the other user settings
    // from the viewer. A new setting has to reach the viewer or be read here, or it does not get
    // into the name.
    String head =
        e->Pfn_Compose(kind, style, paper, unit, finish, VB->BorderStyle(),
                       int32_t(ColorPicker->SelectionColor()), SE_BorderWidth->GetValue(), VB->FullStyle(),
                       VB->DPI(), VB->Center().X, VB->Center().Y, VB->RetouchType(), VB->DateType(),
                       VB->CMYD(), Se_PrintsNo->GetValue(), e->Pfn_Is_Skip(Original), rest);
    // The extension comes from the format found for the file and not from the old name. If the
    // whole path comes out unchanged, nothing is renamed and the call still succeeds.
    Path = folder + prefix + head + Fmt_Row(kind).Ext();
    // Names that differ only in letter case are two files here: such a name is renamed too, or the
    // browser would take a path that does not exist.
    if (Path != Original && !Sys_File_Rename(Original, Path)) {
        // The photo keeps its name, and so does the dialog's answer.
        Report("The photo cannot be renamed to \"" + Path + "\": " + std::strerror(errno));
        Path = Original;
        return false;
    }
    return true;
}

void TForm_Trim::Btn_ApplyBtnClick()
{
    if (!Check_Copies())
        return;
    String path, original;
    if (!Compose_And_Rename(path, original))
        return;
    // The answer is set before the window closes, because closeEvent reads Applied. A failed
    // rename has returned above and leaves the dialog open for another try.
    NewName = path;
    Applied = true;
    Close_By_Code();
}

// Cancelled stays as it is here: that flag marks a close through the window's own command, while
// this button shows as Applied false with an empty NewName.
void TForm_Trim::Btn_CancelBtnClick()
{
    NewName.clear();
    Applied = false;
    Close_By_Code();
}

void TForm_Trim::Btn_Apply_PrintBtnClick()
{
    if (!Check_Copies())
        return;
    // The cursor override has to be undone on each path from here on, so the result is kept in
    // renamed and there is no return before the restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    String path, original;
    bool renamed = Compose_And_Rename(path, original);
    if (renamed) {
        NewName = path;
        Applied = true;
        // Prints under the new name, since the old one may be gone by now. The result is not used:
        // the photo already carries its new name, so the dialog closes as applied even if the user
        // declined the print.
        Print_File(path);
    }
    QApplication::restoreOverrideCursor();
    if (renamed)
        Close_By_Code();
}

bool TForm_Trim::Print_File(const String& File)
{
    TDSP_Effect own;
    TDSP_Effect* e = Engine ? Engine : &own;
    String base = Sys_Special_Folder(7) + "direct";
    String out = base + ".bmp";
    // The output path is the same for each print. Removing the old file means that a render that
    // writes nothing is noticed below, instead of the previous photo being printed.
    QFile::remove(QString::fromStdString(out));
    e->Prn_Render_Print(File, base, 0, Prn_CMYD_Pack(0, 0, 0, 0), Prn_CMYD_Pack(3, 3, 3, 5), 0, 0, 0, 0, 0, 0,
                        100, "0,0 127,127 255,255", 0, "0,0 127,127 255,255", 0, 1, 0, "", 0);
    // Success is judged by whether the picture can be loaded, which covers both a missing file and
    // an unreadable one.
    QImage img(QString::fromStdString(out));
    if (img.isNull()) {
        Report("The print file of \"" + File + "\" could not be made.");
        return false;
    }
    TBitmap picture;
    picture.SetImage(img);
    // The print is made in landscape: a picture of 1200 x 1800 is turned to 1800 x 1200, a square
    // one stays. The turn writes into a second bitmap, which is then copied back.
    if (picture.Height() > picture.Width()) {
        auto turned = std::make_unique<TBitmap>();
        turned->SetPixelFormat(picture.PixelFormat());
        TDSP_Effect::Prn_Rotate(&picture, turned.get(), 90);
        picture.Assign(*turned);
    }
    QPrinter printer(QPrinter::HighResolution);
    // Puts the origin at the corner of the paper instead of the printable area, so the target
    // below starts at the paper's edge.
    printer.setFullPage(true);
    bool go;
    if (OnPrinterSetup)
        go = OnPrinterSetup(printer);
    else {
        QPrintDialog dialog(&printer, this);
        go = dialog.exec() == QDialog::Accepted;
    }
    if (!go)
        return false;
    // The picture is drawn 1.7 percent larger than its pixel count, in printer dots, with
    // fractions cut off: 1800 x 1200 becomes 1830 x 1220.
    const QRect target(0, 0, int(picture.Width() * 101.7 / 100), int(picture.Height() * 101.7 / 100));
    // Each copy has its own begin and end and so is a print job of its own. If begin fails on a
    // later copy, the earlier ones have already been sent.
    for (int copy = 0; copy < Se_PrintsNo->GetValue(); ++copy) {
        QPainter p;
        if (!p.begin(&printer)) {
            Report("The printer did not accept the print of \"" + File + "\".");
            return false;
        }
        p.drawImage(target, picture.Image());
        p.end();
    }
    return true;
}

// The focus can sit on a child widget inside a spin, so a descendant counts as the spin too. With
// no focused widget the answer is false.
bool TForm_Trim::Spin_Has_Focus() const
{
    QWidget* f = QApplication::focusWidget();
    for (TSpinNumEdit* s : {Se_PrintsNo, SE_BorderWidth, SE_CMYD_C, SE_CMYD_M, SE_CMYD_Y, SE_CMYD_D})
        if (f && (f == s || s->isAncestorOf(f)))
            return true;
    return false;
}

bool TForm_Trim::Correction_Key(int Key, Qt::KeyboardModifiers Mods)
{
    if (Spin_Has_Focus())
        return false;
    // Ctrl wins over Alt when both are held. The step multiplies the change of the key: keypad 0
    // with Ctrl lowers the density spin by 3 * 3 = 9.
    int step = (Mods & Qt::ControlModifier) ? 3 : (Mods & Qt::AltModifier) ? 2 : 1;
    bool pad = Mods & Qt::KeypadModifier;
    auto add = [](TSpinNumEdit* s, int by) { s->SetValue(s->GetValue() + by); };
    if (Key == Qt::Key_Backspace) {
        for (TSpinNumEdit* s : {SE_CMYD_C, SE_CMYD_M, SE_CMYD_Y, SE_CMYD_D})
            s->SetValue(0);
        return true;
    }
    // Backspace above works from the main keys, but the digits count only from the keypad, so the
    // digit row is left to other handling.
    if (!pad)
        return false;
    // The upper keypad rows work in columns for C, M and Y: 4, 5, 6 raise and 7, 8, 9 lower. The
    // lower keys belong to D: 0 and 1 lower it, 2 sets it to zero, 3 and the decimal key raise it.
    switch (Key) {
    case Qt::Key_0:
        add(SE_CMYD_D, -3 * step);
        return true;
    case Qt::Key_1:
        add(SE_CMYD_D, -step);
        return true;
    case Qt::Key_2:
        SE_CMYD_D->SetValue(0);
        return true;
    case Qt::Key_3:
        add(SE_CMYD_D, step);
        return true;
    // The decimal key of the keypad gives a period or a comma depending on the keyboard layout.
    case Qt::Key_Period:
    case Qt::Key_Comma:
        add(SE_CMYD_D, 3 * step);
        return true;
    case Qt::Key_4:
        add(SE_CMYD_C, step);
        return true;
    case Qt::Key_5:
        add(SE_CMYD_M, step);
        return true;
    case Qt::Key_6:
        add(SE_CMYD_Y, step);
        return true;
    case Qt::Key_7:
        add(SE_CMYD_C, -step);
        return true;
    case Qt::Key_8:
        add(SE_CMYD_M, -step);
        return true;
    case Qt::Key_9:
        add(SE_CMYD_Y, -step);
        return true;
    default:
        return false;
    }
}

void TForm_Trim::keyPressEvent(QKeyEvent* e)
{
    if (!Correction_Key(e->key(), e->modifiers()))
        TForm::keyPressEvent(e);
}

// Tells closeEvent that a button is closing the window. The flag is up only during Close and is
// lowered afterwards, so that a later close by the user is still recognised.
void TForm_Trim::Close_By_Code()
{
    m_closing_by_code = true;
    Close();
    m_closing_by_code = false;
}

void TForm_Trim::closeEvent(QCloseEvent* e)
{
    // The window's own close command, not one of the buttons.
    if (!m_closing_by_code && !Applied)
        Cancelled = true;
    // A focus change still waiting is dropped, or it would fire after the window has closed.
    Timer.SetEnabled(false);
    TForm::closeEvent(e);
}

void TForm_Trim::changeEvent(QEvent* e)
{
    // This event comes on losing activation as well, hence the isActiveWindow test. Activating
    // lets it through once, so coming back from a message box does not pull the focus away from
    // the control in use.
    if (e->type() == QEvent::ActivationChange && isActiveWindow() && Activating) {
        Activating = false;
        Timer.SetEnabled(true);
    }
    TForm::changeEvent(e);
}

// A resize can come before the constructor has stored m_place; it is then skipped, as the
// constructor does the first layout itself.
void TForm_Trim::resizeEvent(QResizeEvent* e)
{
    TForm::resizeEvent(e);
    if (m_place)
        m_place();
}

// Only the hint changes here. The event goes on to the base class, so the spin still receives its
// mouse moves.
bool TForm_Trim::eventFilter(QObject* o, QEvent* e)
{
    if (o == Se_PrintsNo && e->type() == QEvent::MouseMove) {
        HintLbl->SetTitle(lang(332));
        HintLbl->SetCont(lang(333));
    }
    return TForm::eventFilter(o, e);
}
