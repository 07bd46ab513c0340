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

// Called before each rename of a move (Undo: while putting back), with the step's number and its entry's
// name; a non-zero result fails that rename with it as errno. The test may also change the folders here,
// forcing what a race would do between the plan and the step. Empty: none.
using TUnpack_Step_Hook = std::function<int(size_t Step, const String& Name, bool Undo)>;
void Unpack_Test_Step_Hook(TUnpack_Step_Hook Hook);
