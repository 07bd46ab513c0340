#include "Process.h"

#include "FdIo.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool is_executable_file(const String& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

String find_on_path(const String& name)
{
    if (name.find('/') != String::npos)
        return is_executable_file(name) ? name : String();
    const char* path = ::getenv("PATH");
    String p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == String::npos)
            end = p.size();
        String dir = p.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        String cand = dir + "/" + name;
        if (is_executable_file(cand))
            return cand;
        start = end + 1;
    }
    return String();
}

String read_small_file(const String& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return String();
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? String(buf, static_cast<size_t>(n)) : String();
}

// Closes every descriptor from first up to (not including) end, in a child between fork and exec:
// close_range where the kernel has it, else one close per number below the descriptor limit the parent
// read (sysconf is not async-signal-safe).
void close_from(unsigned first, unsigned end, long limit)
{
    if (first >= end)
        return;
    if (::close_range(first, end - 1, 0) == 0)
        return;
    const long last = end == ~0U ? limit : std::min<long>(limit, end);
    for (long fd = first; fd < last; ++fd)
        ::close(static_cast<int>(fd));
}

// Starts argv[0] in a process nobody waits for: the child of a child that ends at once, so init adopts it.
// The arguments go over as the bytes they are (a file name need not be UTF-8). pid is the started
// process's; false when it could not be started, its exec's failure included. Only async-signal-safe calls
// run between fork and exec: the caller may have threads. The started program gets standard input, output
// and error and no other descriptor of ours: Quillon holds dozens (the browser engine's sockets and files
// among them) and not all are close-on-exec.
bool spawn_detached(std::vector<String> argv_s, pid_t& pid)
{
    pid = 0;
    std::vector<char*> argv;
    for (String& a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const long fd_limit = std::max(::sysconf(_SC_OPEN_MAX), 1024L);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    const pid_t mid = ::fork();
    if (mid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (mid == 0) {
        ::close(fds[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            // The report pipe stays until the exec closes it.
            const unsigned report = static_cast<unsigned>(fds[1]);
            close_from(3, report, fd_limit);
            close_from(std::max(3U, report + 1), ~0U, fd_limit);
            ::execve(argv[0], argv.data(), environ);
            const int err = errno;
            (void)!::write(fds[1], &err, sizeof err);
            ::_exit(127);
        }
        (void)!::write(fds[1], &child, sizeof child);
        ::_exit(child < 0 ? 1 : 0);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(mid, &status, 0) < 0 && errno == EINTR) {
    }
    // The started pid, then nothing once its exec has closed the pipe, or the exec's errno.
    pid_t child = -1;
    int err = 0;
    bool ok = Fd_Read_All(fds[0], &child, sizeof child) && child > 0;
    if (ok && Fd_Read_All(fds[0], &err, sizeof err))
        ok = false;
    ::close(fds[0]);
    if (ok)
        pid = child;
    return ok;
}

// An address with a scheme (RFC 3986: a letter, then letters, digits, '+', '-' or '.', then ':'), which can
// never begin with '-'.
bool has_scheme(const String& target)
{
    if (target.empty() || !std::isalpha(static_cast<unsigned char>(target[0])))
        return false;
    for (const char c : target) {
        if (c == ':')
            return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// What the opener is given for target: an address as it is, anything else as an absolute path (or "./" in
// front when the current folder cannot be told), so that a photo called "-rf.jpg" or "--help" reaches
// xdg-open, and the program it hands over to, as a name and never as an option. A file that is there is a
// file even when its name looks like an address.
String opener_operand(const String& target)
{
    if (target.empty() || target[0] == '/')
        return target;
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 && has_scheme(target))
        return target;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) && cwd[0] == '/')
        return String(cwd) + (cwd[1] ? "/" : "") + target;
    return "./" + target;
}

String base_name(const String& path)
{
    size_t slash = path.rfind('/');
    return slash == String::npos ? path : path.substr(slash + 1);
}

} // namespace

std::vector<String> Process_Split_Args(const String& parameters)
{
    std::vector<String> out;
    String cur;
    bool in_token = false, quoted = false;
    for (size_t i = 0; i < parameters.size(); ++i) {
        char c = parameters[i];
        if (quoted) {
            if (c == '\\' && i + 1 < parameters.size() && parameters[i + 1] == '"') {
                cur += '"';
                ++i;
            } else if (c == '"')
                quoted = false;
            else
                cur += c;
        } else if (c == '"') {
            quoted = true;
            in_token = true;
        } else if (c == ' ' || c == '\t') {
            if (in_token)
                out.push_back(cur);
            cur.clear();
            in_token = false;
        } else {
            cur += c;
            in_token = true;
        }
    }
    if (in_token)
        out.push_back(cur);
    return out;
}

bool Process_Start(const String& file, const std::vector<String>& args, bool watched, pid_t& pid)
{
    pid = 0;
    String exe = find_on_path(file);
    std::vector<String> argv_s;
    if (exe.empty()) {
        // A document or an address: the desktop's opener decides which program shows it.
        struct stat st;
        if (::stat(file.c_str(), &st) != 0 && file.find("://") == String::npos)
            return false;
        exe = find_on_path("xdg-open");
        if (exe.empty())
            return false;
        argv_s = {exe, opener_operand(file)};
    } else {
        argv_s.push_back(exe);
        argv_s.insert(argv_s.end(), args.begin(), args.end());
    }
    if (!watched)
        return spawn_detached(argv_s, pid);
    std::vector<char*> argv;
    for (String& a : argv_s)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // As the detached start: the program gets standard input, output and error, none of our descriptors.
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0)
        return false;
    bool ok = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
              ::posix_spawn(&pid, argv_s[0].c_str(), &actions, nullptr, argv.data(), environ) == 0;
    ::posix_spawn_file_actions_destroy(&actions);
    if (!ok)
        pid = 0;
    return ok;
}

bool Process_Running(pid_t pid, int& exit_code)
{
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0)
        return true;
    if (r == pid) {
        exit_code =
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return false;
    }
    if (r < 0 && errno == EINTR)
        return true;
    exit_code = -1; // not our child, or already reaped
    return false;
}

bool Process_Own_Entry(pid_t pid, ProcessEntry& entry)
{
    entry = ProcessEntry();
    if (pid <= 1 || pid == ::getpid())
        return false;
    const String dir = "/proc/" + std::to_string(pid);
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::getuid())
        return false;
    entry.Pid = pid;
    char link[4096];
    ssize_t n = ::readlink((dir + "/exe").c_str(), link, sizeof link - 1);
    if (n > 0) {
        entry.ExePath.assign(link, static_cast<size_t>(n));
        const char* deleted = " (deleted)";
        if (entry.ExePath.size() > std::strlen(deleted) &&
            entry.ExePath.compare(entry.ExePath.size() - std::strlen(deleted), String::npos, deleted) == 0)
            entry.ExePath.resize(entry.ExePath.size() - std::strlen(deleted));
        entry.ExeName = base_name(entry.ExePath);
        return true;
    }
    String cmd = read_small_file(dir + "/cmdline");
    String argv0 = cmd.substr(0, cmd.find('\0'));
    if (argv0.empty())
        return false; // kernel threads and processes that have gone
    entry.ExeName = base_name(argv0);
    return true;
}

std::vector<ProcessEntry> Process_List_Own()
{
    std::vector<ProcessEntry> out;
    DIR* d = ::opendir("/proc");
    if (!d)
        return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        if (!end || *end != '\0' || pid <= 1)
            continue;
        ProcessEntry p;
        if (Process_Own_Entry(static_cast<pid_t>(pid), p))
            out.push_back(std::move(p));
    }
    ::closedir(d);
    return out;
}

uint64_t Process_Start_Time(pid_t pid)
{
    if (pid <= 0)
        return 0;
    const String stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold blanks and parentheses: the fields are counted from its closing one.
    const size_t close = stat.rfind(')');
    if (close == String::npos)
        return 0;
    const char* s = stat.c_str() + close + 1;
    for (int field = 2; field < 22 && *s;) {
        while (*s == ' ')
            ++s;
        if (++field == 22)
            break;
        while (*s && *s != ' ')
            ++s;
    }
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s, &end, 10);
    return end != s ? uint64_t(v) : 0;
}

bool Process_Kill(pid_t pid)
{
    // Never this process, and never the session's init: a name clash must not take the system down.
    if (pid <= 1 || pid == ::getpid())
        return false;
    // The owner is checked again right before the signal; kill() itself refuses other users' processes.
    struct stat st;
    String dir = "/proc/" + std::to_string(pid);
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::getuid())
        return false;
    return ::kill(pid, SIGKILL) == 0;
}

bool Shell_Open_Default(const String& target)
{
    String opener = find_on_path("xdg-open");
    if (opener.empty())
        return false;
    pid_t pid = 0;
    return spawn_detached({opener, opener_operand(target)}, pid);
}
