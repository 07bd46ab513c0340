// What the units of the unpacking share: descriptors, the program's start and its wait, the staging folder
// and its sweep, the plan and the move in. Private to VCL_Unpack*.cpp.
#pragma once

#include "VCL_Unpack.h"
#include "VCL_Unpack_Test.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace unpack {

String errno_text(int e);

struct Fd
{
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept
    {
        if (this != &o) {
            reset(o.fd);
            o.fd = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset(int f = -1)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
};

// Descriptors handed to the program are moved up, out of the way of the numbers its start gives them.
int high_fd(int fd);
// A folder below At, never through a link.
int open_dir_at(int at, const char* name);
bool write_all(int fd, const void* bytes, size_t size);
// A listing of the folder at Fd from its start, on a descriptor of its own (closedir closes it); a copy
// made with dup would share the place where an earlier listing stopped.
DIR* list_dir(int fd);
// The test's hook at Point, or 0 without one.
int test_point(TUnpack_Test_Point point, size_t step, const String& name);

// ---- the program (VCL_Unpack_Start.cpp) ----

struct Spawn
{
    int program = -1;
    int fds[4] = {-1, -1, -1, -1}; // what becomes 0..3 in the child; the program becomes 4
    char** argv = nullptr;         // the parent's pid is added as the last argument
    char** envp = nullptr;
    int error = 0;
    int pidfd = -1; // of the started child where the kernel has them; the caller's to close
};

// Starts the program from the memory file, else from a checked copy on disk in the first folder of the
// user's own that lets it run; the one that ran is kept for the process. -1 with Why when it could not be
// started.
pid_t start_program(Spawn& s, String& why);

struct Child
{
    pid_t pid = -1;
    Fd pidfd;
    ~Child();
    // True once the program has ended (or can no longer be seen), at most Ms from now; it stays to be
    // reaped by wait().
    bool ended_within(int64_t ms);
    // The status, or -1 when there is none to be had.
    int wait();
};

// ---- the staging folder and the sweep (VCL_Unpack_Stage.cpp) ----

// .Quillon_Unpack-XXXXXX in the target folder: the mark, tree/ (what the program unpacks, the only place it
// may touch) and, once a move starts, its record.
extern const char kStagingPrefix[];
extern const char kMarker[];
extern const char kTree[];
extern const char kRecord[];

struct Staging
{
    int folder = -1; // the target folder's descriptor, not owned
    String name;
    Fd dir, tree;
    // A move that could not put back all it displaced keeps the staging for the next run.
    bool keep = false;
    ~Staging();
};

bool make_staging(int folder, Staging& s, String& why);
// Staging folders that runs ended without taking away: a move that was under way is put back (or, where it
// had been made whole, finished) first; what could not be put back stays.
void sweep_staging(int folder);
// Removes what the folder at Fd holds, never following a link; false when something stayed.
bool remove_contents(int fd, int depth);
// Removes the folder Name in At whose open descriptor is Fd: its contents through Fd, then the name only
// while it is still that folder.
void remove_folder(int at, const String& name, int fd);

// ---- the plan and the move in (VCL_Unpack_Move.cpp) ----

struct Refusal
{
    TUnpack_Cause cause = ucNone;
    String detail;
};

// Checks what the program staged against the target (kinds, links, names, modes, the entry and byte
// limits) and moves it in, the plan recorded in the staging first; a failure part-way puts back all that
// was displaced. False with the refusal, the detail naming the entry (a path below the target). Kept is set
// when not everything could be put back: the staging then stays, with its record, for the next run.
bool move_staged(int target, Staging& stage, bool flat, const TUnpack_Limits& limits, Refusal& r, bool& kept);

// A move that a killed run left in the staging Dir of the folder Target: finished when every step was made,
// otherwise undone. True when nothing of the user's remains in the staging only.
bool recover_move(int target, int dir);

} // namespace unpack
