// The main window's handling of the shop's web commands and the result pages it schedules.
#include <QDateTime>
#include <QTimer>

#include <filesystem>

#include "Application.h"
#include "Shell_Sys.h"
#include "Unit_Base_Text.h"
#include "Unit_Editor.h"
#include "Unit_Solane.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_WebView.h"
#include "VCL_WebXfer.h"

using namespace base_text;
using shell_sys::Log_Write;

namespace {

const char* const Txt_No_Design = "주문할 디자인이 없습니다.\n디자인을 불러온 후 다시 주문하여 주십시요.";
const char* const Txt_Upload_Failed =
    "주문이 전송되지 않았습니다.\n네트워크 연결을 확인한 후 다시 주문하여 주십시요.";
const char* const Txt_Download_Failed = "디자인 파일을 받지 못했습니다.\n잠시 후 다시 시도하여 주십시요.";
const char* const Txt_Download_Stopped = "디자인 불러오기를 취소했습니다.";

const char* cmd_name(TWeb_Cmd kind)
{
    switch (kind) {
    case wcLogin:
        return "Login";
    case wcDownload:
        return "Download";
    case wcFileSave:
        return "FileSave";
    case wcFileUpload:
        return "FileUpload";
    case wcPopupClose:
        return "PopupClose";
    case wcNone:
        break;
    }
    return "none";
}

// Marks a command as running for as long as it runs.
struct Running
{
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
};

} // namespace

void TForm_Solane::WebzBeforeNavigate2(const String& url, const String& source, bool& cancel)
{
    TWeb_Cmd kind = Base_Web_Cmd_Kind(url);
    if (kind != wcNone) {
        // Commands count only from the shop's own pages; the program's own navigations never carry one.
        if (!Base_Web_Host_Trusted(source)) {
            cancel = true;
            Log_Write(String("[App] Web:Navi.Before:Refused ") + cmd_name(kind) + " from " +
                      Base_Log_URL(source));
            return;
        }
        if (m_command_running) {
            cancel = true;
            Log_Write(String("[App] Web:Navi.Before:Busy ") + cmd_name(kind));
            return;
        }
    }
    kind = Base_Web_Cmd_Parse(url);
    switch (kind) {
    case wcNone:
        Log_Write("[App] Web:Navi.Before:none");
        return;
    case wcLogin:
        cancel = true;
        Lbl_ShopID->hide();
        if (isActiveWindow())
            Base_Web_Schedule(Timer_Web, 1, Base_Page_URL(wpHome));
        else
            Base_Web_Schedule(Timer_Web, 0, "");
        Log_Write("[App] Web:Navi.Before:Login");
        return;
    case wcDownload:
    case wcFileSave:
    case wcFileUpload:
    case wcPopupClose:
        cancel = true;
        // These need the editor and run for as long as a transfer or a rendering takes. Inside this
        // callback the browser engine waits for its answer and the window neither paints nor takes most
        // input, so the command only leaves here cancelled and runs once the engine has its answer.
        m_commands.push_back({kind, url});
        QTimer::singleShot(0, this, [this] { Commands_Run(); });
        return;
    }
}

void TForm_Solane::Commands_Run()
{
    // One run at a time, in the order the commands came: a command's own pumping must not start the next.
    if (m_commands_running)
        return;
    m_commands_running = true;
    while (!m_commands.empty() && !m_ending) {
        const auto [kind, url] = m_commands.front();
        m_commands.pop_front();
        // One that waits for the editor runs after it, with its own command's values again (another command
        // may have come in since).
        Editor_Then([this, kind, url] {
            Base_Web_Cmd_Parse(url);
            Web_Command(kind, url);
        });
    }
    m_commands_running = false;
}

void TForm_Solane::Web_Command(TWeb_Cmd kind, const String& url)
{
    switch (kind) {
    case wcDownload: {
        Running r(m_command_running);
        Server_Info.Qvr.URL = url;
        TServer_QVR& q = Server_Info.Qvr;
        String name = Base_Download_Local_Name(q.FileName);
        Log_Write("[App] Web:Navi.Before:Down " + Base_Log_URL(q.FileName));
        if (name.empty()) {
            Log_Write("[App] Web:Navi.Before:Down refused, no file name in the address");
            return;
        }
        String local = Path_WSs.Editor + name;
        Page_Show(1);
        Editor_Reset();
        Rnd_Set_Full_Decode();
        // The editor downloads the design under its loading dialog, which shows the progress and can stop
        // it. The command's design replaces whatever the editor held, whether or not it arrives: a design of
        // an earlier command must never be sent under this one's order.
        if (!Design_Open(local, q.FileName)) {
            // A download the customer stopped is no failure of the shop's: it is told as what it was.
            const bool stopped = Form_Editor && Form_Editor->Design_Stopped();
            Editor_Reset();
            Page_Show(0);
            Log_Write(String("[App] Web:Navi.Before:Load ") + (stopped ? "stopped " : "failed ") +
                      Base_Log_URL(q.FileName));
            if (!m_ending)
                Msg_Box(stopped ? Txt_Download_Stopped : Txt_Download_Failed, stopped ? "정보" : "오류",
                        stopped ? miInformation : miError);
            return;
        }
        Log_Write("[App] Web:Navi.Before:Load " + local);
        return;
    }
    case wcFileSave: {
        Running r(m_command_running);
        Log_Write("[App] Web:Navi.Before:Save");
        Web_FileSave();
        return;
    }
    case wcFileUpload: {
        Running r(m_command_running);
        Log_Write("[App] Web:Navi.Before:Upload");
        Web_FileUpload();
        return;
    }
    case wcPopupClose:
        Log_Write("[App] Web:Navi.Before:Close");
        Page_Show(1);
        return;
    case wcNone:
    case wcLogin:
        break;
    }
}

void TForm_Solane::Web_FileSave()
{
    Bring_To_Front();
    if (!Base_Logged_In() || !Form_Editor)
        return;
    Page_Show(1);
    TRender render;
    Form_Editor->Web_FileSave(render);
    // A save whose pages were not all rendered leaves the shop's page waiting on the editor page.
    if (!render.Rendered)
        return;
    if (!Base_Save_Ack()) {
        Log_Write("[App] Editor_RenderToFile:Fail");
        Base_Web_Schedule(Timer_Web, 1, Base_Page_URL(wpMessage) + "edit::order::N");
        Page_Show(0);
        Render_Files_Delete(render.Files);
        return;
    }
    Editor_Reset();
    const String next = Base_Page_URL(wpMessage) + "edit::order::Y";
    Base_Web_Schedule(Timer_Web, 1, next);
    Page_Show(0);
    Log_Write("[App] Editor_RenderToFile:Success Web_Schedule:" + Base_Log_URL(next));
    Render_Files_Move(render.Files);
    const String folder = std::filesystem::path(render.Target_File).parent_path().string();
    shell_sys::Shell_Open(folder, folder);
    Log_Write("[App] Editor_RenderToFile:Success Shell:" + render.Target_File);
}

void TForm_Solane::Web_FileUpload()
{
    Bring_To_Front();
    if (!Base_Logged_In() || !Form_Editor)
        return;
    // Without a design there is no order: an emptied editor would send a blank page that the shop takes
    // for one. The shop's page stays as it is.
    if (!Form_Editor->Design_Held()) {
        Log_Write("[App] Editor_UploadFile:Refused, no design in the editor");
        Msg_Box(Txt_No_Design, "오류", miError);
        return;
    }
    const TServer_QVR& q = Server_Info.Qvr;
    String option = "&Option=" + q.Opt1 + "::" + q.Opt2 + "::" + std::to_string(q.Opt3) +
                    "::" + std::to_string(q.Opt4) + "::" + std::to_string(q.Opt5) + "::" + q.Opt6;
    const bool ok = Form_Editor->Web_FileUpload(Base_Page_URL(wpUpload));
    if (m_ending) {
        // Closed during the upload. A stop that came after the shop had taken the whole order stopped
        // nothing: the shop has the order and answered for it, and the log says so. Otherwise the transfer
        // was stopped and the design copy stays in the order folder.
        Log_Write(ok ? "[App] Editor_UploadFile:Success, received while the program was closing"
                     : "[App] Editor_UploadFile:Stopped");
        return;
    }
    if (!ok) {
        Log_Write("[App] Editor_UploadFile:Fail");
        // The shop may be the part that failed, so its answer page cannot be the only word: the user is
        // told here that the order did not go out, and the design stays in the editor for another try.
        Msg_Box(Txt_Upload_Failed, "오류", miError);
        Base_Web_Schedule(Timer_Web, 1, Base_Page_URL(wpMessage) + "edit::upload::N" + option);
    } else {
        Editor_Reset();
        String next = Base_Page_URL(wpMessage) + "edit::upload::Y" + option;
        Base_Web_Schedule(Timer_Web, 1, next);
        Log_Write("[App] Editor_UploadFile:Success Web_Schedule:" + Base_Log_URL(next));
    }
}

void TForm_Solane::Render_Files_Move(const TStrings& pairs)
{
    for (const String& line : pairs) {
        std::vector<String> p = Str_Split(line, "::");
        if (p.size() == 2)
            shell_sys::File_Move(p[0], p[1]);
    }
}

void TForm_Solane::Render_Files_Delete(const TStrings& pairs)
{
    for (const String& line : pairs) {
        std::vector<String> p = Str_Split(line, "::");
        if (p.size() == 2)
            shell_sys::File_Delete(p[0]);
    }
}
