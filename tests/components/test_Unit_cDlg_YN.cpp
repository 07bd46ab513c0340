// The two yes/no questions: the answer after each way of closing, and the memo text of the second.
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Unit_cDlg_Exit_YN.h"
#include "Unit_cDlg_User_YN.h"

namespace {

// Shows the dialog modally and, from the event loop, does what a user would.
template <class Dlg, class Act> int answer_after(Dlg& dlg, Act act)
{
    dlg.Result_Reset();
    QTimer::singleShot(50, &dlg, [&] { act(dlg); });
    // A press that does not close the dialog fails the test instead of leaving it waiting forever.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &dlg, [&] {
        ADD_FAILURE() << "the dialog stayed open";
        dlg.Close();
    });
    guard.start(5000);
    dlg.ShowModal();
    return dlg.Result_Get();
}

} // namespace

TEST(YesNoDialogs, AnswersFollowTheButtonsAndAnyOtherCloseIsNo)
{
    TForm_cDlg_Exit_YN exit_dlg(nullptr);
    EXPECT_EQ(exit_dlg.size(), QSize(400, 207));
    EXPECT_EQ(answer_after(exit_dlg, [](auto& d) { QTest::mouseClick(d.Btn_Yes, Qt::LeftButton); }), 0);
    EXPECT_EQ(answer_after(exit_dlg, [](auto& d) { QTest::mouseClick(d.Btn_No, Qt::LeftButton); }), 1);
    EXPECT_EQ(answer_after(exit_dlg, [](auto& d) { d.Close(); }), 1);

    TForm_cDlg_User_YN user_dlg(nullptr);
    EXPECT_EQ(user_dlg.Memo_Title->toPlainText(), QStringLiteral("종료 하시겠습니까?"));
    user_dlg.Memo_Title->setPlainText(QStringLiteral("변경된 내용이 있습니다.\n종료하시겠습니까 ?"));
    EXPECT_EQ(answer_after(user_dlg, [](auto& d) { QTest::mouseClick(d.Btn_Yes, Qt::LeftButton); }), 0);
    // Yes once, then shown again and closed without a press: the reset answer No stands.
    EXPECT_EQ(answer_after(user_dlg, [](auto& d) { d.Close(); }), 1);
}
