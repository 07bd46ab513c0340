#include "_xGraphics_CMS.h"

#include "VCL_JpegTurbo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

namespace {

void Fill(TBitmap& b, int w, int h, uint32_t pixel)
{
    b.SetPixelFormat(pf32bit);
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(b.ScanLine(y) + 4 * x, &pixel, 4);
}

uint32_t At(TBitmap& b, int x, int y)
{
    uint32_t c;
    std::memcpy(&c, b.ScanLine(y) + 4 * x, 4);
    return c;
}

int Channel(uint32_t c, int shift)
{
    return int((c >> shift) & 0xFF);
}

class Cms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        jpeg_cms = Cms_Is_Loaded();
        Cms_Done();
        ASSERT_TRUE(dir.isValid());
        folder = dir.path().toStdString();
        ASSERT_TRUE(Cms_Init(folder));
    }
    // The JPEG codec's colour management, which these tests stop, is started again as the codec starts it,
    // so that a later test decodes with it as the program does.
    void TearDown() override
    {
        Cms_Done();
        if (jpeg_cms) {
            Jpg_Free_Library();
            Jpg_Load_Library();
        }
    }
    String File(int slot) { return folder + "/" + Cms_Profile_Names[slot]; }
    QTemporaryDir dir;
    String folder;
    bool jpeg_cms = false;
};

} // namespace

TEST_F(Cms, InitWritesProfilesOnceAndOpensEverySlot)
{
    for (int i = 0; i < Cms_Slot_Count; ++i) {
        QFileInfo fi(QString::fromStdString(File(i)));
        EXPECT_TRUE(fi.exists()) << Cms_Profile_Names[i];
        EXPECT_GT(fi.size(), 128);
        EXPECT_TRUE(Cms_Slot_Open(i)) << i;
    }
    EXPECT_TRUE(Cms_Is_Loaded());
    // a second start while loaded writes nothing
    QFile::remove(QString::fromStdString(File(2)));
    EXPECT_TRUE(Cms_Init(folder));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(File(2))));
    // after a stop, a file of the wrong size is written again
    Cms_Done();
    {
        QFile f(QString::fromStdString(File(1)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("short");
    }
    ASSERT_TRUE(Cms_Init(folder));
    EXPECT_GT(QFileInfo(QString::fromStdString(File(1))).size(), 128);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(File(2))));
    EXPECT_TRUE(Cms_Slot_Open(1));
}

TEST_F(Cms, ToProfileRefusesIntentZeroAndBlankNames)
{
    TBitmap b;
    Fill(b, 4, 4, 0x80FF0000); // red, half alpha
    EXPECT_FALSE(Cms_To_Profile(b, 0, File(1)));
    EXPECT_FALSE(Cms_To_Profile(b, 1, "  "));
    EXPECT_FALSE(Cms_To_Profile(b, 5, File(1)));
    EXPECT_FALSE(Cms_To_Profile(b, 1, folder + "/missing.icc"));
    EXPECT_EQ(At(b, 1, 1), 0x80FF0000u);
}

TEST_F(Cms, ToProfileConvertsAndMakes24BitInto32Bit)
{
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = b.ScanLine(y) + 3 * x;
            p[0] = 0;
            p[1] = 0;
            p[2] = 255; // red
        }
    for (uint8_t intent = 1; intent <= 4; ++intent) {
        TBitmap c;
        c.Assign(b);
        ASSERT_TRUE(Cms_To_Profile(c, intent, File(1))) << int(intent);
        EXPECT_EQ(c.PixelFormat(), pf32bit);
        uint32_t px = At(c, 1, 1);
        // sRGB red sits inside Adobe RGB: less than full red there
        EXPECT_LT(Channel(px, 16), 250) << int(intent);
        EXPECT_EQ(Channel(px, 24), 255);
    }
}

TEST_F(Cms, SlotZeroAndTheSrgbProfileKeepPixels)
{
    TBitmap b, ref;
    Fill(b, 8, 2, 0x40336699);
    ref.Assign(b);
    Cms_Slot_To_Srgb(b, 0);
    Cms_Slot_To_Srgb(b, 0x80); // top bit ignored
    Cms_Slot_To_Srgb(b, 9);    // above 5: slot 0
    for (int s = 0; s < 32; s += 8)
        EXPECT_NEAR(Channel(At(b, 3, 1), s), Channel(At(ref, 3, 1), s), 2) << s;

    TMemoryStream icc;
    ASSERT_TRUE(icc.LoadFromFile(File(0)));
    TBitmap c;
    c.Assign(ref);
    Cms_Icc_To_Srgb(c, icc);
    for (int s = 0; s < 32; s += 8)
        EXPECT_NEAR(Channel(At(c, 3, 1), s), Channel(At(ref, 3, 1), s), 2) << s;
}

TEST_F(Cms, WideGamutSlotsSaturate)
{
    for (uint8_t slot = 1; slot <= 3; ++slot) {
        TBitmap b;
        Fill(b, 2, 2, 0xFF20C020); // green
        Cms_Slot_To_Srgb(b, slot);
        uint32_t px = At(b, 0, 0);
        EXPECT_NE(px, 0xFF20C020u) << int(slot);
        EXPECT_GT(Channel(px, 8), 150);
        EXPECT_EQ(Channel(px, 24), 255);
    }
}

TEST_F(Cms, BrokenEmbeddedProfileLeavesBitmap)
{
    TBitmap b;
    Fill(b, 2, 2, 0xFF123456);
    TMemoryStream junk(std::vector<uint8_t>(500, 0x41));
    Cms_Icc_To_Srgb(b, junk);
    TMemoryStream empty;
    Cms_Icc_To_Srgb(b, empty);
    EXPECT_EQ(At(b, 1, 1), 0xFF123456u);
}

TEST_F(Cms, CmykCodesPickTheirProfiles)
{
    // inverted CMYK: 255 no ink; pure magenta ink
    TBitmap a, b, c;
    for (TBitmap* t : {&a, &b, &c})
        Fill(*t, 2, 2, 0xFFFF00FFu); // bytes C=255 (none), M=0 (full), Y=255, K=255
    Cms_Cmyk_To_Srgb(a, 4);
    Cms_Cmyk_To_Srgb(b, 5);
    Cms_Cmyk_To_Srgb(c, 0); // any other code: the SWOP profile
    EXPECT_EQ(At(a, 0, 0), At(c, 0, 0));
    for (TBitmap* t : {&a, &b}) {
        uint32_t px = At(*t, 1, 1);
        EXPECT_GT(Channel(px, 16), 150); // red
        EXPECT_LT(Channel(px, 8), 120);  // green absorbed by magenta
        EXPECT_EQ(Channel(px, 24), 255);
    }
}
