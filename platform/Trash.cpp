// The desktop's recycle bin as freedesktop.org describes it: the file moves into <trash>/files and a
// <trash>/info/<name>.trashinfo says where it came from and when, so that the file manager can put it back.
// Names go through as their bytes: a photo whose name is not UTF-8 (an archive unpacked from a Korean
// system) must reach the bin as surely as any other, and Qt's own trash call takes a QString, which cannot
// hold such a name.
#include "FdIo.h"
#include "Process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

String parent_of(const String& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == String::npos)
        return ".";
    return slash == 0 ? String("/") : path.substr(0, slash);
}

bool same_device(const String& path, dev_t dev)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == dev;
}

// Whether path, or the nearest folder above it that exists, lies on device dev.
bool on_device(String path, dev_t dev)
{
    struct stat st;
    while (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT || path == "/")
            return false;
        path = parent_of(path);
    }
    return st.st_dev == dev;
}

// A folder of the bin: made private if missing; one that is there must be a real folder of this user that
// nobody else can write into, or the bin could hand a file to another user.
bool own_folder(const String& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The data home and the folders above it, made where missing (their modes are the user's business).
bool make_folders(const String& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    if (path == "/" || !make_folders(parent_of(path)))
        return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool make_bin(const String& bin)
{
    return own_folder(bin) && own_folder(bin + "/files") && own_folder(bin + "/info");
}

String data_home()
{
    const char* xdg = ::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = ::getenv("HOME");
    return home && home[0] == '/' ? String(home) + "/.local/share" : String();
}

// The top folder of the file system that holds path: the last folder up the path on the same device.
String top_of(const String& path, dev_t dev)
{
    String top = parent_of(path);
    while (top != "/") {
        const String up = parent_of(top);
        if (!same_device(up, dev))
            break;
        top = up;
    }
    return top;
}

// The file system's own bin for a file outside the home's: $top/.Trash/$uid where the administrator made a
// shared .Trash (a real folder with the sticky bit), else $top/.Trash-$uid.
String top_bin(const String& top)
{
    const String uid = std::to_string(::getuid());
    const String base = top == "/" ? String() : top;
    struct stat st;
    const String shared = base + "/.Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        make_bin(shared + "/" + uid))
        return shared + "/" + uid;
    const String own = base + "/.Trash-" + uid;
    return make_bin(own) ? own : String();
}

String url_escape(const String& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    String out;
    for (const unsigned char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

String now_local()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

} // namespace

bool Shell_Move_To_Trash(const String& path)
{
    if (path.empty())
        return false;
    String full = path;
    if (full[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return false;
        full = String(cwd) + "/" + full;
    }
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    struct stat st;
    if (full == "/" || ::lstat(full.c_str(), &st) != 0)
        return false;

    // The home's bin when the file lies on its file system (a move there is a rename), else the bin at the
    // top of the file's own file system, whose info names the file from that top.
    // A home bin that is not safe to use is no reason to put the file elsewhere on the same file system.
    String bin;
    String info_path = full;
    const String data = data_home();
    if (!data.empty() && on_device(data, st.st_dev)) {
        if (make_folders(data) && make_bin(data + "/Trash"))
            bin = data + "/Trash";
    } else {
        const String top = top_of(full, st.st_dev);
        bin = top_bin(top);
        if (top != "/")
            info_path = full.substr(top.size() + 1);
        else
            info_path = full.substr(1);
    }
    if (bin.empty())
        return false;

    // The info file is made first and exclusively: it holds the name against another program trashing a
    // file of the same name at the same moment. Names too long for an info file's name are shortened.
    String name = full.substr(full.find_last_of('/') + 1);
    constexpr size_t Info_Suffix = sizeof(".trashinfo") - 1;
    const String body =
        "[Trash Info]\nPath=" + url_escape(info_path) + "\nDeletionDate=" + now_local() + "\n";
    for (int n = 1; n < 10000; ++n) {
        const String tag = n == 1 ? String() : "." + std::to_string(n);
        String cand = name;
        if (cand.size() + tag.size() + Info_Suffix > NAME_MAX)
            cand.resize(NAME_MAX - tag.size() - Info_Suffix);
        cand += tag;
        const String info = bin + "/info/" + cand + ".trashinfo";
        const String target = bin + "/files/" + cand;
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        struct stat there;
        const bool taken = ::lstat(target.c_str(), &there) == 0;
        const bool written = !taken && Fd_Write_All(fd, body.data(), body.size());
        const bool closed = ::close(fd) == 0;
        if (!taken && written && closed && ::rename(full.c_str(), target.c_str()) == 0)
            return true;
        ::unlink(info.c_str());
        if (!taken)
            return false;
    }
    return false;
}
