/*
 * Checks the image code by building files in memory or in a temporary folder, passing them to the
 * Img_ functions and comparing the result with the source bitmap. Helpers from imgtest supply the
 * test picture, the pixel comparison and hand-made PNG, PSD, BMP, GIF, TIFF and QVR data, so most
 * formats are read without a matching writer in the code under test. The tests go format by
 * format, then cover size lookup and loading by content. Failure paths get equal weight: damaged,
 * cut or absurdly sized input has to come back as a failed result, often with the target bitmap
 * untouched.
 */
#include "Image_Test_Support.h"

#include "VCL_JpegTurbo.h"
#include "_xGraphics.h"
#include "_xGraphics_Image.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <filesystem>

using namespace imgtest;

namespace {

// Gives each test that works with files its own folder. A new fixture object is made per test and
// QTemporaryDir removes the folder on destruction, so names such as "a.gif" can be used in several
// tests without clashing.
struct ImageFiles : ::testing::Test
{
    QTemporaryDir dir;
    // Joins the name to the folder without creating anything, so a name with subfolders points to
    // folders that do not exist yet.
    std::string Path(const std::string& name) const { return dir.path().toStdString() + "/" + name; }
};

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failed save
// the caller still gets whatever bytes the stream holds.
Bytes Png_Of(TBitmap& b)
{
    TMemoryStream m;
    EXPECT_TRUE(Img_Save_Png_Stream(&b, m));
    return m.Bytes();
}

} // namespace

TEST(ImgPng, SaveAndLoadKeepEveryPixelAndAlpha)
{
    TBitmap src, back;
    Pattern(src, 37, 21);
    const Bytes png = Png_Of(src);
    TMemoryStream m(png);
    EXPECT_EQ(Img_Load_Png(&back, m, nullptr, nullptr), 1);
    EXPECT_TRUE(Same_Pixels(src, back));
    // Read by another decoder too: a channel order the writer and our reader got wrong alike would still
    // make the round trip above.
    const QImage other =
        QImage::fromData(png.data(), int(png.size()), "PNG").convertToFormat(QImage::Format_ARGB32);
    // The loops below index by 37 and 21, so a wrong size has to stop the test here.
    ASSERT_EQ(other.size(), QSize(37, 21));
    // Mismatches are counted rather than asserted one by one, so a swapped channel gives one
    // failure with a total out of 777 pixels instead of hundreds of messages.
    int wrong = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x)
            wrong += other.pixel(x, y) != Px(src, x, y);
    EXPECT_EQ(wrong, 0);
}

TEST(ImgPng, TwentyFourBitBitmapIsWrittenOpaque)
{
    TBitmap src, back;
    Pattern(src, 9, 5, false);
    src.SetPixelFormat(pf24bit);
    Bytes png = Png_Of(src);
    // The PNG signature (8 bytes) and the whole IHDR chunk (25 bytes) end at byte 33. The check
    // keeps the index below within the data.
    ASSERT_GT(png.size(), 33u);
    // IHDR data starts at byte 16: width 16 to 19, height 20 to 23, bit depth 24, colour type 25.
    // The writer has to emit RGBA even though the source has no alpha channel.
    EXPECT_EQ(png[25], 6) << "colour type RGBA";
    TMemoryStream m(png);
    ASSERT_EQ(Img_Load_Png(&back, m, nullptr, nullptr), 1);
    for (int y = 0; y < back.Height(); ++y)
        for (int x = 0; x < back.Width(); ++x)
            ASSERT_EQ(Px(back, x, y) >> 24, 255u);
}

// An empty bitmap and a null pointer are both refused, and no byte may reach the stream, not even
// the signature.
TEST(ImgPng, SaveRefusesEmptyBitmap)
{
    TBitmap empty;
    TMemoryStream m;
    EXPECT_FALSE(Img_Save_Png_Stream(&empty, m));
    EXPECT_FALSE(Img_Save_Png_Stream(nullptr, m));
    EXPECT_EQ(m.Size(), 0);
}

// Frame images carry their mask and their text lines in the two private chunks.
struct PrivateChunkCase
{
    // Becomes the suffix of the generated test name, so it has to be unique in the list and made
    // of letters, digits or underscores.
    const char* name;
    const char* mask_type; // nullptr: no mask chunk
    const char* text_type; // nullptr: no text chunk
};

class ImgPngPrivate : public ::testing::TestWithParam<PrivateChunkCase>
{
};

TEST_P(ImgPngPrivate, LoadsMaskAndLines)
{
    const PrivateChunkCase& c = GetParam();
    TBitmap pic, gray;
    Pattern(pic, 12, 8);
    // The mask: an 8-bit gray PNG of the picture's size, made with Qt.
    QImage g(12, 8, QImage::Format_Grayscale8);
    // The highest value is 11 * 20 + 7 = 227, so nothing wraps in 8 bits, and no two pixels are
    // equal. A shifted or transposed mask therefore shows up.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            g.scanLine(y)[x] = uint8_t(x * 20 + y);
    QByteArray gpng;
    {
        // The inner block ends the buffer's life before gpng is read below.
        QBuffer buf(&gpng);
        buf.open(QIODevice::WriteOnly);
        ASSERT_TRUE(g.save(&buf, "PNG"));
    }
    std::vector<Bytes> chunks;
    if (c.mask_type)
        chunks.push_back(Png_Chunk(c.mask_type, Bytes(gpng.begin(), gpng.end())));
    // The lines are in code page 949: "창 1" and a plain ASCII line.
    const std::string lines_cp949 = std::string("\xC3\xA2 1\r\nwindow 2,3\r\n");
    if (c.text_type)
        chunks.push_back(Png_Chunk(c.text_type, Bytes(lines_cp949.begin(), lines_cp949.end())));
    // The chunks go into a finished PNG, so the picture data stays as the writer made it and can
    // be compared with pic afterwards.
    Bytes file = Png_Insert(Png_Of(pic), chunks);

    TMemoryStream m(file);
    TPngScan scan;
    // A position in the middle of the signature shows two things: the scan finds the start of the
    // file by itself, and it puts the caller's position back.
    m.SetPosition(5);
    Img_Png_Scan(m, scan);
    EXPECT_EQ(m.Position(), 5) << "scan restores the position";
    // One private chunk of either type is enough for kind 3. Elsewhere in these tests a plain PNG
    // gives 1, one with a zTXt chunk gives 2 and a failed load gives 0.
    EXPECT_EQ(scan.Kind, 3);
    EXPECT_EQ(scan.HasExtA, c.mask_type != nullptr);
    EXPECT_EQ(scan.HasExtS, c.text_type != nullptr);

    TBitmap back, mask;
    TStringList lines;
    // The loader has to clear the list, even when the file has no text chunk. Otherwise this entry
    // would survive and the count of 0 or 2 below would be wrong.
    lines.Add("stale");
    // The stream still stands at 5, so the loader too has to work from the start of the data and
    // not from the current position.
    EXPECT_EQ(Img_Load_Png(&back, m, &lines, &mask), 3);
    EXPECT_TRUE(Same_Pixels(pic, back));
    if (c.mask_type) {
        ASSERT_EQ(mask.PixelFormat(), pf8bit);
        ASSERT_EQ(mask.Width(), 12);
        ASSERT_EQ(mask.Height(), 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(mask.ScanLine(y)[x], uint8_t(x * 20 + y));
    } else
        EXPECT_TRUE(mask.Empty());
    if (c.text_type) {
        // The text ends with a line break, which must not produce an empty third line.
        ASSERT_EQ(lines.Count(), 2);
        EXPECT_EQ(lines[0], "\xEC\xB0\xBD 1"); // UTF-8 of the code page 949 text
        EXPECT_EQ(lines[1], "window 2,3");
    } else
        EXPECT_EQ(lines.Count(), 0);
}

// The LowerCase entry requires that "exta" and "exts" are accepted like the mixed-case names.
INSTANTIATE_TEST_SUITE_P(Chunks, ImgPngPrivate,
                         ::testing::Values(PrivateChunkCase{"MaskAndText", "ExtA", "ExtS"},
                                           PrivateChunkCase{"TextOnly", nullptr, "ExtS"},
                                           PrivateChunkCase{"MaskOnly", "ExtA", nullptr},
                                           PrivateChunkCase{"LowerCase", "exta", "exts"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A zTXt chunk comes back as one line in the form keyword, " : ", text. The mask argument may be
// null when the caller has no use for it.
TEST(ImgPng, ZtxtChunkGivesKindTwoAndOneLine)
{
    TBitmap pic, back;
    Pattern(pic, 4, 4);
    TMemoryStream m(Png_Insert(Png_Of(pic), {Png_Chunk("zTXt", Ztxt_Data("Comment", "x"))}));
    TStringList lines;
    EXPECT_EQ(Img_Load_Png(&back, m, &lines, nullptr), 2);
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines[0], "Comment : x");
    EXPECT_TRUE(Same_Pixels(pic, back));
}

TEST(ImgPng, BrokenSignatureAndDamagedDataLoadNothing)
{
    TBitmap pic;
    Pattern(pic, 16, 16);
    Bytes png = Png_Of(pic);
    Bytes bad_sig = png;
    // Bytes 2 and 3 are the "N" and "G" of the PNG signature.
    bad_sig[2] = 0;
    bad_sig[3] = 0;
    TBitmap back;
    TMemoryStream m1(bad_sig);
    EXPECT_EQ(Img_Load_Png(&back, m1, nullptr, nullptr), 0);
    EXPECT_TRUE(back.Empty());

    // Damaged image data: libpng's error must come back as a failure, not end the program.
    Bytes bad_data = png;
    // Starting at 45 keeps the signature and IHDR (bytes 0 to 32) whole, and stopping 20 bytes
    // early keeps the 12-byte IEND. The file therefore passes as a PNG and fails later, while its
    // data is decoded.
    for (size_t i = 45; i < bad_data.size() - 20; i += 3)
        bad_data[i] ^= 0x5A;
    TMemoryStream m2(bad_data);
    EXPECT_EQ(Img_Load_Png(&back, m2, nullptr, nullptr), 0);

    // A private chunk that claims to run past the end is not offered to the loader.
    Bytes cut = Png_Insert(png, {Png_Chunk("ExtS", Bytes(100, 'a'))});
    // Keeps the first 33 bytes, the 8 bytes of chunk length and type, and 50 of the 100 data
    // bytes. The length field still says 100.
    cut.resize(33 + 8 + 50);
    TMemoryStream m3(cut);
    TPngScan scan;
    Img_Png_Scan(m3, scan);
    EXPECT_FALSE(scan.HasExtS);
    // What the whole chunks before it said still holds.
    Bytes ztxt = Png_Chunk("zTXt", Ztxt_Data("Comment", "x"));
    Bytes after = Png_Insert(png, {ztxt, Png_Chunk("ExtS", Bytes(100, 'a'))});
    after.resize(33 + ztxt.size() + 8 + 50);
    TMemoryStream m4(after);
    Img_Png_Scan(m4, scan);
    // Had the cut ExtS chunk counted, the kind would be 3. The complete zTXt chunk before it still
    // gives 2.
    EXPECT_EQ(scan.Kind, 2);
    EXPECT_FALSE(scan.HasExtS);
}

TEST(ImgPng, AbsurdHeaderSizeFailsWithoutAllocating)
{
    TBitmap pic;
    Pattern(pic, 2, 2);
    Bytes png = Png_Of(pic);
    // IHDR of 100000 x 100000 with a correct CRC.
    Bytes ihdr(png.begin() + 16, png.begin() + 29);
    // Width and height are big-endian: 00 01 86 A0 is 100000. At 4 bytes per pixel such a picture
    // would need 40 GB.
    ihdr[0] = 0, ihdr[1] = 0x01, ihdr[2] = 0x86, ihdr[3] = 0xA0;
    ihdr[4] = 0, ihdr[5] = 0x01, ihdr[6] = 0x86, ihdr[7] = 0xA0;
    // The chunk is rebuilt so that its CRC matches. With a stale CRC the file could be refused for
    // that reason and the size limit would go untested.
    Bytes chunk = Png_Chunk("IHDR", ihdr);
    std::copy(chunk.begin(), chunk.end(), png.begin() + 8);
    TMemoryStream m(png);
    TBitmap back;
    EXPECT_EQ(Img_Load_Png(&back, m, nullptr, nullptr), 0);
    EXPECT_TRUE(back.Empty());
}

// The merged file takes its colour from the first picture and its alpha from the low byte, blue,
// of the mask. Missing folders on the output path are created, unlike with Img_Save_Png. Inputs of
// different size or a missing input give false.
TEST_F(ImageFiles, MergeAlphaTakesMaskBlue)
{
    TBitmap pic, mask;
    Pattern(pic, 10, 6, false);
    Pattern(mask, 10, 6, false);
    ASSERT_TRUE(Img_Save_Png(&pic, Path("pic.png")));
    ASSERT_TRUE(Img_Save_Png(&mask, Path("mask.png")));
    const std::string out = Path("made/deeper/out.png");
    ASSERT_TRUE(Img_Png_Merge_Alpha(Path("pic.png"), Path("mask.png"), out));
    TBitmap back;
    ASSERT_EQ(Img_Load_Png_File(&back, out, nullptr, nullptr), 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            ASSERT_EQ(Px(back, x, y) & 0xFFFFFF, Px(pic, x, y) & 0xFFFFFF);
            ASSERT_EQ(Px(back, x, y) >> 24, Px(mask, x, y) & 0xFF);
        }

    TBitmap small;
    Pattern(small, 3, 3);
    ASSERT_TRUE(Img_Save_Png(&small, Path("small.png")));
    EXPECT_FALSE(Img_Png_Merge_Alpha(Path("pic.png"), Path("small.png"), Path("never.png")));
    // The size mismatch has to be noticed before the output file is created.
    EXPECT_FALSE(std::filesystem::exists(Path("never.png")));
    EXPECT_FALSE(Img_Png_Merge_Alpha(Path("missing.png"), Path("mask.png"), Path("never.png")));
}

TEST_F(ImageFiles, FileOpenWideModes)
{
    EXPECT_THROW(File_Open_Wide(Path("x"), 7), EFOpenError);
    EXPECT_THROW(File_Open_Wide(Path("missing"), 0), EFOpenError);
    // Mode 2 creates the file when it does not exist, while mode 0 throws for a missing file.
    auto f = File_Open_Wide(Path("made"), 2);
    EXPECT_TRUE(f->IsOpen());
    EXPECT_TRUE(std::filesystem::exists(Path("made")));
    TBitmap b;
    Pattern(b, 2, 2);
    // The plain save does not create folders; it returns false instead of throwing.
    EXPECT_FALSE(Img_Save_Png(&b, Path("no/such/folder/x.png")));
}

TEST_F(ImageFiles, RawFromTwentyFourAndThirtyTwoBitsIsIdentical)
{
    TBitmap b32, b24;
    Pattern(b32, 11, 7, false);
    b24.Assign(b32);
    b24.SetPixelFormat(pf24bit);
    ASSERT_TRUE(Img_Save_Raw(&b32, Path("a.raw")));
    ASSERT_TRUE(Img_Save_Raw(&b24, Path("b.raw")));
    Bytes a = Read_File(Path("a.raw")), b = Read_File(Path("b.raw"));
    // A 32-byte header is followed by rows without padding: 11 * 7 * 3 = 231 bytes, 263 in all.
    // Rows padded to 4 bytes would take 36 bytes each instead of 33.
    ASSERT_EQ(a.size(), 32u + 11 * 7 * 3);
    EXPECT_EQ(a, b);
    // Width 11 and height 7 are 16-bit little-endian values at offsets 8 and 10. Only these 13
    // bytes are compared, not the rest of the header.
    const uint8_t head[13] = {0x44, 0x52, 1, 1, 32, 0, 0, 0, 11, 0, 7, 0, 24};
    EXPECT_EQ(std::memcmp(a.data(), head, 13), 0);
    // File order is red, green, blue.
    EXPECT_EQ(a[32], b32.ScanLine(0)[2]);
    EXPECT_EQ(a[34], b32.ScanLine(0)[0]);

    a[12] = 8; // not checked by the reader
    Write_File(Path("c.raw"), a);
    TBitmap back;
    ASSERT_TRUE(Img_Load_Raw(&back, Path("c.raw")));
    EXPECT_TRUE(Same_Pixels(b32, back));

    // One missing byte is enough for a refusal; the raw reader does not accept a partial picture.
    Bytes cut(a.begin(), a.end() - 1);
    TMemoryStream m(cut);
    EXPECT_FALSE(Img_Load_Raw_Stream(&back, m));
    EXPECT_FALSE(Img_Load_Raw(&back, Path("missing.raw")));
}

struct PsdCase
{
    const char* name;
    int channels, compression, mode, depth;
    // Expected return value. When false, the output pointer also has to stay null.
    bool loads;
};

class ImgPsd : public ::testing::TestWithParam<PsdCase>
{
};

TEST_P(ImgPsd, ReadsTheSupportedSubsetOnly)
{
    const PsdCase& c = GetParam();
    TBitmap pic;
    // Alpha varies only when the file has a fourth channel to carry it. With three channels the
    // comparison below could not succeed otherwise.
    Pattern(pic, 20, 6, c.channels >= 4);
    // Flat right halves, so the repeat runs of the PackBits rows reproduce the picture.
    for (int y = 0; y < 6; ++y)
        for (int x = 10; x < 20; ++x)
            std::memcpy(pic.ScanLine(y) + x * 4, pic.ScanLine(y) + 40, 4);
    Bytes psd = Make_Psd(pic, c.channels, c.compression, c.mode, c.depth);
    TMemoryStream m(psd);
    // The loader takes the pointer by reference and creates the bitmap on success; the test then
    // owns it. After a refusal it is still null, and deleting null does nothing.
    TBitmap* out = nullptr;
    ASSERT_EQ(Img_Load_Psd_Stream(out, m), c.loads);
    if (c.loads) {
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(Same_Pixels(pic, *out));
    } else
        EXPECT_EQ(out, nullptr) << "a refused file leaves the bitmap alone";
    delete out;
}

// Compression 0 is raw, 1 is PackBits and 2 is zip; mode 3 is RGB and 4 is CMYK. The last three
// entries each change one property to an unsupported value.
INSTANTIATE_TEST_SUITE_P(
    Variants, ImgPsd,
    ::testing::Values(PsdCase{"RawRgb", 3, 0, 3, 8, true}, PsdCase{"RawRgba", 4, 0, 3, 8, true},
                      PsdCase{"PackBitsRgb", 3, 1, 3, 8, true}, PsdCase{"PackBitsRgba", 4, 1, 3, 8, true},
                      PsdCase{"Zip", 3, 2, 3, 8, false}, PsdCase{"Cmyk", 4, 0, 4, 8, false},
                      PsdCase{"Depth16", 3, 0, 3, 16, false}),
    [](const auto& info) { return std::string(info.param.name); });

// May share the name ImgPsd with the parameterised suite, because that one is registered with its
// prefix as Variants/ImgPsd.
TEST(ImgPsd, TruncatedOrAbsurdHeadersFail)
{
    TBitmap pic;
    Pattern(pic, 8, 8);
    Bytes psd = Make_Psd(pic, 3, 1, 3, 8);
    TBitmap* out = nullptr;
    // A PSD header is 26 bytes, so 25 falls one short of it, and 30 ends right after the length
    // field of the colour mode section.
    for (size_t cut : {size_t(0), size_t(25), size_t(30), size_t(50), psd.size() / 2}) {
        TMemoryStream m(Bytes(psd.begin(), psd.begin() + long(cut)));
        TBitmap* b = nullptr;
        Img_Load_Psd_Stream(b,
                            m); // a cut inside the pixel rows may load a partial picture; it must not crash
        delete b;
    }
    Bytes huge = psd;
    // Height is at offset 14 and width at 18, both big-endian.
    for (int i : {14, 18})
        huge[size_t(i)] = 0x00, huge[size_t(i + 1)] = 0x01, huge[size_t(i + 2)] = 0x86,
        huge[size_t(i + 3)] = 0xA0; // 100000 x 100000
    TMemoryStream m(huge);
    EXPECT_FALSE(Img_Load_Psd_Stream(out, m));
    EXPECT_EQ(out, nullptr);
}

TEST(ImgQvr, PreviewIsReadFromTheDocumentWalk)
{
    TBitmap pic, back;
    Pattern(pic, 6, 4, false);
    Bytes bmp = Make_Bmp32(pic);
    for (const char* magic : {"QVRE", "QVR1", "QVR9", "QVRx", "QVRa"}) {
        TMemoryStream m(Make_Qvr(magic, bmp, 6, 4));
        ASSERT_TRUE(Img_Load_Qvr_Preview_Stream(&back, m)) << magic;
        EXPECT_TRUE(Same_Pixels(pic, back)) << magic;
    }
}

// Each bad document makes the loader return false and also draw a message on the bitmap it was
// given, so a false result does not mean the bitmap is unchanged.
TEST(ImgQvr, MismatchWritesDocError)
{
    TBitmap pic;
    Pattern(pic, 6, 4, false);
    Bytes bmp = Make_Bmp32(pic);
    Bytes good = Make_Qvr("QVR1", bmp, 6, 4);
    struct
    {
        const char* name;
        Bytes data;
    } cases[] = {
        {"OldestMagic", Make_Qvr("QVR\r", bmp, 6, 4)},
        {"WrongSizeField", Make_Qvr("QVR1", bmp, 6, 4, uint32_t(bmp.size() + 4))},
        {"Truncated", Bytes(good.begin(), good.begin() + 60)},
        {"TooShort", Bytes{'Q', 'V', 'R', '1'}},
    };
    for (auto& c : cases) {
        TBitmap back;
        back.SetPixelFormat(pf32bit);
        back.SetSize(80, 40);
        // The bitmap gets a size and a white background first, so that the drawn text has room and
        // can be told apart.
        back.Canvas()->FillRect(Rect(0, 0, 80, 40), clWhite);
        TMemoryStream m(c.data);
        EXPECT_FALSE(Img_Load_Qvr_Preview_Stream(&back, m)) << c.name;
        bool red = false;
        for (int y = 0; y < 40 && !red; ++y)
            for (int x = 0; x < 80 && !red; ++x) {
                uint32_t p = Px(back, x, y);
                // White has red 255 but also blue 255, so the background never matches. Strong red
                // with low blue does, which leaves room for blended text edges.
                red = ((p >> 16) & 0xFF) > 150 && (p & 0xFF) < 100;
            }
        EXPECT_TRUE(red) << c.name << ": \"Doc Error\" drawn in red";
    }
}

TEST_F(ImageFiles, GifLoadsFirstFrameOnTheScreen)
{
    // The expected pixels are the same for both layouts, so interlaced rows have to end up in
    // their proper places.
    for (bool interlace : {false, true}) {
        ASSERT_TRUE(Write_Gif(Path("a.gif"), 33, 17, interlace));
        TBitmap b;
        ASSERT_TRUE(Img_Load_Gif(&b, Path("a.gif")));
        ASSERT_EQ(b.Width(), 33);
        ASSERT_EQ(b.Height(), 17);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 33; ++x) {
                // Palette entry i is red i, green 255 - i, blue i / 2. At x = 32, y = 16 the index
                // is 48, which gives 0xFF30CF18.
                int i = (x + y) & 255;
                ASSERT_EQ(Px(b, x, y),
                          0xFF000000u | (uint32_t(i) << 16) | (uint32_t(255 - i) << 8) | uint32_t(i / 2));
            }
    }
    TBitmap b;
    EXPECT_FALSE(Img_Load_Gif(&b, Path("missing.gif")));
}

// ---- sizes ----

TEST_F(ImageFiles, SizeOfEveryFormatByContent)
{
    TBitmap pic;
    Pattern(pic, 21, 13);
    Bytes png = Png_Of(pic);
    Write_File(Path("png_named.jpg"), png); // mislabelled: the content decides
    ASSERT_TRUE(Write_Gif(Path("a.gif"), 320, 200));
    ASSERT_TRUE(Write_Tiff(Path("le.tif"), pic, false));
    ASSERT_TRUE(Write_Tiff(Path("be.tif"), pic, true));
    Write_File(Path("a.psd"), Make_Psd(pic, 3, 0));
    ASSERT_TRUE(Img_Save_Raw(&pic, Path("a.raw")));
    Bytes bmp = Make_Bmp32(pic);
    Write_File(Path("a.bmp"), bmp);
    Bytes top_down = bmp;
    // A negative height in a BMP marks rows stored top-down. It sits at offset 22, and the
    // reported size has to be 13, not -13.
    int32_t neg = -13;
    std::memcpy(top_down.data() + 22, &neg, 4);
    Write_File(Path("topdown.bmp"), top_down);
    TBitmap prev;
    Pattern(prev, 6, 4, false);
    Write_File(Path("doc.qvr"), Make_Qvr("QVR5", Make_Bmp32(prev), 6, 4));

    struct
    {
        const char* file;
        int w, h;
    } cases[] = {{"png_named.jpg", 21, 13}, {"a.gif", 320, 200},     {"le.tif", 21, 13},
                 {"be.tif", 21, 13},        {"a.psd", 21, 13},       {"a.raw", 21, 13},
                 {"a.bmp", 21, 13},         {"topdown.bmp", 21, 13}, {"doc.qvr", 6, 4}};
    for (auto& c : cases) {
        // A start value that matches no case shows that both fields are really written.
        TPoint s{-1, -1};
        EXPECT_TRUE(Img_Get_Size(Path(c.file), s)) << c.file;
        EXPECT_EQ(s.X, c.w) << c.file;
        EXPECT_EQ(s.Y, c.h) << c.file;
    }
    Write_File(Path("text.png"), Bytes{'h', 'e', 'l', 'l', 'o'});
    Write_File(Path("empty.png"), Bytes{});
    for (const char* f : {"text.png", "empty.png", "missing.png"}) {
        // On failure the point has to be reset to 0, 0 rather than keep the caller's 5, 5.
        TPoint s{5, 5};
        EXPECT_FALSE(Img_Get_Size(Path(f), s)) << f;
        EXPECT_EQ(s.X, 0);
        EXPECT_EQ(s.Y, 0);
    }
}

// ---- dispatch ----

TEST_F(ImageFiles, LoadDispatchGoesByContent)
{
    TBitmap pic;
    Pattern(pic, 40, 20);
    Write_File(Path("png.gif"), Png_Of(pic));
    Write_File(Path("bmp.png"), Make_Bmp32(pic));
    ASSERT_TRUE(Write_Gif(Path("gif.bmp"), 40, 20));
    // Each name carries the extension of another format, so choosing by extension would pick the
    // wrong reader.
    for (const char* f : {"png.gif", "bmp.png", "gif.bmp"}) {
        TBitmap b;
        ASSERT_TRUE(Img_Load_File(Path(f), &b, 0)) << f;
        EXPECT_EQ(b.Width(), 40) << f;
        EXPECT_EQ(b.PixelFormat(), pf32bit);
        TBitmap fit;
        // A last argument of 0 keeps the full size. With 10, the 40 x 20 picture is scaled by a
        // quarter to 10 x 5, keeping its proportions.
        ASSERT_TRUE(Img_Load_File(Path(f), &fit, 10)) << f;
        EXPECT_EQ(fit.Width(), 10) << f;
        EXPECT_EQ(fit.Height(), 5) << f;
    }
    TBitmap loaded;
    ASSERT_TRUE(Img_Load_File(Path("png.gif"), &loaded, 0));
    EXPECT_TRUE(Same_Pixels(pic, loaded));

    Write_File(Path("junk.png"), Bytes{'j', 'u', 'n', 'k'});
    TBitmap b;
    EXPECT_FALSE(Img_Load_File(Path("junk.png"), &b, 0));
    EXPECT_FALSE(Img_Load_File(Path("missing.png"), &b, 0));
    EXPECT_FALSE(Img_Load_Stream(nullptr, &b, 0));
}

TEST_F(ImageFiles, TiffStreamIsRecognisedButNotLoadedByDispatch)
{
    TBitmap pic;
    Pattern(pic, 5, 5);
    ASSERT_TRUE(Write_Tiff(Path("a.tif"), pic, false));
    TBitmap keep;
    // The dispatcher reports true for a TIFF but does not load it: the bitmap keeps its 3 x 2 size
    // and is merely converted to 32 bits. Callers can't take true as proof that the picture was
    // read.
    keep.SetPixelFormat(pf24bit);
    keep.SetSize(3, 2);
    TMemoryStream m(Read_File(Path("a.tif")));
    EXPECT_TRUE(Img_Load_Stream(&m, &keep, 0));
    EXPECT_EQ(keep.Width(), 3);
    EXPECT_EQ(keep.PixelFormat(), pf32bit);
}

// An OS/2 bitmap: the 12-byte header with 16-bit width and height, 24-bit rows bottom-up padded to 4 bytes.
Bytes Make_Bmp_Os2(const TBitmap& b)
{
    // Rounds the row length up to a multiple of 4. For w = 97 a row has 291 bytes and the stride
    // is 292, so one padding byte follows.
    const int w = b.Width(), h = b.Height(), stride = (w * 3 + 3) & ~3;
    Bytes d = {'B', 'M'};
    // 26 is the 14-byte file header plus the 12-byte info header. The same number is the offset of
    // the pixel data below.
    Put_Le32(d, uint32_t(26 + stride * h));
    Put_Le32(d, 0);
    Put_Le32(d, 26);
    Put_Le32(d, 12);
    Put_Le16(d, uint16_t(w));
    Put_Le16(d, uint16_t(h));
    Put_Le16(d, 1);
    Put_Le16(d, 24);
    for (int y = h - 1; y >= 0; --y) {
        // Copies blue, green and red and skips the fourth byte, so the source has to be a 32-bit
        // bitmap.
        for (int x = 0; x < w; ++x)
            d.insert(d.end(), b.ScanLine(y) + 4 * x, b.ScanLine(y) + 4 * x + 3);
        d.insert(d.end(), size_t(stride - w * 3), 0);
    }
    return d;
}

TEST_F(ImageFiles, Os2BitmapIsSizedAndRead)
{
    TBitmap pic;
    Pattern(pic, 97, 61, false);
    Write_File(Path("os2.bmp"), Make_Bmp_Os2(pic));
    TPoint s{-1, -1};
    ASSERT_TRUE(Img_Get_Size(Path("os2.bmp"), s));
    EXPECT_EQ(s.X, 97);
    EXPECT_EQ(s.Y, 61);
    TBitmap b;
    ASSERT_TRUE(Img_Load_File(Path("os2.bmp"), &b, 0));
    EXPECT_TRUE(Same_Pixels(pic, b, false));
}

TEST(ImgDispatch, AbsurdBmpHeaderFails)
{
    TBitmap pic;
    Pattern(pic, 4, 4);
    Bytes bmp = Make_Bmp32(pic);
    uint32_t big = 100000;
    // Width is at offset 18 and height at 22. The copy uses the machine's byte order, which has to
    // be little-endian to match the BMP format.
    std::memcpy(bmp.data() + 18, &big, 4);
    std::memcpy(bmp.data() + 22, &big, 4);
    TMemoryStream m(bmp);
    TBitmap b;
    EXPECT_FALSE(Img_Load_Stream(&m, &b, 0));
}

// JPEG is lossy, so only size and pixel format are checked, not the pixels. Fitting 64 x 40 to 16
// gives 16 x 10.
TEST_F(ImageFiles, JpegIsFoundByContentWhateverItsName)
{
    TBitmap pic;
    Pattern(pic, 64, 40, false);
    TMemoryStream jpg;
    ASSERT_TRUE(Jpg_Encode(pic, jpg, 90));
    Write_File(Path("photo.png"), jpg.Bytes());
    TPoint s;
    ASSERT_TRUE(Img_Get_Size(Path("photo.png"), s));
    EXPECT_EQ(s.X, 64);
    EXPECT_EQ(s.Y, 40);
    TBitmap full, fit;
    ASSERT_TRUE(Img_Load_File(Path("photo.png"), &full, 0));
    EXPECT_EQ(full.Width(), 64);
    EXPECT_EQ(full.PixelFormat(), pf32bit);
    ASSERT_TRUE(Img_Load_File(Path("photo.png"), &fit, 16));
    EXPECT_EQ(fit.Width(), 16);
    EXPECT_EQ(fit.Height(), 10);
}

TEST_F(ImageFiles, AbsurdGifAndRawHeadersFail)
{
    ASSERT_TRUE(Write_Gif(Path("a.gif"), 4, 4));
    Bytes gif = Read_File(Path("a.gif"));
    // The logical screen of 65535 x 65535 is far above the pixel limit.
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
    TMemoryStream m(gif);
    TBitmap b;
    EXPECT_FALSE(Img_Load_Gif_Stream(&b, m));
    EXPECT_TRUE(b.Empty());

    // The header claims 65535 x 65535 pixels, about 12.9 GB at 3 bytes each, while only 300 bytes
    // follow.
    Bytes raw = {0x44, 0x52, 1, 1, 32, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 24};
    raw.resize(32 + 300, 0);
    TMemoryStream r(raw);
    EXPECT_FALSE(Img_Load_Raw_Stream(&b, r));
    // The bitmap is shared with the GIF check above, so this relies on both failed loads leaving
    // it empty.
    EXPECT_TRUE(b.Empty());
}
