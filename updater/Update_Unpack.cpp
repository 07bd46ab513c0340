#include "Update_Unpack.h"

#include "Update_ZipRead.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

String errno_text()
{
    return std::strerror(errno);
}

bool make_folders(const fs::path& p, String& error)
{
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) {
        error = p.string() + " cannot be made: " + ec.message();
        return false;
    }
    return true;
}

// Writes entry i of zip into path with the given mode, flushed to the disk.
bool stage_file(const TZipRead& zip, size_t i, const fs::path& path, mode_t mode, String& error)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = path.string() + " cannot be written: " + errno_text();
        return false;
    }
    bool ok = zip.Extract(
        i,
        [fd](const uint8_t* d, size_t n) {
            while (n > 0) {
                ssize_t w = ::write(fd, d, n);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return false;
                d += w;
                n -= static_cast<size_t>(w);
            }
            return true;
        },
        error);
    if (ok && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) {
        error = path.string() + " cannot be written: " + errno_text();
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        error = path.string() + " cannot be written: " + errno_text();
        ok = false;
    }
    return ok;
}

// The kind of what lies at p without following a link: 0 nothing, 1 folder, 2 file or link, 3 other.
int kind_at(const fs::path& p)
{
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0)
        return 0;
    if (S_ISDIR(st.st_mode))
        return 1;
    return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? 2 : 3;
}

// Every folder on the way from the program folder to the entry must be a real folder (no link that would
// take the write elsewhere) or missing; a file entry may replace a file, a folder entry only a folder.
bool target_fits(const fs::path& root, const TZipEntry& e, String& error)
{
    fs::path at = root;
    fs::path rel(e.Name);
    for (auto it = rel.begin(); it != rel.end(); ++it) {
        at /= *it;
        const bool last = std::next(it) == rel.end();
        const int k = kind_at(at);
        if (k == 0)
            return true;
        if (!last && k != 1) {
            error = at.string() + " is no folder";
            return false;
        }
        if (last && (e.Folder ? k != 1 : k != 2)) {
            error = at.string() + (e.Folder ? " is no folder" : " is a folder or special file");
            return false;
        }
    }
    return true;
}

struct Move
{
    fs::path Target, Staged, Aside;
    bool Set_Aside = false;
    bool Placed = false;
};

class Stager
{
public:
    Stager(const fs::path& root) : m_root(root)
    {
        const fs::path parent = root.parent_path();
        const String base = root.filename().string();
        const String pid = std::to_string(::getpid());
        m_stage = parent / ("." + base + ".update-" + pid);
        m_aside = parent / ("." + base + ".replaced-" + pid);
    }
    ~Stager()
    {
        std::error_code ec;
        fs::remove_all(m_stage, ec);
        fs::remove_all(m_aside, ec);
    }

    bool Stage(const TZipRead& zip, String& error)
    {
        std::error_code ec;
        fs::remove_all(m_stage, ec);
        fs::remove_all(m_aside, ec);
        if (::mkdir(m_stage.c_str(), 0700) != 0 || ::mkdir(m_aside.c_str(), 0700) != 0) {
            error = "no staging folder beside " + m_root.string() + ": " + errno_text();
            return false;
        }
        const auto& entries = zip.Entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            const TZipEntry& e = entries[i];
            const fs::path staged = m_stage / e.Name;
            if (e.Folder) {
                if (!make_folders(staged, error))
                    return false;
                continue;
            }
            if (!make_folders(staged.parent_path(), error))
                return false;
            // The permissions come with a Unix-made entry; otherwise the replaced file keeps its own.
            mode_t mode = 0644;
            struct stat st;
            if (e.Mode != 0)
                mode = e.Mode & 0755;
            else if (::lstat((m_root / e.Name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                mode = st.st_mode & 0777;
            if (!stage_file(zip, i, staged, mode, error))
                return false;
            m_moves.push_back(Move{m_root / e.Name, staged, m_aside / e.Name});
        }
        return true;
    }

    bool Place(const TZipRead& zip, String& error)
    {
        for (const TZipEntry& e : zip.Entries())
            if (!target_fits(m_root, e, error))
                return false;
        for (const TZipEntry& e : zip.Entries())
            if (e.Folder && !make_dirs_in_place(m_root / e.Name, error))
                return Undo(), false;
        for (Move& m : m_moves) {
            if (!make_dirs_in_place(m.Target.parent_path(), error))
                return Undo(), false;
            if (kind_at(m.Target) != 0) {
                if (!make_folders(m.Aside.parent_path(), error))
                    return Undo(), false;
                if (::rename(m.Target.c_str(), m.Aside.c_str()) != 0) {
                    error = m.Target.string() + " cannot be replaced: " + errno_text();
                    return Undo(), false;
                }
                m.Set_Aside = true;
            }
            if (::rename(m.Staged.c_str(), m.Target.c_str()) != 0) {
                error = m.Target.string() + " cannot be written: " + errno_text();
                return Undo(), false;
            }
            m.Placed = true;
        }
        return true;
    }

private:
    // Makes the missing folders of p inside the program folder, remembering them for Undo.
    bool make_dirs_in_place(const fs::path& p, String& error)
    {
        fs::path at = m_root;
        fs::path rel = p.lexically_relative(m_root);
        for (const fs::path& part : rel) {
            if (part == ".")
                continue;
            at /= part;
            if (kind_at(at) == 1)
                continue;
            if (::mkdir(at.c_str(), 0755) != 0) {
                error = at.string() + " cannot be made: " + errno_text();
                return false;
            }
            m_made.push_back(at);
        }
        return true;
    }

    void Undo()
    {
        for (auto it = m_moves.rbegin(); it != m_moves.rend(); ++it) {
            if (it->Placed && !it->Set_Aside)
                ::unlink(it->Target.c_str());
            if (it->Set_Aside)
                ::rename(it->Aside.c_str(), it->Target.c_str());
        }
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
            ::rmdir(it->c_str());
    }

    fs::path m_root, m_stage, m_aside;
    std::vector<Move> m_moves;
    std::vector<fs::path> m_made;
};

} // namespace

TUnpack_Result Update_Unpack(const std::vector<uint8_t>& package, const String& folder, String& error)
{
    TZipRead zip;
    if (!zip.Open(package.data(), package.size(), error))
        return urRefused;
    fs::path root = fs::path(folder).lexically_normal();
    if (root.filename().empty())
        root = root.parent_path();
    if (kind_at(root) != 1) {
        error = root.string() + " is no folder";
        return urFailed;
    }
    Stager stager(root);
    if (!stager.Stage(zip, error) || !stager.Place(zip, error))
        return urFailed;
    return urDone;
}
