// The background-removal dialog under a real X server with the real pointer: after an install that fails
// the chosen photo stays chosen, shown and selected in the browser, a second press of "배경제거" runs and
// says why it failed again, and picking a photo again leaves the window where it was. Runs only inside
// tests/shell/wm_check.sh, which starts Xvfb and openbox.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "../components/Archive_Fixtures.h"
#include "../components/NetTestSupport.h"
#include "Pump_Until.h"
#include "Unit_Dlg_RemoveBG.h"
#include "VCL_JpegTurbo.h"

namespace {

// A click of the real pointer at a point of the screen, while the event loop runs.
void real_click(QPoint At)
{
    const QString script =
        QString("xdotool mousemove %1 %2; sleep 0.3; xdotool click 1; sleep 0.3").arg(At.x()).arg(At.y());
    QProcess sh;
    sh.start("sh", {"-c", script});
    pump_until([&] { return sh.state() == QProcess::NotRunning; }, 20000);
    pump_until([] { return false; }, 300);
}

String photo(const QTemporaryDir& dir, const char* name, QRgb colour)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(60, 40);
    bmp.Image().fill(colour);
    const String path = dir.filePath(name).toStdString();
    EXPECT_TRUE(Jpg_Save(&bmp, path, 92));
    return path;
}

void publish(const QString& file, const std::string& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), qint64(bytes.size()));
    f.close();
    QFile d(file + ".sha256");
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.write(QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex());
}

} // namespace

TEST(RemoveBGX11, AFailedInstallKeepsThePhotoAndThePressWorksAgain)
{
    if (qgetenv("QN_WM_TEST") != "1" || QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs Xvfb with openbox (tests/shell/wm_check.sh)";
    QTemporaryDir dir;
    const QString photos = dir.filePath("photos"), site = dir.filePath("site");
    ASSERT_TRUE(QDir().mkpath(photos));
    ASSERT_TRUE(QDir().mkpath(site));
    QTemporaryDir in(photos + "/XXXXXX");
    const String a = photo(in, "a.jpg", qRgb(200, 40, 40)), b = photo(in, "b.jpg", qRgb(40, 40, 200));
    // Two ways to fail: a package cut short (its digest published for what came), refused by the
    // unpacking's check, and one whose digest does not match.
    const std::string pkg = archfix::make_7z(dir.filePath("whole.7z").toStdString(),
                                             {{"rmbg", std::string(200000, '#')}, {"models/m.onnx", "m"}});
    const std::string whole = nettest::read_file(pkg);
    publish(site + "/short.7z", whole.substr(0, whole.size() - 100));
    publish(site + "/bad.7z", whole);
    {
        QFile d(site + "/bad.7z.sha256");
        ASSERT_TRUE(d.open(QIODevice::WriteOnly));
        d.write(QByteArray(64, '0'));
    }
    nettest::DemoShop shop(site.toStdString());
    ASSERT_GT(shop.port(), 0);

    for (const char* package : {"/short.7z", "/bad.7z"}) {
        SCOPED_TRACE(package);
        TForm_Dlg_RemoveBG dlg;
        dlg.Setup(dir.filePath("rmbg").toStdString(), shop.url(package));
        dlg.move(120, 60);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        pump_until([] { return false; }, 600); // the frame and the fit to the work area settle
        TPhoto_Browser* br = dlg.BrowserAll;
        ASSERT_FALSE(dlg.ShellTreeHistory(in.path().toStdString()).empty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return br->Busy() == osIdle && br->Get_Count() == 2; }, 10000));
        const auto cell = [&](int i) {
            const TImgInfo& s = br->ImgDB().Slots[i];
            return br->mapToGlobal(
                QPoint(s.CellX + br->ThumbSize() / 2, s.CellY - br->Top() + br->ThumbSize() / 2));
        };
        const auto slot_of = [&](const String& file) {
            for (int i = 1; i <= br->Get_Count(); ++i)
                if (br->ImgDB().Slots[i].FileName.Get() == file)
                    return i;
            return 0;
        };
        const QPoint button = dlg.Btn_Ok->mapToGlobal(dlg.Btn_Ok->rect().center());
        const QPoint where = dlg.pos();

        real_click(cell(slot_of(a)));
        ASSERT_EQ(dlg.Photo(), a);
        ASSERT_TRUE(dlg.View->Has_Image());
        const QImage shown = dlg.View->Image.Image().copy();

        // The press runs the install again each time: the manager reports its download.
        int events = 0;
        const auto shown_events = dlg.Manager()->OnEvent;
        dlg.Manager()->OnEvent = [&](const VCL_RemoveBG::TRMBG_Event& e) {
            ++events;
            shown_events(e);
        };
        // The second press goes where the first did, with the failure still in the status lines, as a
        // user presses again.
        for (int press = 1; press <= 2; ++press) {
            SCOPED_TRACE(press);
            const int before = events;
            real_click(button);
            pump_until([&] { return events > before && dlg.Prog->value() == 0; }, 15000);
            EXPECT_GT(events, before) << "the press ran the install";
            EXPECT_TRUE(dlg.Memo_Status->toPlainText().startsWith(
                QStringLiteral("배경 제거 도구를 설치하지 못했습니다.\n")))
                << dlg.Memo_Status->toPlainText().toStdString();
            EXPECT_EQ(dlg.Photo(), a);
            EXPECT_TRUE(dlg.View->Has_Image());
            EXPECT_EQ(dlg.View->Image.Image(), shown);
            EXPECT_TRUE(br->ImgDB().Slots[slot_of(a)].Selected) << "the photo stays selected";
            EXPECT_EQ(dlg.Btn_Ok->mapToGlobal(dlg.Btn_Ok->rect().center()), button)
                << "the button stays where it was pressed";
            EXPECT_EQ(dlg.pos(), where);
        }

        real_click(cell(slot_of(b)));
        EXPECT_EQ(dlg.Photo(), b);
        EXPECT_TRUE(br->ImgDB().Slots[slot_of(b)].Selected);
        EXPECT_EQ(dlg.pos(), where) << "picking a photo again leaves the window where it was";
        dlg.Manager()->OnEvent = shown_events;
    }
}
