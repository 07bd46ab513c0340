// The main window's frame: its size on the screen, the page switch and the close question on each page.
#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

#include "Shell_Sys.h"
#include "Unit_Solane.h"
#include "Unit_cDlg_YN_Look.h"
#include "VCL_WebView.h"
#include "WebView.h"

namespace {

// Chromium reads its switches when the application starts, before any test runs.
const bool g_prepared = (WV_Prepare_Process(), true);

// Answers the question that the next close brings up by pressing one of its buttons, for as long as the
// returned timer lives. A question that stays open after the press is closed after a while and fails the
// test, so a fault cannot leave the test waiting forever.
std::unique_ptr<QTimer> answer_next_question(bool yes)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(50);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer.get(), &QTimer::timeout, [yes, ticks] {
        auto* dlg = dynamic_cast<TForm_cDlg_YN*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        if (++*ticks == 2)
            QTest::mouseClick(yes ? dlg->Btn_Yes : dlg->Btn_No, Qt::LeftButton);
        else if (*ticks > 100) {
            ADD_FAILURE() << "the question stayed open after the press";
            dlg->Close();
        }
    });
    timer->start();
    return timer;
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
    {
        auto answer = answer_next_question(false);
        form.close();
    }
    EXPECT_TRUE(form.isVisible());

    // Page "Editor" asks the two-line question; No keeps it, Yes closes.
    form.Page_Show(1);
    EXPECT_EQ(form.Page_Current(), 1);
    {
        auto answer = answer_next_question(false);
        form.close();
    }
    EXPECT_TRUE(form.isVisible());
    {
        auto answer = answer_next_question(true);
        form.close();
    }
    EXPECT_FALSE(form.isVisible());
}

TEST(MainWindow, HomeOnTheEditorPageAsksFirstAndTheSixteenthShopLabelPressResetsTheShop)
{
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", home.path().toUtf8().constData(), 1);
    static QTemporaryDir* data = new QTemporaryDir();
    ASSERT_TRUE(Ctl_WebView_Start(data->path().toStdString() + "/Edge/"));
    TForm_Solane form;
    form.OnShowFirst = nullptr;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Server_Info.LoggedIn = true;

    // No leaves the editor page as it was; Yes goes on to the shop's home page.
    form.Page_Show(1);
    {
        auto answer = answer_next_question(false);
        QTest::mouseClick(form.Btn_Menu_Home, Qt::LeftButton);
    }
    EXPECT_EQ(form.Page_Current(), 1);
    {
        auto answer = answer_next_question(true);
        QTest::mouseClick(form.Btn_Menu_Home, Qt::LeftButton);
    }
    EXPECT_EQ(form.Page_Current(), 0);

    setenv("QN_DIALOG_AUTOCLOSE_MS", "50", 1); // the reset message closes itself
    shell_sys::Env_Set_Shop_ID(77);
    shell_sys::Hive_Write("Bramel\\Quillon", "ID", "77");
    form.Lbl_ShopID->setText("ShopID:77");
    for (int i = 0; i < 15; ++i)
        QTest::mousePress(form.Lbl_ShopID, Qt::LeftButton);
    EXPECT_EQ(form.Lbl_ShopID->text(), "ShopID:77");
    EXPECT_EQ(shell_sys::Hive_Read("Bramel\\Quillon", "ID"), "77");
    QTest::mousePress(form.Lbl_ShopID, Qt::LeftButton);
    EXPECT_EQ(form.Lbl_ShopID->text(), "ShopID:0");
    EXPECT_EQ(shell_sys::Env_Shop_ID(), 0);
    EXPECT_EQ(shell_sys::Hive_Read("Bramel\\Quillon", "ID"), "0");
    Server_Info.LoggedIn = false;
    form.OnCloseQuery = nullptr;
    unsetenv("QN_DIALOG_AUTOCLOSE_MS");
}

TEST(MainWindow, TopBarButtonsFormTheShopGroupAndLayOutFromTheRight)
{
    static QTemporaryDir* data = new QTemporaryDir();
    ASSERT_TRUE(Ctl_WebView_Start(data->path().toStdString() + "/Edge/"));
    TForm_Solane form;
    form.OnShowFirst = nullptr;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Server_Info.LoggedIn = false; // the page buttons then change their state and navigate nowhere

    // The bar sits inside the 2-pixel frame and spans it.
    EXPECT_EQ(form.OP_Top->geometry(), QRect(0, 0, form.width() - 4, 41));
    const int w = form.OP_Top->width();
    EXPECT_EQ(form.Btn_Menu_Size_Minimize->x(), w - 79);
    EXPECT_EQ(form.Btn_Menu_Size_Maximize->x(), w - 57);
    EXPECT_EQ(form.Btn_Menu_Size_Close->x(), w - 35);
    EXPECT_TRUE(form.Btn_Menu_Size_Maximize->isVisible());
    EXPECT_FALSE(form.Btn_Menu_Size_Normal->isVisible());
    EXPECT_EQ(form.Lbl_Version->x() + form.Lbl_Version->width(), w - 89);
    EXPECT_EQ(form.Btn_Menu_AI_Img->x() + form.Btn_Menu_AI_Img->width() + 10, form.Btn_Menu_Help->x());
    EXPECT_EQ(form.Btn_Menu_AI_Gen->x() + form.Btn_Menu_AI_Gen->width() + 10, form.Btn_Menu_AI_Txt->x());
    EXPECT_EQ(form.ProgOSX->size(), QSize(400, 16));
    EXPECT_EQ(form.ProgOSX->MaxValue(), 9);
    EXPECT_FALSE(form.ProgOSX->isVisible());

    // A page button goes down and releases the others of its group; Home clears its own state first.
    TBtn* page_buttons[] = {form.Btn_Menu_Home,      form.Btn_Menu_Point,  form.Btn_Menu_Agent,
                            form.Btn_Menu_OrderInfo, form.Btn_Menu_Notice, form.Btn_Asking};
    for (TBtn* b : page_buttons) {
        EXPECT_EQ(b->AB_BtnType(), btGroup);
        EXPECT_EQ(b->AB_BtnGroup(), 100);
    }
    form.Btn_Menu_Agent->SetAB_BtnInx(3);
    QTest::mouseClick(form.Btn_Menu_Point, Qt::LeftButton);
    EXPECT_EQ(form.Btn_Menu_Point->AB_BtnInx(), 3);
    EXPECT_EQ(form.Btn_Menu_Agent->AB_BtnInx(), 1);
    QTest::mouseClick(form.Btn_Menu_Home, Qt::LeftButton);
    EXPECT_EQ(form.Btn_Menu_Home->AB_BtnInx(), 0);
    EXPECT_EQ(form.Btn_Menu_Point->AB_BtnInx(), 1);
    EXPECT_EQ(form.Btn_Menu_Load->AB_BtnType(), btButton);
    EXPECT_EQ(form.Btn_Menu_Debug->AB_BtnType(), btToggle);

    form.Btn_Menu_Notice->SetAB_BtnInx(3);
    form.Menu_Buttons_Reset();
    for (TBtn* b : {form.Btn_Menu_Home, form.Btn_Menu_Point, form.Btn_Menu_Agent, form.Btn_Menu_OrderInfo,
                    form.Btn_Menu_Notice, form.Btn_Menu_Order, form.Btn_Menu_Edit})
        EXPECT_EQ(b->AB_BtnInx(), 0);
    form.OnCloseQuery = nullptr;
}
