/*
 * Checks the mappings from version numbers to generation codes, the browser and .NET lookups, the
 * special folders, the start-up that fills Sys_Info, the registry helpers and the list of forms.
 * Tests that change Sys_Info or write registry values use the SysTest fixture, which points the
 * XDG variables into a temporary folder before the test body and restores the global record
 * afterwards. Pure mappings run as plain tests. Sys_Win_Init and Sys_Win_Done belong together: the
 * first creates the measuring bitmap and counts an instance, the second undoes both.
 */
#include "_xSystem_Win.h"

#include "Forms.h"
#include "Graphics.h"
#include "Host.h"
#include "Registry.h"
#include "VCL_Debug.h"
#include "Version.h"

#include "Env_Keeper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every XDG folder of the test in a fresh temporary tree.
class SysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process number and the test's name make the folder unique, so tests running side by
        // side do not share one. Leftovers of the same name are removed first.
        m_dir = fs::temp_directory_path() / ("qn_sys_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
            fs::path p = m_dir / v;
            fs::create_directories(p);
            ::setenv(v, p.c_str(), 1);
        }
        m_saved_os = Sys_Info.OS;
        m_saved_hive = Sys_Info.Registry_Hive;
        m_saved_info = Sys_Info; // the start-up points the brand folders into this test's folder
    }
    void TearDown() override
    {
        Sys_Info = m_saved_info;
        Sys_Info.OS = m_saved_os;
        Sys_Info.Registry_Hive = m_saved_hive;
        Log_Reset(); // the start-up points the early log at the program's folder
        fs::remove_all(m_dir);
    }
    // As a member it is built before SetUp overwrites these variables and destroyed after TearDown
    // has run.
    EnvKeeper m_env{"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};
    fs::path m_dir;
    uint8_t m_saved_os = 0;
    HKEY m_saved_hive = 0;
    TSysInfo m_saved_info;
};

} // namespace

TEST(SysOS, VersionMappings)
{
    struct Case
    {
        uint32_t major, minor, build;
        uint8_t code;
    };
    // Pairs outside the known ones, such as 5.2, 6.4 or 11.0, give 0. The build number matters for
    // 10.0: 19045 is code 13, while 22000 and 22631 are 14. Some versions share a code, as 6.2 and
    // 6.3 do with 12.
    const Case cases[] = {{3, 51, 0, 5}, {3, 50, 0, 0},      {4, 0, 0, 5},       {4, 10, 0, 3},
                          {4, 90, 0, 4}, {5, 0, 0, 6},       {5, 1, 0, 7},       {5, 2, 0, 0},
                          {6, 0, 0, 9},  {6, 1, 0, 11},      {6, 2, 0, 12},      {6, 3, 0, 12},
                          {6, 4, 0, 0},  {10, 0, 19045, 13}, {10, 0, 22631, 14}, {10, 0, 22000, 14},
                          {11, 0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Sys_OS_Code(c.major, c.minor, c.build), c.code)
            << c.major << "." << c.minor << "." << c.build;

    // The older query takes a platform but no build, so 10.0 gives 13 with nothing to tell 14
    // apart. An unknown version gives 11 here, not 0: see 6.5 and the unknown platform below.
    EXPECT_EQ(Sys_OS_Code_Legacy(osWinNT, 5, 2), 8) << "5.2 is known only to the older query";
    EXPECT_EQ(Sys_OS_Code_Legacy(osWinNT, 10, 0), 13);
    EXPECT_EQ(Sys_OS_Code_Legacy(osWinNT, 4, 0), 5);
    EXPECT_EQ(Sys_OS_Code_Legacy(osWinNT, 6, 5), 11);
    EXPECT_EQ(Sys_OS_Code_Legacy(osWin9x, 4, 10), 3);
    EXPECT_EQ(Sys_OS_Code_Legacy(osWin9x, 5, 0), 11);
    EXPECT_EQ(Sys_OS_Code_Legacy(osWin32s, 3, 1), 1);
    EXPECT_EQ(Sys_OS_Code_Legacy(osOther, 1, 0), 11);

    EXPECT_EQ(Sys_OS_Version(), 14) << "this platform answers the newest generation";
    EXPECT_EQ(Sys_OS_Name(14), "Win11");
    // Code 0 has a name of its own, but 1 and 15 give an empty text, so an empty name does not
    // mean code 0.
    EXPECT_EQ(Sys_OS_Name(0), "Unknown");
    EXPECT_EQ(Sys_OS_Name(1), "");
    EXPECT_EQ(Sys_OS_Name(15), "");
    EXPECT_FALSE(Sys_OS_Real_Name().empty());
}

TEST(SysIE, GenerationFromTheVersionTexts)
{
    EXPECT_EQ(Sys_IE_Code("9.11.19041.0", "11.0.19041.0"), 6) << "svcVersion wins";
    EXPECT_EQ(Sys_IE_Code("8.0.6001", ""), 3);
    // A major number above 11 stays at generation 6, while 5.5 lies below the known range and
    // gives 0.
    EXPECT_EQ(Sys_IE_Code("14.0", ""), 6);
    EXPECT_EQ(Sys_IE_Code("5.5", ""), 0);
    EXPECT_EQ(Sys_IE_Code("9", ""), 0) << "a text without '.' is ignored";
    // The second text is not empty, so it is used although it cannot be read, and 7.0 is not tried
    // in its place.
    EXPECT_EQ(Sys_IE_Code("7.0", "x.1"), 0) << "an unreadable major number counts as 0";
}

// The engine's version is known only in a program that carries the engine; without one the generation is 0.
TEST_F(SysTest, BrowserGenerationComesFromTheEngine)
{
    // The version is kept for the whole process, so it is saved here and put back for the tests
    // that follow.
    const String saved = Host_Browser_Version();
    Host_Set_Browser_Version("102.0.5005.177");
    // 102 is far above 11 and ends in the same top generation.
    EXPECT_EQ(Sys_IE_Version(), 6);
    Host_Set_Browser_Version("");
    EXPECT_EQ(Sys_IE_Version(), 0);
    Host_Set_Browser_Version(saved);
}

TEST_F(SysTest, BrowserEmulationValue)
{
    const char* key =
        "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
    EXPECT_EQ(Sys_IE_Emulation_Get("/opt/Pelworth/Quillon"), 0) << "missing key";
    TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(key, true));
    // The value is named after the last part of the program's path, which is why the full path
    // below finds "Quillon".
    ASSERT_TRUE(reg.WriteInteger("Quillon", 11000));

    EXPECT_EQ(Sys_IE_Emulation_Get("/opt/Pelworth/Quillon"), 6);
    EXPECT_TRUE(Sys_IE_Emulation_Set("/opt/Pelworth/Quillon", 6));
    // A write for generation 6 would store 11001, as the table below shows, so the 11000 still
    // standing proves that nothing was written.
    EXPECT_EQ(reg.ReadInteger("Quillon"), 11000) << "an equal generation is not written again";
    // Codes outside 2 to 6 are refused, and the stored value stays as it was.
    EXPECT_FALSE(Sys_IE_Emulation_Set("/opt/Pelworth/Quillon", 1));
    EXPECT_FALSE(Sys_IE_Emulation_Set("/opt/Pelworth/Quillon", 7));
    EXPECT_EQ(reg.ReadInteger("Quillon"), 11000);

    // Each code differs from the one stored just before it, so no write is skipped as equal: 6 is
    // replaced by 2 first and comes back last.
    const std::pair<uint8_t, int32_t> writes[] = {{2, 7000}, {3, 8888}, {4, 9999}, {5, 10001}, {6, 11001}};
    for (auto [code, value] : writes) {
        EXPECT_TRUE(Sys_IE_Emulation_Set("Quillon", code));
        EXPECT_EQ(reg.ReadInteger("Quillon"), value);
    }
    ASSERT_TRUE(reg.WriteString("Other", "11001"));
    EXPECT_EQ(Sys_IE_Emulation_Get("Other"), 0) << "only a 32-bit integer value counts";
}

TEST_F(SysTest, DotNetFromTheMachineStore)
{
    EXPECT_EQ(Sys_DotNet_Version().Major, 0);
    TRegistry reg(HKEY_LOCAL_MACHINE);
    // Opening with true creates the key. Its presence alone is enough for version 2; no value is
    // written.
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727", true));
    EXPECT_EQ(Sys_DotNet_Version().Major, 2);
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", true));
    ASSERT_TRUE(reg.WriteInteger("Release", 378758));
    // The v2 key is still there, so this also shows that version 4 is preferred. Its minor and
    // patch numbers come from Release: 378758 means 4.5.1.
    TDotNetVersion v = Sys_DotNet_Version();
    EXPECT_EQ(v.Major, 4);
    EXPECT_EQ(v.Minor, 5);
    EXPECT_EQ(v.Patch, 1);
    EXPECT_EQ(v.Release, 378758);
    ASSERT_TRUE(reg.WriteInteger("Release", 528040));
    EXPECT_EQ(Sys_DotNet_Version().Patch, 2);
}

TEST_F(SysTest, SpecialFoldersFollowTheGeneration)
{
    Sys_Info.OS = 7; // an older generation: the brand's folders sit with the installed programs
    // Kinds 7 and 8 are the ones that depend on the generation: with code 7 both fall together
    // with kind 2.
    EXPECT_EQ(Sys_Special_Folder(7), Sys_Special_Folder(2));
    EXPECT_EQ(Sys_Special_Folder(8), Sys_Special_Folder(2));
    // With no generation set (a tool or a test program never runs the start) the folders are this system's,
    // never an older one's: the folder under /opt is shared by every user of the machine.
    for (uint8_t os : {uint8_t(14), uint8_t(0)}) {
        Sys_Info.OS = os;
        EXPECT_EQ(Sys_Special_Folder(7), (m_dir / "XDG_DATA_HOME").string() + "/") << int(os);
        EXPECT_EQ(Sys_Special_Folder(8), (m_dir / "XDG_STATE_HOME").string() + "/") << int(os);
    }
    for (uint8_t k = 0; k <= 8; ++k) {
        String f = Sys_Special_Folder(k);
        // The check must stop the test on an empty text, because back() on an empty string is
        // undefined.
        ASSERT_FALSE(f.empty()) << int(k);
        // The closing slash is part of the contract: callers append a name without adding a
        // separator.
        EXPECT_EQ(f.back(), '/') << int(k);
    }
    EXPECT_EQ(Sys_Special_Folder(6), fs::path(Ver_Module_Path()).parent_path().string() + "/");
    // 9 is the first kind past the last one and gives an empty text, without a slash.
    EXPECT_EQ(Sys_Special_Folder(9), "");
}

TEST_F(SysTest, StartUpFillsTheRecordAndCountsTheInstance)
{
    const String saved_engine = Host_Browser_Version();
    Host_Set_Browser_Version("102.0.5005.177"); // what the engine's part tells in the main program
    // 42 stands in for the window handle and is looked for again in the instance's view below.
    Sys_Win_Init(42);
    // The engine's version can be put back at once, because the start-up has already turned it
    // into Sys_Info.IE.
    Host_Set_Browser_Version(saved_engine);
    EXPECT_EQ(Sys_Info.OS, 14);
    EXPECT_EQ(Sys_Info.IE, 6);
    EXPECT_FALSE(Sys_Info.IE_Protected) << "no protected-mode library on the newest generation";
    EXPECT_EQ(Sys_Info.Registry_Hive, HKEY_CURRENT_USER);
    EXPECT_EQ(Sys_Info.Registry, "\\Software\\AppDataLow\\Pelworth\\");
    EXPECT_EQ(Sys_Info.Path_Root, (m_dir / "XDG_DATA_HOME" / "Pelworth").string() + "/");
    EXPECT_EQ(Sys_Info.Path_Common, Sys_Info.Path_Root + "Common/");
    EXPECT_EQ(Sys_Info.Path_User, (m_dir / "XDG_STATE_HOME" / "Pelworth").string() + "/");
    // The start-up creates the three folders as well as naming them.
    for (const String* p : {&Sys_Info.Path_Root, &Sys_Info.Path_Common, &Sys_Info.Path_User})
        EXPECT_TRUE(fs::is_directory(*p)) << *p;
    // The folder ends in a slash and the name keeps its extension, so the two join to the full
    // path again.
    EXPECT_EQ(Sys_Info.Exe_Folder + Sys_Info.Exe_Name, App_Module_Path());
    EXPECT_EQ(Sys_Info.Exe_Kind, 0);
    ASSERT_NE(Sys_Measure_Bitmap, nullptr);
    EXPECT_EQ(Sys_Measure_Bitmap->Width(), 10);
    EXPECT_EQ(Sys_Measure_Bitmap->PixelFormat(), pf32bit);

    EXPECT_TRUE(App_Version.Valid);
    EXPECT_EQ(App_Version.VersionText, "Ver 1.0.0 Build 1");
    EXPECT_EQ(App_Version.FullText, "1.0.0.1");
    EXPECT_EQ(App_Version.ShortText, "1.0.0");
    EXPECT_EQ(App_Version.BuildText, "1");
    // Only the shape is checked, as the date itself depends on the program file.
    EXPECT_TRUE(std::regex_match(App_Version.DateText, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    EXPECT_DOUBLE_EQ(Sys_Null_Date, 25619.0);

    EXPECT_EQ(App_Instance_Count(), 1);
    ASSERT_NE(App_Instance.View, nullptr);
    EXPECT_EQ(App_Instance.View->Window, 42u);
    Sys_Win_Done();
    EXPECT_EQ(App_Instance_Count(), 0);
    // The pointer is cleared as well as the bitmap released, so a later user can see that it is
    // gone.
    EXPECT_EQ(Sys_Measure_Bitmap, nullptr);
}

TEST(SysVersion, FileWithoutVersionKeepsTheDefaults)
{
    const String path = "/tmp/qn_nover_" + std::to_string(::getpid());
    std::ofstream(path) << "plain text";
    TAppVersion v;
    // Set beforehand to show that a failed read clears it, along with the texts going back to
    // their zero defaults.
    v.Valid = true;
    App_Version_Read(path, v);
    EXPECT_FALSE(v.Valid);
    EXPECT_EQ(v.VersionText, "Ver 0.0.0 Build 0");
    EXPECT_EQ(v.FullText, "0.0.0.0");
    EXPECT_EQ(v.ShortText, "0.0.0");
    EXPECT_EQ(v.BuildText, "0");
    EXPECT_GT(v.ReadTime, 40000.0);
    ::unlink(path.c_str());
}

TEST_F(SysTest, RegistryValuesUnderTheApplicationHive)
{
    // No start-up runs in this test, so the hive has to be chosen by hand before the helpers are
    // called.
    Sys_Info.Registry_Hive = HKEY_CURRENT_USER;
    const String key = "\\Software\\AppDataLow\\Pelworth\\";
    // A missing value reads as an empty text, the same as an empty one; Sys_Reg_Value_Exists does
    // not tell those two apart either, since it ignores blank values.
    EXPECT_EQ(Sys_Reg_Read(key, "ShopID"), "");
    EXPECT_TRUE(TRegistry(HKEY_CURRENT_USER).KeyExists(key)) << "reading creates the key";
    EXPECT_FALSE(Sys_Reg_Value_Exists(key, "ShopID"));
    ASSERT_TRUE(Sys_Reg_Write(key, "ShopID", "  "));
    EXPECT_FALSE(Sys_Reg_Value_Exists(key, "shopid")) << "a blank value does not count";
    ASSERT_TRUE(Sys_Reg_Write(key, "ShopID", "1234"));
    // The value was written as "ShopID", so names are compared without regard to case.
    EXPECT_TRUE(Sys_Reg_Value_Exists(key, "shopid"));
    EXPECT_EQ(Sys_Reg_Read(key, "ShopID"), "1234");
    EXPECT_FALSE(Sys_Reg_Value_Exists("\\Software\\Missing\\", "ShopID"));
}

TEST(SysTexts, StampsAndMachineFacts)
{
    EXPECT_TRUE(std::regex_match(Sys_Time_Stamp(), std::regex(R"(\d{4}_\d{6})"))) << Sys_Time_Stamp();
    EXPECT_TRUE(std::regex_match(Sys_Clock_Text(), std::regex(R"(\d\d:\d\d:\d\d \d\d)"))) << Sys_Clock_Text();
    std::smatch m;
    String ram = Sys_RAM_Text();
    // The match keeps iterators into the text, so the text has to live in a variable for m[1] to
    // stay valid below.
    ASSERT_TRUE(std::regex_match(ram, m, std::regex(R"((\d+)MB)"))) << ram;
    EXPECT_LE(std::stoi(m[1]), 4096) << "the 32-bit memory status stops at 4 GB";
    EXPECT_FALSE(Sys_Computer_Name().empty());
    EXPECT_GT(Sys_Screen_Bits(), 0);
    // The kind follows from the last extension in either case: exe gives 1, ocx gives 2, and a
    // name without one gives 0.
    EXPECT_EQ(App_Exe_Kind("/x/Setup.exe"), 1);
    EXPECT_EQ(App_Exe_Kind("c:\\x\\Viewer.OCX"), 2);
    EXPECT_EQ(App_Exe_Kind("/opt/Pelworth/Quillon"), 0);
    EXPECT_EQ(App_Exe_Kind("/my.exe.d/tool"), 0) << "only the extension counts";
}

TEST(SysForms, ListHoldsAtMost199FormsAndForgetsDeletedOnes)
{
    // The test owns the forms; the list is given plain pointers, so it depends on hearing about
    // each deletion.
    std::vector<std::unique_ptr<TForm>> forms;
    for (int i = 0; i < 250; ++i) {
        forms.push_back(std::make_unique<TForm>());
        App_Form_Register(forms.back().get());
    }
    // 250 forms were offered and the list took the first 199; the other 51 were left out without
    // an error.
    EXPECT_EQ(App_Form_Count(), 199);
    // Positions count from 0, so 198 is the last one filled, and a position past it gives null.
    EXPECT_EQ(App_Form(198), forms[198].get());
    EXPECT_EQ(App_Form(199), nullptr);
    forms[5].reset();
    forms[240].reset(); // never listed
    // Form 5 was listed and form 240 was not, so the count falls by one, from 199 to 198.
    EXPECT_EQ(App_Form_Count(), 198);
    EXPECT_EQ(App_Form(4), forms[4].get());
    EXPECT_EQ(App_Form(5), forms[6].get()) << "the later forms close up";
    // The last position became free when the later forms moved down.
    EXPECT_EQ(App_Form(198), nullptr);
    // Destroying the forms empties the list without any call to it, and the unlisted ones among
    // them do no harm to the count.
    forms.clear();
    EXPECT_EQ(App_Form_Count(), 0);
}
