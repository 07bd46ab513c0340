// The main window: a borderless frame with the top bar and the two pages "Web" (the shop's pages) and
// "Editor". It runs the start-up on its first activation, handles the shop's web commands and the
// scheduled navigations back to the shop, and asks before it closes.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "Forms.h"
#include "Types.h"
#include "Unit_Base.h"
#include "VCL_Btn.h"
#include "VCL_FormPanel.h"
#include "VCL_ObjPanel.h"
#include "VCL_ProgressOSX.h"

class TForm_AI_Gem;
class TForm_AI_Img;
class TForm_AI_Txt;
class TForm_cDlg_Debug;
class TForm_Editor;
class TWebView;
namespace VCL_WebXfer {
class TWebXfer;
struct TXferStatus;
} // namespace VCL_WebXfer

// Mode byte 0 normal, 1 minimised, 2 maximised; the saved bounds of the normal window.
struct TWindowState
{
    uint8_t Mode = 0;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    uint8_t PageLoaded = 0;
};

class TForm_Solane : public TForm
{
public:
    TForm_Solane();
    ~TForm_Solane() override;

    void Page_Show(int page);
    int Page_Current() const;
    // Opens a design in the editor; with a URL the editor first downloads it into file_name. True when the
    // editor holds the design afterwards.
    bool Design_Open(const String& file_name, const String& url = String());
    int Ask_Exit();
    int Ask_User(const String& line1, const String& line2);
    void Menu_Buttons_Reset();
    // Makes the shared dialogs and the editor once; a second call, or one from inside the making, makes
    // nothing new.
    void Editor_Create();
    // Runs what needs the editor: at once when it is made; after it when its making is under way (a handler
    // run from a pump inside it); when the start-up has come to it but it is not made yet, makes it first.
    void Editor_Then(std::function<void()> what);
    // Set by the start-up once the log-in page has been navigated: from then on the editor is made after the
    // page's first load (or after Editor_Late_Ms without one), or first where something needs it.
    void Editor_Due();
    // Begins on workers what only the editor needs: the document model's documents, the canvas's cursor
    // pictures and its sounds; once the log-in page has loaded, or when the editor's making begins first.
    // A second call begins nothing.
    void Editor_Units_Start();
    static constexpr int Editor_Late_Ms = 2000;
    // Begin the document model's start on a worker (once the log-in page has loaded, or when the editor's
    // making begins), and wait for it to end: false when it failed. The editor's making waits for it before
    // the editor itself; without them set the model is taken to be up.
    std::function<void()> OnModel_Start;
    std::function<bool()> OnModel_Wait;
    bool Editor_Making() const { return m_editor_making; }
    void Editor_Destroy();
    void Editor_Host_Set(TForm_Editor& editor);
    // Begins unpacking the editor's fonts into the working tree's Font folder on a worker; Fonts_Wait waits
    // until it has ended (at once when none was begun).
    void Fonts_Unpack_Start();
    void Fonts_Wait();
    // Empties the editor when it exists.
    void Editor_Reset();
    void Sys_Info_Dump(QPlainTextEdit* memo);
    void WMShowWeb() { Page_Show(0); }

    void Web_FileSave();
    void Web_FileUpload();
    // True while a command the shop's pages gave waits for its turn or runs.
    bool Commands_Pending() const { return m_commands_running || !m_commands.empty(); }

    // Ends the run from any state: the start-up stops at its next step, the window goes away and OnEnd ends
    // the event loop with code. Used by a confirmed close, a stop signal and failures the program cannot go
    // on after.
    void End_Program(int code);
    // Set by the program's main, which owns the event loop: ending the application's loop latches Qt's
    // quit state for every loop still to come, so a window used without that loop (a test, an embedding)
    // leaves it alone.
    std::function<void(int code)> OnEnd;
    bool Ending() const { return m_ending; }

    // Parts of the form other units reach.
    TFormPanel* FormPanel;
    TObjPanel* OP_Top;
    TBtn *Btn_Menu_Home, *Btn_Menu_Point, *Btn_Menu_Agent, *Btn_Menu_OrderInfo, *Btn_Menu_Notice, *Btn_Asking,
        *Btn_Menu_Load, *Btn_Menu_Edit, *Btn_Menu_Order;
    QLabel* Lbl_ShopID;
    TProgressOSX* ProgOSX;
    TBtn *Btn_Menu_AI_Gen, *Btn_Menu_AI_Txt, *Btn_Menu_AI_Img, *Btn_Menu_Help, *Btn_Menu_Debug;
    QLabel* Lbl_Version;
    TBtn *Btn_Menu_Size_Minimize, *Btn_Menu_Size_Normal, *Btn_Menu_Size_Maximize, *Btn_Menu_Size_Close;
    QStackedWidget* NB_Base;
    TWebView* Webz;
    QWidget* OP_Editor;
    TTimer Timer_Web;
    std::unique_ptr<VCL_WebXfer::TWebXfer> WebXfer;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    void FormActivate();
    void FormCloseQuery(bool& can_close);
    void OP_TopResize();
    void OP_TopMouseDown(TMouseButton button, TShiftState shift);
    void OP_TopMouseMove(TShiftState shift);
    void WebzBeforeNavigate2(const String& url, const String& source, bool& cancel);
    // A shop command that needs the editor, once the editor is there.
    void Web_Command(TWeb_Cmd kind, const String& url);
    // Runs the commands the shop's pages gave, after the navigation callback that brought them.
    void Commands_Run();
    void WebzDocumentComplete(bool success);
    void WebzError(const String& msg);
    void Timer_WebTimer();
    void WebXferStatus(const VCL_WebXfer::TXferStatus& status);
    void Shop_Page(TBtn* btn, TWeb_Page page, bool needs_login);
    // The load and edit buttons once the editor is there.
    void Cart_Load_Shown();
    void Edit_Shown();
    void Render_Files_Move(const TStrings& pairs);
    void Render_Files_Delete(const TStrings& pairs);
    void Bring_To_Front();
    void Window_State(uint8_t mode);
    void Debug_Show(bool on);
    // ---- AI windows (Unit_Solane_AI.cpp) ----
    void AI_Buttons_Connect();
    bool AI_Window_Allowed();
    void Btn_Menu_AI_GenClick();
    void Btn_Menu_AI_TxtClick();
    void Btn_Menu_AI_ImgClick();
    // ---- end of AI windows ----

    bool m_first_activation = true;
    TWindowState m_state;
    int32_t m_version_presses = 0;
    int32_t m_shopid_presses = 0;
    std::unique_ptr<TForm_cDlg_Debug> m_debug;
    QPlainTextEdit* m_debug_memo = nullptr;
    bool m_command_running = false;
    // Commands taken from the shop's navigations and not yet begun, in the order they came.
    std::deque<std::pair<TWeb_Cmd, String>> m_commands;
    bool m_commands_running = false;
    // The editor's fonts, unpacked on a worker from the start-up's first step on (Fonts_Wait waits for it).
    std::future<void> m_font_unpack;
    bool m_editor_due = false;
    bool m_editor_making = false;
    std::vector<std::function<void()>> m_editor_waiters;
    bool m_ending = false;
    // A press on the bar moves the window only once the pointer has moved: a system move started at the
    // press hands the pointer to the window manager, which then swallows the second click of a double
    // click.
    bool m_move_armed = false;
    QPoint m_press_at;
    // The saved bounds wait for the window manager to leave the maximised state before they are set.
    bool m_restore_pending = false;
};

extern TForm_Solane* Form_Solane;
// The AI windows, each made on the first press of its top-bar button: the page generator is the main
// window's child and goes with it; the text and image windows are freed by Shell_Done.
extern QPointer<TForm_AI_Gem> Form_AI_Gem;
extern QPointer<TForm_AI_Txt> Form_AI_Txt;
extern QPointer<TForm_AI_Img> Form_AI_Img;

// Program start: the browser runtime under the brand's common folder; false (with the loader's reason) when
// it cannot start, which the main window reports at its first paint.
bool Shell_Init();
void Shell_Done();
// Frees the text and image windows when they exist and ends the AI environment (Shell_Done).
void AI_Windows_Free();
int Solane_Main(int argc, char** argv);
