// The meta-tag trailer against files the test builds: good, magic only, short, wrong case, absurd counts
// and lengths; and the captions drawn at their per-mille places on a test bitmap with the used rectangles.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Graphics.h"
#include "VCL_MetaTag.h"

namespace {

// The directory is removed with the object, so a Files has to outlive the reads of the paths it
// returned.
struct Files
{
    QTemporaryDir dir;
    String write(const std::string& name, const std::vector<char>& bytes)
    {
        const String path = dir.filePath(QString::fromStdString(name)).toStdString();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
};

// Lays a file out as image bytes, the block's raw memory, then the magic: with image_bytes 5000
// the block starts at offset 5000 and the magic ends the file. A replacement magic needs at least
// Meta_Magic_Size readable characters, as that many are copied whatever its length.
std::vector<char> with_trailer(size_t image_bytes, const TMeta_Block& b, const char* magic = Meta_Magic)
{
    std::vector<char> out(image_bytes, '\xAB');
    const char* p = reinterpret_cast<const char*>(&b);
    out.insert(out.end(), p, p + sizeof b);
    out.insert(out.end(), magic, magic + Meta_Magic_Size);
    return out;
}

TEST(MetaTag, ReadsTheBlockBeforeTheMagic)
{
    Files files;
    // Value-initialised before the defaults go in, since the whole struct is compared with memcmp
    // below.
    TMeta_Block b{};
    Meta_Default(b);
    b.Captions[0].Lines[0].Set("안녕하세요");
    b.Captions[2].X = 123;
    TMeta_Block got;
    ASSERT_TRUE(Meta_Read(files.write("a.jpg", with_trailer(5000, b)), got));
    EXPECT_EQ(std::memcmp(&got, &b, sizeof b), 0);
    EXPECT_EQ(got.Captions[0].Lines[0].Get(), "안녕하세요");
    // Exactly the trailer: an empty image part is still tagged.
    ASSERT_TRUE(Meta_Read(files.write("b.jpg", with_trailer(0, b)), got));
    EXPECT_EQ(got.Captions[2].X, 123);
}

TEST(MetaTag, UntaggedShortOrMissingFilesGiveFalseAndAZeroBlock)
{
    Files files;
    TMeta_Block b{};
    Meta_Default(b);
    std::vector<char> lower = with_trailer(10, b, "qvrmetatagtext");
    std::vector<char> truncated = with_trailer(0, b);
    truncated.erase(truncated.begin()); // one byte short, magic still last
    std::vector<char> magic_only(Meta_Magic, Meta_Magic + Meta_Magic_Size);
    const std::vector<std::pair<std::string, std::vector<char>>> cases = {
        {"lower", lower}, {"truncated", truncated}, {"magic_only", magic_only}, {"empty", {}}};
    for (const auto& [name, bytes] : cases) {
        TMeta_Block got;
        // Filled with a non-zero pattern, so the all-zero comparison below passes only if the
        // failed read cleared the whole block.
        std::memset(static_cast<void*>(&got), 0x55, sizeof got);
        EXPECT_FALSE(Meta_Read(files.write(name, bytes), got)) << name;
        const TMeta_Block zero{};
        EXPECT_EQ(std::memcmp(&got, &zero, sizeof got), 0) << name;
    }
    TMeta_Block got;
    EXPECT_FALSE(Meta_Read(files.dir.filePath("none").toStdString(), got));
}

// Bounding box of the pixels whose colour differs from back, alpha ignored. It grows from a null
// rectangle by one-pixel unions: ink at (3,4) and (7,9) gives left 3, top 4, right 7, bottom 9,
// the last two inclusive. Without ink it stays null.
QRect ink_bounds(const QImage& img, QRgb back)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (back & 0xFFFFFF))
                r |= QRect(x, y, 1, 1);
    return r;
}

TEST(MetaTag, CaptionsAreDrawnAtTheirPerMillePlacesAndRecordTheirRectangles)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(400, 300);
    bmp.Canvas()->FillRect(Rect(0, 0, 400, 300), clBlack);
    TMeta_Block b{};
    Meta_Default(b);
    b.Count = 2;
    b.Captions[0].X = 250; // 50 px into the 200-px target that starts at x 100
    b.Captions[0].Y = 100; // 20 px into the 200-px target that starts at y 50
    b.Captions[0].Size = 100;
    b.Captions[0].Lines[0].Set("Hello");
    b.Captions[1].X = 0;
    b.Captions[1].Y = 500;
    b.Captions[1].Size = 50;
    b.Captions[1].Lines[0].Set("A");
    b.Captions[1].Lines[4].Set("E");
    const TRect target = Rect(100, 50, 300, 250);
    Meta_Draw(bmp.Canvas(), target, b);
    const TRect u0 = b.Captions[0].Used, u1 = b.Captions[1].Used;
    EXPECT_EQ(u0.Left, 150);
    EXPECT_EQ(u0.Top, 70);
    EXPECT_GT(u0.Right, u0.Left);
    const int line0 = u0.Bottom - u0.Top; // one line high
    EXPECT_EQ(u1.Left, 100);
    EXPECT_EQ(u1.Top, 150);
    const int line1 = (u1.Bottom - u1.Top) / 5; // lines 1 and 5 filled: five lines high
    // The division above truncates, so this holds only when the height is an exact multiple of
    // five.
    EXPECT_EQ(u1.Bottom - u1.Top, line1 * 5);
    EXPECT_GT(line0, line1);
    const QRect ink = ink_bounds(bmp.Image(), qRgb(0, 0, 0));
    EXPECT_GE(ink.left(), 100);
    EXPECT_GE(ink.top(), 70);
    // The target's bottom, 250, is exclusive, while QRect counts its last row as inside, hence
    // 249.
    EXPECT_LE(ink.bottom(), 249);
}

TEST(MetaTag, AbsurdCountsAndLengthsStayInsideTheBlock)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(100, 100);
    TMeta_Block b{};
    Meta_Default(b);
    b.Count = 1000000;
    for (TMeta_Caption& c : b.Captions) {
        c.FontName.Len = 255;
        c.Lines[29].Len = 255; // past its 160 bytes
        std::memset(c.Lines[29].Data, 'W', sizeof c.Lines[29].Data);
        c.Size = -2000000000;
        c.X = 2000000000;
    }
    Meta_Draw(bmp.Canvas(), Rect(0, 0, 100, 100), b); // four captions, clipped, no read past a line
    // X is the same in all captions, so the last one's rectangle must start where the first one's
    // does.
    EXPECT_EQ(b.Captions[3].Used.Left, b.Captions[0].Used.Left);
    b.Count = -5;
    // A marker rectangle: with a negative count no caption is drawn, so it must come back
    // untouched.
    b.Captions[0].Used = Rect(1, 2, 3, 4);
    Meta_Draw(bmp.Canvas(), Rect(0, 0, 100, 100), b);
    EXPECT_EQ(b.Captions[0].Used, Rect(1, 2, 3, 4));
}

TEST(MetaTag, DefaultBlockUsesSize40AtTheTopLeft)
{
    TMeta_Block b;
    ASSERT_TRUE(Meta_Default(b));
    EXPECT_EQ(b.Count, 1);
    EXPECT_EQ(b.Captions[3].FontName.Get(), "Arial");
    EXPECT_EQ(b.Captions[0].Size, 40);
    EXPECT_EQ(b.Captions[0].Color, 0xFFFFFF);
    EXPECT_EQ(b.Captions[0].Style, 1);
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    // At 1000 pixels high, one per mille is one pixel, so size 40 stays 40. The width of 50 tells
    // the two apart: scaled by width, 40 would come to 2.
    bmp.SetSize(50, 1000);
    b.Captions[0].Lines[0].Set("x");
    Meta_Draw(bmp.Canvas(), Rect(0, 0, 50, 1000), b);
    EXPECT_EQ(b.Captions[0].Used.Left, 0);
    EXPECT_EQ(b.Captions[0].Used.Top, 0);
    // Size 40 of 1,000 pixels: 40 points, 53 pixels of character height on a 96-dpi screen.
    EXPECT_GE(b.Captions[0].Used.Bottom, 53);
    // Integer arithmetic makes the limit 79, which leaves room for a line taller than its
    // characters.
    EXPECT_LE(b.Captions[0].Used.Bottom, 53 * 3 / 2);
}

} // namespace
