// A folder holding a file too short to be a photo beside real ones: the browser lists it with its
// placeholder, threaded or not, and goes on with the others; the cells of pictures that are not whole or
// see-through still cover their tile.
#include "VCL_Photo_Browser.h"

#include "Pixel_Fixtures.h"
#include "VCL_JpegTurbo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

TEST(PhotoBrowserShort, AFileTooShortToBeAPhotoKeepsItsPlaceholder)
{
    QTemporaryDir dir;
    const String folder = dir.path().toStdString() + "/";
    // A whole 1 x 1 GIF is 43 bytes: shorter than any photo the engine reads.
    std::ofstream(folder + "a.jpg", std::ios::binary) << std::string(43, '\xFF');
    TBitmap b;
    make(b, 64, 48, [](int, int) { return 0xFF2040A0u; });
    ASSERT_TRUE(Jpg_Save(&b, folder + "b.jpg", 90));
    for (int threads : {-1, 0}) {
        TPhoto_Browser browser;
        browser.ThumbThreads = threads;
        browser.resize(420, 600);
        browser.SetShowStatus(false);
        browser.SetCMYD_Active(false);
        browser.SetFilter_Size(psAll);
        browser.show();
        browser.SetDirectory(folder);
        QElapsedTimer t;
        t.start();
        while (browser.Busy() != osIdle && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(browser.Get_Count(), 2) << threads;
        EXPECT_NE(browser.Cell_Picture(1), nullptr) << threads;
        EXPECT_EQ(browser.ImgDB().Slots[2].Width, 64) << "the photo after it is read, threads " << threads;
    }
}

// A see-through PNG and a half-written JPEG give cells that cover what stood in the tile before (the
// placeholder), and an empty file's tile is still named.
TEST(PhotoBrowserShort, CellsCoverTheirTileAndAnEmptyFileKeepsItsName)
{
    QTemporaryDir dir;
    const String folder = dir.path().toStdString() + "/";
    std::ofstream(folder + "a.jpg", std::ios::binary).flush(); // empty
    TBitmap b;
    make(b, 64, 48, [](int x, int) { return x < 32 ? 0xFF2040A0u : 0xFFA04020u; });
    ASSERT_TRUE(Jpg_Save(&b, folder + "full.jpg", 90));
    {
        std::ifstream in(folder + "full.jpg", std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(folder + "b.jpg", std::ios::binary) << all.substr(0, all.size() / 2);
    }
    QImage clear(64, 48, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    ASSERT_TRUE(clear.save(QString::fromStdString(folder + "c.png")));
    std::remove((folder + "full.jpg").c_str());

    TPhoto_Browser browser;
    browser.ThumbThreads = 0;
    browser.resize(420, 600);
    browser.SetShowStatus(false);
    browser.SetCMYD_Active(false);
    browser.SetFilter_Size(psAll);
    browser.show();
    browser.SetDirectory(folder);
    QElapsedTimer t;
    t.start();
    while (browser.Busy() != osIdle && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(browser.Get_Count(), 3);
    for (int k = 1; k <= 3; ++k) {
        const String name = browser.ImgDB().Slots[k].FileName.Get();
        EXPECT_FALSE(name.empty()) << "tile " << k << " is named";
        const TBitmap* cell = browser.Cell_Picture(browser.ImgDB().Slots[k].CellKey);
        ASSERT_NE(cell, nullptr) << name;
        int see_through = 0;
        for (int y = 0; y < browser.ThumbSize() && y < cell->Height(); ++y)
            for (int x = 0; x < cell->Width(); ++x)
                see_through += qAlpha(cell->Image().pixel(x, y)) < 255;
        EXPECT_EQ(see_through, 0) << name;
    }
}
