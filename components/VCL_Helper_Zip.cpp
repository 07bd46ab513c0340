#include "VCL_Helper_Zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

std::atomic<bool> g_ready{false};

struct ArchiveReader
{
    archive* a = archive_read_new();
    explicit ArchiveReader(const String& file)
    {
        if (!a)
            return;
        archive_read_support_format_zip(a);
        if (archive_read_open_filename(a, file.c_str(), 1 << 16) != ARCHIVE_OK) {
            archive_read_free(a);
            a = nullptr;
        }
    }
    ~ArchiveReader()
    {
        if (a)
            archive_read_free(a);
    }
};

String entry_name(archive_entry* e)
{
    const char* p = archive_entry_pathname_utf8(e);
    if (!p)
        p = archive_entry_pathname(e);
    return p ? String(p) : String();
}

// Components split at both separators, since zip writers on other systems use "\".
std::vector<String> components(const String& path)
{
    std::vector<String> out;
    String part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            out.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    out.push_back(part);
    return out;
}

bool is_absolute(const String& path)
{
    return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
}

bool has_dot_dot(const String& path)
{
    for (const String& c : components(path))
        if (c == "..")
            return true;
    return false;
}

String flat_name(const String& path)
{
    const std::vector<String> parts = components(path);
    return parts.back();
}

bool usable_flat_name(const String& name)
{
    return !name.empty() && name != "." && name != "..";
}

// First pass: the archive is refused when any entry could write outside the folder or it is too large.
bool archive_is_safe(const String& file)
{
    ArchiveReader r(file);
    if (!r.a)
        return false;
    archive_entry* e = nullptr;
    int64_t total = 0, count = 0;
    int rc;
    while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        if (++count > Zip_Max_Entries)
            return false;
        const String name = entry_name(e);
        if (name.empty() || is_absolute(name) || has_dot_dot(name))
            return false;
        if (archive_entry_hardlink(e))
            return false;
        const mode_t type = archive_entry_filetype(e);
        if (type == AE_IFDIR)
            continue;
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(e);
            // Unpacked flat, a link sits in the folder itself: its target must stay inside too.
            if (!target || !*target || is_absolute(target) || has_dot_dot(target))
                return false;
        } else if (type != AE_IFREG) {
            return false;
        }
        if (archive_entry_size_is_set(e)) {
            total += archive_entry_size(e);
            if (archive_entry_size(e) < 0 || total > Zip_Max_Total_Bytes)
                return false;
        }
    }
    return rc == ARCHIVE_EOF;
}

// A name already in the folder is replaced, never written through (it may be a link).
bool remove_existing(const std::filesystem::path& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    return unlink(path.c_str()) == 0;
}

} // namespace

bool Zip_Init(const String& Folder)
{
    if (g_ready)
        return true;
    if (!Folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(Folder, ec);
        if (!std::filesystem::is_directory(Folder, ec))
            return false;
    }
    g_ready = true;
    return true;
}

bool Zip_Done()
{
    g_ready = false;
    return true;
}

bool Zip_Is_Zip(const String& FileName)
{
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    uint8_t head[26];
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 26 &&
                    ::read(fd, head, sizeof head) == ssize_t(sizeof head) && head[0] == 0x50 &&
                    head[1] == 0x4B && head[2] == 0x03 && head[3] == 0x04;
    ::close(fd);
    return ok;
}

bool Zip_Extract(const String& FileName, const String& Folder)
{
    if (!Zip_Is_Zip(FileName))
        return false;
    // The library is linked in; the extractor is made ready on first use.
    if (!g_ready && !Zip_Init(String()))
        return false;
    if (!archive_is_safe(FileName))
        return false;
    std::error_code ec;
    const std::filesystem::path folder =
        Folder.empty() ? std::filesystem::path(".") : std::filesystem::path(Folder);
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec))
        return false;

    ArchiveReader r(FileName);
    if (!r.a)
        return false;
    archive_entry* e = nullptr;
    std::vector<char> buffer(1 << 16);
    int64_t total = 0;
    int rc;
    while ((rc = archive_read_next_header(r.a, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        const mode_t type = archive_entry_filetype(e);
        if (type == AE_IFDIR)
            continue;
        const String name = flat_name(entry_name(e));
        if (!usable_flat_name(name))
            continue;
        const std::filesystem::path target = folder / name;
        if (!remove_existing(target))
            return false;
        if (type == AE_IFLNK) {
            if (symlink(archive_entry_symlink(e), target.c_str()) != 0)
                return false;
            continue;
        }
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        bool ok = true;
        for (;;) {
            const la_ssize_t n = archive_read_data(r.a, buffer.data(), buffer.size());
            if (n == 0)
                break;
            // Sizes in the headers may lie: the limit counts what is really unpacked.
            total += n;
            if (n < 0 || total > Zip_Max_Total_Bytes || ::write(fd, buffer.data(), size_t(n)) != n) {
                ok = false;
                break;
            }
        }
        if (::close(fd) != 0)
            ok = false;
        if (!ok) {
            unlink(target.c_str());
            return false;
        }
    }
    return rc == ARCHIVE_EOF;
}
