// The move of what the unpacking program staged into the target folder. The plan is made first, from what
// the staging and the target hold (kinds, links, names, modes, counts), with the identity of everything it
// will take out; it is recorded in the staging before the first rename. Each step then places an entry or
// exchanges it with the old one, through descriptors that follow no link, and what an exchange took out
// must be what the plan saw. A failure puts back all that was displaced, last first; a run killed part-way
// leaves its record, from which the next sweep puts the folder back as it was, or, where every step was
// made, finishes the move. What cannot be put back stays in the staging, never deleted.
#include "VCL_Unpack_Inner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace unpack {

namespace {

const char kDisplaced[] = "displaced";
const char kRecordNew[] = "record.new";
const char kRecordHead[] = "Quillon move 1";

// What stands at a name: its device, inode and kind; no kind where nothing stands.
struct Id
{
    uint64_t dev = 0, ino = 0;
    uint32_t type = 0;
    bool none() const { return type == 0; }
    bool operator==(const Id& o) const { return dev == o.dev && ino == o.ino && type == o.type; }
    bool operator!=(const Id& o) const { return !(*this == o); }
};

Id id_of(const struct stat& st)
{
    return {uint64_t(st.st_dev), uint64_t(st.st_ino), uint32_t(st.st_mode & S_IFMT)};
}

Id id_at(int dir, const char* name)
{
    struct stat st;
    return dir >= 0 && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? id_of(st) : Id{};
}

Id id_fd(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? id_of(st) : Id{};
}

// A folder that stands on both sides, so that the entries staged in it merge: steps name only these.
struct Dir
{
    int parent = -1;
    String name;
    Id target; // the target's folder as planned
};

struct Step
{
    int dir = 0;
    String name;
    Id staged; // what the program staged
    Id old;    // what stood at the name in the target; none for a new name
};

struct Plan
{
    Id top;
    std::vector<Dir> dirs{Dir{}}; // 0 is the top
    std::vector<Step> steps;
};

// ---- the plan ----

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

// The process's umask, read without changing it (umask(2) would, for every thread at once).
mode_t current_umask()
{
    std::ifstream in("/proc/self/status");
    for (String line; std::getline(in, line);)
        if (line.rfind("Umask:", 0) == 0)
            return mode_t(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    return 022;
}

struct Planner
{
    Planner(bool f, const TUnpack_Limits& l) : flat(f), limits(l) {}
    bool flat;
    const TUnpack_Limits& limits;
    mode_t umask = current_umask();
    Plan plan;
    Refusal r;
    int64_t entries = 0, folder_count = 0, bytes = 0;

    bool refuse(TUnpack_Cause cause, const String& detail)
    {
        r = {cause, detail};
        return false;
    }

    // The mode an entry gets is the plan's, not the program's: the archive's permission bits as the user's
    // umask lets them (never setuid, setgid or sticky), and the user may always read a file and use a folder.
    bool set_mode(int staged, const char* name, const struct stat& s)
    {
        const mode_t wanted = (s.st_mode & 0777 & ~umask) | (S_ISDIR(s.st_mode) ? 0700 : 0400);
        if ((s.st_mode & 07777) == wanted)
            return true;
        // The staged tree is the user's alone and its program has ended: nothing can stand at the name but
        // the file or folder just looked at.
        return ::fchmodat(staged, name, wanted, 0) == 0;
    }

    // What the staging holds must be what a sound unpack makes: files of one link each and folders, and for
    // a flat unpack links that stay inside the folder; no name the unpacking keeps for itself, and no more
    // entries or bytes than the limits. Anything else (the program went wrong) refuses the archive. A staged
    // entry whose place in the target holds another kind (a folder where a file goes, a link or a file where
    // a folder merges) refuses it too, before anything is moved. Target is -1 under a folder that moves in
    // whole. Nothing is opened through a link on either side; the descriptors of the current path stay open.
    bool walk(int staged, int target, int dir, const String& path, int depth)
    {
        DIR* d = list_dir(staged);
        if (!d)
            return refuse(ucWrite, path + errno_text(errno));
        std::vector<std::pair<String, bool>> folders; // name, whether it merges
        bool ok = true;
        while (const dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            if (!(ok = entry(staged, target, dir, path, depth, e->d_name, folders)))
                break;
        }
        ::closedir(d);
        if (!ok)
            return false;
        for (const auto& [name, merges] : folders) {
            const String rel = path + name;
            Fd sub_staged(open_dir_at(staged, name.c_str()));
            Fd sub_target(merges ? open_dir_at(target, name.c_str()) : -1);
            if (sub_staged.fd < 0 || (merges && sub_target.fd < 0))
                return refuse(ucWrite, rel + ": " + errno_text(errno));
            int sub_dir = -1;
            if (merges) {
                // The merge writes into the folder: one that refuses it refuses the archive before a move.
                if (::faccessat(sub_target.fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
                    return refuse(ucWrite, rel + ": " + errno_text(errno));
                plan.dirs.push_back({dir, name, id_fd(sub_target.fd)});
                sub_dir = int(plan.dirs.size() - 1);
            }
            if (!walk(sub_staged.fd, sub_target.fd, sub_dir, rel + "/", depth + 1))
                return false;
        }
        return true;
    }

    bool entry(int staged, int target, int dir, const String& path, int depth, const char* name,
               std::vector<std::pair<String, bool>>& folders)
    {
        const String rel = path + name;
        // A package may not make a folder look like a staging folder of the unpacking's.
        if (std::strcmp(name, kMarker) == 0 ||
            std::strncmp(name, kStagingPrefix, std::strlen(kStagingPrefix)) == 0)
            return refuse(ucName, rel);
        struct stat s, t;
        if (::fstatat(staged, name, &s, AT_SYMLINK_NOFOLLOW) != 0)
            return refuse(ucWrite, rel);
        // The program's own count is not taken on trust either. Folders are counted apart: an archive need
        // not name the folders its paths imply, so a sound one may stage more of them than it has entries.
        if (++(S_ISDIR(s.st_mode) ? folder_count : entries) > limits.Max_Entries)
            return refuse(ucEntries, rel);
        const bool there = target >= 0 && ::fstatat(target, name, &t, AT_SYMLINK_NOFOLLOW) == 0;
        if (S_ISLNK(s.st_mode)) {
            char link[4096];
            const ssize_t n = ::readlinkat(staged, name, link, sizeof link - 1);
            if (!flat || n <= 0 || !link_stays_inside(String(link, size_t(n))))
                return refuse(ucLink, rel);
        } else if (S_ISREG(s.st_mode)) {
            // A second link is a file that also stands elsewhere, outside what was unpacked.
            if (s.st_nlink != 1)
                return refuse(ucLink, rel);
            // The program's own count is not taken on trust.
            bytes += int64_t(s.st_size);
            if (bytes > limits.Max_Total_Bytes)
                return refuse(ucSize, rel);
            if (!set_mode(staged, name, s))
                return refuse(ucWrite, rel + ": " + errno_text(errno));
        } else if (S_ISDIR(s.st_mode)) {
            if (flat || depth >= Unpack_Max_Depth)
                return refuse(flat ? ucLink : ucDepth, rel);
            if (there && !S_ISDIR(t.st_mode))
                return refuse(ucWrite, rel);
            if (!set_mode(staged, name, s))
                return refuse(ucWrite, rel + ": " + errno_text(errno));
            folders.emplace_back(name, there);
            if (there)
                return true; // merged: its own entries are the steps
        } else {
            return refuse(ucLink, rel);
        }
        if (there && S_ISDIR(t.st_mode) && !S_ISDIR(s.st_mode))
            return refuse(ucWrite, rel);
        if (target >= 0)
            plan.steps.push_back({dir, name, id_of(s), there ? id_of(t) : Id{}});
        return true;
    }
};

// ---- the record ----

String hex(const String& name)
{
    static const char digits[] = "0123456789abcdef";
    String out;
    for (unsigned char c : name) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool unhex(const String& text, String& name)
{
    if (text.empty() || text.size() % 2 != 0 || text.size() > 2 * 255)
        return false;
    name.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const auto digit = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        name += char(hi << 4 | lo);
    }
    return name != "." && name != ".." && name.find('/') == String::npos && name.find('\0') == String::npos;
}

void put_id(std::ostringstream& out, const Id& id)
{
    out << ' ' << id.dev << ' ' << id.ino << ' ' << id.type;
}

bool get_id(std::istringstream& in, Id& id)
{
    return bool(in >> id.dev >> id.ino >> id.type);
}

// Written whole under a name of its own, then renamed: a record that stands is a whole one.
bool write_record(int staging, const Plan& p)
{
    std::ostringstream out;
    out << kRecordHead << "\ntop";
    put_id(out, p.top);
    out << '\n';
    for (size_t i = 1; i < p.dirs.size(); ++i) {
        out << "dir " << p.dirs[i].parent;
        put_id(out, p.dirs[i].target);
        out << ' ' << hex(p.dirs[i].name) << '\n';
    }
    for (const Step& s : p.steps) {
        out << "step " << s.dir;
        put_id(out, s.staged);
        put_id(out, s.old);
        out << ' ' << hex(s.name) << '\n';
    }
    out << "end\n";
    const String text = out.str();
    Fd f(::openat(staging, kRecordNew, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    return f.fd >= 0 && write_all(f.fd, text.data(), text.size()) && ::fsync(f.fd) == 0 &&
           ::renameat(staging, kRecordNew, staging, kRecord) == 0;
}

// False for a record that is not whole or not of this form: such a staging is kept, never taken apart.
bool read_record(int staging, Plan& p, bool& none)
{
    none = false;
    Fd f(::openat(staging, kRecord, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (f.fd < 0) {
        none = errno == ENOENT;
        return false;
    }
    struct stat st;
    // A record holds a line of at most about 600 bytes for each entry of an archive.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size > off_t(256) << 20)
        return false;
    String text(size_t(st.st_size), '\0');
    if (::pread(f.fd, text.data(), text.size(), 0) != ssize_t(text.size()))
        return false;
    std::istringstream lines(text);
    String line, word;
    if (!std::getline(lines, line) || line != kRecordHead)
        return false;
    bool ended = false;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        in >> word;
        if (word == "top") {
            if (!get_id(in, p.top))
                return false;
        } else if (word == "dir" || word == "step") {
            int parent = -1;
            Id a, b;
            String name_hex, name;
            if (!(in >> parent) || parent < 0 || size_t(parent) >= p.dirs.size() || !get_id(in, a) ||
                (word == "step" && !get_id(in, b)) || !(in >> name_hex) || !unhex(name_hex, name))
                return false;
            if (word == "dir")
                p.dirs.push_back({parent, name, a});
            else
                p.steps.push_back({parent, name, a, b});
        } else if (word == "end") {
            ended = true;
            break;
        } else {
            return false;
        }
    }
    return ended && !p.top.none();
}

// ---- the steps ----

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

// A rename that never replaces what stands at To. A file system without the flag gets a look first: the
// name could still be taken in between there, and only there.
int rename_new(int from_dir, const char* from, int to_dir, const char* to)
{
    int rc = rename2(from_dir, from, to_dir, to, RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) {
        if (!id_at(to_dir, to).none()) {
            errno = EEXIST;
            return -1;
        }
        rc = ::renameat(from_dir, from, to_dir, to);
    }
    return rc;
}

// The open pair of folders that a step is in, from the top down. Going from one step's folder to the next
// reopens only what lies below the folders they share, so a move costs as many opens as it has merged
// folders, not folders times depth. Every target folder opened must be the one the plan saw: one that was
// exchanged or renamed for another since refuses the move, whatever it is.
struct Levels
{
    struct Open
    {
        int dir;
        Fd staged, target;
        int error = 0; // why the target's side is not open
    };
    const Plan& plan;
    std::vector<Open> path;
    std::vector<int> chain;

    Levels(const Plan& p, int staged_top, int target_top) : plan(p)
    {
        path.push_back({0, Fd(::dup(staged_top)), Fd(::dup(target_top))});
    }
    int staged() const { return path.back().staged.fd; }
    int target() const { return path.back().target.fd; }

    // True when both sides of Dir are open. The staging's side opens even where the target's does not (a
    // folder gone, or no longer what was planned), so that an undo can still look at what stands there.
    bool go(int d)
    {
        if (path.back().dir != d) {
            chain.clear();
            for (int x = d; x > 0; x = plan.dirs[size_t(x)].parent)
                chain.push_back(x);
            std::reverse(chain.begin(), chain.end());
            size_t keep = 0;
            while (keep < chain.size() && keep + 1 < path.size() && path[keep + 1].dir == chain[keep])
                ++keep;
            path.resize(keep + 1);
            for (size_t i = keep; i < chain.size(); ++i) {
                const Dir& next = plan.dirs[size_t(chain[i])];
                const Open& up = path.back();
                Fd staged(up.staged.fd >= 0 ? open_dir_at(up.staged.fd, next.name.c_str()) : -1);
                Fd target(up.target.fd >= 0 ? open_dir_at(up.target.fd, next.name.c_str()) : -1);
                int error = up.target.fd >= 0 ? errno : up.error;
                if (target.fd >= 0 && id_fd(target.fd) != next.target) {
                    target.reset();
                    error = ESTALE;
                }
                path.push_back({chain[i], std::move(staged), std::move(target), error});
            }
        }
        errno = path.back().error;
        return staged() >= 0 && target() >= 0;
    }
};

String relative_path(const Plan& p, int dir, const String& name)
{
    String out = name;
    for (int d = dir; d > 0; d = p.dirs[size_t(d)].parent)
        out = p.dirs[size_t(d)].name + "/" + out;
    return out;
}

String changed_text()
{
    return "옮기는 사이에 바뀌었습니다";
}

// Makes step I. False with errno or Why set when it could not be made; a step that fails is left as it
// was, or as near as the undo can put it.
bool make_step(const Step& s, size_t i, Levels& lv, int displaced, String& why)
{
    const char* name = s.name.c_str();
    // A test's error stands for the step's first rename, and the step goes on as it would after it.
    const int injected = test_point(tpStep, i, s.name);
    errno = injected;
    if (s.old.none())
        return !injected && rename_new(lv.staged(), name, lv.target(), name) == 0;
    if (!injected && rename2(lv.staged(), name, lv.target(), name, RENAME_EXCHANGE) == 0) {
        // What the exchange took out must be what the plan saw: anything else was put at the name since,
        // and goes back where it was.
        if (id_at(lv.staged(), name) != s.old) {
            rename2(lv.staged(), name, lv.target(), name, RENAME_EXCHANGE);
            why = changed_text();
            return false;
        }
        return true;
    }
    if (errno != EINVAL)
        return false;
    // A file system without the exchange: the old entry is moved aside into the staging, then the new in.
    const String kept = std::to_string(i);
    if (::renameat(lv.target(), name, displaced, kept.c_str()) != 0)
        return false;
    if (id_at(displaced, kept.c_str()) != s.old) {
        rename_new(displaced, kept.c_str(), lv.target(), name);
        why = changed_text();
        return false;
    }
    if (rename_new(lv.staged(), name, lv.target(), name) != 0) {
        const int e = errno;
        rename_new(displaced, kept.c_str(), lv.target(), name);
        errno = e;
        return false;
    }
    return true;
}

int undo_rename(size_t i, const Step& s, int from_dir, const char* from, int to_dir, const char* to,
                unsigned flags)
{
    if (const int e = test_point(tpUndo, i, s.name)) {
        errno = e;
        return -1;
    }
    return flags == RENAME_EXCHANGE ? rename2(from_dir, from, to_dir, to, flags)
                                    : rename_new(from_dir, from, to_dir, to);
}

// Puts step I back as the plan found it, judged by what stands where rather than by what this run
// remembers, so that a killed run's next sweep does the same. False when something the step displaced (or
// took out by a race) could not be put back and so stays in the staging.
bool undo_step(const Step& s, size_t i, Levels& lv, int displaced)
{
    const char* name = s.name.c_str();
    const String kept = std::to_string(i);
    if (!lv.go(s.dir)) {
        // Where the target's folder cannot be reached, only what the staging holds can be judged: the
        // step was not made, or it displaced nothing that stays here.
        if (lv.staged() < 0)
            return false;
        const Id at_staged = id_at(lv.staged(), name);
        return s.old.none() || at_staged == s.staged ||
               (at_staged.none() && id_at(displaced, kept.c_str()).none());
    }
    const Id at_staged = id_at(lv.staged(), name), at_target = id_at(lv.target(), name);
    if (s.old.none()) {
        if (at_staged == s.staged || at_target != s.staged)
            return true; // not made, or what it placed has gone from the name: nothing of the user's here
        return undo_rename(i, s, lv.target(), name, lv.staged(), name, 0) == 0;
    }
    const Id at_displaced = id_at(displaced, kept.c_str());
    if (!at_staged.none() && at_staged != s.staged) {
        // The old entry (or what a race put at the name) stands in the staging: back where it was.
        if (at_target == s.staged)
            return undo_rename(i, s, lv.staged(), name, lv.target(), name, RENAME_EXCHANGE) == 0;
        return at_target.none() && undo_rename(i, s, lv.staged(), name, lv.target(), name, 0) == 0;
    }
    if (!at_displaced.none()) {
        if (at_target == s.staged && undo_rename(i, s, lv.target(), name, lv.staged(), name, 0) != 0)
            return false;
        return undo_rename(i, s, displaced, kept.c_str(), lv.target(), name, 0) == 0;
    }
    return true;
}

bool undo_all(const Plan& p, size_t last, Levels& lv, int displaced)
{
    bool all = true;
    for (size_t i = last + 1; i-- > 0;)
        all = undo_step(p.steps[i], i, lv, displaced) && all;
    return all;
}

// Every step made: each new entry at its name, and each old one in the staging, as the plan saw it.
bool all_made(const Plan& p, Levels& lv, int displaced)
{
    for (size_t i = 0; i < p.steps.size(); ++i) {
        const Step& s = p.steps[i];
        if (!lv.go(s.dir) || id_at(lv.target(), s.name.c_str()) != s.staged)
            return false;
        if (s.old.none())
            continue;
        const Id at_staged = id_at(lv.staged(), s.name.c_str());
        const Id at_displaced = id_at(displaced, std::to_string(i).c_str());
        if (!(at_staged == s.old || (at_staged.none() && (at_displaced == s.old || at_displaced.none()))))
            return false;
    }
    return true;
}

} // namespace

bool move_staged(int target, Staging& stage, bool flat, const TUnpack_Limits& limits, Refusal& r, bool& kept)
{
    kept = false;
    Planner planner(flat, limits);
    planner.plan.top = id_fd(target);
    if (!planner.walk(stage.tree.fd, target, 0, String(), 0)) {
        r = planner.r;
        return false;
    }
    const Plan& plan = planner.plan;
    test_point(tpPlanned, plan.steps.size(), String());
    Fd displaced(open_dir_at(stage.dir.fd, kDisplaced));
    if (displaced.fd < 0 || !write_record(stage.dir.fd, plan)) {
        r = {ucWrite, stage.name + ": " + errno_text(errno)};
        return false;
    }
    Levels lv(plan, stage.tree.fd, target);
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        const Step& s = plan.steps[i];
        String why;
        if (!lv.go(s.dir) || !make_step(s, i, lv, displaced.fd, why)) {
            if (why.empty())
                why = errno == ESTALE ? changed_text() : errno_text(errno);
            r = {ucWrite, relative_path(plan, s.dir, s.name) + ": " + why};
            kept = !undo_all(plan, i, lv, displaced.fd);
            return false;
        }
    }
    test_point(tpMoved, plan.steps.size(), String());
    return true;
}

bool recover_move(int target, int dir)
{
    Plan plan;
    bool none = false;
    if (!read_record(dir, plan, none))
        return none; // no record: no step was made, and the staging holds only what was unpacked
    Fd tree(open_dir_at(dir, kTree)), displaced(open_dir_at(dir, kDisplaced));
    if (tree.fd < 0 || displaced.fd < 0 || id_fd(target) != plan.top)
        return false;
    Levels lv(plan, tree.fd, target);
    if (all_made(plan, lv, displaced.fd))
        return true;
    return plan.steps.empty() || undo_all(plan, plan.steps.size() - 1, lv, displaced.fd);
}

} // namespace unpack
