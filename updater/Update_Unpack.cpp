#include "Update_Unpack.h"

#include "FdIo.h"
#include "Update_Switch.h"
#include "Update_ZipRead.h"

#include <algorithm>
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
        i, [fd](const uint8_t* d, size_t n) { return Fd_Write_All(fd, d, n); }, error);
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

class Stager
{
public:
    Stager(const fs::path& root, const TUnpack_Progress& progress) : m_root(root), m_progress(progress) {}
    ~Stager()
    {
        // A journal that is still open means the switch failed half-way: what was moved goes back first.
        if (m_journal_open) {
            m_journal.Roll_Back();
            m_journal.End();
        }
        std::error_code ec;
        if (!m_stage.empty())
            fs::remove_all(m_stage, ec);
        if (!m_aside.empty())
            fs::remove_all(m_aside, ec);
    }

    bool Stage(const TZipRead& zip, String& error)
    {
        if (!make_fresh(Switch_Stage_Folder, m_stage, error) ||
            !make_fresh(Switch_Aside_Folder, m_aside, error))
            return false;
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
            m_moves.push_back(Move{m_root / e.Name, staged, m_aside / e.Name, e.Name});
        }
        report(usStaged, 0);
        return true;
    }

    bool Place(const TZipRead& zip, String& error)
    {
        for (const TZipEntry& e : zip.Entries())
            if (!target_fits(m_root, e, error))
                return false;
        // The plan goes into the journal before the first change to the folder.
        std::vector<String> dirs;
        for (const TZipEntry& e : zip.Entries())
            if (e.Folder)
                plan_dirs(e.Name, dirs);
        std::vector<TSwitch_Move> moves;
        for (const Move& m : m_moves) {
            plan_dirs(fs::path(m.Name).parent_path().string(), dirs);
            moves.push_back({m.Name, kind_at(m.Target) != 0});
        }
        std::string journal_error;
        if (!m_journal.Begin(m_root, m_stage, m_aside, dirs, moves, journal_error)) {
            error = journal_error;
            return false;
        }
        m_journal_open = true;
        report(usJournal, 0);
        for (const String& d : dirs)
            if (::mkdir((m_root / d).c_str(), 0755) != 0) {
                error = (m_root / d).string() + " cannot be made: " + errno_text();
                return false;
            }
        for (size_t i = 0; i < m_moves.size(); ++i) {
            Move& m = m_moves[i];
            if (moves[i].Had_Old) {
                if (!make_folders(m.Aside.parent_path(), error))
                    return false;
                if (::rename(m.Target.c_str(), m.Aside.c_str()) != 0) {
                    error = m.Target.string() + " cannot be replaced: " + errno_text();
                    return false;
                }
            }
            if (::rename(m.Staged.c_str(), m.Target.c_str()) != 0) {
                error = m.Target.string() + " cannot be written: " + errno_text();
                return false;
            }
            report(usMoved, i + 1);
        }
        std::string commit_error;
        if (!m_journal.Commit(commit_error)) {
            error = commit_error;
            return false;
        }
        report(usCommitted, m_moves.size());
        m_journal_open = false;
        m_journal.End();
        return true;
    }

private:
    // Makes a folder of this process's own beside the program folder under a fresh name: a name that is
    // there already (another user's, in a shared folder) is left alone and another one taken.
    bool make_fresh(fs::path (*name)(const fs::path&, long), fs::path& made, String& error) const
    {
        for (int tries = 0; tries < 8; ++tries) {
            const fs::path p = name(m_root, ::getpid());
            if (::mkdir(p.c_str(), 0700) == 0) {
                made = p;
                return true;
            }
            if (errno != EEXIST)
                break;
        }
        error = "no staging folder beside " + m_root.string() + ": " + errno_text();
        return false;
    }

    // Adds the folders on the way to rel (inside the program folder) that are missing and not yet planned.
    void plan_dirs(const String& rel, std::vector<String>& dirs) const
    {
        fs::path at;
        for (const fs::path& part : fs::path(rel)) {
            if (part.empty() || part == ".")
                continue;
            at /= part;
            const String name = at.generic_string();
            if (kind_at(m_root / at) == 1 || std::find(dirs.begin(), dirs.end(), name) != dirs.end())
                continue;
            dirs.push_back(name);
        }
    }

    void report(TUnpack_Step step, size_t done)
    {
        if (m_progress)
            m_progress(step, done, m_moves.size());
    }

    struct Move
    {
        fs::path Target, Staged, Aside;
        String Name;
    };

    fs::path m_root, m_stage, m_aside;
    const TUnpack_Progress& m_progress;
    std::vector<Move> m_moves;
    TSwitch_Journal m_journal;
    bool m_journal_open = false;
};

} // namespace

TUnpack_Result Update_Unpack(const uint8_t* package, size_t size, const String& folder, String& error,
                             const TUnpack_Progress& progress)
{
    TZipRead zip;
    if (!zip.Open(package, size, error))
        return urRefused;
    for (const TZipEntry& e : zip.Entries())
        if (Switch_Journal_Name(e.Name)) {
            error = "entry \"" + e.Name + "\" would take the place of the update's journal";
            return urRefused;
        }
    fs::path root = fs::path(folder).lexically_normal();
    if (root.filename().empty())
        root = root.parent_path();
    if (kind_at(root) != 1) {
        error = root.string() + " is no folder";
        return urFailed;
    }
    // A switch that an earlier run left unfinished is settled first: the new one starts from a whole folder.
    std::string recovery;
    const TSwitch_Recovery settled = Update_Switch_Recover(root, recovery);
    if (settled == swrBusy || settled == swrFailed) {
        error = recovery;
        return urFailed;
    }
    Stager stager(root, progress);
    if (!stager.Stage(zip, error) || !stager.Place(zip, error))
        return urFailed;
    return urDone;
}
