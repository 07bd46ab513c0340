#include "VCL_Unpack.h"

#include "VCL_Debug.h"
#include "VCL_Unpack_Inner.h"
#include "VCL_Unpack_Test.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace unpack {

String errno_text(int e)
{
    return std::strerror(e);
}

int high_fd(int fd)
{
    if (fd < 0 || fd >= 10)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

int open_dir_at(int at, const char* name)
{
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

DIR* list_dir(int fd)
{
    const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d && listing >= 0)
        ::close(listing);
    return d;
}

bool write_all(int fd, const void* bytes, size_t size)
{
    const auto* b = static_cast<const uint8_t*>(bytes);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, b + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

namespace {

std::mutex g_hook_lock;
std::atomic<bool> g_hook_set{false};
TUnpack_Test_Hook g_hook;

} // namespace

int test_point(TUnpack_Test_Point point, size_t step, const String& name)
{
    if (!g_hook_set.load(std::memory_order_acquire))
        return 0;
    TUnpack_Test_Hook hook;
    {
        std::lock_guard<std::mutex> hold(g_hook_lock);
        hook = g_hook;
    }
    return hook ? hook(point, step, name) : 0;
}

} // namespace unpack

using namespace unpack;

void Unpack_Test_Hook(TUnpack_Test_Hook Hook)
{
    std::lock_guard<std::mutex> hold(g_hook_lock);
    g_hook = std::move(Hook);
    g_hook_set.store(bool(g_hook), std::memory_order_release);
}

namespace {

thread_local TUnpack_Cause t_cause = ucNone;
thread_local String t_error;
// The archive the unpack of this thread reads: the texts of an archive that cannot be read name it.
thread_local String t_archive;

String unreadable_name(const String& detail)
{
    return t_archive.empty() ? detail : t_archive;
}

String cause_text(TUnpack_Cause cause, const String& detail, const TUnpack_Limits& l)
{
    const String tail = detail.empty() ? String() : ": " + detail;
    switch (cause) {
    case ucNone:
        return String();
    case ucUnreadable:
        return "압축 파일이 손상되었거나 읽을 수 없습니다: " + unreadable_name(detail);
    case ucCoder:
        return "풀지 않는 압축 방식이거나, 압축 방식이 허용된 것보다 많은 메모리를 요구합니다" + tail;
    case ucName:
        return "폴더 밖을 가리키는 이름이 있습니다" + tail;
    case ucLink:
        return "폴더 밖을 가리키는 링크나 특수 파일이 있습니다" + tail;
    case ucSize: {
        // The program's refusal does not say whether the sum or the ratio was passed: both are named.
        String limit = Unpack_Size_Text(l.Max_Total_Bytes);
        if (l.Max_Ratio > 0)
            limit += ", " + Unpack_Size_Text(l.Ratio_Floor) + "를 넘으면 압축 파일 크기의 " +
                     std::to_string(l.Max_Ratio) + "배";
        return "풀린 크기가 허용된 크기(" + limit + ")를 넘습니다" + tail;
    }
    case ucEntries:
        return "항목이 허용된 수(" + std::to_string(l.Max_Entries) + "개)보다 많습니다";
    case ucMemory:
        return "풀려면 허용된 메모리(" + Unpack_Size_Text(l.Memory_Bytes) + ")보다 많은 메모리가 필요합니다";
    case ucTime:
        return "허용된 시간 안에 다 풀리지 않았습니다";
    case ucWrite:
        return "폴더에 쓸 수 없습니다" + tail;
    case ucStart:
        return "압축을 푸는 프로그램을 시작할 수 없습니다" + tail;
    case ucStopped:
        return "압축을 푸는 프로그램이 멈췄습니다" + tail;
    case ucDepth:
        // Unpack_Max_Depth counts the entry's own name: a file sits at most one folder less deep.
        return "폴더가 허용된 깊이(파일은 " + std::to_string(Unpack_Max_Depth - 1) + "단계, 폴더는 " +
               std::to_string(Unpack_Max_Depth) + "단계)보다 깊습니다" + tail;
    }
    return String();
}

// Whether the customer's text leaves the detail out: libarchive's own words on a damaged archive. Why the
// program could not start (each folder its copy was refused in) or how it ended stays in the text, for
// the one who has to mend the machine.
bool detail_for_the_log(TUnpack_Cause cause, const String& detail)
{
    return !detail.empty() && cause == ucUnreadable && detail != unreadable_name(detail);
}

// The log is the interface thread's: an unpack on another thread hands its line over.
void log_line(const String& line)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread())
        QMetaObject::invokeMethod(
            app, [line] { Log_Write(line); }, Qt::QueuedConnection);
    else
        Log_Write(line);
}

bool set_failure(TUnpack_Cause cause, const String& detail, const TUnpack_Limits& l)
{
    t_cause = cause;
    t_error = cause_text(cause, detail, l);
    if (detail_for_the_log(cause, detail))
        log_line("[Unpack] " + t_error + " (" + detail + ")");
    return false;
}

TUnpack_Cause cause_of(const String& word)
{
    static const struct
    {
        const char* word;
        TUnpack_Cause cause;
    } rows[] = {{"unreadable", ucUnreadable}, {"name", ucName},   {"link", ucLink},   {"size", ucSize},
                {"entries", ucEntries},       {"write", ucWrite}, {"start", ucStart}, {"depth", ucDepth}};
    for (const auto& r : rows)
        if (word == r.word)
            return r.cause;
    return ucStopped;
}

} // namespace

String Unpack_Size_Text(int64_t Bytes)
{
    static const struct
    {
        int shift;
        const char* unit;
    } units[] = {{30, " GiB"}, {20, " MiB"}, {10, " KiB"}};
    for (const auto& u : units)
        if (Bytes > 0 && Bytes % (int64_t(1) << u.shift) == 0)
            return std::to_string(Bytes >> u.shift) + u.unit;
    return std::to_string(Bytes) + " 바이트";
}

void Unpack_Refuse(TUnpack_Cause Cause, const String& Detail, const TUnpack_Limits& Limits)
{
    t_archive.clear();
    set_failure(Cause, Detail, Limits);
}

TUnpack_Cause Unpack_Last_Cause()
{
    return t_cause;
}

String Unpack_Last_Error()
{
    return t_error;
}

bool Unpack_Archive(const String& Archive, const String& Folder, TUnpack_Format Format,
                    const TUnpack_Limits& Limits, const std::function<void(int64_t)>& OnTotal,
                    const std::function<void(int64_t)>& OnDone)
{
    t_cause = ucNone;
    t_error.clear();
    t_archive = Archive;
    const TUnpack_Limits& l = Limits;
    std::error_code ec;
    // Without its empty and "." names: the parent of "n/sub/" is n, as that of "n/sub" is, not n/sub.
    fs::path folder;
    for (const fs::path& name : fs::path(Folder))
        if (!name.empty() && name != ".")
            folder /= name;
    if (folder.empty())
        folder = ".";
    // A folder made here for the unpack is taken away again when it fails, so that a refused package
    // leaves nothing where it would have gone. Only names known to be missing are made here: a dangling link
    // or one that cannot be looked at stays the user's.
    const fs::path whole = fs::absolute(folder, ec);
    fs::path made;
    for (fs::path p = whole; !p.empty() && fs::symlink_status(p, ec).type() == fs::file_type::not_found;
         p = p.parent_path()) {
        made = p;
        if (p == p.parent_path())
            break;
    }
    struct Made
    {
        fs::path top, folder;
        bool keep = false;
        ~Made()
        {
            std::error_code e;
            for (fs::path p = folder; !keep && !top.empty() && !p.empty(); p = p.parent_path()) {
                if (!fs::remove(p, e) || p == top)
                    break;
            }
        }
    } made_guard{made, whole};
    fs::create_directories(folder, ec);
    // The folder is the caller's to name; from here on everything is reached through its descriptor.
    Fd target(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (target.fd < 0)
        return set_failure(ucWrite, folder.string() + ": " + errno_text(errno), l);
    // Opened here and handed over, so that the program opens nothing by name. Not blocking on the open: a
    // pipe with no writer would hold this thread instead of the program's limits holding the program.
    Fd archive(high_fd(::open(Archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)));
    if (archive.fd < 0)
        return set_failure(ucUnreadable, Archive + ": " + errno_text(errno), l);
    ::fcntl(archive.fd, F_SETFL, ::fcntl(archive.fd, F_GETFL) & ~O_NONBLOCK);
    sweep_staging(target.fd);

    // The staging folder lives in the target folder, so the move in is a rename on one file system.
    String why;
    Staging stage;
    if (!make_staging(target.fd, stage, why))
        return set_failure(ucWrite, folder.string() + ": " + why, l);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return set_failure(ucStart, errno_text(errno), l);
    Fd from_child(high_fd(pipe_fds[0])), to_parent(high_fd(pipe_fds[1]));
    Fd null(high_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    if (from_child.fd < 0 || to_parent.fd < 0 || null.fd < 0)
        return set_failure(ucStart, errno_text(errno), l);

    const String kind = Format == ufZip ? "zip" : "7z";
    const int64_t cpu_seconds = std::max<int64_t>(1, (int64_t(l.Max_Ms) + 999) / 1000);
    const String args[] = {"Quillon_Unpack",
                           kind,
                           std::to_string(l.Max_Total_Bytes),
                           std::to_string(l.Max_Entries),
                           std::to_string(l.Max_Ratio),
                           std::to_string(l.Ratio_Floor),
                           std::to_string(l.Memory_Bytes),
                           std::to_string(cpu_seconds),
                           std::to_string(Unpack_Max_Depth)};
    std::vector<char*> argv;
    for (const String& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The zone as a rule, not a file: the program may not read /etc/localtime, and the C library would try
    // again for every entry's time.
    char locale[] = "LC_ALL=C.UTF-8", zone[] = "TZ=UTC0";
    char* envp[] = {locale, zone, nullptr};

    Spawn s;
    s.fds[0] = archive.fd;
    s.fds[1] = to_parent.fd;
    s.fds[2] = null.fd;
    s.fds[3] = stage.tree.fd;
    s.argv = argv.data();
    s.envp = envp;
    Child child;
    child.pid = start_program(s, why);
    child.pidfd.reset(s.pidfd);
    if (child.pid <= 0) {
        child.pid = -1;
        return set_failure(ucStart, why, l);
    }
    to_parent.reset();
    archive.reset();

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = start;
    bool timed_out = false, nomem = false, ok = false, after_ok = false;
    TUnpack_Cause told = ucNone;
    String told_detail, pending;
    char buf[4096];
    // What is left of the two limits: the silence since the last line, and the whole run.
    const auto ms_left = [&] {
        const auto now = Clock::now();
        const auto ms = [&](auto d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        return std::min<int64_t>(l.Silence_Ms - ms(now - last), l.Max_Ms - ms(now - start));
    };
    for (;;) {
        const int64_t left = ms_left();
        if (left <= 0) {
            timed_out = true;
            ::kill(child.pid, SIGKILL);
            break;
        }
        pollfd p{from_child.fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::min<int64_t>(left, 1000)));
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        const ssize_t n = ::read(from_child.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buf, size_t(n));
        // A line longer than any the program writes is not its own.
        if (pending.size() > 64 * 1024) {
            ::kill(child.pid, SIGKILL);
            break;
        }
        size_t at;
        while ((at = pending.find('\n')) != String::npos) {
            const String line = pending.substr(0, at);
            pending.erase(0, at + 1);
            last = Clock::now();
            if (ok)
                after_ok = true; // "ok" is the last word of a sound run
            const size_t space = line.find(' ');
            const String word = line.substr(0, space);
            const String rest = space == String::npos ? String() : line.substr(space + 1);
            if (word == "done" || word == "total") {
                const int64_t v = std::strtoll(rest.c_str(), nullptr, 10);
                const auto& report = word == "done" ? OnDone : OnTotal;
                if (report)
                    report(v);
            } else if (word == "nomem") {
                nomem = true;
            } else if (word == "fail") {
                if (told == ucNone) {
                    const size_t s2 = rest.find(' ');
                    told = cause_of(rest.substr(0, s2));
                    told_detail = s2 == String::npos ? String() : rest.substr(s2 + 1);
                }
            } else if (word == "ok") {
                ok = true;
            }
        }
    }
    // The end of its output is not the program's end: one that closed it and hangs is held to what is left
    // of the same limits, then ended, so that this thread never waits for it without one.
    if (!timed_out && !child.ended_within(ms_left())) {
        timed_out = true;
        ::kill(child.pid, SIGKILL);
    }
    const int status = child.wait();
    // A caller that has its children reaped unasked (SIGCHLD ignored), or that reaps every child itself,
    // leaves no status to be had: then the program's own last word decides, as it does anyway.
    const bool exited_well = status < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (!(ok && !after_ok && told == ucNone && !nomem && exited_well && !timed_out && pending.empty())) {
        // An allocation refused by the limit comes first: whatever failed after it failed for want of memory.
        if (nomem)
            return set_failure(ucMemory, String(), l);
        if (timed_out || (status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU))
            return set_failure(ucTime, String(), l);
        if (told != ucNone)
            return set_failure(told, told_detail, l);
        if (status >= 0 && WIFSIGNALED(status))
            return set_failure(ucStopped, "signal " + std::to_string(WTERMSIG(status)), l);
        // 127 is the loader's word for a program that could not be started (a library missing).
        if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127)
            return set_failure(ucStart, "exit 127", l);
        return set_failure(
            ucStopped,
            status >= 0 && WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : String(), l);
    }

    Refusal refusal;
    bool kept = false;
    made_guard.keep = true;
    if (!move_staged(target.fd, stage, Format == ufZip, l, refusal, kept)) {
        // What the move could not put back stays in the staging, with its record, for the next run there.
        stage.keep = kept;
        made_guard.keep = kept;
        String detail = (folder / refusal.detail).string();
        if (kept)
            detail += "; 되돌리지 못한 파일은 " + (folder / stage.name).string() +
                      "에 남아 있으며, 다음에 이 폴더에 풀 때 되돌립니다";
        return set_failure(refusal.cause, detail, l);
    }
    return true;
}
