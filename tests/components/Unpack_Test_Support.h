// What the unpacking's tests share: limits small enough to meet, a file written whole, the stand-in program
// in the real one's place, and the unpacking program started by another process of the test's own. The
// children of this process are watched through Child_Watch.h, which counts only those a test started.
#pragma once

#include "Child_Watch.h"
#include "NetTestSupport.h"
#include "VCL_Unpack.h"
#include "VCL_Unpack_Test.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace unpacktest {

using childwatch::bounded;
using childwatch::ChildrenBefore;
using childwatch::proc_field;

inline TUnpack_Limits limits()
{
    TUnpack_Limits l;
    l.Max_Total_Bytes = 1 << 20;
    l.Max_Entries = 1000;
    return l;
}

inline void write(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The stand-in program in the real one's place while it lives.
struct FakeProgram
{
    FakeProgram() { Unpack_Test_Program(QN_FAKE_UNPACKER); }
    ~FakeProgram() { Unpack_Test_Program(String()); }
};

// A pipe for an archive that nobody writes into while its writer stays open: the program waits on its first
// read for as long as it is let.
struct SilentArchive
{
    nettest::TempDir dir;
    std::string fifo = dir / "never.7z";
    int writer = -1;
    SilentArchive()
    {
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~SilentArchive() { ::close(writer); }
};

// A shell command's status as pclose gives it, and all it wrote into Said.
inline int run_shell(const std::string& command, std::string& said)
{
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p))
        said += buf;
    return ::pclose(p);
}

// The children of another process (Pid), every thread's: for an unpack that a forked caller started.
inline std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "children");
        for (pid_t child; in >> child;)
            out.push_back(child);
    }
    return out;
}

// The unpacking program that process Caller started, once it runs: its pid, or 0 after Ms.
inline pid_t wait_for_unpacker_of(pid_t caller, int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        for (pid_t pid : children_of(caller))
            if (proc_field(pid, "Name") == "Quillon_Unpack" && proc_field(pid, "State").rfind("S", 0) == 0)
                return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

} // namespace unpacktest
