// Facts about the machine and the desktop session that the system-information unit reports.
#pragma once

#include "Types.h"

#include <cstdint>

// Bits per pixel of the primary screen; 32 when there is no screen (offscreen runs).
int Host_Screen_Bits();
// The running system's own name and version, e.g. "Debian GNU/Linux 12 (bookworm)".
String Host_OS_Pretty_Name();
// The version text of the embedded browser engine (its Chromium version), e.g. "102.0.5005.177"; empty in a
// program that carries no engine. The engine's own part of the platform layer sets it (WV_Prepare_Process),
// so that the programs without a browser (the updater, the GIF maker) never load the engine's libraries.
String Host_Browser_Version();
void Host_Set_Browser_Version(const String& version);
// XDG user folders; empty when the session does not name one.
String Host_Desktop_Folder();
String Host_Documents_Folder();
// $TMPDIR or /tmp.
String Host_Temp_Folder();
// $XDG_DATA_HOME (~/.local/share) and $XDG_STATE_HOME (~/.local/state).
String Host_Data_Home();
String Host_State_Home();
// The machine's processor model from /proc/cpuinfo; empty when unknown.
String Host_CPU_Model();
// Total physical memory in bytes.
uint64_t Host_RAM_Bytes();
// The number of cores this process may run on (its affinity mask), at least 1. A pinned or limited process
// gets fewer than the machine has, and a worker pool larger than this only takes turns on the same cores.
unsigned Host_Usable_Cores();
// Lowers the calling thread's scheduling priority a step below the rest of the process (it stays lowered
// until the thread ends): a worker pool as large as the machine then leaves the user-interface thread its
// turn at once. The rest of the process keeps its priority.
void Host_Background_Thread();
