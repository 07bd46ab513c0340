/*
 * Builds the window the photo tools derive from and carries a photo from selection to saved
 * result. A folder chosen in the tree fills the browser, a picked file is loaded into the view and
 * remembered in m_photo, and a tool's button then calls Result_Save, which writes a temporary
 * file, moves it to a free name and reports it. m_photo names the picture in the view, and both
 * the result name and the EXIF copy depend on that match. Derived tools set m_help_page and add
 * their buttons.
 */
#include "Unit_Dlg_Photo_Tool.h"

#include <QMouseEvent>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "SafeFile.h"
#include "Unit_Dlg_Browser.h"
#include "Unit_Dlg_TrimBox.h"
#include "Unit_cDlg_WebBrowser.h"
#include "Unit_cDlg_YN_Look.h"
#include "VCL_JpegTurbo.h"
#include "_xSystem_Win.h"

namespace {

constexpr int Dialog_Width = 800, Dialog_Height = 600;

// Red is the low byte of a TColor, so 0x0000FF becomes pure red.
QColor qcolor(TColor c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

void fill(QWidget* w, TColor c)
{
    // Without this a plain child widget would not paint the palette's Window colour.
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, qcolor(c));
    w->setPalette(pal);
}

} // namespace

String Tool_Result_Name(const String& Photo, const String& Ending)
{
    const std::filesystem::path p(Photo);
    // Only the last extension is dropped: /p/a.b.jpg with "Retouch.jpg" gives /p/a.b.Retouch.jpg.
    return (p.parent_path() / p.stem()).string() + "." + Ending;
}

String Tool_Trim_Ending(int Width, int Height)
{
    char buf[40];
    // 300 by 1200 gives Trim0300x1200.jpg; a side above 9999 simply takes more digits, and the
    // buffer holds even the longest int values.
    std::snprintf(buf, sizeof buf, "Trim%04dx%04d.jpg", Width, Height);
    return buf;
}

String Tool_Result_Place(const String& Temp, const String& Target)
{
    const std::filesystem::path t(Target);
    const String stem = (t.parent_path() / t.stem()).string(), ext = t.extension().string();
    // When /p/a.LongLeg.jpg is taken, the next tries are "/p/a.LongLeg (2).jpg", "(3)" and so on
    // up to "(999)".
    for (int n = 1; n < 1000; ++n) {
        const String name = n == 1 ? Target : stem + " (" + std::to_string(n) + ")" + ext;
        // RENAME_NOREPLACE makes the check and the move one step, so a file that another program
        // creates in between is not overwritten.
        if (::renameat2(AT_FDCWD, Temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
            return name;
        // Only a taken name is worth another try; any other error ends the search, and the
        // temporary file is removed below.
        if (errno != EEXIST)
            break;
    }
    ::unlink(Temp.c_str());
    return String();
}

String Help_Page_URL(const String& Path)
{
    String host;
    // A variable that is set but empty counts as unset and leaves the choice to the registry.
    if (const char* v = std::getenv("QN_HELP_SERVER"); v && *v)
        host = v;
    else
        host = Sys_Reg_Read(Sys_Info.Registry + "Bramel\\Quillon\\Servers", "Help");
    // The help paths start with a slash, so trailing ones are cut to avoid a double slash. A
    // setting made only of slashes and blanks becomes empty and falls to the built-in host.
    while (!host.empty() && (host.back() == '/' || host.back() == ' '))
        host.pop_back();
    if (host.empty())
        host = "https://help.pelworth.example";
    return host + Path;
}

TForm_Dlg_Photo_Tool::TForm_Dlg_Photo_Tool(QWidget* owner, const QString& Caption, const QString& Title,
                                           TView_Mode ViewMode, TColor ViewColour)
    : TForm(owner, Qt::Dialog)
{
    setWindowTitle(Caption);
    resize(Dialog_Width, Dialog_Height);
    setMinimumSize(Dialog_Width, Dialog_Height);
    FitWorkArea = true;
    fill(this, clWhite);

    OP_Top = new QWidget(this);
    fill(OP_Top, 0x363636);
    Ctl_Set_Align(OP_Top, alTop);
    OP_Top->setFixedHeight(27);
    Lbl_Title = new QLabel(Title, OP_Top);
    Lbl_Title->setGeometry(8, 0, 2000, 27);
    QPalette lp = Lbl_Title->palette();
    lp.setColor(QPalette::WindowText, Qt::white);
    Lbl_Title->setPalette(lp);
    // The label is 2000 pixels wide and gets clipped by the bar, so the tooltip is where a long
    // title can be read whole.
    Lbl_Title->setToolTip(Title);

    OP_Left = new QWidget(this);
    fill(OP_Left, clWhite);
    OP_Left->setFixedWidth(222);
    Ctl_Set_Align(OP_Left, alLeft);
    Splitter = new QSplitter(Qt::Vertical, OP_Left);
    Splitter->setGeometry(0, 0, 222, Dialog_Height - 27);
    Ctl_Set_Align(Splitter, alClient);
    ShellTree = new TShellTree(Splitter);
    ShellTree->ReadOnly = true;
    ShellTree->FullMenu = false;
    ShellTree->History_Begin();
    ShellTree->Set_Image_Mode(1);
    ShellTree->Setroot("rsDesktop");
    ShellTree->Setroot("rsDrives");
    BrowserAll = new TPhoto_Browser(Splitter);
    Dlg_Browser_Setup(BrowserAll);
    Splitter->setStretchFactor(0, 0); // the tree keeps its height, the browser takes the rest
    Splitter->setStretchFactor(1, 1);
    // Of the 600 pixels, 27 go to the top bar and 177 to the tree, leaving 396 for the browser.
    Splitter->setSizes({177, Dialog_Height - 27 - 177});
    // The handler uses BrowserAll, so it is attached only after the browser exists.
    ShellTree->OnHistory = [this] { ShellTreeHistory(ShellTree->Get_Selected_Path()); };
    Skin_ShellTree = new TScrollBar_Skin(this);
    Skin_ShellTree->Attach(ShellTree);
    // Photo_Selected is virtual, so a pick reaches the derived tool's override, as in
    // TForm_Dlg_RemoveBG.
    BrowserAll->OnFileSelected = [this](QObject*, TShiftState, const String& FileName, TPaper_Size,
                                        TBitmap*) { Photo_Selected(FileName); };

    DragDrop = new TDragDropImg(this);

    auto* gap = new QWidget(this);
    fill(gap, clGray);
    gap->setFixedWidth(5);
    Ctl_Set_Align(gap, alLeft);

    OP_Body = new QWidget(this);
    Ctl_Set_Align(OP_Body, alClient);
    OP_Bottom = new QWidget(OP_Body);
    fill(OP_Bottom, clWhite);
    OP_Bottom->setFixedHeight(64);
    Ctl_Set_Align(OP_Bottom, alBottom);
    Memo_Status = new QPlainTextEdit(OP_Bottom);
    Memo_Status->setReadOnly(true);
    Memo_Status->setGeometry(6, 6, 300, 52);
    View = new TView(OP_Body);
    View->SetMode(ViewMode);
    View->SetColor(ViewColour);
    View->SetMargin(10);
    Ctl_Set_Align(View, alClient);

    // Without an owner the window's position is left to the system.
    if (owner) {
        QWidget* top = owner->window();
        move(top->geometry().center() - QPoint(width() / 2, height() / 2));
    }
}

TBtn* TForm_Dlg_Photo_Tool::Tool_Button(const QString& Text, int Index)
{
    TBtn* b = YN_Button(OP_Bottom, "Btn_YN_No", Text, 0x363636);
    // The first button starts 10 pixels right of the status box, which ends at 306. With 80-pixel
    // buttons, Index 1 lands at 316 + 88 = 404. The row stays even only while the buttons share
    // one width.
    b->move(316 + Index * (b->width() + 8), (OP_Bottom->height() - b->height()) / 2);
    return b;
}

String TForm_Dlg_Photo_Tool::ShellTreeHistory(const String& Path)
{
    return Dlg_Browser_Show_Folder(BrowserAll, Path);
}

bool TForm_Dlg_Photo_Tool::Photo_Selected(const String& FileName)
{
    if (!View->Load_File(FileName)) {
        Memo_Status->appendPlainText(QStringLiteral("사진을 열 수 없습니다: ") +
                                     QString::fromStdString(FileName));
        return false;
    }
    // Set only after the load succeeded, so the name never runs ahead of the picture in the view.
    m_photo = FileName;
    return true;
}

String TForm_Dlg_Photo_Tool::Result_Save(const String& Target,
                                         const std::function<bool(const String& Temp)>& Write)
{
    // The temporary file lies in the target's folder because a rename cannot cross file systems.
    const String temp = Safe_Temp_Beside(Target);
    if (temp.empty())
        return String();
    if (!Write(temp)) {
        Safe_Discard(temp);
        return String();
    }
    const String placed = Tool_Result_Place(temp, Target);
    // On an empty name Tool_Result_Place has already removed the temporary file, so nothing is
    // left to discard.
    if (!placed.empty())
        Result_Written(placed);
    return placed;
}

bool TForm_Dlg_Photo_Tool::View_Save_With_Exif(const String& Temp)
{
    if (!View->Save_File(Temp))
        return false;
    String error;
    // The EXIF block goes into the temporary file before Result_Save renames it, so the final name
    // never shows a picture still waiting for its data. A failure here does not change the return
    // value.
    if (!Jpg_Exif_Carry(m_photo, Temp, error))
        Memo_Status->appendPlainText(QStringLiteral("사진 정보(EXIF)를 옮기지 못했습니다: ") +
                                     QString::fromStdString(error));
    return true;
}

void TForm_Dlg_Photo_Tool::Result_Written(const String& FileName)
{
    Memo_Status->appendPlainText(QStringLiteral("생성파일:") + QString::fromStdString(FileName));
    // The new file lies beside the photo, so a rescan lets the browser pick it up if it passes the
    // filter.
    BrowserAll->Rescan();
}

void TForm_Dlg_Photo_Tool::Help_Show()
{
    TForm_Web web(this);
    web.Address = Help_Page_URL(m_help_page);
    // The call blocks until the help window closes, which lets it live on the stack; the address
    // must be set first.
    web.ShowModal();
}

void TForm_Dlg_Photo_Tool::mousePressEvent(QMouseEvent* e)
{
    // A left press that no child takes drags the whole window; windowHandle is null until the
    // native window exists.
    if (e->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
}

void TForm_Dlg_Photo_Tool::resizeEvent(QResizeEvent* e)
{
    TForm::resizeEvent(e);
    // The mask is made of pixels at the current size, so each resize has to cut it anew.
    Dlg_Transparent_Key(this);
}

void TForm_Dlg_Photo_Tool::showEvent(QShowEvent* e)
{
    TForm::showEvent(e);
    // The scroll bar styles are applied at the first showing only; later ones skip this.
    if (m_first_activate) {
        m_first_activate = false;
        Skin_ShellTree->SetUIStyle(sbuRect);
        BrowserAll->SetUIScrollBar(sbuRect);
    }
}
