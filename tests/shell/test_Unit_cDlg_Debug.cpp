// The debug window (the memo's line limit, the memory figure read from the process status) and the
// multi-run warning's layout.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

#include "Unit_cDlg_Debug.h"
#include "Unit_cDlg_MultiRun.h"

// The limit is tested before the new line goes in: at 4000 lines "a" is still added, and at 4001
// the memo is emptied first, so "b" stands alone.
TEST(DebugWindow, MemoIsClearedOnlyPastFourThousandLines)
{
    TForm_cDlg_Debug dlg;
    EXPECT_EQ(dlg.size(), QSize(512, 607));
    EXPECT_TRUE(dlg.Timer->Enabled());
    EXPECT_EQ(dlg.Timer->Interval(), 1000);
    // An empty memo still counts one block, which the first added line fills, so 4000 adds give
    // 4000 blocks.
    dlg.Memo_Dbg->setPlainText(QString());
    for (int i = 0; i < 4000; ++i)
        dlg.Dbg_Add(QString::number(i));
    EXPECT_EQ(dlg.Memo_Dbg->blockCount(), 4000);
    dlg.Dbg_Add(QStringLiteral("a"));
    EXPECT_EQ(dlg.Memo_Dbg->blockCount(), 4001);
    dlg.Dbg_Add(QStringLiteral("b"));
    EXPECT_EQ(dlg.Memo_Dbg->toPlainText(), QStringLiteral("b"));

    bool closed = false;
    dlg.OnFormClose = [&] { closed = true; };
    dlg.show();
    dlg.Close();
    EXPECT_TRUE(closed);
}

TEST(DebugWindow, WorkingSetFromTheStatusFile)
{
    QTemporaryDir dir;
    const String good = dir.filePath("good").toStdString(), bad = dir.filePath("bad").toStdString();
    // Each stream is a temporary, flushed and closed at the end of its statement, before the file
    // is read.
    std::ofstream(good) << "Name:\tQuillon\nVmPeak:\t  900 kB\nVmRSS:\t  2048 kB\nThreads: 4\n";
    std::ofstream(bad) << "Name:\tQuillon\nVmRSS:\t  lots\n";
    EXPECT_EQ(Sys_Mem_Working_Set_From(good), 2048u * 1024);
    EXPECT_EQ(Sys_Mem_Working_Set_From(bad), 0u);
    EXPECT_EQ(Sys_Mem_Working_Set_From(dir.filePath("none").toStdString()), 0u);
    EXPECT_GT(Sys_Mem_Working_Set(), 0u);

    TForm_cDlg_Debug dlg;
    // Called directly, so the test need not wait out the timer's interval.
    dlg.TimerTimer();
    EXPECT_TRUE(dlg.Lbl_Memory->text().startsWith(QStringLiteral("Mem : ")));
    EXPECT_TRUE(dlg.Lbl_Memory->text().endsWith(QStringLiteral("MB")));
}

TEST(MultiRunWarning, ContentStaysCentredWhenTheWindowGrows)
{
    TForm_cDlg_MultiRun dlg;
    EXPECT_EQ(dlg.size(), QSize(422, 138));
    dlg.resize(822, 538);
    // Qt holds back a hidden widget's resize event until it is shown.
    dlg.show();
    // The spare room is halved: (822 - 422) / 2 = 200 across and (538 - 138) / 2 = 200 down.
    EXPECT_EQ(dlg.OP_Center->geometry(), QRect(200, 200, 422, 138));
}
