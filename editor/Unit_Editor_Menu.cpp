// The editor's top menu bar: the album title and the twelve buttons flush right.
#include "Unit_Editor.h"

#include "Ui_Pictures.h"
#include "VCL_Debug.h"
#include "_xGraphics.h"

#include "_xSystem_Win_Forms.h"

#include <algorithm>

namespace {

TBtn* menu_button(QWidget* parent, const char* name, const char* text)
{
    return Editor_Button(parent, name, 76, 69, text);
}

} // namespace

void TForm_Editor::Menu_Build()
{
    Lbl_AlbumTitle = new QLabel(OP_Body_Menu_Top);
    Lbl_AlbumTitle->setObjectName("Lbl_AlbumTitle");
    QFont title("맑은 고딕");
    title.setFamilies({"맑은 고딕", "Noto Sans CJK KR"});
    title.setPointSize(20);
    title.setBold(true);
    Lbl_AlbumTitle->setFont(title);
    Lbl_AlbumTitle->setStyleSheet("color: white");
    Lbl_AlbumTitle->setGeometry(12, 12, 300, 44);
    Lbl_Price_Sum = new QLabel(OP_Body_Menu_Top);
    Lbl_Price_Info = new QLabel(OP_Body_Menu_Top);
    Lbl_Price_Sum->hide();
    Lbl_Price_Info->hide();
    Img_Back_UndoRedo = new QWidget(OP_Body_Menu_Top);
    Img_Back_UndoRedo->resize(152, 69);
    Btn_Menu_Home = menu_button(OP_Body_Menu_Top, "Btn_Menu_Home", "홈");
    Btn_Menu_Cart_Save = menu_button(OP_Body_Menu_Top, "Btn_Menu_Cart_Save", "장바구니 저장");
    Btn_Menu_Cart_Load = menu_button(OP_Body_Menu_Top, "Btn_Menu_Cart_Load", "장바구니 열기");
    Btn_Menu_Undo = menu_button(OP_Body_Menu_Top, "Btn_Menu_Undo", "실행취소");
    Btn_Menu_Redo = menu_button(OP_Body_Menu_Top, "Btn_Menu_Redo", "다시실행");
    Btn_Menu_LongLeg = menu_button(OP_Body_Menu_Top, "Btn_Menu_LongLeg", "롱다리");
    Btn_Menu_AniGif = menu_button(OP_Body_Menu_Top, "Btn_Menu_AniGif", "GIF");
    Btn_Menu_Retouch = menu_button(OP_Body_Menu_Top, "Btn_Menu_Retouch", "보정");
    Btn_Menu_Thumbnail = menu_button(OP_Body_Menu_Top, "Btn_Menu_Thumbnail", "썸네일");
    Btn_Menu_BGRemove = menu_button(OP_Body_Menu_Top, "Btn_Menu_BGRemove", "배경제거");
    Btn_Menu_Preview = menu_button(OP_Body_Menu_Top, "Btn_Menu_Preview", "미리보기");
    Btn_Menu_Order = menu_button(OP_Body_Menu_Top, "Btn_Menu_Order", "주문");
    Btn_Menu_Cart_Save->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_Cart_SaveClick(); };
    Btn_Menu_Cart_Load->OnBtnClick = [this](QObject*, TBtnType, bool&) {
        Cart_Load();
        Btn_Menu_Cart_Load->SetAB_BtnInx(0);
    };
    Btn_Menu_Undo->OnBtnClick = [this](QObject*, TBtnType, bool&) { OV->Undo(); };
    Btn_Menu_Redo->OnBtnClick = [this](QObject*, TBtnType, bool&) { OV->Redo(); };
}

void TForm_Editor::OP_Body_Menu_TopResize()
{
    const int w = Btn_Menu_Order->width();
    const int h = Btn_Menu_Order->height();
    const int W = OP_Body_Menu_Top->width();
    // Four groups of three, as the buttons stand flush right. A bar too narrow for all twelve keeps each
    // group whole and in its order: the groups fill a row from the right and the ones left over open a row
    // below, so that every button stays on the bar.
    TBtn* order[12] = {Btn_Menu_Home,      Btn_Menu_Cart_Save, Btn_Menu_Cart_Load, Btn_Menu_Undo,
                       Btn_Menu_Redo,      Btn_Menu_LongLeg,   Btn_Menu_AniGif,    Btn_Menu_Retouch,
                       Btn_Menu_Thumbnail, Btn_Menu_BGRemove,  Btn_Menu_Preview,   Btn_Menu_Order};
    constexpr int group = 3;
    int row = 0, used = 0;
    int free_of_row[4] = {W, W, W, W};
    for (int g = 12 / group - 1; g >= 0; --g) {
        if (used > 0 && used + group * w > W) {
            ++row;
            used = 0;
        }
        used += group * w;
        for (int k = 0; k < group; ++k) {
            const int i = g * group + k;
            order[i]->move(W - used + k * w, row * h);
        }
        free_of_row[row] = W - used;
    }
    const int bar_h = (row + 1) * h;
    if (OP_Body_Menu_Top->height() != bar_h)
        OP_Body_Menu_Top->resize(OP_Body_Menu_Top->width(), bar_h);
    Img_Back_UndoRedo->move(Btn_Menu_Undo->pos());
    // The title takes the row with the most room (the top one when all fit in one) and the width up to the
    // undo button there; its text ends before the first button of that row, which would hide its end.
    int title_row = 0;
    for (int r = 1; r <= row; ++r)
        if (free_of_row[r] > free_of_row[title_row])
            title_row = r;
    const int title_x = Lbl_AlbumTitle->x();
    const int undo_right = Btn_Menu_Undo->y() == title_row * h ? Btn_Menu_Undo->x() : free_of_row[title_row];
    Lbl_AlbumTitle->setGeometry(title_x, title_row * h + 12, std::max(0, undo_right - title_x),
                                Lbl_AlbumTitle->height());
    const TEditor_Command c = Host.Command ? Host.Command() : TEditor_Command();
    const int room = free_of_row[title_row] - title_x;
    const int text_w = std::clamp(room, 0, Lbl_AlbumTitle->width());
    Lbl_AlbumTitle->setText(QString::fromStdString(
        Sys_Text_Fit(Lbl_AlbumTitle->font(), QString::fromStdString(c.Opt1 + "/" + c.Opt2), text_w - 16)
            .toStdString()));
}

void TForm_Editor::Cart_Buttons_Show(int Hide)
{
    Btn_Menu_Cart_Load->setVisible(Hide == 0);
    Btn_Menu_Cart_Save->setVisible(Hide == 0);
}
