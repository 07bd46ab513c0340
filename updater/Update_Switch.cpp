#include "Update_Switch.h"

#include "FdIo.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

#ifndef QN_UPDATE_KEY_IS_DEMO
#define QN_UPDATE_KEY_IS_DEMO 0
#endif

bool Update_Key_Is_Demo()
{
    return QN_UPDATE_KEY_IS_DEMO != 0;
}

namespace {

constexpr const char* Journal_Head = "quillon-switch 1";
constexpr const char* Journal_Name = ".update-journal";

fs::path beside(const fs::path& root, const std::string& what)
{
    return root.parent_path() / ("." + root.filename().string() + what);
}

// The folder that holds root, as a path that can be listed ("." for a relative root without a parent).
fs::path holder(const fs::path& root)
{
    return root.parent_path().empty() ? fs::path(".") : root.parent_path();
}

// The random part of a name beside the program folder: what a name there carries of the process alone
// (its pid) another user can foresee and make first.
std::string random_part()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string out;
    for (int i = 0; i < 12; ++i)
        out += letters[rd() % 36];
    return out;
}

void add_note(std::string& report, const std::string& note)
{
    report += (report.empty() ? "" : "; ") + note;
}

bool present(const fs::path& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

bool write_all(int fd, const std::string& s)
{
    return Fd_Write_All(fd, s.data(), s.size());
}

void sync_folder(const fs::path& p)
{
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A name the journal may carry: relative, '/'-separated, without empty, "." or ".." parts.
bool safe_relative(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.back() == '/')
        return false;
    std::stringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part.empty() || part == "." || part == "..")
            return false;
    return true;
}

bool pid_alive(long pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The folder beside the program folder may be writable by others (a sticky /tmp, a group share): only what
// this user made there is acted on. An entry counts when it is of this user and of the kind asked for, seen
// without following a link.
bool own_entry(const struct stat& st, mode_t kind)
{
    return st.st_uid == ::geteuid() && (st.st_mode & S_IFMT) == kind;
}

// The journal is trusted only as a file this user wrote and nobody else can change: a regular file of the
// user, under one name, writable by no one else.
bool journal_trusted(const struct stat& st)
{
    return own_entry(st, S_IFREG) && st.st_nlink == 1 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A staging or set-aside folder may be missing (the switch had not made it, or its end removed it); one that
// is there must be a real folder of this user that no one else may write into.
bool folder_trusted(const fs::path& p)
{
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0)
        return errno == ENOENT;
    return own_entry(st, S_IFDIR) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A file the undo takes back from the set-aside folder: every folder on the way and the file itself are
// this user's own, the folders real ones, the file a regular file or a link (the switch sets either aside).
// A file that is not there is not taken back and passes.
bool taken_back_trusted(const fs::path& aside, const std::string& name)
{
    fs::path at = aside;
    const fs::path rel(name);
    for (auto it = rel.begin(); it != rel.end(); ++it) {
        at /= *it;
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0)
            return errno == ENOENT;
        const bool last = std::next(it) == rel.end();
        if (!last ? !own_entry(st, S_IFDIR) : !own_entry(st, S_IFREG) && !own_entry(st, S_IFLNK))
            return false;
    }
    return true;
}

// Undoes the moves from what the file system shows: each move renamed the old file into the set-aside folder
// and then the staged file into its place, both atomic, so a staged file still there was not moved in, and
// a set-aside file still there was not put back. Running it again after a crash half-way through is safe.
bool roll_back(const fs::path& root, const fs::path& stage, const fs::path& aside,
               const std::vector<std::string>& dirs, const std::vector<TSwitch_Move>& moves)
{
    bool ok = true;
    for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
        const fs::path target = root / it->Name, staged = stage / it->Name, old = aside / it->Name;
        const bool moved_in = !present(staged);
        if (it->Had_Old) {
            if (present(old) && ::rename(old.c_str(), target.c_str()) != 0)
                ok = false;
        } else if (moved_in && ::unlink(target.c_str()) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    // Only folders that are empty again go; one that now holds a file of the user's stays.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
        ::rmdir((root / *it).c_str());
    return ok;
}

void remove_beside(const fs::path& stage, const fs::path& aside, const fs::path& journal)
{
    std::error_code ec;
    fs::remove_all(stage, ec);
    fs::remove_all(aside, ec);
    ::unlink(journal.c_str());
    sync_folder(journal.parent_path());
    sync_folder(stage.parent_path());
}

struct Parsed
{
    std::string Stage, Aside;
    std::vector<std::string> Dirs;
    std::vector<TSwitch_Move> Moves;
    bool Complete = false; // the "end" line was read
    bool Done = false;
};

bool parse(const std::string& text, const fs::path& root, Parsed& out, std::string& error)
{
    std::stringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != Journal_Head) {
        error = "not a switch journal";
        return false;
    }
    const std::string base = "." + root.filename().string();
    while (std::getline(in, line)) {
        if (in.eof() && !text.empty() && text.back() != '\n')
            break; // a line cut short by the crash
        auto arg = [&](const char* key) -> const char* {
            const size_t n = std::strlen(key);
            return line.compare(0, n, key) == 0 ? line.c_str() + n : nullptr;
        };
        if (const char* v = arg("stage ")) {
            out.Stage = v;
            if (out.Stage.rfind(base + ".update-", 0) != 0 || out.Stage.find('/') != std::string::npos) {
                error = "the journal names a foreign staging folder";
                return false;
            }
        } else if (const char* v = arg("aside ")) {
            out.Aside = v;
            if (out.Aside.rfind(base + ".replaced-", 0) != 0 || out.Aside.find('/') != std::string::npos) {
                error = "the journal names a foreign set-aside folder";
                return false;
            }
        } else if (const char* v = arg("dir ")) {
            out.Dirs.push_back(v);
        } else if (const char* v = arg("move old ")) {
            out.Moves.push_back({v, true});
        } else if (const char* v = arg("move new ")) {
            out.Moves.push_back({v, false});
        } else if (line == "end") {
            out.Complete = true;
        } else if (line == "done") {
            out.Done = out.Complete;
        } else {
            error = "the journal holds an unknown line";
            return false;
        }
    }
    for (const std::string& d : out.Dirs)
        if (!safe_relative(d)) {
            error = "the journal names a folder outside the program folder";
            return false;
        }
    for (const TSwitch_Move& m : out.Moves)
        if (!safe_relative(m.Name)) {
            error = "the journal names a file outside the program folder";
            return false;
        }
    return true;
}

bool read_fd(int fd, std::string& out)
{
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t r = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            return true;
        out.append(buf, static_cast<size_t>(r));
        if (out.size() > (size_t(64) << 20))
            return false;
    }
}

// Beside the folder: the unfinished journal files of older builds, then staging, set-aside and download.
const char* const Leftover_Kinds[] = {".update-journal-", ".update-", ".replaced-", ".package-"};

// Removes what updaters that are gone left in dir under base + kind + <pid>, with "-<random>" after it or
// (older builds) without: only entries of this user, of the kinds given.
void sweep(const fs::path& dir, const std::string& base, const char* const* kinds, size_t kind_count,
           std::string& report)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        struct stat st;
        if (name.rfind(base, 0) != 0 || ::lstat(e.path().c_str(), &st) != 0 || st.st_uid != ::geteuid())
            continue;
        for (size_t k = 0; k < kind_count; ++k) {
            const std::string head = base + kinds[k];
            if (name.rfind(head, 0) != 0)
                continue;
            const std::string tail = name.substr(head.size());
            const std::string digits = tail.substr(0, tail.find('-'));
            if (digits.empty() || digits.size() > 9 ||
                digits.find_first_not_of("0123456789") != std::string::npos ||
                (digits.size() < tail.size() && digits.size() + 1 == tail.size()))
                break;
            if (!pid_alive(std::stol(digits))) {
                std::error_code rc;
                fs::remove_all(e.path(), rc);
                add_note(report, "removed the leftover " + name);
            }
            break;
        }
    }
}

void sweep_leftovers(const fs::path& root, std::string& report)
{
    sweep(holder(root), "." + root.filename().string(), Leftover_Kinds, 4, report);
}

// A journal's writer that died between linking it into place and removing its own name left that second
// name; it goes first, so that the journal stands under one name again.
void sweep_journal_names(const fs::path& root, std::string& report)
{
    const char* const inside[] = {".update-journal-"};
    sweep(root, "", inside, 1, report);
    sweep(holder(root), "." + root.filename().string(), Leftover_Kinds, 1, report);
}

// Settles the switch the journal at path shows. old: the place older builds kept it, beside the folder,
// where anyone may have put a file; one that is not a journal of this user alone is passed over there
// without a byte of it read, and found stays false.
TSwitch_Recovery settle(const fs::path& root, const fs::path& path, bool old, bool& found,
                        std::string& report)
{
    found = false;
    const auto pass_over = [&](int fd) {
        if (fd >= 0)
            ::close(fd);
        add_note(report, "passed over " + path.string() +
                             ": not a journal of this user alone (its kind, owner, links or permissions)");
        return swrNone;
    };
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return swrNone;
        if (old)
            return pass_over(-1);
        report = path.string() + " cannot be read: " + std::strerror(errno);
        found = true;
        return swrFailed;
    }
    // Looked at before the lock: a file of another user may be held locked by its owner for ever.
    struct stat held, now;
    if (old && (::fstat(fd, &held) != 0 || !journal_trusted(held)))
        return pass_over(fd);
    found = true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        report = "an update is switching " + root.string();
        return swrBusy;
    }
    // The journal that was locked may have been ended and replaced meanwhile.
    if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &now) != 0 || held.st_ino != now.st_ino ||
        held.st_dev != now.st_dev) {
        ::close(fd);
        return settle(root, path, old, found, report);
    }
    if (!journal_trusted(held)) {
        ::close(fd);
        report =
            path.string() +
            ": the journal is not a file of this user alone (its owner, links or permissions); the folder "
            "was left as it is";
        return swrFailed;
    }
    std::string text, error;
    Parsed p;
    if (!read_fd(fd, text) || !parse(text, root, p, error) || p.Stage.empty() || p.Aside.empty() ||
        !p.Complete) {
        ::close(fd);
        report = path.string() + ": " + (error.empty() ? "the journal is damaged" : error) +
                 "; the folder was left as it is";
        return swrFailed;
    }
    const fs::path stage = holder(root) / p.Stage, aside = holder(root) / p.Aside;
    std::string untrusted;
    if (!folder_trusted(stage))
        untrusted = stage.string();
    else if (!folder_trusted(aside))
        untrusted = aside.string();
    for (const TSwitch_Move& m : p.Moves)
        if (untrusted.empty() && m.Had_Old && !p.Done && !taken_back_trusted(aside, m.Name))
            untrusted = (aside / m.Name).string();
    if (!untrusted.empty()) {
        ::close(fd);
        report = path.string() + ": " + untrusted +
                 " is not a folder or file of this user alone; the folder was left as it is";
        return swrFailed;
    }
    TSwitch_Recovery result = swrFinished;
    if (p.Done) {
        add_note(report, "finished the interrupted update of " + root.string());
    } else if (roll_back(root, stage, aside, p.Dirs, p.Moves)) {
        add_note(report, "undid the interrupted update of " + root.string());
        result = swrRolledBack;
    } else {
        ::close(fd);
        report = "the interrupted update of " + root.string() +
                 " could not be undone wholly: " + std::strerror(errno) +
                 "; the journal stays for the next start";
        return swrFailed;
    }
    remove_beside(stage, aside, path);
    ::close(fd);
    return result;
}

} // namespace

fs::path Switch_Stage_Folder(const fs::path& root, long pid)
{
    return beside(root, ".update-" + std::to_string(pid) + "-" + random_part());
}
fs::path Switch_Aside_Folder(const fs::path& root, long pid)
{
    return beside(root, ".replaced-" + std::to_string(pid) + "-" + random_part());
}
fs::path Switch_Download_File(const fs::path& root, long pid)
{
    return beside(root, ".package-" + std::to_string(pid) + "-" + random_part());
}
fs::path Switch_Journal_File(const fs::path& root)
{
    return root / Journal_Name;
}
fs::path Switch_Old_Journal_File(const fs::path& root)
{
    return beside(root, Journal_Name);
}

bool Switch_Journal_Name(const std::string& entry)
{
    const std::string first = entry.substr(0, entry.find('/'));
    return first == Journal_Name || first.rfind(std::string(Journal_Name) + "-", 0) == 0;
}

TSwitch_Journal::~TSwitch_Journal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TSwitch_Journal::Begin(const fs::path& root, const fs::path& stage, const fs::path& aside,
                            const std::vector<std::string>& dirs, const std::vector<TSwitch_Move>& moves,
                            std::string& error)
{
    m_root = root;
    m_stage = stage;
    m_aside = aside;
    m_dirs = dirs;
    m_moves = moves;
    m_file = Switch_Journal_File(root);
    std::string text = std::string(Journal_Head) + "\nstage " + stage.filename().string() + "\naside " +
                       aside.filename().string() + "\n";
    for (const std::string& d : dirs)
        text += "dir " + d + "\n";
    for (const TSwitch_Move& m : moves)
        text += (m.Had_Old ? "move old " : "move new ") + m.Name + "\n";
    text += "end\n";
    // Written and locked under a name of its own, then linked into place whole: whoever finds the journal
    // finds it complete, and finds it locked while this process lives.
    const fs::path temp = root / (std::string(Journal_Name) + "-" + std::to_string(::getpid()));
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = temp.string() + " cannot be written: " + std::strerror(errno);
        return false;
    }
    bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
    if (ok && ::link(temp.c_str(), m_file.c_str()) != 0) {
        error = errno == EEXIST ? m_file.string() + ": another update is switching the folder"
                                : m_file.string() + " cannot be written: " + std::strerror(errno);
        ok = false;
    } else if (!ok) {
        error = temp.string() + " cannot be written: " + std::strerror(errno);
    }
    ::unlink(temp.c_str());
    if (!ok) {
        ::close(fd);
        return false;
    }
    sync_folder(root);
    m_fd = fd;
    return true;
}

bool TSwitch_Journal::Commit(std::string& error)
{
    if (::lseek(m_fd, 0, SEEK_END) < 0 || !write_all(m_fd, "done\n") || ::fsync(m_fd) != 0) {
        error = m_file.string() + " cannot be written: " + std::strerror(errno);
        return false;
    }
    return true;
}

void TSwitch_Journal::Roll_Back()
{
    roll_back(m_root, m_stage, m_aside, m_dirs, m_moves);
}

void TSwitch_Journal::End()
{
    remove_beside(m_stage, m_aside, m_file);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

TSwitch_Recovery Update_Switch_Recover(const fs::path& folder, std::string& report)
{
    report.clear();
    fs::path root = folder.lexically_normal();
    if (root.filename().empty())
        root = root.parent_path();
    sweep_journal_names(root, report);
    bool found = false;
    TSwitch_Recovery result = settle(root, Switch_Journal_File(root), false, found, report);
    if (!found)
        result = settle(root, Switch_Old_Journal_File(root), true, found, report);
    if (result == swrNone || result == swrFinished || result == swrRolledBack)
        sweep_leftovers(root, report);
    return result;
}

int32_t Update_Package_Build(const std::string& name)
{
    size_t b = std::string::npos;
    for (size_t i = 0; i + 1 < name.size(); ++i)
        if (name[i] == '_' && (name[i + 1] == 'b' || name[i + 1] == 'B')) {
            b = i;
            break;
        }
    std::string digits = b == std::string::npos ? (name.empty() ? name : name.substr(1)) : name.substr(b + 2);
    const size_t dot = digits.find('.');
    if (dot != std::string::npos)
        digits.erase(dot);
    if (digits.empty() || digits.size() > 9)
        return -1;
    int32_t build = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        build = build * 10 + (c - '0');
    }
    return build;
}
