/*
 * Writes patterned bitmaps with Write_Tiff into a temporary directory, loads them back and
 * compares the pixels. Opaque and unassociated-alpha pictures must pass Same_Pixels, while
 * associated alpha gets a tolerance because its stored colours have already been rounded. The
 * refusal test instead feeds streams to Tiff_Load_Stream: stubs built by hand, and a written file
 * whose directory is patched in memory.
 */
#include "Image_Test_Support.h"

#include "VCL_Tiff.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace imgtest;

TEST(Tiff, BothByteOrdersAndCompressionsLoadUpright)
{
    QTemporaryDir dir;
    TBitmap pic;
    Pattern(pic, 23, 11, false); // opaque, so every pixel comes back exactly
    struct
    {
        bool big_endian;
        uint16_t compression;
    } cases[] = {{false, COMPRESSION_NONE},
                 {true, COMPRESSION_NONE},
                 {false, COMPRESSION_LZW},
                 {true, COMPRESSION_ADOBE_DEFLATE}};
    for (auto& c : cases) {
        // Each case overwrites the same file, while back is a new bitmap every round, so pixels
        // from an earlier case cannot hide a failed load.
        const std::string f = dir.path().toStdString() + "/a.tif";
        ASSERT_TRUE(Write_Tiff(f, pic, c.big_endian, c.compression));
        TBitmap back;
        ASSERT_TRUE(Tiff_Load(&back, f)) << c.big_endian << " " << c.compression;
        EXPECT_TRUE(Same_Pixels(pic, back)) << c.big_endian << " " << c.compression;
    }
    TBitmap b;
    EXPECT_FALSE(Tiff_Load(&b, dir.path().toStdString() + "/missing.tif"));
}

TEST(Tiff, RefusedAndAbsurdStreamsFail)
{
    QTemporaryDir dir;
    TBitmap pic;
    Pattern(pic, 8, 8);
    const std::string f = dir.path().toStdString() + "/a.tif";
    ASSERT_TRUE(Write_Tiff(f, pic, false));
    Bytes tif = Read_File(f);

    TBitmap b;
    // This begins like a little-endian TIFF header but ends after 6 bytes, halfway through the
    // directory offset that fills bytes 4 to 7.
    TMemoryStream junk(Bytes{'I', 'I', 42, 0, 1, 2});
    EXPECT_FALSE(Tiff_Load_Stream(&b, junk));
    TMemoryStream empty;
    EXPECT_FALSE(Tiff_Load_Stream(&b, empty));

    // Width and height tags rewritten to 100000: refused before anything is allocated.
    Bytes huge = tif;
    uint32_t ifd;
    std::memcpy(&ifd, huge.data() + 4, 4);
    uint16_t n;
    std::memcpy(&n, huge.data() + ifd, 2);
    for (uint16_t i = 0; i < n; ++i) {
        // The directory is a 16-bit entry count followed by 12-byte entries: tag at 0, type at 2,
        // count at 4, value at 8. Entry 3 therefore starts at ifd + 2 + 36.
        uint8_t* e = huge.data() + ifd + 2 + i * 12;
        uint16_t tag;
        std::memcpy(&tag, e, 2);
        if (tag == 256 || tag == 257) {
            // Type 4 is a 32-bit value. It is set along with the size because 100000 does not fit
            // the 16-bit type that an entry may also use.
            uint16_t type = 4;
            uint32_t count = 1, v = 100000;
            std::memcpy(e + 2, &type, 2);
            std::memcpy(e + 4, &count, 4);
            std::memcpy(e + 8, &v, 4);
        }
    }
    TMemoryStream m(huge);
    EXPECT_FALSE(Tiff_Load_Stream(&b, m));
}

TEST(Tiff, UnassociatedAlphaKeepsItsColoursExactly)
{
    QTemporaryDir dir;
    TBitmap pic;
    Pattern(pic, 16, 16); // alpha from 1 to 255, colours unrelated to it
    uint8_t* faint = pic.ScanLine(0);
    faint[0] = 50, faint[1] = 100, faint[2] = 200,
    faint[3] = 47; // lost up to 25 levels in a premultiplied pass
    const std::string f = dir.path().toStdString() + "/alpha.tif";
    ASSERT_TRUE(Write_Tiff(f, pic, false));
    TBitmap back;
    ASSERT_TRUE(Tiff_Load(&back, f));
    EXPECT_TRUE(Same_Pixels(pic, back));
}

TEST(Tiff, AssociatedAlphaComesBackWithPlainColours)
{
    QTemporaryDir dir;
    TBitmap pic, stored;
    Pattern(pic, 16, 16);
    stored.Assign(pic);
    for (int y = 0; y < 16; ++y) // an associated-alpha file holds the colours multiplied by alpha
        for (int x = 0; x < 16; ++x) {
            uint8_t* p = stored.ScanLine(y) + 4 * x;
            // Adding 127 rounds to the nearest level: colour 200 at alpha 47 gives (9400 + 127) /
            // 255 = 37.
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t((p[c] * p[3] + 127) / 255);
        }
    const std::string f = dir.path().toStdString() + "/assoc.tif";
    ASSERT_TRUE(Write_Tiff(f, stored, false, COMPRESSION_NONE, EXTRASAMPLE_ASSOCALPHA));
    TBitmap back;
    ASSERT_TRUE(Tiff_Load(&back, f));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint8_t* s = pic.ScanLine(y) + 4 * x;
            const uint8_t* d = back.ScanLine(y) + 4 * x;
            ASSERT_EQ(d[3], s[3]);
            // The file itself lost up to half a step of 255 / alpha.
            const int tolerance = 1 + 128 / s[3];
            // The allowance is 129 at alpha 1, 3 at alpha 47 and 1 above alpha 128. The division
            // relies on the pattern having no alpha of 0.
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(d[c], s[c], tolerance) << x << "," << y << " channel " << c;
        }
}
