// The top menu's commands that leave the canvas: the animated-GIF maker, a program of its own that the
// editor starts and waits for, and the order command with its check for empty frames; and the two canvas
// events that keep the menu and the canvas's pop-up menu in shape.
#include "Unit_Editor.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

#include "Unit_cDlg_Order.h"
#include "VCL_Debug.h"
#include "_xSystem_Win_Services.h"

namespace {

// Carried among the program's resources as binary/Quillon_Gif (shell/CMakeLists.txt): the resource name is
// the program's file name, without the ".exe" of other platforms.
const char* const Gif_Maker_Res_Type = "binary";
const char* const Gif_Maker_Name = "Quillon_Gif";

} // namespace

void TForm_Editor::Menu_Tools_Connect()
{
    Gif_Maker_Folder = QCoreApplication::applicationDirPath().toStdString() + "/";
    Btn_Menu_Home->OnBtnClick = [this](QObject*, TBtnType, bool&) {
        if (OnHome)
            OnHome();
    };
    Btn_Menu_AniGif->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_AniGifClick(); };
    Btn_Menu_Order->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Menu_OrderClick(); };
    QPointer<TForm_Editor> self(this);
    VCL_AI_Env::OnAI_Exec = [self](const VCL_AI_Env::TAI_Exec_Param& p) {
        if (self)
            self->AI_Exec(p);
    };
    OV->OnUndoRedo = [this](QObject*, int32_t Undo, int32_t Redo) { OVUndoRedo(Undo, Redo); };
    OV->OnPopUp = [this](QObject*) { OVPopUp(); };
    Tools2_Connect();
}

void TForm_Editor::OVUndoRedo(int32_t Undo, int32_t Redo)
{
    Btn_Menu_Undo->setVisible(Undo > 0);
    Btn_Menu_Redo->setVisible(Redo > 0);
    // A step back or forth changes which photos the design holds; the photo column's used marks follow.
    OV->Image_List_Report();
}

void TForm_Editor::OVPopUp()
{
    // The canvas sets its items' visibility before every opening, so these are hidden anew each time.
    OV->PM_FitPage->setVisible(false);
    OV->PM_PngEditor->setVisible(false);
}

void TForm_Editor::Btn_Menu_AniGifClick()
{
    setEnabled(false);
    // The program carries the maker and writes it beside itself the first time; from then on the file that
    // is there runs, whatever it is.
    const String file = Gif_Maker_Folder + Gif_Maker_Name;
    bool ready = QFileInfo::exists(QString::fromStdString(file));
    if (!ready) {
        String why;
        try {
            ready = Sys_Resource_To_File(Gif_Maker_Folder, Gif_Maker_Res_Type, Gif_Maker_Name, &why) &&
                    why.empty();
        } catch (const EResNotFound&) {
            why = "the program carries no GIF maker";
        }
        if (!ready)
            Log_Write("[App] GIF maker not started, " + why);
    }
    // A failed start is not reported: the user sees that no window came up.
    if (ready)
        Sys_Run_And_Wait(file, String(), RunShow::Shown, RunWait::UntilEnd);
    setEnabled(true);
    Btn_Menu_AniGif->SetAB_BtnInx(0);
}

void TForm_Editor::Btn_Menu_OrderClick()
{
    TDocCheck check;
    OV->Doc_Check(check, 6);
    if (check.PagesEmpty > 0) {
        String text;
        OV->Order_Summary(check, 2, text, 1);
        if (Dlg_Order_Ask(QStringLiteral("사진을 넣지 않은 페이지가 있습니다."),
                          QStringLiteral("계속 진행하시겠습니까 ?"), QString::fromStdString(text)) != 0)
            return;
    }
    if (OnOrder_Show)
        OnOrder_Show(OV->Page_Count(5));
}

void TForm_Editor::AI_Exec(const VCL_AI_Env::TAI_Exec_Param& Param)
{
    if (Param.Kind == 0)
        AI_Insert_Text(Param.Text);
    else if (Param.Kind == 1)
        AI_Insert_Image(Param.FileName);
}

bool TForm_Editor::AI_Insert_Image(const String& FileName)
{
    TPxPage* page =
        Doc_Current && OV->Page_Current() >= 0 ? &Doc_Current->Pages[OV->Page_Current()] : nullptr;
    if (!page)
        return true;
    const TPoint centre = Point(static_cast<int>(std::nearbyint(OV->width() / 2.0)),
                                static_cast<int>(std::nearbyint(OV->height() / 2.0)));
    setCursor(Qt::WaitCursor);
    // Generated pictures are small: one that is not a JPEG goes in at three times its pixel size.
    OV->Insert_Scale_Set(3.0f);
    // Auto-correction follows the photo column's hidden toggle, as photo drops do. The point insertion puts
    // the picture into the frame window under the centre, as a file drop does.
    OV->Image_File_Insert(*page, centre, 0, Retouch_Dir(), FileName, -1);
    OV->setFocus();
    unsetCursor();
    return true;
}
