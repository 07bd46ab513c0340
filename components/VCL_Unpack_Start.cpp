// The unpacking program's start: from a sealed memory file of its carried bytes, or where memory files may
// not run, from a private copy on disk checked against them; and the child's end.
#include "VCL_Unpack_Inner.h"
#include "VCL_Unpack_Test.h"

#include "Unpack_Program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace unpack {

namespace {

std::mutex g_program_lock;
String g_test_program;
bool g_refuse_memory_files = false;
int g_memory_file = -2; // -2: not made yet; -1: cannot be had
int g_disk_copy = -2;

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

// Where memory files may not run: a copy in a folder of the user's own that only the user can write, read
// back and compared with the carried bytes before it is used, then unlinked: the descriptor is what runs.
int make_disk_copy()
{
    size_t size = 0;
    const uint8_t* bytes = Unpack_Program_Bytes(size);
    std::vector<String> bases;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/')
        bases.push_back(run);
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        bases.push_back(cache);
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        bases.push_back(String(home) + "/.cache");
    // The user's own temporary folder where one is named, else the system's.
    const char* tmp = std::getenv("TMPDIR");
    bases.push_back(tmp && *tmp == '/' ? tmp : "/tmp");
    for (const String& base : bases) {
        String dir = base + "/Quillon_Unpack-XXXXXX";
        if (!::mkdtemp(dir.data()))
            continue;
        struct stat st;
        const String file = dir + "/Quillon_Unpack";
        int fd = -1;
        if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 0077) == 0) {
            Fd out(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
            if (out.fd >= 0 && write_all(out.fd, bytes, size) && ::fsync(out.fd) == 0) {
                out.reset();
                fd = high_fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
                                !same_bytes(fd, bytes, size))) {
                    ::close(fd);
                    fd = -1;
                }
            }
        }
        ::unlink(file.c_str());
        ::rmdir(dir.c_str());
        if (fd >= 0)
            return fd;
    }
    return -1;
}

// ---- the child ----

// posix_spawn, not fork: this program has many threads (and the sanitizers know posix_spawn). Only the
// archive, the pipe, /dev/null, the staging tree and the program's own bytes (which it closes first thing)
// reach the child; it gets default signal handling whatever the caller blocked or ignored.
pid_t spawn(Spawn& s)
{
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
    const int rc = ::posix_spawn(&pid, "/proc/self/fd/4", &fa, &attr, s.argv, s.envp);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        s.error = rc;
        return -1;
    }
    return pid;
}

} // namespace

Child::~Child()
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        wait();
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
            if (s.error != EACCES && s.error != EPERM)
                return -1;
            ::close(g_memory_file);
            g_memory_file = -1;
        }
    }
    if (g_disk_copy == -2)
        g_disk_copy = make_disk_copy();
    if (g_disk_copy < 0) {
        if (why.empty())
            why = "no folder of the user's own takes its copy";
        return -1;
    }
    s.program = g_disk_copy;
    s.error = 0;
    const pid_t pid = spawn(s);
    if (pid < 0)
        why = errno_text(s.error);
    return pid;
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
}
