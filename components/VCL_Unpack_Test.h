// The unpacking's seams for its tests; nothing in the program includes this.
#pragma once

#include "VCL_Unpack.h"

#include <functional>

// The unpacking program's file to run in place of the carried one (empty: the carried one).
void Unpack_Test_Program(const String& File);
// Memory files taken as refused, as where the system lets none run. Either way the copy on disk held for
// the process is let go, so the next start makes one again in the folders the environment names then.
void Unpack_Test_Refuse_Memory_Files(bool Refuse);
// Called while the copy on disk is made, with its folder's descriptor and the copy's name in it: once it is
// written (Compared false), and once it was read back and found to be the program (true). The test may
// change or replace the file here, as another process could. Empty: none.
using TUnpack_Copy_Hook = std::function<void(int Folder, const char* Name, bool Compared)>;
void Unpack_Test_Copy_Hook(TUnpack_Copy_Hook Hook);

// Points of an unpack where a test may step in, forcing what a race or a kill would do there: the staging
// folder locked, then marked; the plan made (before the record and the first step); before each rename of a
// step, and of its undoing; every step made, before the staging goes.
enum TUnpack_Test_Point : uint8_t
{
    tpLocked,
    tpMarked,
    tpPlanned,
    tpStep,
    tpUndo,
    tpMoved,
};

// Called at each point with the step's number and its entry's name (at tpLocked and tpMarked, the staging
// folder's); a non-zero result at tpStep or tpUndo fails that rename with it as errno, and the step goes on
// as it would after such a failure (EINVAL for an exchange: a file system without it). Empty: none.
using TUnpack_Test_Hook = std::function<int(TUnpack_Test_Point Point, size_t Step, const String& Name)>;
void Unpack_Test_Hook(TUnpack_Test_Hook Hook);
