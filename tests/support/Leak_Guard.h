// The shared main's check around every test and every test suite: a test leaves nothing behind. What it
// changed and did not put back fails it, named, and the check puts back what it safely can so that the next
// test starts clean:
//   - environment variables set, changed or unset (put back);
//   - the test seams (Msg_Box_Answer, File_Dialog_Answer, Dialog_Auto_Close_Ms, Http_Time_Limit_Ms), the
//     message boxes' language, the log's file, mirror, folder and clock, and the document model's settings
//     (quick decoding and its level, fit factor, new pages' flag and scale, the decoders' orientation
//     request) not back as they were (put back);
//   - queued calls still waiting in the interface thread's queue (dropped unrun: their captures may be gone);
//   - single-shot timers still pending (deleted unfired) and timers running on objects of the interface
//   thread;
//   - top-level widgets left shown;
//   - threads still running after a grace of a few seconds, other than the long-lived ones Qt and the system
//     libraries start once per process;
//   - files and folders new in the run's own home (HOME, the XDG folders, TMPDIR), other than the caches
//     the libraries keep there for the process.
#pragma once

#include <filesystem>
#include <functional>

// Watches QObjects from now on; call first thing in main, before the QApplication exists.
void Leak_Guard_Install_Hooks();
// Adds the listener to gtest; call after InitGoogleTest. Root is the run's own home folder.
void Leak_Guard_Listen(const std::filesystem::path& root);
// A folder that a library keeps writing into for the rest of the process, such as the browser engine's
// profile, which the engine fills whenever it likes: the folder and what appears in it are not the running
// test's.
void Leak_Guard_Keep_Folder(const std::filesystem::path& folder);
// Runs a library's start and takes the QObjects it makes as the process's: the browser engine's start makes
// objects that run timers of their own whenever the engine has work, for as long as the process lives.
bool Leak_Guard_Library_Start(const std::function<bool()>& start);
