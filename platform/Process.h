// Starting programs, watching them and ending them by name, the desktop's opener and recycle bin.
// Programs are started with an argument vector, never through a shell, so a parameter text cannot change
// what runs. Only the user's own processes are listed or ended.
#pragma once

#include "Types.h"

#include <cstdint>
#include <sys/types.h>
#include <vector>

// Splits a command-line parameter text the way the platform's programs read it: blanks separate, double
// quotes group (a quote inside a group is written \"), nothing else is special.
std::vector<String> Process_Split_Args(const String& parameters);

// Starts the program directly when it is an executable file (searched on PATH when the name has no '/');
// any other existing file, and an address with a scheme, goes to the desktop's opener. Watched = true keeps
// the child for Process_Running; otherwise it is detached and reaped by the system. Either way the program
// shares standard input, output and error with the caller and no other descriptor. False when nothing could
// be started.
bool Process_Start(const String& file, const std::vector<String>& args, bool watched, pid_t& pid);
// True while the watched child runs; once it has ended, exit_code holds its status and the child is reaped.
bool Process_Running(pid_t pid, int& exit_code);

struct ProcessEntry
{
    pid_t Pid = 0;
    String ExePath; // the executable's full path; empty when the system does not tell it
    String ExeName; // its file name (from the path, else from the command line)
};
// The calling user's processes, this process and pid 1 excluded.
std::vector<ProcessEntry> Process_List_Own();
// The entry of one process when it is the calling user's (not this process or pid 1).
bool Process_Own_Entry(pid_t pid, ProcessEntry& entry);
// The process's start time (field 22 of /proc/<pid>/stat, clock ticks since boot), which tells a reused
// process id apart; 0 when no such process runs.
uint64_t Process_Start_Time(pid_t pid);
// SIGKILL to one of the user's own processes (never this process or pid 1); True when the signal was
// delivered.
bool Process_Kill(pid_t pid);

// The desktop's opener (xdg-open) on a file or address; True when it could be started. A file goes by its
// absolute path, so that a name beginning with '-' can never be taken for an option; an address as it is.
bool Shell_Open_Default(const String& target);
// The desktop's recycle bin (freedesktop.org trash); True when the file went there. A refused move leaves
// the file where it was and, when Why is given, says why in the program's language (Msg_Box_Language: the
// Korean text, else the English), naming the file: it is gone, no permission, a read-only or full drive, no
// bin on its drive, a bin folder that is not the user's own.
bool Shell_Move_To_Trash(const String& path, String* Why = nullptr);
