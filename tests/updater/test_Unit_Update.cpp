// The updater's window driven in this process against the demo shop: the command-line rules, the tick bar,
// the status texts, the size test and the error box, and the restart from the program folder.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "Codepage.h"
#include "Folder_Snapshot.h"
#include "MessageBox.h"
#include "Shop_Fixture.h"
#include "Sign_Fixture.h"
#include "Unit_Update.h"
#include "Update_Package.h"
#include "Version.h"
#include "Zip_Fixture.h"
#include "_xSystem_Win.h"

namespace fs = std::filesystem;

// The updater's file carries its own version block, once, and reads back as Quillon's does; Quillon's words
// (this test program's) are not in it.
TEST(UpdateVersion, TheUpdaterFileCarriesItsOwnBlock)
{
    TVersionWords w;
    ASSERT_TRUE(Ver_Read_File(QN_UPDATER_EXE, w));
    EXPECT_EQ(w.Major, 1);
    EXPECT_EQ(w.Minor, 0);
    EXPECT_EQ(w.Release, 0);
    EXPECT_EQ(w.Build, 228);
    EXPECT_EQ(w.Description, "Quillon Update");
    EXPECT_EQ(w.Product, "Wendrake");
    TAppVersion v;
    App_Version_Read(QN_UPDATER_EXE, v);
    EXPECT_TRUE(v.Valid);
    EXPECT_EQ(v.FullText, "1.0.0.228");
    EXPECT_EQ(v.VersionText, "Ver 1.0.0 Build 228");
    const std::string bytes = Read_File(QN_UPDATER_EXE);
    // Joined at run time, this is the same marker that opens the version words elsewhere in these
    // tests. The loop moves on by one byte after each hit and stops at npos, so a second copy
    // anywhere in the file would raise the count.
    const std::string tag = std::string("\x01QnVersion") + "Words:";
    size_t count = 0;
    for (size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << "one marker in the file";

    TVersionWords own;
    ASSERT_TRUE(Ver_Read_File(Ver_Module_Path(), own));
    EXPECT_EQ(own.Build, Ver_Build);
    EXPECT_EQ(own.Description, "");
}

// Each form is built in this process and no event loop runs: a refused list has to be settled by
// the constructor alone, with result 2, the window hidden and the timer off. Result 2 is also the
// exit code the real program gives for such arguments.
TEST(UpdateForm, ArgumentsOtherThanNameAndAddressEndAtOnce)
{
    const std::vector<std::vector<String>> refused = {
        {},
        {"Quillon"},
        {"Quillon", "http://127.0.0.1:1/update/Quillon_b2.zip", "extra"},
        {"Quillon", "127.0.0.1/update/Quillon_b2.zip"},
        // Qt would take these for its own options.
        {"Quillon", "-stylesheet=http://127.0.0.1:1/update/Quillon_b2.zip"},
        {"Quillon", "-platform=http://127.0.0.1:1/Quillon_b2.zip"},
        {"-reverse", "http://127.0.0.1:1/update/Quillon_b2.zip"},
        {"Quillon", "://127.0.0.1:1/update/Quillon_b2.zip"},
    };
    for (const auto& args : refused) {
        TForm_Version form(args);
        EXPECT_TRUE(form.Ended()) << args.size();
        EXPECT_EQ(form.Result(), 2);
        EXPECT_FALSE(form.isVisible());
        EXPECT_FALSE(form.Timer.Enabled());
    }
    TForm_Version form({"Quillon", "http://127.0.0.1:1/update/Quillon_b2.zip"});
    EXPECT_FALSE(form.Ended());
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(0xF1, 0xF0, 0xED));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.size(), QSize(408, 70));
    EXPECT_EQ(form.Prog->geometry(), QRect(16, 32, 377, 16));
    // At 100 ms a tick, the three-second wait is 30 ticks; the tick bar test below relies on that
    // number.
    EXPECT_EQ(form.Timer.Interval(), 100);
}

// TimerTimer is called by hand and no events are processed, so the form's own timer cannot add
// ticks and the test needs no real waiting.
TEST(UpdateForm, TickBarCountsThreeSecondsBeforeAnythingHappens)
{
    TForm_Version form({"qn_no_such_program", "http://127.0.0.1:1/update/Quillon_b2.zip"});
    std::vector<String> shown;
    form.OnStatus = [&](const String& s) { shown.push_back(s); };
    // Stops at tick 29, one short of the thirtieth, which ends the wait. nearbyint sends halves to
    // the even neighbour: tick 5 gives 16.5 and shows 16, tick 15 gives 49.5 and shows 50, tick 29
    // gives 95.7 and shows 96.
    for (int tick = 1; tick < 30; ++tick) {
        form.TimerTimer();
        EXPECT_EQ(form.Prog->value(), static_cast<int>(std::nearbyint(tick * 3.3))) << tick;
    }
    EXPECT_EQ(form.Prog->value(), 96);
    EXPECT_TRUE(shown.empty());
}

namespace {

// Gives each test a program folder, a folder of packages the demo shop serves, and a marker file
// outside both. The main program is a shell script that writes the marker when it runs, so a
// restart can be seen from the file alone. Tests put packages, call run() and then look at boxes,
// shown, result and started().
struct UpdateRun : ::testing::Test
{
    // Declared before shop and so destroyed after it: the served folder outlasts the shop object.
    QTemporaryDir tmp;
    fs::path app, updates, marker;
    // The updater ends running programs of this name wherever their file lies, so the pid keeps
    // test runs side by side from ending each other's.
    std::string main_name = "qn_fake_main_" + std::to_string(::getpid());
    DemoShop shop;
    std::vector<TMsgBoxCall> boxes;
    std::vector<String> shown;
    char old_cwd[4096] = {};

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        app = fs::path(tmp.path().toStdString()) / "app";
        updates = fs::path(tmp.path().toStdString()) / "updates";
        marker = fs::path(tmp.path().toStdString()) / "started.txt";
        fs::create_directories(updates);
        Write_File(app / main_name, script("old"), 0755);
        Write_File(app / "readme.txt", "old readme");
        QProcessEnvironment env;
        env.insert("DEMO_SHOP_UPDATES", QString::fromStdString(updates.string()));
        ASSERT_TRUE(shop.Start(env));
        // Takes the place of the real message box, which would wait for a click; the call is kept
        // for the test to check and answered with OK so that the updater goes on.
        Msg_Box_Answer = [this](const TMsgBoxCall& c) {
            boxes.push_back(c);
            return IDOK;
        };
        // The restart must not depend on the current folder.
        ASSERT_TRUE(::getcwd(old_cwd, sizeof old_cwd));
        // The script records its current folder, so "/" is what the marker has to show, while the
        // program itself must be found by its full path.
        ASSERT_EQ(::chdir("/"), 0);
    }

    void TearDown() override
    {
        // The hook holds a pointer to this fixture, which is gone after the test; left set, a
        // later box would write into a dead object.
        Msg_Box_Answer = nullptr;
        EXPECT_EQ(::chdir(old_cwd), 0);
    }

    // The marker gets one line of three parts: which version ran, the path it was started by, and
    // its current folder, as in "new|<app>/qn_fake_main_123|/".
    std::string script(const std::string& which) const
    {
        return "#!/bin/sh\necho \"" + which + "|$0|$(pwd)\" > '" + marker.string() + "'\n";
    }

    // Runs the updater's window on package name to its end; true when it closed in time.
    bool run(const std::string& name)
    {
        TForm_Version form({main_name, shop.Base().toStdString() + "/update/" + name});
        // Has to be set before the events below run: it makes the updater unpack and restart in
        // the test's app folder.
        form.Program_Folder = app.string() + "/";
        form.OnStatus = [this](const String& s) { shown.push_back(s); };
        form.show();
        // Waits at most 300 times 50 ms, 15 seconds, of which the tick bar takes three. qWait
        // processes events, which drives the timer and the download.
        for (int i = 0; i < 300 && !(form.isHidden() && !shown.empty()); ++i)
            QTest::qWait(50);
        bool closed = form.isHidden();
        // Copied out because the form is destroyed on return.
        result = form.Result();
        bar_maximum = form.Prog->maximum();
        return closed;
    }
    int result = -1;
    int bar_maximum = 0;

    String started()
    {
        // Waits up to five seconds for the marker, and for the whole five when nothing was
        // started. The shell creates the file before echo fills it, hence the short extra wait
        // before reading.
        for (int i = 0; i < 100 && !fs::exists(marker); ++i)
            QTest::qWait(50);
        QTest::qWait(100);
        return fs::exists(marker) ? Read_File(marker) : String();
    }

    void put(const std::string& name, const std::vector<uint8_t>& data)
    {
        Write_File(updates / name, std::string(data.begin(), data.end()));
    }
};

// Compared as a whole, so order and repeats count. Refused packages show the same four texts; only
// the box and the result tell the outcomes apart.
const std::vector<String> All_Statuses = {"업데이트 준비중", "준비중", "다운로드...", "시스템 재시작"};

} // namespace

TEST_F(UpdateRun, GoodPackageIsUnpackedAndTheMainProgramStartedFromTheProgramFolder)
{
    const auto zip = Make_Zip({{main_name, script("new"), 8, 0100755}, {"readme.txt", "new readme"}});
    put("Quillon_b2.zip", zip);
    // A copy of the main program still running from another folder is ended after the three seconds.
    const fs::path other = fs::path(tmp.path().toStdString()) / "other" / main_name;
    fs::create_directories(other.parent_path());
    // A real binary under the main program's name, so that the running process carries that name;
    // a script would run as its shell.
    fs::copy_file("/bin/sleep", other);
    QProcess still_running;
    still_running.start(QString::fromStdString(other.string()), {"60"});
    ASSERT_TRUE(still_running.waitForStarted(5000));
    ASSERT_TRUE(run("Quillon_b2.zip"));
    if (still_running.state() != QProcess::NotRunning)
        still_running.waitForFinished(5000);
    EXPECT_EQ(still_running.state(), QProcess::NotRunning);
    // QProcess reports death by a signal as CrashExit; sleep running out its 60 seconds would be a
    // normal exit.
    EXPECT_EQ(still_running.exitStatus(), QProcess::CrashExit) << "ended by a signal";
    EXPECT_EQ(shown, All_Statuses);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bar_maximum, static_cast<int>(zip.size())) << "the bar follows the announced length";
    EXPECT_EQ(Read_File(app / "readme.txt"), "new readme");
    EXPECT_EQ(started(), "new|" + (app / main_name).string() + "|/\n");
}

TEST_F(UpdateRun, LongDownloadWithoutTheZipSignatureIsStillUnpacked)
{
    // 102,400 bytes of a stub in front: the size test takes it, and the zip behind the stub is read.
    put("Quillon_b2.zip", Make_Zip({{"readme.txt", "new readme"}}, std::string(102400, 'S')));
    ASSERT_TRUE(run("Quillon_b2.zip"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Read_File(app / "readme.txt"), "new readme");
    // The package holds only the readme, so the installed script stays and writes "old".
    EXPECT_EQ(started(), "old|" + (app / main_name).string() + "|/\n");
}

TEST_F(UpdateRun, RefusedDownloadsShowTheErrorBoxAndStartNothing)
{
    const auto good = Make_Zip({{main_name, script("new"), 8, 0100755}, {"readme.txt", "new readme"}});
    put("empty_b2.zip", {});
    // Short and without the zip signature at its start: refused by the size test.
    put("short_b2.zip", Make_Zip({{"readme.txt", "new readme"}}, std::string(100, 'S')));
    // Longer than the stub package accepted above, so its length does not refuse it; there is just
    // no zip to find in it.
    put("nozip_b2.zip", std::vector<uint8_t>(150000, 'A'));
    put("unsigned_b2.zip", good);
    // 64 bytes is the right length for an Ed25519 signature, so the refusal must come from
    // checking it and not from its size.
    put("unsigned_b2.zip.sig", std::vector<uint8_t>(64, 7));
    // The harmless entry comes first: the unchanged snapshot below shows that it was not left
    // behind when the second one was refused.
    put("slip_b2.zip", Make_Zip({{"readme.txt", "new readme"}, {"../escaped.txt", "x"}}));
    // An older package with its true signature, served under a newer build's name.
    TUpdate_Key pub;
    uint8_t sec[crypto_sign_SECRETKEYBYTES];
    ASSERT_TRUE(Demo_Key_Pair(pub.data(), sec));
    put("renamed_b9.zip", good);
    put("renamed_b9.zip.sig", Shop_Sign("renamed_b1.zip", good, sec));
    // A name without a build number says nothing about what it replaces.
    put("nobuild.zip", good);
    // Covers the whole temporary folder, not just app: an escaped.txt beside app or a marker from
    // a started program would show up too. Taken after the last put, since packages are part of
    // it.
    const auto before = Folder_Snapshot(tmp.path().toStdString());
    for (const char* name : {"empty_b2.zip", "short_b2.zip", "nozip_b2.zip", "unsigned_b2.zip", "slip_b2.zip",
                             "missing_b2.zip", "renamed_b9.zip", "nobuild.zip"}) {
        boxes.clear();
        shown.clear();
        ASSERT_TRUE(run(name)) << name;
        EXPECT_EQ(shown, All_Statuses) << name;
        // Stops the test here when no box came, as boxes[0] is read next.
        ASSERT_EQ(boxes.size(), 1u) << name;
        EXPECT_EQ(boxes[0].Caption, Utf8_To_Utf16("시스템 오류"));
        EXPECT_EQ(boxes[0].Text,
                  Utf8_To_Utf16("업데이트 중 오류가 발생했습니다.\n\n시스템 재시동이 필요합니다."));
        // The low four bits of the flags hold the button set; icon and other bits are left out of
        // the comparison.
        EXPECT_EQ(boxes[0].Flags & 0x0F, MB_OK);
        EXPECT_EQ(result, 1) << name;
        EXPECT_EQ(Folder_Snapshot(tmp.path().toStdString()), before) << name;
    }
    EXPECT_EQ(started(), "");
}

TEST_F(UpdateRun, PackageNoNewerThanTheInstalledBuildIsRefused)
{
    // The installed main program says build 5; validly signed packages of builds 4 and 5 are no update.
    Write_File(app / main_name, script("old") + "# \x01QnVersionWords:1.0.0.5;\n", 0755);
    const auto zip = Make_Zip({{main_name, script("new"), 8, 0100755}, {"readme.txt", "new readme"}});
    // The same bytes under three names: only the build number in the name can decide between them.
    put("Quillon_b4.zip", zip);
    put("Quillon_b5.zip", zip);
    put("Quillon_b6.zip", zip);
    const auto before = Folder_Snapshot(tmp.path().toStdString());
    // The refused builds go first, because build 6 replaces the main program and with it the
    // marker that says build 5.
    for (const char* name : {"Quillon_b4.zip", "Quillon_b5.zip"}) {
        boxes.clear();
        ASSERT_TRUE(run(name)) << name;
        EXPECT_EQ(boxes.size(), 1u) << name;
        EXPECT_EQ(result, 1) << name;
        EXPECT_EQ(Folder_Snapshot(tmp.path().toStdString()), before) << name;
    }
    // Must be asked before build 6 runs, whose restart writes the marker.
    EXPECT_EQ(started(), "");
    boxes.clear();
    ASSERT_TRUE(run("Quillon_b6.zip"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Read_File(app / "readme.txt"), "new readme");
}
