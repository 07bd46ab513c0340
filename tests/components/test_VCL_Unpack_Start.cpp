// The unpacking program's start and end: the wait for a program that closed its output and hangs, the copy
// on disk (which folders it takes, why it passes the others, that what runs is the copy that was compared),
// the sealed memory file, and the program's end with the process that asked for it.
#include "VCL_Unpack.h"
#include "VCL_Unpack_Test.h"

#include "Archive_Fixtures.h"
#include "Env_Keeper.h"
#include "NetTestSupport.h"
#include "Unpack_Program.h"
#include "Unpack_Test_Support.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using archfix::listing;
using archfix::make_7z;
using nettest::TempDir;
using unpacktest::bounded;
using unpacktest::ChildrenBefore;
using unpacktest::limits;
using unpacktest::proc_field;
using unpacktest::SilentArchive;
using unpacktest::write;

namespace {

bool as_root()
{
    return ::geteuid() == 0;
}

// Gone, or dead and waiting for its parent: no longer running.
bool ended(pid_t pid)
{
    const std::string state = proc_field(pid, "State");
    return state.empty() || state[0] == 'Z' || state[0] == 'X';
}

bool ends_within(pid_t pid, int ms)
{
    for (int waited = 0; waited < ms && !ended(pid); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ended(pid);
}

} // namespace

// A program that closes its output and then hangs (as one confined and stuck on a lock would) is held to
// what is left of the silence limit and of the whole-run limit after the end of its output, then ended and
// reaped; the caller is back at once.
TEST(UnpackStart, AProgramThatClosedItsOutputIsHeldToTheLimits)
{
    TempDir dir;
    const std::string script = dir / "script";
    const struct
    {
        const char* name;
        const char* script;
        int32_t silence_ms, max_ms;
    } cases[] = {
        {"silent after closing", "close 1\npause\n", 300, 600000},
        {"past the whole run after closing", "close 1\npause\n", 600000, 300},
        {"closing after its last word", "say total 1\nsay ok\nclose 1\npause\n", 300, 600000},
    };
    unpacktest::FakeProgram fake;
    for (const auto& c : cases) {
        const ChildrenBefore before;
        write(script, c.script);
        TUnpack_Limits l = limits();
        l.Silence_Ms = c.silence_ms;
        l.Max_Ms = c.max_ms;
        TUnpack_Cause cause = ucNone;
        bool unpacked = true;
        const bool in_time = bounded(
            [&] {
                const bool r = Unpack_Archive(script, dir / "out", uf7z, l, nullptr, nullptr);
                cause = Unpack_Last_Cause();
                return r;
            },
            10, unpacked);
        EXPECT_TRUE(in_time) << c.name << ": the caller waited past the limit";
        EXPECT_FALSE(unpacked) << c.name;
        EXPECT_EQ(cause, ucTime) << c.name;
        EXPECT_EQ(before.Started(), std::vector<pid_t>()) << c.name << ": " << before.Describe();
        EXPECT_FALSE(fs::exists(dir.path / "out")) << c.name;
    }
}

namespace {

// The folders the copy on disk may take, named for this test alone, with memory files taken as refused: the
// runtime folder, the cache, the home (whose .cache is tried) and the temporary folder, each the user's
// alone unless the test makes it otherwise. The copy hook sees each copy's folder by its path.
struct CopyFolders
{
    EnvKeeper env{"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME", "TMPDIR"};
    TempDir dir;
    fs::path runtime = dir.path / "run", cache = dir.path / "cache", home = dir.path / "home",
             tmp = dir.path / "tmp";
    std::string package = make_7z(dir / "p.7z", {{"a", "unpacked"}});
    fs::path out = dir.path / "out";
    CopyFolders()
    {
        for (const fs::path& p : {runtime, cache, home, tmp}) {
            fs::create_directories(p);
            ::chmod(p.c_str(), 0700);
        }
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("TMPDIR", tmp.c_str(), 1);
        Unpack_Test_Refuse_Memory_Files(true);
    }
    ~CopyFolders()
    {
        Unpack_Test_Copy_Hook(nullptr);
        Unpack_Test_Refuse_Memory_Files(false);
    }
    bool unpack() { return Unpack_Archive(package, out.string(), uf7z, limits(), nullptr, nullptr); }
    // Every folder as the test left it: the copies and their folders gone again.
    std::vector<std::string> everything() const
    {
        std::vector<std::string> all;
        for (const fs::path& p : {runtime, cache, home, tmp})
            for (const std::string& e : listing(p))
                all.push_back(p.filename().string() + "/" + e);
        return all;
    }
};

// The folder the copy hook was given, by its path.
fs::path folder_of(int fd)
{
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
}

} // namespace

// A folder that lets the copy be written but not run sends the start on to the next folder, where it runs;
// neither keeps anything of it. The refusal here is the kernel's own: the copy's mode lets nobody run it.
TEST(UnpackStart, TheCopyGoesOnToTheNextFolderWhenOneMayNotRunIt)
{
    CopyFolders f;
    std::vector<fs::path> tried;
    Unpack_Test_Copy_Hook([&](int folder, const char* name, bool compared) {
        const fs::path at = folder_of(folder);
        if (compared)
            return;
        tried.push_back(at.parent_path());
        if (at.parent_path() == f.runtime) {
            EXPECT_EQ(::fchmodat(folder, name, 0600, 0), 0);
        }
    });
    ASSERT_TRUE(f.unpack()) << Unpack_Last_Error();
    EXPECT_EQ(nettest::read_file(f.out / "a"), "unpacked");
    EXPECT_EQ(tried, (std::vector<fs::path>{f.runtime, f.cache}));
    EXPECT_EQ(f.everything(), std::vector<std::string>());
}

// Only a folder that the user alone can change takes the copy: not one that others may write (the temporary
// folder of everyone, a runtime folder open to its group), not a link, not something that is no folder, not
// another user's. Nothing in them is touched, not a file of the user's that has the copy's name, and the
// failure says of each folder why it was passed.
TEST(UnpackStart, OnlyFoldersOfTheUsersAloneTakeTheCopyAndEachRefusalIsTold)
{
    CopyFolders f;
    ::chmod(f.runtime.c_str(), 0770);
    ::chmod(f.tmp.c_str(), 01777);
    write(f.tmp / "Quillon_Unpack", "the user's own");
    const fs::path elsewhere = f.dir.path / "elsewhere";
    fs::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    fs::remove(f.cache);
    fs::create_directory_symlink(elsewhere, f.cache);
    const fs::path home_cache = f.home / ".cache";
    if (as_root()) {
        // A folder of another user's, which root could write: still not the user's.
        fs::create_directories(home_cache);
        ASSERT_EQ(::chown(home_cache.c_str(), 65534, 65534), 0);
        ::chmod(home_cache.c_str(), 0700);
    } else {
        write(home_cache, "a file");
    }
    const std::pair<fs::path, std::string> rows[] = {
        {f.runtime, "others may write it"},
        {f.cache, "a link"},
        {home_cache, as_root() ? "another user's" : "not a folder"},
        {f.tmp, "others may write it"},
    };
    const auto before = f.everything();
    EXPECT_FALSE(f.unpack());
    EXPECT_EQ(Unpack_Last_Cause(), ucStart);
    const std::string told = Unpack_Last_Error();
    EXPECT_NE(told.find("no folder of the user's own takes its copy: "), std::string::npos) << told;
    for (const auto& [folder, why] : rows)
        EXPECT_NE(told.find(folder.string() + ": " + why), std::string::npos) << why << " in: " << told;
    EXPECT_EQ(f.everything(), before);
    EXPECT_EQ(nettest::read_file(f.tmp / "Quillon_Unpack"), "the user's own");
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_FALSE(fs::exists(f.out));
}

// A copy changed between its writing and its start never runs: it is read back and compared first, and
// where every folder's copy differs, the failure says so for each.
TEST(UnpackStart, ACopyChangedBeforeItIsComparedNeverRuns)
{
    CopyFolders f;
    size_t changed = 0;
    Unpack_Test_Copy_Hook([&](int folder, const char* name, bool compared) {
        if (compared)
            return;
        // The last byte: past the code, so that the program would run as well as ever.
        const int fd = ::openat(folder, name, O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const off_t end = ::lseek(fd, 0, SEEK_END);
        char last = 0;
        ASSERT_EQ(::pread(fd, &last, 1, end - 1), 1);
        last = char(last ^ 0x5a);
        ASSERT_EQ(::pwrite(fd, &last, 1, end - 1), 1);
        ::close(fd);
        ++changed;
    });
    EXPECT_FALSE(f.unpack());
    EXPECT_EQ(Unpack_Last_Cause(), ucStart);
    const std::string told = Unpack_Last_Error();
    EXPECT_EQ(changed, 4u) << told;
    for (const fs::path& folder : {f.runtime, f.cache, f.home / ".cache", f.tmp})
        EXPECT_NE(told.find(folder.string() + ": the copy read back is not the program"), std::string::npos)
            << told;
    EXPECT_FALSE(fs::exists(f.out));
    // The cache folder of the home was made for the copy; only it stays.
    EXPECT_EQ(f.everything(), std::vector<std::string>{"home/.cache/"});
}

// What runs is the descriptor that was compared: a program put in the copy's place by its name after the
// compare (another process of the user's could) is never what starts.
TEST(UnpackStart, WhatRunsIsTheCopyThatWasCompared)
{
    CopyFolders f;
    bool swapped = false;
    Unpack_Test_Copy_Hook([&](int folder, const char* name, bool compared) {
        if (!compared)
            return;
        const std::string other = nettest::read_file(QN_FAKE_UNPACKER);
        const int fd = ::openat(folder, "other", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, other.data(), other.size()), ssize_t(other.size()));
        ::close(fd);
        ASSERT_EQ(::renameat(folder, "other", folder, name), 0);
        swapped = true;
    });
    // The stand-in would take the archive for a script, do nothing, and end without its last word.
    ASSERT_TRUE(f.unpack()) << Unpack_Last_Error();
    EXPECT_TRUE(swapped);
    EXPECT_EQ(nettest::read_file(f.out / "a"), "unpacked");
    EXPECT_EQ(f.everything(), std::vector<std::string>());
}

// On a real file system that may not run programs (a noexec mount, in a mount namespace of the test's own
// where the user may make one) the copy goes on to the cache; and where no folder takes it, the runtime
// folder full and the others not the user's, the text says why of each.
TEST(UnpackStart, NoexecAndFullFoldersAreToldAndPassed)
{
    if (std::system("unshare -r -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no user and mount namespace may be made here";
    TempDir dir;
    const std::string package = make_7z(dir / "p.7z", {{"a", "unpacked"}});
    for (const char* sub : {"run", "cache", "home", "tmp"}) {
        fs::create_directories(dir.path / sub);
        ::chmod((dir.path / sub).c_str(), 0700);
    }
    ::chmod((dir / "tmp").c_str(), 01777);
    const struct
    {
        const char* name;
        const char* mount; // mounted over run/
        bool unpacks;
        std::vector<std::string> told;
    } cases[] = {
        {"noexec", "noexec,mode=0700", true, {}},
        {"full",
         "size=16k,mode=0700",
         false,
         {dir / "run: No space left on device", dir / "cache: others may write it",
          dir / "home/.cache: No such file or directory", dir / "tmp: others may write it",
          "no folder of the user's own takes its copy: "}},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir.path / "out");
        // The cache is the one folder left to run from when the runtime folder is noexec; in the full
        // case it is a folder of everyone's too, and so is the home, where no cache folder is made.
        ::chmod((dir / "cache").c_str(), c.unpacks ? 0700 : 01777);
        ::chmod((dir / "home").c_str(), c.unpacks ? 0700 : 01777);
        const std::string q = "'" + dir.path.string() + "'";
        const std::string command = "XDG_RUNTIME_DIR=" + q + "/run XDG_CACHE_HOME=" + q + "/cache HOME=" + q +
                                    "/home TMPDIR=" + q + "/tmp unshare -r -m sh -c \"mount -t tmpfs -o " +
                                    c.mount + " tmpfs " + q + "/run && exec " + QN_UNPACK_ONCE + " --disk " +
                                    package + " " + q + "/out\" 2>&1";
        std::string said;
        const int status = unpacktest::run_shell(command, said);
        ASSERT_NE(status, -1);
        if (c.unpacks) {
            EXPECT_EQ(status, 0) << c.name << ": " << said;
            EXPECT_EQ(nettest::read_file(dir / "out/a"), "unpacked") << c.name;
        } else {
            EXPECT_NE(status, 0) << c.name;
            for (const std::string& t : c.told)
                EXPECT_NE(said.find(t), std::string::npos) << c.name << ": " << t << " in: " << said;
        }
        for (const char* sub : {"cache", "home", "tmp"})
            EXPECT_EQ(listing(dir.path / sub), std::vector<std::string>()) << c.name << ": " << sub;
    }
}

// The memory file the program runs from is sealed: no one holding it can write, grow or shrink it, nor
// lift the seals.
TEST(UnpackStart, TheProgramRunsFromASealedMemoryFile)
{
    SilentArchive a;
    TUnpack_Limits l = limits();
    l.Silence_Ms = 20000;
    const ChildrenBefore before;
    auto run = std::async(std::launch::async,
                          [&] { return Unpack_Archive(a.fifo, a.dir / "out", uf7z, l, nullptr, nullptr); });
    const pid_t child = childwatch::wait_for_unpacker(before, 10000);
    ASSERT_GT(child, 0);
    struct stat exe;
    const bool seen = ::stat(("/proc/" + std::to_string(child) + "/exe").c_str(), &exe) == 0;
    const std::string exe_name = fs::read_symlink("/proc/" + std::to_string(child) + "/exe").string();
    // The memory file as this process holds it, for the next start.
    int seals = -1;
    bool found = false;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec).string().rfind("/memfd:Quillon_Unpack", 0) != 0)
            continue;
        const int fd = std::stoi(e.path().filename().string());
        struct stat st;
        if (seen && ::fstat(fd, &st) == 0 && st.st_ino == exe.st_ino && st.st_dev == exe.st_dev) {
            found = true;
            seals = ::fcntl(fd, F_GET_SEALS);
        }
    }
    ::close(a.writer);
    a.writer = -1;
    EXPECT_FALSE(run.get());
    // The refusal's log line, handed to this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    if (exe_name.rfind("/memfd:", 0) != 0)
        GTEST_SKIP() << "memory files may not run here: the program ran from " << exe_name;
    ASSERT_TRUE(found) << exe_name;
    const int all = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;
    EXPECT_EQ(seals & all, all) << std::hex << seals;
}

// A process that starts an unpack and is killed (a crash, the user) leaves no unpacking program behind.
TEST(UnpackStart, TheProgramEndsWithTheProcessThatAskedForIt)
{
    SilentArchive a;
    const pid_t caller = ::fork();
    if (caller == 0) {
        TUnpack_Limits l = limits();
        l.Silence_Ms = 600000;
        Unpack_Archive(a.fifo, a.dir / "out", uf7z, l, nullptr, nullptr);
        _exit(0);
    }
    ASSERT_GT(caller, 0);
    const pid_t program = unpacktest::wait_for_unpacker_of(caller, 10000);
    ::kill(caller, SIGKILL);
    ::waitpid(caller, nullptr, 0);
    ASSERT_GT(program, 0);
    const bool gone = ends_within(program, 5000);
    if (!gone)
        ::kill(program, SIGKILL);
    // Where this process reaps orphans, the program is its own to reap.
    ::waitpid(program, nullptr, WNOHANG);
    EXPECT_TRUE(gone) << "the unpacking program outlived its caller";
}

// A program whose parent is not the one it was told of (the caller died before the program could ask to
// end with it, and it was handed to another) ends at once instead of unpacking for nobody.
TEST(UnpackStart, AProgramStartedForACallerThatDiedEndsAtOnce)
{
    SilentArchive a;
    size_t size = 0;
    const uint8_t* bytes = Unpack_Program_Bytes(size);
    const int program = ::memfd_create("Quillon_Unpack", MFD_CLOEXEC);
    ASSERT_GE(program, 0);
    ASSERT_EQ(::write(program, bytes, size), ssize_t(size));
    const fs::path tree = a.dir.path / "tree";
    fs::create_directories(tree);
    const int staging = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    // Its told parent: this one's own, alive, and not the program's.
    const std::string parent = std::to_string(::getppid());
    const char* args[] = {"Quillon_Unpack", "7z", "1048576", "1000",         "0",    "0",
                          "1073741824",     "60", "128",     parent.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, a.fifo.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, null, 2);
    posix_spawn_file_actions_adddup2(&fa, staging, 3);
    posix_spawn_file_actions_adddup2(&fa, program, 4);
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, "/proc/self/fd/4", &fa, nullptr, const_cast<char**>(args), envp);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(program);
    ::close(staging);
    ::close(null);
    if (rc != 0) {
        ::close(out[0]);
        GTEST_SKIP() << "memory files may not run here: " << std::strerror(rc);
    }
    int status = 0;
    bool exited = false;
    for (int waited = 0; waited < 5000 && !exited; waited += 10) {
        exited = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!exited)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    std::string said;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        said.append(buf, size_t(n));
    ::close(out[0]);
    EXPECT_TRUE(exited) << "it waited on the archive for a caller that was gone";
    EXPECT_EQ(said, "");
    EXPECT_TRUE(fs::is_empty(tree));
}
