// The update round trip with the real programs: a copy of Quillon (build 1) alone in a folder of the test's
// own starts against the demo shop, whose configuration names build 2; it writes the Quillon_Update it
// carries beside itself, hands over to it and ends; the updater downloads the package the test made (a
// program folder whose Quillon says build 2), checks its signature, unpacks it over the folder and starts the
// new Quillon, which shows the log-in page instead of updating again. Refused packages (wrong signature, an
// entry leaving the folder, a download cut short) leave the folder as it was, byte for byte, and start
// nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

#include "Folder_Snapshot.h"
#include "Own_Namespace.h"
#include "Process.h"
#include "SharedCounter.h"
#include "Shop_Fixture.h"
#include "TestSeams.h"
#include "Update_Switch.h"
#include "Zip_Fixture.h"

#ifndef QN_QUILLON_EXE
#define QN_QUILLON_EXE ""
#endif
#ifndef QN_UPDATER_EXE
#define QN_UPDATER_EXE ""
#endif

namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr int Wait_Ms = 60000;

struct RoundTrip : ::testing::Test
{
    QTemporaryDir tmp;
    fs::path root, bin, updates;
    DemoShop shop;
    std::unique_ptr<QProcess> quillon;

    void SetUp() override
    {
        // The real program is told to close its dialogs and bound its transfers through the environment.
        if (!Test_Seams_Built())
            GTEST_SKIP() << "this build does not read the test seams (configure with -DQN_TEST_SEAMS=ON)";
        QN_REQUIRE_OWN_NAMESPACE();
        ASSERT_TRUE(tmp.isValid());
        // A build without its updater is a broken build, not a reason to skip.
        ASSERT_TRUE(fs::is_regular_file(QN_UPDATER_EXE)) << "no updater was built: " << QN_UPDATER_EXE;
        ASSERT_TRUE(fs::is_regular_file(QN_QUILLON_EXE)) << "no Quillon was built: " << QN_QUILLON_EXE;
        root = tmp.path().toStdString();
        bin = root / "prog/bin";
        updates = root / "updates";
        fs::create_directories(bin);
        fs::create_directories(updates);
        // Quillon alone: the updater comes out of its resources.
        fs::copy_file(QN_QUILLON_EXE, bin / "Quillon");
        Write_File(bin / "readme.txt", "build 1");
    }

    void TearDown() override
    {
        // The programs the round trip started, directly or not, are all in the test's folder (none when
        // the set-up stopped before it had one).
        if (root.empty())
            return;
        for (const ProcessEntry& p : Process_List_Own())
            if (p.ExePath.rfind(root.string() + "/", 0) == 0)
                Process_Kill(p.Pid);
        if (quillon && quillon->state() != QProcess::NotRunning) {
            quillon->kill();
            quillon->waitForFinished(5000);
        }
        ::shm_unlink(Shm_Counter_Name((bin / "Quillon").string()).c_str());
    }

    // The program folder of build 2: Quillon with its version words set to build 2, the updater, a changed
    // file and a new one below a new folder.
    std::vector<ZipItem> package_items()
    {
        std::string exe = Read_File(QN_QUILLON_EXE);
        const std::string from = std::string("\x01QnVersionWords:1.0.0.1;"),
                          to = "\x01QnVersionWords:1.0.0.2;";
        size_t at = exe.find(from);
        EXPECT_NE(at, std::string::npos) << "the version marker of the built program moved";
        if (at != std::string::npos)
            exe.replace(at, from.size(), to);
        return {
            {"Quillon", exe, 8, 0100755},
            {"Quillon_Update", Read_File(QN_UPDATER_EXE), 8, 0100755},
            {"readme.txt", "build 2", 8, 0100644},
            {"data/", "", 0, 040755},
            {"data/notes.txt", "new in build 2", 8, 0100644},
        };
    }

    void put(const std::string& name, const std::vector<uint8_t>& data)
    {
        Write_File(updates / name, std::string(data.begin(), data.end()));
    }

    void start(const QString& cut = QString())
    {
        QProcessEnvironment env;
        env.insert("DEMO_SHOP_UPDATES", QString::fromStdString(updates.string()));
        env.insert("DEMO_SHOP_BUILD", "2");
        if (!cut.isEmpty())
            env.insert("DEMO_SHOP_CUT", cut);
        ASSERT_TRUE(shop.Start(env));

        quillon = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        const QString dir = QString::fromStdString(root.string());
        e.insert("HOME", dir + "/home");
        e.insert("XDG_CONFIG_HOME", dir + "/home/.config");
        e.insert("XDG_DATA_HOME", dir + "/home/.local/share");
        e.insert("XDG_RUNTIME_DIR", dir + "/run");
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("QN_CONFIG_SERVER", shop.Base());
        e.insert("QN_DIALOG_AUTOCLOSE_MS", "300");
        e.insert("QN_HTTP_TIMEOUT_MS", "10000");
        QDir().mkpath(dir + "/run");
        QFile::setPermissions(dir + "/run",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(dir + "/elsewhere");
        quillon->setProcessEnvironment(e);
        // Started from another folder: the updater restarts the program from its own.
        quillon->setWorkingDirectory(dir + "/elsewhere");
        // The updater inherits the program's standard error: its status and refusal lines land here too.
        quillon->setStandardErrorFile(dir + "/stderr.txt");
        const QString exe = QString::fromStdString((bin / "Quillon").string());
        if (own_namespace())
            quillon->start("unshare", {"--pid", "--fork", "--mount-proc", "--kill-child", "sh", "-c",
                                       "\"$0\"; echo $? > \"$1\"; exec sleep 600", exe, exit_file()});
        else
            quillon->start(exe, {});
        ASSERT_TRUE(quillon->waitForStarted(10000));
    }

    // The updater ends every Quillon it sees; the test runs in a process namespace of its own, and the
    // programs in one more inside it where it can be made (as root, or with user namespaces), with a shell
    // holding it open after the first Quillon ends.
    static bool own_namespace()
    {
        static int ok = -1;
        if (ok < 0) {
            QProcess p;
            p.start("unshare", {"--pid", "--fork", "--mount-proc", "--kill-child", "true"});
            ok = p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        }
        return ok == 1;
    }
    QString exit_file() const { return QString::fromStdString((root / "quillon_exit.txt").string()); }

    // The first Quillon's exit code once it has ended; -1 when it did not end in time.
    int first_exit_code()
    {
        if (!own_namespace())
            return quillon->waitForFinished(Wait_Ms) ? quillon->exitCode() : -1;
        if (!wait_for([&] { return fs::exists(exit_file().toStdString()); }))
            return -1;
        QTest::qWait(100);
        return std::atoi(Read_File(exit_file().toStdString()).c_str());
    }

    String errors() { return Read_File(root / "stderr.txt"); }

    String log() { return Read_File(root / "home/.local/share/Pelworth/Provider/Quillon/log.txt"); }

    bool running(const std::string& name)
    {
        for (const ProcessEntry& p : Process_List_Own())
            if (p.ExePath == (bin / name).string())
                return true;
        return false;
    }

    template <class Pred> bool wait_for(Pred pred, int ms = Wait_Ms)
    {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < ms)
            QTest::qWait(100);
        return pred();
    }

    // The updater's process, told by its pid rather than by its file: the update moves that file aside
    // while the updater still runs. Zero while none is running.
    pid_t updater_pid()
    {
        for (const ProcessEntry& p : Process_List_Own())
            if (p.ExePath == (bin / "Quillon_Update").string())
                return p.Pid;
        return 0;
    }
    // A process that has ended may stay as a zombie: the namespace's first process never reaps.
    static bool alive(pid_t pid)
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string stat;
        std::getline(in, stat);
        const size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
               stat[close + 2] != 'X';
    }

    // The first Quillon hands over and ends; then the updater runs to its end. On a busy machine the
    // updater may be seen only late, and it may already have ended by then.
    void wait_for_hand_over()
    {
        // The updater ends a main program that is still ending after its three-second wait, by SIGKILL just
        // after its status line "준비중"; a busy machine's slow shutdown can outlast the wait. Any other end
        // (a crash, a kill before that step) is a fault.
        const int code = first_exit_code();
        const bool ended_by_updater =
            code == 128 + SIGKILL && errors().find("[update] 준비중\n") != String::npos;
        EXPECT_TRUE(code == 0 || ended_by_updater) << "the first Quillon ended with " << code << "\n"
                                                   << log() << errors();
        ASSERT_TRUE(wait_for([&] { return log().find("[App] App Check Version") != String::npos; })) << log();
        pid_t pid = 0;
        ASSERT_TRUE(wait_for([&] {
            if (pid == 0)
                pid = updater_pid();
            return pid != 0 || updater_finished();
        })) << "the updater never ran:\n"
            << errors();
        if (pid != 0) {
            ASSERT_TRUE(wait_for([&] { return !alive(pid); })) << "the updater did not end";
        }
    }

    // The updater ends every run with one of these lines.
    bool updater_finished()
    {
        const String e = errors();
        return e.find("[update] started ") != String::npos || e.find("[update] refused: ") != String::npos ||
               e.find("[update] unpacking failed") != String::npos ||
               e.find(" cannot be started") != String::npos;
    }

    // An updater that ended without its closing line crashed or was broken: that fails the test. The one
    // exception is a machine where the programs cannot run in a process namespace of their own (neither root
    // nor user namespaces, see own_namespace): there the test cannot tell another program's end of the
    // updater from a crash. CI runs as root and always has the namespace; under CI the test fails either
    // way, so that a lost namespace cannot hide a crash.
    void require_updater_finished()
    {
        if (updater_finished())
            return;
        if (own_namespace() || qEnvironmentVariableIsSet("CI"))
            FAIL() << "the updater ended without finishing its run:\n" << errors();
        GTEST_SKIP() << "no process namespace of its own on this machine (neither root nor user "
                        "namespaces), so another run's hand-over may have ended the updater:\n"
                     << errors();
    }

    static size_t count(const String& text, const String& what)
    {
        size_t n = 0;
        for (size_t p = text.find(what); p != String::npos; p = text.find(what, p + 1))
            ++n;
        return n;
    }

    std::vector<std::string> beside_bin()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(bin.parent_path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Nothing of the refused package reached the folder, and nothing was started. The folder holds what it
    // held before and the updater Quillon wrote there, the built one byte for byte, executable, in place of
    // any that stood there.
    void expect_refused(std::map<std::string, std::string> before, const std::vector<std::string>& names,
                        const String& reason)
    {
        before["Quillon_Update"] = std::to_string(S_IFREG | 0755) + ":" + Read_File(QN_UPDATER_EXE);
        wait_for_hand_over();
        QTest::qWait(1500);
        require_updater_finished();
        if (HasFailure() || IsSkipped())
            return;
        EXPECT_NE(errors().find("[update] refused: " + reason), String::npos) << errors();
        EXPECT_EQ(Folder_Snapshot(bin), before);
        EXPECT_EQ(beside_bin(), names);
        EXPECT_FALSE(running("Quillon"));
        EXPECT_EQ(count(log(), "[App] App Start"), 1u) << log();
    }
};

} // namespace

TEST_F(RoundTrip, NewerBuildIsDownloadedCheckedUnpackedAndStarted)
{
    const auto items = package_items();
    put("Quillon_b2.zip", Make_Zip(items));
    start();
    wait_for_hand_over();
    require_updater_finished();
    if (HasFailure() || IsSkipped())
        return;
    // The new program starts from the folder and, being build 2 itself, goes on to the log-in page.
    ASSERT_TRUE(wait_for([&] { return log().find("[App] Web:Navi.Go:") != String::npos; }))
        << log() << errors();
    EXPECT_EQ(count(log(), "[App] App Start"), 2u) << log();
    EXPECT_EQ(count(log(), "[App] App Check Version"), 2u);
    // A build that trusts the public demo key says so at each check.
    EXPECT_EQ(count(log(), "[App] App Check Version (DEMO UPDATE KEY: "), Update_Key_Is_Demo() ? 2u : 0u);
    EXPECT_TRUE(running("Quillon"));
    EXPECT_EQ(Read_File(bin / "Quillon"), items[0].Data);
    EXPECT_EQ(fs::status(bin / "Quillon").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(Read_File(bin / "readme.txt"), "build 2");
    EXPECT_EQ(Read_File(bin / "data/notes.txt"), "new in build 2");
    const auto shop_log = QString::fromUtf8(shop.process.readAllStandardError()).toStdString();
    EXPECT_NE(shop_log.find("GET /update/Quillon_b2.zip.sig "), std::string::npos) << shop_log;
}

TEST_F(RoundTrip, WrongSignatureLeavesTheFolderAndStartsNothing)
{
    // An older updater in the folder, which would leave a mark if it ever ran: Quillon replaces it.
    Write_File(bin / "Quillon_Update", "#!/bin/sh\necho stale > \"$(dirname \"$0\")/stale_ran.txt\"\n");
    fs::permissions(bin / "Quillon_Update", fs::perms(0755));
    const auto zip = Make_Zip(package_items());
    put("Quillon_b2.zip", zip);
    // A true signature of the package, by another key than the built-in one.
    ASSERT_GE(sodium_init(), 0);
    uint8_t pub[crypto_sign_PUBLICKEYBYTES], sec[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pub, sec);
    std::vector<uint8_t> sig(crypto_sign_BYTES);
    crypto_sign_detached(sig.data(), nullptr, zip.data(), zip.size(), sec);
    put("Quillon_b2.zip.sig", sig);
    const auto before = Folder_Snapshot(bin);
    const auto names = beside_bin();
    start();
    expect_refused(before, names, "the signature does not match the package");
}

TEST_F(RoundTrip, EntryLeavingTheFolderRefusesThePackage)
{
    auto items = package_items();
    items.push_back({"../escaped.txt", "outside the program folder"});
    put("Quillon_b2.zip", Make_Zip(items));
    const auto before = Folder_Snapshot(bin);
    const auto names = beside_bin();
    start();
    expect_refused(before, names, "entry \"../escaped.txt\" leaves the program folder");
    EXPECT_FALSE(fs::exists(bin.parent_path() / "escaped.txt"));
}

TEST_F(RoundTrip, DownloadCutShortLeavesTheFolderAndStartsNothing)
{
    const auto zip = Make_Zip(package_items());
    put("Quillon_b2.zip", zip);
    const auto before = Folder_Snapshot(bin);
    const auto names = beside_bin();
    start(QString::number(zip.size() / 2));
    expect_refused(before, names, "the download failed");
}

TEST(UpdaterProgram, WrongArgumentsEndAtOnceWithoutAWindow)
{
    const std::vector<QStringList> cases = {
        {},
        {"Quillon"},
        {"Quillon", "http://127.0.0.1:1/update/Quillon_b2.zip", "third"},
        {"Quillon", "127.0.0.1/update/Quillon_b2.zip"},
    };
    for (const QStringList& args : cases) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No display at all: a window, had one been made, would end the program with an error instead.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(QN_UPDATER_EXE, args);
        ASSERT_TRUE(p.waitForFinished(10000)) << args.join(' ').toStdString();
        EXPECT_LT(t.elapsed(), 2000) << "no three-second wait";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().isEmpty());
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

TEST(UpdaterProgram, StatusLinesIntoAClosedPipeDoNotStopTheUpdate)
{
    // Started by a main program that has ended, the updater's standard error can be a pipe nobody reads.
    QTemporaryDir tmp;
    const fs::path app = fs::path(tmp.path().toStdString()) / "app";
    const fs::path marker = fs::path(tmp.path().toStdString()) / "started.txt";
    const std::string main_name = "qn_fake_main_" + std::to_string(::getpid());
    fs::create_directories(app);
    // Under a name of its own: a Quillon of another run on this machine, handing over, ends every
    // Quillon_Update of the user.
    const std::string updater = "qn_updater_" + std::to_string(::getpid());
    fs::copy_file(QN_UPDATER_EXE, app / updater);
    const std::string script = "#!/bin/sh\necho new > '" + marker.string() + "'\n";
    fs::create_directories(fs::path(tmp.path().toStdString()) / "updates");
    Write_File(fs::path(tmp.path().toStdString()) / "updates/p_b2.zip", [&] {
        auto z = Make_Zip({{main_name, script, 8, 0100755}});
        return std::string(z.begin(), z.end());
    }());
    DemoShop shop;
    QProcessEnvironment env;
    env.insert("DEMO_SHOP_UPDATES", tmp.path() + "/updates");
    ASSERT_TRUE(shop.Start(env));

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    const std::string exe = (app / updater).string();
    const std::string url = shop.Base().toStdString() + "/update/p_b2.zip";
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(main_name.c_str()),
                               const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    int status = 0;
    QElapsedTimer t;
    t.start();
    while (::waitpid(pid, &status, WNOHANG) == 0 && t.elapsed() < 30000)
        QTest::qWait(100);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int i = 0; i < 50 && !fs::exists(marker); ++i)
        QTest::qWait(100);
    EXPECT_EQ(Read_File(marker), "new\n");
}
