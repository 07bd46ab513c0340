/*
 * Checks the file queries against a scratch folder named after the process id, then the
 * conversions from Unix time to day numbers and packed DOS dates, with the zone set to UTC so that
 * the expected values are fixed.
 */
#include "FileInfo.h"

#include "Env_Keeper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(FileInfo, StatOfFilesFoldersAndMissingNames)
{
    const fs::path dir = fs::temp_directory_path() / ("qn_fileinfo_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "a.txt") << "hello";
    FileStat st;
    ASSERT_TRUE(GetFileStat((dir / "a.txt").string(), st));
    EXPECT_TRUE(st.Exists);
    EXPECT_FALSE(st.IsDir);
    EXPECT_TRUE(st.IsRegular);
    EXPECT_EQ(st.Size, 5);
    ASSERT_TRUE(GetFileStat(dir.string(), st));
    EXPECT_TRUE(st.IsDir);
    EXPECT_FALSE(st.IsRegular);
    EXPECT_FALSE(GetFileStat((dir / "none").string(), st));
    EXPECT_FALSE(st.Exists);
    EXPECT_FALSE(GetFileStat("", st));
    std::vector<String> names;
    std::ofstream(dir / ".hidden") << "x";
    fs::create_directories(dir / "sub");
    ASSERT_TRUE(ListVisibleFiles(dir.string(), names));
    // The exact match also shows that the dot file and the subfolder are left out.
    EXPECT_EQ(names, std::vector<String>{"a.txt"});
    EXPECT_FALSE(ListVisibleFiles((dir / "none").string(), names));
    fs::remove_all(dir);
}

TEST(FileInfo, DateConversionsInLocalTime)
{
    struct ZoneBack
    {
        EnvKeeper tz{"TZ"};
        ~ZoneBack() { tzset(); }
    } zone_back; // the next test gets the machine's own zone again
    setenv("TZ", "UTC", 1);
    // Changing TZ in the environment is not enough by itself; tzset makes the C library take the
    // new zone over.
    tzset();
    // 2020-02-29 13:45:30 UTC
    const int64_t t = 1582983930;
    // Day 25569 is 1970-01-01, and 18321 whole days later gives 43890.
    EXPECT_NEAR(LocalDateTimeOf(t, 0), 43890.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0, 1e-9);
    const int32_t dos = DosDateTimeOf(t);
    // The year is counted from 1980, so 2020 packs as 40; seconds are halved, so 30 packs as 15.
    EXPECT_EQ((dos >> 25) & 0x7F, 40);
    EXPECT_EQ((dos >> 21) & 0x0F, 2);
    EXPECT_EQ((dos >> 16) & 0x1F, 29);
    EXPECT_EQ((dos >> 11) & 0x1F, 13);
    EXPECT_EQ((dos >> 5) & 0x3F, 45);
    EXPECT_EQ(dos & 0x1F, 15);
    EXPECT_EQ(DosDateTimeOf(0), 0); // 1970 cannot be packed
    EXPECT_NEAR(LocalDateTimeOf(0, 0), 25569.0, 1e-9);
}
