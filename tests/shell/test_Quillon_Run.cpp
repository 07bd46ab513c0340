// The real program against the demo shop: each test copies the executable into a folder of its own (so the
// instance counter, settings and working folders are the test's), starts the shop on a free port and the
// program offscreen, and reads the program's log and the shop's request log.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include "Own_Namespace.h"
#include "Process.h"
#include "SharedCounter.h"
#include "TestSeams.h"

#ifndef QN_QUILLON_EXE
#define QN_QUILLON_EXE ""
#endif
#ifndef QN_UPDATER_EXE
#define QN_UPDATER_EXE ""
#endif
#ifndef QN_DEMO_CONTENT_EXE
#define QN_DEMO_CONTENT_EXE ""
#endif
#ifndef QN_SOURCE_DIR_BUILT_IN
#define QN_SOURCE_DIR_BUILT_IN ""
#endif

namespace {

// Bounds of every wait: a fault fails the test in this time instead of hanging the run. A first start in a
// fresh home unpacks the editor's fonts (tens of megabytes) before the shop's pages come, which takes a
// while when the whole suite runs at once.
constexpr int Wait_Ms = 60000;
// The program's own HTTP transfers end within this when a server stops answering.
constexpr const char* Http_Timeout_Ms = "5000";

QString source_dir()
{
    QString env = QString::fromLocal8Bit(qgetenv("QN_SOURCE_DIR"));
    return env.isEmpty() ? QStringLiteral(QN_SOURCE_DIR_BUILT_IN) : env;
}

struct Run : ::testing::Test
{
    QTemporaryDir dir;
    QProcess shop;
    QString shop_log;
    int port = 0;
    std::vector<std::unique_ptr<QProcess>> programs;
    QMap<QString, QString> extra_env;      // set before start_program
    QMap<QString, QString> extra_env_shop; // set before start_shop
    QStringList launcher;                  // the program started through this command, when set

    void SetUp() override
    {
        // The real program is told to close its dialogs and bound its transfers through the environment.
        if (!Test_Seams_Built())
            GTEST_SKIP() << "this build does not read the test seams (configure with -DQN_TEST_SEAMS=ON)";
        // A Quillon offered an update ends every Quillon_Update it can see.
        QN_REQUIRE_OWN_NAMESPACE();
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(source_dir().isEmpty());
        QDir().mkpath(dir.filePath("bin"));
        ASSERT_TRUE(QFile::copy(QN_QUILLON_EXE, exe()));
    }

    void TearDown() override
    {
        // A log that stops short is explained by how the copy ended (the updater ends every "Quillon" it
        // sees with SIGKILL; in the test's namespace only its own).
        if (HasFailure())
            for (size_t i = 0; i < programs.size(); ++i)
                if (programs[i]->state() == QProcess::NotRunning &&
                    programs[i]->exitStatus() == QProcess::CrashExit)
                    ADD_FAILURE() << "start " << i + 1 << " of the program was ended by signal "
                                  << programs[i]->exitCode();
        for (auto& p : programs)
            stop(*p);
        stop(shop);
        // A program ended from outside leaves its instance counter behind; the name is this test's alone.
        ::shm_unlink(Shm_Counter_Name(QFileInfo(exe()).absoluteFilePath().toStdString()).c_str());
    }

    static void stop(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    // The shop's generated designs (a real design file for the upload runs to open), made once per test.
    QStringList content_args()
    {
        const QString out = dir.filePath("content");
        EXPECT_FALSE(QString(QN_DEMO_CONTENT_EXE).isEmpty()) << "the content tool was not built";
        QProcess tool;
        tool.start(QN_DEMO_CONTENT_EXE, {out});
        EXPECT_TRUE(tool.waitForFinished(120000) && tool.exitCode() == 0)
            << tool.readAllStandardError().toStdString();
        return {"--content", out};
    }

    QString exe() const { return dir.filePath("bin/Quillon"); }
    QString log_path() const { return dir.filePath("home/.local/share/Pelworth/Provider/Quillon/log.txt"); }

    void start_shop(const QString& auto_mode, const QString& build = "1", const QString& root = QString(),
                    const QStringList& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DEMO_SHOP_AUTO", auto_mode);
        env.insert("DEMO_SHOP_BUILD", build);
        for (auto it = extra_env_shop.cbegin(); it != extra_env_shop.cend(); ++it)
            env.insert(it.key(), it.value());
        shop.setProcessEnvironment(env);
        QStringList args{source_dir() + "/tools/demo-shop/shop.py",
                         "--port",
                         "0",
                         "--verbose",
                         "--store",
                         dir.filePath("store")};
        if (!root.isEmpty())
            args << "--root" << root;
        args << extra;
        shop.start("python3", args);
        ASSERT_TRUE(shop.waitForStarted(10000));
        QElapsedTimer t;
        t.start();
        while (port == 0 && t.elapsed() < 10000) {
            shop.waitForReadyRead(200);
            QByteArray line = shop.readLine();
            if (line.startsWith("PORT "))
                port = line.mid(5).trimmed().toInt();
        }
        ASSERT_GT(port, 0);
    }

    QString base() const { return QString("http://127.0.0.1:%1").arg(port); }

    // Whether this machine lets the test make a process namespace (as root, or with user namespaces).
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

    // With exit_file, the program runs in a process namespace of its own and its exit code is written there.
    QProcess& start_program(const QString& config_server, const QStringList& args = {},
                            const QString& debug_server = QString(), const QString& exit_file = QString())
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));
        env.insert("XDG_DATA_HOME", dir.filePath("home/.local/share"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QN_CONFIG_SERVER", config_server);
        if (!debug_server.isEmpty())
            env.insert("QN_CONFIG_SERVER_DEBUG", debug_server);
        env.insert("QN_DIALOG_AUTOCLOSE_MS", "300");
        env.insert("QN_HTTP_TIMEOUT_MS", Http_Timeout_Ms);
        for (auto it = extra_env.cbegin(); it != extra_env.cend(); ++it)
            env.insert(it.key(), it.value());
        if (!exit_file.isEmpty())
            env.insert("EXIT_FILE", exit_file);
        QDir().mkpath(dir.filePath("run"));
        QFile::setPermissions(dir.filePath("run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        p->setProcessEnvironment(env);
        if (!exit_file.isEmpty()) {
            // The program in a process namespace of its own, held open by a shell after the program ends
            // (the namespace ends with its first process): a hand-over ends every Quillon_Update of the
            // user it can see, and here it sees only its own, not another test run's on this machine.
            p->start("unshare", QStringList{"--pid", "--fork", "--mount-proc", "--kill-child", "sh", "-c",
                                            "\"$0\" \"$@\"; echo $? > \"$EXIT_FILE\"; exec sleep 600", exe()}
                                    << args);
        } else if (!launcher.isEmpty()) {
            p->start(launcher.front(), launcher.mid(1) << exe() << args);
        } else {
            p->start(exe(), args);
        }
        EXPECT_TRUE(p->waitForStarted(10000));
        programs.push_back(std::move(p));
        return *programs.back();
    }

    QString program_log() const
    {
        QFile f(log_path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QString server_log()
    {
        shop_log += QString::fromUtf8(shop.readAllStandardError());
        return shop_log;
    }

    // A port held for the whole test: listen false gives one that refuses every connection, listen true
    // one that takes connections and never answers them. No other test running at the same time gets it.
    int hold_port(bool listen)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(fd, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        if (listen) {
            EXPECT_EQ(::listen(fd, 64), 0);
        }
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
        held.push_back(fd);
        return ntohs(a.sin_port);
    }
    std::vector<int> held;
    ~Run() override
    {
        for (int fd : held)
            ::close(fd);
    }

    template <class Pred> bool wait_for(Pred pred, int ms = Wait_Ms)
    {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < ms)
            QTest::qWait(50);
        return pred();
    }

    // The shop offers build 99 with no package in its folder: the program, alone in a namespace of its own,
    // writes its updater out, starts it and ends; the updater asks for the package, is refused and starts
    // nothing.
    void offer_update()
    {
        QDir().mkpath(dir.filePath("updates"));
        extra_env_shop.insert("DEMO_SHOP_UPDATES", dir.filePath("updates"));
        start_shop("", "99");
        const QString exit_file = dir.filePath("exit.txt");
        QProcess& p = start_program(base(), {}, QString(), exit_file);
        ASSERT_TRUE(wait_for([&] { return QFile::exists(exit_file); })) << program_log().toStdString();
        ASSERT_TRUE(wait_for([&] { return server_log().contains("GET /update/Quillon_b99.zip "); }))
            << "the updater never asked for the package:\n"
            << program_log().toStdString() << p.readAllStandardError().toStdString();
    }

    bool log_has(const QString& text, int ms = Wait_Ms)
    {
        return wait_for([&] { return program_log().contains(text); }, ms);
    }

    // The shop's home page in its upload mode opens the small book by itself and sends the order at the
    // step the test gives it, once the log shows the book open: the program refuses a command that comes
    // while the download still runs, and the page would never press again.
    void send_order_once_open()
    {
        ASSERT_TRUE(
            log_has("[App] Web:Navi.Before:Load " +
                    dir.filePath("home/.local/share/Pelworth/Provider/Quillon/Editor/sample_book.qvr")))
            << program_log().toStdString();
        QSaveFile step(dir.filePath("store/road.txt"));
        ASSERT_TRUE(step.open(QIODevice::WriteOnly));
        step.write("1 upload\n");
        ASSERT_TRUE(step.commit());
    }
};

} // namespace

// A test whose Quillon must see no other program skips where no namespace can be made for it; CI runs as
// root and always has one, so there a missing namespace fails instead of hiding the test.
#define NO_NESTED_NAMESPACE()                                                                                \
    do {                                                                                                     \
        if (std::getenv("CI"))                                                                               \
            FAIL() << "no process namespace of its own for the program, though CI always has one";           \
        GTEST_SKIP()                                                                                         \
            << "no process namespace of its own on this machine (neither root nor user namespaces)";         \
    } while (0)

TEST_F(Run, LogInShowsTheHomePageWithTheIdentityFilledIn)
{
    start_shop("login");
    start_program(base());
    ASSERT_TRUE(log_has("[App] Web:Navi.Before:Login")) << program_log().toStdString();
    ASSERT_TRUE(log_has("[App] Web:Navi.Timer:" + base() + "/shop/home.html")) << program_log().toStdString();
    // The identity and the password, which holds "&" and "#", reach the home page as two whole values.
    ASSERT_TRUE(wait_for([&] { return server_log().contains("GET /shop/home.html?"); }));
    QString log = server_log();
    EXPECT_TRUE(log.contains("GET /shop/home.html?auto=login&id=demo&pw=pa%26ss%231 ")) << log.toStdString();
    EXPECT_FALSE(log.contains("/PCApp/")) << "the command navigation was not cancelled";
    EXPECT_TRUE(log_has("[App] Web:Navi.Complete:"));
    // Neither the identity nor the password is ever written to the log.
    QString plog = program_log();
    EXPECT_FALSE(plog.contains("demo")) << plog.toStdString();
    EXPECT_FALSE(plog.contains("pa&ss") || plog.contains("pa%26ss")) << plog.toStdString();
    EXPECT_TRUE(plog.contains("[App] App Config Retry #1"));
    EXPECT_FALSE(plog.contains("Retry #2"));
}

// The interface sounds are ready before the first window: ALSA's file device makes its file when the program
// opens it for the clips' format.
TEST_F(Run, StartUpOpensTheSoundDevice)
{
    const QString sound = dir.filePath("sound.raw");
    extra_env.insert("QN_SOUND_DEVICE", "file:FILE=" + sound + ",FORMAT=raw");
    start_shop("login");
    start_program(base());
    ASSERT_TRUE(log_has("[App] Web:Navi.Before:Login")) << program_log().toStdString();
    EXPECT_TRUE(QFile::exists(sound));
}

TEST_F(Run, UploadSendsTheDesignAndArrivesAtTheMessagePage)
{
    start_shop("upload", "1", QString(), content_args());
    start_program(base());
    ASSERT_NO_FATAL_FAILURE(send_order_once_open());
    ASSERT_TRUE(log_has("[App] Editor_UploadFile:Success")) << program_log().toStdString();
    ASSERT_TRUE(wait_for([&] { return server_log().contains("GET /shop/message.html?"); }))
        << server_log().toStdString();
    EXPECT_TRUE(
        server_log().contains("&msg=edit::upload::Y&Option=photobook::sample_book.qvr::20::2::300::A4 "))
        << server_log().toStdString();

    QFile f(dir.filePath("store/last_fields.json"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject j = QJsonDocument::fromJson(f.readAll()).object();
    QJsonObject fields = j["fields"].toObject();
    EXPECT_EQ(fields["id"].toString(), "demo");
    // The shop's record keeps no password (the log-in test sees it travel whole).
    EXPECT_EQ(fields["pw"].toString(), "");
    EXPECT_FALSE(j["path"].toString().contains("pa%26ss")) << j["path"].toString().toStdString();
    EXPECT_TRUE(fields.contains("pw")) << "the password field was sent";
    EXPECT_EQ(QFileInfo(dir.filePath("store")).permissions() & 0x0077, 0)
        << "the upload folder is the user's own";
    EXPECT_EQ(fields["option"].toString(), "photobook::sample_book.qvr::20::2::300::A4");
    QJsonArray files = j["files"].toArray();
    ASSERT_EQ(files.size(), 1);
    QString sent = files[0].toString();
    EXPECT_TRUE(sent.startsWith("sample_book_") && sent.endsWith(".qvr")) << sent.toStdString();
    // What the shop received is the design the editor saved into its order folder, byte for byte.
    QFile a(dir.filePath("store/" + sent)),
        b(dir.filePath("home/.local/share/Pelworth/Provider/Quillon/Editor/Order/" + sent));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << b.fileName().toStdString();
    EXPECT_EQ(a.readAll(), b.readAll());
    QString log = program_log();
    EXPECT_FALSE(log.contains("pa&ss"));
    // Reset once for the downloaded design and once after the accepted upload.
    EXPECT_EQ(log.count("[App] Editor: reset"), 2) << log.toStdString();
}

TEST_F(Run, RefusedUploadReportsTheFailureAndLeavesTheEditorAlone)
{
    // The upload script answers without an accepting result code.
    start_shop("upload", "1", QString(), QStringList{"--result", "0"} + content_args());
    // The shop answers every request here, so no transfer needs the short silence limit that lets a dead
    // server fail fast: on a busy machine a reply can stay silent past it, and a design download cut short
    // never reaches the upload, which the test then waits for in vain. The transfers get the test's bound.
    extra_env.insert("QN_HTTP_TIMEOUT_MS", QString::number(Wait_Ms));
    start_program(base());
    ASSERT_NO_FATAL_FAILURE(send_order_once_open());
    ASSERT_TRUE(log_has("[App] Editor_UploadFile:Fail")) << program_log().toStdString();
    ASSERT_TRUE(wait_for([&] { return server_log().contains("GET /shop/message.html?"); }))
        << server_log().toStdString();
    EXPECT_TRUE(
        server_log().contains("&msg=edit::upload::N&Option=photobook::sample_book.qvr::20::2::300::A4 "))
        << server_log().toStdString();
    QString log = program_log();
    EXPECT_FALSE(log.contains("Editor_UploadFile:Success"));
    // The editor was reset for the downloaded design only, not after the failed upload.
    EXPECT_EQ(log.count("[App] Editor: reset"), 1) << log.toStdString();
}

TEST_F(Run, DeadConfigurationServerEndsTheProgramAfterThirtyAttempts)
{
    const int dead = hold_port(false);
    QProcess& p = start_program(QString("http://127.0.0.1:%1").arg(dead));
    ASSERT_TRUE(p.waitForFinished(Wait_Ms));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // No message box, but a failure status and the reason on standard error.
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(err.contains(QString("no complete configuration from http://127.0.0.1:%1/vodudi/").arg(dead)))
        << err.toStdString();
    QString log = program_log();
    EXPECT_TRUE(log.contains("[App] App Config Retry #30\r\n")) << log.toStdString();
    EXPECT_FALSE(log.contains("Retry #31"));
    EXPECT_FALSE(log.contains("[App] App Put Icon"));
}

TEST_F(Run, ConfigurationWithoutTheNoticeKeyIsFetchedThreeTimesPerAttempt)
{
    // Every key but URL_Notice: no attempt counts, so the program asks 30 x 3 times and ends.
    QDir().mkpath(dir.filePath("site"));
    QFile in(source_dir() + "/tools/demo-shop/site/quillon_config.txt"),
        out(dir.filePath("site/quillon_config.txt"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly));
    for (const QByteArray& line : in.readAll().split('\n'))
        if (!line.contains("URL_Notice"))
            out.write(line + "\n");
    out.close();
    start_shop("", "1", dir.filePath("site"));
    QProcess& p = start_program(base());
    ASSERT_TRUE(p.waitForFinished(Wait_Ms));
    QTest::qWait(300);
    EXPECT_EQ(server_log().count("GET /vodudi/_quilloneditor/config/ "), 90) << server_log().toStdString();
    EXPECT_TRUE(program_log().contains("[App] App Config Retry #30\r\n"));
    EXPECT_FALSE(program_log().contains("[App] App Put Icon"));
}

TEST_F(Run, CommandFromAPageOfAnotherHostIsIgnored)
{
    start_shop("foreign");
    start_program(base());
    ASSERT_TRUE(log_has("[App] Web:Navi.Before:Refused Login")) << program_log().toStdString();
    QTest::qWait(1500);
    QString log = program_log();
    EXPECT_EQ(log.count("[App] Web:Navi.Before:Login"), 1) << log.toStdString();
    EXPECT_EQ(log.count("[App] Web:Navi.Timer:"), 1);
    QString slog = server_log();
    EXPECT_TRUE(slog.contains("GET /shop/foreign.html")) << slog.toStdString();
    EXPECT_FALSE(slog.contains("/PCApp/"));
    EXPECT_FALSE(slog.contains("intruder"));
}

TEST_F(Run, SecondInstanceIsRefusedAndTheFirstKeepsRunning)
{
    start_shop("");
    QProcess& first = start_program(base());
    ASSERT_TRUE(log_has("[App] Web:Navi.Complete:")) << program_log().toStdString();
    QProcess& second = start_program(base());
    ASSERT_TRUE(second.waitForFinished(Wait_Ms));
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains("다중 실행 경고"));
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_NE(second.exitCode(), 0);
    // The refused copy leaves the running copy's log alone.
    QString log = program_log();
    EXPECT_EQ(log.count("[App] App Start"), 1) << log.toStdString();
    EXPECT_EQ(log.count("[App] App Config\r\n"), 1) << log.toStdString();
}

TEST_F(Run, NewerPackageWritesTheCarriedUpdaterOverTheOneThereAndStartsIt)
{
    // The real updater ends every Quillon of the user it can see; only in a namespace of its own does it see
    // no more than this test's.
    if (!own_namespace())
        NO_NESTED_NAMESPACE();
    ASSERT_TRUE(QFileInfo(QN_UPDATER_EXE).isFile()) << "no updater was built: " << QN_UPDATER_EXE;
    // An older updater beside the program, which notes it if it is ever started: the program writes its own
    // over it, as at every update.
    const QString updater = dir.filePath("bin/Quillon_Update");
    {
        QFile f(updater);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\necho stale > '%1'\n").arg(dir.filePath("stale_ran.txt")).toUtf8());
    }
    QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner);
    ASSERT_NO_FATAL_FAILURE(offer_update());
    const QString url = base() + "/update/Quillon_b99.zip";
    QFile written(updater);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QFile built(QN_UPDATER_EXE);
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == built.readAll())
        << "the updater beside the program is not the built one";
    EXPECT_TRUE(QFileInfo(updater).isExecutable());
    EXPECT_FALSE(QFile::exists(dir.filePath("stale_ran.txt"))) << "the older updater was started";
    const QString log = program_log();
    EXPECT_TRUE(log.contains("[App] Update: \"" + QFileInfo(updater).absoluteFilePath() + "\" Quillon \"" +
                             url + "\""))
        << log.toStdString();
    EXPECT_FALSE(log.contains("[App] Web:Navi.Go:")) << "the log-in page was shown before the update";
    EXPECT_EQ(QDir(dir.filePath("bin")).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"Quillon", "Quillon_Update"}))
        << "no temporary file is left";
}

// The whole copy of the updater that an earlier Quillon, killed right before its rename, left beside the
// program under its temporary name is gone after the next update: only the program and its updater stay.
TEST_F(Run, UpdateRemovesTheUpdaterTemporaryAKilledWriteLeft)
{
    if (!own_namespace())
        NO_NESTED_NAMESPACE();
    ASSERT_TRUE(QFileInfo(QN_UPDATER_EXE).isFile()) << "no updater was built: " << QN_UPDATER_EXE;
    const QString stale = dir.filePath("bin/Quillon_Update.part-k1LLed");
    ASSERT_TRUE(QFile::copy(QN_UPDATER_EXE, stale));
    QFile::setPermissions(stale, QFile::permissions(stale) | QFileDevice::ExeOwner);
    ASSERT_NO_FATAL_FAILURE(offer_update());
    EXPECT_EQ(QDir(dir.filePath("bin")).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(),
              "Quillon Quillon_Update")
        << "the temporary a killed write left is still there";
}

TEST_F(Run, ProgramFolderThatTakesNoFileStartsNoUpdaterAndTheProgramGoesOn)
{
    const QString updater = dir.filePath("bin/Quillon_Update");
    {
        QFile f(updater);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\necho stale > '%1'\n").arg(dir.filePath("stale_ran.txt")).toUtf8());
    }
    QFile::setPermissions(updater, QFile::permissions(updater) | QFileDevice::ExeOwner);
    const QString bin = dir.filePath("bin");
    QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // Root writes anywhere; the program runs without that right here.
    if (::geteuid() == 0)
        launcher = {"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                    "--bounding-set=-dac_override,-dac_read_search", "--"};
    start_shop("", "99");
    start_program(base());
    // No update this time: the program goes on to the log-in page.
    const bool went_on = wait_for([&] {
        return program_log().contains("[App] Web:Navi.Go:") || QFile::exists(dir.filePath("stale_ran.txt"));
    });
    QFile::setPermissions(bin, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(went_on) << program_log().toStdString();
    const QString log = program_log();
    EXPECT_TRUE(log.contains("[App] Update: no updater started, no file can be made in " +
                             QFileInfo(bin).absoluteFilePath() + "/: Permission denied"))
        << log.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("stale_ran.txt"))) << "the updater that was there was started";
    QFile left(updater);
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    EXPECT_TRUE(left.readAll().startsWith("#!/bin/sh\necho stale")) << "the file there was replaced";
    EXPECT_FALSE(server_log().contains("GET /update/")) << "an updater ran";
}

TEST_F(Run, BrowserFolderThatCannotBeMadeIsReportedWithItsCauseAndEndsTheProgram)
{
    // A file where the browser's data folder belongs.
    const QString common = dir.filePath("home/.local/share/Pelworth/Common");
    QDir().mkpath(common);
    {
        QFile f(common + "/Edge");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    start_shop("");
    QProcess& p = start_program(base());
    ASSERT_TRUE(p.waitForFinished(Wait_Ms));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // The shop's wording, then which folder and which error.
    EXPECT_TRUE(err.contains("윈도우 Edge 브로우저 설치가 필요합니다.")) << err.toStdString();
    EXPECT_TRUE(err.contains(common + "/Edge/ cannot be created: ")) << err.toStdString();
    const QString log = program_log();
    EXPECT_TRUE(log.contains("[App] Web:Error:the user-data folder " + common + "/Edge/ cannot be created: "))
        << log.toStdString();
    EXPECT_FALSE(log.contains("[App] Web:Navi.Complete:"));
}

TEST_F(Run, StopSignalsEndTheRunAsACloseDoesAndReleaseTheInstanceSlot)
{
    // SIGINT while the configuration server keeps the program waiting: it stops without further attempts.
    QProcess& waiting = start_program(QString("http://127.0.0.1:%1").arg(hold_port(true)));
    ASSERT_TRUE(log_has("[App] App Config Retry #1")) << program_log().toStdString();
    ::kill(static_cast<pid_t>(waiting.processId()), SIGINT);
    ASSERT_TRUE(waiting.waitForFinished(10000)) << "the signal did not end the start-up";
    EXPECT_EQ(waiting.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(waiting.exitCode(), 0);
    EXPECT_TRUE(program_log().contains("[App] App End: signal 2"));
    EXPECT_FALSE(program_log().contains("Retry #4")) << program_log().toStdString();

    // SIGTERM to a running copy: a normal end, after which a new copy is not refused.
    start_shop("");
    QProcess& running = start_program(base());
    ASSERT_TRUE(log_has("[App] Web:Navi.Complete:")) << program_log().toStdString();
    running.terminate();
    ASSERT_TRUE(running.waitForFinished(10000));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0);
    EXPECT_TRUE(program_log().contains("[App] App End: signal 15"));
    QProcess& next = start_program(base());
    ASSERT_TRUE(wait_for([&] { return program_log().count("[App] Web:Navi.Complete:") >= 2; }))
        << program_log().toStdString();
    EXPECT_EQ(next.state(), QProcess::Running);
}

TEST_F(Run, EngineReportsReachTheTerminalOnlyInADebugRun)
{
    start_shop("");
    QProcess& quiet = start_program(base());
    ASSERT_TRUE(log_has("[App] Web:Navi.Complete:")) << program_log().toStdString();
    stop(quiet);
    const QString quiet_err = QString::fromUtf8(quiet.readAllStandardError());
    EXPECT_FALSE(quiet_err.contains("qt.webenginecontext")) << quiet_err.toStdString();
    EXPECT_FALSE(quiet_err.contains("Sandboxing disabled")) << quiet_err.toStdString();
    // The launcher went into the test's applications menu (there is no desktop folder), and the log says so.
    const QString menu = dir.filePath("home/.local/share/applications/Quillon.desktop");
    EXPECT_TRUE(QFile::exists(menu));
    EXPECT_TRUE(program_log().contains("[App] App Put Icon: " + menu + "\r\n"))
        << program_log().toStdString();

    // "debug" takes the debug configuration server and lets the engine speak.
    QFile::remove(log_path());
    QProcess& loud = start_program("http://127.0.0.1:1", {"debug"}, base());
    ASSERT_TRUE(log_has("[App] Web:Navi.Complete:")) << program_log().toStdString();
    stop(loud);
    EXPECT_TRUE(QString::fromUtf8(loud.readAllStandardError()).contains("qt.webenginecontext"));
}

// The demo shop names the logged-in user on every page, also on pages whose address carries no identity, and
// forgets it at the log-in page.
TEST_F(Run, DemoShopPagesNameTheLoggedInUser)
{
    start_shop("");
    QWebEngineProfile profile; // off the record: nothing of it reaches the disk
    QWebEnginePage page(&profile);
    auto load = [&](const QString& path) {
        bool done = false, ok = false;
        auto c = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool r) {
            done = true;
            ok = r;
        });
        page.load(QUrl(base() + path));
        wait_for([&] { return done; });
        QObject::disconnect(c);
        return ok;
    };
    auto user = [&] {
        QString text;
        bool done = false;
        page.runJavaScript("(document.getElementById('user') || {}).textContent || ''",
                           [&](const QVariant& v) {
                               text = v.toString();
                               done = true;
                           });
        wait_for([&] { return done; });
        return text.trimmed();
    };
    ASSERT_TRUE(load("/shop/home.html?id=demo&pw=x"));
    EXPECT_EQ(user(), "Logged in: demo");
    for (const char* p : {"/shop/notice.html", "/shop/asking.html", "/shop/message.html?id=&pw=&msg=x"}) {
        ASSERT_TRUE(load(p)) << p;
        EXPECT_EQ(user(), "Logged in: demo") << p;
    }
    ASSERT_TRUE(load("/shop/login.html"));
    EXPECT_EQ(user(), "") << "the log-in page names nobody";
    ASSERT_TRUE(load("/shop/notice.html"));
    EXPECT_EQ(user(), "Logged in: guest");
}

// What the test main's namespace gives these tests: a program started detached, as Quillon starts its
// updater, is adopted by the namespace's first process and reaped when it ends, so that no ended program
// stays in /proc under its name for the scans by name (Quillon's, the updater's) to find.
TEST_F(Run, ADetachedProgramThatEndedIsReapedInTheRunsNamespace)
{
    pid_t pid = 0;
    ASSERT_TRUE(Process_Start("/bin/true", {}, false, pid));
    const QString stat = QString("/proc/%1/stat").arg(pid);
    EXPECT_TRUE(wait_for([&] { return !QFile::exists(stat); }, 5000))
        << "the ended program stays in the process table: " << [&] {
               QFile f(stat);
               return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
           }();
}
