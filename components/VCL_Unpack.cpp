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
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

namespace fs = std::filesystem;

namespace {

thread_local TUnpack_Cause t_cause = ucNone;
thread_local String t_error;

// A staging folder: .Quillon_Unpack-XXXXXX in the target folder, holding the marker (written only once the
// folder is locked, so that a sweep never takes one being made), tree/ (what the program unpacks, and the
// only place it may touch) and, while a move needs it, what the move displaced.
const char kStagingPrefix[] = ".Quillon_Unpack-";
const char kMarker[] = "made-by-Quillon";
const char kMarkerText[] = "a staging folder of Quillon's unpacking\n";
const char kTree[] = "tree";
const char kDisplaced[] = "displaced";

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
        return "압축 파일이 손상되었거나 읽을 수 없습니다" + tail;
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
    case ucDepth:
        return "폴더가 허용된 깊이(" + std::to_string(Unpack_Max_Depth) + "단계)보다 깊습니다" + tail;
    }
    return String();
}

bool set_failure(TUnpack_Cause cause, const String& detail, const TUnpack_Limits& l)
{
    t_cause = cause;
    t_error = cause_text(cause, detail, l);
    return false;
}

String errno_text(int e)
{
    return std::strerror(e);
}

struct Fd
{
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            reset(o.fd);
            o.fd = -1;
        }
        return *this;
    }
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

int open_dir_at(int at, const char* name)
{
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// ---- the program to run ----

std::mutex g_program_lock;
String g_test_program;
bool g_refuse_memory_files = false;
int g_memory_file = -2; // -2: not made yet; -1: cannot be had
int g_disk_copy = -2;

bool write_all(int fd, const uint8_t* bytes, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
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

struct Spawn
{
    int program = -1;
    int fds[4] = {-1, -1, -1, -1}; // what becomes 0..3 in the child; the program becomes 4
    char** argv = nullptr;
    char** envp = nullptr;
    int error = 0;
};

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

struct Child
{
    pid_t pid = -1;
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            wait();
        }
    }
    // The status, or -1 when there is none to be had.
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

// Starts the program from the memory file, else from the checked copy on disk; the one that ran is kept
// for the process.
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

// ---- folders through descriptors ----

// Removes what the folder at Fd holds, never following a link; false when something stayed (deeper than
// any unpack makes, or not removable).
bool remove_contents(int fd, int depth)
{
    const int listing = ::dup(fd);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0)
            ::close(listing);
        return false;
    }
    bool all = true;
    std::vector<String> dirs;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        if (::unlinkat(fd, e->d_name, 0) == 0)
            continue;
        if (errno == EISDIR || errno == EPERM)
            dirs.push_back(e->d_name);
        else if (errno != ENOENT)
            all = false;
    }
    ::closedir(d);
    for (const String& name : dirs) {
        Fd sub(open_dir_at(fd, name.c_str()));
        if (sub.fd < 0 || depth > Unpack_Max_Depth + 4 || !remove_contents(sub.fd, depth + 1) ||
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0)
            all = false;
    }
    return all;
}

// Removes the folder Name in At whose open descriptor is Fd: its contents through Fd, then the name only
// while it is still that folder.
void remove_folder(int at, const String& name, int fd)
{
    remove_contents(fd, 0);
    struct stat a, b;
    if (::fstat(fd, &a) == 0 && ::fstatat(at, name.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
}

bool has_marker(int dir)
{
    Fd m(::openat(dir, kMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (m.fd < 0 || ::fstat(m.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size != off_t(sizeof kMarkerText - 1))
        return false;
    char text[sizeof kMarkerText] = {};
    return ::pread(m.fd, text, sizeof kMarkerText - 1, 0) == ssize_t(sizeof kMarkerText - 1) &&
           std::memcmp(text, kMarkerText, sizeof kMarkerText - 1) == 0;
}

// Staging folders of runs that ended without cleaning up (a killed program): those of this user that
// carry the marker and that nobody holds locked. A folder of another's, renamed to look like one, has no
// marker of the user's own.
void sweep_staging(int folder)
{
    const int listing = ::dup(folder);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    std::vector<String> names;
    while (const dirent* e = ::readdir(d))
        if (std::strncmp(e->d_name, kStagingPrefix, sizeof kStagingPrefix - 1) == 0)
            names.push_back(e->d_name);
    ::closedir(d);
    for (const String& name : names) {
        Fd dir(open_dir_at(folder, name.c_str()));
        struct stat st;
        if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0 || st.st_uid != ::geteuid() ||
            ::flock(dir.fd, LOCK_EX | LOCK_NB) != 0 || !has_marker(dir.fd))
            continue;
        remove_folder(folder, name, dir.fd);
    }
}

struct Staging
{
    int folder = -1; // the target folder's descriptor, not owned
    String name;
    Fd dir, tree;
    ~Staging()
    {
        if (dir.fd >= 0)
            remove_folder(folder, name, dir.fd);
    }
};

// Made under a name of its own, locked, and only then marked: a sweep takes no folder that lacks the mark,
// and cannot lock one that has it while its run lives.
bool make_staging(int folder, Staging& s, String& why)
{
    static std::atomic<uint64_t> counter{0};
    std::random_device rd;
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    s.folder = folder;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const uint64_t r = (uint64_t(rd()) << 32 | rd()) ^ counter.fetch_add(0x9E3779B97F4A7C15ULL);
        String name = kStagingPrefix;
        for (int i = 0; i < 6; ++i)
            name += letters[(r >> (i * 6)) % (sizeof letters - 1)];
        if (::mkdirat(folder, name.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            why = errno_text(errno);
            return false;
        }
        s.name = name;
        s.dir.reset(open_dir_at(folder, name.c_str()));
        struct stat st;
        if (s.dir.fd < 0 || ::fstat(s.dir.fd, &st) != 0 || st.st_uid != ::geteuid() ||
            ::flock(s.dir.fd, LOCK_EX) != 0) {
            why = errno_text(errno);
            s.dir.reset();
            return false;
        }
        Fd mark(::openat(s.dir.fd, kMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (mark.fd < 0 ||
            !write_all(mark.fd, reinterpret_cast<const uint8_t*>(kMarkerText), sizeof kMarkerText - 1) ||
            ::mkdirat(s.dir.fd, kTree, 0700) != 0 || ::mkdirat(s.dir.fd, kDisplaced, 0700) != 0) {
            why = errno_text(errno);
            return false;
        }
        s.tree.reset(high_fd(open_dir_at(s.dir.fd, kTree)));
        if (s.tree.fd < 0) {
            why = errno_text(errno);
            return false;
        }
        return true;
    }
    why = "no free name";
    return false;
}

// ---- what was staged, and its move in ----

// A staged folder: its parent and name, so that a path can be told and a folder opened again from the top
// without keeping a descriptor for each. Steps name only those that merge (stand on both sides).
struct Dir
{
    int parent;
    String name;
};

struct Step
{
    int dir; // index into the folders; 0 is the top
    String name;
    bool replaces; // something stands at the name in the target
};

struct Plan
{
    std::vector<Dir> dirs{{-1, String()}};
    std::vector<Step> steps;
};

String relative_path(const Plan& p, int dir, const String& name)
{
    std::vector<const String*> parts;
    for (int d = dir; d > 0; d = p.dirs[size_t(d)].parent)
        parts.push_back(&p.dirs[size_t(d)].name);
    String out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        out += **it + "/";
    return out + name;
}

bool link_stays_inside(const String& link)
{
    if (link.empty() || link[0] == '/')
        return false;
    size_t at = 0;
    while (at <= link.size()) {
        const size_t end = link.find('/', at);
        const String part = link.substr(at, end == String::npos ? String::npos : end - at);
        if (part == "..")
            return false;
        if (end == String::npos)
            break;
        at = end + 1;
    }
    return true;
}

struct Refusal
{
    TUnpack_Cause cause = ucNone;
    String detail;
};

// What the staging holds must be what a sound unpack makes: files of one link each and folders, and for a
// flat unpack links that stay inside the folder. Anything else (the program went wrong) refuses the archive.
// A staged entry whose place in the target holds another kind (a folder where a file goes, a link or a file
// where a folder merges) refuses it too, before anything is moved. Target is -1 under a folder that moves in
// whole. Nothing is opened through a link on either side.
bool plan_dir(int staged, int target, int dir, int depth, bool flat, Plan& plan, Refusal& r)
{
    const int listing = ::dup(staged);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0)
            ::close(listing);
        r = {ucWrite, errno_text(errno)};
        return false;
    }
    std::vector<std::pair<String, bool>> folders; // name, whether it merges
    bool ok = true;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const String name = e->d_name;
        struct stat s, t;
        if (::fstatat(staged, e->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0) {
            r = {ucWrite, relative_path(plan, dir, name)};
            ok = false;
            break;
        }
        const bool there = target >= 0 && ::fstatat(target, e->d_name, &t, AT_SYMLINK_NOFOLLOW) == 0;
        if (S_ISLNK(s.st_mode)) {
            char link[4096];
            const ssize_t n = ::readlinkat(staged, e->d_name, link, sizeof link - 1);
            if (!flat || n <= 0 || !link_stays_inside(String(link, size_t(n)))) {
                r = {ucLink, relative_path(plan, dir, name)};
                ok = false;
                break;
            }
        } else if (S_ISREG(s.st_mode)) {
            // A second link is a file that also stands elsewhere, outside what was unpacked.
            if (s.st_nlink != 1) {
                r = {ucLink, relative_path(plan, dir, name)};
                ok = false;
                break;
            }
        } else if (S_ISDIR(s.st_mode)) {
            if (flat || depth >= Unpack_Max_Depth) {
                r = {flat ? ucLink : ucDepth, relative_path(plan, dir, name)};
                ok = false;
                break;
            }
            if (there && !S_ISDIR(t.st_mode)) {
                r = {ucWrite, relative_path(plan, dir, name)};
                ok = false;
                break;
            }
            folders.emplace_back(name, there);
            if (there)
                continue; // merged: its own entries are the steps
        } else {
            r = {ucLink, relative_path(plan, dir, name)};
            ok = false;
            break;
        }
        if (there && S_ISDIR(t.st_mode) && !S_ISDIR(s.st_mode)) {
            r = {ucWrite, relative_path(plan, dir, name)};
            ok = false;
            break;
        }
        if (target >= 0)
            plan.steps.push_back({dir, name, there});
    }
    ::closedir(d);
    if (!ok)
        return false;
    for (const auto& [name, merges] : folders) {
        Fd sub_staged(open_dir_at(staged, name.c_str()));
        Fd sub_target(merges ? open_dir_at(target, name.c_str()) : -1);
        if (sub_staged.fd < 0 || (merges && sub_target.fd < 0)) {
            r = {ucWrite, relative_path(plan, dir, name) + ": " + errno_text(errno)};
            return false;
        }
        // The merge writes into the folder: one that refuses it refuses the archive before a move.
        if (merges && ::faccessat(sub_target.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
            r = {ucWrite, relative_path(plan, dir, name) + ": " + errno_text(errno)};
            return false;
        }
        // Folders that move in whole are listed too, for the paths of refusals under them; steps name
        // merged ones only.
        plan.dirs.push_back({dir, name});
        const int sub_dir = int(plan.dirs.size() - 1);
        if (!plan_dir(sub_staged.fd, sub_target.fd, sub_dir, depth + 1, flat, plan, r))
            return false;
    }
    return true;
}

// Opens merged folder Dir on one side, from the top, without following a link.
int open_merged(const Plan& p, int top, int dir)
{
    if (dir == 0)
        return ::dup(top);
    std::vector<const String*> parts;
    for (int d = dir; d > 0; d = p.dirs[size_t(d)].parent)
        parts.push_back(&p.dirs[size_t(d)].name);
    int fd = ::dup(top);
    for (auto it = parts.rbegin(); fd >= 0 && it != parts.rend(); ++it) {
        const int next = open_dir_at(fd, (*it)->c_str());
        ::close(fd);
        fd = next;
    }
    return fd;
}

// The pair of folders of one merged level, opened once for a run of steps in it.
struct Level
{
    int dir = -1;
    Fd staged, target;
    bool open(const Plan& p, int staged_top, int target_top, int d)
    {
        if (dir == d)
            return true;
        dir = -1;
        staged.reset(open_merged(p, staged_top, d));
        target.reset(open_merged(p, target_top, d));
        if (staged.fd < 0 || target.fd < 0)
            return false;
        dir = d;
        return true;
    }
};

#ifndef RENAME_NOREPLACE
constexpr unsigned RENAME_NOREPLACE = 1U << 0;
#endif
#ifndef RENAME_EXCHANGE
constexpr unsigned RENAME_EXCHANGE = 1U << 1;
#endif

int rename2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)
{
    return int(::syscall(SYS_renameat2, from_dir, from, to_dir, to, flags));
}

enum class Done : uint8_t
{
    Placed,    // staged entry moved to where nothing stood
    Exchanged, // staged entry and the target's exchanged: the old one now stands in the staging
    Displaced, // the target's moved into the displaced folder (numbered by its step), then the staged one in
};

// Each step in turn; when one fails, every step done is undone, last first, so the target holds what it
// held. A file system without the exchange gets the displacement instead.
bool move_in(const Plan& plan, int staged_top, int target_top, int displaced, String& why)
{
    std::vector<Done> done;
    done.reserve(plan.steps.size());
    Level level;
    bool failed = false;
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        const Step& s = plan.steps[i];
        if (!level.open(plan, staged_top, target_top, s.dir)) {
            why = relative_path(plan, s.dir, s.name) + ": " + errno_text(errno);
            failed = true;
            break;
        }
        const char* name = s.name.c_str();
        int rc;
        Done how;
        if (!s.replaces) {
            how = Done::Placed;
            rc = rename2(level.staged.fd, name, level.target.fd, name, RENAME_NOREPLACE);
            if (rc != 0 && errno == EINVAL)
                rc = ::renameat(level.staged.fd, name, level.target.fd, name);
        } else {
            how = Done::Exchanged;
            rc = rename2(level.staged.fd, name, level.target.fd, name, RENAME_EXCHANGE);
            if (rc != 0 && errno == EINVAL) {
                how = Done::Displaced;
                const String kept = std::to_string(i);
                rc = ::renameat(level.target.fd, name, displaced, kept.c_str());
                if (rc == 0 && ::renameat(level.staged.fd, name, level.target.fd, name) != 0) {
                    const int e = errno;
                    ::renameat(displaced, kept.c_str(), level.target.fd, name);
                    errno = e;
                    rc = -1;
                }
            }
        }
        if (rc != 0) {
            why = relative_path(plan, s.dir, s.name) + ": " + errno_text(errno);
            failed = true;
            break;
        }
        done.push_back(how);
    }
    if (!failed)
        return true;
    for (size_t i = done.size(); i-- > 0;) {
        const Step& s = plan.steps[i];
        if (!level.open(plan, staged_top, target_top, s.dir))
            continue;
        const char* name = s.name.c_str();
        switch (done[i]) {
        case Done::Placed:
            ::renameat(level.target.fd, name, level.staged.fd, name);
            break;
        case Done::Exchanged:
            rename2(level.staged.fd, name, level.target.fd, name, RENAME_EXCHANGE);
            break;
        case Done::Displaced:
            if (::renameat(level.target.fd, name, level.staged.fd, name) == 0)
                ::renameat(displaced, std::to_string(i).c_str(), level.target.fd, name);
            break;
        }
    }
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

void Unpack_Sweep(const String& Folder)
{
    Fd folder(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd >= 0)
        sweep_staging(folder.fd);
}

void Unpack_Test_Program(const String& File)
{
    std::lock_guard<std::mutex> hold(g_program_lock);
    g_test_program = File;
}

void Unpack_Test_Refuse_Memory_Files(bool Refuse)
{
    std::lock_guard<std::mutex> hold(g_program_lock);
    g_refuse_memory_files = Refuse;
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

    Plan plan;
    Refusal refusal;
    if (!plan_dir(stage.tree.fd, target.fd, 0, 0, Format == ufZip, plan, refusal))
        return set_failure(refusal.cause, (folder / refusal.detail).string(), l);
    Fd displaced(open_dir_at(stage.dir.fd, kDisplaced));
    if (displaced.fd < 0)
        return set_failure(ucWrite, stage.name + ": " + errno_text(errno), l);
    made_guard.keep = true;
    if (!move_in(plan, stage.tree.fd, target.fd, displaced.fd, why)) {
        made_guard.keep = false;
        return set_failure(ucWrite, (folder / why).string(), l);
    }
    return true;
}
