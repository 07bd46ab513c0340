#include "Shell_Sys.h"

#include <QDir>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "Process.h"
#include "Shell_Signals.h"
#include "TestSeams.h"
#include "VCL_Debug.h"
#include "VCL_DivIvivad_Base_Param.h"
#include "VCL_XferHttp.h"
#include "_xSystem_Win.h"
#include "_xSystem_Win_Services.h"

namespace shell_sys {

namespace {

TLogLines g_mirror;
std::atomic<bool> g_http_stopped{false}; // set by the window, read by fetches on workers too

bool http_stopped()
{
    return g_http_stopped || Signal_Received();
}

bool status_ok(VCL_XferHttp::THTTP& h)
{
    int32_t code = h.HTTP().HeaderInfo().Query_Number(19);
    return code >= 200 && code < 300;
}

// Unattended runs (the tests) bound every transfer (TestSeams.h), so that a server that stops answering ends
// the call in that time; otherwise the component's own limit stands.
void apply_time_limit(VCL_XferHttp::THTTP& h)
{
    if (Http_Time_Limit_Ms > 0)
        h.HTTP().SetConnectTimeout(static_cast<uint32_t>(Http_Time_Limit_Ms));
}

// The server settings live under the brand's key of the application hive.
String reg_key(const String& key)
{
    return Sys_Info.Registry + key;
}

} // namespace

void Log_Open(const String& file_name)
{
    ::Log_Open(file_name, nullptr);
}

void Log_Mirror_Attach()
{
    ::Log_Set_Mirror(&g_mirror);
}

void Log_Write(const String& msg)
{
    ::Log_Write(msg);
}

const std::vector<String>& Log_Mirror()
{
    return g_mirror;
}

String Path_Root()
{
    return Sys_Info.Path_Root;
}

String Path_Common()
{
    return Sys_Info.Path_Common;
}

String Program_Path()
{
    return App_Module_Path();
}

String Program_Folder()
{
    return Sys_Special_Folder(6);
}

bool Reg_Value_Exists(const String& key, const String& name)
{
    return Sys_Reg_Value_Exists(reg_key(key), name);
}

String Reg_Read(const String& key, const String& name)
{
    return Sys_Reg_Read(reg_key(key), name);
}

void Reg_Write(const String& key, const String& name, const String& value)
{
    Sys_Reg_Write(reg_key(key), name, value);
}

bool Hive_Value_Exists(const String& key, const String& name)
{
    return Sys_Reg_Value_Exists("\\" + key, name);
}

String Hive_Read(const String& key, const String& name)
{
    return Sys_Reg_Read("\\" + key, name);
}

void Hive_Write(const String& key, const String& name, const String& value)
{
    Sys_Reg_Write("\\" + key, name, value);
}

int32_t Instance_Count()
{
    return App_Instance_Count();
}

int32_t Env_Shop_ID()
{
    return System_Env.Shop_ID;
}
void Env_Set_Shop_ID(int32_t id)
{
    System_Env.Shop_ID = id;
}

void Browser_Emulation_Set()
{
    Sys_IE_Emulation_Set(App_Module_Path(), Sys_IE_Version());
}

int32_t App_Build()
{
    if (!App_Version.Valid)
        App_Version_Read(App_Module_Path(), App_Version);
    return App_Version.Build;
}

String App_Build_Text()
{
    App_Build();
    return App_Version.BuildText;
}

bool Kill_Process(const String& exe_name)
{
    return Sys_Kill_Process(exe_name);
}

bool Resource_Write(const String& folder, const String& type, const String& name, String& why)
{
    try {
        return Sys_Resource_To_File(folder, type, name, &why) && why.empty();
    } catch (const EResNotFound&) {
        why = "the program carries no resource " + type + "/" + name;
        return false;
    }
}

bool Run(const String& file, const String& parameters)
{
    return Sys_Run_And_Wait(file, parameters, RunShow::Shown, RunWait::Return);
}

bool Run_Args(const String& file, const std::vector<String>& args)
{
    pid_t pid = 0;
    return Process_Start(file, args, false, pid);
}

bool Desktop_Shortcut(const String& target, const String& name, std::vector<String>* written)
{
    return Sys_Desktop_Shortcut(target, name, written);
}

bool Shell_Open(const String& file_or_url, const String& shown)
{
    if (Sys_Shell_Open(file_or_url))
        return true;
    // The desktop's opener is xdg-open (package xdg-utils); without it nothing opens and nothing says so.
    Log_Write("[App] Shell:Open failed (xdg-open missing or not startable): " +
              (shown.empty() ? file_or_url : shown));
    return false;
}

bool File_Move(const String& source, const String& target)
{
    return Sys_File_Move(source, target, 1);
}

bool File_Delete(const String& file)
{
    return Sys_File_Delete(file, 1);
}

bool File_Copy(const String& source, const String& target)
{
    return Sys_File_Copy(source, target, false);
}

bool File_Exists(const String& file)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

bool Dir_Ensure(const String& folder)
{
    return Sys_Dir_Ensure(folder);
}

void Http_Stop()
{
    g_http_stopped = true;
}

void Http_Resume()
{
    g_http_stopped = false;
}

bool Http_Get_Lines(const String& url, std::vector<String>& lines)
{
    if (http_stopped())
        return false;
    VCL_XferHttp::THTTP h;
    h.URL_Request = url;
    h.XferType = VCL_XferHttp::xtText;
    apply_time_limit(h);
    try {
        h.SetActive(true);
    } catch (const std::exception&) {
        return false;
    }
    // A body cut short is no answer, however many of its lines arrived.
    if (!h.Succeeded() || !status_ok(h))
        return false;
    lines = h.Result_Text().Strings;
    return true;
}

bool Http_Get_File(const String& url, const String& file_name, int64_t max_bytes)
{
    if (http_stopped() || max_bytes <= 0)
        return false;
    static VCL_XferHttp::THTTP shared; // the unit's one file transfer component
    shared.HTTP().FileReplyCap = max_bytes;
    shared.URL_Request = url;
    shared.XferType = VCL_XferHttp::xtFile;
    shared.SetResult_File(file_name);
    apply_time_limit(shared);
    // The component writes beside the target and replaces it only with a complete 2xx reply, so a failed
    // download leaves whatever was there (an older design, a folder of that name) untouched.
    bool ok = false;
    try {
        shared.SetActive(true);
        ok = shared.Succeeded() && status_ok(shared);
        shared.SetActive(false);
    } catch (const std::exception&) {
        ok = false;
    }
    return ok && File_Exists(file_name);
}

bool Http_Post_Form(const String& url, const std::vector<String>& form, std::vector<String>& reply)
{
    if (http_stopped())
        return false;
    VCL_XferHttp::THTTP h;
    TStringList fields, answer;
    fields.Strings = form;
    apply_time_limit(h);
    try {
        h.Post_Form(url, fields, answer);
    } catch (const std::exception&) {
        return false;
    }
    if (!status_ok(h))
        return false;
    reply = answer.Strings;
    while (!reply.empty() && reply.back().empty())
        reply.pop_back();
    return true;
}

} // namespace shell_sys
