// The switch of a program folder from one build to the next, made safe against a crash. The updater stages
// the new files beside the program folder, then writes a journal inside it (what is staged, which files it
// will set aside, which folders it will make) before its first move, and marks the journal done after its
// last. A switch that ends without the mark (the updater was killed, the machine stopped) is undone at the
// next start of the updater or of Quillon from what the journal names and what the file system shows, so that
// the folder is wholly the old build; one that has the mark is finished. Only the standard library is used,
// so that both programs can carry it.
//
// The folder that holds the program folder may be shared (a sticky /tmp): anyone may make names there, and
// a name another user made first can neither be removed nor replaced. So the journal lives inside the
// program folder, where only those who may change the program can write, and the staging names beside it
// carry a random part that nobody can take ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// True when this build trusts the demo shop's public update key, whose secret half anyone can read.
bool Update_Key_Is_Demo();

// The build number a package's file name carries ("Quillon_b2.zip" is 2): the digits after the first "_b"
// (either case) up to a "."; a name without "_b" loses only its first character. -1 unless those are one to
// nine digits. Quillon decides from it whether a package is an update and the updater checks the name it
// was given, so both read a name with this one routine.
int32_t Update_Package_Build(const std::string& name);

struct TSwitch_Move
{
    std::string Name;     // relative to the program folder, '/'-separated
    bool Had_Old = false; // a file of that name was there and is set aside first
};

// Fresh names beside a program folder root for the update run by process pid ("/x/bin" gives
// "/x/.bin.update-<pid>-<random>" and so on), a new one at each call; they are to be made with O_EXCL or
// mkdir, and another name taken when one is there.
std::filesystem::path Switch_Stage_Folder(const std::filesystem::path& root, long pid);
std::filesystem::path Switch_Aside_Folder(const std::filesystem::path& root, long pid);
std::filesystem::path Switch_Download_File(const std::filesystem::path& root, long pid);
// The journal inside the program folder ("/x/bin/.update-journal"). A package may not name it.
std::filesystem::path Switch_Journal_File(const std::filesystem::path& root);
// Where builds before this one kept the journal, beside the program folder ("/x/.bin.update-journal"). The
// recovery still settles a journal found there when it is this user's own, and passes over any other.
std::filesystem::path Switch_Old_Journal_File(const std::filesystem::path& root);
// True for a package entry name that is the journal or its temporary name.
bool Switch_Journal_Name(const std::string& entry);

// The journal of one switch, held locked by the process that writes it for as long as the object lives.
class TSwitch_Journal
{
public:
    TSwitch_Journal() = default;
    TSwitch_Journal(const TSwitch_Journal&) = delete;
    TSwitch_Journal& operator=(const TSwitch_Journal&) = delete;
    ~TSwitch_Journal();

    // Writes and locks the journal of a switch of root from stage, setting aside into aside: dirs are the
    // folders the switch makes inside root, in order; moves the files it moves in. Fails when a journal is
    // there already.
    bool Begin(const std::filesystem::path& root, const std::filesystem::path& stage,
               const std::filesystem::path& aside, const std::vector<std::string>& dirs,
               const std::vector<TSwitch_Move>& moves, std::string& error);
    // Every move was made: from here on a crash finishes the switch.
    bool Commit(std::string& error);
    // Puts back what the moves of the journal changed (also when they were only partly made).
    void Roll_Back();
    // Removes the staging and set-aside folders and then the journal.
    void End();

private:
    std::filesystem::path m_root, m_stage, m_aside, m_file;
    std::vector<std::string> m_dirs;
    std::vector<TSwitch_Move> m_moves;
    int m_fd = -1;
};

enum TSwitch_Recovery : uint8_t
{
    swrNone,       // no unfinished switch
    swrFinished,   // a switch marked done was tidied up: the folder holds the new build
    swrRolledBack, // an unfinished switch was undone: the folder holds the old build
    swrBusy,       // another process is switching the folder right now; nothing was touched
    swrFailed      // the journal cannot be read or its undo failed; it stays for the next start
};

// Finishes or undoes the switch that the journal of the program folder shows unfinished, and removes what
// ended updates left beside the folder (staging, set-aside and download files of processes that are gone).
// report says what was done, for the caller's log. Nothing is settled unless the journal is a regular file
// of this user under one name that no one else may write, the staging and set-aside folders are real
// folders of this user, and every file taken back is this user's own (swrFailed otherwise). A journal where
// older builds kept it, beside the folder, is settled under the same rules when it is such a file of this
// user; any other found there (another user may have put it in a shared folder) is passed over, never
// read, and the result is as if there were none. The sweep passes over entries of other owners.
TSwitch_Recovery Update_Switch_Recover(const std::filesystem::path& folder, std::string& report);
