// The system services the shell calls (log, folders, settings store, instance counter, version, processes,
// shell, HTTP), gathered in one place so the shell's own units read as the program's flow.
#pragma once

#include <cstdint>
#include <vector>

#include "Types.h"

namespace shell_sys {

void Log_Open(const String& file_name);
void Log_Write(const String& msg);
// From now on the log's lines are also kept for the debug window.
void Log_Mirror_Attach();
// The lines the debug window shows: the log's mirror.
const std::vector<String>& Log_Mirror();

// The brand's root and common folders, each ending in '/'.
String Path_Root();
String Path_Common();
// The program's own folder, ending in '/'.
String Program_Folder();
String Program_Path();

// The settings store, keys '\'-separated under the brand's key.
bool Reg_Value_Exists(const String& key, const String& name);
String Reg_Read(const String& key, const String& name);
void Reg_Write(const String& key, const String& name, const String& value);
// The same directly under the application hive, without the brand's key in front (the shop identity).
bool Hive_Value_Exists(const String& key, const String& name);
String Hive_Read(const String& key, const String& name);
void Hive_Write(const String& key, const String& name, const String& value);

// The number of running copies (0 when the counter is not available).
int32_t Instance_Count();

// The shop number of the shared environment record.
int32_t Env_Shop_ID();
void Env_Set_Shop_ID(int32_t id);

// Writes the per-program browser-emulation value for this executable with the installed browser generation.
void Browser_Emulation_Set();

int32_t App_Build();
String App_Build_Text();

bool Kill_Process(const String& exe_name);
// Writes the program's resource name of type type into folder under that name, replacing the file there
// (Sys_Resource_To_File). False when the program carries no such resource or the file cannot be written;
// why then says which, naming the folder and the system's reason.
bool Resource_Write(const String& folder, const String& type, const String& name, String& why);
// Starts a program, shown and not waited for; parameters as one command-line text. False when it cannot
// start.
bool Run(const String& file, const String& parameters);
// Starts file with exactly these arguments: none is split again or read by a shell.
bool Run_Args(const String& file, const std::vector<String>& args);
// The launcher in the applications menu and, when a desktop folder exists, on the desktop; written lists
// the files made.
bool Desktop_Shortcut(const String& target, const String& name, std::vector<String>* written = nullptr);
// Opens with the desktop's default program; a failure is logged, naming shown (the target when empty) so
// that an address with the user's identity can be logged without it.
bool Shell_Open(const String& file_or_url, const String& shown = String());
bool File_Move(const String& source, const String& target);
bool File_Delete(const String& file);
bool File_Copy(const String& source, const String& target);
bool File_Exists(const String& file);
bool Dir_Ensure(const String& folder);

// HTTP: text fetch (lines, true on success; a body cut short is a failure), file download of at most
// max_bytes (no file left on failure, a longer reply included), and a form post (reply lines). Each call uses
// its own transfer.
// After Http_Stop (the program is ending) or a stop signal every further transfer fails at once, so that
// retry loops end without waiting for a server. Http_Resume lifts the stop again once the window that asked
// for it has gone (a later window of the same process fetches as a first one does).
void Http_Stop();
void Http_Resume();
bool Http_Get_Lines(const String& url, std::vector<String>& lines);
bool Http_Get_File(const String& url, const String& file_name, int64_t max_bytes);
bool Http_Post_Form(const String& url, const std::vector<String>& form, std::vector<String>& reply);

} // namespace shell_sys
