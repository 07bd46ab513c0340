#include "_xSystem_Win_Services.h"

#include "Jpeg_Test_Support.h"
#include "Process.h"
#include "Unwritable_Folder.h"
#include "_xSystem_Win.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct SysFiles : ::testing::Test
{
    QTemporaryDir dir;
    std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
    void Write(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
    std::string Read(const std::string& name) const
    {
        std::ifstream f(Path(name));
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    bool Read_Only(const std::string& name) const
    {
        struct stat st;
        return ::stat(Path(name).c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
    }
    void Make_Read_Only(const std::string& name) const { ::chmod(Path(name).c_str(), 0444); }
};

// An environment variable set for one test and restored afterwards.
struct ScopedEnv
{
    std::string name;
    std::string old;
    bool had;
    ScopedEnv(const char* n, const std::string& v) : name(n)
    {
        const char* o = ::getenv(n);
        had = o != nullptr;
        if (o)
            old = o;
        ::setenv(n, v.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had)
            ::setenv(name.c_str(), old.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

} // namespace

TEST_F(SysFiles, RenameNeverReplacesAnExistingTarget)
{
    Write("a", "A");
    Write("b", "B");
    EXPECT_FALSE(Sys_File_Rename(Path("a"), Path("b")));
    EXPECT_EQ(Read("a"), "A");
    EXPECT_EQ(Read("b"), "B");
    EXPECT_TRUE(Sys_File_Rename(Path("a"), Path("a"))) << "a name onto itself";
    EXPECT_TRUE(Sys_File_Rename(Path("a"), Path("c")));
    EXPECT_FALSE(fs::exists(Path("a")));
    EXPECT_EQ(Read("c"), "A");
    EXPECT_FALSE(Sys_File_Rename(Path("missing"), Path("d")));
}

// A change of letter case only where the file system keeps case: a target that is the same file by another
// name (a hard link) is never replaced, and the photo keeps its name with nothing left behind.
TEST_F(SysFiles, CaseOnlyRenameOntoTheSameFileByAnotherName)
{
    Write("IMG_0001.JPG", "photo");
    ASSERT_EQ(::link(Path("IMG_0001.JPG").c_str(), Path("img_0001.jpg").c_str()), 0);
    EXPECT_FALSE(Sys_File_Rename(Path("IMG_0001.JPG"), Path("img_0001.jpg")));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read("IMG_0001.JPG"), "photo");
    EXPECT_EQ(Read("img_0001.jpg"), "photo");
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(Path("")))
        entries += e.path().filename().string().rfind(".qn_rename_", 0) == 0 ? 100 : 1;
    EXPECT_EQ(entries, 2u) << "no temporary name is left";
}

// Where the file system folds case (a camera card), the photo takes the new spelling. It runs when the
// machine mounts such a file system for the tests and names it in QN_CASEFOLD_DIR.
TEST_F(SysFiles, CaseOnlyRenameOnACaseFoldingFileSystem)
{
    const char* folded = std::getenv("QN_CASEFOLD_DIR");
    if (!folded || !*folded)
        GTEST_SKIP() << "no case-folding file system here (QN_CASEFOLD_DIR unset)";
    const String dir = String(folded) + "/qn_case_" + std::to_string(::getpid());
    fs::create_directories(dir);
    std::ofstream(dir + "/DSC_0002.JPG") << "card";
    ASSERT_TRUE(fs::exists(dir + "/dsc_0002.jpg")) << "QN_CASEFOLD_DIR does not fold case";
    EXPECT_TRUE(Sys_File_Rename(dir + "/DSC_0002.JPG", dir + "/dsc_0002.jpg"));
    std::vector<String> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<String>{"dsc_0002.jpg"});
    fs::remove_all(dir);
}

TEST_F(SysFiles, MoveFailsOnExistingTargetAndClearsReadOnly)
{
    Write("a", "A");
    Write("b", "B");
    EXPECT_FALSE(Sys_File_Move(Path("a"), Path("b"), 0));
    EXPECT_EQ(Read("b"), "B");
    Make_Read_Only("a");
    ASSERT_TRUE(Sys_File_Move(Path("a"), Path("moved"), 1));
    EXPECT_FALSE(fs::exists(Path("a")));
    EXPECT_FALSE(Read_Only("moved"));
}

TEST_F(SysFiles, MoveAcrossFileSystemsCopiesAndDeletes)
{
    // /dev/shm is a memory file system on most machines; when it shares a device with the temporary folder
    // the plain rename path runs instead and the checks still hold.
    QTemporaryDir other("/dev/shm/qn_move_XXXXXX");
    if (!other.isValid())
        GTEST_SKIP() << "no second file system to move from";
    const std::string src = other.path().toStdString() + "/a";
    std::ofstream(src) << "payload";
    Write("taken", "B");
    EXPECT_FALSE(Sys_File_Move(src, Path("taken"), 0));
    EXPECT_EQ(Read("taken"), "B");
    ASSERT_TRUE(Sys_File_Move(src, Path("moved"), 0));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(Read("moved"), "payload");

    // A target that cannot take the whole file (the file-size limit with its signal ignored, so that writes
    // fail with EFBIG as on a full disk): the move fails and keeps its source, whole, and no part of a copy.
    struct stat a
    {
    }, b{};
    ASSERT_EQ(::stat(other.path().toStdString().c_str(), &a), 0);
    ASSERT_EQ(::stat(Path("").c_str(), &b), 0);
    if (a.st_dev == b.st_dev)
        return; // a rename, which the limit does not touch
    const std::string big(200000, 'p');
    std::ofstream(src) << big;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit cap{65536, 65536};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        ::_exit(Sys_File_Move(src, Path("cut"), 0) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the move was reported as done";
    std::ifstream kept(src);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), big);
    EXPECT_FALSE(fs::exists(Path("cut")));
}

TEST_F(SysFiles, CopyOverwritesAndLeavesBothWritable)
{
    Write("src", "new");
    Write("dst", "old");
    Make_Read_Only("src");
    ASSERT_TRUE(Sys_File_Copy(Path("src"), Path("dst"), true));
    EXPECT_EQ(Read("dst"), "new");
    EXPECT_FALSE(Read_Only("src")) << "the source's read-only attribute is cleared before the copy";
    EXPECT_FALSE(Read_Only("dst"));
    EXPECT_FALSE(Sys_File_Copy(Path("missing"), Path("dst"), false));
}

TEST_F(SysFiles, DeleteForGoodAndToTheRecycleBin)
{
    EXPECT_TRUE(Sys_File_Delete(Path("missing"), 0));
    EXPECT_TRUE(Sys_File_Delete(Path("missing"), 1));
    Write("ro", "x");
    Make_Read_Only("ro");
    EXPECT_TRUE(Sys_File_Delete(Path("ro"), 1));
    EXPECT_FALSE(fs::exists(Path("ro")));

    // The recycle bin of a private data home, so the test never touches the user's own.
    ScopedEnv data_home("XDG_DATA_HOME", Path("data"));
    fs::create_directories(Path("data"));
    Write("bin_me.txt", "keep me");
    ASSERT_TRUE(Sys_File_Delete(Path("bin_me.txt"), 0));
    EXPECT_FALSE(fs::exists(Path("bin_me.txt")));
    bool found = false;
    for (auto& e : fs::recursive_directory_iterator(Path("data")))
        if (e.path().filename() == "bin_me.txt")
            found = true;
    EXPECT_TRUE(found) << "the file is in the recycle bin, not gone";
}

TEST_F(SysFiles, FolderTreesAreEmptiedWithoutFollowingLinks)
{
    ASSERT_TRUE(Sys_Dir_Ensure(Path("t/a/b/c")));
    EXPECT_TRUE(Sys_Dir_Ensure(Path("t/a")));
    Write("t/a/b/c/f", "1");
    Write("t/a/g", "2");
    fs::create_directories(Path("outside"));
    Write("outside/precious", "3");
    fs::create_directory_symlink(Path("outside"), Path("t/a/link"));
    Make_Read_Only("t/a/g");

    EXPECT_TRUE(Sys_Dir_Empty(Path("t")));
    EXPECT_TRUE(fs::exists(Path("t")));
    EXPECT_TRUE(fs::is_empty(Path("t")));
    EXPECT_EQ(Read("outside/precious"), "3") << "a link's target is not ours to delete";

    Write("t/x", "y");
    EXPECT_TRUE(Sys_Dir_Delete_Tree(Path("t")));
    EXPECT_FALSE(fs::exists(Path("t")));
    EXPECT_TRUE(Sys_Dir_Empty(Path("never")));
    EXPECT_TRUE(Sys_Dir_Remove(Path("never")));
}

TEST_F(SysFiles, LockedWritableAndDiskFree)
{
    Write("f", "x");
    EXPECT_FALSE(Sys_File_Locked(Path("f")));
    EXPECT_FALSE(Sys_File_Locked(Path("missing")));
    Make_Read_Only("f");
    EXPECT_TRUE(Sys_File_Writable(Path("f")));
    EXPECT_FALSE(Read_Only("f"));
    EXPECT_FALSE(Sys_File_Writable(Path("missing")));
    EXPECT_GT(Sys_Disk_Free(Path("")), 0);
    EXPECT_EQ(Sys_Disk_Free("/no/such/folder"), -1);
}

TEST(SysPaths, FolderAndParentNames)
{
    EXPECT_EQ(Sys_File_Folder("/a/b/f.jpg"), "/a/b/");
    EXPECT_EQ(Sys_File_Folder("f.jpg"), "");
    struct
    {
        int level;
        const char* want;
    } cases[] = {{0, "f.jpg"}, {1, "b"}, {2, "a"}, {3, ""}, {9, ""}};
    for (auto& c : cases)
        EXPECT_EQ(Sys_Parent_Folder_Name("/a/b/f.jpg", c.level), c.want) << c.level;
    EXPECT_TRUE(Sys_File_On_Desktop(Sys_Special_Folder(4) + "x.jpg"));
    EXPECT_FALSE(Sys_File_On_Desktop(Sys_Special_Folder(4) + "sub/x.jpg"));
}

TEST(SysText, SizeText)
{
    const std::string mark = QLocale::system().decimalPoint().toStdString();
    struct
    {
        int64_t bytes;
        std::string want;
    } cases[] = {{100, "100Bytes"},
                 {1023, "1023Bytes"},
                 {1024, "1" + mark + "00KB"},
                 {1536, "1" + mark + "50KB"},
                 {1048576, "1" + mark + "00MB"},
                 {int64_t(3) << 30, "3" + mark + "00GB"}};
    for (auto& c : cases)
        EXPECT_EQ(Sys_Size_Text(c.bytes), c.want) << c.bytes;
}

TEST(SysText, WideToCodePage)
{
    const std::u16string wide = u"A\uCC3D";
    EXPECT_EQ(Str_Wide_To_Code_Page(wide, 949), "A\xC3\xA2");
    EXPECT_EQ(Str_Wide_To_Code_Page(wide, 65001), "A\xEC\xB0\xBD");
    EXPECT_EQ(Str_Wide_To_Code_Page(u"caf\u00E9", 1252), "caf\xE9");
}

// ---- dates ----

TEST(SysDate, EncodeAndTexts)
{
    EXPECT_EQ(Sys_Date_Encode(1899, 12, 30), 0.0);
    EXPECT_EQ(Sys_Date_Encode(1900, 1, 1), 2.0);
    EXPECT_EQ(Sys_Date_Encode(2024, 1, 31), 45322.0);
    EXPECT_EQ(Sys_Date_Encode(1899, 12, 29), -1.0);
    const double t = Sys_Date_Encode(2024, 1, 31) + (23 * 3600 + 59 * 60 + 59) / 86400.0;
    EXPECT_EQ(Sys_Date_Text_Short("-", Sys_Date_Encode(2024, 1, 31)), "24-01-31");
    EXPECT_EQ(Sys_Date_Text("/", t), "2024/01/31");
    EXPECT_EQ(Sys_Time_Text(":", t), "23:59:59");
    EXPECT_EQ(Sys_Date_Time_Text(".", t), "2024.01.31 23.59.59");
    EXPECT_EQ(Sys_Date_Number(t), 20240131235959.0);
    EXPECT_EQ(Sys_Date_Text("-", Sys_Date_Encode(2000, 2, 29)), "2000-02-29");
}

TEST(SysDate, InvalidValuesUseNow)
{
    const std::string today = Sys_Date_Text("-", Sys_Now());
    EXPECT_EQ(Sys_Date_Text("-", std::nan("")), today);
    EXPECT_EQ(Sys_Date_Text("-", 1e300), today);
    // Now is today's date at the current time of day.
    double now = Sys_Now();
    EXPECT_GE(now - std::floor(now), 0.0);
    EXPECT_LT(now - std::floor(now), 1.0);
}

TEST(SysDate, StopwatchesMeasureElapsedTime)
{
    // Across midnight the time-of-day difference counts, not a negative value.
    const double before = Sys_Date_Encode(2024, 3, 1) - 1.5 / 86400.0;
    const double after = Sys_Date_Encode(2024, 3, 1) + 0.5 / 86400.0;
    EXPECT_EQ(Sys_Timer_Ms_Between(before, after), 2000);
    EXPECT_EQ(Sys_Timer_Ms_Between(before, before + 1.0 + 3.0 / 86400.0), 3000) << "wraps after 24 hours";

    TPerfTimer pt;
    Sys_Perf_Timer(pt, 0);
    Sys_Timer_Ms(0);
    double start = 0;
    Sys_Stop_Watch(0, start);
    usleep(30000);
    const float perf = Sys_Perf_Timer(pt, 1);
    EXPECT_GE(perf, 25.f);
    EXPECT_GE(Sys_Timer_Ms(1), 25);
    EXPECT_GE(Sys_Stop_Watch(1, start), 25.f);
    TPerfTimer zero;
    EXPECT_EQ(Sys_Perf_Timer(zero, 1), 0.f) << "no frequency";
}

// ---- MPO ----

TEST_F(SysFiles, MpoSplitNeedsASecondAlignedMarker)
{
    auto make = [&](const std::string& name, size_t second) {
        std::string d(2000, 'x');
        d.replace(0, 4, "\xFF\xD8\xFF\xE1");
        if (second)
            d.replace(second, 4, "\xFF\xD8\xFF\xE1");
        Write(name, d);
        return d;
    };
    std::string d = make("two.MPO", 1000);
    TMemoryStream first, second;
    first.Write("stale stale stale", 17);
    ASSERT_TRUE(Sys_MPO_Split(Path("two.MPO"), &first, &second));
    EXPECT_EQ(first.Size(), 1000);
    EXPECT_EQ(second.Size(), 1000);
    EXPECT_EQ(std::memcmp(second.Memory(), "\xFF\xD8\xFF\xE1", 4), 0);
    EXPECT_TRUE(Sys_MPO_Split(Path("two.MPO"), nullptr, &second));

    make("one.mpo", 0);
    EXPECT_FALSE(Sys_MPO_Split(Path("one.mpo"), &first, &second));
    make("odd.mpo", 1002);
    EXPECT_FALSE(Sys_MPO_Split(Path("odd.mpo"), &first, &second))
        << "only 4-byte aligned offsets are looked at";
    make("two.jpg", 1000);
    EXPECT_FALSE(Sys_MPO_Split(Path("two.jpg"), &first, &second));
    EXPECT_FALSE(Sys_MPO_Split(Path("missing.mpo"), &first, &second));
}

// ---- programs ----

TEST_F(SysFiles, RunAndWaitReturnsAfterTheProgramEnded)
{
    const std::string out = Path("out file.txt");
    // The parameters are split like a command line and never seen by a shell of ours.
    ASSERT_TRUE(Sys_Run_And_Wait("sh", "-c \"sleep 0.2; echo done > \\\"" + out + "\\\"\"", RunShow::Shown,
                                 RunWait::UntilEnd));
    EXPECT_EQ(Read("out file.txt"), "done\n");
    EXPECT_FALSE(Sys_Run_And_Wait(Path("no-such-program"), "", RunShow::Shown, RunWait::UntilEnd));
    EXPECT_FALSE(Sys_Run_And_Wait("no-such-program-on-path", "", RunShow::Hidden, RunWait::Return));
}

namespace {
template <class S, class W>
concept RunTakes = requires(S s, W w)
{
    Sys_Run_And_Wait(String(), String(), s, w);
};
} // namespace
// The show request comes before the wait request, and neither a swapped pair nor plain numbers compile.
static_assert(RunTakes<RunShow, RunWait>);
static_assert(!RunTakes<RunWait, RunShow>);
static_assert(!RunTakes<int, int>);
static_assert(!RunTakes<uint8_t, uint8_t>);

TEST(SysRun, WaitKeepsTheMessageQueueRunning)
{
    // The timers are the test's own, so one that has not fired ends with the test.
    bool fired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { fired = true; });
    timer.start(50);
    ASSERT_TRUE(Sys_Run_And_Wait("sleep", "0.4", RunShow::Hidden, RunWait::UntilEnd));
    EXPECT_TRUE(fired) << "a timer due during the wait ran inside it";
    // Without waiting the call returns at once, before the program has ended.
    fired = false;
    timer.start(200);
    ASSERT_TRUE(Sys_Run_And_Wait("sleep", "0.4", RunShow::Hidden, RunWait::Return));
    EXPECT_FALSE(fired);
}

TEST(SysArgs, ParametersSplitLikeACommandLine)
{
    auto a = Process_Split_Args(" one \"two three\"  \"a \\\"q\\\" b\" $(x);rm");
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0], "one");
    EXPECT_EQ(a[1], "two three");
    EXPECT_EQ(a[2], "a \"q\" b");
    EXPECT_EQ(a[3], "$(x);rm");
}

TEST_F(SysFiles, KillProcessEndsEveryProcessOfThatNameInAnyCase)
{
    // A private copy of sleep under a name no other process has.
    const std::string name = "qn_sleeper_" + std::to_string(::getpid());
    const std::string exe = Path(name);
    fs::copy_file("/bin/sleep", exe);
    ::chmod(exe.c_str(), 0755);
    pid_t p1 = 0, p2 = 0;
    ASSERT_TRUE(Process_Start(exe, {"30"}, true, p1));
    ASSERT_TRUE(Process_Start(exe, {"30"}, true, p2));
    usleep(100000);
    std::string upper = name;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(Sys_Kill_Process(upper));
    for (pid_t p : {p1, p2}) {
        int code = 0;
        for (int i = 0; i < 200 && Process_Running(p, code); ++i)
            usleep(10000);
        EXPECT_EQ(code, 128 + SIGKILL);
    }
    EXPECT_FALSE(Sys_Kill_Process(upper)) << "none left";
    // The full path matches too.
    pid_t p3 = 0;
    ASSERT_TRUE(Process_Start(exe, {"30"}, true, p3));
    usleep(100000);
    EXPECT_TRUE(Sys_Kill_Process(exe));
    int code = 0;
    for (int i = 0; i < 200 && Process_Running(p3, code); ++i)
        usleep(10000);
    EXPECT_EQ(code, 128 + SIGKILL);
}

TEST(SysProcess, OwnProcessesOnly)
{
    for (const ProcessEntry& p : Process_List_Own()) {
        struct stat st;
        if (::stat(("/proc/" + std::to_string(p.Pid)).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_uid, ::getuid());
        }
        EXPECT_NE(p.Pid, ::getpid());
    }
    // Refused before any signal is sent.
    EXPECT_FALSE(Process_Kill(0));
    EXPECT_FALSE(Process_Kill(-5));
    EXPECT_FALSE(Process_Kill(::getpid()));
}

TEST_F(SysFiles, ShellOpenHandsTheTargetToTheDesktopOpener)
{
    // A stand-in opener on PATH records what it was given.
    const std::string bin = Path("bin");
    fs::create_directories(bin);
    {
        std::ofstream f(bin + "/xdg-open");
        f << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << Path("opened") << "\"\n";
    }
    ::chmod((bin + "/xdg-open").c_str(), 0755);
    ScopedEnv path("PATH", bin + ":" + ::getenv("PATH"));
    ASSERT_TRUE(Sys_Shell_Open("https://example.invalid/a b?c=1;d"));
    for (int i = 0; i < 200 && !fs::exists(Path("opened")); ++i)
        usleep(10000);
    usleep(50000);
    EXPECT_EQ(Read("opened"), "https://example.invalid/a b?c=1;d");
}

TEST_F(SysFiles, DesktopShortcutIsALauncherInTheMenuAndOnTheDesktop)
{
    // A private desktop folder through the XDG user-dirs file, and a private applications menu.
    fs::create_directories(Path("config"));
    fs::create_directories(Path("desk"));
    std::ofstream(Path("config/user-dirs.dirs")) << "XDG_DESKTOP_DIR=\"" << Path("desk") << "\"\n";
    ScopedEnv cfg("XDG_CONFIG_HOME", Path("config"));
    ScopedEnv data("XDG_DATA_HOME", Path("data"));
    ASSERT_EQ(Sys_Special_Folder(4), Path("desk") + "/");

    const std::string target = "/opt/My Apps/run$1.sh";
    std::vector<String> written;
    ASSERT_TRUE(Sys_Desktop_Shortcut(target, "Quillon Photo", &written));
    ASSERT_TRUE(Sys_Desktop_Shortcut(target, "Quillon Photo")) << "an existing launcher is replaced";
    EXPECT_EQ(written, (std::vector<String>{Path("data/applications/Quillon Photo.desktop"),
                                            Path("desk/Quillon Photo.desktop")}));
    for (const char* f : {"desk/Quillon Photo.desktop", "data/applications/Quillon Photo.desktop"}) {
        const std::string text = Read(f);
        EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
        EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
        EXPECT_NE(text.find("Name=Quillon Photo\n"), std::string::npos);
        EXPECT_NE(text.find("Exec=\"/opt/My Apps/run\\\\$1.sh\"\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Path=/opt/My Apps\n"), std::string::npos);
        struct stat st;
        ASSERT_EQ(::stat(Path(f).c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IXUSR);
    }
    // A per-cent sign in the path stays a per-cent sign, not a field code.
    ASSERT_TRUE(Sys_Desktop_Shortcut("/opt/100%f/run", "Percent"));
    EXPECT_NE(Read("desk/Percent.desktop").find("Exec=\"/opt/100%%f/run\"\n"), std::string::npos);
}

TEST_F(SysFiles, DesktopShortcutWithoutADesktopFolderGoesToTheMenuOnly)
{
    std::ofstream(Path("user-dirs.dirs")) << "XDG_DESKTOP_DIR=\"" << Path("no-desk") << "\"\n";
    ScopedEnv cfg("XDG_CONFIG_HOME", Path(""));
    ScopedEnv data("XDG_DATA_HOME", Path("data"));
    std::vector<String> written;
    ASSERT_TRUE(Sys_Desktop_Shortcut("/opt/q/Quillon", "Quillon", &written));
    EXPECT_EQ(written, (std::vector<String>{Path("data/applications/Quillon.desktop")}));
    EXPECT_FALSE(fs::exists(Path("no-desk"))) << "the desktop folder is not made";
}

TEST_F(SysFiles, DesktopShortcutRefusesATargetWithALineBreak)
{
    ScopedEnv data("XDG_DATA_HOME", Path("data"));
    // A line break would end the Exec key and start a key of its own.
    for (const char* target : {"/opt/q\nExec=/bin/evil/Quillon", "/opt/q\r/Quillon", "/opt/q\t/Quillon"}) {
        std::vector<String> written{"stale"};
        EXPECT_FALSE(Sys_Desktop_Shortcut(target, "Quillon", &written)) << target;
        EXPECT_TRUE(written.empty());
    }
    EXPECT_FALSE(fs::exists(Path("data/applications/Quillon.desktop")));
}

TEST_F(SysFiles, ResourceToFileRaisesForAMissingResource)
{
    EXPECT_THROW(Sys_Resource_To_File(Path(""), "binary", "no_such_resource.bin"), EResNotFound);
}

TEST_F(SysFiles, ResourceToFileReplacesTheFile)
{
    if (!QFile::exists(":/cms/Profile_RGB_sRGB.icc"))
        GTEST_SKIP() << "the profile resources are not linked here";
    Write("profile_rgb_srgb.icc", "old");
    ASSERT_TRUE(Sys_Resource_To_File(Path(""), "CMS", "profile_rgb_srgb.icc"))
        << "names compare without case";
    QFile res(":/cms/Profile_RGB_sRGB.icc");
    ASSERT_TRUE(res.open(QIODevice::ReadOnly));
    EXPECT_EQ(Read("profile_rgb_srgb.icc"), res.readAll().toStdString());
}

#ifndef QN_STANDIN_RCC
#define QN_STANDIN_RCC ""
#endif

namespace {

// The fixtures of tests/support/standin, registered for one test: binary/Quillon_Gif, a program, and
// text/Note.txt.
struct ResourceFiles : SysFiles
{
    void SetUp() override { ASSERT_TRUE(QResource::registerResource(QStringLiteral(QN_STANDIN_RCC))); }
    void TearDown() override { QResource::unregisterResource(QStringLiteral(QN_STANDIN_RCC)); }
    static std::string resource(const char* name)
    {
        QFile f(QString::fromLatin1(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return f.readAll().toStdString();
    }
    mode_t mode(const std::string& name) const
    {
        struct stat st;
        return ::stat(Path(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::vector<std::string> entries(const std::string& folder = "") const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(Path(folder)))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

} // namespace

TEST_F(ResourceFiles, ReplacesTheFileWithANewOneWrittenWhole)
{
    Write("note.txt", "old");
    const int reader = ::open(Path("note.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    String why = "stale";
    ASSERT_TRUE(Sys_Resource_To_File(Path(""), "TEXT", "note.txt", &why)) << "names compare without case";
    EXPECT_EQ(why, "");
    EXPECT_EQ(Read("note.txt"), resource(":/text/Note.txt"));
    EXPECT_EQ(mode("note.txt"), 0644u) << "a resource that is no program is not made executable";
    // Whoever had the old file open still reads it whole: it was replaced by another file, not cut short
    // and written again under the reader.
    char buf[16] = {};
    EXPECT_EQ(::pread(reader, buf, sizeof buf, 0), 3);
    EXPECT_STREQ(buf, "old");
    ::close(reader);
    EXPECT_EQ(entries(), std::vector<std::string>{"note.txt"}) << "no temporary file is left";
}

TEST_F(ResourceFiles, AProgramIsWrittenExecutableByTheUserAndRuns)
{
    // Written again over whatever stands there, a read-only file of another mode included.
    Write("Quillon_Gif", "an older maker");
    ::chmod(Path("Quillon_Gif").c_str(), 0400);
    ASSERT_TRUE(Sys_Resource_To_File(Path(""), "binary", "Quillon_Gif"));
    EXPECT_EQ(Read("Quillon_Gif"), resource(":/binary/Quillon_Gif"));
    EXPECT_EQ(mode("Quillon_Gif"), 0755u);
    QProcess p;
    p.start(QString::fromStdString(Path("Quillon_Gif")), {});
    ASSERT_TRUE(p.waitForFinished(10000)) << p.errorString().toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(ResourceFiles, AWriteThatFailsLeavesWhatWasThereAndSaysWhy)
{
    fs::create_directories(Path("ro"));
    Write("ro/Quillon_Gif", "the maker already there");
    fs::create_directories(Path("empty_ro"));
    fs::create_directories(Path("taken/Quillon_Gif"));
    UnwritableFolder ro(Path("ro"));
    UnwritableFolder empty_ro(Path("empty_ro"));
    ASSERT_TRUE(ro.Holds() && empty_ro.Holds()) << "the folders still take files";
    struct Case
    {
        const char* folder;
        bool exists_after;
        const char* why;
    };
    const Case cases[] = {
        // The old file is still there, which is what the result tells; the reason says the write failed.
        {"ro", true, ": Permission denied"},
        {"empty_ro", false, ": Permission denied"},
        {"missing", false, ": No such file or directory"},
        {"taken", false, "/taken/Quillon_Gif is a folder"},
    };
    for (const Case& c : cases) {
        String why;
        EXPECT_EQ(Sys_Resource_To_File(Path(c.folder), "binary", "Quillon_Gif", &why), c.exists_after)
            << c.folder;
        EXPECT_NE(why.find(c.why), String::npos) << c.folder << ": " << why;
        EXPECT_NE(why.find(Path(c.folder)), String::npos) << "the reason names the folder: " << why;
    }
    EXPECT_EQ(Read("ro/Quillon_Gif"), "the maker already there");
    EXPECT_EQ(entries("ro"), std::vector<std::string>{"Quillon_Gif"});
    EXPECT_TRUE(entries("empty_ro").empty());
    EXPECT_TRUE(fs::is_directory(Path("taken/Quillon_Gif")));
}

// A write first removes what earlier writes of the same file left when they were killed before their rename
// (a whole, executable copy under "<name>.part-XXXXXX"), and nothing else of that look: a link of that name,
// a file of another user, a file with a second name, the temporary another Quillon holds while it writes,
// and names of another form or of another file.
TEST_F(ResourceFiles, AWriteRemovesTheLeftoversOfKilledWritesAndNothingElse)
{
    const std::string program = resource(":/binary/Quillon_Gif");
    const auto plant = [&](const std::string& name) {
        Write(name, program);
        ::chmod(Path(name).c_str(), 0755);
    };
    for (const char* stale : {"Quillon_Gif.part-AbC123", "Quillon_Gif.part-000000"})
        plant(stale);
    std::vector<std::string> kept = {"Quillon_Gif",
                                     "Quillon_Gif.part-ABC12",
                                     "Quillon_Gif.part-ABC1234",
                                     "Quillon_Gif.part-AB.123",
                                     "Quillon_Gif.part-",
                                     "Quillon_Update.part-XYZ789",
                                     "Other.part-ABC123",
                                     "xQuillon_Gif.part-ABC123"};
    for (const std::string& name : kept)
        if (name != "Quillon_Gif")
            plant(name);
    // A link, whose target stays as well.
    plant("target");
    ASSERT_EQ(::symlink("target", Path("Quillon_Gif.part-Link01").c_str()), 0);
    kept.insert(kept.end(), {"target", "Quillon_Gif.part-Link01"});
    // A file with a second name.
    plant("Quillon_Gif.part-Hard01");
    ASSERT_EQ(::link(Path("Quillon_Gif.part-Hard01").c_str(), Path("twin").c_str()), 0);
    kept.insert(kept.end(), {"Quillon_Gif.part-Hard01", "twin"});
    // The temporary of a write going on meanwhile: its writer holds it locked.
    plant("Quillon_Gif.part-Held01");
    const int held = ::open(Path("Quillon_Gif.part-Held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    kept.push_back("Quillon_Gif.part-Held01");
    // Another user's, where this run may give a file away.
    plant("Quillon_Gif.part-Other1");
    if (::chown(Path("Quillon_Gif.part-Other1").c_str(), 65534, 65534) == 0)
        kept.push_back("Quillon_Gif.part-Other1");
    else
        fs::remove(Path("Quillon_Gif.part-Other1"));

    String why = "stale";
    ASSERT_TRUE(Sys_Resource_To_File(Path(""), "binary", "Quillon_Gif", &why));
    EXPECT_EQ(why, "");
    ::close(held);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(entries(), kept);
    EXPECT_EQ(Read("Quillon_Gif"), program);
    EXPECT_EQ(Read("target"), program);
    EXPECT_TRUE(fs::is_symlink(Path("Quillon_Gif.part-Link01")));
}

// Writers killed again and again while they write leave no part of a file under any name, and whatever
// whole copy a kill right before a rename left is gone after the next write. The writers are this test
// program run again (QN_RESOURCE_WRITER names the folder), writing the file over and over until killed.
TEST_F(ResourceFiles, WritesKilledMidWayLeaveNothingOnceTheNextWriteIsDone)
{
    if (const char* folder = std::getenv("QN_RESOURCE_WRITER")) {
        for (;;)
            ASSERT_TRUE(Sys_Resource_To_File(folder, "binary", "Quillon_Gif"));
    }
    const std::string program = resource(":/binary/Quillon_Gif");
    // The killed writers cannot remove their run's folders: those go with this one.
    QTemporaryDir runs;
    ASSERT_TRUE(runs.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QN_RESOURCE_WRITER", QString::fromStdString(Path("")));
    env.insert("TMPDIR", runs.path());
    for (int round = 0; round < 8; ++round) {
        QProcess writer;
        writer.setProcessEnvironment(env);
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=ResourceFiles.WritesKilledMidWayLeaveNothingOnceTheNextWriteIsDone"});
        ASSERT_TRUE(writer.waitForStarted(10000));
        fs::remove(Path("Quillon_Gif"));
        for (int i = 0; i < 1000 && !fs::exists(Path("Quillon_Gif")); ++i)
            usleep(10000);
        ASSERT_TRUE(fs::exists(Path("Quillon_Gif"))) << "the writer never wrote";
        usleep(static_cast<useconds_t>(1000 + 3000 * round));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(10000));
        for (const std::string& name : entries())
            EXPECT_EQ(Read(name), program) << name << " is a part of the file";
    }
    ASSERT_TRUE(Sys_Resource_To_File(Path(""), "binary", "Quillon_Gif"));
    EXPECT_EQ(entries(), std::vector<std::string>{"Quillon_Gif"});
}

TEST_F(SysFiles, JpegDateTextFromExif)
{
    TBitmap pic;
    jpgtest::Gradient(pic, 16, 16);
    std::vector<uint8_t> plain = jpgtest::Encode(pic);
    ASSERT_FALSE(plain.empty());
    jpgtest::TiffBuilder t(false);
    t.ifd0 = {t.Ascii(306, "2020:01:01 00:00:00")};
    t.exif = {t.Ascii(36867, "2019:05:01 10:20:30")};
    std::vector<uint8_t> dated = jpgtest::Insert_Segment(plain, 0xE1, jpgtest::Exif_Payload(t.Build()));
    TMemoryStream(dated).SaveToFile(Path("dated.jpg"));
    TMemoryStream(plain).SaveToFile(Path("plain.jpg"));
    EXPECT_EQ(Sys_Jpeg_Date_Text(Path("dated.jpg"), 0), "2019.05.01 10.20.30");
    EXPECT_EQ(Sys_Jpeg_Date_Text(Path("dated.jpg"), 1), "2019.05.01");
    EXPECT_EQ(Sys_Jpeg_Date_Text(Path("plain.jpg"), 0), "");
    EXPECT_EQ(Sys_Jpeg_Date_Text(Path("missing.jpg"), 0), "");
}
