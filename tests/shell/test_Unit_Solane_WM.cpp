// The main window under a real window manager: maximise and restore through the top bar's buttons and by
// a double click on the bar, driven by real pointer events. Runs only inside tests/shell/wm_check.sh, which
// starts Xvfb and openbox; the pictures after maximise and after restore go into the build folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "Unit_Solane.h"
#include "VCL_WebView.h"
#include "WebView.h"
#include "Web_View_Start.h"

namespace {

const bool g_prepared = (WV_Prepare_Process(), true);

bool wait_until(const std::function<bool()>& pred, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QTest::qWait(50);
    QTest::qWait(300); // the manager's last configure settles
    return pred();
}

// A click as the X server delivers it, so that the window manager sees it as well.
void real_click(QWidget* w, QPoint at, int clicks)
{
    const QPoint g = w->mapToGlobal(at);
    QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(g.x()), QString::number(g.y()),
                                  "click", "--repeat", QString::number(clicks), "--delay", "80", "1"});
}

void picture(const QString& name)
{
    const QString dir = QString::fromLocal8Bit(qgetenv("QN_WM_PICTURES"));
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(shot.save(QDir(dir).filePath(name))) << name.toStdString();
}

} // namespace

TEST(WindowManager, MaximiseAndRestoreByButtonAndByDoubleClickOnTheBar)
{
    if (qgetenv("QN_WM_TEST") != "1" || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs Xvfb with openbox (tests/shell/wm_check.sh)";
    ASSERT_TRUE(web_view_started());
    TForm_Solane form;
    form.OnShowFirst = nullptr; // the frame only: no start-up against a shop
    form.OnCloseQuery = nullptr;
    form.resize(1200, 700);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::qWait(500);
    const QRect normal = form.geometry();
    const QRect work = form.screen()->availableGeometry();
    ASSERT_NE(normal, work);

    auto centre = [](QWidget* w) { return w->rect().center(); };
    // Maximise button, then the restore button that takes its place.
    real_click(form.Btn_Menu_Size_Maximize, centre(form.Btn_Menu_Size_Maximize), 1);
    EXPECT_TRUE(wait_until([&] { return form.geometry() == work; }))
        << "maximised to " << form.geometry().width() << "x" << form.geometry().height();
    EXPECT_TRUE(form.Btn_Menu_Size_Normal->isVisible());
    picture("wm-maximised.png");
    real_click(form.Btn_Menu_Size_Normal, centre(form.Btn_Menu_Size_Normal), 1);
    EXPECT_TRUE(wait_until([&] { return form.geometry().size() == normal.size(); }))
        << "restored to " << form.geometry().width() << "x" << form.geometry().height();
    EXPECT_TRUE(form.Btn_Menu_Size_Maximize->isVisible());
    picture("wm-restored.png");

    // A double click on an empty part of the bar maximises; another one restores.
    // An empty part of the bar: between the shop label and the first AI button, with nothing on it.
    const QPoint empty((form.Lbl_ShopID->geometry().right() + form.Btn_Menu_AI_Gen->x()) / 2, 20);
    ASSERT_EQ(form.OP_Top->childAt(empty), nullptr);
    real_click(form.OP_Top, empty, 2);
    EXPECT_TRUE(wait_until([&] { return form.geometry() == work; }))
        << "after a double click " << form.geometry().width() << "x" << form.geometry().height();
    real_click(form.OP_Top, empty, 2);
    EXPECT_TRUE(wait_until([&] { return form.geometry().size() == normal.size(); }))
        << "after the second double click " << form.geometry().width() << "x" << form.geometry().height();
}
