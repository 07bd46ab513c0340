// Programs and the shell: start and wait with the message pump, end by name, open with the desktop, the
// desktop launcher.
#include "_xSystem_Win_Services.h"

#include "Application.h"
#include "Process.h"
#include "_xSystem_Win.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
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

bool Sys_Desktop_Shortcut(const String& Target, const String& Name)
{
    String desktop = Sys_Special_Folder(4);
    while (desktop.size() > 1 && desktop.back() == '/')
        desktop.pop_back();
    // The name becomes a file name in the desktop folder; a '/' in it must not reach another folder.
    String file_name = Name;
    for (char& c : file_name)
        if (c == '/')
            c = '_';
    const String path = desktop + "/" + file_name + ".desktop";
    size_t slash = Target.rfind('/');
    const String work = slash == String::npos ? String() : Target.substr(0, slash);

    String text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + desktop_value(Name) + "\n";
    text += "Exec=" + desktop_exec_quote(Target) + "\n";
    if (!work.empty())
        text += "Path=" + desktop_value(work) + "\n";
    text += "Terminal=false\n";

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
