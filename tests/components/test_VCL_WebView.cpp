// The browser host against pages written into a temporary folder: deferred creation, cancel before any
// request, and no completion for the aborted load a cancel leaves behind.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QDirIterator>
#include <openssl/evp.h>

#include "Application.h"
#include "Host.h"
#include "Leak_Guard.h"
#include "NetTestSupport.h"
#include "VCL_WebView.h"
#include "WebView.h"

namespace {

// Chromium reads its switches when the application starts, before any test runs. Without a runtime folder
// its proxy lookup never answers and no http page loads; the shared main gives the run one of its own before
// the application starts (a folder made here, before main, would be the machine's /tmp's, and a run that
// ends without its static clean-up, as a process namespace's first process does, would leave it there).
const bool g_prepared = [] {
    WV_Prepare_Process();
    return true;
}();

void write_file(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

template <class Pred> bool wait_for(Pred pred, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QTest::qWait(10);
    return pred();
}

// Chromium's visited-link table: a 24-byte head ("VLnk", version, length, used, an 8-byte salt) and then one
// 8-byte fingerprint per slot, the first 8 bytes of MD5(salt + address).
std::vector<uint64_t> visited_fingerprints_of(const QString& file, const QString& address, bool& is_table)
{
    std::vector<uint64_t> found;
    QFile f(file);
    is_table = false;
    if (!f.open(QIODevice::ReadOnly))
        return found;
    const QByteArray all = f.readAll();
    if (all.size() < 24 || all.left(4) != "VLnk")
        return found;
    is_table = true;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    QByteArray input = all.mid(16, 8) + address.toUtf8();
    EVP_Digest(input.constData(), size_t(input.size()), digest, &len, EVP_md5(), nullptr);
    uint64_t want;
    std::memcpy(&want, digest, 8);
    for (qsizetype at = 24; at + 8 <= all.size(); at += 8) {
        uint64_t slot;
        std::memcpy(&slot, all.constData() + at, 8);
        if (slot == want)
            found.push_back(slot);
    }
    return found;
}

// Ends a test server started through popen; pid 0 once the test has ended it itself.
struct StopServer
{
    int pid;
    FILE* f;
    ~StopServer()
    {
        if (pid > 0)
            ::kill(pid, SIGTERM);
        pclose(f);
    }
};

QTemporaryDir* g_profile_data = nullptr;

// The engine writes into its profile whenever it likes for the rest of the process.
QTemporaryDir* new_profile_folder()
{
    auto* dir = new QTemporaryDir();
    Leak_Guard_Keep_Folder(dir->path().toStdString());
    return dir;
}

// The engine on the run's profile; what its start makes is the process's, not the first asking test's.
bool engine_started()
{
    if (!g_profile_data)
        g_profile_data = new_profile_folder(); // lives for the run: the profile keeps its folder
    return Leak_Guard_Library_Start(
        [] { return Ctl_WebView_Start(g_profile_data->path().toStdString() + "/Edge/"); });
}

struct WebViewTest : ::testing::Test
{
    QTemporaryDir dir;
    static void SetUpTestSuite() { ASSERT_TRUE(engine_started()); }
    String url_of(const char* name)
    {
        return QUrl::fromLocalFile(dir.filePath(name)).toString().toStdString();
    }
};

} // namespace

// The system-information unit reports the engine's generation; only the engine's part of the platform knows
// it.
TEST(WebViewProcess, PreparingTheProcessMakesTheEngineVersionKnown)
{
    EXPECT_EQ(Host_Browser_Version(), String(qWebEngineChromiumVersion()));
    EXPECT_FALSE(Host_Browser_Version().empty());
}

// Threads read the environment while the engine starts (the configuration's fetch runs beside it). A
// variable the engine's start adds grows the environment's array and frees the old one under a reader, which
// then crashes; the start may only change variables that exist.
TEST(WebViewProcess, TheEngineStartsWithoutAddingToTheEnvironment)
{
    const auto names = [] {
        std::vector<std::string> n;
        for (char** e = environ; *e; ++e)
            n.emplace_back(*e, std::strcspn(*e, "="));
        return n;
    };
    char** const array = environ;
    const std::vector<std::string> before = names();
    ASSERT_TRUE(engine_started());
    {
        TWebView view;
        view.resize(200, 100);
        view.show();
        ASSERT_TRUE(wait_for([&] { return view.BrowserCreated(); }));
    }
    std::string added;
    for (const std::string& n : names())
        if (std::find(before.begin(), before.end(), n) == before.end())
            added += n + " ";
    EXPECT_EQ(added, "") << "variables the engine's start added";
    EXPECT_EQ(environ, array) << "the environment's array moved while the engine started";
}

TEST_F(WebViewTest, NavigateBeforeFirstPaintIsIgnored)
{
    TWebView view;
    view.Navigate("about:blank");
    EXPECT_FALSE(view.Busy());
    EXPECT_FALSE(view.BrowserCreated());
}

TEST_F(WebViewTest, NavigateAfterFirstPaintIsCarriedOutOnceTheBrowserExists)
{
    write_file(dir.filePath("a.html"), "<html><body>a</body></html>");
    TWebView view;
    view.resize(400, 300);
    std::vector<bool> completes;
    view.OnDocumentComplete = [&](bool ok) { completes.push_back(ok); };
    view.show();
    ASSERT_TRUE(wait_for([&] { return view.BrowserCreated(); }));
    view.Navigate(url_of("a.html")); // before the after-created notification
    EXPECT_TRUE(view.Busy());
    ASSERT_TRUE(wait_for([&] { return !completes.empty(); }));
    EXPECT_TRUE(completes[0]);
    EXPECT_FALSE(view.Busy());
    EXPECT_NE(view.LocationURL().find("a.html"), String::npos);
}

TEST_F(WebViewTest, CancelledNavigationMakesNoRequestAndRaisesNoCompletion)
{
    // The first page follows a link as soon as it has loaded; the handler cancels it. The second page
    // would record that it was requested by writing a marker title, which must never happen.
    write_file(
        dir.filePath("a.html"),
        "<html><body><a id='go' href='b.html?x=1'>go</a>"
        "<script>window.onload=function(){setTimeout(function(){document.getElementById('go').click();},50);}"
        "</script></body></html>");
    write_file(dir.filePath("b.html"), "<html><body>b</body></html>");
    TWebView view;
    view.resize(400, 300);
    std::vector<bool> completes;
    std::vector<std::pair<String, String>> befores;
    view.OnDocumentComplete = [&](bool ok) { completes.push_back(ok); };
    view.OnBeforeNavigate2 = [&](const String& url, const String& source, bool& cancel) {
        befores.emplace_back(url, source);
        if (url.find("b.html") != String::npos)
            cancel = true;
    };
    view.show();
    ASSERT_TRUE(wait_for([&] { return view.BrowserCreated(); }));
    view.Navigate(url_of("a.html"));
    ASSERT_TRUE(wait_for([&] { return befores.size() >= 2; }));
    QTest::qWait(800); // time for any completion of the cancelled load to arrive
    ASSERT_EQ(befores.size(), 2u);
    EXPECT_TRUE(befores[0].second.empty());                    // asked for by the program
    EXPECT_NE(befores[1].second.find("a.html"), String::npos); // started by page a
    ASSERT_EQ(completes.size(), 1u);
    EXPECT_TRUE(completes[0]);
    EXPECT_NE(view.LocationURL().find("a.html"), String::npos);
}

// Page addresses carry the password: no form of it, not even the salted fingerprint of a visited link, may
// reach a file under the profile.
TEST_F(WebViewTest, AddressesWithThePasswordLeaveNoVisitedLinkOnDisk)
{
    write_file(dir.filePath("home.html"), "<html><body>home</body></html>");
    const String address = url_of("home.html") + "?id=kim&pw=s3cr3tPw";
    TWebView view;
    view.resize(400, 300);
    int completes = 0;
    view.OnDocumentComplete = [&](bool) { ++completes; };
    view.show();
    ASSERT_TRUE(wait_for([&] { return view.BrowserCreated(); }));
    view.Navigate(address);
    ASSERT_TRUE(wait_for([&] { return completes > 0; }));
    view.Navigate(url_of("home.html")); // a second page, so the first is committed to the history
    ASSERT_TRUE(wait_for([&] { return completes > 1; }));
    QTest::qWait(1500); // the table is written from a background task
    int tables = 0;
    QDirIterator it(g_profile_data->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        bool is_table = false;
        EXPECT_TRUE(visited_fingerprints_of(file, QString::fromStdString(address), is_table).empty())
            << file.toStdString();
        tables += is_table;
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(f.readAll().contains("s3cr3tPw")) << file.toStdString();
        }
    }
    RecordProperty("visited_link_tables", tables);
}

// Which frame started a navigation is not told by the runtime: a command counts only when no frame of
// another host can have started it. A page holding such a frame, and a frame navigating itself to a
// command, are refused and reported; the shop page's own command goes to the handler with the page as
// its source.
TEST_F(WebViewTest, CommandsThatAFrameOfAnotherHostMayHaveStartedAreRefused)
{
    nettest::TempDir root;
    // A plain file server (pages as text/html) on 127.0.0.1; "localhost" names another host for the page.
    FILE* server = popen(("exec python3 -u -m http.server 0 --bind 127.0.0.1 --directory '" +
                          root.path.string() + "' 2>/dev/null & echo PID $!")
                             .c_str(),
                         "r");
    ASSERT_NE(server, nullptr);
    int pid = 0, port = 0;
    ASSERT_EQ(std::fscanf(server, "PID %d\n", &pid), 1);
    ASSERT_EQ(std::fscanf(server, "Serving HTTP on 127.0.0.1 port %d", &port), 1);
    StopServer stop{pid, server};
    auto url = [&](const std::string& path) { return "http://127.0.0.1:" + std::to_string(port) + path; };
    const std::string command = url("/PCApp/CmdType=Login&id=a&pw=b&NextURL=Y");
    auto page = [&](const std::string& frame) {
        return "<html><body>" + frame + "<a id='go' href='" + command +
               "'>go</a><script>setTimeout(function(){document.getElementById('go').click();},600);"
               "</script></body></html>";
    };
    std::ofstream(root / "framed.html")
        << page("<iframe src='http://localhost:" + std::to_string(port) + "/inner_plain.html'></iframe>");
    std::ofstream(root / "inner_plain.html") << "<html><body>a frame</body></html>";
    std::ofstream(root / "plain.html") << page("");
    std::ofstream(root / "inner.html")
        << "<html><body>inner<script>location.href='" + command + "';</script></body></html>";
    std::ofstream(root / "self.html") << "<html><body><iframe src='inner.html'></iframe></body></html>";

    TWebView view;
    view.resize(400, 300);
    std::vector<std::pair<String, String>> befores, refused;
    int completes = 0;
    view.IsCommand = [](const String& url) { return url.find("/PCApp/") != String::npos; };
    view.OnBeforeNavigate2 = [&](const String& url, const String& source, bool& cancel) {
        befores.emplace_back(url, source);
        if (url.find("/PCApp/") != String::npos)
            cancel = true;
    };
    view.OnCommandRefused = [&](const String& url, const String& why) { refused.emplace_back(url, why); };
    view.OnDocumentComplete = [&](bool) { ++completes; };
    view.show();
    ASSERT_TRUE(wait_for([&] { return view.BrowserCreated(); }));

    // The runtime's first page over the network now and then never starts loading in a test process;
    // a plain page is loaded first, asked for again until it arrives.
    for (int attempt = 0; attempt < 5 && completes == 0; ++attempt) {
        view.Navigate(url("/inner_plain.html"));
        wait_for([&] { return completes > 0; }, 3000);
    }
    ASSERT_GT(completes, 0);
    view.Navigate(url("/framed.html"));
    ASSERT_TRUE(wait_for([&] { return !refused.empty(); }, 10000));
    EXPECT_NE(refused[0].second.find("localhost"), String::npos) << refused[0].second;
    for (const auto& [url, source] : befores)
        EXPECT_EQ(url.find("/PCApp/"), String::npos) << "the handler heard a command it could not judge";

    view.Navigate(url("/self.html"));
    ASSERT_TRUE(wait_for([&] { return refused.size() >= 2; }, 10000));
    EXPECT_EQ(refused[1].second, "a frame inside the page");

    befores.clear();
    view.Navigate(url("/plain.html"));
    ASSERT_TRUE(wait_for([&] { return befores.size() >= 2; }, 10000));
    EXPECT_NE(befores[1].first.find("/PCApp/"), String::npos);
    EXPECT_NE(befores[1].second.find("/plain.html"), String::npos) << "the page itself started it";
    EXPECT_EQ(refused.size(), 2u);
}

// The runtime now and then starts the first load of a process and never sends its request. A server that
// takes the first request for the page and never answers it stands for that: the page must still arrive,
// asked for once more, with one navigation for the handler and one completion, and no error.
TEST_F(WebViewTest, AFirstRequestThatIsNeverAnsweredIsAskedForOnceMore)
{
    const char* script =
        "import socket,sys\n"
        "s=socket.socket();s.bind(('127.0.0.1',0));s.listen(8)\n"
        "print('PORT',s.getsockname()[1],flush=True)\n"
        "held=[]\n"
        "while True:\n"
        " c,_=s.accept();r=c.recv(65536)\n"
        " if b'/shop.html' in r and not held:\n"
        "  held.append(c);continue\n"
        " b=b'<html><body>late</body></html>'\n"
        " c.sendall(b'HTTP/1.1 200 OK\\r\\nContent-Type: text/html\\r\\nConnection: close\\r\\n'"
        "+b'Content-Length: %d\\r\\n\\r\\n'%len(b)+b);c.close()\n";
    nettest::TempDir root;
    std::ofstream(root / "server.py") << script;
    FILE* server = popen(("exec python3 -u '" + (root / "server.py") + "' & echo PID $!").c_str(), "r");
    ASSERT_NE(server, nullptr);
    int pid = 0, port = 0;
    ASSERT_EQ(std::fscanf(server, "PID %d\n", &pid), 1);
    ASSERT_EQ(std::fscanf(server, "PORT %d", &port), 1);
    StopServer stop{pid, server};

    TWebView view;
    view.resize(400, 300);
    std::vector<bool> completes;
    std::vector<String> befores, errors;
    view.OnBeforeNavigate2 = [&](const String& url, const String&, bool&) { befores.push_back(url); };
    view.OnDocumentComplete = [&](bool ok) { completes.push_back(ok); };
    view.OnError = [&](const String& msg) { errors.push_back(msg); };
    view.show();
    ASSERT_TRUE(wait_for([&] { return view.BrowserCreated(); }));
    // The process's first load may meet the runtime's own stall, which would leave the held request unsent.
    view.Navigate("http://127.0.0.1:" + std::to_string(port) + "/first.html");
    ASSERT_TRUE(wait_for([&] { return !completes.empty(); }, 30000));
    completes.clear();
    befores.clear();
    view.Navigate("http://127.0.0.1:" + std::to_string(port) + "/shop.html");
    ASSERT_TRUE(wait_for([&] { return !completes.empty(); }, 30000));
    QTest::qWait(1000); // time for a late report of the replaced load
    EXPECT_EQ(completes, std::vector<bool>{true});
    EXPECT_EQ(befores.size(), 1u);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(view.Busy());

    // The replaced load's abort was the one dropped: a real failure of the address is still reported.
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    stop.pid = 0;
    view.Navigate("http://127.0.0.1:" + std::to_string(port) + "/shop.html");
    ASSERT_TRUE(wait_for([&] { return completes.size() > 1; }, 9000));
    EXPECT_FALSE(completes[1]);
}

// Without a started runtime the first paint reports the problem once, and navigations do nothing.
TEST(WebViewNoRuntime, FirstPaintReportsEdgeErrorAndNavigateDoesNothing)
{
    if (WV_Loader_Initialized())
        GTEST_SKIP() << "the runtime was started by an earlier test of this process";
    TWebView view;
    view.resize(200, 100);
    std::vector<String> errors;
    view.OnError = [&](const String& msg) { errors.push_back(msg); };
    view.show();
    ASSERT_TRUE(wait_for([&] { return !errors.empty(); }, 5000));
    view.update();
    QTest::qWait(100);
    EXPECT_EQ(errors, (std::vector<String>{"Edge Error"}));
    view.Navigate("about:blank");
    EXPECT_FALSE(view.Busy());
    EXPECT_FALSE(view.BrowserCreated());
}

namespace {

// Set for the copies of the test binary that the first-load test spawns: the page to load, and the folder
// their profiles go in (the test's own, removed with it).
constexpr const char* kFirstLoadUrl = "QN_TEST_WV_FIRST_LOAD_URL";
constexpr const char* kFirstLoadDir = "QN_TEST_WV_FIRST_LOAD_DIR";

// One start of a fresh process: the page shown, the browser made at its first paint, the navigation asked
// for at once and waited for with a pump that answers events as they come, as the shell's start-up does.
// It never returns; exit code 0: loaded at the first asking; 1: loaded only after being asked once more;
// 2: never loaded; 3: no runtime.
[[noreturn]] void first_load_child(const char* address)
{
    const char* dir = std::getenv(kFirstLoadDir);
    QTemporaryDir profile(QString::fromUtf8(dir ? dir : "/tmp") + "/profile-XXXXXX");
    if (!profile.isValid() || !Ctl_WebView_Start(profile.path().toStdString() + "/Edge/"))
        std::_Exit(3);
    QWidget window;
    window.resize(640, 480);
    auto* view = new TWebView(&window);
    view->setGeometry(0, 0, 640, 480);
    bool done = false;
    view->OnDocumentComplete = [&](bool) { done = true; };
    window.show();
    for (int i = 0; i < 200 && !view->BrowserCreated(); ++i) {
        Application_ProcessMessages();
        QThread::msleep(5);
    }
    view->Navigate(address);
    for (int i = 0; i < 101 && view->Busy(); ++i)
        Application_ProcessMessages_Wait(1);
    wait_for([&] { return done; }, 15000);
    std::fflush(nullptr);
    std::_Exit(!done ? 2 : WV_Repeated_Navigations() > 0 ? 1 : 0);
}

} // namespace

// The runtime's first load of a process used to stall now and then until it was asked for once more; each
// start here is a process of its own with a fresh profile, so each meets the first load.
TEST(WebViewFirstLoad, FreshProcessesLoadTheirFirstPageAtTheFirstAsking)
{
    if (const char* address = std::getenv(kFirstLoadUrl))
        first_load_child(address);
    nettest::TempDir root;
    std::ofstream(root / "first.html") << "<html><body>first</body></html>";
    nettest::DemoShop server(root.path.string());
    ASSERT_NE(server.port(), 0);
    const std::string address = std::string(kFirstLoadUrl) + "=" + server.url("/first.html");
    // Each child ends with _Exit, before its run's home is removed: that home is made inside this test's
    // folder.
    std::filesystem::create_directories(root.path / "tmp");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0)
            env.emplace_back(*e);
    env.push_back("TMPDIR=" + (root.path / "tmp").string());
    env.push_back(address);
    env.push_back(std::string(kFirstLoadDir) + "=" + root.path.string());
    std::vector<char*> envp;
    for (auto& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=WebViewFirstLoad.FreshProcessesLoadTheirFirstPageAtTheFirstAsking";
    std::vector<int> codes;
    for (int start = 0; start < 6; ++start) {
        char* argv[] = {self.data(), filter.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        codes.push_back(WIFEXITED(st) ? WEXITSTATUS(st) : -1);
    }
    EXPECT_EQ(codes, std::vector<int>(codes.size(), 0))
        << "0 loaded, 1 asked for once more, 2 never loaded, 3 no runtime";
}

namespace {

constexpr const char* kPlantThread = "QN_TEST_PLANT_THREAD";

// The copy of the test binary that the leak guard's test runs: the engine started and a page's browser made,
// as a web view test has them, then a thread of the test's own left waiting in a call, with no name of its
// own (the hardest kind to tell from the engine's). The guard is to fail the test naming that thread alone.
void plant_thread_child()
{
    ASSERT_TRUE(engine_started());
    {
        TWebView view;
        view.resize(200, 100);
        view.show();
        ASSERT_TRUE(wait_for([&] { return view.BrowserCreated(); }));
    }
    std::printf("sandboxed=%d\n", qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX") ? 1 : 0);
    static int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<pid_t> tid{0};
    std::thread([&tid] {
        tid = ::gettid();
        char c;
        (void)!::read(fds[0], &c, 1); // never written: the thread waits until the process ends
    }).detach();
    while (!tid)
        std::this_thread::yield();
    std::printf("planted=%d\n", int(tid));
    std::fflush(stdout);
}

} // namespace

// The leak guard knows the engine's threads, sandboxed (where one of them waits for the engine's child under
// the program's name) and not, and still fails a test that leaves a thread of its own running, naming it
// and nothing else. Root's engine never runs sandboxed, so there the sandboxed run is one as nobody.
TEST(WebViewLeakGuard, AThreadATestLeavesRunningFailsItBesideTheEngine)
{
    if (std::getenv(kPlantThread))
        return plant_thread_child();
    nettest::TempDir root;
    struct Closer
    {
        std::vector<std::filesystem::path> folders;
        ~Closer()
        {
            for (const auto& p : folders)
                std::filesystem::permissions(p, std::filesystem::perms::others_exec,
                                             std::filesystem::perm_options::remove);
        }
    } closer;
    std::vector<std::filesystem::path>& opened = closer.folders;
    const struct
    {
        const char* name;
        bool sandboxed;
    } runs[] = {{"engine not sandboxed", false}, {"engine sandboxed", true}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        const std::filesystem::path tmp = root.path / (r.sandboxed ? "sandboxed" : "plain");
        std::filesystem::create_directories(tmp);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kPlantThread, "1");
        env.insert("TMPDIR", QString::fromStdString(tmp.string()));
        env.remove("QTWEBENGINE_DISABLE_SANDBOX");
        if (!r.sandboxed)
            env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList args{"--gtest_filter=WebViewLeakGuard.*"};
        if (r.sandboxed && ::geteuid() == 0) {
            // Nobody reaches its run's folder through the folders above it, opened to pass through for the
            // run's length.
            namespace fs = std::filesystem;
            for (fs::path p = tmp.parent_path(); p != p.root_path(); p = p.parent_path())
                if ((fs::status(p).permissions() & fs::perms::others_exec) == fs::perms::none) {
                    fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
                    opened.push_back(p);
                }
            fs::permissions(tmp, fs::perms::all);
            run.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                             QCoreApplication::applicationFilePath()}
                                     << args);
        } else
            run.start(QCoreApplication::applicationFilePath(), args);
        ASSERT_TRUE(run.waitForFinished(120000));
        const std::string out = run.readAll().toStdString();
        EXPECT_NE(run.exitCode(), 0) << out;
        EXPECT_NE(out.find(std::string("sandboxed=") + (r.sandboxed ? "1" : "0")), std::string::npos) << out;
        const size_t planted = out.find("planted=");
        ASSERT_NE(planted, std::string::npos) << out;
        const std::string tid = out.substr(planted + 8, out.find('\n', planted) - planted - 8);
        const size_t told = out.find("WebViewLeakGuard.AThreadATestLeavesRunningFailsItBesideTheEngine left "
                                     "behind threads running:\n  thread " +
                                     tid + " ");
        EXPECT_NE(told, std::string::npos) << out;
        std::string::size_type threads = 0;
        for (size_t at = out.find("\n  thread "); at != std::string::npos;
             at = out.find("\n  thread ", at + 1))
            ++threads;
        EXPECT_EQ(threads, 1u) << "only the planted thread is told:\n" << out;
    }
}
