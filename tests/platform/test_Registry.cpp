#include "Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
                ("qn_reg_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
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
    EXPECT_FALSE(std::filesystem::exists(m_dir / "Pelworth" / "HKLM.ini")) << "hives are kept apart";
    // No temporary file is left behind by the atomic write.
    for (auto& e : std::filesystem::directory_iterator(m_dir / "Pelworth"))
        EXPECT_EQ(e.path().string().find(".tmp."), std::string::npos) << e.path();
}

TEST_F(RegistryTest, KeysAndNamesIgnoreCaseAndSeparators)
{
    TRegistry w(HKEY_CURRENT_USER);
    ASSERT_TRUE(w.OpenKey("Software\\Pelworth", true));
    ASSERT_TRUE(w.WriteString("Path", "C=1;[x]%\r\nnext"));
    ASSERT_TRUE(w.WriteInteger("Count", -5));

    TRegistry r(HKEY_CURRENT_USER);
    ASSERT_TRUE(r.OpenKeyReadOnly("\\SOFTWARE\\pelworth\\"));
    EXPECT_EQ(r.ReadString("path"), "C=1;[x]%\r\nnext") << "every byte survives the file format";
    EXPECT_EQ(r.ReadInteger("COUNT"), -5);
    EXPECT_EQ(r.ReadString("Count"), "-5");
    EXPECT_FALSE(r.ReadInteger("Path").has_value());
    EXPECT_FALSE(r.WriteString("x", "y")) << "read-only access";
    EXPECT_TRUE(r.KeyExists("Software")) << "a parent of a created key exists";
    EXPECT_FALSE(r.KeyExists("Software\\Other"));
    EXPECT_FALSE(r.OpenKey("Software\\Other", false));
    EXPECT_FALSE(r.OpenKeyReadOnly("Software\\Other"));

    ASSERT_TRUE(w.WriteString("PATH", "replaced"));
    EXPECT_EQ(r.GetValueNames().size(), 2u) << "a write with another case replaces the value";
    EXPECT_TRUE(w.DeleteValue("path"));
    EXPECT_FALSE(r.ValueExists("Path"));
}

TEST_F(RegistryTest, DamagedLinesAreSkipped)
{
    std::filesystem::create_directories(m_dir / "Pelworth");
    std::ofstream(m_dir / "Pelworth" / "HKCU.ini") << "garbage\n[A\\B]\nno equals\nGood=sz:yes\nBad=zz:1\n"
                                                   << "Num=dword:77\n";
    TRegistry r(HKEY_CURRENT_USER);
    ASSERT_TRUE(r.OpenKeyReadOnly("A\\B"));
    EXPECT_EQ(r.ReadString("Good"), "yes");
    EXPECT_EQ(r.ReadInteger("Num"), 77);
    EXPECT_FALSE(r.ValueExists("Bad"));
}
