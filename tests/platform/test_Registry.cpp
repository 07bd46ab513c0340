/*
 * Checks TRegistry and the Reg_Store functions against real INI files on disk. The fixture points
 * XDG_CONFIG_HOME at a scratch folder before a test body runs, so the registry objects built there
 * read and write inside that folder. Some tests write through one object and read through another,
 * while others plant a handmade store file first and then open it. A key has to be opened before
 * its values are used, so the opens are asserted rather than merely expected.
 */
#include "Registry.h"

#include "Env_Keeper.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps simultaneous runs apart and the test name keeps tests within one
        // run apart.
        m_dir = std::filesystem::temp_directory_path() /
                ("qn_reg_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused, so an aborted run may have left this same path behind. The
        // folder is not created here: tests that plant files make it themselves, and the others
        // rely on the first write to do so.
        std::filesystem::remove_all(m_dir);
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    // Built before SetUp runs and destroyed after TearDown, so its lifetime encloses every change
    // the tests make to these two variables.
    EnvKeeper m_env{"XDG_CONFIG_HOME", "HOME"};
    std::filesystem::path m_dir;
};

} // namespace

TEST_F(RegistryTest, HivesAreIniFilesUnderTheBrandFolder)
{
    EXPECT_EQ(Reg_Store_File(HKEY_CURRENT_USER), m_dir.string() + "/Pelworth/HKCU.ini");
    EXPECT_EQ(Reg_Store_File(HKEY_LOCAL_MACHINE), m_dir.string() + "/Pelworth/HKLM.ini");

    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey("\\Software\\AppDataLow\\Pelworth\\", true));
    ASSERT_TRUE(reg.WriteString("ShopID", "1234"));
    ASSERT_TRUE(reg.WriteInteger("Quillon", 11001));
    // Asking for the HKLM path earlier must not create that file either.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "Pelworth" / "HKLM.ini")) << "hives are kept apart";
    // No temporary file is left behind by the atomic write.
    for (auto& e : std::filesystem::directory_iterator(m_dir / "Pelworth"))
        EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
}

TEST_F(RegistryTest, KeysAndNamesIgnoreCaseAndSeparators)
{
    TRegistry w(HKEY_CURRENT_USER);
    ASSERT_TRUE(w.OpenKey("Software\\Pelworth", true));
    // The value holds characters with a meaning in INI syntax, including a line break that would
    // split the entry if stored raw.
    ASSERT_TRUE(w.WriteString("Path", "C=1;[x]%\r\nnext"));
    ASSERT_TRUE(w.WriteInteger("Count", -5));

    TRegistry r(HKEY_CURRENT_USER);
    ASSERT_TRUE(r.OpenKeyReadOnly("\\SOFTWARE\\pelworth\\"));
    EXPECT_EQ(r.ReadString("path"), "C=1;[x]%\r\nnext") << "every byte survives the file format";
    EXPECT_EQ(r.ReadInteger("COUNT"), -5);
    EXPECT_EQ(r.ReadString("Count"), "-5");
    EXPECT_FALSE(r.ReadInteger("Path").has_value());
    EXPECT_FALSE(r.WriteString("x", "y")) << "read-only access";
    // Resolved from the hive root although r has Software\Pelworth open; relative to that key, no
    // such subkey would exist.
    EXPECT_TRUE(r.KeyExists("Software")) << "a parent of a created key exists";
    EXPECT_FALSE(r.KeyExists("Software\\Other"));
    // A failed open leaves the earlier key current: the value count below is still taken from
    // Software\Pelworth.
    EXPECT_FALSE(r.OpenKey("Software\\Other", false));
    EXPECT_FALSE(r.OpenKeyReadOnly("Software\\Other"));

    ASSERT_TRUE(w.WriteString("PATH", "replaced"));
    // The same r sees what w wrote after r was opened, so reads cannot come from a snapshot taken
    // at open. The two names are Path and Count.
    EXPECT_EQ(r.GetValueNames().size(), 2u) << "a write with another case replaces the value";
    EXPECT_TRUE(w.DeleteValue("path"));
    EXPECT_FALSE(r.ValueExists("Path"));
}

TEST_F(RegistryTest, DamagedLinesAreSkipped)
{
    std::filesystem::create_directories(m_dir / "Pelworth");
    // Covers text before any section, a line without an equals sign and an unknown type tag. The
    // dword number is decimal: 77 reads back as 77, not as hexadecimal 119.
    std::ofstream(m_dir / "Pelworth" / "HKCU.ini") << "garbage\n[A\\B]\nno equals\nGood=sz:yes\nBad=zz:1\n"
                                                   << "Num=dword:77\n";
    TRegistry r(HKEY_CURRENT_USER);
    ASSERT_TRUE(r.OpenKeyReadOnly("A\\B"));
    EXPECT_EQ(r.ReadString("Good"), "yes");
    EXPECT_EQ(r.ReadInteger("Num"), 77);
    EXPECT_FALSE(r.ValueExists("Bad"));
}

TEST_F(RegistryTest, AWriteNeverLosesWhatItCouldNotRead)
{
    const auto folder = m_dir / "Pelworth";
    const auto file = folder / "HKCU.ini";
    // Matches the marker anywhere in the name, because more text may follow it.
    auto aside_files = [&] {
        std::vector<std::filesystem::path> out;
        for (auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().find(".unreadable") != std::string::npos)
                out.push_back(e.path());
        return out;
    };
    // A store whose bytes cannot be read (here a folder where the file should be): the write starts a new
    // store, and the old one stays beside it under a time-stamped name.
    std::filesystem::create_directories(file);
    // Finding this file again later shows that the old folder was moved whole, not emptied or
    // recreated.
    std::ofstream(file / "inside") << "kept";
    {
        TRegistry w(HKEY_CURRENT_USER);
        ASSERT_TRUE(w.OpenKey("K", true));
        ASSERT_TRUE(w.WriteString("New", "1"));
    }
    auto aside = aside_files();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(aside[0] / "inside"));
    ASSERT_TRUE(std::filesystem::is_regular_file(file));

    // A store with lines it does not understand keeps a copy of them before the first rewrite.
    std::ofstream(file, std::ios::trunc) << "[K]\nOld=sz:1\nlost line\n";
    {
        TRegistry w(HKEY_CURRENT_USER);
        ASSERT_TRUE(w.OpenKey("K", true));
        ASSERT_TRUE(w.WriteString("New", "2"));
        EXPECT_EQ(w.ReadString("Old"), "1") << "the values it could read are kept";
    }
    aside = aside_files();
    // One is the folder from the first half, the other the new copy. Both can arise within the
    // same second, so their names must differ even then.
    ASSERT_EQ(aside.size(), 2u);
    bool copy_found = false;
    // Directory order is unspecified, so the copy is recognised by being a regular file; the other
    // entry is a folder.
    for (auto& a : aside)
        if (std::filesystem::is_regular_file(a)) {
            std::ifstream in(a);
            std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            copy_found = all.find("lost line") != std::string::npos;
        }
    EXPECT_TRUE(copy_found);
}

TEST_F(RegistryTest, TwiceWrittenNamesAndCommentLikeNames)
{
    std::filesystem::create_directories(m_dir / "Pelworth");
    // [K] and [k] are one key, and A and a one name, so both lines compete for a single value.
    std::ofstream(m_dir / "Pelworth" / "HKCU.ini") << "[K]\nA=sz:first\n[k]\na=sz:last\n";
    TRegistry r(HKEY_CURRENT_USER);
    ASSERT_TRUE(r.OpenKey("K", false));
    EXPECT_EQ(r.ReadString("A"), "last") << "the last value read wins";
    // Opening with false only refuses to create a missing key; unlike OpenKeyReadOnly it still
    // allows writes.
    ASSERT_TRUE(r.WriteString(";note", "semi;colon"));
    EXPECT_EQ(r.GetValueNames().size(), 2u) << "a twice-written name is written back once";
    EXPECT_EQ(r.ReadString(";note"), "semi;colon") << "a name starting with ';' reads back";
    std::ifstream in(m_dir / "Pelworth" / "HKCU.ini");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // No later line may begin with a semicolon, so the name has to be stored in another form. The
    // semicolon inside the value may stay.
    EXPECT_EQ(all.find("\n;"), std::string::npos);
}

TEST_F(RegistryTest, LeftOverTemporariesGoAndNoSharedFallback)
{
    const auto folder = m_dir / "Pelworth";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "HKCU.ini.tmp.999999") << "half";
    TRegistry w(HKEY_CURRENT_USER);
    ASSERT_TRUE(w.OpenKey("K", true));
    ASSERT_TRUE(w.WriteString("A", "1"));
    for (auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();

    // Without HOME and XDG_CONFIG_HOME the store is in the user's home from the user database.
    const char* home = std::getenv("HOME");
    // Copied because the pointer from getenv may not survive the unsetenv below; afterwards it is
    // only tested for null.
    const std::string saved = home ? home : "";
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("HOME");
    // The result is kept and the environment put back before any check, since a failing ASSERT
    // returns at once.
    const String folder_now = Reg_Store_Folder();
    if (home)
        ::setenv("HOME", saved.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    // With start position 0, rfind returns 0 only when the text begins with "/tmp".
    EXPECT_NE(folder_now.rfind("/tmp", 0), 0u) << folder_now;
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(folder_now, std::string(pw->pw_dir) + "/.config/Pelworth/");
}

TEST_F(RegistryTest, AWriteTheDiskCannotTakeKeepsTheStoredValues)
{
    {
        TRegistry w(HKEY_CURRENT_USER);
        ASSERT_TRUE(w.OpenKey("K", true));
        ASSERT_TRUE(w.WriteString("Kept", "before"));
    }
    const auto file = m_dir / "Pelworth" / "HKCU.ini";
    const auto before = std::filesystem::file_size(file);
    // In a child whose files may not grow past the store's present size (the signal for it ignored, so the
    // write fails with EFBIG as on a full disk), a value that makes the store larger.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit is set in a child because an unprivileged process cannot raise a lowered hard
        // limit again.
        const rlimit cap{static_cast<rlim_t>(before), static_cast<rlim_t>(before)};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        TRegistry w(HKEY_CURRENT_USER);
        // For a 40-byte store the cap is 40 and the value alone 160 bytes, so it cannot fit.
        // Leaving through _exit skips TearDown, which would delete the folder the parent still has
        // to inspect.
        const bool written = w.OpenKey("K", true) && w.WriteString("Large", std::string(4 * before, 'x'));
        ::_exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code is meaningful only if the child ended normally rather than by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write was reported as done";
    TRegistry r(HKEY_CURRENT_USER);
    ASSERT_TRUE(r.OpenKey("K", false));
    EXPECT_EQ(r.ReadString("Kept"), "before");
    EXPECT_FALSE(r.ValueExists("Large"));
    for (auto& e : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
}
