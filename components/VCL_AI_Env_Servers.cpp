// The records of the language-model servers this program started, which let the next start end a server
// that a crashed run left behind, and nothing else.
#include "VCL_AI_Env.h"

#include "FdIo.h"
#include "Process.h"
#include "VCL_Debug.h"
#include "_xSystem_Win.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace VCL_AI_Env {

namespace {

constexpr const char* Records_Name = "quillon-llama-servers";
constexpr const char* Server_Name = "llama-server";
constexpr off_t Records_Max_Bytes = 64 << 10;

struct Record
{
    pid_t Pid = 0;
    uint64_t Start = 0;
    pid_t Owner = 0;
    uint64_t Owner_Start = 0;
    String Boot;
};

// The folder is the user's alone: a directory of this user that nobody else may enter or write.
bool Private_Folder(const String& path)
{
    struct stat st;
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

String Boot_Id()
{
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return String();
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    String id = n > 0 ? String(buf, size_t(n)) : String();
    while (!id.empty() && (id.back() == '\n' || id.back() == ' '))
        id.pop_back();
    return id.find_first_of(" \t\n") == String::npos ? id : String();
}

// The process runs as it did when recorded: same id, same start time, same boot.
bool Runs_As_Recorded(pid_t pid, uint64_t start, const String& boot, const String& this_boot)
{
    return pid > 0 && start != 0 && boot == this_boot && Process_Start_Time(pid) == start;
}

// Records are the user's own regular file with one link, opened without following a link; anything else
// is refused and never read. A missing file is an empty list.
bool Read_Records(const String& file, std::vector<Record>& out)
{
    out.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st;
    const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
                     st.st_nlink == 1 && st.st_size <= Records_Max_Bytes;
    String text;
    if (own) {
        text.resize(size_t(st.st_size));
        if (!text.empty() && !Fd_Read_All(fd, text.data(), text.size()))
            text.clear();
    }
    ::close(fd);
    if (!own) {
        Log_Write("[AI] Server records refused (not the user's own plain file): " + file);
        return false;
    }
    std::istringstream in(text);
    String line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        Record r;
        long long pid = 0, owner = 0;
        if (f >> pid >> r.Start >> owner >> r.Owner_Start >> r.Boot && pid > 1 && owner > 0 &&
            pid < (1LL << 31) && owner < (1LL << 31)) {
            r.Pid = pid_t(pid);
            r.Owner = pid_t(owner);
            out.push_back(r);
        }
    }
    return true;
}

// Replaces the file whole: a fresh file beside it, renamed over it (which replaces a link, never writes
// through one); no records left, no file.
bool Write_Records(const String& file, const std::vector<Record>& records)
{
    if (records.empty())
        return ::unlink(file.c_str()) == 0 || errno == ENOENT;
    String text;
    for (const Record& r : records)
        text += std::to_string(r.Pid) + " " + std::to_string(r.Start) + " " + std::to_string(r.Owner) + " " +
                std::to_string(r.Owner_Start) + " " + r.Boot + "\n";
    String temp = file + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    const bool ok = Fd_Write_All(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Copies of the program in other folders may run at once: each change of the records holds a lock on
// their folder (a lock file would outlive the records, which are removed once empty).
struct RecordsLock
{
    int fd = -1;
    explicit RecordsLock(const String& file)
    {
        const String folder = file.substr(0, file.rfind('/') + 1);
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (fd >= 0 && ::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~RecordsLock()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RecordsLock(const RecordsLock&) = delete;
    RecordsLock& operator=(const RecordsLock&) = delete;
};

// SIGKILL to the recorded server when it is still that server: the same start time, a process of this
// user named llama-server. The check and the signal go through one process descriptor, so the id cannot
// pass to another process in between.
bool End_Recorded_Server(const Record& r)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, r.Pid, 0));
    if (pidfd < 0 && errno != ENOSYS)
        return false; // gone
    ProcessEntry entry;
    bool ended = false;
    if (Process_Start_Time(r.Pid) == r.Start && Process_Own_Entry(r.Pid, entry) &&
        entry.ExeName == Server_Name)
        ended = pidfd >= 0 ? ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0
                           : ::kill(r.Pid, SIGKILL) == 0;
    if (pidfd >= 0)
        ::close(pidfd);
    return ended;
}

} // namespace

String AI_Server_Records_File()
{
    // The runtime folder is the user's alone and emptied at every boot, as these records should be.
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && Private_Folder(run))
        return String(run) + "/" + Records_Name;
    // Without one, a folder of the program's own under the brand's per-user folder, made for the user alone;
    // there the records outlive a boot, and the boot id in each tells it.
    String folder = Sys_Info.Path_User.empty() ? Sys_Special_Folder(8) : Sys_Info.Path_User;
    if (folder.empty())
        return String();
    if (folder.back() != '/')
        folder += '/';
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    folder += "run";
    ::mkdir(folder.c_str(), 0700);
    return Private_Folder(folder) ? folder + "/" + Records_Name : String();
}

bool AI_Server_Record(pid_t Server, pid_t Owner)
{
    const String file = AI_Server_Records_File();
    if (file.empty() || Server <= 1)
        return false;
    Record r;
    r.Pid = Server;
    r.Start = Process_Start_Time(Server);
    r.Owner = Owner > 0 ? Owner : ::getpid();
    r.Owner_Start = Process_Start_Time(r.Owner);
    r.Boot = Boot_Id();
    if (r.Start == 0 || r.Owner_Start == 0 || r.Boot.empty())
        return false;
    RecordsLock lock(file);
    std::vector<Record> records;
    Read_Records(file, records); // a refused file is replaced by this run's records
    records.push_back(r);
    return Write_Records(file, records);
}

void AI_Server_Unrecord(pid_t Server)
{
    const String file = AI_Server_Records_File();
    if (file.empty())
        return;
    RecordsLock lock(file);
    std::vector<Record> records, kept;
    if (!Read_Records(file, records))
        return;
    for (const Record& r : records)
        if (r.Pid != Server || r.Owner != ::getpid())
            kept.push_back(r);
    if (kept.size() != records.size())
        Write_Records(file, kept);
}

int AI_Server_Records_Sweep()
{
    const String file = AI_Server_Records_File();
    if (file.empty())
        return 0;
    RecordsLock lock(file);
    std::vector<Record> records, kept;
    if (!Read_Records(file, records))
        return 0;
    const String boot = Boot_Id();
    int ended = 0;
    for (const Record& r : records) {
        if (!Runs_As_Recorded(r.Pid, r.Start, r.Boot, boot))
            continue; // ended long ago; its id may be another process's now
        if (Runs_As_Recorded(r.Owner, r.Owner_Start, r.Boot, boot)) {
            kept.push_back(r); // a copy of the program that still runs owns it
            continue;
        }
        if (End_Recorded_Server(r)) {
            ++ended;
            Log_Write("[AI] Ended a language-model server a previous run left: " + std::to_string(r.Pid));
        }
    }
    Write_Records(file, kept);
    return ended;
}

} // namespace VCL_AI_Env
