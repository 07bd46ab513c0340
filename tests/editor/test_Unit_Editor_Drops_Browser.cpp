// The photo browser side of the drop tests: a real browser over a folder the test fills, all its photos
// selected. The browser's headers cannot share a translation unit with the canvas's, so the drop tests
// reach it through drops_test_browser.
#include "Unit_Editor_Drops_Bridge.h"
#include "VCL_Photo_Browser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "VCL_JpegTurbo.h"
#include "_xGraphics.h"

TPhoto_Browser* drops_test_browser(const String& Folder, QWidget* Parent)
{
    auto* b = new TPhoto_Browser(Parent);
    b->resize(420, 600);
    b->SetShowStatus(false);
    b->SetCMYD_Active(false);
    b->SetFilter_Size(psAll);
    b->SetSortItem(siNameNormal);
    b->SetSortStyle(ss_Asc);
    b->show();
    b->SetDirectory(Folder);
    QElapsedTimer t;
    t.start();
    while (b->Busy() != osIdle && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    b->Select_All();
    return b;
}

void drops_test_browser_unselect(TPhoto_Browser* Browser)
{
    Browser->Unselect_All();
}

TEST(DropsBrowserBridge, GivesTheSelectedFilesAndADragPicture)
{
    QTemporaryDir dir;
    const String folder = dir.path().toStdString() + "/";
    TBitmap photo;
    photo.SetPixelFormat(pf24bit);
    photo.SetSize(40, 30);
    Bmp_Fill_Rect(&photo, Rect(0, 0, 39, 29), 0xFF3060C0u);
    ASSERT_TRUE(Jpg_Save(&photo, folder + "a.jpg", 90));
    ASSERT_TRUE(Jpg_Save(&photo, folder + "b.jpg", 90));
    std::unique_ptr<TPhoto_Browser> b(drops_test_browser(folder, nullptr));
    ASSERT_EQ(b->Get_Count(), 2);
    TStringList files;
    files.Add("stale");
    TBitmap* picture = nullptr;
    Drops_Browser_Drag_Files(b.get(), files, picture, 0x800080);
    std::unique_ptr<TBitmap> own(picture);
    EXPECT_EQ(files.Strings, (std::vector<String>{folder + "a.jpg", folder + "b.jpg"}));
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->Empty());
    EXPECT_EQ(Drops_Browser_Widget(b.get()), b.get());
    Drops_Browser_Drag_Files(nullptr, files, picture, 0x800080);
    EXPECT_EQ(files.Count(), 0);
    EXPECT_EQ(picture, nullptr);
}
