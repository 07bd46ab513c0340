#include "Process.h"

#include "Env_Keeper.h"
#include "MessageBox.h"
#include "Name_Cases.h"
#include "Refusing_Folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string url_unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string info_path_line(const std::string& info)
{
    const std::string text = read_file(info);
    const size_t at = text.find("\nPath=");
    if (text.rfind("[Trash Info]\n", 0) != 0 || at == std::string::npos ||
        text.find("\nDeletionDate=") == std::string::npos)
        return "<bad info: " + text + ">";
    const size_t end = text.find('\n', at + 1);
    return text.substr(at + 6, end - at - 6);
}

struct Scratch
{
    fs::path dir;
    EnvKeeper env{"XDG_DATA_HOME"};
    // The bin is the test's own, inside its folder, so that earlier tests' files are not in it.
    Scratch()
    {
        dir = fs::temp_directory_path() / ("qn_process_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    }
    ~Scratch() { fs::remove_all(dir); }
};

} // namespace

// Every kind of name reaches the home's bin by its bytes, with an info file whose path, unescaped, is the
// file's own; a second file of the same name gets a name of its own in the bin and the first stays there.
TEST(ShellTrash, EveryNameGoesToTheBinByItsBytesAndSameNamesStayApart)
{
    Scratch s;
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_TRUE(data && data[0] == '/');
    const fs::path bin = fs::path(data) / "Trash";
    for (const Name_Case& c : Name_Cases()) {
        SCOPED_TRACE(c.Label);
        const std::string path = Name_Case_Path(s.dir.string(), c);
        for (int round = 1; round <= 2; ++round) {
            write_file(path, "photo " + std::to_string(round));
            ASSERT_TRUE(Shell_Move_To_Trash(path));
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        }
        const std::string first = (bin / "files" / c.Name).string();
        const std::string second = first + ".2";
        EXPECT_EQ(read_file(first), "photo 1");
        EXPECT_EQ(read_file(second), "photo 2");
        EXPECT_EQ(url_unescape(info_path_line((bin / "info" / c.Name).string() + ".trashinfo")), path);
        EXPECT_EQ(url_unescape(info_path_line((bin / "info" / c.Name).string() + ".2.trashinfo")), path);
        // The escaped path is plain ASCII, as the info file's format wants it.
        for (const char ch : info_path_line((bin / "info" / c.Name).string() + ".trashinfo"))
            EXPECT_TRUE(ch > ' ' && ch < 127) << int(static_cast<unsigned char>(ch));
    }
}

// What cannot go to the bin says so and stays where it was: a missing file, a name too long for the bin's
// info file is shortened rather than lost, and a bin folder another user could write into is not used.
TEST(ShellTrash, RefusalsLeaveTheFileAndLongNamesAreShortened)
{
    Scratch s;
    EXPECT_FALSE(Shell_Move_To_Trash((s.dir / "no such photo.jpg").string()));
    EXPECT_FALSE(Shell_Move_To_Trash(""));

    const std::string long_name(250, 'n');
    const std::string long_path = (s.dir / long_name).string();
    write_file(long_path, "long");
    ASSERT_TRUE(Shell_Move_To_Trash(long_path));
    const fs::path bin = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    const std::string kept = std::string(255 - 10, 'n');
    EXPECT_EQ(read_file((bin / "files" / kept).string()), "long");
    EXPECT_EQ(info_path_line((bin / "info" / kept).string() + ".trashinfo"), long_path);

    fs::permissions(bin / "files", fs::perms::others_write, fs::perm_options::add);
    const std::string path = (s.dir / "kept.jpg").string();
    write_file(path, "kept");
    EXPECT_FALSE(Shell_Move_To_Trash(path));
    EXPECT_EQ(read_file(path), "kept");
    fs::permissions(bin / "files", fs::perms::others_write, fs::perm_options::remove);
    EXPECT_TRUE(Shell_Move_To_Trash(path));
}

// A refused move says why, in the program's language, and names the file: a file that is gone, a folder
// that will not let it go, a bin folder that is not the user's own. The file stays where it was.
TEST(ShellTrash, RefusalsSayWhyInTheProgramsLanguage)
{
    Scratch s;
    const fs::path bin = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    fs::create_directories(s.dir / "locked");
    const std::string missing = (s.dir / "gone.jpg").string();
    const std::string locked = (s.dir / "locked" / "kept.jpg").string();
    const std::string plain = (s.dir / "plain.jpg").string();
    write_file(locked, "locked");
    write_file(plain, "plain");
    write_file((s.dir / "first.jpg").string(), "first");
    ASSERT_TRUE(Shell_Move_To_Trash((s.dir / "first.jpg").string())); // the bin exists from here on

    struct Case
    {
        const char* what;
        std::string path;
        const char* korean;
        const char* english;
    };
    const Case cases[] = {
        {"a file that is gone", missing, "파일이 더 이상 그 자리에 없습니다.", "It is no longer there."},
        {"a folder that keeps its files", locked, "그 폴더에서 파일을 옮길 권한이 없습니다.",
         "You have no permission to move it out of its folder."},
        {"a bin folder others can write into", plain,
         "이 사용자만 쓸 수 있는 폴더가 아니어서 쓰지 않았습니다.",
         "is not a private folder of yours, so it was not used."},
    };
    struct Language_Back
    {
        uint8_t Was = Msg_Box_Language();
        ~Language_Back() { Msg_Box_Set_Language(Was); }
    } language_back;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Refusing_Folder refusing((s.dir / "locked").string());
        ASSERT_TRUE(refusing.Ready());
        if (c.path == plain)
            fs::permissions(bin / "files", fs::perms::others_write, fs::perm_options::add);
        for (const uint8_t lang : {uint8_t(4), uint8_t(0)}) {
            Msg_Box_Set_Language(lang);
            String why;
            EXPECT_FALSE(Shell_Move_To_Trash(c.path, &why));
            const std::string head = lang == 4 ? "\"" + c.path + "\"을(를) 휴지통으로 옮기지 못했습니다.\r\n"
                                               : "\"" + c.path + "\" could not be moved to the trash.\r\n";
            EXPECT_EQ(why.rfind(head, 0), 0u) << why;
            EXPECT_NE(why.find(lang == 4 ? c.korean : c.english), String::npos) << why;
        }
        if (c.path == plain)
            fs::permissions(bin / "files", fs::perms::others_write, fs::perm_options::remove);
        if (c.path != missing) {
            EXPECT_EQ(read_file(c.path), c.path == locked ? "locked" : "plain") << "the file stays";
        }
    }
    // Lifted, the same files go, and a move that succeeds leaves the reason untouched.
    String why = "untouched";
    EXPECT_TRUE(Shell_Move_To_Trash(locked, &why));
    EXPECT_TRUE(Shell_Move_To_Trash(plain, &why));
    EXPECT_EQ(why, "untouched");
}

namespace {

// Runs one test of this program a second time in a mount namespace of its own, on a small file system
// mounted there only (QN_TRASH_DRIVE names its folder), so that nothing else on the machine sees the drive;
// skips where the machine lets the test make no mount namespace. A user without root gets the namespace
// inside a user namespace, as its root: that root passes every permission check on the drive and may not
// set the immutable attribute, so the second run lets the capability to override permissions go (the
// drive's remount, which it needs, stays allowed) and a folder refuses its entries by its mode alone.
void Run_On_Own_Drive(const char* test)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString drive = dir.filePath("drive");
    ASSERT_TRUE(QDir().mkpath(drive));
    QStringList ns{"--mount", "--propagation", "private"};
    if (::geteuid() != 0)
        ns.prepend("--map-root-user");
    QProcess probe;
    probe.start("unshare", QStringList(ns) << "true");
    if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        // CI runs as root, where a mount namespace can always be made: there its absence is a fault.
        if (std::getenv("CI"))
            FAIL() << "no mount namespace for the test's own drive, though CI runs as root";
        GTEST_SKIP() << "this machine lets the test make no mount namespace";
    }
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QN_TRASH_DRIVE", drive);
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start("unshare", QStringList(ns)
                             << "sh"
                             << "-c"
                             << "mount -t tmpfs -o size=1m quillon-test \"$QN_TRASH_DRIVE\" && exec " +
                                    QString(::geteuid() == 0 ? ""
                                                             : "setpriv --bounding-set=-dac_override,"
                                                               "-dac_read_search ") +
                                    "\"$0\" --gtest_filter=" + QString::fromLatin1(test)
                             << QCoreApplication::applicationFilePath());
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(run.readAll());
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(QDir(drive).isEmpty()) << "the drive was never seen outside its namespace";
    // A case the namespace could not plant skipped the second run, with its reason; that reason alone may
    // skip this run, and never under CI, which runs as root and plants every case.
    if (out.contains("[  SKIPPED ] 1 test") && run.exitCode() == 0) {
        const qsizetype from = out.indexOf("Skipped\n") + 8;
        const QString why = out.mid(from, out.indexOf("\n[", from) - from);
        if (std::getenv("CI") || !why.contains("this user namespace maps no user but this one"))
            FAIL() << "the run in the test's own namespace skipped: " << out.toStdString();
        GTEST_SKIP() << why.toStdString();
    }
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}

// Whether this user namespace has an id for the other user the tests plant a folder of (65534): the machine's
// own has every id; the one a user without root is given as its root maps that user alone.
bool Maps_Another_User()
{
    std::ifstream map("/proc/self/uid_map");
    unsigned long inside = 0, outside = 0, count = 0;
    while (map >> inside >> outside >> count)
        if (inside <= 65534 && 65534 - inside < count)
            return true;
    return false;
}

} // namespace

// A file on a drive where no bin can be had: one whose top folder takes no new folder says the drive has no
// trash; a read-only one says it is read-only. The drive is a small file system of the test's own, mounted
// in a mount namespace of a second run of this test, so that nothing else on the machine sees it; that run
// finds the drive's folder in QN_TRASH_DRIVE.
TEST(ShellTrash, ADriveWithoutATrashSaysSo)
{
    if (const char* drive = std::getenv("QN_TRASH_DRIVE")) {
        const fs::path top = drive;
        struct stat own, above;
        ASSERT_EQ(::stat(top.c_str(), &own), 0);
        ASSERT_EQ(::stat(top.parent_path().c_str(), &above), 0);
        ASSERT_NE(own.st_dev, above.st_dev) << "the drive is a file system of its own";
        fs::create_directories(top / "photos");
        const std::string photo = (top / "photos" / "a.jpg").string();
        write_file(photo, "photo");
        const uint8_t language = Msg_Box_Language();
        const auto refused_with = [&](const char* korean, const char* english) {
            for (const uint8_t lang : {uint8_t(4), uint8_t(0)}) {
                Msg_Box_Set_Language(lang);
                String why;
                EXPECT_FALSE(Shell_Move_To_Trash(photo, &why));
                EXPECT_NE(why.find(lang == 4 ? korean : english), String::npos) << why;
            }
            Msg_Box_Set_Language(language);
            EXPECT_EQ(read_file(photo), "photo");
        };
        {
            Refusing_Folder no_new_folders(top.string());
            ASSERT_TRUE(no_new_folders.Ready());
            SCOPED_TRACE("a top folder that takes no bin");
            refused_with("이 파일이 있는 드라이브에는 휴지통이 없고, 만들 수도 없습니다.",
                         "The drive it is on has no trash, and none can be made there.");
        }
        // The root of a user namespace may not make the file system itself read-only, only its mount.
        const QString mounted = QString::fromStdString(top.string());
        ASSERT_TRUE(QProcess::execute("mount", {"-o", "remount,ro", mounted}) == 0 ||
                    QProcess::execute("mount", {"-o", "remount,bind,ro", mounted}) == 0);
        SCOPED_TRACE("a read-only drive");
        refused_with("읽기 전용 드라이브에 있어 옮길 수 없습니다.", "It is on a read-only drive.");
        return;
    }
    Run_On_Own_Drive("ShellTrash.ADriveWithoutATrashSaysSo");
}

// A drive whose bin folder is there but not this user's own says what is wrong with it, naming the folder,
// rather than that the drive has no bin: a folder another user made (open to all, as a shared drive's
// often is), a folder of this user that others can write into, a link where the folder should be. Nothing
// is put into the planted folder or where the link points, and the file stays; with the folder gone, the
// drive's bin is made and takes the file.
TEST(ShellTrash, ADriveWhoseTrashIsNotTheUsersOwnSaysWhatIsWrongWithIt)
{
    const char* drive = std::getenv("QN_TRASH_DRIVE");
    if (!drive) {
        Run_On_Own_Drive("ShellTrash.ADriveWhoseTrashIsNotTheUsersOwnSaysWhatIsWrongWithIt");
        return;
    }
    const fs::path top = drive;
    const fs::path bin = top / (".Trash-" + std::to_string(::getuid()));
    const fs::path elsewhere = top / "elsewhere";
    fs::create_directories(top / "photos");
    const std::string photo = (top / "photos" / "a.jpg").string();
    write_file(photo, "photo");
    struct Language_Back
    {
        uint8_t Was = Msg_Box_Language();
        ~Language_Back() { Msg_Box_Set_Language(Was); }
    } language_back;
    struct Case
    {
        const char* what;
        std::function<bool()> plant; // false: this machine cannot plant it
        std::string korean, english;
    };
    const std::string named = "\"" + bin.string() + "\"";
    const Case cases[] = {
        {"a folder of another user, open to all",
         [&] {
             return ::mkdir(bin.c_str(), 0700) == 0 && ::chmod(bin.c_str(), 0777) == 0 &&
                    ::chown(bin.c_str(), 65534, 65534) == 0;
         },
         "이 드라이브의 휴지통 폴더 " + named + "이(가) 다른 사용자의 것이어서 쓰지 않았습니다.",
         "The trash folder " + named + " on this drive belongs to another user, so it was not used."},
        {"a folder of this user that others can write into",
         [&] { return ::mkdir(bin.c_str(), 0700) == 0 && ::chmod(bin.c_str(), 0777) == 0; },
         "이 드라이브의 휴지통 폴더 " + named + "에 다른 사용자도 쓸 수 있어서 쓰지 않았습니다.",
         "The trash folder " + named + " on this drive can be written by other users, so it was not used."},
        {"a link to a private folder of this user",
         [&] { return ::mkdir(elsewhere.c_str(), 0700) == 0 && ::symlink("elsewhere", bin.c_str()) == 0; },
         "이 드라이브의 휴지통 " + named + "이(가) 폴더가 아니라 링크나 파일이어서 쓰지 않았습니다.",
         "The trash " + named + " on this drive is a link or a file, not a folder, so it was not used."},
    };
    std::string unplanted;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.plant()) {
            // Another user's folder needs an id of another user: root has every one, the root of a user
            // namespace that maps only its own user has none. Under CI, which runs as root, it is a fault.
            const int error = errno;
            if (Maps_Another_User() || std::getenv("CI"))
                ADD_FAILURE() << "could not plant: " << std::strerror(error);
            else
                unplanted += std::string(unplanted.empty() ? "" : "; ") + c.what + " could not be planted (" +
                             std::strerror(error) + "): this user namespace maps no user but this one";
            fs::remove_all(bin);
            continue;
        }
        for (const uint8_t lang : {uint8_t(4), uint8_t(0)}) {
            Msg_Box_Set_Language(lang);
            String why;
            EXPECT_FALSE(Shell_Move_To_Trash(photo, &why));
            EXPECT_NE(why.find(lang == 4 ? c.korean : c.english), String::npos) << why;
        }
        EXPECT_EQ(read_file(photo), "photo") << "the file stays";
        EXPECT_TRUE(fs::is_empty(fs::is_symlink(bin) ? elsewhere : bin)) << "nothing was put into it";
        fs::remove(bin);
        fs::remove_all(elsewhere);
    }
    ASSERT_TRUE(Shell_Move_To_Trash(photo));
    EXPECT_EQ(read_file((bin / "files" / "a.jpg").string()), "photo");
    if (!unplanted.empty())
        GTEST_SKIP() << "the other cases passed; " << unplanted;
}

// The desktop's opener gets exactly one argument, which is a name and never an option: a photo called
// "-rf.jpg" or "--help" in the current folder goes as its absolute path, an absolute path and an address as
// they are, whether it is opened as a document (Process_Start) or through Shell_Open_Default. The opener is
// a stand-in on PATH that writes down its arguments.
TEST(ShellOpen, NamesReachTheOpenerAsNamesNeverAsOptions)
{
    Scratch s;
    EnvKeeper path_back{"PATH"};
    fs::create_directories(s.dir / "bin");
    fs::create_directories(s.dir / "photos");
    const std::string log = (s.dir / "opened").string();
    const std::string opener = (s.dir / "bin" / "xdg-open").string();
    write_file(opener, "#!/bin/sh\n{ echo \"$#\"; printf '%s\\n' \"$@\"; } > \"" + log + ".tmp\"; mv \"" +
                           log + ".tmp\" \"" + log + "\"\n");
    fs::permissions(opener, fs::perms::owner_all);
    ::setenv("PATH", ((s.dir / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    struct Cwd_Back
    {
        fs::path was = fs::current_path();
        ~Cwd_Back() { fs::current_path(was); }
    } cwd_back;
    fs::current_path(s.dir / "photos");
    const std::string here = (s.dir / "photos").string() + "/";
    for (const char* name : {"-rf.jpg", "--help", "-"})
        write_file(here + name, "photo");

    struct Case
    {
        std::string target;
        std::string given;
    };
    const Case cases[] = {
        {"-rf.jpg", here + "-rf.jpg"},
        {"--help", here + "--help"},
        {"-", here + "-"},
        {here + "-rf.jpg", here + "-rf.jpg"},
        {"http://127.0.0.1:9/a b?c=-x", "http://127.0.0.1:9/a b?c=-x"},
    };
    const auto opened = [&]() {
        for (int i = 0; i < 1000 && !fs::exists(log); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string text = read_file(log);
        fs::remove(log);
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ASSERT_TRUE(Shell_Open_Default(c.target));
        EXPECT_EQ(opened(), "1\n" + c.given + "\n") << "Shell_Open_Default";
        pid_t pid = 0;
        ASSERT_TRUE(Process_Start(c.target, {"--ignored"}, false, pid));
        EXPECT_EQ(opened(), "1\n" + c.given + "\n") << "Process_Start";
    }
}

// A program started to run on its own gets its arguments as their bytes and its real pid; one that cannot
// be run is reported as not started.
TEST(ProcessStart, DetachedStartHandsOverNamesByTheirBytes)
{
    Scratch s;
    const std::string tool = (s.dir / "opener.sh").string();
    write_file(tool,
               "#!/bin/sh\nprintf '%s' \"$1\" > \"$2.tmp\"; echo $$ > \"$2.pid\"; mv \"$2.tmp\" \"$2\"\n");
    fs::permissions(tool, fs::perms::owner_all);
    for (const Name_Case& c : Name_Cases()) {
        SCOPED_TRACE(c.Label);
        const std::string name = Name_Case_Path(s.dir.string(), c, ".jpg");
        const std::string out = (s.dir / ("out_" + std::string(c.Label))).string();
        pid_t pid = 0;
        ASSERT_TRUE(Process_Start(tool, {name, out}, false, pid));
        EXPECT_GT(pid, 0);
        for (int i = 0; i < 1000 && !fs::exists(out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(read_file(out), name);
        EXPECT_EQ(read_file(out + ".pid"), std::to_string(pid) + "\n");
    }
    const std::string not_runnable = (s.dir / "not runnable").string();
    write_file(not_runnable, "#!/no/such/interpreter\n");
    fs::permissions(not_runnable, fs::perms::owner_all);
    pid_t pid = 0;
    EXPECT_FALSE(Process_Start(not_runnable, {}, false, pid));
    EXPECT_EQ(pid, 0);
}

// A started program gets standard input, output and error and none of the starter's other descriptors,
// whether the start is detached (the desktop's opener, the updater's restart of Quillon) or watched
// (Sys_Run_And_Wait): a file and both ends of a pipe left open across exec on purpose must not reach it.
TEST(ProcessStart, StartedProgramGetsNoDescriptorButTheStandardOnes)
{
    Scratch s;
    const std::string held = (s.dir / "held.txt").string();
    write_file(held, "held");
    struct Fds
    {
        std::vector<int> fds;
        ~Fds()
        {
            for (int fd : fds)
                ::close(fd);
        }
    } open_fds;
    const int file_fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(file_fd, 0);
    open_fds.fds.push_back(file_fd);
    int pipe_fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe_fds), 0);
    open_fds.fds.insert(open_fds.fds.end(), pipe_fds, pipe_fds + 2);
    // Far above the first free numbers too, where closing only the low ones would miss it.
    const int high_fd = ::fcntl(file_fd, F_DUPFD, 900);
    ASSERT_GE(high_fd, 900);
    open_fds.fds.push_back(high_fd);
    struct stat pipe_st;
    ASSERT_EQ(::fstat(pipe_fds[0], &pipe_st), 0);
    const std::string our_pipe = "pipe:[" + std::to_string(pipe_st.st_ino) + "]";
    for (bool watched : {false, true}) {
        SCOPED_TRACE(watched ? "watched" : "detached");
        const std::string out = (s.dir / (watched ? "fds-watched" : "fds-detached")).string();
        // ls lists its own descriptors (exec takes the shell's redirection over and keeps no saved copy),
        // one of them the listed folder itself.
        pid_t pid = 0;
        ASSERT_TRUE(Process_Start("/bin/sh", {"-c", "exec ls -l /proc/self/fd > \"$0\"", out}, watched, pid));
        if (watched) {
            int code = -1;
            for (int i = 0; i < 1000 && Process_Running(pid, code); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(code, 0);
        } else {
            // Adopted by init, which reaps it: gone, or at most a zombie, once ls has ended.
            for (int i = 0; i < 1000; ++i) {
                const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
                if (stat.empty() || stat.find(") Z ") != std::string::npos)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        const std::string listing = read_file(out);
        ASSERT_NE(listing.find(" 1 -> " + out), std::string::npos) << listing;
        std::stringstream lines(listing);
        std::string line;
        int others = 0;
        while (std::getline(lines, line)) {
            const size_t arrow = line.find(" -> ");
            if (arrow == std::string::npos)
                continue;
            const size_t num = line.rfind(' ', arrow - 1);
            const int fd = std::stoi(line.substr(num + 1, arrow - num - 1));
            const std::string target = line.substr(arrow + 4);
            EXPECT_NE(target, held) << line;
            EXPECT_NE(target, our_pipe) << line;
            if (fd > 2) {
                ++others;
                EXPECT_TRUE(target.rfind("/proc/", 0) == 0 && target.size() > 3 &&
                            target.compare(target.size() - 3, 3, "/fd") == 0)
                    << "a descriptor of the starter reached the program: " << line;
            }
        }
        EXPECT_EQ(others, 1) << listing;
    }
}

// The start time is field 22 of the process's stat line, counted after the command name, which may hold
// blanks and parentheses; a process that has gone has none, and the entry names the program by its file.
TEST(ProcessStartTime, ReadsFieldTwentyTwoPastAnyCommandName)
{
    Scratch s;
    const fs::path tool = s.dir / "a b) (c";
    fs::copy_file("/bin/sleep", tool);
    pid_t pid = 0;
    ASSERT_TRUE(Process_Start(tool.string(), {"30"}, true, pid));
    // Until the start has run exec, the child still bears this program's name.
    ProcessEntry entry;
    for (int i = 0; i < 200 && !(Process_Own_Entry(pid, entry) && entry.ExeName == "a b) (c"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(entry.ExeName, "a b) (c");
    EXPECT_EQ(entry.Pid, pid);
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    ASSERT_NE(stat.find("(a b) (c)"), std::string::npos) << stat;
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int n = 3; n <= 22; ++n)
        fields >> field;
    EXPECT_EQ(std::to_string(Process_Start_Time(pid)), field);
    EXPECT_NE(Process_Start_Time(pid), 0u);
    EXPECT_FALSE(Process_Own_Entry(::getpid(), entry));
    ::kill(pid, SIGKILL);
    int code = 0;
    for (int i = 0; i < 500 && Process_Running(pid, code); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Process_Start_Time(pid), 0u);
    EXPECT_FALSE(Process_Own_Entry(pid, entry));
}
