// The move of what the unpacking program staged into the target folder: planned and checked first, then
// made step by step through descriptors that follow no link, each step recorded so that a failure, or a
// killed run's next sweep, puts back all it displaced.
#include "VCL_Unpack_Inner.h"
#include "VCL_Unpack_Test.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace unpack {

namespace {

// A staged folder: its parent and name, so that a path can be told and a folder opened again from the top
// without keeping a descriptor for each. Steps name only those that merge (stand on both sides).
struct Dir
{
    int parent;
    String name;
};

struct Step
{
    int dir; // index into the folders; 0 is the top
    String name;
    bool replaces; // something stands at the name in the target
};

struct Plan
{
    std::vector<Dir> dirs{{-1, String()}};
    std::vector<Step> steps;
};

String relative_path(const Plan& p, int dir, const String& name)
{
    std::vector<const String*> parts;
    for (int d = dir; d > 0; d = p.dirs[size_t(d)].parent)
        parts.push_back(&p.dirs[size_t(d)].name);
    String out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        out += **it + "/";
    return out + name;
}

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

// What the staging holds must be what a sound unpack makes: files of one link each and folders, and for a
// flat unpack links that stay inside the folder. Anything else (the program went wrong) refuses the archive.
// A staged entry whose place in the target holds another kind (a folder where a file goes, a link or a file
// where a folder merges) refuses it too, before anything is moved. Target is -1 under a folder that moves in
// whole. Nothing is opened through a link on either side.
bool plan_dir(int staged, int target, int dir, int depth, bool flat, Plan& plan, Refusal& r)
{
    const int listing = ::dup(staged);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0)
            ::close(listing);
        r = {ucWrite, errno_text(errno)};
        return false;
    }
    std::vector<std::pair<String, bool>> folders; // name, whether it merges
    bool ok = true;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const String name = e->d_name;
        struct stat s, t;
        if (::fstatat(staged, e->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0) {
            r = {ucWrite, relative_path(plan, dir, name)};
            ok = false;
            break;
        }
        const bool there = target >= 0 && ::fstatat(target, e->d_name, &t, AT_SYMLINK_NOFOLLOW) == 0;
        if (S_ISLNK(s.st_mode)) {
            char link[4096];
            const ssize_t n = ::readlinkat(staged, e->d_name, link, sizeof link - 1);
            if (!flat || n <= 0 || !link_stays_inside(String(link, size_t(n)))) {
                r = {ucLink, relative_path(plan, dir, name)};
                ok = false;
                break;
            }
        } else if (S_ISREG(s.st_mode)) {
            // A second link is a file that also stands elsewhere, outside what was unpacked.
            if (s.st_nlink != 1) {
                r = {ucLink, relative_path(plan, dir, name)};
                ok = false;
                break;
            }
        } else if (S_ISDIR(s.st_mode)) {
            if (flat || depth >= Unpack_Max_Depth) {
                r = {flat ? ucLink : ucDepth, relative_path(plan, dir, name)};
                ok = false;
                break;
            }
            if (there && !S_ISDIR(t.st_mode)) {
                r = {ucWrite, relative_path(plan, dir, name)};
                ok = false;
                break;
            }
            folders.emplace_back(name, there);
            if (there)
                continue; // merged: its own entries are the steps
        } else {
            r = {ucLink, relative_path(plan, dir, name)};
            ok = false;
            break;
        }
        if (there && S_ISDIR(t.st_mode) && !S_ISDIR(s.st_mode)) {
            r = {ucWrite, relative_path(plan, dir, name)};
            ok = false;
            break;
        }
        if (target >= 0)
            plan.steps.push_back({dir, name, there});
    }
    ::closedir(d);
    if (!ok)
        return false;
    for (const auto& [name, merges] : folders) {
        Fd sub_staged(open_dir_at(staged, name.c_str()));
        Fd sub_target(merges ? open_dir_at(target, name.c_str()) : -1);
        if (sub_staged.fd < 0 || (merges && sub_target.fd < 0)) {
            r = {ucWrite, relative_path(plan, dir, name) + ": " + errno_text(errno)};
            return false;
        }
        // The merge writes into the folder: one that refuses it refuses the archive before a move.
        if (merges && ::faccessat(sub_target.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
            r = {ucWrite, relative_path(plan, dir, name) + ": " + errno_text(errno)};
            return false;
        }
        // Folders that move in whole are listed too, for the paths of refusals under them; steps name
        // merged ones only.
        plan.dirs.push_back({dir, name});
        const int sub_dir = int(plan.dirs.size() - 1);
        if (!plan_dir(sub_staged.fd, sub_target.fd, sub_dir, depth + 1, flat, plan, r))
            return false;
    }
    return true;
}

// Opens merged folder Dir on one side, from the top, without following a link.
int open_merged(const Plan& p, int top, int dir)
{
    if (dir == 0)
        return ::dup(top);
    std::vector<const String*> parts;
    for (int d = dir; d > 0; d = p.dirs[size_t(d)].parent)
        parts.push_back(&p.dirs[size_t(d)].name);
    int fd = ::dup(top);
    for (auto it = parts.rbegin(); fd >= 0 && it != parts.rend(); ++it) {
        const int next = open_dir_at(fd, (*it)->c_str());
        ::close(fd);
        fd = next;
    }
    return fd;
}

// The pair of folders of one merged level, opened once for a run of steps in it.
struct Level
{
    int dir = -1;
    Fd staged, target;
    bool open(const Plan& p, int staged_top, int target_top, int d)
    {
        if (dir == d)
            return true;
        dir = -1;
        staged.reset(open_merged(p, staged_top, d));
        target.reset(open_merged(p, target_top, d));
        if (staged.fd < 0 || target.fd < 0)
            return false;
        dir = d;
        return true;
    }
};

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

enum class Done : uint8_t
{
    Placed,    // staged entry moved to where nothing stood
    Exchanged, // staged entry and the target's exchanged: the old one now stands in the staging
    Displaced, // the target's moved into the displaced folder (numbered by its step), then the staged one in
};

// Each step in turn; when one fails, every step done is undone, last first, so the target holds what it
// held. A file system without the exchange gets the displacement instead.
bool move_in(const Plan& plan, int staged_top, int target_top, int displaced, String& why)
{
    std::vector<Done> done;
    done.reserve(plan.steps.size());
    Level level;
    bool failed = false;
    for (size_t i = 0; i < plan.steps.size(); ++i) {
        const Step& s = plan.steps[i];
        if (!level.open(plan, staged_top, target_top, s.dir)) {
            why = relative_path(plan, s.dir, s.name) + ": " + errno_text(errno);
            failed = true;
            break;
        }
        const char* name = s.name.c_str();
        int rc;
        Done how;
        if (!s.replaces) {
            how = Done::Placed;
            rc = rename2(level.staged.fd, name, level.target.fd, name, RENAME_NOREPLACE);
            if (rc != 0 && errno == EINVAL)
                rc = ::renameat(level.staged.fd, name, level.target.fd, name);
        } else {
            how = Done::Exchanged;
            rc = rename2(level.staged.fd, name, level.target.fd, name, RENAME_EXCHANGE);
            if (rc != 0 && errno == EINVAL) {
                how = Done::Displaced;
                const String kept = std::to_string(i);
                rc = ::renameat(level.target.fd, name, displaced, kept.c_str());
                if (rc == 0 && ::renameat(level.staged.fd, name, level.target.fd, name) != 0) {
                    const int e = errno;
                    ::renameat(displaced, kept.c_str(), level.target.fd, name);
                    errno = e;
                    rc = -1;
                }
            }
        }
        if (rc != 0) {
            why = relative_path(plan, s.dir, s.name) + ": " + errno_text(errno);
            failed = true;
            break;
        }
        done.push_back(how);
    }
    if (!failed)
        return true;
    for (size_t i = done.size(); i-- > 0;) {
        const Step& s = plan.steps[i];
        if (!level.open(plan, staged_top, target_top, s.dir))
            continue;
        const char* name = s.name.c_str();
        switch (done[i]) {
        case Done::Placed:
            ::renameat(level.target.fd, name, level.staged.fd, name);
            break;
        case Done::Exchanged:
            rename2(level.staged.fd, name, level.target.fd, name, RENAME_EXCHANGE);
            break;
        case Done::Displaced:
            if (::renameat(level.target.fd, name, level.staged.fd, name) == 0)
                ::renameat(displaced, std::to_string(i).c_str(), level.target.fd, name);
            break;
        }
    }
    return false;
}

} // namespace

bool move_staged(int target, Staging& stage, bool flat, const TUnpack_Limits&, Refusal& r, bool& kept)
{
    kept = false;
    Plan plan;
    if (!plan_dir(stage.tree.fd, target, 0, 0, flat, plan, r))
        return false;
    Fd displaced(open_dir_at(stage.dir.fd, "displaced"));
    if (displaced.fd < 0) {
        r = {ucWrite, stage.name + ": " + errno_text(errno)};
        return false;
    }
    String why;
    if (!move_in(plan, stage.tree.fd, target, displaced.fd, why)) {
        r = {ucWrite, why};
        return false;
    }
    return true;
}

bool recover_move(int, int)
{
    return true;
}

} // namespace unpack
