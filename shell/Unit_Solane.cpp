#include "Unit_Solane.h"

#include "Shell_Model.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QFileInfo>
#include <QMouseEvent>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <unistd.h>

#include "Application.h"
#include "Shell_Signals.h"
#include "Shell_Sys.h"
#include "TestSeams.h"
#include "Translations.h"
#include "Ui_Pictures.h"
#include "Unit_Base_Text.h"
#include "Unit_Editor.h"
#include "Unit_cDlg_Debug.h"
#include "Unit_cDlg_Exit_YN.h"
#include "Unit_cDlg_MultiRun.h"
#include "Unit_cDlg_User_YN.h"
#include "Update_Switch.h"
#include "VCL_AI_Env.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_DivIvivad_Base_Param.h"
#include "VCL_Lang.h"
#include "VCL_WebView.h"
#include "VCL_WebXfer.h"
#include "WebView.h"
#include "_xCursors.h"
#include "_xPsdLayers.h"
#include "_xSound.h"
#include "_xSystem_Win.h"

namespace {
// The report of a switch of the program folder that this start settled, for the log once it is open.
String g_update_recovery;
} // namespace

using namespace base_text;
using shell_sys::Log_Write;

TForm_Solane* Form_Solane = nullptr;

namespace {

constexpr int Config_Attempts = 30;
const char* const Txt_Changed = "변경된 내용이 있습니다.";
const char* const Txt_Continue = "계속 진행하시겠습니까 ?";
const char* const Txt_Quit = "종료하시겠습니까 ?";
// The close question while an order is on its way: that it is being sent, and that closing stops it.
constexpr int32_t Txt_Upload_Close_1 = 740;
constexpr int32_t Txt_Upload_Close_2 = 741;

String lang_text(int32_t id)
{
    return QString::fromStdU16String(Lang_Get_Text(id)).toStdString();
}

// Where the buttons sit on the 41-pixel bar; their pictures repeat the bar's shading at these heights.
constexpr int Menu_Top = 6;
constexpr int Small_Top = 8;
constexpr int Size_Top = 9;

TFont caption_font(int height)
{
    TFont f;
    f.Name = "Noto Sans CJK KR";
    f.Height = -height;
    f.Style = fsBold;
    f.Color = clWhite;
    return f;
}

// The pictures of the window's bar, decoded on a worker while the browser runtime starts.
const char* const Bar_Pictures[] = {"Btn_Menu_Tab",      "Btn_Menu_Small",  "Btn_Menu_Help",
                                    "Btn_Size_Minimize", "Btn_Size_Normal", "Btn_Size_Maximize",
                                    "Btn_Size_Close",    "Prog_Back_400",   "Prog_Bar_400"};
const char* const Bar_Back = ":/Panel/OP_Top_Back.png";
const char* const Bar_Back_Right = ":/Panel/OP_Top_Right.png";

// A top-bar button painted from the named strip; the caption, when given, is centred on it.
TBtn* bar_button(QWidget* parent, const char* picture, TBtnType type, int group, const char* text = "",
                 int text_height = 12)
{
    auto* b = new TBtn(parent);
    TBitmap strip;
    if (Ui_Picture_Load(picture, strip))
        b->SetAB_Bitmap(strip);
    b->SetAB_BtnType(type);
    b->SetAB_BtnGroup(group);
    b->SetAB_Tracking(true);
    const QString caption = QString::fromUtf8(text);
    if (!caption.isEmpty()) {
        const TFont font = caption_font(text_height);
        b->SetAB_Text_Font(font);
        b->SetAB_Text_Align(taMiddle);
        b->SetAB_Text_PosY((b->height() - QFontMetrics(font.QtFont()).height()) / 2);
        b->SetAB_Text_Str(caption);
    }
    return b;
}

String help_host()
{
    const char* v = std::getenv("QN_HELP_SERVER");
    if (v && *v)
        return v;
    String r = Str_Trim(shell_sys::Reg_Read("Bramel\\Quillon\\Servers", "Help"));
    return r.empty() ? String("https://help.pelworth.example") : r;
}

} // namespace

TForm_Solane::TForm_Solane()
    : TForm(nullptr, Qt::Window | Qt::FramelessWindowHint), WebXfer(new VCL_WebXfer::TWebXfer())
{
    setWindowTitle(QStringLiteral("Quillon"));
    setMinimumSize(800, 600);
    QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                    : QRect(0, 0, 1280, 800);
    resize(std::max(800, screen.width() - 10), std::max(600, screen.height() - 60));
    move(screen.center() - QPoint(width() / 2, height() / 2));

    // The frame panel fills the window and places its one child, the body, inside its margin.
    FormPanel = new TFormPanel(this);
    FormPanel->SetColor(0x363636);
    FormPanel->SetMargin(2);
    FormPanel->SetColorBack(0xE1E1E1);
    FormPanel->SetAlign(alClient);
    auto* body = new QWidget(FormPanel);

    OP_Top = new TObjPanel(body);
    OP_Top->SetColor(0x363636);
    TPicture picture;
    if (picture.LoadFromFile(Bar_Back))
        OP_Top->SetBackPicture(picture);
    if (picture.LoadFromFile(Bar_Back_Right))
        OP_Top->SetBackPictureRight(picture);
    OP_Top->resize(OP_Top->width(), 41);
    OP_Top->SetAlign(alTop);
    OP_Top->OnResize = [this](QObject*) { OP_TopResize(); };
    OP_Top->OnMouseDown = [this](QObject*, TMouseButton button, TShiftState shift, int, int) {
        OP_TopMouseDown(button, shift);
    };
    OP_Top->OnMouseMove = [this](QObject*, TShiftState shift, int, int) { OP_TopMouseMove(shift); };
    OP_Top->OnMouseUp = [this](QObject*, TMouseButton, TShiftState, int, int) { m_move_armed = false; };

    const int shop_group = 100;
    Btn_Menu_Home = bar_button(OP_Top, "Btn_Menu_Tab", btGroup, shop_group, "홈");
    Btn_Menu_Point = bar_button(OP_Top, "Btn_Menu_Tab", btGroup, shop_group, "포인트");
    Btn_Menu_Agent = bar_button(OP_Top, "Btn_Menu_Tab", btGroup, shop_group, "대리점");
    Btn_Menu_OrderInfo = bar_button(OP_Top, "Btn_Menu_Tab", btGroup, shop_group, "주문정보");
    Btn_Menu_Notice = bar_button(OP_Top, "Btn_Menu_Tab", btGroup, shop_group, "공지사항");
    Btn_Asking = bar_button(OP_Top, "Btn_Menu_Tab", btGroup, shop_group, "문의");
    Btn_Menu_Load = bar_button(OP_Top, "Btn_Menu_Tab", btButton, 1, "불러오기");
    Btn_Menu_Edit = bar_button(OP_Top, "Btn_Menu_Tab", btGroup, shop_group, "편집");
    Btn_Menu_Order = bar_button(OP_Top, "Btn_Menu_Tab", btButton, 1, "주문");
    Btn_Menu_Edit->hide();
    Btn_Menu_Order->hide();
    int x = 8;
    for (TBtn* b : {Btn_Menu_Home, Btn_Menu_Point, Btn_Menu_Agent, Btn_Menu_OrderInfo, Btn_Menu_Notice,
                    Btn_Asking, Btn_Menu_Load, Btn_Menu_Edit}) {
        b->move(x, Menu_Top);
        x += b->width() + 2;
    }
    Lbl_ShopID = new QLabel(QStringLiteral("ShopID:"), OP_Top);
    Lbl_ShopID->setStyleSheet("color:white;font-weight:bold;");
    Lbl_ShopID->move(x + 12, 13);
    Lbl_ShopID->resize(120, 16);
    Lbl_ShopID->installEventFilter(this);
    ProgOSX = new TProgressOSX(OP_Top);
    ProgOSX->setGeometry(x + 140, (41 - 16) / 2, 400, 16);
    TBitmap bar_picture;
    if (Ui_Picture_Load("Prog_Back_400", bar_picture))
        ProgOSX->SetProgBack(bar_picture);
    if (Ui_Picture_Load("Prog_Bar_400", bar_picture))
        ProgOSX->SetProgBar(bar_picture);
    ProgOSX->SetMaxValue(9);
    ProgOSX->SetStretchPictures(true);
    ProgOSX->hide();
    Btn_Menu_AI_Gen = bar_button(OP_Top, "Btn_Menu_Small", btButton, 1, "gen", 11);
    Btn_Menu_AI_Txt = bar_button(OP_Top, "Btn_Menu_Small", btButton, 1, "txt", 11);
    Btn_Menu_AI_Img = bar_button(OP_Top, "Btn_Menu_Small", btButton, 1, "img", 11);
    Btn_Menu_Help = bar_button(OP_Top, "Btn_Menu_Help", btButton, 1);
    Btn_Menu_Debug = bar_button(OP_Top, "Btn_Menu_Small", btToggle, 1, "debug", 10);
    Btn_Menu_Debug->hide();
    Lbl_Version = new QLabel(QStringLiteral("b4901"), OP_Top);
    Lbl_Version->setStyleSheet("color:#cfcfcf;");
    Lbl_Version->installEventFilter(this);
    Btn_Menu_Size_Minimize = bar_button(OP_Top, "Btn_Size_Minimize", btButton, 1);
    Btn_Menu_Size_Normal = bar_button(OP_Top, "Btn_Size_Normal", btButton, 1);
    Btn_Menu_Size_Maximize = bar_button(OP_Top, "Btn_Size_Maximize", btButton, 1);
    Btn_Menu_Size_Close = bar_button(OP_Top, "Btn_Size_Close", btButton, 1);
    Btn_Menu_Size_Normal->hide();

    NB_Base = new QStackedWidget(body);
    Ctl_Set_Align(NB_Base, alClient);
    auto* page_web = new QWidget(NB_Base);
    auto* web_lay = new QVBoxLayout(page_web);
    web_lay->setContentsMargins(0, 0, 0, 0);
    Webz = new TWebView(page_web);
    web_lay->addWidget(Webz);
    OP_Editor = new QWidget(NB_Base);
    OP_Editor->setAutoFillBackground(true);
    QPalette white = OP_Editor->palette();
    white.setColor(QPalette::Window, Qt::white);
    OP_Editor->setPalette(white);
    NB_Base->addWidget(page_web);
    NB_Base->addWidget(OP_Editor);

    Timer_Web.SetInterval(50);
    Timer_Web.SetEnabled(false);
    Timer_Web.OnTimer = [this] { Timer_WebTimer(); };

    WebXfer->XferType = VCL_WebXfer::xtFiles;
    WebXfer->XferEncoding = VCL_WebXfer::xcUTF8;
    WebXfer->XferCheck = true;
    WebXfer->XferLog = false;
    WebXfer->XferStatusEvent = true;
    WebXfer->Param_File = "upload";
    WebXfer->Param_Boundary = "----Hq3TmVx8RbLk2NwYc5PzGd7FsJe9";
    WebXfer->Retry_Max = 5;
    WebXfer->Retry_TimeOut = 60000;
    WebXfer->Agent = "Pelworth";
    WebXfer->OnStatus = [this](const VCL_WebXfer::TXferStatus& s) { WebXferStatus(s); };

    Webz->OnBeforeNavigate2 = [this](const String& url, const String& source, bool& cancel) {
        WebzBeforeNavigate2(url, source, cancel);
    };
    // A command counts only when no frame of another host can have started it.
    Webz->IsCommand = [](const String& url) { return Base_Web_Cmd_Kind(url) != wcNone; };
    Webz->OnCommandRefused = [](const String& url, const String& why) {
        Log_Write("[App] Web:Navi.Before:Refused " + Base_Log_URL(url) + " from " + why);
    };
    Webz->OnDocumentComplete = [this](bool ok) { WebzDocumentComplete(ok); };
    Webz->OnError = [this](const String& msg) { WebzError(msg); };

    auto page_btn = [this](TBtn* b, TWeb_Page page, bool login) {
        b->OnBtnClick = [this, b, page, login](QObject*, TBtnType, bool&) { Shop_Page(b, page, login); };
    };
    page_btn(Btn_Menu_Home, wpHome, true);
    page_btn(Btn_Menu_Point, wpPoint, true);
    page_btn(Btn_Menu_Agent, wpAgent, true);
    page_btn(Btn_Menu_OrderInfo, wpOrderInfo, true);
    page_btn(Btn_Menu_Notice, wpNotice, false);
    page_btn(Btn_Asking, wpAsking, false);
    Btn_Menu_Load->OnBtnClick = [this](QObject*, TBtnType, bool&) {
        Bring_To_Front();
        if (!Base_Logged_In())
            return;
        Application_ProcessMessages();
        Editor_Then([this] { Cart_Load_Shown(); });
    };
    Btn_Menu_Edit->OnBtnClick = [this](QObject*, TBtnType, bool&) { Editor_Then([this] { Edit_Shown(); }); };
    Btn_Menu_Help->OnClick = [this](QObject*) {
        Bring_To_Front();
        if (!Base_Logged_In())
            return;
        // The manual opens in the user's own browser, which keeps every address in its history on disk: the
        // password stays out of it, and the page is left empty for it.
        const String url =
            help_host() + "/help/manual/?id=" + Url_Encode_Component(Str_Trim(Server_Info.ID)) + "&pw=";
        shell_sys::Shell_Open(url, Base_Log_URL(url));
    };
    AI_Buttons_Connect();
    Btn_Menu_Debug->OnClick = [this](QObject*) { Debug_Show(Btn_Menu_Debug->AB_BtnInx() == 3); };
    Btn_Menu_Size_Minimize->OnBtnClick = [this](QObject*, TBtnType, bool&) {
        Bring_To_Front();
        Window_State(1);
    };
    auto toggle = [this](QObject*, TBtnType, bool&) {
        Bring_To_Front();
        Window_State(m_state.Mode == 2 ? 0 : 2);
    };
    Btn_Menu_Size_Normal->OnBtnClick = toggle;
    Btn_Menu_Size_Maximize->OnBtnClick = toggle;
    Btn_Menu_Size_Close->OnBtnClick = [this](QObject*, TBtnType, bool&) {
        Bring_To_Front();
        Close();
    };

    OnCloseQuery = [this](bool& can_close) { FormCloseQuery(can_close); };
    OnShowFirst = [this] { FormActivate(); };
}

TForm_Solane::~TForm_Solane()
{
    Timer_Web.SetEnabled(false);
    // The stop of this window's transfers ends with it; the process's next window fetches again.
    if (m_ending)
        shell_sys::Http_Resume();
    Editor_Destroy();
    Webz->OnBeforeNavigate2 = nullptr;
    Webz->OnDocumentComplete = nullptr;
    Webz->IsCommand = nullptr;
    Webz->OnCommandRefused = nullptr;
    Webz->OnError = nullptr;
}

void TForm_Solane::Bring_To_Front()
{
    raise();
    activateWindow();
}

void TForm_Solane::Window_State(uint8_t mode)
{
    m_state.Mode = mode;
    if (mode == 1)
        showMinimized();
    else if (mode == 2) {
        if (!isMaximized()) {
            QRect g = geometry();
            m_state.Left = g.left();
            m_state.Top = g.top();
            m_state.Right = g.right();
            m_state.Bottom = g.bottom();
        }
        showMaximized();
    } else {
        const bool was_maximized = isMaximized();
        showNormal();
        // Under a window manager the state changes later; the bounds follow in changeEvent.
        m_restore_pending = was_maximized && m_state.Right > m_state.Left;
        if (m_state.Right > m_state.Left)
            setGeometry(QRect(QPoint(m_state.Left, m_state.Top), QPoint(m_state.Right, m_state.Bottom)));
    }
    OP_TopResize();
}

void TForm_Solane::changeEvent(QEvent* e)
{
    TForm::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !m_restore_pending || isMaximized())
        return;
    m_restore_pending = false;
    setGeometry(QRect(QPoint(m_state.Left, m_state.Top), QPoint(m_state.Right, m_state.Bottom)));
}

void TForm_Solane::OP_TopResize()
{
    int w = OP_Top->width();
    Btn_Menu_Size_Minimize->move(w - 79, Size_Top);
    Btn_Menu_Size_Normal->move(w - 57, Size_Top);
    Btn_Menu_Size_Maximize->move(w - 57, Size_Top);
    Btn_Menu_Size_Close->move(w - 35, Size_Top);
    int left = w - 79;
    Lbl_Version->adjustSize();
    left -= 10 + Lbl_Version->width();
    int group_left = left;
    for (TBtn* c : {Btn_Menu_Debug, Btn_Menu_Help, Btn_Menu_AI_Img, Btn_Menu_AI_Txt, Btn_Menu_AI_Gen})
        group_left -= 10 + c->width();
    // A bar too narrow for the shop's buttons and this group side by side (the window near its minimum
    // size) takes the group, in the same order from the right, onto a second row below the window buttons.
    int shop_right = 0;
    for (TBtn* b : {Btn_Menu_Home, Btn_Menu_Point, Btn_Menu_Agent, Btn_Menu_OrderInfo, Btn_Menu_Notice,
                    Btn_Asking, Btn_Menu_Load, Btn_Menu_Edit})
        if (!b->isHidden())
            shop_right = std::max(shop_right, b->x() + b->width());
    // The transfer bar keeps its place after the shop's number and narrows to the room before the group,
    // its pictures stretched so that the whole fill stays in view. Too little room there also takes the
    // group onto the second row; where the first row has too little room even then (the minimum size),
    // the bar takes the left end of the second row.
    constexpr int bar_min = 100, bar_max = 400, bar_top = (41 - 16) / 2;
    const int bar_left = Lbl_ShopID->x() + Lbl_ShopID->width() + 8;
    const int row = group_left < shop_right + 10 || group_left - 10 - bar_left < bar_min ? 41 : 0;
    QRect bar(bar_left, bar_top, std::min(bar_max, group_left - 10 - bar_left), 16);
    if (row) {
        const int room = w - 79 - 10 - bar_left;
        if (room >= bar_min)
            bar.setWidth(std::min(bar_max, room));
        else
            bar = QRect(8, row + bar_top, std::min(bar_max, group_left - 10 - 8), 16);
    }
    ProgOSX->setGeometry(bar);
    Lbl_Version->move(left, row + (41 - Lbl_Version->height()) / 2);
    for (TBtn* c : {Btn_Menu_Debug, Btn_Menu_Help, Btn_Menu_AI_Img, Btn_Menu_AI_Txt, Btn_Menu_AI_Gen}) {
        left -= 10 + c->width();
        c->move(left, row + Small_Top);
    }
    if (OP_Top->height() != 41 + row)
        OP_Top->resize(OP_Top->width(), 41 + row);
    if (m_state.Mode == 0) {
        Btn_Menu_Size_Maximize->show();
        Btn_Menu_Size_Normal->hide();
    } else if (m_state.Mode == 2) {
        Btn_Menu_Size_Maximize->hide();
        Btn_Menu_Size_Normal->show();
    }
}

void TForm_Solane::resizeEvent(QResizeEvent* e)
{
    TForm::resizeEvent(e);
    // Only a normal window's bounds are worth keeping: while the window manager maximises or restores, the
    // passing sizes (the full size at the old place) must not become the bounds to come back to.
    QScreen* s = screen();
    if (s && m_state.Mode == 0 && !m_restore_pending && !isMaximized() && !isMinimized() &&
        geometry() != s->availableGeometry()) {
        QRect g = geometry();
        m_state.Left = g.left();
        m_state.Top = g.top();
        m_state.Right = g.right();
        m_state.Bottom = g.bottom();
    }
}

void TForm_Solane::OP_TopMouseDown(TMouseButton button, TShiftState shift)
{
    if (button != mbLeft)
        return;
    m_move_armed = false;
    if (shift & ssDouble)
        Window_State(m_state.Mode == 2 ? 0 : 2);
    else if (m_state.Mode != 2) {
        m_move_armed = true;
        m_press_at = QCursor::pos();
    }
}

void TForm_Solane::OP_TopMouseMove(TShiftState shift)
{
    if (!m_move_armed)
        return;
    if (!(shift & ssLeft)) {
        m_move_armed = false;
        return;
    }
    if ((QCursor::pos() - m_press_at).manhattanLength() < QApplication::startDragDistance())
        return;
    m_move_armed = false;
    if (windowHandle())
        windowHandle()->startSystemMove();
}

bool TForm_Solane::eventFilter(QObject* obj, QEvent* e)
{
    if (obj == Lbl_Version && e->type() == QEvent::MouseButtonPress) {
        if (++m_version_presses >= 5) {
            shell_sys::Shell_Open(Path_WSs.Root);
            Debug_Show(true);
        }
        return true;
    }
    if (obj == Lbl_ShopID && e->type() == QEvent::MouseButtonPress) {
        if (++m_shopid_presses >= 16) {
            shell_sys::Env_Set_Shop_ID(0);
            Base_Shop_ID_Save();
            Lbl_ShopID->setText(QStringLiteral("ShopID:0"));
            m_shopid_presses = 0;
            Msg_Box("ShopID가 기본값인 0으로 변경되었습니다.\r재 시작시 적용이 됩니다.", "Shop ID",
                    miInformation);
        }
        return true;
    }
    return TForm::eventFilter(obj, e);
}

void TForm_Solane::Debug_Show(bool on)
{
    if (!m_debug)
        return;
    if (on) {
        m_debug_memo->clear();
        for (const String& l : shell_sys::Log_Mirror())
            m_debug_memo->appendPlainText(QString::fromStdString(l));
        m_debug->show();
    } else
        m_debug->hide();
}

void TForm_Solane::Page_Show(int page)
{
    if (page == 0)
        NB_Base->setCurrentIndex(0);
    else if (page == 1) {
        NB_Base->setCurrentIndex(1);
        Btn_Menu_Edit->hide();
    }
}

int TForm_Solane::Page_Current() const
{
    return NB_Base->currentIndex();
}

bool TForm_Solane::Design_Open(const String& file_name, const String& url)
{
    Bring_To_Front();
    if (!Base_Logged_In())
        return false;
    // Called from outside a command too: an editor not made yet is made here; one being made is not whole.
    if (!Form_Editor && m_editor_due && !m_editor_making && !m_ending)
        Editor_Create();
    if (!Form_Editor || m_editor_making)
        return false;
    Form_Editor->OP_Body_Menu_TopResize();
    return Form_Editor->Design_Load(file_name, url, Base_Design_Max_Bytes);
}

int TForm_Solane::Ask_Exit()
{
    TForm_cDlg_Exit_YN dlg(this);
    dlg.Result_Reset();
    dlg.ShowModal();
    return dlg.Result_Get();
}

int TForm_Solane::Ask_User(const String& line1, const String& line2)
{
    TForm_cDlg_User_YN dlg(this);
    dlg.Memo_Title->setPlainText(QString::fromStdString(line1) + "\n" + QString::fromStdString(line2));
    dlg.Result_Reset();
    dlg.ShowModal();
    return dlg.Result_Get();
}

void TForm_Solane::Menu_Buttons_Reset()
{
    for (TBtn* b : {Btn_Menu_Home, Btn_Menu_Point, Btn_Menu_Agent, Btn_Menu_OrderInfo, Btn_Menu_Notice,
                    Btn_Menu_Order, Btn_Menu_Edit})
        b->SetAB_BtnInx(0);
}

void TForm_Solane::Cart_Load_Shown()
{
    if (!Form_Editor)
        return;
    // The design opens into the shown editor page: an editor that was never shown has no size yet, so its
    // canvas, page strip and bars would be fitted to nothing, and the loading cover would freeze a picture
    // of the shop's page. The page goes back when no file is chosen.
    const int former = Page_Current();
    Page_Show(1);
    Application_ProcessMessages();
    if (Form_Editor->Cart_Load()) {
        Page_Show(1);
        Form_Editor->Cart_Buttons_Show(0);
    } else if (!m_ending) {
        Page_Show(former);
    }
}

void TForm_Solane::Edit_Shown()
{
    if (!Form_Editor || Form_Editor->OV->Doc_Is_Empty()) {
        Msg_Box("빈 문서입니다.", "오류", miError);
        return;
    }
    Menu_Buttons_Reset();
    Page_Show(1);
}

void TForm_Solane::Shop_Page(TBtn* btn, TWeb_Page page, bool needs_login)
{
    Bring_To_Front();
    if (page == wpHome || page == wpAgent)
        btn->SetAB_BtnInx(0);
    if (needs_login && !Base_Logged_In())
        return;
    if (Page_Current() == 1) {
        if (page == wpHome || page == wpAgent) {
            if (page == wpAgent)
                Btn_Menu_Edit->show();
            int answer = Ask_User(Txt_Changed, Txt_Continue);
            if (answer == 1)
                return;
            if (answer == 0)
                Editor_Reset();
            if (answer == 0 && page == wpAgent)
                Btn_Menu_Edit->hide();
        } else
            Btn_Menu_Edit->show();
        String url = Base_Web_Go_Page(*Webz, page);
        Log_Write("[App] Web:Navi.Go:" + Base_Log_URL(url));
        Page_Show(0);
    } else {
        String url = Base_Web_Go_Page(*Webz, page);
        Log_Write("[App] Web:Navi.Go:" + Base_Log_URL(url));
    }
    if (Form_Editor && (page == wpHome || page == wpAgent))
        Form_Editor->Cart_Buttons_Show(page == wpHome ? 0 : 1);
}

void TForm_Solane::FormActivate()
{
    if (!m_first_activation)
        return;
    m_first_activation = false;

    Base_Paths_Create(shell_sys::Path_Root(), Path_WSs);
    shell_sys::Log_Open(Path_WSs.Root + "log.txt");
    Log_Write("[App] App Start");
    Fonts_Unpack_Start();
    if (!g_update_recovery.empty())
        Log_Write("[App] App Update Recovery: " + g_update_recovery);
    // A second copy was refused before this window was made (Solane_Main), so that it shows no window of
    // its own and writes nothing into the running copy's log.

    Log_Write("[App] App Config");
    bool configured = false;
    for (int attempt = 1; attempt <= Config_Attempts && !configured && !m_ending; ++attempt) {
        Log_Write("[App] App Config Retry #" + std::to_string(attempt));
        configured = Base_Config_Get() == 1;
        Application_ProcessMessages();
    }
    if (m_ending)
        return;
    if (!configured) {
        // No message box here, but a user who started the program from a terminal learns why it ended.
        const String server = Base_Page_URL(wpConfig, 0);
        Log_Write("[App] App Config: no complete configuration from " + server);
        std::fprintf(
            stderr,
            "Quillon: no complete configuration from %s after %d attempts; the program ends (log: %s)\n",
            server.c_str(), Config_Attempts, (Path_WSs.Root + "log.txt").c_str());
        End_Program(1);
        return;
    }

    Log_Write("[App] App Put Icon");
    String exe = shell_sys::Program_Path();
    std::vector<String> written;
    shell_sys::Desktop_Shortcut(exe, std::filesystem::path(exe).stem().string(), &written);
    for (const String& f : written)
        Log_Write("[App] App Put Icon: " + f);
    if (written.empty())
        Log_Write("[App] App Put Icon: no launcher written");

    m_state.Mode = 0;
    System_Env.Env_Provider = 17;
    shell_sys::Env_Set_Shop_ID(0);
    int32_t shop = 0;
    Base_Shop_ID_Load(shop);
    shell_sys::Env_Set_Shop_ID(shop);

    // A build that trusts the public demo key says so each time, so that it is never mistaken for a shop's.
    // In capitals: the log never holds the user's identity, and the demo shop's identity is "demo".
    Log_Write(Update_Key_Is_Demo()
                  ? "[App] App Check Version (DEMO UPDATE KEY: packages anyone can sign are accepted)"
                  : "[App] App Check Version");
    if (Base_Update_Launch(Server_Info.URL_Version_Quillon)) {
        End_Program(0);
        return;
    }
    if (m_ending)
        return;

    Lbl_ShopID->setText(QString::fromStdString("ShopID:" + std::to_string(shell_sys::Env_Shop_ID())));
    m_shopid_presses = 0;
    System_Env.Started = 1;
    System_Env.Web.IE_Handle = static_cast<HWND>(winId());
    System_Env.Web.ActiveX_Handle = static_cast<HWND>(winId());
    System_Env.Web.ProductWord = "Quillon";
    System_Env.Web.Style_Product = 12;
    System_Env.Web.Style_Window = 0;
    m_debug = std::make_unique<TForm_cDlg_Debug>(this);
    m_debug->OnFormClose = [this] { Btn_Menu_Debug->SetAB_BtnInx(1); };
    m_debug_memo = m_debug->Memo_Dbg;
    App_Form_Register(m_debug.get());
    Page_Show(0);
    Lbl_Version->setText(QString::fromStdString("b" + shell_sys::App_Build_Text()));
    OP_TopResize();
    // The browser is made at its first paint; let the shown page paint before navigating.
    for (int i = 0; i < 200 && !Webz->BrowserCreated() && !m_ending; ++i) {
        Application_ProcessMessages();
        QThread::msleep(5);
    }
    if (m_ending)
        return;
    String login = Base_Web_Go_Page(*Webz, wpLogin);
    Log_Write("[App] Web:Navi.Go:" + Base_Log_URL(login));
    shell_sys::Log_Mirror_Attach();
    Page_Show(0);
    Application_ProcessMessages();
    if (m_ending)
        return;

    // The editor is made once the log-in page has loaded, so that its making does not hold the page back;
    // a command that needs it before then makes it or waits for it (Editor_Then).
    Editor_Due();
}

void TForm_Solane::End_Program(int code)
{
    if (m_ending)
        return;
    m_ending = true;
    shell_sys::Http_Stop();
    // An order on its way is stopped at its next slice; the design copy stays where it was saved.
    if (WebXfer)
        WebXfer->Cancel();
    if (Form_Editor)
        Form_Editor->Http_Cancel();
    Timer_Web.SetEnabled(false);
    if (m_debug)
        m_debug->hide();
    hide();
    if (OnEnd)
        OnEnd(code);
}

void TForm_Solane::Editor_Reset()
{
    Log_Write("[App] Editor: reset");
    if (Form_Editor)
        Form_Editor->Editor_Reset();
}

void TForm_Solane::Sys_Info_Dump(QPlainTextEdit* memo)
{
    auto add = [memo](const String& s) { memo->appendPlainText(QString::fromStdString(s)); };
    add("");
    add("ActiveX 파라미터");
    add("");
    const TWebParam& w = System_Env.Web;
    add("Env Provider   : " +
        QString::fromStdU16String(App_Provider_Code(System_Env.Env_Provider)).toStdString());
    add("WebP Provider  : " + w.WebP_Provider);
    add("IE Handle      : " + std::to_string(w.IE_Handle));
    add("ActiveX Handle : " + std::to_string(w.ActiveX_Handle));
    add("Style Product  : " + App_Style_Product_Name(w.Style_Product));
    add("Style Window   : " + App_Style_Window_Name(w.Style_Window));
    add("Style Method   : " + App_Style_Method_Name(w.Style_Method));
    add("Style Output   : " + App_Style_Output_Name(w.Style_Output));
    add("");
    add("시스템 정보 및 ActiveX 운영 방식");
    add("");
    add("OS             : " + Sys_OS_Name(Sys_Info.OS));
    add("IP             : " + Sys_Local_IP());
    add("CPU            : " + Sys_CPU_Name());
    add("Mem            : " + Sys_RAM_Text());
    add("Name           : " + Sys_Computer_Name());
    add("Pixel          : " + std::to_string(Sys_Screen_Bits()) + "ppb");
    add("Date           : " + Sys_Time_Stamp());
    add(String("IE Protected   : ") + (Sys_Info.IE_Protected ? "True" : "False"));
    add("Path Root      : " + Sys_Info.Path_Root);
    add("Path Common    : " + Sys_Info.Path_Common);
    add("Registry       : " + Sys_Info.Registry);
}

void TForm_Solane::FormCloseQuery(bool& can_close)
{
    if (m_ending)
        return;
    if (WebXfer && WebXfer->Busy())
        can_close = Ask_User(lang_text(Txt_Upload_Close_1), lang_text(Txt_Upload_Close_2)) != 1;
    else if (Page_Current() == 0)
        can_close = Ask_Exit() == 0;
    else
        can_close = Ask_User(Txt_Changed, Txt_Quit) != 1;
    // A close confirmed while the start-up is still fetching stops it at its next step.
    if (can_close)
        End_Program(0);
}

void TForm_Solane::WebzDocumentComplete(bool)
{
    m_state.PageLoaded = 1;
    Log_Write("[App] Web:Navi.Complete:");
    // Queued, so that the page is on the screen before the editor's making takes the thread.
    if (m_editor_due && !Form_Editor) {
        Editor_Units_Start();
        QTimer::singleShot(0, this, [this] {
            if (!Form_Editor && !m_ending)
                Editor_Create();
        });
    }
}

void TForm_Solane::WebzError(const String& msg)
{
    // Raised from the browser's first paint: the message waits for the event loop, not inside the paint.
    QTimer::singleShot(0, this, [this, msg] {
        if (m_ending)
            return;
        Log_Write("[App] Web:Error:" + msg);
        std::fprintf(stderr, "Quillon: the browser cannot start: %s\n", msg.c_str());
        Msg_Box("윈도우 Edge 브로우저 설치가 필요합니다.\n\n" + msg, "오류", miError);
        // Without the browser there is nothing to show: the program ends instead of keeping an empty window.
        End_Program(1);
    });
}

void TForm_Solane::WebXferStatus(const VCL_WebXfer::TXferStatus& status)
{
    // The bar may have served a count of its own just before (the design's save counts its pages).
    if (ProgOSX->MaxValue() != 100)
        ProgOSX->SetMaxValue(100);
    ProgOSX->SetProgress(status.Percent);
    // A retry of the order says so on the bar until the order has gone out or the upload ends.
    if (status.State == 4 && status.Msg.rfind("재시도:", 0) == 0)
        ProgOSX->SetCaption(QString::fromStdString(status.Msg));
}

void TForm_Solane::Timer_WebTimer()
{
    Timer_Web.SetEnabled(false);
    String url = Server_Info.Schedule;
    Base_Web_Schedule(Timer_Web, 0, "");
    Base_Web_Go_URL(*Webz, url);
    Log_Write("[App] Web:Navi.Timer:" + Base_Log_URL(url));
}

bool Shell_Init()
{
    const bool web = Ctl_WebView_Start(shell_sys::Path_Common() + "Edge/");
    // The AI environment lives from here to the end; its shut-down also runs on exits that skip Shell_Done.
    VCL_AI_Env::AI_Env_Init();
    return web;
}

void Shell_Done()
{
    AI_Windows_Free();
}

namespace {

// An update that was cut off among its moves left the program folder half old, half new. Settled here,
// before anything is read from the folder; when the settling changed the folder, the program starts again
// from it, so that the running program is the build the folder now holds.
void settle_update_switch(char** argv)
{
    if (const char* done = std::getenv("QN_UPDATE_RECOVERY_DONE")) {
        g_update_recovery = done;
        ::unsetenv("QN_UPDATE_RECOVERY_DONE");
        return;
    }
    // Taken first: once the switch is undone, the running program's own file may be gone.
    const String exe = shell_sys::Program_Path();
    std::string report;
    const TSwitch_Recovery r = Update_Switch_Recover(std::filesystem::path(exe).parent_path(), report);
    if (report.empty())
        return;
    std::fprintf(stderr, "Quillon: %s\n", report.c_str());
    g_update_recovery = report;
    if (r != swrRolledBack && r != swrFinished)
        return;
    ::setenv("QN_UPDATE_RECOVERY_DONE", report.c_str(), 1);
    ::execv(exe.c_str(), argv);
    ::unsetenv("QN_UPDATE_RECOVERY_DONE");
}

} // namespace

int Solane_Main(int argc, char** argv)
{
    Test_Seams_From_Environment();
    settle_update_switch(argv);
    // The document model's environment record first; its documents wait for the log-in page (Shell_Model.h).
    TShell_Model model;
    // The engine's reports reach the terminal only in a run started with "debug".
    const bool debug_run = argc > 1 && std::strcmp(argv[1], "debug") == 0;
    WV_Prepare_Process(debug_run);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillon"));
    // The language table may have loaded before the application existed; Qt's own texts follow it now.
    Qt_Translation_Apply(Lang_Current());
    TStrings args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    Base_Set_Command_Line(args);
    // The document model's environment record was reset when the model's start began above, so the system
    // start below fills it for good; the documents themselves are waited for only by the editor's making.
    try {
        Sys_Win_Init(0);
    } catch (const std::exception& e) {
        // Without the instance counter the program cannot tell whether it runs twice; it does not start.
        Msg_Box(String("Quillon cannot start: ") + e.what(), "오류", miError);
        return 1;
    }
    if (shell_sys::Instance_Count() >= 2) {
        Dlg_MultiRun_Show();
        Sys_Win_Done();
        return 1;
    }
    // The settings store exists only now, so the emulation value comes after the system start.
    shell_sys::Browser_Emulation_Set();
    // The configuration's first fetch runs beside the browser runtime's start, which holds this thread for
    // longer than the fetch takes; the window's first activation takes its answer.
    Base_Config_Prefetch();
    std::future<void> pictures = Ui_Pictures_Preload({std::begin(Bar_Pictures), std::end(Bar_Pictures)});
    std::future<void> bar_back = TObjPanel::Pictures_Preload({Bar_Back, Bar_Back_Right});
    Shell_Init();
    // The canvas's layer table. Its cursors and sounds, like the document model's documents, start when the
    // editor is due (Editor_Units_Start): nothing before the editor shows or plays them.
    Psd_Reset();
    int rc = 0;
    {
        TForm_Solane form;
        Form_Solane = &form;
        form.OnModel_Start = [&model] { model.Start(); };
        form.OnModel_Wait = [&model] { return model.Wait(); };
        form.OnEnd = [](int code) { QCoreApplication::exit(code); };
        Signals_Install([&form](int sig) {
            Log_Write("[App] App End: signal " + std::to_string(sig));
            form.End_Program(0);
        });
        form.show();
        form.activateWindow();
        rc = app.exec();
        Signals_Install({});
        Form_Solane = nullptr;
    }
    Base_Config_Prefetch_End();
    Shell_Done();
    Snd_Done();
    Sys_Win_Done();
    return rc;
}
