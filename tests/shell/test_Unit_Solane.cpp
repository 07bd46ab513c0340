// The main window's frame: its size on the screen, the page switch and the close question on each page.
#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Unit_Solane.h"
#include "Unit_cDlg_YN_Look.h"
#include "VCL_WebView.h"
#include "WebView.h"

namespace {

// Chromium reads its switches when the application starts, before any test runs.
const bool g_prepared = (WV_Prepare_Process(), true);

// Answers the question that the next close brings up by pressing one of its buttons.
void answer_next_question(bool yes)
{
    QTimer::singleShot(100, [yes] {
        auto* dlg = dynamic_cast<TForm_cDlg_YN*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        QTest::mouseClick(yes ? dlg->Btn_Yes : dlg->Btn_No, Qt::LeftButton);
    });
}

} // namespace

TEST(MainWindow, SizedToTheScreenAndClosedOnlyAfterYes)
{
    static QTemporaryDir* data = new QTemporaryDir(); // the browser profile keeps it for the whole run
    ASSERT_TRUE(Ctl_WebView_Start(data->path().toStdString() + "/Edge/"));
    TForm_Solane form;
    form.OnShowFirst = nullptr; // the frame only: no start-up against a shop
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(form.width(), std::max(800, screen.width() - 10));
    EXPECT_EQ(form.height(), std::max(600, screen.height() - 60));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Page "Web" asks the exit question; No keeps the window.
    answer_next_question(false);
    form.close();
    EXPECT_TRUE(form.isVisible());

    // Page "Editor" asks the two-line question; No keeps it, Yes closes.
    form.Page_Show(1);
    EXPECT_EQ(form.Page_Current(), 1);
    answer_next_question(false);
    form.close();
    EXPECT_TRUE(form.isVisible());
    answer_next_question(true);
    form.close();
    EXPECT_FALSE(form.isVisible());
}
