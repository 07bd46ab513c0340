// The AI environment: the machine survey from a made /proc and /sys tree with a stand-in nvidia-smi, the
// engine flags, the capture of a tool's output and the package manifest and installer against the demo shop.
#include "NetTestSupport.h"
#include "Process.h"
#include "VCL_AI_Digest.h"
#include "VCL_AI_Env.h"
#include "VCL_AI_Text.h"
#include "VCL_WinHttp.h"
#include "_xSystem_Win.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace VCL_AI_Env;
namespace fs = std::filesystem;

namespace {
void write(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

void write_tool(const fs::path& p, const std::string& script)
{
    write(p, "#!/bin/sh\n" + script);
    chmod(p.c_str(), 0755);
}

// A PATH holding only the given folder in front of the system's tools.
struct PathGuard
{
    std::string old;
    explicit PathGuard(const std::string& dir)
    {
        const char* p = getenv("PATH");
        old = p ? p : "";
        setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
    }
    ~PathGuard() { setenv("PATH", old.c_str(), 1); }
};

void make_card(const fs::path& root, int n, const char* vendor)
{
    write(root / ("sys/class/drm/card" + std::to_string(n)) / "device/vendor", std::string(vendor) + "\n");
    write(root / ("sys/class/drm/card" + std::to_string(n)) / "device/device", "0x1234\n");
}
} // namespace

TEST(AiEnv, FlagsFollowAdapterMemory)
{
    struct Case
    {
        int64_t mem;
        uint8_t rembg, llm;
    } cases[] = {{-1, 3, 2}, {0, 3, 2},  {4, 3, 2},   {5, 3, 2},
                 {6, 7, 10}, {7, 7, 10}, {8, 15, 10}, {24, 15, 10}};
    for (const Case& c : cases) {
        EXPECT_EQ(AI_RemBG_Flags(c.mem), c.rembg) << c.mem;
        EXPECT_EQ(AI_LLM_Flags(c.mem), c.llm) << c.mem;
    }
    int64_t total = 0, free_mem = 0;
    EXPECT_TRUE(AI_Parse_Nvidia(" RTX, 8192, 100, 8092\nRTX, 4096, 1, 2\n", total, free_mem));
    EXPECT_EQ(total, 8192);
    EXPECT_EQ(free_mem, 8092);
    EXPECT_FALSE(AI_Parse_Nvidia("RTX, 8192, 100", total, free_mem));
    EXPECT_TRUE(AI_Parse_Nvidia("a,[N/A],b,c", total, free_mem));
    EXPECT_EQ(total, 0);
}

TEST(AiEnv, SurveyReadsProcSysAndNvidiaSmi)
{
    nettest::TempDir dir;
    const fs::path root = dir.path / "root";
    write(root / "proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU 3000\n");
    write(root / "proc/meminfo", "MemTotal:       16777216 kB\nMemFree: 1 kB\nMemAvailable:    8388608 kB\n");
    make_card(root, 1, "0x10de");
    make_card(root, 0, "0x8086");
    write(root / "sys/class/drm/card0-HDMI-A-1/status", "connected\n");
    write(root / "sys/class/drm/renderD128/x", "");
    const fs::path bin = dir.path / "bin";
    write_tool(bin / "nvidia-smi",
               "[ \"$1\" = \"--query-gpu=name,memory.total,memory.used,memory.free\" ] && "
               "[ \"$2\" = \"--format=csv,noheader,nounits\" ] && "
               "echo 'NVIDIA GeForce, 8192, 100, 8092'\n");
    PathGuard path(bin.string());

    TAI_Env env({root.string()}, (dir.path / "ai").string());
    const TAI_Env_Info& i = env.Info;
    EXPECT_EQ(i.CPU.Name, "Test CPU 3000");
    EXPECT_EQ(i.CPU.Mem_Total, 16); // 16 GiB in units of 1,048,576,000 bytes
    EXPECT_EQ(i.CPU.Mem_Avail, 8);
    ASSERT_EQ(i.GPUs.Count, 2);
    EXPECT_EQ(i.GPUs.GPU[0].Vendor, gvNVIDIA); // listed second, chosen first
    EXPECT_EQ(i.GPUs.GPU[0].Mem_Total, 8);
    EXPECT_EQ(i.GPUs.GPU[1].Vendor, gvIntel);
    EXPECT_EQ(i.GPUs.GPU[1].Mem_Total, 0);
    EXPECT_EQ(i.GPU.Present, 1);
    EXPECT_EQ(i.GPU.Vendor, gvNVIDIA);
    EXPECT_EQ(i.Engines.RemBG.Flags, 15);
    EXPECT_EQ(i.Engines.LLM.Flags, 10);
    EXPECT_EQ(i.Engines.LLM.URL_Local, "http://127.0.0.1:8080");
    EXPECT_EQ(i.Engines.LLM.URL_Remote, ""); // a setting without a built-in value
    EXPECT_EQ(i.Engines.Txt2Img.URL_Server, "");
    EXPECT_EQ(i.Engines.LLM.Folder_CUDA, (dir.path / "ai").string() + "/llm-cuda/");
    EXPECT_GT(i.Engines.Txt2Img.Workflow.Count(), 10);
}

TEST(AiEnv, SurveyWithoutAdaptersOrToolsKeepsDefaults)
{
    nettest::TempDir dir;
    PathGuard path((dir.path / "nothing").string());
    const fs::path root = dir.path / "root";
    for (int n = 0; n < 5; ++n)
        make_card(root, n, n == 4 ? "0x8086" : "0x1002");
    TAI_Env env({root.string()}, (dir.path / "ai").string());
    EXPECT_EQ(env.Info.CPU.Name, "Unknown");
    EXPECT_EQ(env.Info.CPU.Mem_Total, 0);
    EXPECT_EQ(env.Info.GPUs.Count, 3); // three slots at most
    EXPECT_EQ(env.Info.GPU.Vendor, gvAMD);
    EXPECT_EQ(env.Info.Engines.RemBG.Flags, 3);
    EXPECT_EQ(env.Info.Engines.LLM.Flags, 2);

    TAI_Env bare({(dir.path / "empty").string()}, (dir.path / "ai").string());
    EXPECT_EQ(bare.Info.GPUs.Count, 0);
    EXPECT_EQ(bare.Info.GPU.Present, 0);
}

TEST(AiEnv, RunCaptureDrainsTalkativeToolsAndWriteLine)
{
    // Far more than a pipe holds, on both output and error: the tool must not block.
    String out = Sys_Run_Capture({"/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' a; echo err >&2"});
    EXPECT_EQ(out.size(), 300004u);
    EXPECT_EQ(Sys_Run_Capture({"/nonexistent/tool"}), "");
    nettest::TempDir dir;
    // A descriptor of ours left open across exec on purpose must not reach the tool: ls lists its own
    // descriptors, 0 to 2 and the folder it reads.
    const int file = ::open((dir.path / "held").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(file, 0);
    // Far above the numbers the tool opens itself, so that a match can only be ours.
    const int held = ::fcntl(file, F_DUPFD, 500);
    ::close(file);
    ASSERT_GE(held, 500);
    const String listing = Sys_Run_Capture({"/bin/sh", "-c", "exec ls /proc/self/fd"});
    ::close(held);
    std::istringstream fds(listing);
    std::vector<String> names;
    for (String n; fds >> n;)
        names.push_back(n);
    EXPECT_EQ(names.size(), 4u) << listing;
    EXPECT_EQ(std::count(names.begin(), names.end(), std::to_string(held)), 0) << listing;
    EXPECT_TRUE(Sys_Write_Line_File(dir / "a/b/marker.done", "line one"));
    EXPECT_EQ(nettest::read_file(dir / "a/b/marker.done"), "line one\r\n");
}

// The shut-down ends the servers this program started, also one no client holds any more, and leaves a
// server of the same name that the user started running.
TEST(AiEnv, ShutDownEndsOnlyTheServersThisProgramStarted)
{
    nettest::ProcessNameLock lock("llama-server");
    nettest::TempDir dir;
    PathGuard path((dir.path / "nothing").string());
    const fs::path tool = dir.path / "llama-server";
    fs::copy_file("/bin/sleep", tool);
    AI_Env = new TAI_Env({(dir.path / "root").string()}, (dir.path / "ai").string());
    pid_t ours = 0, forgotten = 0, users = 0;
    ASSERT_TRUE(Process_Start(tool.string(), {"30"}, true, forgotten));
    AI_Env->Server_Started(forgotten);
    ASSERT_TRUE(Process_Start(tool.string(), {"30"}, true, ours));
    AI_Env->Server_Started(ours);
    AI_Env->Info.Engines.LLM.Server_Pid = ours;
    ASSERT_TRUE(Process_Start(tool.string(), {"30"}, true, users));
    AI_Env_Done();
    EXPECT_EQ(AI_Env, nullptr);
    int code = 0;
    EXPECT_FALSE(Process_Running(ours, code));
    EXPECT_FALSE(Process_Running(forgotten, code));
    EXPECT_TRUE(Process_Running(users, code)) << "the user's server keeps running";
    ::kill(users, SIGKILL);
    ::waitpid(users, nullptr, 0);
}

// A program that ends through exit, never closing its main window, still ends the server it started: the
// environment's first making registered the shut-down to run at exit.
TEST(AiEnv, AnExitWithoutTheMainWindowsCloseEndsTheServerItStarted)
{
    nettest::ProcessNameLock lock("llama-server");
    nettest::TempDir dir;
    const fs::path tool = dir.path / "llama-server";
    fs::copy_file("/bin/sleep", tool);
    // The server is the child's child: once the child is gone it is no child of ours, so it is looked for
    // by number and name, a zombie counting as ended.
    auto running = [](pid_t pid) {
        const std::string stat = nettest::read_file("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        return stat.find("(llama-server)") != std::string::npos && close + 2 < stat.size() &&
               stat[close + 2] != 'Z';
    };
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        setenv("PATH", (dir.path / "nothing").c_str(), 1); // the survey finds no tools
        AI_Env_Init();
        pid_t server = 0;
        if (!AI_Env || !Process_Start(tool.string(), {"30"}, true, server))
            ::_exit(3);
        AI_Env->Server_Started(server);
        if (::write(pipe_fds[1], &server, sizeof server) != ssize_t(sizeof server))
            ::_exit(4);
        std::exit(0);
    }
    ::close(pipe_fds[1]);
    pid_t server = 0;
    const bool told = ::read(pipe_fds[0], &server, sizeof server) == ssize_t(sizeof server);
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(told && server > 0);
    for (int i = 0; i < 100 && running(server); ++i)
        usleep(20000);
    const bool left = running(server);
    EXPECT_FALSE(left) << "the server outlived the program that started it";
    if (left)
        ::kill(server, SIGKILL);
}

TEST(AiEnv, StopServerAndKillByName)
{
    nettest::ProcessNameLock lock("llama-server");
    nettest::TempDir dir;
    PathGuard path((dir.path / "nothing").string());
    TAI_Env env({(dir.path / "root").string()}, (dir.path / "ai").string());
    const fs::path tool = dir.path / "llama-server";
    fs::copy_file("/bin/sleep", tool);
    pid_t pid = 0;
    ASSERT_TRUE(Process_Start(tool.string(), {"30"}, true, pid));
    env.Info.Engines.LLM.Server_Pid = pid;
    env.Info.Engines.LLM.Remote = 1;
    EXPECT_TRUE(env.Stop_Server());
    EXPECT_EQ(env.Info.Engines.LLM.Server_Pid, pid); // remote mode leaves it alone
    env.Info.Engines.LLM.Remote = 0;
    EXPECT_TRUE(env.Stop_Server());
    EXPECT_EQ(env.Info.Engines.LLM.Server_Pid, 0);
    EXPECT_NE(kill(pid, 0), 0);

    // Killing by name ends every process of the user with that name, so the name is this test's own: a
    // llama-server of a test running beside it must live.
    const String name = "qn-kill-test-" + std::to_string(::getpid());
    const fs::path named = dir.path / name;
    fs::copy_file("/bin/sleep", named);
    pid_t other = 0;
    ASSERT_TRUE(Process_Start(named.string(), {"30"}, true, other));
    EXPECT_TRUE(env.Kill_Processes(AI_Upper(name)));
    int code = 0;
    for (int i = 0; i < 100 && Process_Running(other, code); ++i)
        usleep(20000);
    EXPECT_FALSE(Process_Running(other, code));
    EXPECT_FALSE(env.Kill_Processes(name));
}

namespace {
// A runtime folder of the test's own (mode 0700) in place of the run's, so that no other test's records
// are in it.
struct RuntimeGuard
{
    nettest::TempDir dir;
    std::string old;
    bool had = false;
    RuntimeGuard()
    {
        chmod(dir.path.c_str(), 0700);
        const char* r = getenv("XDG_RUNTIME_DIR");
        had = r != nullptr;
        old = r ? r : "";
        setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    }
    ~RuntimeGuard()
    {
        if (had)
            setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
};

// A stand-in of the given name (a copy of sleep) that runs for a minute, as a watched child of the test.
pid_t start_standin(const fs::path& dir, const std::string& name)
{
    const fs::path tool = dir / name;
    if (!fs::exists(tool))
        fs::copy_file("/bin/sleep", tool);
    pid_t pid = 0;
    return Process_Start(tool.string(), {"60"}, true, pid) ? pid : 0;
}

// Ended by now (a zombie counts as ended): the process is gone or no longer the one that was started.
bool ends_within_two_seconds(pid_t pid, uint64_t start)
{
    for (int i = 0; i < 100; ++i) {
        const std::string stat = nettest::read_file("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (Process_Start_Time(pid) != start || close == std::string::npos || close + 2 >= stat.size() ||
            stat[close + 2] == 'Z')
            return true;
        usleep(20000);
    }
    return false;
}

void end_child(pid_t pid)
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}
} // namespace

// A run that ends without its shut-down leaves its server running; the next making of the environment ends
// it from the record the run wrote when it started the server.
TEST(AiEnv, ServerLeftByACrashedRunEndsAtTheNextStart)
{
    nettest::ProcessNameLock lock("llama-server");
    RuntimeGuard runtime;
    nettest::TempDir dir;
    PathGuard path((dir.path / "nothing").string());
    AI_Env_Done();
    const fs::path tool = dir.path / "llama-server";
    fs::copy_file("/bin/sleep", tool);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_fds[0]);
        AI_Env_Init();
        pid_t server = 0;
        if (!AI_Env || !Process_Start(tool.string(), {"60"}, true, server))
            ::_exit(3);
        AI_Env->Server_Started(server);
        if (::write(pipe_fds[1], &server, sizeof server) != ssize_t(sizeof server))
            ::_exit(4);
        ::_exit(0); // a crash: no shut-down runs
    }
    ::close(pipe_fds[1]);
    pid_t server = 0;
    const bool told = ::read(pipe_fds[0], &server, sizeof server) == ssize_t(sizeof server);
    ::close(pipe_fds[0]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    ASSERT_TRUE(told && server > 0);
    const uint64_t start = Process_Start_Time(server);
    ASSERT_NE(start, 0u) << "the server should outlive the crashed run";
    EXPECT_NE(nettest::read_file(AI_Server_Records_File()).find(std::to_string(server) + " "),
              std::string::npos);

    AI_Env_Init();
    const bool ended = ends_within_two_seconds(server, start);
    EXPECT_TRUE(ended) << "the left server still runs";
    if (!ended)
        ::kill(server, SIGKILL);
    EXPECT_FALSE(fs::exists(AI_Server_Records_File())) << "the records were not cleared";
    AI_Env_Done();
}

// Only a recorded server whose run is gone, that still runs with the recorded id and start time and is a
// process of this user named llama-server, is ended. A record of an id that now belongs to another process,
// of a process of another name, or of a run that still goes on, is not; records behind a link are not read.
TEST(AiEnv, LeftoverSweepEndsNothingButTheRecordedServer)
{
    nettest::ProcessNameLock lock("llama-server");
    RuntimeGuard runtime;
    nettest::TempDir dir;
    const std::string records = AI_Server_Records_File();
    ASSERT_EQ(records, (runtime.dir.path / "quillon-llama-servers").string());

    // This run's own records: made when a server starts, dropped when the run ends it.
    {
        TAI_Env env({(dir.path / "root").string()}, (dir.path / "ai").string());
        const pid_t own = start_standin(dir.path, "llama-server");
        ASSERT_GT(own, 0);
        env.Server_Started(own);
        EXPECT_EQ(nettest::read_file(records).rfind(std::to_string(own) + " " +
                                                        std::to_string(Process_Start_Time(own)) + " " +
                                                        std::to_string(::getpid()) + " ",
                                                    0),
                  0u);
        EXPECT_TRUE(env.Stop_Started_Servers());
        EXPECT_TRUE(fs::is_empty(runtime.dir.path)) << "records, a lock or a part were left";
    }

    const pid_t owner = start_standin(dir.path, "qn-owner"); // the run that crashes
    const pid_t left = start_standin(dir.path, "llama-server");
    const pid_t reused = start_standin(dir.path, "llama-server");
    const pid_t other_name = start_standin(dir.path, "qn-other-server");
    const pid_t live_owners = start_standin(dir.path, "llama-server");
    ASSERT_TRUE(owner > 0 && left > 0 && reused > 0 && other_name > 0 && live_owners > 0);
    for (const pid_t p : {left, reused, other_name})
        ASSERT_TRUE(AI_Server_Record(p, owner));
    ASSERT_TRUE(AI_Server_Record(live_owners)); // this test's process is a run that goes on
    // The id of "reused" now names a process started at another time than the recorded one.
    std::string text = nettest::read_file(records);
    const std::string reused_rec =
        std::to_string(reused) + " " + std::to_string(Process_Start_Time(reused)) + " ";
    const size_t at = text.find(reused_rec);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, reused_rec.size(),
                 std::to_string(reused) + " " + std::to_string(Process_Start_Time(reused) + 1) + " ");
    std::ofstream(records, std::ios::trunc) << text;
    end_child(owner);

    const uint64_t left_start = Process_Start_Time(left);
    EXPECT_EQ(AI_Server_Records_Sweep(), 1);
    EXPECT_TRUE(ends_within_two_seconds(left, left_start));
    int code = 0;
    EXPECT_FALSE(Process_Running(left, code));
    EXPECT_TRUE(Process_Running(reused, code)) << "a reused id was ended";
    EXPECT_TRUE(Process_Running(other_name, code)) << "a process of another name was ended";
    EXPECT_TRUE(Process_Running(live_owners, code)) << "the server of a run that goes on was ended";
    // Only the record of the run that goes on is left.
    const std::string rest = nettest::read_file(records);
    EXPECT_EQ(rest.rfind(std::to_string(live_owners) + " ", 0), 0u) << rest;
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
    AI_Server_Unrecord(live_owners);
    EXPECT_FALSE(fs::exists(records));

    // Records behind a symbolic link or a second hard link, or in a file of another user, are not read; the
    // same records as the user's own plain file end the server they name.
    const pid_t owner2 = start_standin(dir.path, "qn-owner");
    ASSERT_TRUE(AI_Server_Record(reused, owner2));
    end_child(owner2);
    const fs::path planted = runtime.dir.path / "planted";
    fs::rename(records, planted);
    enum Planted
    {
        Symbolic,
        Hard,
        Foreign
    };
    for (const Planted kind : {Symbolic, Hard, Foreign}) {
        const char* what = kind == Symbolic ? "symbolic link" : kind == Hard ? "hard link" : "another's file";
        if (kind == Symbolic)
            fs::create_symlink(planted, records);
        else if (kind == Hard)
            fs::create_hard_link(planted, records);
        else if (fs::copy_file(planted, records); ::chown(records.c_str(), 65534, 65534) != 0)
            continue; // only the superuser can give a file away
        EXPECT_EQ(AI_Server_Records_Sweep(), 0) << what;
        EXPECT_TRUE(Process_Running(reused, code)) << what;
        fs::remove(records);
    }
    fs::rename(planted, records);
    const uint64_t reused_start = Process_Start_Time(reused);
    EXPECT_EQ(AI_Server_Records_Sweep(), 1);
    EXPECT_TRUE(ends_within_two_seconds(reused, reused_start));
    EXPECT_TRUE(fs::is_empty(runtime.dir.path));

    for (const pid_t p : {left, reused, other_name, live_owners})
        end_child(p);
}

// The records sit in the runtime folder only when it is the user's alone; otherwise in a folder of the
// program's own that it makes for the user alone.
TEST(AiEnv, ServerRecordsLiveInAFolderOfTheUsersOwn)
{
    RuntimeGuard runtime;
    // The brand's per-user folder of a started program; a test program starts none, and the folder it would
    // fall back on then (under /opt) is not this user's to make.
    nettest::TempDir user;
    struct PathUserKeeper
    {
        String was = Sys_Info.Path_User;
        ~PathUserKeeper() { Sys_Info.Path_User = was; }
    } keeper;
    Sys_Info.Path_User = (user.path / "Pelworth").string() + "/";
    EXPECT_EQ(AI_Server_Records_File(), (runtime.dir.path / "quillon-llama-servers").string());
    chmod(runtime.dir.path.c_str(), 0755);
    const fs::path fallback = fs::path(AI_Server_Records_File()).parent_path();
    EXPECT_EQ(fallback.filename(), "run");
    EXPECT_NE(fallback, runtime.dir.path);
    struct stat st;
    ASSERT_EQ(::stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(fs::path(AI_Server_Records_File()).parent_path(), fallback);
    // A folder of that name that others may enter is not taken.
    chmod(fallback.c_str(), 0750);
    EXPECT_EQ(AI_Server_Records_File(), "");
    EXPECT_EQ(fallback.parent_path(), user.path / "Pelworth");
}
