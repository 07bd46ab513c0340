// The program's own pictures: every button strip has three equal rows whose states differ, the bars fit
// the progress bars they are made for, and names are found without regard to case.
#include <gtest/gtest.h>

#include "Ui_Pictures.h"

TEST(UiPictures, StripsHaveThreeDistinctRowsAndBarsTheirSizes)
{
    for (const char* name : {"Btn_Menu_Tab", "Btn_Menu_Small", "Btn_Menu_Help", "Btn_Size_Minimize",
                             "Btn_Size_Maximize", "Btn_Size_Normal", "Btn_Size_Close"}) {
        TBitmap b;
        ASSERT_TRUE(Ui_Picture_Load(name, b)) << name;
        ASSERT_EQ(b.Height() % 3, 0) << name;
        const int rh = b.Height() / 3;
        const QImage& img = b.Image();
        EXPECT_NE(img.copy(0, 0, b.Width(), rh), img.copy(0, rh, b.Width(), rh)) << name << ": hover";
        EXPECT_NE(img.copy(0, rh, b.Width(), rh), img.copy(0, 2 * rh, b.Width(), rh)) << name << ": down";
    }
    const struct
    {
        const char* name;
        int w, h;
    } sizes[] = {{"Prog_Back_400", 400, 16},
                 {"prog_bar_400", 400, 16},
                 {"PROG_BACK_380", 380, 16},
                 {"Prog_Bar_380", 380, 16},
                 {"Ani_Busy", 48, 25 * 34}};
    for (const auto& s : sizes) {
        TBitmap b;
        ASSERT_TRUE(Ui_Picture_Load(s.name, b)) << s.name;
        EXPECT_EQ(b.Width(), s.w) << s.name;
        EXPECT_EQ(b.Height(), s.h) << s.name;
        EXPECT_EQ(b.PixelFormat(), pf24bit);
    }
    TBitmap kept;
    kept.SetSize(3, 3);
    EXPECT_FALSE(Ui_Picture_Load("No_Such_Picture", kept));
    EXPECT_FALSE(Ui_Picture_Load("", kept));
    EXPECT_FALSE(Ui_Picture_Load("../Bitmap/Prog_Bar_400", kept));
    EXPECT_EQ(kept.Width(), 3);
}

// Each picture is decoded once per run: a later load is the picture itself, whatever was drawn on the bitmap
// an earlier load filled, and each name keeps its own picture.
TEST(UiPictures, LaterLoadsGiveThePictureAsDecoded)
{
    TBitmap first, bar;
    ASSERT_TRUE(Ui_Picture_Load("Prog_Back_400", first));
    const QImage pristine = first.Image().copy();
    first.Image().fill(Qt::red);
    ASSERT_TRUE(Ui_Picture_Load("Prog_Bar_400", bar));
    EXPECT_NE(bar.Image(), pristine);
    for (const char* name : {"Prog_Back_400", "PROG_BACK_400"}) {
        TBitmap again;
        ASSERT_TRUE(Ui_Picture_Load(name, again)) << name;
        EXPECT_EQ(again.Image(), pristine) << name;
    }
}

// A window made while its pictures are decoded on a worker gets each one whole, whichever thread decoded
// it; a name without a picture stops nothing.
TEST(UiPictures, PicturesPreloadedBesideTheirUseComeOutAsDecoded)
{
    const std::vector<String> names = {"Btn_Size_Close", "No_Such_Picture", "Ani_Busy", "Btn_Menu_Help"};
    std::future<void> preload = Ui_Pictures_Preload(names);
    for (const String& name : names) {
        TBitmap b;
        const bool found = Ui_Picture_Load(name, b);
        EXPECT_EQ(found, name != "No_Such_Picture") << name;
        if (!found)
            continue;
        const QImage direct = QImage(QStringLiteral(":/Bitmap/%1").arg(QString::fromStdString(name)));
        ASSERT_FALSE(direct.isNull()) << name;
        EXPECT_EQ(b.Image(), direct.convertToFormat(QImage::Format_BGR888)) << name;
    }
    preload.get();
}
