/*
 * Drives the message box functions in two ways: through the answer hook, which receives the call
 * and supplies the result without a box, and through real modal boxes that are closed by the
 * automatic delay or by a timer running inside the box's own event loop. The hook, the delay and
 * the language are global state shared by the tests, so each test sets what it depends on and puts
 * back what it changed.
 */
#include "Forms.h"
#include "MessageBox.h"
#include "TestSeams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

// Shown for real under the offscreen platform and closed by the unattended-run delay with the default button.
TEST(MessageBox, ShownBoxAnswersItsDefaultButton)
{
    // Without a hook the box is really shown; the delay then closes it with its default button,
    // the first one unless MB_DEFBUTTON2 picks the second.
    Msg_Box_Answer = nullptr;
    Dialog_Auto_Close_Ms = 30;
    EXPECT_EQ(MessageBoxW(0, u"정보", u"Info.", MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_EQ(MessageBoxW(0, u"Delete?", u"Question", MB_YESNO), IDYES);
    EXPECT_EQ(MessageBoxW(987654, u"Delete?", u"Question", MB_YESNO | MB_DEFBUTTON2), IDNO)
        << "an unknown owner handle gives a box without owner";
    EXPECT_EQ(MessageBoxA(0, "Invalid Handle", "Info.", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    Dialog_Auto_Close_Ms = -1;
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
    // The delay has to be well above the 20 ms of the read below, or the box would be gone before
    // its text is taken.
    Dialog_Auto_Close_Ms = 200;
    QString shown;
    // Read the text of the box while it is open.
    QTimer::singleShot(20, [&shown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            shown = box->text();
    });
    EXPECT_EQ(MessageBoxW(0, u"one\rtwo\r\nthree", u"Info.", MB_OK), IDOK);
    Dialog_Auto_Close_Ms = -1;
    // A lone carriage return becomes one line break, and the pair of carriage return and line feed
    // also becomes one, not two.
    EXPECT_EQ(shown, QStringLiteral("one\ntwo\nthree"));
}

// Both kinds of box label their buttons in the current language: the texts are read off the shown box.
TEST(MessageBox, ButtonsSpeakTheCurrentLanguage)
{
    Msg_Box_Answer = nullptr;
    // No automatic close here: the box stays until the poll has read its buttons and closed it.
    Dialog_Auto_Close_Ms = -1;
    struct Case
    {
        uint8_t Language;
        QStringList YesNo;
        QString Ok;
    };
    const Case cases[] = {
        {4, {"예", "아니요"}, "확인"}, {0, {"Yes", "No"}, "OK"},  {3, {"はい", "いいえ"}, "OK"},
        {2, {"是", "否"}, "確定"},     {1, {"是", "否"}, "确定"},
    };
    EXPECT_EQ(Msg_Box_Language(), 4) << "the program starts in Korean";
    for (const Case& c : cases) {
        Msg_Box_Set_Language(c.Language);
        QStringList seen;
        auto read_and_close = [&seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The timer may fire before the box is up; false keeps the poll running for another
            // try.
            if (!box)
                return false;
            for (QAbstractButton* b : box->buttons())
                seen << b->text();
            box->done(0);
            return true;
        };
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (read_and_close())
                poll.stop();
        });
        poll.start();
        MessageBoxW(0, u"?", u"t", MB_YESNO);
        QStringList yes_no = seen;
        seen.clear();
        // The poll stopped itself after the first box, so it has to be started again for the
        // second.
        poll.start();
        Msg_Box("text", "title", miInformation);
        // Both lists are sorted because the order of the buttons is not what is tested.
        yes_no.sort();
        QStringList want = c.YesNo;
        want.sort();
        EXPECT_EQ(yes_no, want) << int(c.Language);
        EXPECT_EQ(seen, QStringList{c.Ok}) << int(c.Language);
    }
    // The last case left language 1 in place, so that is what the refused value 9 must leave.
    Msg_Box_Set_Language(9);
    EXPECT_EQ(Msg_Box_Language(), 1) << "an unknown language keeps the current one";
    Msg_Box_Set_Language(4);
}

// Qt's own dialogs (their standard buttons, the file dialog) speak the language the program is set to.
TEST(MessageBox, QtsOwnDialogsFollowTheLanguage)
{
    const struct
    {
        uint8_t Language;
        const char* Cancel;
    } cases[] = {{4, "취소"}, {3, "キャンセル"}, {0, "Cancel"}, {1, "取消"}, {4, "취소"}};
    // Korean comes last again, so the check after the loop and the tests that follow find the
    // program's starting language.
    for (const auto& c : cases) {
        Msg_Box_Set_Language(c.Language);
        // Built anew after every language change, since the button takes its text when it is
        // created. The ampersand removed below only marks the shortcut key.
        QDialogButtonBox box(QDialogButtonBox::Cancel);
        EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&'), QString::fromUtf8(c.Cancel))
            << int(c.Language);
    }
    // Qt returns the source text when it finds no translation, so any other text proves that one
    // is installed.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"))
        << "the file dialog speaks Korean too";
}

TEST(MessageBox, TheOkBoxTakesTheOnePath)
{
    std::vector<TMsgBoxCall> calls;
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        calls.push_back(c);
        return IDOK;
    };
    const struct
    {
        TMsgIcon icon;
        uint32_t flag;
    } cases[] = {{miInformation, MB_ICONINFORMATION}, {miWarning, MB_ICONWARNING}, {miError, MB_ICONERROR}};
    for (const auto& c : cases)
        Msg_Box("빈 문서입니다.", "오류", c.icon);
    Msg_Box_Answer = nullptr;
    // Stops here on a wrong count, since the loop below indexes three entries.
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].Flags, MB_OK | cases[i].flag);
        EXPECT_EQ(calls[i].Owner, 0u);
        EXPECT_EQ(calls[i].Text, u"빈 문서입니다.");
        EXPECT_EQ(calls[i].Caption, u"오류");
    }
}
