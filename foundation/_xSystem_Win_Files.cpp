// File and folder services. Renames and moves never replace an existing target (renameat2 with
// RENAME_NOREPLACE), as callers rely on the platform's rename failing then.
#include "_xSystem_Win_Services.h"

#include "FdIo.h"
#include "Image_Limits.h"
#include "Process.h"
#include "_xSystem_Win.h"

#include <QDirIterator>
#include <QFile>
#include <QLocale>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool exists_no_follow(const String& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

bool is_file(const String& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Clears the read-only attribute: the owner may write again.
bool clear_read_only(const String& p)
{
    struct stat st;
    if (::stat(p.c_str(), &st) != 0)
        return false;
    if (st.st_mode & S_IWUSR)
        return true;
    return ::chmod(p.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

// The temporary names of a write beside Target are Target + ".part-" and six letters or digits.
constexpr char Part_Mark[] = ".part-";
constexpr size_t Part_Random = 6;

bool part_random(const char* s)
{
    for (size_t i = 0; i < Part_Random; ++i)
        if (!std::isalnum(static_cast<unsigned char>(s[i])))
            return false;
    return s[Part_Random] == '\0';
}

String random_part()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    String out;
    for (size_t i = 0; i < Part_Random; ++i)
        out += letters[random() % (sizeof letters - 1)];
    return out;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes what writes of Name into the folder (dir_fd) left when they were killed before their rename:
// "<Name>.part-XXXXXX" files of this user, regular with one name, that no writer holds. A writer holds its
// temporary under flock from before the temporary has its name until after the rename, so another
// Quillon's write in progress is left alone; a killed writer's lock went with its process. Links, other
// users' files and other names are never touched.
void remove_stale_parts(int dir_fd, const String& Name)
{
    const int list_fd = ::dup(dir_fd);
    if (list_fd < 0)
        return;
    DIR* dir = ::fdopendir(list_fd);
    if (!dir) {
        ::close(list_fd);
        return;
    }
    const String prefix = Name + Part_Mark;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0 ||
            !part_random(e->d_name + prefix.size()))
            continue;
        struct stat named;
        if (::fstatat(dir_fd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != ::getuid() || named.st_nlink != 1)
            continue;
        const int fd = ::openat(dir_fd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened, again;
        // Taken, and still under that name: a writer that made it but had no lock yet finds its name gone
        // once it has the lock, and makes another.
        if (::fstat(fd, &opened) == 0 && same_file(opened, named) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dir_fd, e->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 && same_file(again, opened))
            ::unlinkat(dir_fd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Takes the writer's lock on fd. A file system without locks still takes the write: nobody sweeps there
// (a sweep removes only what it can lock), so the temporary needs no lock against it.
void lock_for_write(int fd)
{
    (void)::flock(fd, LOCK_EX);
}

// A file for the write in the folder, locked. Unnamed: without a name (O_TMPFILE), so that a write killed
// before it is complete leaves nothing behind; -1 with EOPNOTSUPP where the file system makes no such
// files. Else under a fresh temporary name, given in Named. -1 and errno when no file can be made.
int open_locked(int dir_fd, const String& Name, bool Unnamed, String& Named)
{
    Named.clear();
    if (Unnamed) {
        const int fd = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 && (errno == EISDIR || errno == EINVAL))
            errno = EOPNOTSUPP;
        if (fd >= 0)
            lock_for_write(fd);
        return fd;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const String temp = Name + Part_Mark + random_part();
        const int fd =
            ::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        // Between the open and the lock another Quillon's sweep may have taken the file: then it is
        // no longer under its name, and another is made.
        lock_for_write(fd);
        struct stat opened, named;
        if (::fstat(fd, &opened) == 0 && ::fstatat(dir_fd, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(opened, named)) {
            Named = temp;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file fd a temporary name in the folder, for the rename over the target.
bool link_unnamed(int fd, int dir_fd, const String& Name, String& Named)
{
    const String self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const String temp = Name + Part_Mark + random_part();
        if (::linkat(AT_FDCWD, self.c_str(), dir_fd, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            Named = temp;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

// The resource's bytes go to a fresh file beside Target, which is renamed over Target once it is complete
// and on disk: whoever opens Target, a program starting it among them, meets the old file or the new one,
// never a part. A program (Executable) gets the user's execute right. Empty when written, else why not; a
// failure leaves Target as it was. The leftovers of earlier writes that were killed go first.
String write_resource(const QString& Resource, const String& Target, bool Executable)
{
    QFile src(Resource);
    if (!src.open(QIODevice::ReadOnly))
        return "the resource cannot be read";
    const QByteArray bytes = src.readAll();
    struct stat st;
    if (::stat(Target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Target + " is a folder";
    const size_t slash = Target.rfind('/');
    const String folder = slash == String::npos ? String(".") : Target.substr(0, slash + 1);
    const String name = slash == String::npos ? Target : Target.substr(slash + 1);
    const String made_in = "no file can be made in " + Sys_File_Folder(Target) + ": ";
    const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0)
        return made_in + std::strerror(errno);
    remove_stale_parts(dir_fd, name);
    String why;
    // Unnamed first; a file system that makes no unnamed files, or cannot give one a name (no /proc), gets
    // the write under a temporary name from the start.
    for (const bool unnamed : {true, false}) {
        String temp;
        const int fd = open_locked(dir_fd, name, unnamed, temp);
        if (fd < 0 && unnamed && errno == EOPNOTSUPP)
            continue;
        if (fd < 0) {
            why = made_in + std::strerror(errno);
            break;
        }
        const auto failed = [&](int error) {
            return "writing " + (temp.empty() ? Target + " (a file without a name yet)" : folder + temp) +
                   " failed: " + std::strerror(error);
        };
        bool ok = Fd_Write_All(fd, bytes.constData(), static_cast<size_t>(bytes.size())) &&
                  ::fchmod(fd, Executable ? 0755 : 0644) == 0 && ::fsync(fd) == 0;
        why = ok ? String() : failed(errno);
        if (ok && unnamed && !link_unnamed(fd, dir_fd, name, temp)) {
            ::close(fd);
            continue;
        }
        // The lock stays on a second descriptor until the rename is done; the first one's close says
        // whether the write reached the file.
        const int held = ::dup(fd);
        if (::close(fd) != 0 && ok) {
            ok = false;
            why = failed(errno);
        }
        if (ok && ::renameat(dir_fd, temp.c_str(), dir_fd, name.c_str()) != 0) {
            const int error = errno;
            ok = false;
            why = folder + temp + " cannot replace " + Target + ": " + std::strerror(error);
        }
        if (!ok && !temp.empty())
            ::unlinkat(dir_fd, temp.c_str(), 0);
        if (held >= 0)
            ::close(held);
        break;
    }
    ::close(dir_fd);
    return why;
}

bool stamp_now(const String& p)
{
    return ::utimensat(AT_FDCWD, p.c_str(), nullptr, 0) == 0;
}

bool rename_no_replace(const String& from, const String& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link fails when the target exists, which keeps the guarantee.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    return ::unlink(from.c_str()) == 0;
}

// A copy that refuses an existing target (for moves across file systems).
bool copy_exclusive(const String& from, const String& to)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        if (!Fd_Write_All(out, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

String with_slash(String s)
{
    if (!s.empty() && s.back() != '/')
        s += '/';
    return s;
}

String trim(const String& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == String::npos)
        return String();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace

bool Sys_File_Writable(const String& FileName)
{
    return clear_read_only(FileName);
}

bool Sys_File_Rename(const String& OldName, const String& NewName)
{
    if (OldName == NewName)
        return true;
    if (rename_no_replace(OldName, NewName))
        return true;
    if (errno != EEXIST)
        return false;
    // The target exists: on a file system that folds letter case it may be the photo itself under another
    // spelling. Only then does the rename go the long way, through a name of its own beside it.
    struct stat from, to;
    if (::lstat(OldName.c_str(), &from) != 0 || ::lstat(NewName.c_str(), &to) != 0 ||
        from.st_dev != to.st_dev || from.st_ino != to.st_ino) {
        errno = EEXIST;
        return false;
    }
    static std::atomic<unsigned> serial{0};
    const size_t slash = OldName.rfind('/');
    const String folder = slash == String::npos ? String() : OldName.substr(0, slash + 1);
    const String temp =
        folder + ".qn_rename_" + std::to_string(::getpid()) + "_" + std::to_string(serial.fetch_add(1));
    if (!rename_no_replace(OldName, temp))
        return false;
    if (rename_no_replace(temp, NewName))
        return true;
    // Two names of one file (a hard link) on a file system that keeps case: the other name still stands, and
    // the file goes back to its own.
    const int error = errno;
    rename_no_replace(temp, OldName);
    errno = error;
    return false;
}

bool Sys_File_Copy(const String& Source, const String& Target, bool Stamp)
{
    clear_read_only(Source);
    std::error_code ec;
    if (!fs::copy_file(Source, Target, fs::copy_options::overwrite_existing, ec) || ec)
        return false;
    if (Stamp)
        stamp_now(Target);
    clear_read_only(Target);
    return true;
}

bool Sys_File_Move(const String& Source, const String& Target, uint8_t Stamp)
{
    if (!rename_no_replace(Source, Target)) {
        if (errno != EXDEV)
            return false;
        if (!copy_exclusive(Source, Target))
            return false;
        if (::unlink(Source.c_str()) != 0) {
            ::unlink(Target.c_str());
            return false;
        }
    }
    clear_read_only(Target);
    if (Stamp != 0)
        stamp_now(Target);
    return true;
}

bool Sys_File_Delete(const String& FileName, uint8_t Mode)
{
    if (!exists_no_follow(FileName))
        return true;
    if (Mode == 0)
        return Shell_Move_To_Trash(FileName);
    if (Mode == 1) {
        clear_read_only(FileName);
        return ::unlink(FileName.c_str()) == 0;
    }
    return false;
}

bool Sys_Dir_Ensure(const String& Folder)
{
    std::error_code ec;
    if (fs::is_directory(Folder, ec))
        return true;
    fs::create_directories(Folder, ec);
    return fs::is_directory(Folder, ec);
}

bool Sys_Dir_Empty(const String& Folder)
{
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(Folder, ec)))
        return !exists_no_follow(Folder);
    fs::directory_iterator it(Folder, ec), end;
    if (ec)
        return false;
    for (; it != end; it.increment(ec)) {
        if (ec)
            return false;
        const String p = it->path().string();
        // A link to a folder is removed itself; what it points to is not ours to empty.
        if (fs::is_directory(it->symlink_status(ec))) {
            if (!Sys_Dir_Remove(p))
                return false;
        } else if (::unlink(p.c_str()) != 0)
            return false;
    }
    return !ec;
}

bool Sys_Dir_Remove(const String& Folder)
{
    if (!Sys_Dir_Empty(Folder))
        return false;
    if (!exists_no_follow(Folder))
        return true;
    return ::rmdir(Folder.c_str()) == 0;
}

bool Sys_Dir_Delete_Tree(const String& Folder)
{
    return Sys_Dir_Remove(Folder);
}

String Sys_File_Folder(const String& FileName)
{
    size_t slash = FileName.rfind('/');
    if (slash == String::npos)
        return String();
    return trim(FileName.substr(0, slash + 1));
}

String Sys_Parent_Folder_Name(const String& FileName, int32_t Level)
{
    std::vector<String> parts;
    size_t start = 0;
    while (start <= FileName.size()) {
        size_t end = FileName.find('/', start);
        if (end == String::npos)
            end = FileName.size();
        if (end > start)
            parts.push_back(FileName.substr(start, end - start));
        start = end + 1;
    }
    if (parts.empty() || Level < 0)
        return String();
    if (Level == 0)
        return parts.back();
    if (static_cast<size_t>(Level) >= parts.size())
        return String();
    return parts[parts.size() - 1 - static_cast<size_t>(Level)];
}

bool Sys_File_Locked(const String& FileName)
{
    if (!is_file(FileName))
        return false;
    int fd = ::open(FileName.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!locked)
        ::flock(fd, LOCK_UN);
    ::close(fd);
    return locked;
}

bool Sys_File_On_Desktop(const String& FileName)
{
    return Sys_File_Folder(FileName) == Sys_Special_Folder(4);
}

int64_t Sys_Disk_Free(const String& Path)
{
    struct statvfs st;
    if (::statvfs(Path.c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

String Sys_Size_Text(int64_t Bytes)
{
    if (Bytes < 1024)
        return std::to_string(Bytes) + "Bytes";
    double v;
    const char* unit;
    if (Bytes < 1048576) {
        v = Bytes / 1024.0;
        unit = "KB";
    } else if (Bytes < 1073741824) {
        v = Bytes / 1048576.0;
        unit = "MB";
    } else {
        v = Bytes / 1073741824.0;
        unit = "GB";
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    String s = buf;
    const String mark = QLocale::system().decimalPoint().toStdString();
    size_t dot = s.find('.');
    if (dot != String::npos)
        s.replace(dot, 1, mark);
    return s + unit;
}

bool Sys_Resource_To_File(const String& Folder, const String& ResType, const String& ResName, String* Failure)
{
    // Resource names compare without case, as the platform's resource lookup does.
    QString found;
    QDirIterator it(QStringLiteral(":/"), QDirIterator::Subdirectories);
    const QString want = QString::fromStdString(ResType + "/" + ResName);
    while (it.hasNext()) {
        QString p = it.next();
        if (p.mid(2).compare(want, Qt::CaseInsensitive) == 0) {
            found = p;
            break;
        }
    }
    if (found.isEmpty())
        throw EResNotFound("Resource " + ResName + " not found");
    const String target = with_slash(Folder) + ResName;
    const bool program =
        QString::fromStdString(ResType).compare(QStringLiteral("binary"), Qt::CaseInsensitive) == 0;
    const String why = write_resource(found, target, program);
    if (Failure)
        *Failure = why;
    return is_file(target);
}

bool Sys_MPO_Split(const String& FileName, TMemoryStream* First, TMemoryStream* Second)
{
    if (!is_file(FileName))
        return false;
    String upper = FileName;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find(".MPO") == String::npos)
        return false;
    TMemoryStream m;
    {
        TFileStream f(FileName, fmOpenRead | fmShareDenyNone);
        if (!f.IsOpen() || f.Size() > Img_Max_File_Bytes || !m.LoadFromStream(f))
            return false;
    }
    static const uint8_t marker[4] = {0xFF, 0xD8, 0xFF, 0xE1};
    const auto& d = m.Bytes();
    if (d.size() < 4 || std::memcmp(d.data(), marker, 4) != 0)
        return false;
    // Only 4-byte aligned words are compared: a second image at another offset is not found.
    size_t second = 0;
    int count = 0;
    for (size_t off = 0; off + 4 <= d.size(); off += 4)
        if (std::memcmp(d.data() + off, marker, 4) == 0 && ++count == 2) {
            second = off;
            break;
        }
    if (count < 2)
        return false;
    if (First) {
        First->Clear();
        First->Write(d.data(), static_cast<int64_t>(second));
        First->SetPosition(0);
    }
    if (Second) {
        Second->Clear();
        Second->Write(d.data() + second, static_cast<int64_t>(d.size() - second));
        Second->SetPosition(0);
    }
    return true;
}
