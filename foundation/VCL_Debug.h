// The application log: one text file written line by line, each line stamped with the time and the
// milliseconds since the previous stamp, trimmed before each write, and mirrored into a list of lines that
// the debug window shows. Lines are 8-bit text in code page 949 ended by CR LF; messages come in as UTF-8.
//
// Used from the user-interface thread only: the unit state has no lock.
#pragma once

#include "Types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

using TLogLines = std::vector<String>;

// Remembers the file and the mirror, appends the opening block (an empty line and the start line, both also
// mirrored). False when the file cannot be created or opened.
bool Log_Open(const String& FileName, TLogLines* Mirror);
void Log_Set_Mirror(TLogLines* Mirror);
// The folder of "debug.log" before Log_Open; the system start sets it to the program's own folder.
void Log_Set_Default_Folder(const String& Folder);
// Appends a message; "debug.log" in the default folder (the current one unless set) before Log_Open. Control
// characters inside a line are written as escapes (\n, \r, \t, \xNN), so a value cannot forge a line. False
// when the file cannot be created or opened (nothing is written then).
bool Log_Write(const String& Message);
// Log_Write, then every line of Lines as a continuation line; nothing without Lines.
bool Log_Write_List(const String& Message, const TLogLines* Lines);

// hh:nn:ss +NNNNNN and one blank (17 characters); both stamps advance the time of the previous stamp.
String Log_Stamp();
// yyyy-mm-dd hh:nn:ss +NNNNNN and one blank.
String Log_Stamp_Long();
String Log_Zero_Pad(int64_t Number, int Width);
// The non-blank lines of a message: CR LF and CR end lines, LF alone does not; lines are kept untrimmed.
void Log_Split_Lines(const String& Message, TLogLines& Out);
// Over Limit bytes, drops the oldest 90 % of lines (rounded down), all of them under 100 lines.
void Log_Trim(const String& FileName, int64_t Limit);
// At most 501 lines are kept: the oldest goes once more than 500 are there.
void Log_Mirror_Add(const String& Line);

constexpr int64_t Log_Trim_Limit = 10240;
constexpr int Log_Indent = 17;

// The clock the stamps read; tests replace it. An empty function restores the system clock.
using TLogClock = std::function<std::chrono::system_clock::time_point()>;
void Log_Set_Clock(TLogClock Clock);
// Forgets the file, the mirror, the default folder and a replaced clock: the log is as when the program
// started (tests put it back so). Log_At_Start tells whether it is.
void Log_Reset();
bool Log_At_Start();
