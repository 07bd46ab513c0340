#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>

// Shown for real under the offscreen platform and closed by the unattended-run delay with the default button.
TEST(MessageBox, ShownBoxAnswersItsDefaultButton)
{
    Msg_Box_Answer = nullptr;
    ::setenv("QN_DIALOG_AUTOCLOSE_MS", "30", 1);
    EXPECT_EQ(MessageBoxW(0, u"정보", u"Info.", MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_EQ(MessageBoxW(0, u"Delete?", u"Question", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxW(987654, u"Delete?", u"Question", MB_YESNO | MB_DEFBUTTON2), IDNO)
        << "an unknown owner handle gives a box without owner";
    EXPECT_EQ(MessageBoxA(0, "Invalid Handle", "Info.", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    ::unsetenv("QN_DIALOG_AUTOCLOSE_MS");
}

TEST(MessageBox, AnswerHookSeesTheCall)
{
    TMsgBoxCall seen{};
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        seen = c;
        return IDRETRY;
    };
    EXPECT_EQ(MessageBoxA(7, "\xBF\xC0\xB7\xF9", "x", MB_RETRYCANCEL), IDRETRY); // "오류" in code page 949
    EXPECT_EQ(seen.Owner, 7u);
    EXPECT_EQ(seen.Text, u"오류");
    EXPECT_EQ(seen.Flags, MB_RETRYCANCEL);
    Msg_Box_Answer = nullptr;
}

TEST(MessageBox, CarriageReturnsBreakTheShownLines)
{
    Msg_Box_Answer = nullptr;
    ::setenv("QN_DIALOG_AUTOCLOSE_MS", "200", 1);
    QString shown;
    // Read the text of the box while it is open.
    QTimer::singleShot(20, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            shown = box->text();
    });
    EXPECT_EQ(MessageBoxW(0, u"one\rtwo\r\nthree", u"Info.", MB_OK), IDOK);
    ::unsetenv("QN_DIALOG_AUTOCLOSE_MS");
    EXPECT_EQ(shown, QStringLiteral("one\ntwo\nthree"));
}
