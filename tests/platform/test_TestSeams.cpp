/*
 * Sets three environment variables, has them read once, and checks the outcome for whichever kind
 * of build is running. A seam build takes the values over into globals that dialogs and HTTP use;
 * any other build keeps the defaults.
 */
#include "FileDialog.h"
#include "TestSeams.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The tests that start the real programs answer their dialogs through the environment; a build for customers
// must not listen to it.
TEST(TestSeams, TheEnvironmentIsReadOnlyByATestSeamBuild)
{
    ::setenv("QN_DIALOG_AUTOCLOSE_MS", "25", 1);
    ::setenv("QN_HTTP_TIMEOUT_MS", "1500", 1);
    ::setenv("QN_FILE_DIALOG_ANSWER", "/tmp/a.qvr|/tmp/b.jpg", 1);
    Test_Seams_From_Environment();
    ::unsetenv("QN_DIALOG_AUTOCLOSE_MS");
    ::unsetenv("QN_HTTP_TIMEOUT_MS");
    ::unsetenv("QN_FILE_DIALOG_ANSWER");
    if (Test_Seams_Built()) {
        EXPECT_EQ(Dialog_Auto_Close_Ms, 25);
        EXPECT_EQ(Http_Time_Limit_Ms, 1500);
        // Both dialogs draw on one list of answers: the first Execute takes the first name, the
        // second takes the next, whichever dialog asks.
        TFileDialog open(false), save(true);
        EXPECT_TRUE(open.Execute(nullptr));
        EXPECT_EQ(open.FileName, "/tmp/a.qvr");
        EXPECT_TRUE(save.Execute(nullptr));
        EXPECT_EQ(save.FileName, "/tmp/b.jpg");
        EXPECT_TRUE(open.Execute(nullptr));
        EXPECT_EQ(open.FileName, "/tmp/b.jpg") << "every dialog after the last name takes that one";
    } else {
        EXPECT_EQ(Dialog_Auto_Close_Ms, -1);
        EXPECT_EQ(Http_Time_Limit_Ms, 0);
        EXPECT_FALSE(File_Dialog_Answer);
    }
    // These are globals of the whole test program; left set, they would answer or close the
    // dialogs of later tests.
    Dialog_Auto_Close_Ms = -1;
    Http_Time_Limit_Ms = 0;
    File_Dialog_Answer = nullptr;
}
