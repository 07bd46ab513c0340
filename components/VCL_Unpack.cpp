#include "VCL_Unpack.h"

#include "Unpack_Program.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

thread_local TUnpack_Cause t_cause = ucNone;
thread_local String t_error;

const char kStagingPrefix[] = ".Quillon_Unpack-";

String size_text(int64_t bytes)
{
    if (bytes % (int64_t(1) << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    return std::to_string(bytes >> 20) + " MiB";
}

String cause_text(TUnpack_Cause cause, const String& detail, const TUnpack_Limits& l)
{
    const String tail = detail.empty() ? String() : ": " + detail;
    switch (cause) {
    case ucNone:
        return String();
    case ucUnreadable:
        return "압축 파일을 읽을 수 없습니다" + tail;
    case ucCoder:
        return "풀지 않는 압축 방식이거나, 압축 방식이 허용된 것보다 많은 메모리를 요구합니다" + tail;
    case ucName:
        return "폴더 밖을 가리키는 이름이 있습니다" + tail;
    case ucLink:
        return "폴더 밖을 가리키는 링크나 특수 파일이 있습니다" + tail;
    case ucSize:
        return "풀린 크기가 허용된 크기를 넘습니다" + tail;
    case ucEntries:
        return "항목이 허용된 수(" + std::to_string(l.Max_Entries) + "개)보다 많습니다";
    case ucMemory:
        return "풀려면 허용된 메모리(" + size_text(l.Memory_Bytes) + ")보다 많은 메모리가 필요합니다";
    case ucTime:
        return "허용된 시간 안에 다 풀리지 않았습니다";
    case ucWrite:
        return "폴더에 쓸 수 없습니다" + tail;
    case ucStart:
        return "압축을 푸는 프로그램을 시작할 수 없습니다" + tail;
    case ucStopped:
        return "압축을 푸는 프로그램이 멈췄습니다" + tail;
    }
    return String();
}

bool set_failure(TUnpack_Cause cause, const String& detail, const TUnpack_Limits& l)
{
    t_cause = cause;
    t_error = cause_text(cause, detail, l);
    return false;
}

struct Fd
{
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
};

// Descriptors handed to the program are moved up, out of the way of the numbers its start gives them.
int high_fd(int fd)
{
    if (fd < 0 || fd >= 10)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

// The program's bytes in a sealed memory file, made once for the process; -1 when that cannot be had.
int program_fd()
{
    static const int fd = [] {
        size_t size = 0;
        const uint8_t* bytes = Unpack_Program_Bytes(size);
        int f = high_fd(::memfd_create("Quillon_Unpack", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (f < 0)
            return -1;
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(f, bytes + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ::close(f);
                return -1;
            }
            done += size_t(n);
        }
        if (::fcntl(f, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
            ::close(f);
            return -1;
        }
        return f;
    }();
    return fd;
}

// Staging folders of runs that ended without cleaning up (a killed program): any that nobody holds locked.
void sweep_staging(const fs::path& folder)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, kStagingPrefix, sizeof kStagingPrefix - 1) != 0)
            continue;
        const fs::path path = folder / e->d_name;
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0 || st.st_uid != ::geteuid() ||
            ::flock(dir.fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    ::closedir(d);
}

bool link_stays_inside(const fs::path& link)
{
    if (link.empty() || link.is_absolute())
        return false;
    for (const fs::path& part : link)
        if (part == "..")
            return false;
    return true;
}

// What the staging folder holds must be what the program may have made: files and folders, and for a flat
// unpack links that stay inside the folder. Anything else (the program went wrong) refuses the archive.
// A staged entry whose place in the folder holds another kind (a folder where a file goes) refuses it too,
// before anything is moved.
bool staged_fits(const fs::path& staged, const fs::path& target, bool flat, String& why)
{
    std::error_code ec;
    for (fs::directory_iterator it(staged, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path from = it->path(), to = target / from.filename();
        const fs::file_status s = fs::symlink_status(from, ec);
        const fs::file_status t = fs::status(to, ec);
        ec.clear();
        if (fs::is_symlink(s)) {
            const fs::path link = fs::read_symlink(from, ec);
            if (!flat || ec || !link_stays_inside(link)) {
                why = from.filename().string();
                return false;
            }
            if (fs::is_directory(fs::symlink_status(to, ec))) {
                why = to.string();
                return false;
            }
        } else if (fs::is_directory(s)) {
            if (flat || (fs::exists(t) && !fs::is_directory(t))) {
                why = to.string();
                return false;
            }
            if (fs::is_directory(t) && !staged_fits(from, to, flat, why))
                return false;
        } else if (fs::is_regular_file(s)) {
            if (fs::is_directory(fs::symlink_status(to, ec))) {
                why = to.string();
                return false;
            }
        } else {
            why = from.filename().string();
            return false;
        }
    }
    return !ec;
}

// Files replace what stands at their names; a folder is moved in whole where none stands, else merged.
bool move_in(const fs::path& staged, const fs::path& target, String& why)
{
    std::error_code ec;
    std::vector<fs::path> names;
    for (fs::directory_iterator it(staged, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename());
    if (ec) {
        why = staged.string();
        return false;
    }
    for (const fs::path& name : names) {
        const fs::path from = staged / name, to = target / name;
        if (fs::is_directory(fs::symlink_status(from, ec)) && fs::is_directory(fs::status(to, ec))) {
            if (!move_in(from, to, why))
                return false;
            continue;
        }
        if (::rename(from.c_str(), to.c_str()) != 0) {
            why = to.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

TUnpack_Cause cause_of(const String& word)
{
    static const struct
    {
        const char* word;
        TUnpack_Cause cause;
    } rows[] = {{"unreadable", ucUnreadable}, {"name", ucName},   {"link", ucLink},  {"size", ucSize},
                {"entries", ucEntries},       {"write", ucWrite}, {"start", ucStart}};
    for (const auto& r : rows)
        if (word == r.word)
            return r.cause;
    return ucUnreadable;
}

struct Child
{
    pid_t pid = -1;
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    int wait()
    {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                status = -1;
                break;
            }
        }
        pid = -1;
        return status;
    }
};

} // namespace

void Unpack_Refuse(TUnpack_Cause Cause, const String& Detail)
{
    set_failure(Cause, Detail, TUnpack_Limits());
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
    const TUnpack_Limits& l = Limits;
    std::error_code ec;
    const fs::path folder = Folder.empty() ? fs::path(".") : fs::path(Folder);
    // A folder made here for the unpack is taken away again when it fails, so that a refused package
    // leaves nothing where it would have gone.
    fs::path made;
    for (fs::path p = fs::absolute(folder, ec); !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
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
            for (fs::path p = fs::absolute(folder, e); !keep && !top.empty() && !p.empty();
                 p = p.parent_path()) {
                if (!fs::remove(p, e) || p == top)
                    break;
            }
        }
    } made_guard{made, folder};
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec))
        return set_failure(ucWrite, folder.string(), l);
    const fs::path archive = fs::absolute(Archive, ec);
    sweep_staging(folder);

    // The staging folder lives in the target folder, so the move in is a rename on one file system; the
    // lock tells a later run's sweep that this one is still at work.
    String staging = (folder / kStagingPrefix).string() + "XXXXXX";
    if (!::mkdtemp(staging.data()))
        return set_failure(ucWrite, folder.string() + ": " + std::strerror(errno), l);
    struct Staging
    {
        String path;
        Fd lock;
        ~Staging()
        {
            std::error_code e;
            fs::remove_all(path, e);
        }
    } stage{staging, Fd(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))};
    if (stage.lock.fd < 0 || ::flock(stage.lock.fd, LOCK_EX) != 0)
        return set_failure(ucWrite, staging, l);

    const int program = program_fd();
    if (program < 0)
        return set_failure(ucStart, std::strerror(errno), l);
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        return set_failure(ucStart, std::strerror(errno), l);
    Fd from_child(high_fd(pipe_fds[0])), to_parent(high_fd(pipe_fds[1]));
    if (from_child.fd < 0 || to_parent.fd < 0)
        return set_failure(ucStart, std::strerror(errno), l);

    const String kind = Format == ufZip ? "zip" : "7z";
    const int64_t cpu_seconds = std::max<int64_t>(1, (int64_t(l.Max_Ms) + 999) / 1000);
    const String args[] = {"Quillon_Unpack",
                           kind,
                           archive.string(),
                           staging,
                           std::to_string(l.Max_Total_Bytes),
                           std::to_string(l.Max_Entries),
                           std::to_string(l.Max_Ratio),
                           std::to_string(l.Ratio_Floor),
                           std::to_string(l.Memory_Bytes),
                           std::to_string(cpu_seconds)};
    std::vector<char*> argv;
    for (const String& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char locale[] = "LC_ALL=C.UTF-8";
    char* envp[] = {locale, nullptr};

    // posix_spawn, not fork: this program has many threads. Only the pipe and the program's own bytes
    // reach the child; it gets default signal handling whatever the caller blocked or ignored.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, program, 3);
    posix_spawn_file_actions_adddup2(&fa, to_parent.fd, 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&fa, 4);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    Child child;
    const int spawned = ::posix_spawn(&child.pid, "/proc/self/fd/3", &fa, &attr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        child.pid = -1;
        return set_failure(ucStart, std::strerror(spawned), l);
    }
    to_parent.reset();

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = start;
    bool timed_out = false, nomem = false, ok = false;
    TUnpack_Cause told = ucNone;
    String told_detail, pending;
    char buf[4096];
    for (;;) {
        const auto now = Clock::now();
        const auto ms = [&](auto d) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        };
        const int64_t left = std::min<int64_t>(l.Silence_Ms - ms(now - last), l.Max_Ms - ms(now - start));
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
            } else if (word == "fail" && told == ucNone) {
                const size_t s2 = rest.find(' ');
                told = cause_of(rest.substr(0, s2));
                told_detail = s2 == String::npos ? String() : rest.substr(s2 + 1);
            } else if (word == "ok") {
                ok = true;
            }
        }
    }
    const int status = child.wait();
    const bool exited_well = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!(ok && exited_well && !timed_out)) {
        // An allocation refused by the limit comes first: whatever failed after it failed for want of memory.
        if (nomem)
            return set_failure(ucMemory, String(), l);
        if (timed_out || (status >= 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU))
            return set_failure(ucTime, String(), l);
        if (told != ucNone)
            return set_failure(told, told_detail, l);
        if (status >= 0 && WIFSIGNALED(status))
            return set_failure(ucStopped, "signal " + std::to_string(WTERMSIG(status)), l);
        return set_failure(ucUnreadable, String(), l);
    }
    String why;
    if (!staged_fits(staging, folder, Format == ufZip, why))
        return set_failure(ucWrite, why, l);
    made_guard.keep = true;
    if (!move_in(staging, folder, why))
        return set_failure(ucWrite, why, l);
    return true;
}
