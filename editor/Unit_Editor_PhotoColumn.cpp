// The photo column of the property column's first page: the folder tree chooses the folder the photo
// browser lists, two toggles sort the browser by name or by shooting date, and the auto-fill button pours
// the browser's photos into the design's empty frames. The canvas tells the browser which photos the design
// already holds, and the browser's hover shows a photo larger in the shared pop-up. The page-size button of
// the page bar and the two splitters of the column live here too.
#include "Unit_Editor.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <filesystem>

#include "Application.h"
#include "Unit_Dlg_Page_Size.h"
#include "Unit_Editor_PhotoBrowser.h"
#include "Unit_cDlg_Preview.h"
#include "VCL_DivIvivad_Base_Geo.h"
#include "_xSystem_Win.h"

namespace {

// Both ends are allowed widths. Column_Width_Set refuses what lies outside them rather than
// clamping it.
constexpr int Column_Min = 220, Column_Max = 380; // the property column's widths
constexpr int Tree_Min = 100;
constexpr int Tree_Height = 260;
constexpr int Tools_Height = 34;

bool same_upper(const QString& a, const char* b)
{
    return a.toUpper() == QString::fromUtf8(b).toUpper();
}

// The stack takes ownership of the page. Its object name is more than a label: Btn_XferClick
// compares it to learn which photo source is showing.
QWidget* stack_page(QStackedWidget* stack, const char* name)
{
    auto* w = new QWidget(stack);
    w->setObjectName(name);
    stack->addWidget(w);
    return w;
}

// A thin bar that resizes one control as it is dragged: along x for a vertical bar, along y for a
// horizontal one. The setter decides which sizes are taken.
class TSize_Bar : public QObject
{
public:
    // The bar owns this object, so callers create it with new and need not keep the pointer.
    TSize_Bar(QWidget* Bar, QWidget* Target, bool Vertical, std::function<bool(int)> Setter)
        : QObject(Bar), m_target(Target), m_vertical(Vertical), m_setter(std::move(Setter))
    {
        Bar->setCursor(Vertical ? Qt::SplitHCursor : Qt::SplitVCursor);
        Bar->installEventFilter(this);
    }

protected:
    // The wanted size is the size at the press plus the mouse's travel since then. Pressed at x
    // 1000 on a 300-wide target, a move to x 1050 asks for 350. Counting from the press rather
    // than from the last move keeps refused sizes from adding up to an offset.
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() != Qt::LeftButton || !m_target)
                return false;
            m_dragging = true;
            // Screen coordinates, because the bar itself moves as its target changes size and
            // positions relative to it would shift during the drag.
            m_start = axis(m->globalPosition().toPoint());
            m_size = m_vertical ? m_target->width() : m_target->height();
            return true;
        }
        case QEvent::MouseMove:
            // The setter's answer is not needed: a refused size leaves the target as it is, and
            // the drag goes on until the button is released.
            if (m_dragging && m_target)
                m_setter(m_size + axis(static_cast<QMouseEvent*>(e)->globalPosition().toPoint()) - m_start);
            return m_dragging;
        case QEvent::MouseButtonRelease:
            if (!m_dragging)
                return false;
            m_dragging = false;
            return true;
        default:
            return false;
        }
    }

private:
    int axis(QPoint p) const { return m_vertical ? p.x() : p.y(); }

    // Turns null when the target is destroyed, which the press and move cases test before using
    // it.
    QPointer<QWidget> m_target;
    bool m_vertical;
    std::function<bool(int)> m_setter;
    bool m_dragging = false;
    int m_start = 0;
    int m_size = 0;
};

} // namespace

// Builds the column from the top down: source row, folder tree, splitter, tools, then the browser
// in the space left. NB_Property with its first page, the canvas, the page-size button from
// Pages_Build and Split_Body_Vert must exist by now, as they are used here. Photo_Column_Activate
// comes after it.
void TForm_Editor::Photo_Column_Build()
{
    QWidget* page = NB_Property->widget(0);
    Op_LtMenu_Photo = new QWidget(page);
    Op_LtMenu_Photo->setObjectName("Op_LtMenu_Photo");
    Op_LtMenu_Photo->resize(page->width(), 30);
    Ctl_Set_Align(Op_LtMenu_Photo, alTop);
    Btn_Load_Local = Editor_Button(Op_LtMenu_Photo, "Btn_Load_Local", 105, 26, "내 컴퓨터", 106);
    Btn_Load_Local->move(4, 2);

    NB_UserPhoto = new QStackedWidget(page);
    NB_UserPhoto->setObjectName("NB_UserPhoto");
    NB_UserPhoto->resize(page->width(), Tree_Height);
    Ctl_Set_Align(NB_UserPhoto, alTop);
    QWidget* tree_page = stack_page(NB_UserPhoto, "Local");
    ShellTree = new TShellTree(tree_page);
    ShellTree->ReadOnly = true;
    ShellTree->setObjectName("ShellTree");
    Ctl_Set_Align(ShellTree, alClient);
    // The handler uses BrowserAll, which is created further down; the tree's history is not begun
    // until Photo_Column_Activate.
    ShellTree->OnHistory = [this] { ShellTreeHistory(); };
    Skin_ShellTree = new TScrollBar_Skin(this);
    Skin_ShellTree->SetScrollNormal(0xCDCDCD);
    Skin_ShellTree->SetScrollPress(clGray);
    Skin_ShellTree->SetSkinThick(13);
    Skin_ShellTree->SetBackGround(clWhite);
    Skin_ShellTree->Attach(ShellTree);

    Split_Menu_Horz = new QWidget(page);
    Split_Menu_Horz->setObjectName("Split_Menu_Horz");
    Split_Menu_Horz->resize(page->width(), 4);
    // A plain QWidget does not paint its palette's window colour unless this is set, and the
    // splitter would not stand out.
    Split_Menu_Horz->setAutoFillBackground(true);
    QPalette pal = Split_Menu_Horz->palette();
    pal.setColor(QPalette::Window, QColor(0xB3, 0xAC, 0xA8));
    Split_Menu_Horz->setPalette(pal);
    Ctl_Set_Align(Split_Menu_Horz, alTop);
    new TSize_Bar(Split_Menu_Horz, NB_UserPhoto, false, [this](int h) { return Photo_Tree_Height_Set(h); });

    Op_Photo_Tools = new QWidget(page);
    Op_Photo_Tools->setObjectName("Op_Photo_Tools");
    Op_Photo_Tools->resize(page->width(), Tools_Height);
    Ctl_Set_Align(Op_Photo_Tools, alTop);
    Btn_Sort_By_Name = Editor_Button(Op_Photo_Tools, "Btn_Sort_By_Name", 68, 26, "이름순");
    Btn_Sort_By_Date = Editor_Button(Op_Photo_Tools, "Btn_Sort_By_Date", 68, 26, "날짜순");
    Btn_Xfer = Editor_Button(Op_Photo_Tools, "Btn_Xfer", 73, 26, "자동담기");
    Btn_Retouch_Dir = Editor_Button(Op_Photo_Tools, "Btn_Retouch_Dir", 26, 26, "R");
    Btn_Sort_By_Name->move(4, 4);
    Btn_Sort_By_Date->move(74, 4);
    Btn_Xfer->move(144, 4);
    for (TBtn* b : {Btn_Sort_By_Name, Btn_Sort_By_Date, Btn_Retouch_Dir})
        b->SetAB_BtnType(btToggle);
    // In the click handlers 2 marks the sort that is not in force, while 1 and 3 are its ascending
    // and descending states. One of the two buttons therefore stands at 2.
    Btn_Sort_By_Name->SetAB_BtnInx(3);
    Btn_Sort_By_Date->SetAB_BtnInx(2);
    // At 3 Retouch_Dir() answers true, and since the button is hidden the user cannot click it to
    // another state. Auto-fill passes that answer on.
    Btn_Retouch_Dir->SetAB_BtnInx(3);
    Btn_Retouch_Dir->hide();
    Btn_Sort_By_Name->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Sort_By_NameClick(); };
    Btn_Sort_By_Date->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Sort_By_DateClick(); };
    Btn_Xfer->OnBtnClick = [this](QObject*, TBtnType, bool& action) { Btn_XferClick(action); };

    NB_Browser = new QStackedWidget(page);
    NB_Browser->setObjectName("NB_Browser");
    Ctl_Set_Align(NB_Browser, alClient);
    QWidget* browser_page = stack_page(NB_Browser, "Local");
    BrowserAll = Editor_Browser_Create(browser_page);
    Ctl_Set_Align(Editor_Browser_Widget(BrowserAll), alClient);
    // The browser reports point, shown, file; the form's method takes point, file, shown, so the
    // last two change places here.
    Editor_Browser_On_Hint(BrowserAll, [this](TPoint XY, bool Show, const String& FileName) {
        BrowserAllHintPreview(XY, FileName, Show);
    });
    // Its drags are connected with the other drag sources (Drops_Connect).

    OV->OnImageList = [this](const TStringList& List) { OVImageList(List); };
    Btn_Page_Size->OnBtnClick = [this](QObject*, TBtnType, bool&) { Btn_Page_SizeClick(); };
    new TSize_Bar(Split_Body_Vert, NB_Property, true, [this](int w) { return Column_Width_Set(w); });
}

// Brings the built column into its working state and starts the tree. Needs Photo_Column_Build
// first, since it uses the controls made there.
void TForm_Editor::Photo_Column_Activate()
{
    NB_Browser->setCurrentIndex(0);
    NB_UserPhoto->setCurrentIndex(0);
    // With its button hidden the source row has nothing to show, so it shrinks from 30 to 5 pixels
    // and stays as a narrow gap above the tree.
    Btn_Load_Local->hide();
    Btn_Load_Local->SetAB_BtnInx(3);
    Op_LtMenu_Photo->resize(Op_LtMenu_Photo->width(), 5);
    ShellTree->Set_Image_Mode(1);
    ShellTree->FullMenu = false;
    ShellTree->Setroot("rsDrives");
    // Follows Setroot, so that the history begins with the tree already at its root.
    ShellTree->History_Begin();
    Skin_ShellTree->SetUIStyle(sbuRect);
    Editor_Browser_Scroll_Style(BrowserAll, sbuRect);
}

// False means the width was refused and nothing changed. When a drag jumps from 375 to 390 the
// column stays at 375, not at the limit of 380.
bool TForm_Editor::Column_Width_Set(int Width)
{
    if (Width < Column_Min || Width > Column_Max)
        return false;
    NB_Property->resize(Width, NB_Property->height());
    return true;
}

// Has a lower bound alone; the tree may be made as tall as the drag asks.
bool TForm_Editor::Photo_Tree_Height_Set(int Height)
{
    if (Height < Tree_Min)
        return false;
    NB_UserPhoto->resize(NB_UserPhoto->width(), Height);
    return true;
}

bool TForm_Editor::Retouch_Dir() const
{
    return Btn_Retouch_Dir->AB_BtnInx() == 3;
}

// The tree can name the desktop and the documents folder by their captions, in Korean or English,
// instead of by a path. Those are turned into real folders first; what is still no existing
// directory is ignored, and the browser keeps the folder it had.
void TForm_Editor::ShellTreeHistory()
{
    String path = ShellTree->Get_Selected_Path();
    const QString p = QString::fromStdString(path);
    if (same_upper(p, "바탕 화면") || same_upper(p, "Desktop"))
        path = Sys_Special_Folder(4);
    else if (same_upper(p, "내 문서") || same_upper(p, "My Documents"))
        path = Sys_Special_Folder(5);
    // The overload with an error code reports an unreachable path as false instead of throwing out
    // of the tree's event.
    std::error_code ec;
    if (!path.empty() && std::filesystem::is_directory(path, ec))
        Editor_Browser_Set_Directory(BrowserAll, path);
}

// Acts on the state the button has when the handler runs. In states 1 and 3 the name sort is
// already in force and the direction follows the state; state 2 means the date sort was in force
// and has to be replaced.
void TForm_Editor::Btn_Sort_By_NameClick()
{
    switch (Btn_Sort_By_Name->AB_BtnInx()) {
    case 1:
        Editor_Browser_Sort(BrowserAll, esName_Asc);
        break;
    case 2:
        // Both buttons change together, this one to ascending and the other to 2, so that they do
        // not both claim the sort.
        Btn_Sort_By_Name->SetAB_BtnInx(1);
        Btn_Sort_By_Date->SetAB_BtnInx(2);
        // Lets the buttons repaint in their new states before the sort, which may take a while
        // with many photos.
        Application_ProcessMessages();
        Editor_Browser_Sort(BrowserAll, esName_Asc);
        break;
    case 3:
        Editor_Browser_Sort(BrowserAll, esName_Des);
        break;
    default:
        break;
    }
}

void TForm_Editor::Btn_Sort_By_DateClick()
{
    switch (Btn_Sort_By_Date->AB_BtnInx()) {
    case 1:
        Editor_Browser_Sort(BrowserAll, esDate_Asc);
        break;
    // Unlike the name sort, which starts ascending, the date sort starts descending: the button
    // goes to 3 and the latest photos come first.
    case 2:
        Btn_Sort_By_Date->SetAB_BtnInx(3);
        Btn_Sort_By_Name->SetAB_BtnInx(2);
        Application_ProcessMessages();
        Editor_Browser_Sort(BrowserAll, esDate_Des);
        break;
    case 3:
        Editor_Browser_Sort(BrowserAll, esDate_Des);
        break;
    default:
        break;
    }
}

// A complete design is refused with a message. Otherwise the selected photos are used, or the
// whole listing when none is selected, and a second message follows if the fill completed the
// design. With an empty browser nothing is filled and no message appears.
void TForm_Editor::Btn_XferClick(bool& Action)
{
    Action = true;
    TStringList list;
    // Keeps a second click from starting another fill while this one runs; the branches have no
    // early return, so they meet at the line that enables the button again.
    Btn_Xfer->SetEnabled(false);
    if (OV->Doc_Is_Complete()) {
        Msg_Box("정보",
                "모든 사진이 담겨서, 앨범이 완성된 상태이므로,\r\n사진자동담기 기능을 사용하실 수 없습니다.");
    } else if (NB_UserPhoto->currentWidget() && NB_UserPhoto->currentWidget()->objectName() == "Local" &&
               Editor_Browser_Count(BrowserAll) > 0) {
        Editor_Browser_Selected_Files(BrowserAll, list);
        if (list.Count() == 0)
            Editor_Browser_All_Files(BrowserAll, list);
        OV->Auto_Fill(list, Retouch_Dir(), -1, String(), Host.Progress, false);
        if (OV->Doc_Is_Complete())
            Msg_Box("정보", "자동 편집 기능으로, 사진이 모두 담겼습니다.");
    }
    Btn_Xfer->SetEnabled(true);
}

// Closes the loop with the canvas: when its image list changes, for instance after an auto-fill,
// the browser's used marks are set from the new list.
void TForm_Editor::OVImageList(const TStringList& ImageList)
{
    Editor_Browser_Used(BrowserAll, ImageList);
}

void TForm_Editor::BrowserAllHintPreview(TPoint XY, const String& FileName, bool Show)
{
    TForm_cDlg_Preview* pop = Form_cDlg_Preview; // the main window's shared pop-up
    // Without the pop-up the hover does nothing.
    if (!pop)
        return;
    if (Show)
        pop->Show_At(QPoint(XY.X, XY.Y), FileName);
    else
        pop->Hide_Preview();
}

// Asks for the size in pixels whatever unit the page keeps; Page_Size_Apply converts the answer
// back with the page's own Dpi.
void TForm_Editor::Btn_Page_SizeClick()
{
    const int32_t c = OV->Page_Current();
    if (c < 0 || c >= Doc_Max_Pages)
        return;
    const TPxPage& p = Doc_Current->Pages[c];
    const TFloatPoint px =
        Doc_Convert_Point(p.Size.Unit, unPix, TFloatPoint{p.Size.Width, p.Size.Height}, p.Size.Dpi);
    // The dialog works in whole pixels, so the answer is compared with the rounded size. A page
    // 2400.4 pixels wide is offered as 2400, and confirming that unchanged keeps 2400.4 instead of
    // resizing the page by a fraction.
    const int w0 = int(std::nearbyint(px.X)), h0 = int(std::nearbyint(px.Y));
    int w = w0, h = h0;
    // The question keeps a side whose field holds no positive whole number, so zero never reaches the page;
    // an answer that changes neither side leaves the page and the design's changed flag alone.
    if (Dlg_Page_Size_Ask(this, w, h) && (w != w0 || h != h0))
        Page_Size_Apply(w, h);
}
