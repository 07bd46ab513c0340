// The folder switch under kill -9: a real unpack of a package of many files runs in a process of its own and
// is killed (SIGKILL) before, during and after its moves; then the updater, or Quillon, is started again from
// the folder. Whatever the moment, the folder is then wholly the old build or wholly the new one, and nothing
// of the update stays beside it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Folder_Snapshot.h"
#include "Process.h"
#include "SharedCounter.h"
#include "TestSeams.h"
#include "Update_Switch.h"
#include "Zip_Fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t Files = 600;

// The folder as each path's kind, mode, size and CRC-32: compact enough to print when two differ, although
// the folder holds a whole Quillon.
std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> out = Folder_Snapshot(root);
    for (auto& [name, v] : out) {
        const size_t colon = v.find(':');
        const std::string data = v.substr(colon + 1);
        v = v.substr(0, colon) + ":" + std::to_string(data.size()) + ":" +
            std::to_string(
                crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    }
    return out;
}

struct SwitchCrash : ::testing::Test
{
    QTemporaryDir tmp;
    fs::path base, app, package;
    std::map<std::string, std::string> old_tree, new_tree;
    std::vector<std::pair<std::string, std::string>> old_files;

    void make_old()
    {
        fs::remove_all(app.parent_path());
        fs::create_directories(app);
        for (const auto& [name, data] : old_files)
            Write_File(app / name, data);
    }

    void SetUp() override
    {
        // The real program is told to close its dialogs and bound its transfers through the environment.
        if (!Test_Seams_Built())
            GTEST_SKIP() << "this build does not read the test seams (configure with -DQN_TEST_SEAMS=ON)";
        ASSERT_TRUE(tmp.isValid());
        base = tmp.path().toStdString();
        app = base / "prog/bin";
        package = base / "Quillon_b2.zip";
        // The old build: every other file of the package is there already, and one file the package does
        // not name.
        std::vector<ZipItem> items;
        for (size_t i = 0; i < Files; ++i) {
            const std::string name = "lib/part" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".dat";
            if (i % 2 == 0)
                old_files.push_back({name, "old " + std::to_string(i)});
            items.push_back({name, "new " + std::to_string(i) + std::string(i % 13 * 100, 'n')});
        }
        items.push_back({"data/", "", 0, 040755});
        items.push_back({"data/deep/notes.txt", "new in build 2"});
        old_files.push_back({"readme.txt", "build 1"});
        items.push_back({"readme.txt", "build 2"});
        old_files.push_back({"keep.txt", "the user's own"});
        make_old();
        const auto zip = Make_Zip(items);
        Write_File(package, std::string(zip.begin(), zip.end()));
        old_tree = tree(app);
        // What the folder holds once the package is in, made by an unpack that runs to its end elsewhere.
        const fs::path copy = base / "copy/bin";
        fs::create_directories(copy.parent_path());
        fs::copy(app, copy, fs::copy_options::recursive);
        EXPECT_EQ(unpack(copy, "none", 0), 0);
        new_tree = tree(copy);
        fs::remove_all(copy.parent_path());
        ASSERT_NE(old_tree, new_tree);
    }

    // Runs the helper to its end (stop "none") or until it stops at the step; then kills it.
    int unpack(const fs::path& folder, const std::string& step, size_t moved, bool kill_when_journal = false)
    {
        QProcess p;
        p.start(QN_UNPACK_HELPER,
                {QString::fromStdString(package.string()), QString::fromStdString(folder.string() + "/"),
                 QString::fromStdString(step), QString::number(moved)});
        if (!p.waitForStarted(10000))
            return -1;
        const pid_t pid = static_cast<pid_t>(p.processId());
        if (step == "none" && !kill_when_journal) {
            p.waitForFinished(60000);
            return p.exitCode();
        }
        QElapsedTimer t;
        t.start();
        if (kill_when_journal) {
            // No stop: the kill lands wherever the moves are once the journal shows.
            while (!fs::exists(Switch_Journal_File(folder)) && p.state() != QProcess::NotRunning &&
                   t.elapsed() < 30000)
                ;
            ::kill(pid, SIGKILL);
        } else {
            // Stopped at the step: the kill comes from here, as a crash would.
            char state = 0;
            while (state != 'T' && t.elapsed() < 30000) {
                std::string stat = Read_File("/proc/" + std::to_string(pid) + "/stat");
                const size_t close = stat.rfind(')');
                state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
                if (p.state() == QProcess::NotRunning)
                    break;
                QTest::qWait(5);
            }
            EXPECT_EQ(state, 'T') << "the helper did not reach step " << step << " " << moved << ": "
                                  << p.readAllStandardError().toStdString();
            ::kill(pid, SIGKILL);
        }
        p.waitForFinished(10000);
        return p.exitStatus() == QProcess::CrashExit ? 9 : p.exitCode();
    }

    std::vector<std::string> beside_app()
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(app.parent_path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The real updater, started again from the folder with a package address that leads nowhere: it
    // settles the folder at its start, then fails its download and ends.
    String start_updater_again()
    {
        // Under a name of its own: a Quillon of another test, handing over, ends every Quillon_Update of the
        // user.
        const std::string name = "qn_updater_" + std::to_string(::getpid());
        fs::copy_file(QN_UPDATER_EXE, app.parent_path() / name);
        fs::rename(app.parent_path() / name, app / name);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QN_DIALOG_AUTOCLOSE_MS", "100");
        env.insert("QN_HTTP_TIMEOUT_MS", "2000");
        p.setProcessEnvironment(env);
        p.start(QString::fromStdString((app / name).string()),
                {"qn_no_main_" + QString::number(::getpid()), "http://127.0.0.1:1/update/Quillon_b2.zip"});
        EXPECT_TRUE(p.waitForFinished(60000));
        fs::remove(app / name);
        return p.readAllStandardError().toStdString();
    }
};

struct Kill_Point
{
    const char* step;
    size_t moved;
    bool new_build; // the folder holds the new build after the restart
};

} // namespace

TEST_F(SwitchCrash, KilledAtEveryStepTheUpdaterLeavesAWholeBuildWhenStartedAgain)
{
    const size_t moves = Files + 2;
    const Kill_Point points[] = {
        {"staged", 0, false},                                 // everything staged, nothing journalled
        {"journal", 0, false},                                // journalled, no move yet
        {"moved", 1, false},                                  // the first move
        {"moved", moves / 2, false}, {"moved", moves, false}, // every move made, not yet marked done
        {"committed", moves, true},
    };
    for (const Kill_Point& k : points) {
        SCOPED_TRACE(std::string(k.step) + " " + std::to_string(k.moved));
        make_old();
        ASSERT_EQ(tree(app), old_tree);
        ASSERT_EQ(unpack(app, k.step, k.moved), 9);
        if (std::string(k.step) != "staged") {
            EXPECT_TRUE(fs::exists(Switch_Journal_File(app))) << "no journal was left to settle";
        }
        const String said = start_updater_again();
        EXPECT_EQ(tree(app) == new_tree, k.new_build) << said;
        if (!k.new_build) {
            EXPECT_EQ(tree(app), old_tree) << said;
        }
        EXPECT_EQ(beside_app(), std::vector<std::string>{"bin"}) << said;
    }
}

TEST_F(SwitchCrash, KilledAtAnyMomentOfTheMovesTheFolderIsOneBuild)
{
    for (int run = 0; run < 3; ++run) {
        make_old();
        unpack(app, "none", 0, true);
        start_updater_again();
        const auto now = tree(app);
        EXPECT_TRUE(now == old_tree || now == new_tree) << "run " << run;
        EXPECT_EQ(beside_app(), std::vector<std::string>{"bin"}) << "run " << run;
    }
}

TEST_F(SwitchCrash, QuillonStartingOverAnUnfinishedSwitchUndoesItAndRunsTheOldBuild)
{
    fs::copy_file(QN_QUILLON_EXE, app / "Quillon");
    old_tree = tree(app);
    ASSERT_EQ(unpack(app, "moved", Files / 3), 9);
    ASSERT_TRUE(fs::exists(Switch_Journal_File(app)));
    const QString dir = QString::fromStdString(base.string());
    QProcess quillon;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("HOME", dir + "/home");
    e.insert("XDG_CONFIG_HOME", dir + "/home/.config");
    e.insert("XDG_DATA_HOME", dir + "/home/.local/share");
    e.insert("XDG_CACHE_HOME", dir + "/home/.cache");
    e.insert("XDG_RUNTIME_DIR", dir + "/run");
    e.insert("QT_QPA_PLATFORM", "offscreen");
    // No shop: the program settles its folder, fails its configuration and ends.
    e.insert("QN_CONFIG_SERVER", "http://127.0.0.1:1");
    e.insert("QN_CONFIG_SERVER_DEBUG", "http://127.0.0.1:1");
    e.insert("QN_HTTP_TIMEOUT_MS", "1000");
    e.insert("QN_DIALOG_AUTOCLOSE_MS", "100");
    fs::create_directories(base / "run");
    fs::permissions(base / "run", fs::perms::owner_all);
    quillon.setProcessEnvironment(e);
    quillon.start(QString::fromStdString((app / "Quillon").string()), {});
    ASSERT_TRUE(quillon.waitForStarted(10000));
    const bool ended = quillon.waitForFinished(120000);
    if (!ended)
        quillon.kill();
    ::shm_unlink(Shm_Counter_Name((app / "Quillon").string()).c_str());
    const String said = quillon.readAllStandardError().toStdString();
    ASSERT_TRUE(ended) << said;
    EXPECT_EQ(tree(app), old_tree) << said;
    EXPECT_EQ(beside_app(), std::vector<std::string>{"bin"}) << said;
    const String log = Read_File(base / "home/.local/share/Pelworth/Provider/Quillon/log.txt");
    EXPECT_NE(log.find("[App] App Update Recovery: undid the interrupted update of " + app.string()),
              String::npos)
        << log;
}
