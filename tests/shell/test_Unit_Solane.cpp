// The main window's frame: its size on the screen, the page switch and the close question on each page.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "../components/NetTestSupport.h"
#include "Command_Run.h"
#include "MessageBox.h"
#include "Shell_Keeper.h"
#include "Shell_Sys.h"
#include "TestSeams.h"
#include "Unit_Base.h"
#include "Unit_Editor.h"
#include "Unit_Solane.h"
#include "Unit_cDlg_YN_Look.h"
#include "VCL_WebView.h"
#include "WebView.h"
#include "Web_View_Start.h"
#include "Yes_No_Answer.h"
#include "_xSystem_Win.h"

namespace {

// Chromium reads its switches when the application starts, before any test runs.
const bool g_prepared = (WV_Prepare_Process(), true);

// The frame only, shown on the screen: no start-up against a shop.
::testing::AssertionResult frame_shown(TForm_Solane& form)
{
    form.OnShowFirst = nullptr;
    form.show();
    if (QTest::qWaitForWindowExposed(&form))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the main window was never shown";
}

} // namespace

TEST(MainWindow, SizedToTheScreenAndClosedOnlyAfterYes)
{
    ShellKeeper keep;
    ASSERT_TRUE(web_view_started());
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
    ShellKeeper keep;
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", home.path().toUtf8().constData(), 1);
    ASSERT_TRUE(web_view_started());
    TForm_Solane form;
    ASSERT_TRUE(frame_shown(form));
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

    Dialog_Auto_Close_Ms = 50; // the reset message closes itself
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
    Dialog_Auto_Close_Ms = -1;
}

// The editor's Home and Order buttons are the main window's commands: Home asks before the design is dropped,
// Order schedules the order page with the printable sides and shows the browser.
TEST(MainWindow, EditorHomeAndOrderButtonsActThroughTheMainWindow)
{
    ShellKeeper keep;
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", home.path().toUtf8().constData(), 1);
    ASSERT_TRUE(web_view_started());
    TForm_Solane form;
    ASSERT_TRUE(frame_shown(form));
    TForm_Editor editor;
    form.Editor_Host_Set(editor);
    ASSERT_TRUE(editor.OnHome && editor.OnOrder_Show);
    Server_Info.LoggedIn = true;

    form.Page_Show(1);
    {
        auto answer = answer_next_question(false);
        editor.OnHome();
    }
    EXPECT_EQ(form.Page_Current(), 1);

    editor.OnOrder_Show(7);
    EXPECT_EQ(form.Page_Current(), 0);
    EXPECT_EQ(Server_Info.Schedule, Base_Page_URL(wpOrder, 7));
    Base_Web_Schedule(form.Timer_Web, 0, "");
    Server_Info.LoggedIn = false;
    form.OnCloseQuery = nullptr;
}

TEST(MainWindow, TopBarButtonsFormTheShopGroupAndLayOutFromTheRight)
{
    ShellKeeper keep;
    ASSERT_TRUE(web_view_started());
    TForm_Solane form;
    ASSERT_TRUE(frame_shown(form));
    Server_Info.LoggedIn = false; // the page buttons then change their state and navigate nowhere
    form.resize(1280, 800);       // room for the whole bar in one row
    QTest::qWait(20);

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
    EXPECT_EQ(form.ProgOSX->height(), 16);
    EXPECT_GE(form.ProgOSX->width(), 100);
    EXPECT_LE(form.ProgOSX->width(), 400);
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

// At the window's minimum size every button of the top bar can still be clicked: none lies under another
// or beyond the bar.
TEST(MainWindow, TopBarButtonsCanBeReachedAtTheMinimumSize)
{
    ShellKeeper keep;
    ASSERT_TRUE(web_view_started());
    TForm_Solane form;
    ASSERT_TRUE(frame_shown(form));
    form.resize(800, 600);
    QTest::qWait(50);
    EXPECT_EQ(form.size(), QSize(800, 600));
    for (QWidget* w : std::initializer_list<QWidget*>{
             form.Btn_Menu_Home, form.Btn_Menu_Point, form.Btn_Menu_Agent, form.Btn_Menu_OrderInfo,
             form.Btn_Menu_Notice, form.Btn_Asking, form.Btn_Menu_Load, form.Btn_Menu_AI_Gen,
             form.Btn_Menu_AI_Txt, form.Btn_Menu_AI_Img, form.Btn_Menu_Help, form.Lbl_Version,
             form.Btn_Menu_Size_Minimize, form.Btn_Menu_Size_Maximize, form.Btn_Menu_Size_Close}) {
        const QPoint c = w->mapTo(&form, w->rect().center());
        QWidget* hit = form.childAt(c);
        EXPECT_TRUE(form.rect().contains(c) && (hit == w || w->isAncestorOf(hit)))
            << "the control at " << w->x() << ".." << w->x() + w->width() << ", " << w->y() << " is covered";
    }
    EXPECT_EQ(form.Btn_Menu_Size_Close->y(), 9) << "the window buttons keep the top row";
    EXPECT_GT(form.NB_Base->mapTo(&form, QPoint(0, 0)).y(),
              form.Btn_Menu_AI_Gen->mapTo(&form, QPoint(0, 0)).y())
        << "the pages start below the bar";
    form.OnCloseQuery = nullptr;
}

// The transfer bar shows whole on a laptop's screen and at the minimum size: it lies under no button of
// the top bar, leaves the shop's number readable, and its fill runs over its whole width (a half-full bar is
// filled to its middle, not to the middle of a picture cut off at its right end).
TEST(MainWindow, TheProgressBarLiesUnderNoButtonAndShowsItsWholeFill)
{
    ShellKeeper keep;
    ASSERT_TRUE(web_view_started());
    TForm_Solane form;
    ASSERT_TRUE(frame_shown(form));
    form.Lbl_ShopID->setText(QStringLiteral("ShopID:123456"));
    for (const QSize size :
         {QSize(1920, 1080), QSize(1366, 768), QSize(1280, 800), QSize(1024, 700), QSize(800, 600)}) {
        form.resize(size);
        QTest::qWait(20);
        const QRect bar = form.ProgOSX->geometry();
        EXPECT_EQ(bar.height(), 16) << size.width();
        EXPECT_GE(bar.width(), 100) << size.width();
        EXPECT_LE(bar.right(), form.OP_Top->width()) << size.width();
        EXPECT_LE(bar.bottom(), form.OP_Top->height()) << size.width();
        const QFontMetrics fm(form.Lbl_ShopID->font());
        const QRect number(form.Lbl_ShopID->pos(), QSize(fm.horizontalAdvance(form.Lbl_ShopID->text()), 16));
        EXPECT_FALSE(bar.intersects(number)) << size.width();
        for (QWidget* w : std::initializer_list<QWidget*>{
                 form.Btn_Menu_Home, form.Btn_Menu_Point, form.Btn_Menu_Agent, form.Btn_Menu_OrderInfo,
                 form.Btn_Menu_Notice, form.Btn_Asking, form.Btn_Menu_Load, form.Btn_Menu_AI_Gen,
                 form.Btn_Menu_AI_Txt, form.Btn_Menu_AI_Img, form.Btn_Menu_Help, form.Btn_Menu_Debug,
                 form.Lbl_Version, form.Btn_Menu_Size_Minimize, form.Btn_Menu_Size_Close})
            EXPECT_FALSE(bar.intersects(w->geometry()))
                << size.width() << ": the bar " << bar.left() << ".." << bar.right() << " runs under "
                << w->x() << ".." << w->x() + w->width();

        form.ProgOSX->SetMaxValue(100);
        form.ProgOSX->SetCaption(QString());
        form.ProgOSX->SetProgress(0);
        const QImage empty = form.ProgOSX->grab().toImage();
        form.ProgOSX->SetProgress(50);
        const QImage half = form.ProgOSX->grab().toImage();
        const int y = bar.height() / 2;
        EXPECT_NE(half.pixel(bar.width() * 4 / 10, y), empty.pixel(bar.width() * 4 / 10, y)) << size.width();
        EXPECT_EQ(half.pixel(bar.width() * 6 / 10, y), empty.pixel(bar.width() * 6 / 10, y)) << size.width();
    }
    form.OnCloseQuery = nullptr;
}

namespace {

std::string read_text(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// The window's log in a folder of the test's own.
struct LoggedForm
{
    QTemporaryDir dir;
    QString log;
    LoggedForm()
    {
        web_view_started();
        log = dir.filePath("log.txt");
        shell_sys::Log_Open(log.toStdString());
    }
};

} // namespace

TEST(MainWindow, PopupCloseFromTheShopShowsTheEditorAndIsCancelled)
{
    ShellKeeper keep;
    // Set before the browser engine's threads run (a new variable moves the environment under them).
    setenv("QN_CONFIG_SERVER", "http://127.0.0.1:5000", 1);
    LoggedForm logged;
    TForm_Solane form;
    form.OnShowFirst = nullptr;
    form.OnCloseQuery = nullptr;
    struct Case
    {
        const char* source;
        bool carried_out;
    };
    // From a page of the configuration server it runs; from any other host it is not carried out.
    for (const Case& c :
         {Case{"http://evil.test/x.html", false}, Case{"http://127.0.0.1:5000/shop/x.html", true}}) {
        form.Page_Show(0);
        bool cancel = false;
        form.Webz->OnBeforeNavigate2("http://127.0.0.1:5000/PCApp/CmdType=PopupClose", c.source, cancel);
        EXPECT_TRUE(cancel) << c.source;
        run_commands(form);
        EXPECT_EQ(form.Page_Current(), c.carried_out ? 1 : 0) << c.source;
    }
    EXPECT_NE(read_text(logged.log).find("[App] Web:Navi.Before:Close\r\n"), std::string::npos)
        << read_text(logged.log);
    unsetenv("QN_CONFIG_SERVER");
}

// The engine waits inside its navigation callback for the answer, and the window does not paint meanwhile:
// a command leaves the callback cancelled and untouched, and the commands of one burst of navigations run
// afterwards one after the other, in the order they came.
TEST(MainWindow, CommandsRunAfterTheNavigationCallbackInTheOrderTheyCame)
{
    ShellKeeper keep;
    // Set before the browser engine's threads run (a new variable moves the environment under them).
    setenv("QN_CONFIG_SERVER", "http://127.0.0.1:5000", 1);
    LoggedForm logged;
    std::vector<std::u16string> messages;
    Msg_Box_Answer = [&](const TMsgBoxCall& c) {
        messages.push_back(c.Text);
        return IDOK;
    };
    Server_Info.LoggedIn = true;
    TForm_Solane form;
    form.OnShowFirst = nullptr;
    form.OnCloseQuery = nullptr;
    form.Page_Show(0);
    const String shop = "http://127.0.0.1:5000/shop/home.html";
    // The design's server is gone: the download fails at once and gives the shop's page back.
    const String download = "http://127.0.0.1:5000/PCApp/CmdType=Download&Option=a::b.qvr::1::2::3::A4"
                            "&FileName=http://127.0.0.1:1/designs/b.qvr";
    const String close = "http://127.0.0.1:5000/PCApp/CmdType=PopupClose";
    for (const String& url : {download, close}) {
        bool cancel = false;
        form.Webz->OnBeforeNavigate2(url, shop, cancel);
        EXPECT_TRUE(cancel) << url;
    }
    EXPECT_EQ(read_text(logged.log).find("Navi.Before:Down"), std::string::npos)
        << "a command ran inside the engine's callback";
    EXPECT_EQ(form.Page_Current(), 0);
    EXPECT_TRUE(messages.empty());
    run_commands(form);
    const std::string text = read_text(logged.log);
    const size_t down = text.find("[App] Web:Navi.Before:Down "),
                 failed = text.find("Navi.Before:Load failed"),
                 closed = text.find("[App] Web:Navi.Before:Close");
    ASSERT_NE(down, std::string::npos) << text;
    ASSERT_NE(failed, std::string::npos) << text;
    ASSERT_NE(closed, std::string::npos) << text;
    EXPECT_LT(down, failed);
    EXPECT_LT(failed, closed) << "the second command began before the first had ended";
    EXPECT_EQ(form.Page_Current(), 1) << "the pop-up close came last";
    EXPECT_EQ(messages.size(), 1u);
    Msg_Box_Answer = nullptr;
    Server_Info.LoggedIn = false;
    unsetenv("QN_CONFIG_SERVER");
}

TEST(MainWindow, HelpButtonOpensTheManualWithTheIdentityOnlyAndLogsAFailedOpen)
{
    ShellKeeper keep;
    setenv("QN_HELP_SERVER", "http://help.test", 1); // before the browser engine's threads run
    LoggedForm logged;
    // A stand-in opener on the PATH records what it was asked to open.
    const QString bin = logged.dir.filePath("bin"), opened = logged.dir.filePath("opened.txt");
    QDir().mkpath(bin);
    {
        QFile f(bin + "/xdg-open");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(opened).toUtf8());
    }
    QFile::setPermissions(bin + "/xdg-open", QFile::permissions(bin + "/xdg-open") | QFileDevice::ExeOwner);
    const QByteArray old_path = qgetenv("PATH");
    qputenv("PATH", bin.toUtf8() + ":" + old_path);
    TForm_Solane form;
    form.OnShowFirst = nullptr;
    form.OnCloseQuery = nullptr;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    Server_Info.LoggedIn = false; // before log-in the button does nothing
    QTest::mouseClick(form.Btn_Menu_Help, Qt::LeftButton);
    QTest::qWait(300);
    EXPECT_FALSE(QFile::exists(opened));

    Server_Info.LoggedIn = true;
    Server_Info.ID = " user&1 ";
    Server_Info.PW = "secret";
    QTest::mouseClick(form.Btn_Menu_Help, Qt::LeftButton);
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(opened) && t.elapsed() < 5000)
        QTest::qWait(20);
    QTest::qWait(100);
    EXPECT_EQ(read_text(opened), "http://help.test/help/manual/?id=user%261&pw=");

    // Without an opener the failure is logged, without the identity.
    qputenv("PATH", logged.dir.filePath("nowhere").toUtf8());
    QTest::mouseClick(form.Btn_Menu_Help, Qt::LeftButton);
    const std::string log = read_text(logged.log);
    EXPECT_NE(log.find("[App] Shell:Open failed (xdg-open missing or not startable): "
                       "http://help.test/help/manual/?id=&pw="),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("user"), std::string::npos);
    qputenv("PATH", old_path);
    unsetenv("QN_HELP_SERVER");
    Server_Info = TServer_Info();
}

TEST(MainWindow, YesToTheCloseQuestionDuringTheConfigurationStopsTheRetries)
{
    ShellKeeper keep;
    // A server that takes connections and never answers: each attempt waits for the transfer limit.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 64), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    setenv("QN_CONFIG_SERVER", ("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), 1);
    Http_Time_Limit_Ms = 200;
    ASSERT_TRUE(web_view_started());
    QTemporaryDir root;
    Sys_Info.Path_Root = root.path().toStdString() + "/";
    const QString log = root.filePath("Provider/Quillon/log.txt");

    TForm_Solane form; // with its start-up
    auto answer = answer_next_question(true);
    QTimer::singleShot(300, &form, [&form] { form.close(); });
    form.show();
    QElapsedTimer t;
    t.start();
    while (!form.Ending() && t.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_TRUE(form.Ending());
    EXPECT_LT(t.elapsed(), 5000) << "the close waited for the retries";
    QTest::qWait(1500);
    const std::string text = read_text(log);
    size_t retries = 0;
    for (size_t at = text.find("Retry #"); at != std::string::npos; at = text.find("Retry #", at + 1))
        ++retries;
    EXPECT_GE(retries, 1u) << text;
    EXPECT_LE(retries, 3u) << text;
    EXPECT_FALSE(form.isVisible());
    ::close(fd);
    unsetenv("QN_CONFIG_SERVER");
    Http_Time_Limit_Ms = 0;
}

// A window that ended (a confirmed close, a stop signal) leaves nothing behind for the rest of the process:
// a later modal question still waits for its answer, and a later fetch still reaches its server.
TEST(MainWindow, AnEndedWindowLeavesNoLatchBehind)
{
    ShellKeeper keep;
    ASSERT_TRUE(web_view_started());
    {
        TForm_Solane form;
        ASSERT_TRUE(frame_shown(form));
        form.End_Program(0);
        EXPECT_TRUE(form.Ending());
        EXPECT_FALSE(form.isVisible());
    }
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    QTimer::singleShot(200, &loop, [&loop] { loop.exit(7); });
    EXPECT_EQ(loop.exec(), 7) << "a loop after the window's end returned at once";
    EXPECT_GE(t.elapsed(), 150);

    nettest::CaptureServer shop("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    std::vector<String> lines;
    EXPECT_TRUE(shell_sys::Http_Get_Lines("http://127.0.0.1:" + std::to_string(shop.port()) + "/x", lines))
        << "fetches stayed stopped after the window's end";
    EXPECT_EQ(shop.requests().size(), 1u);
}
