// The staging folders of the unpacking: made, locked and marked in the target folder; and the sweep of those
// that killed runs left.
#include "VCL_Unpack_Inner.h"

#include "Host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace unpack {

const char kStagingPrefix[] = ".Quillon_Unpack-";
const char kMarker[] = "made-by-Quillon";
const char kTree[] = "tree";
const char kRecord[] = "record";

namespace {

const char kTokenFile[] = "unpack-mark";
constexpr size_t kTokenBytes = 32;

String random_hex(size_t bytes)
{
    std::vector<uint8_t> raw(bytes);
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::getrandom(raw.data() + got, bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    if (got < bytes) {
        std::random_device rd;
        for (size_t i = got; i < bytes; ++i)
            raw[i] = uint8_t(rd());
    }
    static const char digits[] = "0123456789abcdef";
    String out;
    for (uint8_t b : raw) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool users_alone(const struct stat& st)
{
    return st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// The token kept in the brand's state folder, made by the first run that needs it; empty when the folder
// is not the user's alone or the file is not the user's own.
String stored_token()
{
    const String state = Host_State_Home();
    if (state.empty() || state[0] != '/')
        return String();
    std::error_code ec;
    const String brand = state + "/Pelworth";
    std::filesystem::create_directories(brand, ec);
    Fd dir(::open(brand.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (dir.fd < 0 || ::fstat(dir.fd, &st) != 0 || !users_alone(st))
        return String();
    for (int attempt = 0; attempt < 3; ++attempt) {
        Fd f(::openat(dir.fd, kTokenFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (f.fd >= 0) {
            String text(kTokenBytes * 2, '\0');
            if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
                (st.st_mode & 077) != 0 || st.st_size != off_t(text.size()) ||
                ::pread(f.fd, text.data(), text.size(), 0) != ssize_t(text.size()) ||
                text.find_first_not_of("0123456789abcdef") != String::npos)
                return String();
            return text;
        }
        if (errno != ENOENT)
            return String();
        // Written whole under a name of its own and linked in: a reader never sees half a token, and of two
        // runs that make one at once, one token stands.
        const String text = random_hex(kTokenBytes);
        const String temp = String(kTokenFile) + "." + random_hex(6);
        Fd out(::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd < 0)
            return String();
        const bool written = write_all(out.fd, text.data(), text.size()) && ::fsync(out.fd) == 0;
        const bool linked = written && ::linkat(dir.fd, temp.c_str(), dir.fd, kTokenFile, 0) == 0;
        ::unlinkat(dir.fd, temp.c_str(), 0);
        if (linked)
            return text;
        if (!written || errno != EEXIST)
            return String();
    }
    return String();
}

// The mark's text: a token that only this user's programs hold. A package may carry a file of the mark's
// name (and is refused for it), never its text; another user can read neither the token nor a mark. Where
// no token can be kept, one of this process's own: its leftovers then wait for it, or for nobody.
const String& mark_token()
{
    static const String token = [] {
        String t = stored_token();
        return t.empty() ? random_hex(kTokenBytes) : t;
    }();
    return token;
}

const char kDisplaced[] = "displaced";

} // namespace

bool remove_contents(int fd, int depth)
{
    DIR* d = list_dir(fd);
    if (!d)
        return false;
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

void remove_folder(int at, const String& name, int fd)
{
    remove_contents(fd, 0);
    struct stat a, b;
    if (::fstat(fd, &a) == 0 && ::fstatat(at, name.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
}

namespace {

bool has_marker(int dir)
{
    const String& token = mark_token();
    Fd m(::openat(dir, kMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (m.fd < 0 || ::fstat(m.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size != off_t(token.size()))
        return false;
    String text(token.size(), '\0');
    return ::pread(m.fd, text.data(), text.size(), 0) == ssize_t(text.size()) && text == token;
}

// A folder just made holds nothing: one that holds anything was put at the name by someone else.
bool is_empty(int dir)
{
    DIR* d = list_dir(dir);
    if (!d)
        return false;
    bool empty = true;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            empty = false;
    ::closedir(d);
    return empty;
}

} // namespace

void sweep_staging(int folder)
{
    DIR* d = list_dir(folder);
    if (!d)
        return;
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
        // A move that was under way when its run was killed is put back first; what could not be put back
        // keeps the folder for the next sweep.
        if (recover_move(folder, dir.fd))
            remove_folder(folder, name, dir.fd);
    }
}

Staging::~Staging()
{
    if (dir.fd >= 0 && !keep)
        remove_folder(folder, name, dir.fd);
}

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
        // In a folder that others may write, the name could be given to another folder between the make
        // and the open: only one of the user's own that is empty and private is taken, and never removed.
        struct stat st;
        if (s.dir.fd < 0 || ::fstat(s.dir.fd, &st) != 0 || st.st_uid != ::geteuid() ||
            (st.st_mode & 077) != 0 || !is_empty(s.dir.fd) || ::flock(s.dir.fd, LOCK_EX) != 0) {
            why = s.dir.fd < 0 ? errno_text(errno) : name + ": taken by another folder";
            s.dir.reset();
            return false;
        }
        test_point(tpLocked, 0, name);
        const String& token = mark_token();
        Fd mark(::openat(s.dir.fd, kMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (mark.fd < 0 || !write_all(mark.fd, token.data(), token.size()) ||
            ::mkdirat(s.dir.fd, kTree, 0700) != 0 || ::mkdirat(s.dir.fd, kDisplaced, 0700) != 0) {
            why = errno_text(errno);
            return false;
        }
        mark.reset();
        test_point(tpMarked, 0, name);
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

} // namespace unpack

void Unpack_Sweep(const String& Folder)
{
    unpack::Fd folder(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd >= 0)
        unpack::sweep_staging(folder.fd);
}
