// Test entry shared by every test executable: a QApplication exists before any test so that widgets,
// painters on QImage and fonts work under the offscreen platform.
//
// Every run gets a home of its own: HOME, the XDG folders and TMPDIR point into one fresh folder that is
// removed when the run ends, so that no test reads or writes the user's real settings, colour profiles or
// brand folders, and temporary folders a test forgets end with the run.
//
// Around every test the leak guard (Leak_Guard.h) fails a test that leaves something behind: environment
// variables, test seams and other globals, queued calls, timers, shown windows, threads, files in that home.
#include "Leak_Guard.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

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
        if (!home.Root().empty())
            Leak_Guard_Listen(home.Root());
        rc = RUN_ALL_TESTS();
    }
    return rc;
}
