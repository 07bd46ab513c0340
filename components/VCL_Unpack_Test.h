// The unpacking's seams for its tests; nothing in the program includes this.
#pragma once

#include "VCL_Unpack.h"

#include <functional>

// The unpacking program's file to run in place of the carried one (empty: the carried one).
void Unpack_Test_Program(const String& File);
// Memory files taken as refused, as where the system lets none run.
void Unpack_Test_Refuse_Memory_Files(bool Refuse);

// Called before each rename of a move (Undo: while putting back), with the step's number and its entry's
// name; a non-zero result fails that rename with it as errno. The test may also change the folders here,
// forcing what a race would do between the plan and the step. Empty: none.
using TUnpack_Step_Hook = std::function<int(size_t Step, const String& Name, bool Undo)>;
void Unpack_Test_Step_Hook(TUnpack_Step_Hook Hook);
