/*
 * Answers each question about the machine, the desktop session or the process afresh from Qt, the
 * environment, /proc or a Linux system call. The one thing kept between calls is the browser
 * version, stored by its setter without a lock. The folder functions return a path as text and
 * neither create the folder nor check that it exists. A query that fails ends in a fallback value,
 * not in an error.
 */
#include "Host.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <thread>
#include <unistd.h>

namespace {

String env_dir(const char* var, const char* home_relative)
{
    // A relative value is ignored, so it cannot shift with the working directory. With the
    // variable unset and HOME=/home/u, "/.local/share" gives /home/u/.local/share.
    if (const char* v = std::getenv(var); v && *v == '/')
        return v;
    const char* h = std::getenv("HOME");
    return String(h && *h ? h : "/tmp") + home_relative;
}

String qt_location(QStandardPaths::StandardLocation loc)
{
    QString p = QStandardPaths::writableLocation(loc);
    return p.toStdString();
}

} // namespace

int Host_Screen_Bits()
{
    // The cast gives null both without an application object and with a console-only one; asking
    // for a screen needs the graphical one.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 32;
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->depth() : 32;
}

String Host_OS_Pretty_Name()
{
    return QSysInfo::prettyProductName().toStdString();
}

namespace {
// Set while the process starts (before the application object), read later on the interface thread. Made on
// first use: the engine's part may set it from a static initialiser of another file.
String& browser_version()
{
    static String version;
    return version;
}
} // namespace

String Host_Browser_Version()
{
    return browser_version();
}

void Host_Set_Browser_Version(const String& version)
{
    browser_version() = version;
}

String Host_Desktop_Folder()
{
    return qt_location(QStandardPaths::DesktopLocation);
}
String Host_Documents_Folder()
{
    return qt_location(QStandardPaths::DocumentsLocation);
}

String Host_Temp_Folder()
{
    if (const char* t = std::getenv("TMPDIR"); t && *t == '/')
        return t;
    return "/tmp";
}

String Host_Data_Home()
{
    return env_dir("XDG_DATA_HOME", "/.local/share");
}
String Host_State_Home()
{
    return env_dir("XDG_STATE_HOME", "/.local/state");
}

String Host_CPU_Model()
{
    std::ifstream in("/proc/cpuinfo");
    String line;
    while (std::getline(in, line)) {
        // Finding the key at position 0 is a prefix test. The first such line with a colon ends
        // the search, so one core speaks for all: "model name\t: ABC" gives "ABC".
        if (line.rfind("model name", 0) == 0 || line.rfind("Processor", 0) == 0) {
            size_t c = line.find(':');
            if (c == String::npos)
                continue;
            String v = line.substr(c + 1);
            size_t b = v.find_first_not_of(" \t");
            return b == String::npos ? String() : v.substr(b);
        }
    }
    return String();
}

uint64_t Host_RAM_Bytes()
{
    struct sysinfo si
    {
    };
    if (::sysinfo(&si) != 0)
        return 0;
    // totalram counts units of mem_unit bytes; widening before the multiplication keeps the
    // product from wrapping where unsigned long has 32 bits.
    return static_cast<uint64_t>(si.totalram) * si.mem_unit;
}

unsigned Host_Usable_Cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<unsigned>(n);
    }
    // hardware_concurrency may return 0 when the count is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

// Niceness 0 becomes 5, and 17 stops at 19, the weakest level. Each further call on the same
// thread lowers it again.
void Host_Background_Thread()
{
    // On Linux a thread has a niceness of its own, addressed by its thread id.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    // -1 is also a valid niceness, so only errno, cleared beforehand, tells a failure from it.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (now == -1 && errno != 0)
        return;
    ::setpriority(PRIO_PROCESS, tid, std::min(19, now + 5));
}
