/*
 * Tests the JPEG codec in memory and on files: encoding, scaled and turned decoding, colour
 * conversion, lossless turns, thumbnails and damaged input. A typical test draws a small picture,
 * encodes it, splices in segments where needed, and checks the decoded pixels or the fields of
 * TJpegTInfo. Jpg_Last_Kind and Jpg_Last_Error are globals that describe the latest decode, so
 * they are read right after it. JpegEnv points the data home at a temporary folder for the whole
 * run, and the tests that need colour profiles call Ensure_Cms before they decode.
 */
#include "Jpeg_Test_Support.h"
#include "VCL_JpegTurbo.h"
#include "VCL_JpegTurbo_Lib.h"
#include "_xGraphics_CMS.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <jerror.h>
#include <jpeglib.h>
#include <memory>

#include <cmath>
#include <csetjmp>
#include <cstdlib>

using namespace jpgtest;

namespace {

// Averages the absolute difference over the first channels of each pixel, so the default of 3
// leaves alpha out. Different sizes give 1e9, which fails any upper limit. The pixel width is
// taken from the first bitmap and used for both, so they must share a format.
double Mean_Diff(TBitmap& a, TBitmap& b, int channels = 3)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return 1e9;
    double sum = 0;
    const int bpp = a.BytesPerPixel();
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            for (int c = 0; c < channels; ++c)
                sum += std::abs(int(a.ScanLine(y)[x * bpp + c]) - int(b.ScanLine(y)[x * bpp + c]));
    return sum / (double(a.Width()) * a.Height() * channels);
}

bool Decode_Bytes(TBitmap& b, const std::vector<uint8_t>& bytes, TJpegTOrient o = jtoAuto, int scale = 0)
{
    TMemoryStream s(bytes);
    return Jpg_Decode(b, s, o, scale);
}

bool Info_Of(const std::vector<uint8_t>& bytes, TJpegTInfo& info, bool stored = false)
{
    TMemoryStream s(bytes);
    return Jpg_Read_Info_Stream(s, info, stored);
}

// Turns a 32-bit bitmap by an EXIF orientation the slow, obvious way.
void Orient_Pixels(TBitmap& src, TBitmap& dst, int code)
{
    // Works forwards: the stored pixel in column i of row r is sent to x, y in the result. Codes 5
    // to 8 swap the sides, so the result is H wide and W high.
    const int W = src.Width(), H = src.Height();
    dst.SetPixelFormat(pf32bit);
    dst.SetSize(code >= 5 ? H : W, code >= 5 ? W : H);
    for (int r = 0; r < H; ++r)
        for (int i = 0; i < W; ++i) {
            int x = i, y = r;
            // Code 1 has no case and copies straight across. With code 6 and a 64 x 32 source, the
            // stored top left pixel goes to x = 31, y = 0, the top right corner.
            switch (code) {
            case 2:
                x = W - 1 - i;
                break;
            case 3:
                x = W - 1 - i;
                y = H - 1 - r;
                break;
            case 4:
                y = H - 1 - r;
                break;
            case 5:
                x = r;
                y = i;
                break;
            case 6:
                x = H - 1 - r;
                y = i;
                break;
            case 7:
                x = H - 1 - r;
                y = W - 1 - i;
                break;
            case 8:
                x = r;
                y = W - 1 - i;
                break;
            }
            std::memcpy(dst.ScanLine(y) + 4 * x, src.ScanLine(r) + 4 * i, 4);
        }
}

// Tag 274 is the EXIF orientation and 0xE1 the APP1 marker that carries EXIF data. The last
// parameter picks little-endian or big-endian TIFF data, as cameras write both.
std::vector<uint8_t> With_Orientation(const std::vector<uint8_t>& jpeg, int code, bool le = true)
{
    TiffBuilder t(le);
    t.ifd0.push_back(t.Short(274, uint16_t(code)));
    return Insert_Segment(jpeg, 0xE1, Exif_Payload(t.Build()));
}

// The folder is made once the run's own temporary folder is in place, inside it, and the data home is put
// back when the run ends.
struct JpegEnv : ::testing::Environment
{
    std::unique_ptr<QTemporaryDir> dir;
    QByteArray old_data;
    // Tells a variable that was unset from one that was set but empty, so that TearDown restores
    // the right state.
    bool had_data = false;
    void SetUp() override
    {
        dir = std::make_unique<QTemporaryDir>();
        // The old value has to be read before it is replaced below.
        had_data = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        old_data = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dir->path().toUtf8());
    }
    void TearDown() override
    {
        if (had_data)
            qputenv("XDG_DATA_HOME", old_data);
        else
            qunsetenv("XDG_DATA_HOME");
        dir.reset();
    }
};
// Registered while globals are initialised, which is before the tests run. GoogleTest owns the
// object and deletes it, so this pointer is only for reading the folder.
JpegEnv* const g_env = static_cast<JpegEnv*>(::testing::AddGlobalTestEnvironment(new JpegEnv));

// Other suites of this binary may have stopped colour management.
void Ensure_Cms()
{
    // The codec library is loaded first, and colour management is started only if it isn't
    // running, so repeated calls do no harm.
    Jpg_Load_Library();
    if (!Cms_Is_Loaded())
        Cms_Init(g_env->dir->path().toStdString());
}

} // namespace

TEST(JpegCodec, RoundTripKeepsPixelsForEachInputFormat)
{
    struct Case
    {
        TPixelFormat pf;
        TPixelFormat out;
        int kind;
    };
    // The kind is 2 for a colour photo, which decodes to 32 bits even from a 24-bit source, and 1
    // for a gray one, which stays at 8 bits.
    for (Case c : {Case{pf32bit, pf32bit, 2}, Case{pf24bit, pf32bit, 2}, Case{pf8bit, pf8bit, 1}}) {
        TBitmap src, dec;
        Gradient(src, 96, 64, c.pf);
        auto bytes = Encode(src, 95);
        ASSERT_FALSE(bytes.empty());
        ASSERT_TRUE(Decode_Bytes(dec, bytes));
        EXPECT_EQ(dec.PixelFormat(), c.out);
        EXPECT_EQ(Jpg_Last_Kind, c.kind);
        ASSERT_EQ(dec.Width(), 96);
        ASSERT_EQ(dec.Height(), 64);
        TBitmap ref;
        // The source is brought to the output format first, because the comparison needs equal
        // pixel widths.
        ref.Assign(src);
        ref.SetPixelFormat(c.out);
        EXPECT_LT(Mean_Diff(ref, dec, c.out == pf8bit ? 1 : 3), 3.0);
        if (c.out == pf32bit) {
            // JPEG stores no alpha here, so the decoder has to fill in an opaque fourth byte.
            EXPECT_EQ(dec.ScanLine(10)[4 * 10 + 3], 255);
        }
    }
}

TEST(JpegCodec, WriterMarksFileWithCommentAndDensity)
{
    TBitmap b;
    Gradient(b, 32, 32);
    auto j = Encode(b);
    ASSERT_GT(j.size(), 40u);
    // SOI, JFIF APP0 of 16 bytes, then the comment
    ASSERT_EQ(j[2], 0xFF);
    ASSERT_EQ(j[3], 0xE0);
    // Two bytes of SOI, two of marker and two of length put the identifier at offset 6. The
    // density unit follows at 13 and the two densities at 14 and 16. The segment ends at 2 + 2 +
    // 16 = 20, where the comment begins.
    EXPECT_EQ(std::memcmp(&j[6], "JFIF\0", 5), 0);
    EXPECT_EQ(j[13], 1); // dots per inch
    EXPECT_EQ(j[14] << 8 | j[15], 300);
    EXPECT_EQ(j[16] << 8 | j[17], 300);
    ASSERT_EQ(j[20], 0xFF);
    ASSERT_EQ(j[21], 0xFE);
    // A segment's length counts its own two bytes, and the 29 characters include the closing zero.
    EXPECT_EQ(j[22] << 8 | j[23], 29 + 2);
    EXPECT_EQ(std::memcmp(&j[24], "Pelworth Jpeg Optimizer v1.0\0", 29), 0);
    EXPECT_EQ(Count_Segments(j, 0xFE), 1);
}

TEST(JpegCodec, PseudoRgbaKeepsAlphaOnceAndDecodesAsKindThree)
{
    TBitmap b;
    Gradient(b, 64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            b.ScanLine(y)[4 * x + 3] = uint8_t(x * 4);
    // The request holds for one encode only, so the first file has four components and the second
    // is an ordinary one with three.
    Jpg_Set_Pseudo_Rgba();
    auto first = Encode(b);
    auto second = Encode(b);
    // no JFIF in a four-component file: the comment follows the Adobe marker
    ASSERT_EQ(first[3], 0xEE);
    // Offset 4 holds the length of the Adobe segment, which includes its own two bytes, so adding
    // it to 4 lands on the next marker.
    const size_t com = 4 + (size_t(first[4]) << 8 | first[5]);
    ASSERT_EQ(first[com + 1], 0xFE);
    EXPECT_EQ(first[com + 2] << 8 | first[com + 3], 51 + 2);
    EXPECT_EQ(std::memcmp(&first[com + 4], "Pelworth Jpeg Optimizer v1.0 ColorSpace:PseudoRGBA\0", 51), 0);
    EXPECT_EQ(Count_Segments(first, 0xFE), 1);
    TJpegTInfo info;
    ASSERT_TRUE(Info_Of(first, info));
    EXPECT_TRUE(info.PseudoRGBA);
    EXPECT_EQ(info.ColorInfo.Components, 4);
    ASSERT_TRUE(Info_Of(second, info));
    EXPECT_FALSE(info.PseudoRGBA);
    EXPECT_EQ(info.ColorInfo.Components, 3);

    TBitmap dec;
    ASSERT_TRUE(Decode_Bytes(dec, first));
    EXPECT_EQ(Jpg_Last_Kind, 3);
    double alpha_err = 0;
    // Alpha was written as a ramp of 4 per column, so the average error along one row shows
    // whether it came through the lossy coding.
    for (int x = 0; x < 64; ++x)
        alpha_err += std::abs(int(dec.ScanLine(20)[4 * x + 3]) - x * 4);
    EXPECT_LT(alpha_err / 64, 4.0);
    EXPECT_LT(Mean_Diff(b, dec), 4.0);
}

TEST(JpegCodec, ScaledDecodesUseTheDctScales)
{
    TBitmap b;
    Gradient(b, 800, 600);
    auto j = Encode(b, 90);
    struct Case
    {
        int scale, w, h;
    };
    // Scales 1 to 3 halve the sides once, twice and three times; 7 gives the full size, just like
    // 0.
    for (Case c :
         {Case{0, 800, 600}, Case{1, 400, 300}, Case{2, 200, 150}, Case{3, 100, 75}, Case{7, 800, 600}}) {
        TBitmap d;
        ASSERT_TRUE(Decode_Bytes(d, j, jtoNormal, c.scale)) << c.scale;
        EXPECT_EQ(d.Width(), c.w) << c.scale;
        EXPECT_EQ(d.Height(), c.h) << c.scale;
    }
}

TEST(JpegCodec, AutoOrientationPicksTheScaleBySize)
{
    struct Case
    {
        int w, h, caller_scale, out_w, out_h;
    };
    // The long side decides when the caller asks for no scale: 7200 is halved, 14500 quartered and
    // 21500 / 8 = 2687.5 is rounded up to 2688. A width of 7000 is still decoded in full. The last
    // case shows that a scale given by the caller is kept for a small photo.
    for (Case c : {Case{7000, 16, 0, 7000, 16}, Case{7200, 16, 0, 3600, 8}, Case{14500, 16, 0, 3625, 4},
                   Case{21500, 16, 0, 2688, 2}, Case{800, 16, 2, 200, 4}}) {
        TBitmap b, d;
        // A height of 16 keeps these wide pictures cheap to make, and it still divides evenly by
        // 2, 4 and 8.
        Gradient(b, c.w, c.h, pf24bit);
        ASSERT_TRUE(Decode_Bytes(d, Encode(b, 75), jtoAuto, c.caller_scale));
        EXPECT_EQ(d.Width(), c.out_w) << c.w;
        EXPECT_EQ(d.Height(), c.out_h) << c.w;
    }
}

TEST(JpegCodec, ExifOrientationPlacesRowsByTheTable)
{
    TBitmap q, plain;
    Quadrants(q, 64, 32);
    auto j = Encode(q, 95);
    // The expected pictures are turned from this decode and not from the drawn source, so coding
    // loss cancels out and the limit can be as tight as 0.01.
    ASSERT_TRUE(Decode_Bytes(plain, j, jtoNormal));
    for (int code = 1; code <= 8; ++code) {
        for (bool le : {true, false}) {
            auto oriented = With_Orientation(j, code, le);
            TJpegTInfo info;
            ASSERT_TRUE(Info_Of(oriented, info, true));
            EXPECT_TRUE(info.OrientFound);
            EXPECT_EQ(info.Orientation, code);
            // OrientPos is an offset into the whole file and points at the value itself, in both
            // byte orders.
            EXPECT_EQ(oriented[size_t(info.OrientPos)], code); // the low byte of the SHORT
            TBitmap d, expect;
            ASSERT_TRUE(Decode_Bytes(d, oriented, jtoAuto));
            Orient_Pixels(plain, expect, code);
            ASSERT_EQ(d.Width(), expect.Width()) << code;
            ASSERT_EQ(d.Height(), expect.Height()) << code;
            EXPECT_LT(Mean_Diff(d, expect), 0.01) << code;
            // an explicit request ignores the file's tag
            TBitmap n;
            ASSERT_TRUE(Decode_Bytes(n, oriented, jtoNormal));
            EXPECT_EQ(n.Width(), 64);
        }
    }
    // orientation 6: the top row of the result is the stored left column, read bottom to top
    TBitmap d6;
    ASSERT_TRUE(Decode_Bytes(d6, With_Orientation(j, 6), jtoAuto));
    EXPECT_EQ(Quadrant_Colour(Pixel(d6, 2, 2)), 'B');
    EXPECT_EQ(Quadrant_Colour(Pixel(d6, 29, 2)), 'R');
}

TEST(JpegCodec, GrayPhotoIsNeverTurned)
{
    TBitmap g, d;
    Gradient(g, 64, 32, pf8bit);
    d.SetPixelFormat(pf8bit); // a reused bitmap with a palette of its own
    d.SetSize(4, 4);
    // An all-red palette would colour the result if the decoder kept the one already in the
    // bitmap.
    d.SetPalette(QList<QRgb>(256, qRgb(255, 0, 0)));
    ASSERT_TRUE(Decode_Bytes(d, With_Orientation(Encode(g), 8), jtoAuto));
    EXPECT_EQ(d.PixelFormat(), pf8bit);
    EXPECT_EQ(d.Image().color(100), qRgb(100, 100, 100));
    // Code 8 would have given 32 x 64 if the tag had been followed.
    EXPECT_EQ(d.Width(), 64);
    EXPECT_EQ(d.Height(), 32);
    EXPECT_EQ(Jpg_Last_Kind, 1);
}

TEST(JpegCodec, FitAndSquareVariants)
{
    TBitmap b;
    Gradient(b, 800, 600);
    auto j = Encode(b, 90);
    TBitmap fit, sq;
    TMemoryStream s(j);
    // The longer side gets the requested size and the other follows: 600 * 100 / 800 = 75.
    ASSERT_TRUE(Jpg_Decode_Fit(fit, s, 100, jtoAuto));
    EXPECT_EQ(fit.Width(), 100);
    EXPECT_EQ(fit.Height(), 75);
    EXPECT_EQ(fit.PixelFormat(), pf32bit);
    TMemoryStream s2(j);
    // 300 lies between the decoder's own sizes of 400 and 200, so a DCT scale alone can't reach
    // it.
    ASSERT_TRUE(Jpg_Decode_Fit(fit, s2, 300, jtoAuto));
    EXPECT_EQ(fit.Width(), 300);
    EXPECT_EQ(fit.Height(), 225);
    TMemoryStream s3(j);
    ASSERT_TRUE(Jpg_Decode_Square(sq, s3, 50));
    EXPECT_EQ(sq.Width(), 50);
    EXPECT_EQ(sq.Height(), 50);
    // the middle of the picture: left and right ends cut equally
    TBitmap full;
    ASSERT_TRUE(Decode_Bytes(full, j));
    int mid_blue = full.ScanLine(300)[4 * 400];
    // Pixel 25, 25 of the square matches 400, 300 in the photo. One pixel of the square covers
    // about 12 photo pixels each way, hence the tolerance.
    EXPECT_NEAR(sq.ScanLine(25)[4 * 25], mid_blue, 8);
}

TEST(JpegCodec, CmykPhotoGoesThroughTheCmykProfile)
{
    // An Adobe-style inverted CMYK file: 255 means no ink.
    std::vector<uint8_t> bytes;
    {
        unsigned char* mem = nullptr;
        unsigned long size = 0;
        jpeg_compress_struct c;
        jpeg_error_mgr e;
        c.err = jpeg_std_error(&e);
        jpeg_create_compress(&c);
        // The memory destination allocates the buffer itself and may replace it as the data grows,
        // so the pointer and size are used only after jpeg_finish_compress.
        jpeg_mem_dest(&c, &mem, &size);
        c.image_width = 32;
        c.image_height = 16;
        c.input_components = 4;
        c.in_color_space = JCS_CMYK;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 95, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<uint8_t> row(32 * 4);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 32; ++x) {
                bool cyan = x >= 16;
                // The right half has full cyan ink, stored as 0 because the values are inverted;
                // the left half is bare paper.
                uint8_t px[4] = {uint8_t(cyan ? 0 : 255), 255, 255, 255};
                std::memcpy(&row[size_t(x) * 4], px, 4);
            }
            JSAMPROW rp = row.data();
            jpeg_write_scanlines(&c, &rp, 1);
        }
        jpeg_finish_compress(&c);
        bytes.assign(mem, mem + size);
        jpeg_destroy_compress(&c);
        // Destroying the compressor doesn't release the output buffer, so the caller frees it,
        // after the bytes were copied.
        free(mem);
    }
    // Must come before the decode, which needs colour management for the conversion.
    Ensure_Cms();
    TJpegTInfo info;
    ASSERT_TRUE(Info_Of(bytes, info));
    EXPECT_EQ(info.ColorInfo.Code, 5);
    TBitmap d;
    ASSERT_TRUE(Decode_Bytes(d, bytes));
    EXPECT_EQ(Jpg_Last_Kind, 2);
    ASSERT_TRUE(Cms_Is_Loaded());
    ASSERT_TRUE(Cms_Slot_Open(4));
    // Columns 4 and 28 are well away from the edge at 16, where JPEG coding blurs the two halves.
    uint32_t paper = Pixel(d, 4, 8), cyan = Pixel(d, 28, 8);
    EXPECT_GT(paper & 0xFF, 200u);
    EXPECT_GT((paper >> 8) & 0xFF, 200u);
    EXPECT_GT((paper >> 16) & 0xFF, 200u);
    EXPECT_LT((cyan >> 16) & 0xFF, 120u); // red drops under cyan ink
    EXPECT_GT(cyan & 0xFF, 150u);         // blue stays
    EXPECT_EQ(cyan >> 24, 255u);          // converted pixels are opaque
}

TEST(JpegCodec, ProfiledPhotosAreConvertedToSrgb)
{
    Ensure_Cms();
    QFile res(":/cms/Profile_RGB_AdobeRGB1998.icc");
    ASSERT_TRUE(res.open(QIODevice::ReadOnly));
    QByteArray icc = res.readAll();
    // A segment's length is a 16-bit number, so the profile, its 14-byte header and the length
    // itself must stay within 65535 bytes to fit in one segment.
    ASSERT_LT(icc.size(), 65000);
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint32_t c = 0xFF30C030; // a green
            std::memcpy(b.ScanLine(y) + 4 * x, &c, 4);
        }
    auto plain = Encode(b, 95);
    // The identifier with its closing zero is followed by the chunk number and the chunk count,
    // here 1 of 1.
    std::vector<uint8_t> app2 = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    app2.insert(app2.end(), icc.begin(), icc.end());
    auto with_icc = Insert_Segment(plain, 0xE2, app2);
    static const char xmp[] = "http://ns.adobe.com/xap/1.0/\0<x photoshop:ICCProfile=\"Adobe RGB (1998)\"/>";
    // The text has a zero byte in the middle, so its length comes from sizeof, less the final
    // zero; strlen would stop after the address.
    auto with_xmp = Insert_Segment(plain, 0xE1, std::vector<uint8_t>(xmp, xmp + sizeof(xmp) - 1));

    TBitmap a, i, x;
    ASSERT_TRUE(Decode_Bytes(a, plain));
    ASSERT_TRUE(Decode_Bytes(i, with_icc));
    ASSERT_TRUE(Decode_Bytes(x, with_xmp));
    EXPECT_LT(Mean_Diff(a, b), 2.0); // sRGB stays
    // The same numbers mean a stronger green in Adobe RGB than in sRGB, so applying the profile
    // has to move the pixels clearly.
    EXPECT_GT(Mean_Diff(i, a), 8.0); // the embedded profile is applied
    EXPECT_LT(Mean_Diff(i, x), 2.0); // and matches the carried Adobe RGB profile chosen by name
    EXPECT_EQ(i.ScanLine(5)[4 * 5 + 3], 255);
}

TEST(JpegCodec, LosslessTurnsMatchDecodeThenTurn)
{
    struct Case
    {
        int kind, code;
    }; // EXIF code of the same turn: 8 is a quarter counter-clockwise
    TBitmap src;
    // Both sides are multiples of 16, so there are no partial blocks and the whole picture can be
    // turned.
    Gradient(src, 64, 48);
    for (int y = 8; y < 20; ++y) // an asymmetric feature
        for (int x = 4; x < 30; ++x)
            std::memset(src.ScanLine(y) + 4 * x, 0, 3);
    auto j = Encode(src, 95);
    // markers to carry over: an EXIF block and an extra comment
    TiffBuilder t(true);
    t.ifd0.push_back(t.Ascii(271, "Maker"));
    j = Insert_Segment(j, 0xE1, Exif_Payload(t.Build()));
    j = Insert_Segment(j, 0xFE, {'h', 'e', 'l', 'l', 'o'});
    TBitmap plain;
    ASSERT_TRUE(Decode_Bytes(plain, j, jtoNormal));
    // Kind 0 turns a quarter counter-clockwise, 1 a quarter clockwise and 2 a half turn.
    for (Case c : {Case{0, 8}, Case{1, 6}, Case{2, 3}}) {
        TMemoryStream in(j), out;
        ASSERT_TRUE(Jpg_Transform_Stream(in, out, c.kind)) << c.kind;
        TBitmap turned, expect;
        ASSERT_TRUE(Decode_Bytes(turned, out.Bytes(), jtoNormal));
        Orient_Pixels(plain, expect, c.code);
        ASSERT_EQ(turned.Width(), expect.Width());
        ASSERT_EQ(turned.Height(), expect.Height());
        // The coefficients are moved without loss, but each decode rounds on its own, which leaves
        // small differences.
        EXPECT_LT(Mean_Diff(turned, expect), 1.5) << c.kind;
        // One JFIF header means the writer's own and the copied one don't both end up in the file.
        EXPECT_EQ(Count_Segments(out.Bytes(), 0xE0, "JFIF"), 1);
        EXPECT_EQ(Count_Segments(out.Bytes(), 0xE1, "Exif"), 1);
        EXPECT_EQ(Count_Segments(out.Bytes(), 0xFE, "hello"), 1);
        EXPECT_EQ(Count_Segments(out.Bytes(), 0xFE, "Pelworth"), 1); // the source's own, no new one
    }
}

TEST(JpegCodec, LosslessTurnOfPartialMcuKeepsSize)
{
    for (TPixelFormat pf : {pf32bit, pf8bit})
        for (int kind = 0; kind < 3; ++kind) {
            TBitmap src;
            // 70 and 50 are not multiples of 8, so blocks at the right and bottom edges are only
            // partly used. Cutting them off would make a lossless turn easy, but the photo would
            // shrink.
            Gradient(src, 70, 50, pf);
            auto j = Encode(src);
            TMemoryStream in(j), out;
            ASSERT_TRUE(Jpg_Transform_Stream(in, out, kind));
            TJpegTInfo info;
            ASSERT_TRUE(Info_Of(out.Bytes(), info));
            EXPECT_EQ(info.Width, kind == 2 ? 70 : 50);
            EXPECT_EQ(info.Height, kind == 2 ? 50 : 70);
            TBitmap d;
            EXPECT_TRUE(Decode_Bytes(d, out.Bytes()));
        }
}

// The edge blocks of partial MCUs are handled as jpegtran handles them without trimming.
TEST(JpegCodec, LosslessTurnsAgreeWithJpegtranOnPartialMcus)
{
    if (QStandardPaths::findExecutable("jpegtran").isEmpty())
        GTEST_SKIP() << "jpegtran not installed";
    QTemporaryDir dir;
    TBitmap src;
    Gradient(src, 70, 50);
    // Rows 40 to 49 reach into the incomplete last block row, so a difference in how edge blocks
    // are treated would be seen.
    for (int y = 40; y < 50; ++y) // detail inside the partial MCU row
        for (int x = 0; x < 70; x += 3)
            std::memset(src.ScanLine(y) + 4 * x, 0, 3);
    auto j = Encode(src, 90);
    const QString in = dir.path() + "/in.jpg";
    TMemoryStream(j).SaveToFile(in.toStdString());
    struct Case
    {
        int kind;
        const char* angle;
    };
    // jpegtran counts its angles clockwise, so the quarter turn counter-clockwise is 270.
    for (Case c : {Case{0, "270"}, Case{1, "90"}, Case{2, "180"}}) {
        const QString ref = dir.path() + "/ref.jpg";
        ASSERT_EQ(QProcess::execute("jpegtran", {"-rotate", c.angle, "-outfile", ref, in}), 0);
        TMemoryStream ours_in(j), ours, theirs;
        ASSERT_TRUE(Jpg_Transform_Stream(ours_in, ours, c.kind));
        ASSERT_TRUE(theirs.LoadFromFile(ref.toStdString()));
        TBitmap a, b;
        ASSERT_TRUE(Decode_Bytes(a, ours.Bytes(), jtoNormal));
        ASSERT_TRUE(Decode_Bytes(b, theirs.Bytes(), jtoNormal));
        // Both files come from the same coefficients and the same decoder, so the match has to be
        // exact.
        EXPECT_EQ(Mean_Diff(a, b), 0.0) << c.angle;
    }
}

TEST(JpegCodec, RotateFileWritesTurnedFile)
{
    QTemporaryDir dir;
    TBitmap b;
    Gradient(b, 48, 32);
    String src = (dir.path() + "/a.jpg").toStdString(), dst = (dir.path() + "/b.jpg").toStdString();
    ASSERT_TRUE(Jpg_Save(&b, src, 90));
    ASSERT_TRUE(Jpg_Rotate_File(src, dst, 1));
    TJpegTInfo info;
    ASSERT_TRUE(Jpg_Read_Info(dst, info, false));
    EXPECT_EQ(info.Width, 32);
    EXPECT_EQ(info.Height, 48);
    EXPECT_FALSE(Jpg_Rotate_File(src + ".missing", dst, 1));
    // Kinds run from 0 to 2, and 3 is refused.
    EXPECT_FALSE(Jpg_Rotate_File(src, dst, 3));
    // a failed turn in place keeps the photo
    TMemoryStream junk(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xD9, 1, 2, 3});
    String bad = (dir.path() + "/bad.jpg").toStdString();
    junk.SaveToFile(bad);
    EXPECT_FALSE(Jpg_Rotate_File(bad, bad, 1));
    TMemoryStream back;
    ASSERT_TRUE(back.LoadFromFile(bad));
    // The same name is source and target here, so the file may be replaced only after the turn has
    // succeeded.
    EXPECT_EQ(back.Bytes(), junk.Bytes());
    // turning in place works
    ASSERT_TRUE(Jpg_Rotate_File(src, src, 2));
    ASSERT_TRUE(Jpg_Read_Info(src, info, false));
    EXPECT_EQ(info.Width, 48);
}

TEST(JpegCodec, NotAJpegGivesTheErrorPicture)
{
    for (std::string text : {std::string(), std::string("hello, this is a text file named photo.jpg\n")}) {
        TBitmap d;
        std::vector<uint8_t> bytes(text.begin(), text.end());
        EXPECT_FALSE(Decode_Bytes(d, bytes));
        // A refused file still leaves a usable bitmap, a 201 x 256 picture at 32 bits, so callers
        // must look at the result or the error code and not at the size.
        EXPECT_EQ(Jpg_Last_Error.Code, -1000);
        EXPECT_EQ(Jpg_Last_Error.Text, "Not Jpeg File");
        EXPECT_EQ(Jpg_Last_Kind, 0);
        EXPECT_EQ(d.Width(), 201);
        EXPECT_EQ(d.Height(), 256);
        EXPECT_EQ(d.PixelFormat(), pf32bit);
    }
}

TEST(JpegCodec, DamagedFilesNeverCrash)
{
    TBitmap b;
    Gradient(b, 160, 120);
    auto j = Encode(b, 85);
    // truncated colour photo: the rows decoded so far, True
    {
        // Two thirds of the file holds the headers and part of the scan, which counts as a success
        // with the missing rows left incomplete.
        std::vector<uint8_t> cut(j.begin(), j.begin() + long(j.size() * 2 / 3));
        TBitmap d;
        EXPECT_TRUE(Decode_Bytes(d, cut));
        EXPECT_EQ(d.Width(), 160);
        EXPECT_EQ(Jpg_Last_Kind, 2);
    }
    // cut at many offsets, bytes flipped at many positions: any result, no crash
    for (size_t n = 0; n < j.size(); n += 37) {
        std::vector<uint8_t> cut(j.begin(), j.begin() + long(n));
        TBitmap d;
        Decode_Bytes(d, cut);
        TMemoryStream s(cut), o;
        Jpg_Transform_Stream(s, o, 1);
        TJpegTInfo info;
        Info_Of(cut, info);
    }
    // Starts behind the two SOI bytes, so the file is still taken for a JPEG and the damage
    // reaches the deeper stages.
    for (size_t n = 2; n < j.size(); n += 23) {
        std::vector<uint8_t> bad = j;
        // Exclusive or with a value other than 0 changes the byte whatever it held.
        bad[n] ^= 0x5A;
        TBitmap d;
        Decode_Bytes(d, bad);
        // Whether the decode worked or failed, the bitmap must hold either the photo or the error
        // picture.
        EXPECT_GT(d.Width(), 0);
        TMemoryStream s(bad), o;
        Jpg_Transform_Stream(s, o, 2);
    }
}

TEST(JpegCodec, AbsurdFrameSizeFailsWithoutHugeAllocation)
{
    // A valid-looking baseline header of 65000 x 65000 with no scan data.
    TBitmap b;
    Gradient(b, 16, 16);
    auto j = Encode(b);
    for (size_t i = 2; i + 9 < j.size(); ++i)
        if (j[i] == 0xFF && j[i + 1] == 0xC0) {
            j[i + 5] = 0xFD;
            j[i + 6] = 0xE8; // height 65000
            j[i + 7] = 0xFD;
            j[i + 8] = 0xE8; // width 65000
            break;
        }
    TJpegTInfo info;
    EXPECT_FALSE(Info_Of(j, info)); // both sides 12,000 or more: refused
    TBitmap d;
    EXPECT_FALSE(Decode_Bytes(d, j, jtoNormal, 0));
    EXPECT_EQ(d.Width(), 201);
    EXPECT_NE(Jpg_Last_Error.Code, 0);

    // A progressive frame of 60000 x 11000 would need about 2 GB of coefficients: the working-memory limit
    // refuses it, in the decoder and in the lossless turn.
    std::vector<uint8_t> p;
    {
        unsigned char* mem = nullptr;
        unsigned long size = 0;
        jpeg_compress_struct c;
        jpeg_error_mgr e;
        c.err = jpeg_std_error(&e);
        jpeg_create_compress(&c);
        jpeg_mem_dest(&c, &mem, &size);
        c.image_width = 16;
        c.image_height = 16;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        // Comes after the defaults, because the progressive script depends on the number of
        // components they set. A progressive decode has to keep the coefficients of the whole
        // picture.
        jpeg_simple_progression(&c);
        jpeg_start_compress(&c, TRUE);
        std::vector<uint8_t> row(16 * 3, 128);
        for (int y = 0; y < 16; ++y) {
            JSAMPROW rp = row.data();
            jpeg_write_scanlines(&c, &rp, 1);
        }
        jpeg_finish_compress(&c);
        p.assign(mem, mem + size);
        jpeg_destroy_compress(&c);
        free(mem);
    }
    bool patched = false;
    for (size_t i = 2; i + 9 < p.size() && !patched; ++i)
        if (p[i] == 0xFF && p[i + 1] == 0xC2) {
            p[i + 5] = 0x2A; // height 11000
            p[i + 6] = 0xF8;
            p[i + 7] = 0xEA; // width 60000
            p[i + 8] = 0x60;
            patched = true;
        }
    // Without this check a marker that wasn't found would leave a small valid file and the checks
    // below would test nothing.
    ASSERT_TRUE(patched);
    // A height of 11000 is under the 12,000 limit, so reading the header succeeds and only the
    // decode can refuse the photo.
    ASSERT_TRUE(Info_Of(p, info));
    EXPECT_EQ(info.Width, 60000);
    EXPECT_FALSE(Decode_Bytes(d, p, jtoAuto, 0));
    EXPECT_EQ(d.Width(), 201);
    TMemoryStream in(p), out;
    EXPECT_FALSE(Jpg_Transform_Stream(in, out, 1));
}

// A 15,000 x 10,000 photo (150 megapixels, 600 MB decoded) is a real camera-back or panorama size: it
// decodes, also with an explicit turn, instead of giving the error picture. The file is written row by row
// so the test holds one decoded picture at a time.
TEST(JpegCodec, Photo150MegapixelsDecodesWithOrientation)
{
    const int W = 15000, H = 10000;
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    {
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_mem_dest(&c, &out, &out_size);
        c.image_width = W;
        c.image_height = H;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 30, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<uint8_t> row(size_t(W) * 3);
        while (c.next_scanline < c.image_height) {
            // Green rises with the row, so the rows differ while red alone marks the left and
            // right halves.
            const uint8_t v = uint8_t(c.next_scanline * 255 / H);
            for (int x = 0; x < W; ++x) {
                row[size_t(x) * 3] = uint8_t(x < W / 2 ? 220 : 20);
                row[size_t(x) * 3 + 1] = v;
                row[size_t(x) * 3 + 2] = 90;
            }
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
    }
    TMemoryStream in(std::vector<uint8_t>(out, out + out_size));
    // The vector above copied the bytes, so the encoder's buffer can go before the large decode
    // starts.
    std::free(out);
    TBitmap b;
    ASSERT_TRUE(Jpg_Decode(b, in, jtoR90, 0));
    ASSERT_EQ(b.Width(), H) << "turned a quarter: the sides swap";
    ASSERT_EQ(b.Height(), W);
    // The left half (red) of the photo is now its top half; the error picture has no such content.
    const uint32_t top = jpgtest::Pixel(b, H / 2, W / 4), bottom = jpgtest::Pixel(b, H / 2, W * 3 / 4);
    EXPECT_GT((top >> 16) & 0xFF, 180u);
    EXPECT_LT((bottom >> 16) & 0xFF, 60u);
}

TEST(JpegCodec, SaveThatCannotEncodeKeepsTheOldFile)
{
    const std::string dir = ::testing::TempDir() + "jpg_save_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string target = dir + "/photo.jpg";
    TBitmap good;
    Gradient(good, 16, 12);
    ASSERT_TRUE(Jpg_Save(&good, target, 90));
    // Taken before the failing save, to show afterwards that the target wasn't shortened or
    // rewritten.
    const auto size = std::filesystem::file_size(target);
    TBitmap empty; // nothing to encode
    EXPECT_FALSE(Jpg_Save(&empty, target, 90));
    ASSERT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(std::filesystem::file_size(target), size);
    TBitmap back;
    EXPECT_TRUE(Jpg_Load(back, target, jtoAuto, 0));
    EXPECT_EQ(back.Width(), 16);
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file stays beside it";
    std::filesystem::remove_all(dir);
}

TEST(JpegCodec, FileFormsReportMissingFiles)
{
    TBitmap d;
    // The bitmap gets a size of its own, so a failed load that touches it shows.
    Gradient(d, 8, 8);
    EXPECT_FALSE(Jpg_Load(d, "/nonexistent/x.jpg", jtoAuto, 0));
    EXPECT_EQ(d.Width(), 8); // untouched
    EXPECT_FALSE(Jpg_Load_Fit(d, "/nonexistent/x.jpg", 100, jtoAuto));
    EXPECT_FALSE(Jpg_Save(nullptr, "/tmp/x.jpg", 90));
    EXPECT_FALSE(Jpg_Save(&d, "/nonexistent/dir/x.jpg", 90));
    TJpegTInfo info;
    EXPECT_FALSE(Jpg_Read_Info("/nonexistent/x.jpg", info, false));
    EXPECT_FALSE(Jpg_Load_Thumb("/nonexistent/x.jpg", info, d, jtoAuto));
}

namespace {
// A 320 x 240 quadrant photo with the EXIF orientation and, unless empty, the given bytes as its thumbnail.
std::vector<uint8_t> Photo_With_Thumb(uint16_t orientation, const std::vector<uint8_t>& thumbnail)
{
    TBitmap photo;
    Quadrants(photo, 320, 240);
    TiffBuilder t(true);
    t.ifd0 = {t.Short(274, orientation)};
    // Tag 259 is the compression and 6 means JPEG; it goes in the second directory, which
    // describes the thumbnail.
    if (!thumbnail.empty()) {
        t.ifd1 = {t.Short(259, 6)};
        t.thumbnail = thumbnail;
    }
    return Insert_Segment(Encode(photo), 0xE1, Exif_Payload(t.Build()));
}
// An existing file of the same name is overwritten. The file object closes when the function
// returns, so the bytes are written out before the caller opens the path.
std::string Write_File(const QTemporaryDir& dir, const char* name, const std::vector<uint8_t>& bytes)
{
    const std::string path = (dir.path() + "/" + name).toStdString();
    QFile f(QString::fromStdString(path));
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}
// Names the corner colours in reading order, so an unturned quadrant picture gives "RGBW" and each
// turn its own sequence. Samples lie two pixels in from the edges, so both sides must be at least
// 3.
std::string Corners(TBitmap& b)
{
    const int r = b.Width() - 3, d = b.Height() - 3;
    return {Quadrant_Colour(Pixel(b, 2, 2)), Quadrant_Colour(Pixel(b, r, 2)), Quadrant_Colour(Pixel(b, 2, d)),
            Quadrant_Colour(Pixel(b, r, d))};
}
} // namespace

TEST(JpegThumb, DecodesTheExifThumbnailPlacedLikeThePhoto)
{
    QTemporaryDir dir;
    TBitmap small;
    Quadrants(small, 40, 30);
    const std::vector<uint8_t> thumb = Encode(small);
    for (uint16_t o : {1, 3, 6, 8}) {
        const std::string path = Write_File(dir, "photo.jpg", Photo_With_Thumb(o, thumb));
        TBitmap got, photo;
        TJpegTInfo info;
        ASSERT_TRUE(Jpg_Load_Thumb(path, info, got, jtoAuto)) << o;
        EXPECT_TRUE(info.ThumbFound);
        EXPECT_EQ(info.Orientation, o);
        EXPECT_EQ(got.PixelFormat(), pf32bit);
        const bool turned = o >= 5;
        EXPECT_EQ(got.Width(), turned ? 30 : 40) << o;
        EXPECT_EQ(got.Height(), turned ? 40 : 30) << o;
        // Scale 3 brings the 320 x 240 photo to 40 x 30, the same size as the thumbnail, so both
        // are compared after the same turn.
        ASSERT_TRUE(Jpg_Load(photo, path, jtoAuto, 3));
        EXPECT_EQ(Corners(got), Corners(photo)) << "orientation " << o;
        TBitmap two;
        // The short form must place the rows by the photo's orientation as well.
        ASSERT_TRUE(Jpg_Load_Thumb(path, two));
        EXPECT_EQ(Corners(two), Corners(photo));
    }
    // An explicit request places the rows as asked, whatever the photo says.
    const std::string path = Write_File(dir, "photo.jpg", Photo_With_Thumb(6, thumb));
    TBitmap plain;
    TJpegTInfo info;
    ASSERT_TRUE(Jpg_Load_Thumb(path, info, plain, jtoNormal));
    EXPECT_EQ(plain.Width(), 40);
    EXPECT_EQ(Corners(plain), "RGBW");
}

TEST(JpegThumb, MissingOrDamagedThumbnailLeavesTheBitmap)
{
    QTemporaryDir dir;
    TBitmap small;
    Quadrants(small, 40, 30);
    std::vector<uint8_t> thumb = Encode(small);
    // A thumbnail cut short is refused, unlike a photo cut short, which keeps the rows read so
    // far.
    std::vector<uint8_t> cut(thumb.begin(), thumb.begin() + std::ptrdiff_t(thumb.size() / 2));
    std::vector<uint8_t> garbage = thumb;
    // The last two bytes are spared, so the end marker stays and only the picture data is broken.
    for (size_t i = garbage.size() / 2; i + 2 < garbage.size(); ++i) // entropy data of the second half
        garbage[i] = uint8_t(0xFF);
    const struct
    {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"no thumbnail", Photo_With_Thumb(1, {})},
        {"cut in half", Photo_With_Thumb(1, cut)},
        {"corrupt data", Photo_With_Thumb(1, garbage)},
        {"not a JPEG", std::vector<uint8_t>(500, 0x41)},
    };
    for (const auto& c : cases) {
        const std::string path = Write_File(dir, "photo.jpg", c.file);
        TBitmap b;
        // A 7 x 5 bitmap can't be mistaken for the 40 x 30 thumbnail, so any change by a failed
        // load shows.
        Gradient(b, 7, 5);
        TJpegTInfo info;
        EXPECT_FALSE(Jpg_Load_Thumb(path, info, b, jtoAuto)) << c.what;
        EXPECT_EQ(b.Width(), 7) << c.what;
        EXPECT_EQ(b.Height(), 5) << c.what;
    }
}

TEST(JpegCodec, SquareLoadTakesTheCallersFlag)
{
    QTemporaryDir dir;
    TBitmap q;
    Quadrants(q, 200, 100);
    const std::string path = Write_File(dir, "wide.jpg", Encode(q));
    TBitmap a, b;
    ASSERT_TRUE(Jpg_Load_Square(a, path, 40, 0));
    ASSERT_TRUE(Jpg_Load_Square(b, path, 40));
    EXPECT_EQ(a.Width(), 40);
    EXPECT_EQ(a.Height(), 40);
    // The form without the flag has to give the same pixels as flag 0.
    EXPECT_EQ(Mean_Diff(a, b), 0);
    EXPECT_EQ(Corners(a), "RGBW"); // the middle of the wide picture: half of every quadrant
    EXPECT_FALSE(Jpg_Load_Square(a, "/nonexistent/x.jpg", 40, 0));
}

TEST(JpegCodec, ReducedCopyOfWideGamutPhoto)
{
    QTemporaryDir dir;
    TBitmap b;
    Gradient(b, 64, 48);
    auto j = Encode(b);
    static const char xmp[] =
        "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta photoshop:ICCProfile=\"Adobe RGB (1998)\"/>";
    j = Insert_Segment(j, 0xE1, std::vector<uint8_t>(xmp, xmp + sizeof(xmp) - 1));
    String src = (dir.path() + "/wide.jpg").toStdString(), dst = (dir.path() + "/copy.jpg").toStdString();
    TMemoryStream(j).SaveToFile(src);
    // The photo is only 64 x 48, so its wide-gamut profile and not its size is the reason for the
    // copy.
    ASSERT_TRUE(Jpg_Make_Reduced_Copy(src, dst, 3000, 5242880));
    TJpegTInfo info;
    ASSERT_TRUE(Jpg_Read_Info(dst, info, false));
    EXPECT_EQ(info.ColorInfo.Code, 1); // written as sRGB, without the XMP packet
    // a small sRGB photo needs no copy
    EXPECT_FALSE(Jpg_Make_Reduced_Copy(dst, (dir.path() + "/c2.jpg").toStdString(), 3000, 5242880));
}

// Damaged entropy data must leave the rows read so far (warning), while a broken progression must fail the
// decode (error); the library's own ordering of its codes does not follow these classes.
TEST(JpegCodec, LibraryMessagesAreClassifiedByMeaning)
{
    // Class 0 is nothing to report, 1 a trace message, 2 a warning and 3 an error.
    // JWRN_BOGUS_PROGRESSION is a warning by its name but belongs to class 3, so the library's
    // prefix can't be used to decide.
    struct Case
    {
        int code, cls;
    } const cases[] = {
        {0, 0},
        {JMSG_COPYRIGHT, 0},
        {JMSG_VERSION, 0},
        {JWRN_TOO_MUCH_DATA, 0},
        {JTRC_16BIT_TABLES, 1},
        {JTRC_SOF, 1},
        {JTRC_XMS_OPEN, 1},
        {JWRN_ADOBE_XFORM, 2},
        {JWRN_ARITH_BAD_CODE, 2},
        {JWRN_EXTRANEOUS_DATA, 2},
        {JWRN_HIT_MARKER, 2},
        {JWRN_HUFF_BAD_CODE, 2},
        {JWRN_JFIF_MAJOR, 2},
        {JWRN_JPEG_EOF, 2},
        {JWRN_MUST_RESYNC, 2},
        {JWRN_NOT_SEQUENTIAL, 2},
        {JWRN_BOGUS_PROGRESSION, 3},
        {JERR_UNKNOWN_MARKER, 3},
        {JERR_BAD_STATE, 3},
        {JERR_NO_SOI, 3},
        {JMSG_LASTMSGCODE - 1, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(jpgx::Message_Class(c.code), c.cls) << "code " << c.code;
}

// 65 x 36 at side 8 fits to 14 x 7 from the quarter-scale decode: one row of the square gets no picture and
// must not keep what the caller's bitmap held.
TEST(JpegCodec, SquareIsAFreshBitmapWhereThePictureFallsShort)
{
    TBitmap b;
    Gradient(b, 65, 36);
    auto j = Encode(b, 90);
    TBitmap sq;
    sq.SetPixelFormat(pf32bit);
    sq.SetSize(8, 8);
    // Decoded pixels have an alpha of 255, so this value with its alpha of 0x12 can only be left
    // over from the caller.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            reinterpret_cast<uint32_t*>(sq.ScanLine(y))[x] = 0x12345678u;
    TMemoryStream s(j);
    ASSERT_TRUE(Jpg_Decode_Square(sq, s, 8));
    ASSERT_EQ(sq.Width(), 8);
    ASSERT_EQ(sq.Height(), 8);
    // Checks all 64 pixels, since the uncovered row may lie above or below the picture.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_NE(reinterpret_cast<const uint32_t*>(static_cast<const TBitmap&>(sq).ScanLine(y))[x],
                      0x12345678u)
                << x << "," << y;
}
