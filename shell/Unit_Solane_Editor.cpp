// The main window's editor page: the editor form embedded into it and the services the editor reaches
// back for (the shop command, the working folders, downloads, the size query, the upload, the catalogue).
#include <QTimer>
#include <QVBoxLayout>

#include "Shell_Sys.h"
#include "Unit_Base_Res.h"
#include "Unit_Base_Text.h"
#include "Unit_Editor.h"
#include "Unit_Solane.h"
#include "Unit_cDlg_ColorPicker.h"
#include "Unit_cDlg_Preview.h"
#include "Unit_cDlg_Progress.h"
#include "VCL_DivIvivad_Base_Param.h"
#include "VCL_WebXfer.h"
#include "_xCursors.h"
#include "_xSound.h"
#include "_xSystem_Win_Fonts.h"

using shell_sys::Log_Write;

namespace {

TEditor_Paths editor_paths()
{
    const TPathWSs& p = Path_WSs;
    return TEditor_Paths{p.Editor, p.Order,   p.Temp, p.Cart,      p.Font,   p.Line,       p.Symbol, p.Shape,
                         p.Layout, p.Product, p.Icon, p.InfoGraph, p.Vector, p.BackGround, p.Photo};
}

} // namespace

void TForm_Solane::Editor_Host_Set(TForm_Editor& e)
{
    TEditor_Host& h = e.Host;
    h.Logged_In = [] { return Base_Logged_In(); };
    h.Command = [] {
        const TServer_QVR& q = Server_Info.Qvr;
        return TEditor_Command{q.URL, q.FileName, q.Opt1, q.Opt2};
    };
    h.Web_Cmd_Parse = [](const String& url) { return Base_Web_Cmd_Parse_Download(url); };
    h.Set_Command_URL = [](const String& url) { Server_Info.Qvr.URL = url; };
    h.Size_Query_URL = [] { return Base_Page_URL(wpQvrSize); };
    h.Http_Get_Lines = [](const String& url, TEditor_Strings& lines) {
        return Base_Http_Get_Lines(url, lines, String());
    };
    h.Upload_File = [this](const String& url, const String& file) {
        String host;
        TStrings fields;
        Base_Upload_Split_URL(url, host, fields);
        return Base_Upload_File(*WebXfer, host, file, fields);
    };
    h.Resources_URL = [] { return Server_Info.URL_Resources; };
    h.Res_Index_Load = [](const String& url) { Base_Res_Index_Load(url, Res_Lists); };
    h.Res_List = [](int c) { return c >= 1 && c <= 12 ? Res_Lists[size_t(c - 1)] : TStrings(); };
    h.Res_Thumbs_Build = [](int c, TImgList* palette, const String& folder, TColor border, int height,
                            const TEditor_Strings& lines) {
        Base_Res_Thumbs_Build(uint8_t(c), palette, folder, nullptr, border, height, lines);
    };
    h.Fonts_Wait = [this] { Fonts_Wait(); };
    h.Progress = ProgOSX;
    e.OnPage_Limit = [] { return Server_Info.Qvr.Page_Limit; };
    e.Paths = editor_paths();
    e.Remover_Folder = Path_WSs.Rmbg;
    e.OnRemover_URL = [] { return Server_Info.URL_Version_Remover; };
    // The editor's own Home and Order buttons act as the main window's: the same question before the design
    // is dropped, and the order page with the printable sides as its page total.
    e.OnHome = [this] { Shop_Page(Btn_Menu_Home, wpHome, true); };
    e.OnOrder_Show = [this](int32_t sides) {
        Base_Web_Schedule(Timer_Web, 1, Base_Page_URL(wpOrder, sides));
        Page_Show(0);
    };
}

void TForm_Solane::Fonts_Unpack_Start()
{
    if (m_font_unpack.valid() || Path_WSs.Font.empty())
        return;
    // A first start unpacks tens of megabytes; off this thread it overlaps the configuration, the log-in
    // page and the editor's own making instead of holding them back.
    m_font_unpack =
        std::async(std::launch::async, [folder = Path_WSs.Font] { Font_Unpack_Embedded(3, folder); });
}

void TForm_Solane::Fonts_Wait()
{
    if (m_font_unpack.valid())
        m_font_unpack.get();
}

void TForm_Solane::Editor_Due()
{
    if (m_editor_due)
        return;
    m_editor_due = true;
    // A page that never finishes loading does not keep the editor away.
    QTimer::singleShot(Editor_Late_Ms, this, [this] {
        if (!Form_Editor && !m_ending)
            Editor_Create();
    });
}

void TForm_Solane::Editor_Units_Start()
{
    if (OnModel_Start)
        OnModel_Start();
    Cur_Load_Start();
    Snd_Start();
}

void TForm_Solane::Editor_Then(std::function<void()> what)
{
    if (m_editor_making) {
        m_editor_waiters.push_back(std::move(what));
        return;
    }
    if (!Form_Editor && m_editor_due && !m_ending)
        Editor_Create();
    if (!m_ending)
        what();
}

void TForm_Solane::Editor_Create()
{
    if (m_editor_making)
        return;
    struct Making
    {
        bool& flag;
        explicit Making(bool& f) : flag(f) { flag = true; }
        ~Making() { flag = false; }
    } making(m_editor_making);
    // The shared dialogs need no document: they are made while the model's start, if still under way, ends.
    if (!Form_Editor)
        Editor_Units_Start();
    TProgressOSX::Progress_Start(ProgOSX, 100, QStringLiteral("Loading..."));
    // The dialogs the whole program shares, made once and owned by this window.
    if (!Form_cDlg_Progress) {
        Form_cDlg_Progress = new TForm_cDlg_Progress(this);
        App_Form_Register(Form_cDlg_Progress);
    }
    ProgOSX->SetProgress(10);
    if (!Form_cDlg_Preview) {
        Form_cDlg_Preview = new TForm_cDlg_Preview(this);
        App_Form_Register(Form_cDlg_Preview);
    }
    ProgOSX->SetProgress(20);
    if (!Form_cDlg_ColorPicker) {
        Form_cDlg_ColorPicker = new TForm_cDlg_ColorPicker(this);
        App_Form_Register(Form_cDlg_ColorPicker);
    }
    ProgOSX->SetProgress(25);
    if (!Form_Editor && OnModel_Wait && !OnModel_Wait()) {
        TProgressOSX::Progress_End(ProgOSX);
        Msg_Box("Quillon cannot start: no memory for the document model", "오류", miError);
        End_Program(1);
        return;
    }
    if (!Form_Editor) {
        Cur_Load_All();
        Form_Editor = new TForm_Editor(this);
        Editor_Host_Set(*Form_Editor);
        Form_Editor->Init_Progress = ProgOSX;
        Form_Editor->setWindowTitle(QStringLiteral(" 디자인편집"));
        Form_Editor->Op_Top_Header->hide();
        Form_Editor->setWindowFlags(Qt::Widget);
        Form_Editor->setParent(OP_Editor);
        auto* lay = new QVBoxLayout(OP_Editor);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(Form_Editor);
        TDivIvivad* ov = Form_Editor->OV;
        ov->SyncAct = false;
        ov->SetShowImgMProp(true);
        ov->ShowPopUpMenu = false;
        ov->FloatingPiP = true;
        Form_Editor->Win_Buttons_Hide();
        Form_Editor->show();
        Form_Editor->FormActivate();
        Log_Write("[App] Editor: embedded in the page \"Editor\"");
    }
    if (m_debug_memo)
        Sys_Info_Dump(m_debug_memo);
    TProgressOSX::Progress_End(ProgOSX);
    Form_Editor->Cart_Buttons_Show(0);
    m_editor_making = false;
    // What arrived while the editor was being made runs now, in the order it came.
    std::vector<std::function<void()>> waiting;
    waiting.swap(m_editor_waiters);
    for (auto& what : waiting)
        if (!m_ending)
            what();
}

void TForm_Solane::Editor_Destroy()
{
    delete Form_Editor;
    Form_Editor = nullptr;
    // The shared dialogs go with the window that made them; one another window made stays its own.
    if (Form_cDlg_Progress && Form_cDlg_Progress->parent() == this) {
        delete Form_cDlg_Progress;
        Form_cDlg_Progress = nullptr;
    }
    if (Form_cDlg_Preview && Form_cDlg_Preview->parent() == this) {
        delete Form_cDlg_Preview;
        Form_cDlg_Preview = nullptr;
    }
    if (Form_cDlg_ColorPicker && Form_cDlg_ColorPicker->parent() == this) {
        delete Form_cDlg_ColorPicker;
        Form_cDlg_ColorPicker = nullptr;
    }
}
