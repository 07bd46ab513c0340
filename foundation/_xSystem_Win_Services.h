// The small operating-system services of the system unit: file copy, move, rename and delete with read-only
// handling, folder trees, disk space, writing a resource out, starting a program and waiting for it, ending
// processes by name, the desktop's opener and shortcut, splitting a two-image JPEG (MPO), date and time
// texts and three stopwatches. Failures are results (False, -1, empty), never messages.
//
// A date-time (TDateTime) is a double of days since 1899-12-30 with the time of day as its fraction, in local
// time. Folders carry a trailing '/'. "Read-only" is the owner's write permission.
#pragma once

#include "Classes.h"
#include "Types.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using TDateTime = double;

// ---- files and folders ----

bool Sys_File_Writable(const String& FileName);
// True at once for two equal names; fails when NewName exists as another file. A NewName that is the same
// file (a change of letter case on a file system that folds case, such as a camera card's FAT) is reached
// through a temporary name, and the file keeps its old name when that fails.
bool Sys_File_Rename(const String& OldName, const String& NewName);
// Overwrites Target; Stamp sets Target's modification time to now.
bool Sys_File_Copy(const String& Source, const String& Target, bool Stamp);
// Fails when Target exists; moves across file systems by copy and delete.
bool Sys_File_Move(const String& Source, const String& Target, uint8_t Stamp);
// Mode 0 to the recycle bin, 1 deleted for good; True when the file does not exist.
bool Sys_File_Delete(const String& FileName, uint8_t Mode);
bool Sys_Dir_Ensure(const String& Folder);
// Deletes everything inside; symbolic links are removed, never followed. Stops at the first failure.
bool Sys_Dir_Empty(const String& Folder);
bool Sys_Dir_Remove(const String& Folder);
bool Sys_Dir_Delete_Tree(const String& Folder);
// The folder part with a trailing '/', empty for a bare name.
String Sys_File_Folder(const String& FileName);
// Level 0 the file name, level n the n-th folder above it, empty above the top.
String Sys_Parent_Folder_Name(const String& FileName, int32_t Level);
// The file exists and cannot be opened for reading and writing, or another process holds a lock on it.
bool Sys_File_Locked(const String& FileName);
bool Sys_File_On_Desktop(const String& FileName);
// Bytes available to the user, -1 when the query fails.
int64_t Sys_Disk_Free(const String& Path);
// "100Bytes", "1.50KB", "2.00MB", "3.00GB" with the system locale's decimal mark.
String Sys_Size_Text(int64_t Bytes);

// Raised by Sys_Resource_To_File for a resource the program does not carry.
class EResNotFound : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
// Writes the resource (":/<ResType>/<ResName>", names compared without case) to Folder + ResName, always
// replacing the file there. The whole file is written under a temporary name in Folder and renamed over the
// old one, so nobody meets a half-written file; a resource of type "binary" is a program and becomes
// executable by the user. Returns whether Folder + ResName exists afterwards: a write that fails leaves the
// old file, so a caller that needs the new one passes Failure, which gets why the write failed (empty when it
// succeeded). Raises EResNotFound when the program carries no such resource.
bool Sys_Resource_To_File(const String& Folder, const String& ResType, const String& ResName,
                          String* Failure = nullptr);

// ---- programs and the shell ----

// The show and wait requests of Sys_Run_And_Wait are distinct types, so two swapped numbers cannot pass.
enum class RunShow : uint8_t
{
    Hidden,
    Shown
};
enum class RunWait : uint8_t
{
    Return,  // back at once after the start
    UntilEnd // pump the message queue until the program has ended or the application is closing
};
// Starts the program (or opens a document) with the parameters split as a command line, never through a
// shell. False when it cannot start.
bool Sys_Run_And_Wait(const String& FileName, const String& Parameters, RunShow Show, RunWait Wait);
bool Sys_Shell_Open(const String& FileNameOrAddress);
// Ends every process of the user whose executable name or full path equals ExeName ignoring case; the
// result of the last termination, False when none matched.
bool Sys_Kill_Process(const String& ExeName);
// The launcher of Target named Name: Name + ".desktop" in the applications menu ($XDG_DATA_HOME/applications)
// and, when the desktop folder exists, on the desktop as well. Written lists the files made. False when the
// menu's launcher could not be written, or for a Target holding a line break or another control character,
// which a launcher's one-line Exec key cannot carry.
bool Sys_Desktop_Shortcut(const String& Target, const String& Name, std::vector<String>* Written = nullptr);
// Splits a two-image JPEG file; either stream may be null.
bool Sys_MPO_Split(const String& FileName, TMemoryStream* First, TMemoryStream* Second);

// ---- dates, times and stopwatches ----

TDateTime Sys_Now();
TDateTime Sys_Date_Encode(int32_t Year, int32_t Month, int32_t Day);
// yyyymmddhhnnss
double Sys_Date_Number(TDateTime DateTime);
String Sys_Date_Text_Short(const String& Separator, TDateTime DateTime);
String Sys_Date_Text(const String& Separator, TDateTime DateTime);
String Sys_Time_Text(const String& Separator, TDateTime DateTime);
String Sys_Date_Time_Text(const String& Separator, TDateTime DateTime);
// Mode 0 date and time, 1 date only, "." as separator; empty when the file has no EXIF date.
String Sys_Jpeg_Date_Text(const String& FileName, uint8_t Mode);

struct TPerfTimer
{
    int64_t Start = 0;
    int64_t Stop = 0;
    int64_t Frequency = 0;
};
// Mode 0 starts; mode 1 stops and returns the milliseconds between.
float Sys_Perf_Timer(TPerfTimer& Timer, uint8_t Mode);
// Mode 0 remembers now; mode 1 gives the time-of-day milliseconds since then (wraps after 24 hours).
int32_t Sys_Timer_Ms(uint8_t Mode);
// The arithmetic of Sys_Timer_Ms between two date-times.
int32_t Sys_Timer_Ms_Between(TDateTime Then, TDateTime Now);
// Mode 0 stores now in Start; mode 1 returns the whole milliseconds between Start and now.
float Sys_Stop_Watch(uint8_t Mode, TDateTime& Start);

// Wide text in the given code page (949, 65001 for UTF-8, or any code page iconv knows as CP<n>).
String Str_Wide_To_Code_Page(const std::u16string& WideText, uint32_t CodePage);
