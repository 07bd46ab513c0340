// Test entry shared by every test executable: a QApplication exists before any test so that widgets,
// painters on QImage and fonts work under the offscreen platform.
//
// Every run gets a home of its own: HOME, the XDG folders and TMPDIR point into one fresh folder that is
// removed when the run ends, so that no test reads or writes the user's real settings, colour profiles or
// brand folders, and temporary folders a test forgets end with the run.
//
// Around every test the leak guard (Leak_Guard.h) fails a test that leaves something behind: environment
// variables, test seams and other globals, queued calls, timers, shown windows, threads, files in that home.
//
// A run whose environment sets QN_TEST_OWN_NAMESPACE (ctest sets it for the entries that end programs by
// name or look for them) goes again inside a process namespace of its own before anything else; where none
// can be made its tests are skipped, never run against the user's desktop (OwnNamespace below).
#include "Leak_Guard.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The updater ends every Quillon of the user, Quillon every Quillon_Update before it writes its own, the
// AI environment ends llama-servers and the chat client starts one only when it sees none running. Run
// beside the user's desktop those tests would end the developer's own programs or another test run's, and
// be misled by them. So such a run starts itself again under unshare in a new pid and mount namespace,
// whose /proc shows the run's own processes alone: as root the two namespaces, otherwise with a user
// namespace in front that maps the user to root inside (the tests make namespaces of their own in it).
class OwnNamespace
{
public:
    static constexpr const char* Wanted = "QN_TEST_OWN_NAMESPACE";
    static constexpr const char* Inside = "QN_TEST_IN_NAMESPACE";

    // Returns only when the tests are to run in this process: inside the namespace, not wanted, or wanted
    // and refused (Refused() then says why). The namespace's first process never returns: it reaps.
    explicit OwnNamespace(char** argv)
    {
        const char* wanted = std::getenv(Wanted);
        if (!wanted || !*wanted)
            return;
        if (std::getenv(Inside)) {
            if (::getpid() == 1) {
                const int code = reap_as_first_process();
                if (code >= 0)
                    std::_Exit(code);
            }
            return;
        }
        std::vector<std::string> command = usable_unshare();
        if (command.empty())
            return;
        std::error_code ec;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        if (ec) {
            m_refused = "the test program's own file is unknown (/proc/self/exe: " + ec.message() + ")";
            return;
        }
        command.insert(command.end(), {"--", self});
        for (char** a = argv + 1; *a; ++a)
            command.push_back(*a);
        std::vector<char*> args;
        for (std::string& c : command)
            args.push_back(c.data());
        args.push_back(nullptr);
        setenv(Inside, "1", 1);
        std::fflush(nullptr);
        ::execvp(args[0], args.data());
        m_refused = std::string("unshare could not be started: ") + std::strerror(errno);
        unsetenv(Inside);
    }

    const std::string& Refused() const { return m_refused; }

private:
    // The first one of the two ways that works here, tried on "true"; empty, with the reason kept, when
    // neither does.
    std::vector<std::string> usable_unshare()
    {
        const std::vector<std::string> common = {"--pid", "--fork", "--mount-proc", "--kill-child"};
        std::vector<std::vector<std::string>> ways;
        if (::geteuid() == 0)
            ways.push_back(common);
        ways.push_back({"--user", "--map-root-user"});
        ways.back().insert(ways.back().end(), common.begin(), common.end());
        std::string said;
        for (std::vector<std::string>& way : ways) {
            way.insert(way.begin(), "unshare");
            std::string out;
            if (tried(way, out))
                return way;
            said += "\n  ";
            for (const std::string& w : way)
                said += w + " ";
            said += "true: " + (out.empty() ? std::string("failed") : out);
        }
        m_refused = "no process namespace of its own can be made on this machine (neither as root nor with "
                    "user namespaces):" +
                    said;
        return {};
    }

    // Whether the command runs "true" to a clean end; out holds what it wrote to its error output.
    static bool tried(const std::vector<std::string>& way, std::string& out)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        std::vector<std::string> command = way;
        command.push_back("true");
        std::vector<char*> args;
        for (std::string& c : command)
            args.push_back(c.data());
        args.push_back(nullptr);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 2);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0)
                ::dup2(null, 1);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        char buf[512];
        ssize_t n = 0;
        while (pid > 0 && (n = ::read(fds[0], buf, sizeof buf)) != 0) {
            if (n > 0 && out.size() < 2000)
                out.append(buf, static_cast<size_t>(n));
            else if (n < 0 && errno != EINTR)
                break;
        }
        ::close(fds[0]);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
            out.pop_back();
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
            return false;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && out.empty())
            out = "no unshare program";
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The namespace's first process adopts every orphan in it, the programs the tests start detached
    // among them; a zombie left unreaped still shows under its name in /proc. So this process runs the
    // tests in a child and reaps every process until that child ends; its end then ends whatever is left
    // in the namespace. The first process gets only the signals it handles: those that would end a run are
    // passed on to the tests (ctest's timeout kills the tree, and unshare's --kill-child this process).
    static int reap_as_first_process()
    {
        std::fflush(nullptr);
        const pid_t run = ::fork();
        if (run < 0) {
            std::perror("fork");
            return 1;
        }
        if (run == 0)
            return -1; // the tests' process
        s_run = run;
        struct sigaction pass = {};
        pass.sa_handler = [](int sig) { ::kill(s_run, sig); };
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
            ::sigaction(sig, &pass, nullptr);
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(-1, &status, 0);
            if (ended == run)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (ended < 0 && errno != EINTR)
                return 1;
        }
    }

    static inline volatile pid_t s_run = 0;
    std::string m_refused;
};

// Skips every test of a run that wanted a namespace and got none, with the reason; under CI, which runs as
// root and always has one, fails them instead, so that a lost namespace cannot hide these tests. Done as
// each test starts, before its fixture's set-up: a skip in a global set-up would count the tests as
// passed, and ctest would report them so.
class NoNamespace : public ::testing::EmptyTestEventListener
{
public:
    explicit NoNamespace(std::string why) : m_why(std::move(why)) {}
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (std::getenv("CI"))
            FAIL() << m_why;
        GTEST_SKIP() << m_why;
    }

private:
    std::string m_why;
};

class TestHome
{
public:
    TestHome()
    {
        const char* t = std::getenv("TMPDIR");
        std::string base = (t && *t == '/') ? t : "/tmp";
        std::string tmpl = base + "/qn_test_home_XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            return;
        m_root = tmpl;
        const std::pair<const char*, const char*> folders[] = {
            {"HOME", "home"},
            // A desktop session's home has its desktop folder; tests that put files there find it made.
            {nullptr, "home/Desktop"},
            {"XDG_CONFIG_HOME", "home/.config"},
            {"XDG_DATA_HOME", "home/.local/share"},
            {"XDG_STATE_HOME", "home/.local/state"},
            {"XDG_CACHE_HOME", "home/.cache"},
            {"XDG_RUNTIME_DIR", "run"},
            {"TMPDIR", "tmp"},
        };
        for (const auto& [name, sub] : folders) {
            const std::filesystem::path p = m_root / sub;
            std::error_code ec;
            std::filesystem::create_directories(p, ec);
            if (name)
                setenv(name, p.c_str(), 1);
        }
        // The runtime folder must be the user's alone, or Qt refuses it and falls back to a shared one.
        ::chmod((m_root / "run").c_str(), 0700);
        // A desktop folder of the home's own, so that nothing resolves to the real user's.
        unsetenv("XDG_DESKTOP_DIR");
    }
    ~TestHome()
    {
        if (m_root.empty())
            return;
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    const std::filesystem::path& Root() const { return m_root; }
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

private:
    std::filesystem::path m_root;
};

} // namespace

int main(int argc, char** argv)
{
    const OwnNamespace own_namespace(argv);
    Leak_Guard_Install_Hooks();
    // Outlives the application, whose shut-down may still write into the profile folders.
    TestHome home;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QN_SOURCE_DIR", QN_SOURCE_DIR_DEFAULT, 0);
    setenv("QN_BUILD_DIR", QN_BUILD_DIR_DEFAULT, 0);
    int rc = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        if (!own_namespace.Refused().empty())
            ::testing::UnitTest::GetInstance()->listeners().Append(new NoNamespace(own_namespace.Refused()));
        if (!home.Root().empty())
            Leak_Guard_Listen(home.Root());
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
