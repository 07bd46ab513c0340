// Programs and the shell: start and wait with the message pump, end by name, open with the desktop, the
// desktop launcher.
#include "_xSystem_Win_Services.h"

#include "Application.h"
#include "Host.h"
#include "Process.h"
#include "_xSystem_Win.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Quoting of one argument of a launcher's Exec key.
String desktop_exec_quote(const String& arg)
{
    String out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        // A lone '%' starts a field code the launcher would replace with file names or drop.
        if (c == '%')
            out += '%';
        out += c;
    }
    out += '"';
    // The key's value is itself unescaped once when read, so each backslash is doubled again.
    String escaped;
    for (char c : out) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// A string value of a launcher: line breaks and backslashes escaped.
String desktop_value(const String& s)
{
    String out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

bool app_closing()
{
    return QCoreApplication::instance() == nullptr || QCoreApplication::closingDown();
}

} // namespace

bool Sys_Run_And_Wait(const String& FileName, const String& Parameters, RunShow /*Show*/, RunWait Wait)
{
    // Every program here has its own window or none; the start-hidden request has no counterpart.
    pid_t pid = 0;
    const bool wait = Wait == RunWait::UntilEnd;
    if (!Process_Start(FileName, Process_Split_Args(Parameters), wait, pid))
        return false;
    if (!wait)
        return true;
    int code = 0;
    while (Process_Running(pid, code)) {
        if (app_closing())
            break;
        Application_ProcessMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool Sys_Shell_Open(const String& FileNameOrAddress)
{
    return Shell_Open_Default(FileNameOrAddress);
}

bool Sys_Kill_Process(const String& ExeName)
{
    bool result = false;
    for (const ProcessEntry& p : Process_List_Own()) {
        if (strcasecmp(p.ExeName.c_str(), ExeName.c_str()) == 0 ||
            (!p.ExePath.empty() && strcasecmp(p.ExePath.c_str(), ExeName.c_str()) == 0))
            result = Process_Kill(p.Pid);
    }
    return result;
}

namespace {

bool write_launcher(const String& path, const String& text)
{
    const String tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    // Desktops start only launchers that are marked executable.
    ok = ok && ::chmod(tmp.c_str(), 0755) == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(tmp.c_str());
    return ok;
}

} // namespace

bool Sys_Desktop_Shortcut(const String& Target, const String& Name, std::vector<String>* Written)
{
    if (Written)
        Written->clear();
    // The Exec key ends at the line break: a second line would be a key of its own.
    for (unsigned char c : Target)
        if (c < 0x20 || c == 0x7F)
            return false;
    // The name becomes a file name; a '/' in it must not reach another folder.
    String file_name = Name;
    for (char& c : file_name)
        if (c == '/' || c == '\n' || c == '\r')
            c = '_';
    size_t slash = Target.rfind('/');
    const String work = slash == String::npos ? String() : Target.substr(0, slash);

    String text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + desktop_value(Name) + "\n";
    text += "Exec=" + desktop_exec_quote(Target) + "\n";
    if (!work.empty())
        text += "Path=" + desktop_value(work) + "\n";
    text += "Terminal=false\n";

    // The applications menu is where a Linux desktop looks for programs; it is made when missing.
    const String menu = Host_Data_Home() + "/applications";
    std::error_code ec;
    std::filesystem::create_directories(menu, ec);
    const String menu_file = menu + "/" + file_name + ".desktop";
    const bool ok = write_launcher(menu_file, text);
    if (ok && Written)
        Written->push_back(menu_file);
    // A desktop folder is used only when the user has one; it is not made here.
    String desktop = Host_Desktop_Folder();
    while (desktop.size() > 1 && desktop.back() == '/')
        desktop.pop_back();
    if (!desktop.empty() && std::filesystem::is_directory(desktop, ec)) {
        const String desk_file = desktop + "/" + file_name + ".desktop";
        if (write_launcher(desk_file, text) && Written)
            Written->push_back(desk_file);
    }
    return ok;
}
