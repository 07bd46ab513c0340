#include "Version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

TEST(Version, OurProgramFilesCarryTheWords)
{
    TVersionWords w;
    ASSERT_TRUE(Ver_Read_File(Ver_Module_Path(), w));
    EXPECT_EQ(w.Major, Ver_Major);
    EXPECT_EQ(w.Minor, Ver_Minor);
    EXPECT_EQ(w.Release, Ver_Release);
    EXPECT_EQ(w.Build, Ver_Build);
}

TEST(Version, ForeignAndMissingFilesHaveNone)
{
    TVersionWords w;
    EXPECT_FALSE(Ver_Read_File("/nonexistent/file", w));
    const String path = String(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qn_version_" +
                        std::to_string(::getpid());
    // Made at run time so that this program's own file carries no second marker.
    const String tag = String("\x01QnVersion") + "Words:";
    // The tag alone, or with broken words, is not a version.
    std::ofstream(path, std::ios::binary) << "abc" << tag << "1.2.x.4;" << tag << "99999.1.1.1;";
    EXPECT_FALSE(Ver_Read_File(path, w));
    std::ofstream(path, std::ios::binary) << "lead" << tag << "2.3.4.567;tail";
    ASSERT_TRUE(Ver_Read_File(path, w));
    EXPECT_EQ(w.Major, 2);
    EXPECT_EQ(w.Build, 567);
    ::unlink(path.c_str());
}

// The running program's own file is answered from memory; a copy of it is another file and is read: an exact
// copy gives the same words, a copy whose marker was changed (a newer build put in its place) its own.
TEST(Version, CopiesOfTheRunningProgramAreReadFromTheirOwnBytes)
{
    std::ifstream in(Ver_Module_Path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string tag = std::string("\x01QnVersion") + "Words:";
    const size_t at = bytes.find(tag);
    ASSERT_NE(at, std::string::npos);
    const std::string own = std::to_string(Ver_Major) + "." + std::to_string(Ver_Minor) + "." +
                            std::to_string(Ver_Release) + "." + std::to_string(Ver_Build) + ";";
    ASSERT_EQ(bytes.compare(at + tag.size(), own.size(), own), 0);
    struct Case
    {
        const char* words; // written over the copy's marker
        uint16_t build;
    } cases[] = {{"1.0.0.1;", 1}, {"1.0.0.7;", 7}};
    const String path = String(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/qn_version_copy_" +
                        std::to_string(::getpid());
    for (const Case& c : cases) {
        std::string copy = bytes;
        copy.replace(at + tag.size(), own.size(), c.words);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << copy;
        TVersionWords w;
        ASSERT_TRUE(Ver_Read_File(path, w)) << c.words;
        EXPECT_EQ(w.Build, c.build) << c.words;
    }
    ::unlink(path.c_str());
}
