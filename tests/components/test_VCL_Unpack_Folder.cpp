// What happens around the unpacking program: the move of what it staged into the folder (all or nothing,
// never through a link), what is taken from a program that went wrong, the sweep of staging folders that
// killed runs left, the program's start wherever it runs and whatever the caller's signal handling, what it
// may touch, and that it is ended and reaped in time.
#include "VCL_Unpack.h"
#include "VCL_Unpack_Test.h"

#include "Archive_Fixtures.h"
#include "Child_Watch.h"
#include "NetTestSupport.h"
#include "Unpack_Program.h"
#include "Unpack_Test_Support.h"
#include "VCL_AI_Env.h"
#include "VCL_RemoveBG.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using archfix::make_7z;
using nettest::TempDir;

namespace {

using archfix::listing;
using unpacktest::bounded;
using unpacktest::ChildrenBefore;
using unpacktest::FakeProgram;
using unpacktest::limits;
using unpacktest::proc_field;
using unpacktest::SilentArchive;
using unpacktest::write;

bool as_root()
{
    return ::geteuid() == 0;
}

// The immutable flag, which holds even against root; false where it cannot be set (not root).
bool set_immutable(const fs::path& p, bool on)
{
    const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// The process's peak resident memory (VmHWM), and its reset to what it holds now.
int64_t peak_memory_kib()
{
    return std::atoll(proc_field(::getpid(), "VmHWM").c_str());
}

bool reset_peak_memory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return bool(clear);
}

// A package of seven entries over a folder that holds an older one of six.
struct OldInstall
{
    TempDir dir;
    fs::path out = dir.path / "out";
    std::string package;
    OldInstall()
    {
        fs::create_directories(out / "models");
        write(out / "rmbg", "old tool");
        write(out / "cfg.json", "old cfg");
        for (const char* m : {"a.onnx", "b.onnx", "c.onnx", "d.onnx"})
            write(out / "models" / m, std::string("old ") + m);
        package = make_7z(dir / "new.7z", {{"rmbg", "new tool"},
                                           {"cfg.json", "new cfg"},
                                           {"readme", "new readme"},
                                           {"models/a.onnx", "new a"},
                                           {"models/b.onnx", "new b"},
                                           {"models/c.onnx", "new c"},
                                           {"models/d.onnx", "new d"}});
    }
};

} // namespace

// A refused move leaves the folder byte-equal to before, the call false with the cause: a folder the merge
// cannot write (read-only for its user; for root, who writes anyway, immutable) and a dangling link where
// the package has a folder, both found before the first entry moves.
TEST(UnpackFolder, AMoveThatCannotBeMadeLeavesTheFolderAsItWas)
{
    {
        OldInstall f;
        const fs::path models = f.out / "models";
        const bool locked = as_root() ? set_immutable(models, true) : ::chmod(models.c_str(), 0555) == 0;
        ASSERT_TRUE(locked);
        const std::vector<std::string> before = listing(f.out);
        EXPECT_FALSE(Unpack_Archive(f.package, f.out.string(), uf7z, limits(), nullptr, nullptr));
        EXPECT_EQ(Unpack_Last_Cause(), ucWrite) << Unpack_Last_Error();
        EXPECT_NE(Unpack_Last_Error().find("models"), std::string::npos) << Unpack_Last_Error();
        EXPECT_EQ(listing(f.out), before);
        as_root() ? set_immutable(models, false) : ::chmod(models.c_str(), 0755) == 0;
    }
    {
        OldInstall f;
        fs::remove_all(f.out / "models");
        fs::create_symlink("nowhere", f.out / "models");
        const std::vector<std::string> before = listing(f.out);
        EXPECT_FALSE(Unpack_Archive(f.package, f.out.string(), uf7z, limits(), nullptr, nullptr));
        EXPECT_EQ(Unpack_Last_Cause(), ucWrite) << Unpack_Last_Error();
        EXPECT_NE(Unpack_Last_Error().find("models"), std::string::npos) << Unpack_Last_Error();
        EXPECT_EQ(listing(f.out), before);
    }
}

// A move that fails part-way, where nothing told it would (a file that even root may not replace), puts back
// every entry it had moved and every one it displaced.
TEST(UnpackFolder, AMoveThatFailsPartWayPutsBackAllItDisplaced)
{
    OldInstall f;
    const fs::path held = f.out / "models" / "c.onnx";
    if (!set_immutable(held, true)) {
        if (std::getenv("CI"))
            FAIL() << "the immutable flag cannot be set here, and CI must run this";
        GTEST_SKIP() << "only root can set the immutable flag that makes a move fail part-way";
    }
    const std::vector<std::string> before = listing(f.out);
    EXPECT_FALSE(Unpack_Archive(f.package, f.out.string(), uf7z, limits(), nullptr, nullptr));
    set_immutable(held, false);
    EXPECT_EQ(Unpack_Last_Cause(), ucWrite) << Unpack_Last_Error();
    EXPECT_NE(Unpack_Last_Error().find("models/c.onnx"), std::string::npos) << Unpack_Last_Error();
    EXPECT_EQ(listing(f.out), before);
    // Nothing of the staging stays either.
    for (const auto& e : fs::directory_iterator(f.out))
        EXPECT_NE(e.path().filename().string().rfind(".Quillon_Unpack-", 0), 0u) << e.path();
}

// A link where a folder of the package merges is never followed, however it is swapped with a folder while
// unpacks run: what it points at (another user's folder, say) is never written.
TEST(UnpackFolder, ALinkInTheFolderIsNeverFollowed)
{
    TempDir dir;
    const fs::path out = dir.path / "out", victim = dir.path / "victim";
    fs::create_directories(out);
    fs::create_directories(victim);
    write(victim / "cfg.json", "the victim's");
    const std::vector<std::string> victim_before = listing(victim);
    const std::string package =
        make_7z(dir / "p.7z", {{"models/cfg.json", "the package's"}, {"models/rmbg.onnx", "model"}});
    fs::create_directory_symlink(victim, out / "models");
    EXPECT_FALSE(Unpack_Archive(package, out.string(), uf7z, limits(), nullptr, nullptr));
    EXPECT_EQ(Unpack_Last_Cause(), ucWrite) << Unpack_Last_Error();
    EXPECT_EQ(listing(victim), victim_before);

    // A folder and the link exchanged over and over while the unpacks run.
    fs::create_directories(out / "models.real");
    fs::rename(out / "models", out / "models.link");
    fs::rename(out / "models.real", out / "models");
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!stop) {
            if (::syscall(SYS_renameat2, AT_FDCWD, (out / "models").c_str(), AT_FDCWD,
                          (out / "models.link").c_str(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    });
    int unpacked = 0, refused = 0;
    for (int i = 0; i < 150; ++i)
        (Unpack_Archive(package, out.string(), uf7z, limits(), nullptr, nullptr) ? unpacked : refused)++;
    stop = true;
    swapper.join();
    EXPECT_GT(swaps.load(), 0);
    EXPECT_EQ(unpacked + refused, 150);
    EXPECT_EQ(listing(victim), victim_before) << unpacked << " unpacked, " << refused << " refused";
}

// A path may be Unpack_Max_Depth names deep and no deeper, refused by its own cause; a tree at the limit
// merges into itself again, and even a 3,000-level path costs the calling program little.
TEST(UnpackFolder, DepthIsHeldAtItsLimitAndItsMergeCostsLittle)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    const auto path_of = [](int names) {
        std::string p;
        for (int i = 1; i < names; ++i)
            p += "d/";
        return p + "f";
    };
    const std::string at_limit = make_7z(dir / "at.7z", {{path_of(Unpack_Max_Depth), "deep"}});
    const std::string past = make_7z(dir / "past.7z", {{path_of(Unpack_Max_Depth + 1), "deeper"}});
    const std::string far_past = make_7z(dir / "far.7z", {{path_of(3000), "far"}});
    // The peak is this test's own: an earlier test's in the same process would stand above it.
    ASSERT_TRUE(reset_peak_memory());
    const int64_t before = peak_memory_kib();
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(Unpack_Archive(at_limit, out.string(), uf7z, limits(), nullptr, nullptr))
            << round << ": " << Unpack_Last_Error();
        EXPECT_EQ(nettest::read_file((out / path_of(Unpack_Max_Depth)).string()), "deep");
    }
    const std::vector<std::string> kept = listing(out);
    for (const std::string& refused : {past, far_past}) {
        for (int round = 0; round < 2; ++round) {
            // Refused by the program before it writes a byte, which it does only after telling the total.
            bool told_total = false;
            EXPECT_FALSE(Unpack_Archive(
                refused, out.string(), uf7z, limits(), [&](int64_t) { told_total = true; }, nullptr));
            EXPECT_EQ(Unpack_Last_Cause(), ucDepth) << Unpack_Last_Error();
            EXPECT_FALSE(told_total);
            EXPECT_EQ(listing(out), kept);
        }
    }
    EXPECT_LT(peak_memory_kib() - before, 64 * 1024) << "KiB of peak memory gained";
}

// What the program staged is moved in only after a sound run: "ok" as its last word with no "fail" before
// or after it and a clean exit, files of one link each, no link in a tree; and a program that could not
// start is told apart from an archive that could not be read.
TEST(UnpackFolder, WhatTheProgramStagedIsTakenOnlyFromASoundRun)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    fs::create_directories(out);
    write(out / "a", "old");
    const fs::path outside = dir.path / "outside";
    write(outside, "not the package's");
    const std::vector<std::string> before = listing(out);
    FakeProgram fake;
    const struct
    {
        const char* what;
        std::string script;
        TUnpack_Cause cause;
    } cases[] = {
        {"ok, then fail", "file a new\nsay ok\nsay fail unreadable late\n", ucUnreadable},
        {"fail, then ok", "file a new\nsay fail size a\nsay ok\n", ucSize},
        {"ok, then more", "file a new\nsay ok\nsay done 3\n", ucStopped},
        {"ok, then an exit code", "file a new\nsay ok\nexit 3\n", ucStopped},
        {"no word at all", "file a new\n", ucStopped},
        {"a program the loader could not start", "exit 127\n", ucStart},
        {"a hard link to a file outside", "file a new\nhardlink b " + outside.string() + "\nsay ok\n",
         ucLink},
        {"a link in a tree", "file a new\nsymlink l a\nsay ok\n", ucLink},
        {"a sound run", "file a new\nsay ok\n", ucNone},
    };
    for (const auto& c : cases) {
        const std::string script = dir / "script";
        write(script, c.script);
        const bool unpacked = Unpack_Archive(script, out.string(), uf7z, limits(), nullptr, nullptr);
        EXPECT_EQ(unpacked, c.cause == ucNone) << c.what;
        EXPECT_EQ(Unpack_Last_Cause(), c.cause) << c.what << ": " << Unpack_Last_Error();
        if (!unpacked) {
            EXPECT_EQ(listing(out), before) << c.what;
        }
    }
    EXPECT_EQ(nettest::read_file((out / "a").string()), "new");
    EXPECT_EQ(nettest::read_file(outside.string()), "not the package's");
    EXPECT_EQ(fs::hard_link_count(outside), 1u);
}

namespace {

// A run in a process of its own, unpacking into Out with the stand-in, which has staged a file and waits:
// the run's process and its staging folder (empty when none was seen), never one that stood before.
struct PausedRun
{
    pid_t pid = -1;
    fs::path staging;
};

PausedRun paused_run(const fs::path& out)
{
    TempDir scratch;
    const std::string script = scratch / "script";
    write(script, "file half half-unpacked\npause\n");
    std::set<fs::path> before;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec))
        before.insert(e.path());
    const pid_t run = ::fork();
    if (run == 0) {
        Unpack_Test_Program(QN_FAKE_UNPACKER);
        TUnpack_Limits l;
        l.Max_Total_Bytes = 1 << 20;
        l.Max_Entries = 10;
        Unpack_Archive(script, out.string(), uf7z, l, nullptr, nullptr);
        _exit(0);
    }
    fs::path staging;
    for (int waited = 0; waited < 10000 && staging.empty(); waited += 10) {
        for (const auto& e : fs::directory_iterator(out, ec))
            if (e.path().filename().string().rfind(".Quillon_Unpack-", 0) == 0 && !before.count(e.path()) &&
                fs::exists(e.path() / "tree" / "half"))
                staging = e.path();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {run, staging};
}

void end_run(const PausedRun& run)
{
    ::kill(run.pid, SIGKILL);
    ::waitpid(run.pid, nullptr, 0);
}

// A run killed while it unpacked, as a crash or the user would end it; the staging folder it leaves is
// returned. Its unpacking program ends with it.
fs::path leftover_of_a_killed_run(const fs::path& out)
{
    const PausedRun run = paused_run(out);
    end_run(run);
    return run.staging;
}

bool staging_left(const fs::path& out)
{
    for (const auto& e : fs::directory_iterator(out))
        if (e.path().filename().string().rfind(".Quillon_Unpack-", 0) == 0)
            return true;
    return false;
}

} // namespace

// The sweep takes the staging folders of killed runs, and only those: not one a live run holds, not a folder
// of the user's own renamed to the staging name (another user can do that in a shared folder), not one
// reached through a link, not another user's.
TEST(UnpackFolder, SweepTakesOnlyStagingFoldersOfItsOwnThatNobodyHolds)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    fs::create_directories(out);
    // Each killed run's leftover is made in a folder of its own (a run sweeps the leftovers where it
    // unpacks), then moved into the one the test unpacks into.
    int made = 0;
    const auto leftover_in = [&](const fs::path& folder) {
        const fs::path scratch = dir.path / ("run" + std::to_string(made++));
        fs::create_directories(scratch);
        const fs::path left = leftover_of_a_killed_run(scratch);
        EXPECT_FALSE(left.empty());
        const fs::path moved = folder / left.filename();
        fs::rename(left, moved);
        return moved;
    };
    const fs::path dead = leftover_in(out);
    // A second one, then held by a live run (this test, holding its lock).
    const fs::path live = leftover_in(out);
    const int lock = ::open(live.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0) << live << ": " << std::strerror(errno);
    // The user's own folder, renamed to look like one.
    fs::create_directories(out / ".Quillon_Unpack-renamed/photos");
    write(out / ".Quillon_Unpack-renamed/photos/p.jpg", "a photo");
    // A link to a real leftover elsewhere, marker and all.
    const fs::path elsewhere = dir.path / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path linked = leftover_in(elsewhere);
    fs::create_directory_symlink(linked, out / ".Quillon_Unpack-link");
    const std::vector<std::string> elsewhere_before = listing(elsewhere);
    write(out / ".Quillon_Unpack-file", "not a folder");
    // Another user's leftover, where root can make one.
    fs::path foreign;
    if (as_root()) {
        foreign = leftover_in(out);
        for (const auto& e : fs::recursive_directory_iterator(foreign))
            ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::lchown(foreign.c_str(), 65534, 65534), 0);
    }

    ASSERT_TRUE(
        Unpack_Archive(make_7z(dir / "a.7z", {{"a", "a"}}), out.string(), uf7z, limits(), nullptr, nullptr))
        << Unpack_Last_Error();
    ::close(lock);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(live / "tree" / "half"));
    EXPECT_EQ(nettest::read_file((out / ".Quillon_Unpack-renamed/photos/p.jpg").string()), "a photo");
    EXPECT_EQ(listing(elsewhere), elsewhere_before);
    EXPECT_TRUE(fs::is_regular_file(out / ".Quillon_Unpack-file"));
    if (!foreign.empty()) {
        EXPECT_TRUE(fs::exists(foreign / "tree" / "half"));
    }
}

// Unpacks side by side into one folder never take each other's staging folder.
TEST(UnpackFolder, ConcurrentUnpacksIntoOneFolderAllUnpack)
{
    TempDir dir;
    const fs::path out = dir.path / "out";
    fs::create_directories(out);
    constexpr int kThreads = 8, kEach = 25;
    std::vector<std::string> packages;
    for (int t = 0; t < kThreads; ++t)
        packages.push_back(make_7z(dir / ("p" + std::to_string(t) + ".7z"),
                                   {{"file" + std::to_string(t), std::string(1000, char('a' + t))}}));
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    std::vector<std::string> errors(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                if (!Unpack_Archive(packages[size_t(t)], out.string(), uf7z, limits(), nullptr, nullptr)) {
                    ++failed;
                    errors[size_t(t)] = Unpack_Last_Error();
                }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 0) << errors[0] << errors[1] << errors[2] << errors[3];
    EXPECT_FALSE(staging_left(out));
}

// A leftover goes when the remover next takes its folder, before any unpack there.
TEST(UnpackFolder, LeftoverOfAKilledRunGoesWhenTheRemoverNextTakesItsFolder)
{
    TempDir dir;
    const fs::path folder = dir.path / "rmbg";
    fs::create_directories(folder);
    ASSERT_FALSE(leftover_of_a_killed_run(folder).empty());
    ASSERT_TRUE(staging_left(folder));
    VCL_RemoveBG::TRMBG_Manager manager;
    manager.Set_Folder(folder.string());
    EXPECT_FALSE(staging_left(folder));
}

// The AI installer, as it takes each package's folder, takes the leftovers of killed runs there, even of a
// package installed already, and leaves a run that still unpacks there alone.
TEST(UnpackFolder, LeftoverOfAKilledRunGoesWhenTheAIInstallerTakesItsFolders)
{
    TempDir dir;
    VCL_AI_Env::TAI_Env env(VCL_AI_Env::TAI_Survey_Source{(dir.path / "none").string()},
                            (dir.path / "ai").string());
    std::vector<fs::path> folders;
    for (const char* entry : {"Pkg :: models :: Model :: http://127.0.0.1:9/model.gguf",
                              "Pkg :: llm-cpu :: Engine :: http://127.0.0.1:9/engine.zip"}) {
        env.Info.Engines.LLM.Pkgs.Add(entry);
        VCL_AI_Env::TAI_Pkg_Rec rec;
        ASSERT_TRUE(VCL_AI_Env::TAI_Env::Parse_Entry(entry, rec));
        // Installed: nothing is fetched, the folder is taken all the same.
        const fs::path target = env.Package_Target(rec);
        fs::create_directories(target.parent_path());
        write(env.Package_Marker(rec), "installed");
        folders.push_back(target.parent_path());
    }
    // The live run first: a run's own start would take the leftovers before the installer could.
    const PausedRun live = paused_run(folders[0]);
    std::vector<fs::path> dead;
    for (const fs::path& folder : folders) {
        dead.push_back(leftover_of_a_killed_run(folder));
        EXPECT_FALSE(dead.back().empty()) << folder;
    }
    if (live.staging.empty() || dead[0].empty() || dead[1].empty()) {
        end_run(live);
        FAIL() << "no run staged its file";
    }
    const bool installed = env.Install_Engine(VCL_AI_Env::aeLLM);
    const bool live_kept = fs::exists(live.staging / "tree" / "half");
    end_run(live);
    EXPECT_TRUE(installed) << env.Install_Problem;
    for (const fs::path& d : dead)
        EXPECT_FALSE(fs::exists(d)) << d;
    EXPECT_TRUE(live_kept);
}

// Where memory files may not be run, the program starts from a private copy that it checks first and
// leaves nothing of; and where they run only when asked for as executable, it asks.
TEST(UnpackProgram, StartsWhereMemoryFilesMayNotRun)
{
    TempDir dir;
    const fs::path runtime = dir.path / "runtime";
    fs::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = old_runtime ? old_runtime : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    Unpack_Test_Refuse_Memory_Files(true);
    const std::string package = make_7z(dir / "p.7z", {{"a", "unpacked"}});
    const bool unpacked = Unpack_Archive(package, dir / "out", uf7z, limits(), nullptr, nullptr);
    Unpack_Test_Refuse_Memory_Files(false);
    old_runtime ? ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(unpacked) << Unpack_Last_Error();
    EXPECT_EQ(nettest::read_file(dir / "out/a"), "unpacked");
    EXPECT_TRUE(fs::is_empty(runtime));

    // The kernel's setting for memory files, in a process namespace of the test's own (only root may set
    // it there): 1 runs them only when asked for as executable, 2 never. Under 1 the copy on disk cannot
    // stand in (every folder it could take is on a file system mounted noexec there): the memory file
    // must run.
    if (!as_root()) {
        if (std::getenv("CI"))
            FAIL() << "CI must run the memory-file settings";
        GTEST_SKIP() << "only root may set vm.memfd_noexec, even in a namespace of its own";
    }
    if (!fs::exists("/proc/sys/vm/memfd_noexec")) {
        if (std::getenv("CI"))
            FAIL() << "CI's kernel must have vm.memfd_noexec";
        GTEST_SKIP() << "this kernel has no vm.memfd_noexec (nor refuses to run memory files)";
    }
    for (const char* setting : {"1", "2"}) {
        fs::remove_all(dir.path / "out");
        // Every folder the copy could take is the runtime folder, mounted noexec (in the namespace only)
        // under 1.
        const std::string r = "'" + runtime.string() + "'";
        const std::string noexec =
            std::string(setting) == "1"
                ? "mount --bind " + r + " " + r + " && mount -o remount,bind,noexec " + r + " && "
                : std::string();
        const std::string command = "XDG_RUNTIME_DIR=" + r + " XDG_CACHE_HOME=" + r + " HOME=" + r +
                                    " TMPDIR=" + r + " unshare --pid --fork --mount sh -c \"" + noexec +
                                    "echo " + setting +
                                    R"( > /proc/sys/vm/memfd_noexec && exec \"\$0\" \"\$1\" \"\$2\"" )" +
                                    QN_UNPACK_ONCE + " '" + package + "' '" + dir / "out" + "' 2>&1";
        std::string said;
        const int status = unpacktest::run_shell(command, said);
        ASSERT_NE(status, -1);
        EXPECT_EQ(status, 0) << "vm.memfd_noexec=" << setting << ": " << said;
        EXPECT_EQ(nettest::read_file(dir / "out/a"), "unpacked") << setting;
    }
}

// A caller that leaves its children few descriptors still gets a tree at the depth limit unpacked: the
// program holds open only the folders it has room for and opens the deeper ones per entry. The real
// program runs under a shell that lowers the limit for it alone; the caller's own stays.
TEST(UnpackProgram, AFewDescriptorsStillUnpackATreeAtTheDepthLimit)
{
    TempDir dir;
    const fs::path real = dir.path / "unpacker", wrapper = dir.path / "few_descriptors";
    size_t size = 0;
    const uint8_t* bytes = Unpack_Program_Bytes(size);
    std::ofstream(real, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
    write(wrapper, "#!/bin/sh\nulimit -n 40 || exit 9\nexec '" + real.string() + "' \"$@\"\n");
    fs::permissions(real, fs::perms::owner_all);
    fs::permissions(wrapper, fs::perms::owner_all);
    // Two chains that part at the top and meet no more, and a third that leaves the first near its end.
    std::string deep;
    for (int i = 2; i < Unpack_Max_Depth; ++i)
        deep += "d" + std::to_string(i % 10) + "/";
    const std::string near_end = deep.substr(0, deep.size() - 6) + "z/";
    const std::vector<archfix::Entry> entries = {{"x/" + deep + "f1", "1"},
                                                 {"y/" + deep + "f2", "2"},
                                                 {"x/" + near_end + "f3", "3"},
                                                 {"x/" + deep + "f4", "4"}};
    const std::string package = make_7z(dir / "deep.7z", entries);
    const fs::path out = dir.path / "out";
    Unpack_Test_Program(wrapper.string());
    const bool unpacked = Unpack_Archive(package, out.string(), uf7z, limits(), nullptr, nullptr);
    Unpack_Test_Program(String());
    ASSERT_TRUE(unpacked) << Unpack_Last_Error();
    for (const archfix::Entry& e : entries)
        EXPECT_EQ(nettest::read_file((out / e.name).string()), e.data) << e.name.substr(e.name.size() - 12);
}

// The caller may ignore SIGCHLD (children then reaped unasked) or reap every child in a handler: the
// unpack works, and its program is reaped by the unpack alone.
TEST(UnpackProgram, WorksWhateverTheCallersSignalHandling)
{
    TempDir dir;
    const std::string package = make_7z(dir / "p.7z", {{"a", "unpacked"}});
    struct sigaction old
    {
    };
    ::sigaction(SIGCHLD, nullptr, &old);
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    struct sigaction reaper
    {
    };
    reaper.sa_handler = [](int) {
        const int e = errno;
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        errno = e;
    };
    for (const struct sigaction* how : {&ignore, &reaper}) {
        ::sigaction(SIGCHLD, how, nullptr);
        fs::remove_all(dir.path / "out");
        const bool unpacked = Unpack_Archive(package, dir / "out", uf7z, limits(), nullptr, nullptr);
        const TUnpack_Cause cause = Unpack_Last_Cause();
        const std::string error = Unpack_Last_Error();
        ::sigaction(SIGCHLD, &old, nullptr);
        EXPECT_TRUE(unpacked) << (how == &ignore ? "ignored: " : "reaped: ") << error;
        EXPECT_EQ(cause, ucNone);
        EXPECT_EQ(nettest::read_file(dir / "out/a"), "unpacked");
    }
}

// Once confined, a program in the unpacking's place can open nothing outside its staging folder, start
// nothing, make no socket and link in nothing, all of which it could do the moment before.
TEST(UnpackProgram, TheChildIsConfinedToItsStagingFolder)
{
    TempDir dir;
    const fs::path secret = dir.path / "secret";
    write(secret, "the user's");
    const std::string probes = "probe read " + secret.string() + "\nprobe write " + (dir / "made-before") +
                               "\nprobe socket -\nprobe link " + secret.string() + "\n";
    const std::string after = "probe read " + secret.string() + "\nprobe write " + (dir / "made-after") +
                              "\nprobe socket -\nprobe link " + secret.string() + "\nprobe exec /bin/true\n";
    const std::string script = dir / "script";
    write(script, probes + "confine\n" + after + "report\n");
    FakeProgram fake;
    EXPECT_FALSE(Unpack_Archive(script, dir / "out", uf7z, limits(), nullptr, nullptr));
    const std::string told = Unpack_Last_Error();
    if (told.find("no-landlock") != std::string::npos && !std::getenv("CI"))
        GTEST_SKIP() << "this kernel has no Landlock: " << told;
    EXPECT_NE(told.find("read:done write:done socket:done link:done landlock read:refused write:refused "
                        "socket:refused link:refused exec:refused"),
              std::string::npos)
        << told;
    EXPECT_TRUE(fs::exists(dir.path / "made-before"));
    EXPECT_FALSE(fs::exists(dir.path / "made-after"));
}

// The real program, as it runs: only the archive, the pipe, /dev/null and the staging folder open, whatever
// the caller holds open; no capability, no new privileges, the system-call filter on.
TEST(UnpackProgram, TheChildHoldsOnlyItsDescriptorsAndNoPrivilege)
{
    SilentArchive a;
    // A descriptor of the caller's that children would inherit, were they not closed.
    const int inherited = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(inherited, 0);
    TUnpack_Limits l = limits();
    l.Silence_Ms = 20000;
    TUnpack_Cause cause = ucNone;
    const ChildrenBefore before;
    auto run = std::async(std::launch::async, [&] {
        const bool r = Unpack_Archive(a.fifo, a.dir / "out", uf7z, l, nullptr, nullptr);
        cause = Unpack_Last_Cause();
        return r;
    });
    const pid_t child = childwatch::wait_for_unpacker(before, 10000);
    ::close(inherited);
    ASSERT_GT(child, 0);
    // Asleep in its first read, which comes after its confinement.
    for (int waited = 0; waited < 2000 && proc_field(child, "Seccomp") != "2"; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::set<int> fds;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(child) + "/fd"))
        fds.insert(std::stoi(e.path().filename().string()));
    EXPECT_EQ(fds, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(child) + "/fd/0"), fs::path(a.fifo));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(child) + "/fd/2"), fs::path("/dev/null"));
    EXPECT_EQ(proc_field(child, "NoNewPrivs"), "1");
    EXPECT_EQ(proc_field(child, "Seccomp"), "2");
    for (const char* caps : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
        EXPECT_EQ(proc_field(child, caps), "0000000000000000") << caps;
    // A program of a user without capabilities cannot empty its bounding set (nor needs to: it holds none
    // and may gain none); root's can and does.
    if (as_root()) {
        EXPECT_EQ(proc_field(child, "CapBnd"), "0000000000000000");
    }
    // The writer closed, the program reads the end of a pipe that held nothing: not an archive.
    ::close(a.writer);
    a.writer = -1;
    EXPECT_FALSE(run.get());
    EXPECT_EQ(cause, ucUnreadable);
    // The failure's line for the log, handed to this thread, which owns the log.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// Each of the two time limits ends the program by itself, within moments of the limit, and every program is
// reaped: none is left behind, not even after many unpacks.
TEST(UnpackProgram, LimitsEndTheChildInTimeAndEveryChildIsReaped)
{
    const ChildrenBefore before;
    SilentArchive a;
    const fs::path out = a.dir.path / "out";
    for (const bool whole_run : {false, true}) {
        TUnpack_Limits l = limits();
        (whole_run ? l.Max_Ms : l.Silence_Ms) = 300;
        if (whole_run)
            l.Silence_Ms = 60000;
        TUnpack_Cause cause = ucNone;
        bool unpacked = true;
        const bool in_time = bounded(
            [&] {
                const bool r = Unpack_Archive(a.fifo, out.string(), uf7z, l, nullptr, nullptr);
                cause = Unpack_Last_Cause();
                return r;
            },
            10, unpacked);
        EXPECT_TRUE(in_time) << (whole_run ? "the whole-run limit" : "the silence limit")
                             << " did not end it";
        EXPECT_FALSE(unpacked);
        EXPECT_EQ(cause, ucTime);
        EXPECT_FALSE(fs::exists(out));
    }
    const std::string package = make_7z(a.dir / "p.7z", {{"a", "a"}});
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(Unpack_Archive(package, out.string(), uf7z, limits(), nullptr, nullptr))
            << Unpack_Last_Error();
    EXPECT_EQ(before.Started(), std::vector<pid_t>()) << before.Describe();
}
