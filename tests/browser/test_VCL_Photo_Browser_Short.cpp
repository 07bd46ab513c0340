// A folder holding a file too short to be a photo beside real ones: the browser lists it with its
// placeholder, threaded or not, and goes on with the others.
#include "VCL_Photo_Browser.h"

#include "Pixel_Fixtures.h"
#include "VCL_JpegTurbo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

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
