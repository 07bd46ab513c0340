// The staging folders of the unpacking: made, locked and marked in the target folder; and the sweep of those
// that killed runs left.
#include "VCL_Unpack_Inner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace unpack {

const char kStagingPrefix[] = ".Quillon_Unpack-";
const char kMarker[] = "made-by-Quillon";
const char kTree[] = "tree";
const char kRecord[] = "record";

namespace {

const char kMarkerText[] = "a staging folder of Quillon's unpacking\n";
const char kDisplaced[] = "displaced";

} // namespace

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
    Fd m(::openat(dir, kMarker, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (m.fd < 0 || ::fstat(m.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size != off_t(sizeof kMarkerText - 1))
        return false;
    char text[sizeof kMarkerText] = {};
    return ::pread(m.fd, text, sizeof kMarkerText - 1, 0) == ssize_t(sizeof kMarkerText - 1) &&
           std::memcmp(text, kMarkerText, sizeof kMarkerText - 1) == 0;
}

} // namespace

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

} // namespace unpack

void Unpack_Sweep(const String& Folder)
{
    unpack::Fd folder(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd >= 0)
        unpack::sweep_staging(folder.fd);
}
