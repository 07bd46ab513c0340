// The photo tool dialogs: result names beside the photo that never replace a file, the background
// removal's output in both formats, the thumbnail presets and retouch mode, the help address.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "../components/NetTestSupport.h"
#include "Env_Keeper.h"
#include "Unit_Dlg_LongLeg.h"
#include "Unit_Dlg_RemoveBG.h"
#include "Unit_Dlg_Trim.h"
#include "Unit_cDlg_WebBrowser.h"
#include "VCL_JpegTurbo.h"
#include "_xGraphics_Image.h"

namespace {

// A file that cannot be opened reads as an empty array, just like an empty file, so a caller
// comparing contents needs bytes it knows to be there on one side.
QByteArray read_all(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces whatever the file held. The return type is void because ASSERT_TRUE leaves the function
// with a plain return. A failed open therefore ends this helper and marks the test failed, but the
// calling test runs on.
void write_all(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is closed when f goes out of scope, so the bytes are flushed before the caller
    // starts a dialog or a program that reads them.
    f.write(bytes);
}

// What the removal tool leaves: a 40 x 20 cut-out whose left half is opaque red and right half clear.
void write_cutout(const QString& path)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(40, 20);
    // The edge lies between columns 19 and 20. Tests probe well to either side of it, at column 5
    // for the opaque red and at 30 or 35 for the clear half.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            bmp.Image().setPixel(x, y, x < 20 ? qRgba(200, 20, 20, 255) : qRgba(0, 0, 0, 0));
    ASSERT_TRUE(Img_Save_Png(&bmp, path.toStdString()));
}

// Writes a gradient whose colour tells the position: red grows with the column, green with the
// row, and blue stays at 120. In a picture 4000 wide, column 500 has red 500 * 255 / 4000 = 31, so
// a test can read from a result which part of the photo it shows.
String photo_jpeg(const QTemporaryDir& dir, const char* name, int w, int h)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bmp.Image().setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 120));
    const String path = dir.filePath(name).toStdString();
    // EXPECT rather than ASSERT, since this function returns a value. A failed save is recorded
    // and the path is still returned.
    EXPECT_TRUE(Jpg_Save(&bmp, path, 92));
    return path;
}

// exiftool's plain values of Tags, one a line, in their order; empty lines for tags the file lacks.
QStringList exif_tags(const String& file, const QStringList& tags)
{
    // With -s3 exiftool prints bare values without tag names, and with -f it prints "-" for a tag
    // the file lacks. That dash keeps the list aligned with Tags even though empty parts are
    // dropped below.
    QStringList args{"-s3", "-f"};
    for (const QString& t : tags)
        args << "-" + t;
    args << QString::fromStdString(file);
    QProcess p;
    p.start("exiftool", args);
    // If the program does not start or runs past 20 seconds, the list holds just what was printed
    // until then, and the caller's comparison fails.
    p.waitForFinished(20000);
    QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (QString& v : out)
        v = v.trimmed();
    return out;
}

} // namespace

TEST(PhotoToolNames, ResultsSitNextToThePhoto)
{
    // The photo's last extension gives way to the ending, so "shoe 1.jpeg" becomes "shoe 1." plus
    // "LongLeg.jpg". The space in the name stays as it is.
    const struct
    {
        const char* ending;
        const char* expected;
    } cases[] = {
        {"LongLeg.jpg", "/p/shoe 1.LongLeg.jpg"},
        {"Retouch.jpg", "/p/shoe 1.Retouch.jpg"},
        {"removeBG.png", "/p/shoe 1.removeBG.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tool_Result_Name("/p/shoe 1.jpeg", c.ending), c.expected);
    // Width and height are padded to four digits, so 32 appears as 0032 in the name.
    EXPECT_EQ(Tool_Trim_Ending(200, 200), "Trim0200x0200.jpg");
    EXPECT_EQ(Tool_Trim_Ending(1000, 32), "Trim1000x0032.jpg");
}

TEST(PhotoToolNames, APlacedResultNeverReplacesAFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("a.LongLeg.jpg");
    write_all(target, "the user's earlier result");
    // The passes build on each other. The first finds the target taken and goes to (2), and the
    // second finds both names taken and goes on to (3).
    for (const char* expected : {"a.LongLeg (2).jpg", "a.LongLeg (3).jpg"}) {
        const QString temp = dir.filePath("part");
        write_all(temp, "new");
        EXPECT_EQ(Tool_Result_Place(temp.toStdString(), target.toStdString()),
                  dir.filePath(expected).toStdString());
        // Placing uses the temporary up, so the caller has nothing left to delete.
        EXPECT_FALSE(QFile::exists(temp));
    }
    EXPECT_EQ(read_all(target), QByteArray("the user's earlier result"));
}

TEST(RemoveBG, PngKeepsTheTransparencyAndTheToolsOutput)
{
    QTemporaryDir dir;
    const QString rm = dir.filePath("Rmbg");
    ASSERT_TRUE(QDir().mkpath(rm));
    write_cutout(rm + "/temp.png");
    write_all(rm + "/temp.jpg", "sent to the tool");
    const String photo = dir.filePath("shoe.jpg").toStdString();

    TBitmap shown;
    String error;
    // Format 1 asks for PNG and 0 for JPEG. The tool's folder and the photo's folder differ here,
    // which shows that the result goes beside the photo and not beside the tool's output.
    const String out = RemoveBG_Result(rm.toStdString(), photo, 1, shown, error);
    EXPECT_EQ(out, dir.filePath("shoe.removeBG.png").toStdString());
    // In PNG format the tool's output stays in its folder while temp.jpg, the picture it was
    // given, is removed.
    EXPECT_TRUE(QFile::exists(rm + "/temp.png"));
    EXPECT_FALSE(QFile::exists(rm + "/temp.jpg"));
    // The bytes are identical, so the PNG is passed on without being decoded and encoded again,
    // and its transparency cannot change on the way.
    EXPECT_EQ(read_all(QString::fromStdString(out)), read_all(rm + "/temp.png"));
    QImage png(QString::fromStdString(out));
    ASSERT_FALSE(png.isNull());
    EXPECT_TRUE(png.hasAlphaChannel());
    EXPECT_EQ(qAlpha(png.pixel(30, 10)), 0);
    EXPECT_EQ(qAlpha(png.pixel(5, 10)), 255);

    // The view shows the cut-out on white, opaque everywhere.
    ASSERT_EQ(shown.Width(), 40);
    // The OR sets the alpha byte of the value read to 255, so this compares the colour alone: the
    // clear half has to come out pure white, not the black that its transparent pixels store.
    EXPECT_EQ(shown.Image().pixel(30, 10) | 0xFF000000, 0xFFFFFFFFu);
    // The cut-out's red is (200, 20, 20). The wide bounds check that the opaque half kept its
    // colour and was not washed out by the white.
    EXPECT_GT(qRed(shown.Image().pixel(5, 10)), 150);
    EXPECT_LT(qGreen(shown.Image().pixel(5, 10)), 60);
}

TEST(RemoveBG, JpegIsWhiteBackedAndDropsTheToolsOutput)
{
    QTemporaryDir dir;
    write_cutout(dir.filePath("temp.png"));
    const String photo = dir.filePath("shoe.jpg").toStdString();
    // Takes the plain result name beforehand, so the run has to move to "(2)" and leave this file
    // alone.
    write_all(dir.filePath("shoe.removeBG.jpg"), "kept");

    TBitmap shown;
    String error;
    const String out = RemoveBG_Result(dir.path().toStdString(), photo, 0, shown, error);
    EXPECT_EQ(out, dir.filePath("shoe.removeBG (2).jpg").toStdString());
    // Unlike in PNG format, the tool's output is deleted once the JPEG has been made from it.
    EXPECT_FALSE(QFile::exists(dir.filePath("temp.png")));
    EXPECT_EQ(read_all(dir.filePath("shoe.removeBG.jpg")), QByteArray("kept"));
    QImage jpg(QString::fromStdString(out));
    ASSERT_EQ(jpg.size(), QSize(40, 20));
    // JPEG cannot store transparency, so the clear half has to be painted white first. The bounds
    // leave room for compression loss, and columns 35 and 5 keep away from the edge at 20, where
    // the colours bleed.
    EXPECT_GT(qBlue(jpg.pixel(35, 10)), 240); // where the photo was cut away
    EXPECT_GT(qRed(jpg.pixel(5, 10)), 150);
}

// Covers two failures with one outcome: the output file does not exist, or it exists but does not
// decode. Both return an empty name with an error text.
TEST(RemoveBG, NoUsableOutputWritesNothing)
{
    QTemporaryDir dir;
    const String photo = dir.filePath("shoe.jpg").toStdString();
    TBitmap shown;
    String error;
    EXPECT_TRUE(RemoveBG_Result(dir.path().toStdString(), photo, 1, shown, error).empty()); // the tool died
    EXPECT_FALSE(error.empty());
    write_all(dir.filePath("temp.png"), "garbage, not a picture");
    // Cleared so that the check after the second call proves that this call set the text itself,
    // rather than finding the one left by the first.
    error.clear();
    EXPECT_TRUE(RemoveBG_Result(dir.path().toStdString(), photo, 0, shown, error).empty());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(QFile::exists(dir.filePath("shoe.removeBG.jpg")));
    EXPECT_FALSE(QFile::exists(dir.filePath("shoe.removeBG.png")));
}

TEST(RemoveBGDialog, FormatButtonsSetTheRunsFormat)
{
    // The format is a global shared by the dialogs and by later tests, so the test sets its
    // starting value here and leaves it at 0 at the end.
    RemoveBG_Format = 0;
    {
        // The inner scope destroys this dialog before the next one is made. The format that is
        // still 1 afterwards can thus come from the global alone.
        TForm_Dlg_RemoveBG dlg;
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("자동누끼"));
        EXPECT_EQ(dlg.minimumSize(), QSize(800, 600));
        EXPECT_EQ(dlg.Help_Page(), "/help/help14.html");
        dlg.Setup("/srv/rmbg", "http://shop.test/remover.zip");
        EXPECT_EQ(dlg.Folder(), "/srv/rmbg");
        dlg.BtnXP_Format_Png->click();
        EXPECT_EQ(RemoveBG_Format, 1);
        QTemporaryDir dir;
        const String jpg = photo_jpeg(dir, "shoe.jpg", 40, 30);
        // Calling the browser's handler directly does what picking a photo does, without showing
        // the window or waiting for thumbnails.
        dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, jpg, psNone, nullptr);
        EXPECT_EQ(dlg.Photo(), jpg);
        EXPECT_EQ(dlg.Result_Base(), dir.filePath("shoe.png").toStdString());
    }
    TForm_Dlg_RemoveBG again;
    EXPECT_TRUE(again.BtnXP_Format_Jpg->isChecked());
    EXPECT_EQ(RemoveBG_Format, 1); // the run's choice stays until a button is pressed
    again.BtnXP_Format_Jpg->click();
    EXPECT_EQ(RemoveBG_Format, 0);
}

TEST(TrimDialog, PresetsSizeFieldsAndTheResultName)
{
    // The size is read from the brackets at the end of the item, so "MALL B(960x1280)" gives 960
    // by 1280 whatever the words before it. An item without brackets falls back to 300 by 300.
    const struct
    {
        const char* item;
        QSize size;
    } cases[] = {{"대표이미지(1000x1000)", {1000, 1000}},
                 {"MALL B(960x1280)", {960, 1280}},
                 {"TV홈쇼핑리스팅(640x320)", {640, 320}},
                 {"something else", {300, 300}}};
    for (const auto& c : cases)
        EXPECT_EQ(Trim_Preset_Size(QString::fromUtf8(c.item)), c.size) << c.item;
    // Empty text, letters, zero and negative numbers are no usable side and give 300. Blanks
    // around a number are ignored, as " 580 " shows.
    for (const char* bad : {"", "abc", "0", "-20"})
        EXPECT_EQ(Trim_Size_Field(bad), 300) << bad;
    EXPECT_EQ(Trim_Size_Field(" 580 "), 580);

    QTemporaryDir dir;
    const String jpg = photo_jpeg(dir, "bag.jpg", 40, 30);
    const String base = dir.filePath("bag.").toStdString();
    TForm_Dlg_Trim dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("썸네일 "));
    EXPECT_EQ(dlg.CB_TrimType->currentText(), QStringLiteral("부가2(200x200)"));
    EXPECT_EQ(dlg.Help_Page(), "/help/help13.html");
    // Without a photo there is no folder or name to build on, so the target is empty. Callers have
    // to treat that as nothing to save.
    EXPECT_TRUE(dlg.Result_Target().empty());
    dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, jpg, psNone, nullptr);
    EXPECT_EQ(dlg.Result_Target(), base + "Trim0200x0200.jpg");

    // Choosing a preset fills both fields and sets the frame's ratio at once, with no press of the
    // set button.
    dlg.CB_TrimType->setCurrentIndex(3);
    EXPECT_EQ(dlg.Ed_Width->text(), QStringLiteral("580"));
    EXPECT_EQ(dlg.Ed_Height->text(), QStringLiteral("320"));
    EXPECT_EQ(dlg.Trim_Ratio(), QSize(580, 320));
    // Each field falls back by itself: "x" becomes 300 while 150 is taken as typed. The result
    // name then follows the sizes in effect, 0300x0150, and not the text in the fields.
    dlg.Ed_Width->setText("x");
    dlg.Ed_Height->setText("150");
    dlg.Btn_SetClick();
    EXPECT_EQ(dlg.Trim_Ratio(), QSize(300, 150));
    EXPECT_EQ(dlg.Result_Target(), base + "Trim0300x0150.jpg");
}

TEST(TrimDialog, RetouchModeHidesTheSizeControls)
{
    TForm_Dlg_Trim dlg;
    dlg.Mode_Retouch();
    // The window has to be shown first. Children of a hidden window report themselves as not
    // visible, so the checks below would pass even if the controls had not been hidden.
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("보정작업"));
    EXPECT_EQ(dlg.Lbl_Title->text(), QStringLiteral("이미지 필터를 사용해서, 보정작업을 수행합니다."));
    // The casts give the members one common pointer type, which the braced list in a range-based
    // for needs.
    for (QWidget* w : {static_cast<QWidget*>(dlg.CB_TrimType), static_cast<QWidget*>(dlg.Ed_Width),
                       static_cast<QWidget*>(dlg.Ed_Height), static_cast<QWidget*>(dlg.Lbl_X),
                       static_cast<QWidget*>(dlg.Btn_Set)})
        EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(dlg.Help_Page(), "/help/help12.html");
    QTemporaryDir dir;
    const String jpg = photo_jpeg(dir, "bag.jpg", 40, 30);
    dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, jpg, psNone, nullptr);
    // A retouched picture is not cut to a preset, so its name carries no size.
    EXPECT_EQ(dlg.Result_Target(), dir.filePath("bag.Retouch.jpg").toStdString());
}

TEST(LegStretchDialog, TextsHelpAndResultName)
{
    TForm_Dlg_LongLeg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("다리늘리기"));
    EXPECT_EQ(dlg.Help_Page(), "/help/help11.html");
    EXPECT_EQ(dlg.OP_Top->height(), 27);
    EXPECT_EQ(dlg.OP_Left->width(), 222);
    EXPECT_NE(dlg.DragDrop, nullptr);
    // The checks below read the window's mask and a height set by the layout, so the window is
    // brought on screen before them.
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_TRUE(dlg.mask().isEmpty()); // its white look holds no transparent colour: the whole window shows
    EXPECT_EQ(dlg.ShellTree->height(), 177);
    EXPECT_TRUE(dlg.Result_Target().empty());
    QTemporaryDir dir;
    const String jpg = photo_jpeg(dir, "model.jpg", 30, 60);
    dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, jpg, psNone, nullptr);
    EXPECT_EQ(dlg.Result_Target(), dir.filePath("model.LongLeg.jpg").toStdString());
}

TEST(HelpWindow, TheHelpHostIsASetting)
{
    // Reading the setting makes the settings file; it is this test's own.
    EnvKeeper keep{"XDG_CONFIG_HOME", "QN_HELP_SERVER"};
    QTemporaryDir config;
    setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    setenv("QN_HELP_SERVER", "http://127.0.0.1:8123/", 1);
    // The setting ends in a slash and the page path begins with one, yet the address has a single
    // slash between them. Settings with and without the final slash both work; the help button
    // test uses one without.
    EXPECT_EQ(Help_Page_URL("/help/help11.html"), "http://127.0.0.1:8123/help/help11.html");
    // With the variable gone the built-in help host is used, which the next check relies on.
    unsetenv("QN_HELP_SERVER");
    EXPECT_EQ(Help_Page_URL("/help/help12.html"), "https://help.pelworth.example/help/help12.html");
    TForm_Web web;
    EXPECT_EQ(web.windowTitle(), QStringLiteral("도움말"));
    EXPECT_EQ(web.size(), QSize(852, 586));
}

TEST(TrimDialog, APhotoShowsItsSizeAndSavesTheThumbnailAtThePresetSize)
{
    QTemporaryDir dir;
    // Much larger than the presets used here, so the saved thumbnails are scaled down from a
    // cut-out part of the photo.
    const String jpg = photo_jpeg(dir, "bag.jpg", 4000, 3000);
    TForm_Dlg_Trim dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_TRUE(dlg.Btn_OkBtnClick().empty()); // no picture yet
    dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, jpg, psNone, nullptr);
    EXPECT_TRUE(dlg.Memo_Status->toPlainText().contains(QStringLiteral("이미지 크기: 4000,3000")));
    // The fields keep the preset's 200 by 200. The photo's own 4000 by 3000 goes to the status
    // text and does not overwrite them.
    EXPECT_EQ(dlg.Ed_Width->text(), QStringLiteral("200"));
    EXPECT_EQ(dlg.Ed_Height->text(), QStringLiteral("200"));

    // The photo's red rises from left to right and its green from top to bottom: a thumbnail shows which
    // part of it was taken. The first frame is the largest of the preset's shape, in the middle.
    const auto expect_part = [](const String& file, QSize size, int left, int right) {
        const QImage got(QString::fromStdString(file));
        ASSERT_EQ(got.size(), size) << file;
        const int w = size.width(), h = size.height();
        const struct
        {
            // The probes sit a pixel or so inside the middle of each side. For a part from column
            // 500 to 3500 the expected reds are 31 on the left, 223 on the right and 127 at top
            // and bottom.
            QPoint at;
            int red, green;
        } probes[] = {{{1, h / 2}, left * 255 / 4000, 127},
                      {{w - 2, h / 2}, right * 255 / 4000, 127},
                      {{w / 2, 1}, (left + right) / 2 * 255 / 4000, 0},
                      {{w / 2, h - 2}, (left + right) / 2 * 255 / 4000, 255}};
        for (const auto& p : probes) {
            // The tolerance of 12 covers scaling, JPEG loss and the probes lying slightly inside
            // the edge. A frame shifted by 400 columns would move red by about 25 and fail.
            const QRgb c = got.pixel(p.at);
            EXPECT_NEAR(qRed(c), p.red, 12) << file << " at " << p.at.x() << "," << p.at.y();
            EXPECT_NEAR(qGreen(c), p.green, 12) << file << " at " << p.at.x() << "," << p.at.y();
            EXPECT_NEAR(qBlue(c), 120, 12) << file << " at " << p.at.x() << "," << p.at.y();
        }
    };
    const String out = dlg.Btn_OkBtnClick();
    EXPECT_EQ(out, dir.filePath("bag.Trim0200x0200.jpg").toStdString());
    // The largest square in 4000 by 3000 is 3000 wide. Centred, it leaves (4000 - 3000) / 2 = 500
    // columns on either side and so runs from 500 to 3500.
    expect_part(out, QSize(200, 200), 500, 3500);
    EXPECT_TRUE(
        dlg.Memo_Status->toPlainText().contains(QStringLiteral("생성파일:") + QString::fromStdString(out)));
    // Saving again with nothing changed makes a second file rather than replacing the first.
    EXPECT_EQ(dlg.Btn_OkBtnClick(), dir.filePath("bag.Trim0200x0200 (2).jpg").toStdString());

    dlg.CB_TrimType->setCurrentIndex(4); // 960 x 1280
    const String tall = dlg.Btn_OkBtnClick();
    // At 960 to 1280 the full height of 3000 gives a width of 3000 * 960 / 1280 = 2250. The margin
    // is (4000 - 2250) / 2 = 875, so the part runs from 875 to 3125.
    expect_part(tall, QSize(960, 1280), 875, 3125);
}

TEST(LegStretchDialog, SavesThePictureNextToThePhoto)
{
    QTemporaryDir dir;
    const String jpg = photo_jpeg(dir, "model.jpg", 300, 600);
    TForm_Dlg_LongLeg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.View->Mode(), vmLeg);
    dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, jpg, psNone, nullptr);
    ASSERT_TRUE(dlg.View->Has_Image());
    const String out = dlg.Btn_OkBtnClick();
    EXPECT_EQ(out, dir.filePath("model.LongLeg.jpg").toStdString());
    const QImage saved(QString::fromStdString(out));
    // The sizes have to match before pixels are compared, since the loops below use the saved
    // picture's bounds to read the held one.
    ASSERT_EQ(saved.width(), dlg.View->Image.Width());
    ASSERT_EQ(saved.height(), dlg.View->Image.Height());
    // The picture the view holds, pixel for pixel within the JPEG's loss: the gradient shows a shifted or
    // turned copy.
    const QImage& held = dlg.View->Image.Image();
    // Samples a grid with steps of 50, starting 5 pixels in, which is enough to notice a shift or
    // a turn without comparing the whole picture.
    for (int y = 5; y < saved.height(); y += 50)
        for (int x = 5; x < saved.width(); x += 50) {
            const QRgb a = saved.pixel(x, y), b = held.pixel(x, y);
            // The differences of the three channels are added up, so the limit of 24 allows about
            // 8 for each on average.
            EXPECT_LT(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                          std::abs(qBlue(a) - qBlue(b)),
                      24)
                << x << "," << y;
        }
    EXPECT_TRUE(dlg.Memo_Status->toPlainText().contains(QStringLiteral("생성파일:")));
}

TEST(RemoveBGDialog, TheStandInToolsCutOutBecomesTheResult)
{
    QTemporaryDir dir;
    // Ends in a slash so that file names can be appended to it directly.
    const QString rm = dir.filePath("Rmbg/");
    ASSERT_TRUE(QDir().mkpath(rm));
    // Installed: the package and its marker are there. The tool answers with a prepared cut-out.
    write_all(rm + "rmbg_pkg.7z", "pkg");
    // The marker has the package's name with the ending .ins. Setup below gets an address ending
    // in the same package name, which is how the dialog can match the two and skip the download.
    write_all(rm + "rmbg_pkg.ins", "ok");
    write_cutout(dir.filePath("cut.png"));
    // The script copies the prepared picture to its third argument, so the dialog has to pass the
    // output path in that place.
    write_all(rm + "rmbg", "#!/bin/sh\ncp \"" + dir.filePath("cut.png").toUtf8() + "\" \"$3\"\n");
    // Without the execute permission the script could not be started, and the run would fail
    // before the part under test.
    QFile::setPermissions(rm + "rmbg",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const String jpg = photo_jpeg(dir, "shoe.jpg", 80, 40);

    // PNG keeps the alpha channel, which the check on the clear half needs.
    RemoveBG_Format = 1;
    TForm_Dlg_RemoveBG dlg;
    dlg.Setup(rm.toStdString(), "http://127.0.0.1:1/rmbg_pkg.7z");
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // No photo yet: the press runs nothing and says what to pick.
    EXPECT_TRUE(dlg.Btn_OkBtnClick().empty());
    EXPECT_EQ(dlg.Memo_Status->toPlainText(), QStringLiteral("배경을 제거할 사진을 왼쪽 목록에서 고르세요."));
    // The tool's input file is not written either, so the press stops before any work is done in
    // the tool's folder.
    EXPECT_FALSE(QFile::exists(rm + "temp.jpg"));
    dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, jpg, psNone, nullptr);
    ASSERT_TRUE(dlg.View->Has_Image());
    const String out = dlg.Btn_OkBtnClick();
    EXPECT_EQ(out, dir.filePath("shoe.removeBG.png").toStdString())
        << dlg.Memo_Status->toPlainText().toStdString() << QDir(rm).entryList().join(",").toStdString();
    const QImage png(QString::fromStdString(out));
    // The size is that of the prepared cut-out, 40 by 20, and not that of the 80 by 40 photo. This
    // proves that the picture came from the tool.
    ASSERT_EQ(png.size(), QSize(40, 20));
    EXPECT_EQ(qAlpha(png.pixel(30, 10)), 0);
    EXPECT_FALSE(dlg.Memo_Status->toPlainText().contains(QStringLiteral("맨 처음")));
    // The progress bar is back at its start once the run has ended.
    EXPECT_EQ(dlg.Prog->value(), 0);

    // A tool that dies writes nothing more, and the window says so.
    write_all(rm + "rmbg", "#!/bin/sh\nexit 1\n");
    // Rewriting the script keeps its permissions, so it still starts, and this run fails through
    // its exit code.
    EXPECT_TRUE(dlg.Btn_OkBtnClick().empty());
    // PNG format leaves the tool's temp.png in place, so the output of the successful run may
    // still be there. A failed run must not take that for its own and place it as "(2)".
    EXPECT_FALSE(QFile::exists(dir.filePath("shoe.removeBG (2).png")));
    EXPECT_TRUE(dlg.Memo_Status->toPlainText().startsWith(QStringLiteral("배경 제거 실패: ")))
        << dlg.Memo_Status->toPlainText().toStdString();
    RemoveBG_Format = 0;
}

// The demo shop's remover package end to end: downloaded, checked against its digest, unpacked and run, its
// stand-in tool clears the photo's plain background. A package address that fails is named in the window.
TEST(RemoveBGDialog, TheDemoShopsPackageInstallsAndRemovesTheBackground)
{
    QTemporaryDir dir;
    const QString site = dir.filePath("site");
    // The program that builds the shop's content is expected in the same folder as the test
    // binary.
    const QString maker = QCoreApplication::applicationDirPath() + "/demo_shop_content";
    // The single quotes keep paths with blanks together in the shell. An exit status of 0 is
    // required, as the rest of the test is served from the folder this fills.
    ASSERT_EQ(std::system(("'" + maker + "' --remover '" + site + "' >/dev/null").toLocal8Bit().constData()),
              0);
    // Serves the folder just built. It is a local of the test, so it outlives both runs below,
    // which fetch from it. A port of 0 would mean that it is not listening.
    nettest::DemoShop shop(site.toStdString());
    ASSERT_GT(shop.port(), 0);
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(60, 40);
    // A nearly white, even background with a blue block over columns 20 to 39 and rows 10 to 29.
    // The checks at the end probe (2, 2) for the background and (30, 20) for the block.
    bmp.Image().fill(QColor(250, 250, 250));
    for (int y = 10; y < 30; ++y)
        for (int x = 20; x < 40; ++x)
            bmp.Image().setPixel(x, y, qRgb(20, 30, 160));
    const String jpg = dir.filePath("bag.jpg").toStdString();
    ASSERT_TRUE(Jpg_Save(&bmp, jpg, 95));

    RemoveBG_Format = 1;
    TForm_Dlg_RemoveBG dlg;
    const QString rm = dir.filePath("Rmbg/");
    dlg.Setup(rm.toStdString(), shop.url("/rmbg/missing.7z"));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, jpg, psNone, nullptr);
    ASSERT_TRUE(dlg.View->Has_Image());
    // The download fails here, before there is a tool to run, so no result name is returned. The
    // status has to name both the address and the server's answer.
    EXPECT_TRUE(dlg.Btn_OkBtnClick().empty());
    EXPECT_TRUE(dlg.Memo_Status->toPlainText().contains(QString::fromStdString(shop.url("/rmbg/missing.7z"))))
        << dlg.Memo_Status->toPlainText().toStdString();
    EXPECT_TRUE(dlg.Memo_Status->toPlainText().contains(QStringLiteral("HTTP 404")));

    // Setting up again with a good address is enough to recover. The same dialog and the photo
    // already loaded are used, so a failed install must not leave anything behind that blocks the
    // next.
    dlg.Setup(rm.toStdString(), shop.url("/rmbg/rmbg_b1.7z"));
    const String out = dlg.Btn_OkBtnClick();
    ASSERT_EQ(out, dir.filePath("bag.removeBG.png").toStdString())
        << dlg.Memo_Status->toPlainText().toStdString();
    const QImage png(QString::fromStdString(out));
    ASSERT_EQ(png.size(), QSize(60, 40));
    EXPECT_EQ(qAlpha(png.pixel(2, 2)), 0);
    EXPECT_EQ(qAlpha(png.pixel(30, 20)), 255);
    // The install leaves its marker, named after the package: rmbg_b1.7z gives rmbg_b1.ins.
    EXPECT_TRUE(QFile::exists(rm + "rmbg_b1.ins"));
    RemoveBG_Format = 0;
}

namespace {

// Whether the status box shows all it holds: no line scrolled away or cut off at its side, and the box
// itself inside its panel, clear of the progress bar, and not covered.
void expect_status_whole(TForm_Dlg_RemoveBG& dlg)
{
    QPlainTextEdit* memo = dlg.Memo_Status;
    // A scroll bar whose maximum is 0 has nowhere to go, which means that the whole text fits in
    // the box.
    EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0)
        << memo->height() << " px for " << memo->toPlainText().toStdString();
    EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0);
    EXPECT_TRUE(dlg.OP_Bottom->rect().contains(memo->geometry()));
    EXPECT_TRUE(dlg.OP_Bottom->rect().contains(dlg.Prog->geometry()));
    // The box and the progress bar are both placed in the bottom panel's coordinates, so their
    // positions can be compared directly.
    EXPECT_GE(dlg.Prog->y(), memo->geometry().bottom());
    EXPECT_TRUE(dlg.OP_Body->rect().contains(dlg.OP_Bottom->geometry()));
    // The visible region leaves out what parents clip and what other widgets cover. Being equal to
    // the full rectangle therefore shows that nothing hides part of the text.
    EXPECT_EQ(memo->viewport()->visibleRegion(), QRegion(memo->viewport()->rect()));
}

} // namespace

// An install the unpacking refuses is told whole in the window, from its first line: the failure and its
// cause in words, then the package's address and the file, however deep the folder. The hint about the
// first start's wait gives way to it, the box grows over the photo area no further than half of it (a
// longer text scrolls from its top), and it goes back to its two lines with the next run.
TEST(RemoveBGDialog, AFailedInstallIsShownWhole)
{
    QTemporaryDir dir;
    const QString site = dir.filePath("site");
    ASSERT_TRUE(QDir().mkpath(site));
    // Past the unpacking program's memory: its BCJ2 sub-streams hold 1.25 GiB while they decode.
    const QString pkg = site + "/rmbg_b2.7z";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(nettest::source_dir()) +
                                "/tests/components/corpus/repro/bcj2-1.25gib-sub-streams.7z",
                            pkg));
    // The digest has to match the package, or the install would stop at that check and not reach
    // the unpacking whose message is tested here.
    write_all(pkg + ".sha256", QCryptographicHash::hash(read_all(pkg), QCryptographicHash::Sha256).toHex());
    nettest::DemoShop shop(site.toStdString());
    ASSERT_GT(shop.port(), 0);
    const String jpg = photo_jpeg(dir, "bag.jpg", 60, 40);
    // A long path on purpose: the message ends with it, so the box has to make room for lines that
    // wrap.
    const QString rm = dir.filePath("home/customer/.local/share/Pelworth/Provider/Quillon/Rmbg/");
    const String url = shop.url("/rmbg_b2.7z");

    TForm_Dlg_RemoveBG dlg;
    dlg.Setup(rm.toStdString(), url);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, jpg, psNone, nullptr);
    ASSERT_TRUE(dlg.View->Has_Image());
    // Measured after the window is laid out and before the run, as the reference for the growth
    // and for the return to the normal height.
    const int two_lines = dlg.Memo_Status->height(), panel = dlg.OP_Bottom->height();
    EXPECT_TRUE(dlg.Btn_OkBtnClick().empty());
    // The comparison is with the entire text, so a hint or progress line left in the box would
    // fail it too.
    EXPECT_EQ(dlg.Memo_Status->toPlainText(),
              QStringLiteral(
                  "배경 제거 도구를 설치하지 못했습니다.\n배경 제거 도구 패키지를 풀지 못했습니다: 풀려면 "
                  "허용된 메모리(1 GiB)보다 많은 메모리가 필요합니다\n주소: ") +
                  QString::fromStdString(url) + "\n파일: " + rm + "rmbg_b2.7z");
    expect_status_whole(dlg);
    EXPECT_GT(dlg.Memo_Status->height(), two_lines);
    // However long the message, the photo view has to keep at least half of the body's height.
    EXPECT_GE(dlg.View->height(), dlg.OP_Body->height() / 2);

    // More than half the photo area holds: the box stops there and shows the start.
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many << QStringLiteral("줄 %1").arg(i);
    // The text is set directly, without a run, so the box has to size itself whenever its content
    // changes.
    dlg.Memo_Status->setPlainText(many.join('\n'));
    // Here a scroll range is expected: 60 lines exceed the permitted height. The position has to
    // be 0, so that reading starts at the first line.
    EXPECT_GT(dlg.Memo_Status->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(dlg.Memo_Status->verticalScrollBar()->value(), 0);
    EXPECT_GE(dlg.View->height(), dlg.OP_Body->height() / 2);
    EXPECT_TRUE(dlg.OP_Body->rect().contains(dlg.OP_Bottom->geometry()));

    // Emptying the box brings both it and its panel back to the measured heights, so the growth
    // does not add up over several messages.
    dlg.Memo_Status->clear();
    EXPECT_EQ(dlg.Memo_Status->height(), two_lines);
    EXPECT_EQ(dlg.OP_Bottom->height(), panel);
}

TEST(PhotoToolDialogs, AFileThatIsNoPictureIsReportedAndChangesNothing)
{
    QTemporaryDir dir;
    const String good = photo_jpeg(dir, "good.jpg", 60, 40);
    const QString bad = dir.filePath("broken.jpg");
    // The first two bytes are those a JPEG begins with, so a check of the file's beginning alone
    // would accept it. The failure has to come from decoding.
    write_all(bad, "\xFF\xD8 not really a photo");
    TForm_Dlg_LongLeg leg;
    TForm_Dlg_Trim trim;
    TForm_Dlg_RemoveBG remove;
    struct Case
    {
        const char* name;
        TForm_Dlg_Photo_Tool* dlg;
        // The three dialogs are driven through their common base, while saving goes through this
        // function. The one for background removal returns an empty name, because no tool is set
        // up for it in this test.
        std::function<String()> save;
    };
    const Case cases[] = {
        {"leg stretch", &leg, [&] { return leg.Btn_OkBtnClick(); }},
        {"thumbnail", &trim, [&] { return trim.Btn_OkBtnClick(); }},
        {"background removal", &remove, [] { return String(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.dlg));
        c.dlg->BrowserAll->OnFileSelected(c.dlg->BrowserAll, 0, good, psNone, nullptr);
        ASSERT_EQ(c.dlg->Photo(), good);
        // A deep copy, so the reference stays as it was even if the failed load changed the view's
        // own picture.
        const QImage shown = c.dlg->View->Image.Image().copy();
        c.dlg->BrowserAll->OnFileSelected(c.dlg->BrowserAll, 0, bad.toStdString(), psNone, nullptr);
        EXPECT_TRUE(
            c.dlg->Memo_Status->toPlainText().contains(QStringLiteral("사진을 열 수 없습니다: ") + bad));
        EXPECT_EQ(c.dlg->Photo(), good); // a save still goes beside the photo that is shown
        EXPECT_EQ(c.dlg->View->Image.Image(), shown);
        const String out = c.save();
        // An empty name means that nothing was saved, as with background removal here, so there is
        // no name to check.
        if (!out.empty()) {
            // Searching backwards from position 0 can match at the very start alone, which makes
            // this a test for the prefix "good." in the photo's folder.
            EXPECT_EQ(out.rfind(dir.filePath("good.").toStdString(), 0), 0u) << out;
        }
        // Looks for files derived from the broken photo's name. The broken photo itself is the one
        // match allowed.
        for (const QString& f : QDir(dir.path()).entryList({"broken.*"}, QDir::Files))
            EXPECT_EQ(f, QStringLiteral("broken.jpg"));
        c.dlg->hide();
    }
    // The base name still follows the good photo, so the later failure did not replace it.
    EXPECT_EQ(remove.Result_Base(), dir.filePath("good.png").toStdString());
}

// The dialog's browser with two photos selected: a click on one of them keeps both selected and loads that
// photo once, so a photo that will not open says so once.
TEST(PhotoToolDialogs, AClickOnAPhotoOfAMultiSelectionLoadsItOnce)
{
    QTemporaryDir dir;
    photo_jpeg(dir, "a.jpg", 60, 40);
    photo_jpeg(dir, "b.jpg", 60, 40);
    TForm_Dlg_LongLeg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    TPhoto_Browser* b = dlg.BrowserAll;
    ASSERT_FALSE(dlg.ShellTreeHistory(dir.path().toStdString()).empty());
    // The folder is read while events are processed, so the test waits until the browser is idle
    // and has counted both photos. Clicking earlier could hit cells that are not there yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->Busy() == osIdle && b->Get_Count() == 2; }, 10000));
    // Slots are numbered from 1. Their positions belong to the whole scrolled list, so the scroll
    // offset Top is taken off to get a point in the widget, and half a thumbnail is added to reach
    // the middle.
    const auto centre = [&](int i) {
        const TImgInfo& s = b->ImgDB().Slots[i];
        return QPoint(s.CellX + b->ThumbSize() / 2, s.CellY - b->Top() + b->ThumbSize() / 2);
    };
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, centre(1));
    // Control is sent as a key and also given as the click's modifier, so it counts as held
    // whichever of the two the browser looks at.
    QTest::keyPress(b, Qt::Key_Control);
    QTest::mouseClick(b, Qt::LeftButton, Qt::ControlModifier, centre(2));
    QTest::keyRelease(b, Qt::Key_Control);
    ASSERT_TRUE(b->ImgDB().Slots[1].Selected && b->ImgDB().Slots[2].Selected);

    // Spoiled after the folder was read and the photo selected. Loading it now fails and writes
    // one message, which makes the number of loads countable in the status text.
    write_all(dir.filePath("b.jpg"), "\xFF\xD8 no longer a photo");
    // Messages from the earlier clicks must not be counted.
    dlg.Memo_Status->clear();
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, centre(2));
    const QString status = dlg.Memo_Status->toPlainText();
    EXPECT_EQ(status.count(QStringLiteral("사진을 열 수 없습니다")), 1) << status.toStdString();
    EXPECT_TRUE(b->ImgDB().Slots[1].Selected && b->ImgDB().Slots[2].Selected) << "the selection stays";
}

TEST(LegStretchDialog, DraggingTheHandleLengthensTheMarkedBandByTheDraggedAmount)
{
    QTemporaryDir dir;
    const String jpg = photo_jpeg(dir, "model.jpg", 300, 600);
    TForm_Dlg_LongLeg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, jpg, psNone, nullptr);
    TView* v = dlg.View;
    // Draws at once, so that the picture's rectangle and the band read below belong to the photo
    // just loaded.
    v->Render_Now();
    const TRect r = v->Image_Rect();
    const int rh = r.Bottom - r.Top;
    // The drag is converted from screen to photo rows by 600 / rh. A tiny picture would turn one
    // pixel of rounding into many rows and break the tolerance below.
    ASSERT_GT(rh, 100);
    // The orange handle sits on the lower line at the picture's right edge.
    const QPoint handle(r.Right - 2, r.Top + int(rh * v->Band_Lower()));
    const int drag = 30;
    QTest::mousePress(v, Qt::LeftButton, {}, handle);
    // Moves in steps of 5 as a hand would, ending exactly where the button is released, 30 pixels
    // below the start.
    for (int dy = 5; dy <= drag; dy += 5)
        QTest::mouseMove(v, handle + QPoint(0, dy));
    QTest::mouseRelease(v, Qt::LeftButton, {}, handle + QPoint(0, drag));

    // The band from half to nine tenths of the 600 rows grows by the drag in photo rows; the rest keeps
    // its size.
    const double rows = drag * 600.0 / rh;
    EXPECT_NEAR(v->Image.Height(), 600 + rows, 2.0);
    EXPECT_EQ(v->Image.Width(), 300);
    const String out = dlg.Btn_OkBtnClick();
    const QImage saved(QString::fromStdString(out));
    EXPECT_NEAR(saved.height(), 600 + rows, 2.0);
    EXPECT_EQ(saved.width(), 300);
    // Above the band the photo is unchanged, below it the last row is the photo's last row.
    EXPECT_NEAR(qGreen(saved.pixel(150, 100)), 100 * 255 / 600, 6);
    // Green marks the photo row, so the last saved row should show 599 * 255 / 600 = 254. A
    // smaller value would mean that the bottom was cut off when the band grew.
    EXPECT_NEAR(qGreen(saved.pixel(150, saved.height() - 1)), 599 * 255 / 600, 6);
}

TEST(HelpWindow, EachToolsHelpButtonOpensItsPageModallyAndFreesIt)
{
    // Given without a final slash; the page paths begin with one.
    setenv("QN_HELP_SERVER", "http://127.0.0.1:8123", 1);
    TForm_Dlg_LongLeg leg;
    TForm_Dlg_Trim thumb, retouch;
    retouch.Mode_Retouch();
    TForm_Dlg_RemoveBG remove;
    const struct
    {
        TForm_Dlg_Photo_Tool* dlg;
        // Kept per case because the dialogs' help buttons do not share one member name.
        TBtn* help;
        const char* page;
    } cases[] = {{&leg, leg.Bnt_Help, "/help/help11.html"},
                 {&retouch, retouch.Btn_Help, "/help/help12.html"},
                 {&thumb, thumb.Btn_Help, "/help/help13.html"},
                 {&remove, remove.Btn_Help, "/help/help14.html"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        c.dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.dlg));
        String address;
        bool opened = false;
        QTimer poll;
        // The click below does not return while the modal window is open, so the window has to be
        // read and closed from a timer that runs inside its event loop.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* web = dynamic_cast<TForm_Web*>(QApplication::activeModalWidget());
            if (!web)
                return;
            // Noted on each tick, even before the window reports itself opened, so a page that
            // does not open still shows its address in the failure.
            address = web->Address;
            if (web->Opened()) {
                opened = true;
                web->Close();
            }
        });
        poll.start(10);
        // The poll timer is also the context of this call. When it is destroyed at the end of the
        // pass the call is dropped, so it cannot close the window of a later case.
        QTimer::singleShot(5000, &poll, [] { // never hang the suite on a window that stays
            if (auto* w = dynamic_cast<TForm_Web*>(QApplication::activeModalWidget()))
                w->Close();
        });
        // Returns once the help window has been closed, so the results can be checked straight
        // afterwards.
        QTest::mouseClick(c.help, Qt::LeftButton, {}, QPoint(c.help->width() / 2, c.help->height() / 2));
        poll.stop();
        EXPECT_EQ(address, String("http://127.0.0.1:8123") + c.page);
        EXPECT_TRUE(opened);
        QApplication::processEvents();
        // The list of top-level widgets includes hidden ones. A window that was closed but not
        // deleted would still be found here.
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_EQ(dynamic_cast<TForm_Web*>(w), nullptr);
        c.dlg->hide();
    }
    // Removed so that later tests do not inherit this host.
    unsetenv("QN_HELP_SERVER");
}

TEST(PhotoToolDialogs, LegStretchAndRetouchResultsKeepThePhotosExifUpright)
{
    // exiftool (libimage-exiftool-perl) comes with the test dependencies: it writes and reads the EXIF.
    ASSERT_FALSE(QStandardPaths::findExecutable("exiftool").isEmpty()) << "exiftool is not installed";
    QTemporaryDir dir;
    // Stored 60 x 40 and turned a quarter clockwise by its EXIF, with a thumbnail of its own.
    const String thumb = photo_jpeg(dir, "thumb.jpg", 16, 12);
    struct Case
    {
        const char* Name;
        // Makes a dialog, loads the photo, saves and returns the result's name. The dialog is gone
        // when this returns, so the file is examined on its own.
        std::function<String(const String& Photo)> Run;
    };
    const Case cases[] = {
        {"leg.jpg",
         [](const String& photo) {
             TForm_Dlg_LongLeg dlg;
             dlg.show();
             dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, photo, psNone, nullptr);
             return dlg.Btn_OkBtnClick();
         }},
        {"retouch.jpg",
         [](const String& photo) {
             TForm_Dlg_Trim dlg;
             dlg.Mode_Retouch();
             dlg.show();
             dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, photo, psNone, nullptr);
             return dlg.Btn_OkBtnClick();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const String photo = photo_jpeg(dir, c.Name, 60, 40);
        // The # sets the orientation by its number, 6, and <= reads the thumbnail from a file.
        // Overwriting in place avoids a backup copy beside the photo.
        ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-overwrite_original", "-Make=Camco", "-Model=Shot 7",
                                                 "-DateTimeOriginal=2021:05:06 07:08:09", "-Orientation#=6",
                                                 "-ExifImageWidth=60", "-ExifImageHeight=40",
                                                 "-ThumbnailImage<=" + QString::fromStdString(thumb),
                                                 QString::fromStdString(photo)}),
                  0);
        const String out = c.Run(photo);
        ASSERT_FALSE(out.empty());
        // Turned upright, the 60 by 40 photo is 40 wide and 60 high, so the EXIF sizes have to
        // swap and the orientation becomes 1; otherwise a viewer would turn it a second time. The
        // final "-" is exiftool's mark for an absent tag, here the thumbnail.
        EXPECT_EQ(exif_tags(out, {"Make", "Model", "DateTimeOriginal", "Orientation#", "ExifImageWidth",
                                  "ExifImageHeight", "ThumbnailLength"}),
                  (QStringList{"Camco", "Shot 7", "2021:05:06 07:08:09", "1", "40", "60", "-"}))
            << "the camera, date and place stay; the picture is stored upright at its own size, the old "
               "thumbnail goes";
        // Reads the size from the picture file as well, since the EXIF numbers alone could be
        // right for a picture that was never turned.
        TJpegTInfo info;
        ASSERT_TRUE(Jpg_Read_Info(out, info, true));
        EXPECT_EQ(QSize(info.Width, info.Height), QSize(40, 60));
    }
}

// The tool saves into a temporary it made beside the result; the encoder writes beside that in turn. When
// the encoder cannot (the name leaves no room for its temporary), the tool reports no result, places no
// empty file and leaves the photo as it was.
TEST(PhotoToolDialogs, AResultTheEncoderCannotWriteIsNoResult)
{
    struct Case
    {
        const char* name;
        std::string stem;
        // Whether a result is expected. The checks on the name, the status text and the file count
        // follow from it.
        bool written;
    };
    // The result's name is the stem and ".LongLeg.jpg": 238 characters leave room for the tool's own
    // temporary (12 more) but not for the encoder's beside it.
    const Case cases[] = {{"plain name", "model", true},
                          {"no room for the encoder", std::string(226, 'p'), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // In the long case the photo's name has 226 + 4 = 230 characters, so the photo itself can
        // still be made. The result's name has 226 + 12 = 238, and with the tool's 12 more it is
        // 250, close to the usual limit of 255 for a file name.
        const String photo = photo_jpeg(dir, (c.stem + ".jpg").c_str(), 120, 160);
        // Kept to show that the photo is untouched byte for byte, whether or not the save
        // succeeds.
        const QByteArray before = read_all(QString::fromStdString(photo));
        TForm_Dlg_LongLeg dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        dlg.BrowserAll->OnFileSelected(dlg.BrowserAll, 0, photo, psNone, nullptr);
        ASSERT_TRUE(dlg.View->Has_Image());
        const String out = dlg.Btn_OkBtnClick();
        EXPECT_EQ(!out.empty(), c.written) << out;
        EXPECT_EQ(dlg.Memo_Status->toPlainText().contains(QStringLiteral("생성파일:")), c.written);
        EXPECT_EQ(read_all(QString::fromStdString(photo)), before);
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        // The photo and the result, or the photo alone. The count would also show a temporary left
        // behind under a visible name.
        EXPECT_EQ(files.size(), c.written ? 2 : 1) << files.join(' ').toStdString();
        for (const QString& f : files)
            EXPECT_GT(QFileInfo(dir.filePath(f)).size(), 0) << f.toStdString();
    }
}

// Stands outside the unnamed namespace, so code in another source file can declare and call it.
// The dialog is returned unshown and belongs to the caller. Kind 0 gives the thumbnail dialog and
// 1 the background removal, while other values give the leg stretch dialog and are not reported as
// errors.
std::unique_ptr<TForm> layout_test_photo_tool(int Kind)
{
    switch (Kind) {
    case 0:
        return std::make_unique<TForm_Dlg_Trim>();
    case 1:
        return std::make_unique<TForm_Dlg_RemoveBG>();
    default:
        return std::make_unique<TForm_Dlg_LongLeg>();
    }
}
