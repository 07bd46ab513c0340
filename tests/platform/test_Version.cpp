#include "Version.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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
