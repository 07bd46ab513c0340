// The unpacking program's start: from a sealed memory file of its carried bytes, or where memory files may
// not run, from a private copy on disk checked against them, in the first folder of the user's alone that
// lets it run; and the child's end.
#include "VCL_Unpack_Inner.h"
#include "VCL_Unpack_Test.h"

#include "Unpack_Program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace unpack {

namespace {

std::mutex g_program_lock;
String g_test_program;
bool g_refuse_memory_files = false;
int g_memory_file = -2; // -2: not made yet; -1: cannot be had
int g_disk_copy = -1;
TUnpack_Copy_Hook g_copy_hook;

void call_copy_hook(int folder, const char* name, bool compared)
{
    if (g_copy_hook)
        g_copy_hook(folder, name, compared);
}

// The program's bytes in a sealed memory file, asked for as executable where the kernel knows the flag
// (a kernel that makes memory files unexecutable by default would refuse to run it otherwise).
int make_memory_file()
{
#ifndef MFD_EXEC
    constexpr unsigned MFD_EXEC = 0x0010U;
#endif
    size_t size = 0;
    const uint8_t* bytes = Unpack_Program_Bytes(size);
    int f = ::memfd_create("Quillon_Unpack", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (f < 0 && errno == EINVAL)
        f = ::memfd_create("Quillon_Unpack", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    f = high_fd(f);
    if (f < 0)
        return -1;
    if (!write_all(f, bytes, size) ||
        ::fcntl(f, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(f);
        return -1;
    }
    return f;
}

bool same_bytes(int fd, const uint8_t* bytes, size_t size)
{
    std::vector<uint8_t> buf(1 << 16);
    size_t at = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return at == size;
        if (at + size_t(n) > size || std::memcmp(buf.data(), bytes + at, size_t(n)) != 0)
            return false;
        at += size_t(n);
    }
}

// The folders a copy on disk may take, in the order they are tried: the runtime folder (memory, gone at
// log-out), the cache, the temporary folder. Each is taken only when it is the user's alone.
std::vector<String> copy_bases()
{
    std::vector<String> bases;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/')
        bases.push_back(run);
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        bases.push_back(cache);
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        bases.push_back(String(home) + "/.cache");
    const char* tmp = std::getenv("TMPDIR");
    bases.push_back(tmp && *tmp == '/' ? tmp : "/tmp");
    return bases;
}

// Why a folder is not one that only the user can change, or empty when it is. A folder that another may
// write could have its entries renamed or replaced by links between any two steps made in it.
String not_the_users_alone(const struct stat& st, mode_t others)
{
    if (S_ISLNK(st.st_mode))
        return "a link";
    if (!S_ISDIR(st.st_mode))
        return "not a folder";
    if (st.st_uid != ::geteuid())
        return "another user's";
    if (st.st_mode & others)
        return "others may write it";
    return String();
}

constexpr char kCopyName[] = "Quillon_Unpack";

// A copy of the program's bytes in a folder made for it in Base, read back through the descriptor that then
// runs and compared with the carried bytes; its name and its folder are gone again when this returns, taken
// away through the folders' descriptors, so that nothing is removed through a name another could change.
// -1 with Why.
int make_disk_copy(const String& base, String& why)
{
    size_t size = 0;
    const uint8_t* bytes = Unpack_Program_Bytes(size);
    struct stat st;
    // The user's cache folder, not made yet, is made where the home is the user's alone.
    if (::lstat(base.c_str(), &st) != 0 && errno == ENOENT && base.size() > 7 &&
        base.compare(base.size() - 7, 7, "/.cache") == 0) {
        const String home = base.substr(0, base.size() - 7);
        struct stat h;
        if (::lstat(home.c_str(), &h) == 0 && not_the_users_alone(h, 0022).empty())
            ::mkdir(base.c_str(), 0700);
    }
    if (::lstat(base.c_str(), &st) != 0) {
        why = errno_text(errno);
        return -1;
    }
    if (!(why = not_the_users_alone(st, 0022)).empty())
        return -1;
    Fd at(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened;
    if (at.fd < 0 || ::fstat(at.fd, &opened) != 0) {
        why = errno_text(errno);
        return -1;
    }
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino ||
        !(why = not_the_users_alone(opened, 0022)).empty()) {
        if (why.empty())
            why = "changed while it was opened";
        return -1;
    }

    String name;
    for (int tries = 0;; ++tries) {
        uint8_t random[6];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
            why = errno_text(errno);
            return -1;
        }
        static const char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
        name = "Quillon_Unpack-";
        for (uint8_t r : random)
            name += kDigits[r & 63];
        if (::mkdirat(at.fd, name.c_str(), 0700) == 0)
            break;
        if (errno != EEXIST || tries == 100) {
            why = errno_text(errno);
            return -1;
        }
    }
    Fd dir(open_dir_at(at.fd, name.c_str()));
    Fd copy;
    why.clear();
    if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0)
        why = errno_text(errno);
    else
        why = not_the_users_alone(st, 0077);
    if (why.empty()) {
        Fd out(::openat(dir.fd, kCopyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
        if (out.fd < 0 || !write_all(out.fd, bytes, size) || ::fsync(out.fd) != 0) {
            why = errno_text(errno);
        } else {
            call_copy_hook(dir.fd, kCopyName, false);
            // Opened again through the descriptor, not the name: the file read back is the one written. Read
            // only, since a file open for writing may not be run.
            const String self = "/proc/self/fd/" + std::to_string(out.fd);
            copy.reset(high_fd(::open(self.c_str(), O_RDONLY | O_CLOEXEC)));
            out.reset();
            if (copy.fd < 0)
                why = errno_text(errno);
            else if (::fstat(copy.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
                     !same_bytes(copy.fd, bytes, size))
                why = "the copy read back is not the program";
            else
                call_copy_hook(dir.fd, kCopyName, true);
        }
    }
    if (dir.fd >= 0) {
        ::unlinkat(dir.fd, kCopyName, 0);
        dir.reset();
    }
    ::unlinkat(at.fd, name.c_str(), AT_REMOVEDIR);
    if (!why.empty())
        return -1;
    const int fd = copy.fd;
    copy.fd = -1;
    return fd;
}

// ---- the child ----

// posix_spawn, not fork: this program has many threads (and the sanitizers know posix_spawn). Only the
// archive, the pipe, /dev/null, the staging tree and the program's own bytes (which it closes first thing)
// reach the child; it gets default signal handling whatever the caller blocked or ignored.
pid_t spawn(Spawn& s)
{
    // The program ends when the thread that started it does; it compares its parent with this one, so
    // that a caller that died before the program could ask for that is seen too.
    const String parent = std::to_string(::getpid());
    std::vector<char*> argv;
    for (char** a = s.argv; a && *a; ++a)
        argv.push_back(*a);
    argv.push_back(const_cast<char*>(parent.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int i = 0; i < 4; ++i)
        posix_spawn_file_actions_adddup2(&fa, s.fds[i], i);
    posix_spawn_file_actions_adddup2(&fa, s.program, 4);
    posix_spawn_file_actions_addclosefrom_np(&fa, 5);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, "/proc/self/fd/4", &fa, &attr, argv.data(), s.envp);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        s.error = rc;
        return -1;
    }
    // Taken at once, before a handler of the caller's could reap the child and its number be reused.
    s.pidfd = high_fd(int(::syscall(SYS_pidfd_open, pid, 0)));
    return pid;
}

bool refused_to_run(int error)
{
    return error == EACCES || error == EPERM;
}

} // namespace

Child::~Child()
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        wait();
    }
}

bool Child::ended_within(int64_t ms)
{
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(ms, 0));
    const auto left = [&] {
        return std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    };
    if (pidfd.fd >= 0) {
        for (;;) {
            pollfd p{pidfd.fd, POLLIN, 0};
            const int r = ::poll(&p, 1, int(std::min<int64_t>(left(), 1000)));
            if (r > 0 || (r < 0 && errno != EINTR))
                return true;
            if (r == 0 && left() == 0)
                return false;
        }
    }
    // Without pidfds: asked again every few milliseconds, the child left in place for wait().
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
            if (errno == EINTR)
                continue;
            return true; // reaped by the caller's own handler
        }
        if (info.si_pid == pid)
            return true;
        if (left() == 0)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left(), 5)));
    }
}

int Child::wait()
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    pid = -1;
    pidfd.reset();
    return status;
}

pid_t start_program(Spawn& s, String& why)
{
    std::lock_guard<std::mutex> hold(g_program_lock);
    if (!g_test_program.empty()) {
        Fd program(high_fd(::open(g_test_program.c_str(), O_RDONLY | O_CLOEXEC)));
        if (program.fd < 0) {
            why = errno_text(errno);
            return -1;
        }
        s.program = program.fd;
        const pid_t pid = spawn(s);
        why = errno_text(s.error);
        return pid;
    }
    String memory_file;
    if (!g_refuse_memory_files) {
        if (g_memory_file == -2)
            g_memory_file = make_memory_file();
        if (g_memory_file >= 0) {
            s.program = g_memory_file;
            s.error = 0;
            const pid_t pid = spawn(s);
            if (pid > 0)
                return pid;
            why = errno_text(s.error);
            // Only a refusal to run it sends the unpack to the copy on disk.
            if (!refused_to_run(s.error))
                return -1;
            memory_file = why;
            ::close(g_memory_file);
            g_memory_file = -1;
        }
    }
    if (g_disk_copy >= 0) {
        s.program = g_disk_copy;
        s.error = 0;
        const pid_t pid = spawn(s);
        if (pid > 0)
            return pid;
        why = errno_text(s.error);
        if (!refused_to_run(s.error))
            return -1;
        // Its folder's file system was made noexec since: a copy elsewhere may still run.
        ::close(g_disk_copy);
        g_disk_copy = -1;
    }
    // A copy in each folder in turn, until one runs: a folder may let it be written and not run (noexec).
    String reasons;
    for (const String& base : copy_bases()) {
        String why_not;
        const int copy = make_disk_copy(base, why_not);
        if (copy >= 0) {
            s.program = copy;
            s.error = 0;
            const pid_t pid = spawn(s);
            if (pid > 0) {
                g_disk_copy = copy;
                return pid;
            }
            ::close(copy);
            if (!refused_to_run(s.error)) {
                why = base + ": " + errno_text(s.error);
                return -1;
            }
            why_not = "may not run from it: " + errno_text(s.error);
        }
        reasons += (reasons.empty() ? "" : "; ") + base + ": " + why_not;
    }
    why = "no folder of the user's own takes its copy: " + reasons;
    if (!memory_file.empty())
        why += " (a memory file: " + memory_file + ")";
    return -1;
}

} // namespace unpack

void Unpack_Test_Program(const String& File)
{
    std::lock_guard<std::mutex> hold(unpack::g_program_lock);
    unpack::g_test_program = File;
}

void Unpack_Test_Refuse_Memory_Files(bool Refuse)
{
    std::lock_guard<std::mutex> hold(unpack::g_program_lock);
    unpack::g_refuse_memory_files = Refuse;
    // Each test of the copy on disk makes its own, in the folders it names.
    if (unpack::g_disk_copy >= 0)
        ::close(unpack::g_disk_copy);
    unpack::g_disk_copy = -1;
}

void Unpack_Test_Copy_Hook(TUnpack_Copy_Hook Hook)
{
    std::lock_guard<std::mutex> hold(unpack::g_program_lock);
    unpack::g_copy_hook = std::move(Hook);
}
