// The desktop's recycle bin as freedesktop.org describes it: the file moves into <trash>/files and a
// <trash>/info/<name>.trashinfo says where it came from and when, so that the file manager can put it back.
// Names go through as their bytes: a photo whose name is not UTF-8 (an archive unpacked from a Korean
// system) must reach the bin as surely as any other, and Qt's own trash call takes a QString, which cannot
// hold such a name.
#include "FdIo.h"
#include "FileInfo.h"
#include "MessageBox.h"
#include "Process.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Why a move was refused: the step that failed and its errno, which together give the reason shown.
enum class Step
{
    File,     // the file itself: reading it or moving it out of its folder
    Bin,      // making or writing the bin
    Unsafe,   // a bin folder that is not a private folder of this user
    No_Bin,   // no bin can be had on the file's file system
    No_Names, // every name the bin could give is taken
};

// What made a bin folder unsafe, for the drive's own bin, whose folder anyone who can write at the drive's
// top could have made before this user.
enum class Unsafe_Cause
{
    Not_Folder, // a link, or a file, where the folder should be
    Others,     // a folder of another user
    Open,       // a folder of this user that others can write into
};

struct Refusal
{
    Step Where = Step::File;
    int Error = 0;
    String Folder; // the bin folder, for Unsafe
    Unsafe_Cause Cause = Unsafe_Cause::Not_Folder;
    bool Drive = false; // Unsafe: the bin at the top of the file's drive, not the home's
};

// A folder of the bin: made private if missing; one that is there must be a real folder of this user that
// nobody else can write into, or the bin could hand a file to another user.
bool own_folder(const String& path, Refusal& why)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = {Step::Bin, errno, path};
        return false;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        why = {Step::Bin, errno, path};
        return false;
    }
    Unsafe_Cause cause;
    if (!S_ISDIR(st.st_mode))
        cause = Unsafe_Cause::Not_Folder;
    else if (st.st_uid != ::getuid())
        cause = Unsafe_Cause::Others;
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        cause = Unsafe_Cause::Open;
    else
        return true;
    why = {Step::Unsafe, 0, path, cause};
    return false;
}

// The data home and the folders above it, made where missing (their modes are the user's business).
bool make_folders(const String& path, Refusal& why)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        why = {Step::Unsafe, 0, path};
        return false;
    }
    if (path == "/" || !make_folders(parent_of(path), why))
        return false;
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    why = {Step::Bin, errno, path};
    return false;
}

bool make_bin(const String& bin, Refusal& why)
{
    return own_folder(bin, why) && own_folder(bin + "/files", why) && own_folder(bin + "/info", why);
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
String top_bin(const String& top, Refusal& why)
{
    const String uid = std::to_string(::getuid());
    const String base = top == "/" ? String() : top;
    struct stat st;
    const String shared = base + "/.Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        make_bin(shared + "/" + uid, why))
        return shared + "/" + uid;
    const String own = base + "/.Trash-" + uid;
    if (make_bin(own, why))
        return own;
    // A bin that is there but not safe says what is wrong with it, and a drive that cannot be written says
    // so; anything else there is a drive without a bin of this user.
    if (why.Where == Step::Unsafe)
        why.Drive = true;
    else if (why.Error != EROFS && why.Error != ENOSPC && why.Error != EDQUOT)
        why = {Step::No_Bin, why.Error, own};
    return String();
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

// The refusal in the program's language, as its other file messages speak it: Korean, else English.
String refusal_text(const String& path, const Refusal& why)
{
    const bool ko = Msg_Box_Language() == 4;
    const String name = File_Name_Display(path);
    const String head = ko ? "\"" + name + "\"을(를) 휴지통으로 옮기지 못했습니다.\r\n"
                           : "\"" + name + "\" could not be moved to the trash.\r\n";
    const int e = why.Error;
    const auto say = [&](const char* k, const char* en) { return head + (ko ? k : en); };
    const String folder = "\"" + File_Name_Display(why.Folder) + "\"";
    switch (why.Where) {
    case Step::Unsafe:
        if (why.Drive) {
            switch (why.Cause) {
            case Unsafe_Cause::Others:
                return head + (ko ? "이 드라이브의 휴지통 폴더 " + folder +
                                        "이(가) 다른 사용자의 것이어서 쓰지 않았습니다."
                                  : "The trash folder " + folder +
                                        " on this drive belongs to another user, so it was not used.");
            case Unsafe_Cause::Open:
                return head + (ko ? "이 드라이브의 휴지통 폴더 " + folder +
                                        "에 다른 사용자도 쓸 수 있어서 쓰지 않았습니다."
                                  : "The trash folder " + folder +
                                        " on this drive can be written by other users, so it was not used.");
            case Unsafe_Cause::Not_Folder:
                return head +
                       (ko ? "이 드라이브의 휴지통 " + folder +
                                 "이(가) 폴더가 아니라 링크나 파일이어서 쓰지 않았습니다."
                           : "The trash " + folder +
                                 " on this drive is a link or a file, not a folder, so it was not used.");
            }
        }
        return head + (ko ? "휴지통 폴더 \"" + File_Name_Display(why.Folder) +
                                "\"이(가) 이 사용자만 쓸 수 있는 폴더가 아니어서 쓰지 않았습니다."
                          : "The trash folder \"" + File_Name_Display(why.Folder) +
                                "\" is not a private folder of yours, so it was not used.");
    case Step::No_Bin:
        return say("이 파일이 있는 드라이브에는 휴지통이 없고, 만들 수도 없습니다.",
                   "The drive it is on has no trash, and none can be made there.");
    case Step::No_Names:
        return say("휴지통에 같은 이름의 파일이 너무 많습니다. 휴지통을 비운 뒤 다시 해 보세요.",
                   "The trash holds too many files of that name. Empty the trash and try again.");
    case Step::File:
    case Step::Bin:
        break;
    }
    if (e == EROFS)
        return say("읽기 전용 드라이브에 있어 옮길 수 없습니다.", "It is on a read-only drive.");
    if (e == ENOSPC || e == EDQUOT)
        return say("디스크 공간이 부족합니다.", "The disk is full.");
    if (e == EACCES || e == EPERM)
        return why.Where == Step::Bin ? say("휴지통 폴더에 쓸 권한이 없습니다.",
                                            "You have no permission to write into the trash.")
                                      : say("그 폴더에서 파일을 옮길 권한이 없습니다.",
                                            "You have no permission to move it out of its folder.");
    if (why.Where == Step::File && (e == ENOENT || e == ENOTDIR))
        return say("파일이 더 이상 그 자리에 없습니다.", "It is no longer there.");
    if (e == EBUSY)
        return say("사용 중이어서 옮길 수 없습니다.", "It is in use.");
    return head + (ko ? "오류: " : "Error: ") + std::strerror(e);
}

bool move_to_trash(const String& path, Refusal& why)
{
    why = {Step::File, ENOENT, String()};
    if (path.empty())
        return false;
    if (path.empty())
        return false;
    String full = path;
    if (full[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) {
            why.Error = errno;
            return false;
        }
        full = String(cwd) + "/" + full;
    }
    while (full.size() > 1 && full.back() == '/')
        full.pop_back();
    struct stat st;
    if (full == "/") {
        why.Error = EBUSY;
        return false;
    }
    if (::lstat(full.c_str(), &st) != 0) {
        why.Error = errno;
        return false;
    }

    // The home's bin when the file lies on its file system (a move there is a rename), else the bin at the
    // top of the file's own file system, whose info names the file from that top.
    // A home bin that is not safe to use is no reason to put the file elsewhere on the same file system.
    String bin;
    String info_path = full;
    const String data = data_home();
    if (!data.empty() && on_device(data, st.st_dev)) {
        if (make_folders(data, why) && make_bin(data + "/Trash", why))
            bin = data + "/Trash";
    } else {
        const String top = top_of(full, st.st_dev);
        bin = top_bin(top, why);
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
            why = {Step::Bin, errno, bin};
            return false;
        }
        struct stat there;
        const bool taken = ::lstat(target.c_str(), &there) == 0;
        const bool written = !taken && Fd_Write_All(fd, body.data(), body.size());
        int error = written ? 0 : errno;
        const bool closed = ::close(fd) == 0;
        if (!closed && error == 0)
            error = errno;
        if (!taken && written && closed) {
            if (::rename(full.c_str(), target.c_str()) == 0)
                return true;
            why = {Step::File, errno, String()};
        } else if (!taken) {
            why = {Step::Bin, error != 0 ? error : EIO, bin};
        }
        ::unlink(info.c_str());
        if (!taken)
            return false;
    }
    why = {Step::No_Names, 0, bin};
    return false;
}

} // namespace

bool Shell_Move_To_Trash(const String& path, String* Why)
{
    Refusal why;
    if (move_to_trash(path, why))
        return true;
    if (Why)
        *Why = refusal_text(path, why);
    return false;
}
