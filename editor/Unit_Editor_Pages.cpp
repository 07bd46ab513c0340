// The editor's page bar and page strip, and the palette themes that follow the kind of a page.
#include "Unit_Editor.h"

#include "Ui_Pictures.h"
#include "VCL_Debug.h"
#include "_xGraphics.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace {

// At y 8 and 26 high, a button leaves 8 pixels below it in the 42-pixel bar; OP_Bottom_MenuResize
// repeats the same figures for a second row.
TBtn* page_button(QWidget* parent, const char* name, int x, int w, const char* text)
{
    TBtn* b = Editor_Button(parent, name, w, 26, text);
    b->move(x, 8);
    return b;
}

// The strip of a page-turn button: the editor's button picture at 26 x 26 for each of its three states,
// with a white triangle pointing left (Dir -1) or right (+1). Centred captions are placed for the strip's
// own width, far wider than these small buttons, so the arrow is part of the picture.
void arrow_strip(int Dir, TBitmap& bmp)
{
    constexpr int side = 26;
    TBitmap tab;
    QImage strip(side, side * 3, QImage::Format_RGB32);
    // This grey stays as the button's face when the picture cannot be loaded or is empty; the
    // arrows are drawn either way.
    strip.fill(QColor(0x50, 0x50, 0x50));
    QPainter p(&strip);
    // The whole picture is scaled into 26 x 78, so its upper, middle and lower thirds land on the
    // three state squares.
    if (Ui_Picture_Load("Btn_Menu_Tab", tab) && !tab.Empty())
        p.drawImage(QRect(0, 0, side, side * 3), tab.Image());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // For Dir -1 the tip lies at x 13 - 5.5 = 7.5 and the base at 18.5. Row 1 is centred on y 26 +
    // 13 = 39 and spans 32.5 to 45.5, inside its own square of 26 to 52.
    for (int row = 0; row < 3; ++row) {
        const double cx = side / 2.0, cy = row * side + side / 2.0, h = 6.5, w = 5.5;
        const QPointF tip(cx + Dir * w, cy);
        const QPointF tri[3] = {QPointF(cx - Dir * w, cy - h), tip, QPointF(cx - Dir * w, cy + h)};
        p.drawPolygon(tri, 3);
    }
    p.end();
    // The conversion makes the pixels fully opaque and gives four bytes a pixel, which is what the
    // row copy into the 32-bit bitmap relies on.
    const QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(side, side * 3);
    // Copied row by row, 26 * 4 = 104 bytes at a time, so the two images need not lay out their
    // rows alike in memory.
    for (int y = 0; y < side * 3; ++y)
        std::memcpy(bmp.ScanLine(y), argb.constScanLine(y), size_t(side) * 4);
}

} // namespace

// Builds the bar first and the strip below it. The page buttons end at x 433; the turning group of
// arrow, counter and arrow runs from 500 to 640 and is later shifted as one block by
// OP_Bottom_MenuResize, so the x values given here matter for its inner spacing, not for its final
// place.
void TForm_Editor::Pages_Build()
{
    OP_Bottom_Menu = new QWidget(OP_Bottom);
    OP_Bottom_Menu->resize(OP_Bottom_Menu->width(), 42);
    Ctl_Set_Align(OP_Bottom_Menu, alTop);
    Btn_Page_Add = page_button(OP_Bottom_Menu, "Btn_Page_Add", 4, 105, "페이지 추가");
    Btn_Page_Del = page_button(OP_Bottom_Menu, "Btn_Page_Del", 112, 105, "페이지 삭제");
    Btn_Page_Copy = page_button(OP_Bottom_Menu, "Btn_Page_Copy", 220, 105, "페이지 복사");
    Btn_Page_Size = page_button(OP_Bottom_Menu, "Btn_Page_Size", 328, 105, "페이지 크기");
    Btn_Page_Prev = page_button(OP_Bottom_Menu, "Btn_Page_Prev", 500, 26, "<");
    Lbl_Page_Info = new QLabel(OP_Bottom_Menu);
    Lbl_Page_Info->setObjectName("Lbl_Page_Info");
    Lbl_Page_Info->setAlignment(Qt::AlignCenter);
    Lbl_Page_Info->setGeometry(530, 8, 80, 26);
    Btn_Page_Next = page_button(OP_Bottom_Menu, "Btn_Page_Next", 614, 26, "");
    // The caption goes because the arrow is drawn into the picture set below; the other button is
    // created without one.
    Btn_Page_Prev->SetAB_Text_Str(QString());
    TBitmap left, right;
    arrow_strip(-1, left);
    arrow_strip(1, right);
    Btn_Page_Prev->SetAB_Bitmap(left);
    Btn_Page_Next->SetAB_Bitmap(right);
    // Set again after the pictures, which are 78 high, so that the buttons end at 26 x 26 whatever
    // the bitmap call does to their size.
    Btn_Page_Prev->resize(26, 26);
    Btn_Page_Next->resize(26, 26);

    Previews = new TObjPreviews(OP_Bottom);
    Previews->setObjectName("Previews");
    Previews->resize(Previews->width(), 112);
    Previews->SetclBackGround(0xE2DFDC);
    Previews->SetclThumbBack(0xE2DFDC);
    Previews->SetclThumbSelected(0xEA7400);
    Previews->SetclTextBase(clWhite);
    Previews->SetclTextNormal(0x707070);
    Previews->SetclTextSelected(0x202020);
    Previews->SetOffsetXY(6);
    Previews->SetOffsetX(12);
    Previews->SetThumbRatio(2);
    Previews->SetHeightMin(75);
    Previews->SetHeightMax(200);
    Previews->SetOptions(Pv(poUI_CoverText) | Pv(poLock_Cover) | Pv(poLock_EndPage) | Pv(poPage_Ins) |
                         Pv(poPage_Swap));
    Previews->SetAlign(alClient);

    // These handlers test neither the page limit nor the kind of page; Page_Bar_Connect puts its
    // own in their place.
    Btn_Page_Prev->OnBtnClick = [this](QObject*, TBtnType, bool&) { OV->Page_Prev(); };
    Btn_Page_Next->OnBtnClick = [this](QObject*, TBtnType, bool&) { OV->Page_Next(); };
    Btn_Page_Add->OnBtnClick = [this](QObject*, TBtnType, bool&) { OV->Page_Add(Previews); };
    Btn_Page_Copy->OnBtnClick = [this](QObject*, TBtnType, bool&) {
        OV->Page_Copy(Previews, OV->Page_Current());
    };
    Btn_Page_Del->OnBtnClick = [this](QObject*, TBtnType, bool&) {
        // Read before the deletion, which may change the current page. The thumbnail goes only if
        // the design really gave up the page, which keeps strip and design in step.
        const int32_t page = OV->Page_Current();
        if (OV->Page_Delete(page))
            Previews->Delete_Thumb(page);
    };
}

// Works from the controls' present positions, so it can run again after any resize. A bar 1000
// wide gives (1000 - 70 - 325 - 140) / 2 = 232.5, rounded to 232, and left = 557, clear of the
// size button's end at 433. A bar 700 wide gives left = 407, too close, so the group moves to a
// second row at x (700 - 140) / 2 = 280.
void TForm_Editor::OP_Bottom_MenuResize()
{
    const int copy_right = Btn_Page_Copy->x() + Btn_Page_Copy->width();
    const int group_left = Btn_Page_Prev->x();
    const int group_width = Btn_Page_Next->x() + Btn_Page_Next->width() - group_left;
    int left =
        int(std::nearbyint((OP_Bottom_Menu->width() - 70 - copy_right - group_width) / 2.0)) + copy_right;
    // A bar too narrow for the group beside the four page buttons takes it onto a second row, centred
    // there, rather than laying it over the size button or past the bar's end.
    const int size_right = Btn_Page_Size->x() + Btn_Page_Size->width();
    const bool second_row = left < size_right + 4 || left + group_width > OP_Bottom_Menu->width();
    if (second_row)
        left = std::max(4, int(std::nearbyint((OP_Bottom_Menu->width() - group_width) / 2.0)));
    const int top = Btn_Page_Add->y() + (second_row ? Btn_Page_Add->height() + 8 : 0);
    // One shift for the three controls keeps their gaps, and with them the width of 140 measured
    // on the next call.
    const int dx = left - group_left;
    for (QWidget* w : {static_cast<QWidget*>(Btn_Page_Prev), static_cast<QWidget*>(Lbl_Page_Info),
                       static_cast<QWidget*>(Btn_Page_Next)})
        w->move(w->x() + dx, top);
    const int menu_h = 42 + (second_row ? Btn_Page_Add->height() + 8 : 0);
    if (OP_Bottom_Menu->height() != menu_h) {
        // The panel grows or shrinks by the same amount as the bar, 76 - 42 = 34 for a second row,
        // so the strip that fills the rest keeps its height. It must come before the bar's own
        // resize, which would make the difference zero.
        OP_Bottom->resize(OP_Bottom->width(), OP_Bottom->height() + menu_h - OP_Bottom_Menu->height());
        OP_Bottom_Menu->resize(OP_Bottom_Menu->width(), menu_h);
    }
}

// Sets the background and layout pickers to the same group: 0 for inner pages, 1 for covers, 2 for
// end pages. Covers also switch off the two background buttons. A page outside the design or of
// another kind leaves the palette as it was.
void TForm_Editor::Page_Themes_Select(int Page)
{
    if (Page < 0 || Page >= Doc_Current->Info.PageCount)
        return;
    int background, layout;
    bool buttons;
    switch (Doc_Current->Pages[Page].Attr) {
    case ppaPageSingle:
    case ppaPageDouble:
        background = 0, layout = 0, buttons = true;
        break;
    case ppaCoverSingle:
    case ppaCoverDouble:
    case ppaCoverProduct:
        background = 1, layout = 1, buttons = false;
        break;
    case ppaEndPageSingle:
    case ppaEndPageDouble:
        background = 2, layout = 2, buttons = true;
        break;
    default:
        return;
    }
    Picker(11)->SetItemIndex(background);
    Theme_Change(Picker(11), background);
    Btn_Prop_BackGround_Image->SetEnabled(buttons);
    Btn_Prop_BackGround_Color->SetEnabled(buttons);
    Picker(6)->SetItemIndex(layout);
    Theme_Change(Picker(6), layout);
}
