// The main window's handling of the shop's web commands and the result pages it schedules.
#include <QDateTime>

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
    struct Running
    {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    };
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
    case wcDownload: {
        cancel = true;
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
        Base_Http_Get_File(q.FileName, local, Base_Design_Max_Bytes);
        Page_Show(1);
        Editor_Reset();
        Rnd_Set_Full_Decode();
        Design_Open(local);
        Log_Write("[App] Web:Navi.Before:Load " + local);
        return;
    }
    case wcFileSave: {
        cancel = true;
        Running r(m_command_running);
        Log_Write("[App] Web:Navi.Before:Save");
        Web_FileSave();
        return;
    }
    case wcFileUpload: {
        cancel = true;
        Running r(m_command_running);
        Log_Write("[App] Web:Navi.Before:Upload");
        Web_FileUpload();
        return;
    }
    case wcPopupClose:
        cancel = true;
        Log_Write("[App] Web:Navi.Before:Close");
        Page_Show(1);
        return;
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
    const TServer_QVR& q = Server_Info.Qvr;
    String option = "&Option=" + q.Opt1 + "::" + q.Opt2 + "::" + std::to_string(q.Opt3) +
                    "::" + std::to_string(q.Opt4) + "::" + std::to_string(q.Opt5) + "::" + q.Opt6;
    const bool ok = Form_Editor->Web_FileUpload(Base_Page_URL(wpUpload));
    if (!ok) {
        Base_Web_Schedule(Timer_Web, 1, Base_Page_URL(wpMessage) + "edit::upload::N" + option);
        Log_Write("[App] Editor_UploadFile:Fail");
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
