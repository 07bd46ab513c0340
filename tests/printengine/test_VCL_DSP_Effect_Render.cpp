// Photo loading, thumbnails, the folder scan, print files and previews, over fixtures written in the test.
#include "VCL_DSP_Effect.h"

#include "../foundation/Jpeg_Test_Support.h"
#include "Name_Cases.h"
#include "Pixel_Fixtures.h"
#include "VCL_JpegTurbo.h"
#include "_xGraphics.h"
#include "_xGraphics_Image.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

const String Head4x6 = "0001_Photo04x06___iGlo_SN_";

// The print-name head after the finish field, with the border, fit and copies given.
String print_name(const String& paper_code, const String& border, const String& colour, const String& width,
                  const String& fit, const String& photo)
{
    return "0001_Photo" + paper_code + "iGlo_SN_" + border + "BC" + colour + "BW" + width + fit +
           "D300X05000Y05000C00M00Y00D00CNT0001-" + photo;
}

class PrintEngineFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    String path(const String& name) const { return m_dir.path().toStdString() + "/" + name; }
    String jpeg(const String& name, int w, int h, uint32_t colour)
    {
        TBitmap b;
        make(b, w, h, [&](int, int) { return colour; });
        EXPECT_TRUE(Jpg_Save(&b, path(name), 95));
        return path(name);
    }
    String bytes(const String& name, size_t n)
    {
        std::ofstream(path(name), std::ios::binary) << String(n, 'z');
        return path(name);
    }
    std::unique_ptr<TBitmap> decode(const String& file)
    {
        auto b = std::make_unique<TBitmap>();
        EXPECT_TRUE(Jpg_Load(*b, file, jtoNormal, 0)) << file;
        return b;
    }

    QTemporaryDir m_dir;
    Name_Cases_Cleanup m_dir_cleanup{m_dir.path().toStdString()};
    TDSP_Effect m_e;
};

TEST_F(PrintEngineFiles, TinyFilesFailAndUnknownKindsGetAnIcon)
{
    TBitmap* thumb = nullptr;
    TImgInfo info;
    TPoint size{50, 50};
    EXPECT_FALSE(m_e.File_Load_Jpeg_Quick(bytes("a.dat", 99), thumb, rtNone, 100, 0, size, info, 0));
    EXPECT_EQ(info.Width, 0);
    EXPECT_FALSE(m_e.File_Load(path("a.dat"), thumb, info));
    EXPECT_EQ(info.FileSize, 0);

    ASSERT_TRUE(m_e.File_Load_Jpeg_Quick(bytes("b.dat", 100), thumb, rtNone, 100, 0, size, info, 0));
    EXPECT_EQ(info.Format, fmtEtc);
    EXPECT_EQ(info.FileSize, 100);
    EXPECT_EQ(info.FileName.Get(), path("b.dat"));
    EXPECT_EQ(size, Point(32, 32));
    EXPECT_EQ(info.PaperSize, ps04x06);
    EXPECT_FALSE(thumb->Empty());
    EXPECT_EQ(info.ThumbW, thumb->Width());

    // Office and archive kinds show their fixed picture.
    std::ofstream(path("c.zip"), std::ios::binary) << "PK\x03\x04" << String(200, '\0');
    ASSERT_TRUE(m_e.File_Load_Jpeg_Quick(path("c.zip"), thumb, rtNone, 100, 1, size = {48, 48}, info, 0));
    EXPECT_EQ(thumb->Width(), 48);
    EXPECT_EQ(ch(px(*thumb, 20, 20), 3), 255);
    Bmp_Free(thumb);
}

// Photos of every kind the loaders read, and a file of no picture kind, under every name of the table: each
// tells its size from its header, loads as a thumbnail of its own colour, renders as a preview from its name,
// and the file of no kind gets the desktop's icon.
TEST_F(PrintEngineFiles, EveryNameLoadsSizesAndPreviews)
{
    TBitmap picture;
    make(picture, 80, 60, [](int, int) { return argb(255, 200, 50, 50); });
    for (const Name_Case& c : Name_Cases()) {
        SCOPED_TRACE(c.Label);
        const String folder = Name_Case_Folder(m_dir.path().toStdString(), c) + "/";
        const String jpg = folder + c.Name + ".jpg", png = folder + c.Name + ".png",
                     bmp = folder + c.Name + ".bmp";
        ASSERT_TRUE(Jpg_Save(&picture, jpg, 95));
        ASSERT_TRUE(Img_Save_Png(&picture, png));
        ASSERT_TRUE(picture.Image().save(QString::fromStdString(path("plain.bmp")), "BMP"));
        fs::rename(path("plain.bmp"), bmp);
        for (const String& file : {jpg, png, bmp}) {
            SCOPED_TRACE(file.substr(file.size() - 4));
            TPoint dim;
            EXPECT_TRUE(Img_Get_Size(file, dim));
            EXPECT_EQ(dim, Point(80, 60));
            TBitmap* thumb = nullptr;
            TImgInfo info;
            TPoint size;
            ASSERT_TRUE(m_e.File_Load_Jpeg_Quick(file, thumb, rtNone, 40, 0, size, info, 0));
            EXPECT_EQ(info.FileName.Get(), file);
            EXPECT_EQ(size, Point(80, 60));
            ASSERT_EQ(thumb->Width(), 40);
            const uint32_t mid = px(*thumb, 20, thumb->Height() / 2);
            EXPECT_NEAR(ch(mid, 2), 200, 12);
            EXPECT_NEAR(ch(mid, 1), 50, 12);
            Bmp_Free(thumb);

            TInput in;
            Prn_Make_Input(in, 0, nullptr, file);
            TBitmap out;
            TRect crop, spare;
            int16_t cursor = 0;
            int32_t dpi = 100;
            info.Width = 80;
            info.Height = 60;
            m_e.Prn_Render_Preview(in, &out, false, nullptr, clWhite, 0, 0, crop, spare, cursor, info, dpi,
                                   0.5, 0.5, fsImage, clBlack, 0, bsBorderNo, psNone, 100, dtDateOff, rtNone);
            ASSERT_FALSE(out.Empty());
            EXPECT_NEAR(ch(px(out, out.Width() / 2, out.Height() / 2), 2), 200, 16) << "the photo previews";
        }
        const String other = folder + c.Name + ".dat";
        std::ofstream(other, std::ios::binary) << String(300, 'z');
        TBitmap* thumb = nullptr;
        TImgInfo info;
        TPoint size;
        ASSERT_TRUE(m_e.File_Load_Jpeg_Quick(other, thumb, rtNone, 40, 0, size, info, 0));
        EXPECT_EQ(info.Format, fmtEtc);
        EXPECT_EQ(info.FileSize, 300) << "the file was found by its name";
        EXPECT_FALSE(thumb->Empty());
        Bmp_Free(thumb);
    }
}

// A path past the name field is kept whole in records and their copies; record bytes that did not come from
// this process (a file's) find no path through the same key.
TEST(LongNames, RecordsKeepLongPathsAndForeignBytesFindNone)
{
    const String deep = "/photos/" + String(700, 'd') + "/a.jpg";
    TImgInfo a{};
    EXPECT_TRUE(a.FileName.Set(deep));
    const TImgInfo b = a;
    EXPECT_EQ(b.FileName.Get(), deep);
    EXPECT_FALSE(b.FileName.Short());
    TImgInfo c{};
    c.FileName.Set(deep);
    EXPECT_EQ(std::memcmp(&a.FileName, &c.FileName, sizeof a.FileName), 0) << "one key per path";
    WordStr<512> foreign;
    std::memcpy(&foreign, &a.FileName, sizeof foreign);
    foreign.Data[5] ^= 0x40; // another process's tag
    EXPECT_EQ(foreign.Get(), "");
    a.FileName.Set("/short.jpg");
    EXPECT_TRUE(a.FileName.Short());
    EXPECT_EQ(a.FileName.Get(), "/short.jpg");
}

// The loaders of one kind each: the five document pictures differ and each is what its kind loads, the
// page-description kinds draw nothing, the bitmap reader says whether it read a picture, and a scan entry
// fills a slot until the table is full.
TEST_F(PrintEngineFiles, SingleKindLoaders)
{
    const std::pair<TFormat, bool (*)(TBitmap*)> icons[] = {{fmtPPT, &TDSP_Effect::Doc_Icon_PowerPoint},
                                                            {fmtXLS, &TDSP_Effect::Doc_Icon_Excel},
                                                            {fmtHWP, &TDSP_Effect::Doc_Icon_HWP},
                                                            {fmtIndd, &TDSP_Effect::Doc_Icon_InDesign},
                                                            {fmtZIP, &TDSP_Effect::Doc_Icon_Zip}};
    std::vector<QImage> seen;
    for (const auto& [kind, load] : icons) {
        TBitmap own, by_kind;
        ASSERT_TRUE(load(&own)) << int(kind);
        ASSERT_TRUE(TDSP_Effect::Doc_Icon_Load(&by_kind, kind));
        EXPECT_EQ(own.Image(), by_kind.Image());
        for (const QImage& other : seen)
            EXPECT_NE(other, own.Image()) << int(kind);
        seen.push_back(own.Image());
    }
    TBitmap none;
    EXPECT_FALSE(TDSP_Effect::Doc_Icon_Load(&none, fmtPDF));
    EXPECT_FALSE(TDSP_Effect::Doc_Load_Pdf(&none, bytes("a.pdf", 200)));
    EXPECT_TRUE(none.Empty());

    TBitmap picture;
    make(picture, 7, 5, [](int, int) { return argb(255, 1, 2, 3); });
    ASSERT_TRUE(picture.Image().save(QString::fromStdString(path("p.bmp")), "BMP"));
    TBitmap read;
    EXPECT_TRUE(TDSP_Effect::Bmp_Load_File(&read, path("p.bmp")));
    EXPECT_EQ(read.Width(), 7);
    EXPECT_FALSE(TDSP_Effect::Bmp_Load_File(&read, path("missing.bmp")));

    auto table = std::make_unique<TImgDB>();
    table->Count = 0;
    int64_t total = 0;
    ASSERT_TRUE(TDSP_Effect::Pfn_Scan_Add(*table, path("p.bmp"), total, false));
    EXPECT_EQ(table->Count, 1);
    EXPECT_EQ(table->Slots[1].FileName.Get(), path("p.bmp"));
    EXPECT_EQ(table->Slots[1].FileSize, fs::file_size(path("p.bmp")));
    EXPECT_EQ(total, int64_t(fs::file_size(path("p.bmp"))));
    table->Count = ImgDB_Capacity;
    EXPECT_FALSE(TDSP_Effect::Pfn_Scan_Add(*table, path("p.bmp"), total, false));
    EXPECT_EQ(table->Count, ImgDB_Capacity);
}

// The full-size JPEG loader of a new engine decodes every pixel and stands the photo upright by its own EXIF
// orientation (request 0): a turned or a reduced decode changes the size or the corners' colours.
TEST_F(PrintEngineFiles, FullJpegLoadIsFullSizeAndUprightByTheFilesOrientation)
{
    using namespace jpgtest;
    TBitmap stored;
    Quadrants(stored, 96, 48); // top-left red, top-right green, bottom-left blue, bottom-right white
    const std::vector<uint8_t> plain = Encode(stored, 95);
    ASSERT_FALSE(plain.empty());
    const struct
    {
        int code;
        int w, h;
        const char* corners; // top-left, top-right, bottom-left, bottom-right as shown
    } cases[] = {{1, 96, 48, "RGBW"}, {3, 96, 48, "WBGR"}, {6, 48, 96, "BRWG"}, {8, 48, 96, "GWRB"}};
    ASSERT_EQ(m_e.JpegOrient, jtoAuto);
    for (const auto& c : cases) {
        TiffBuilder tiff(true);
        tiff.ifd0.push_back(tiff.Short(274, uint16_t(c.code)));
        const std::vector<uint8_t> bytes = Insert_Segment(plain, 0xE1, Exif_Payload(tiff.Build()));
        const String file = path("o" + std::to_string(c.code) + ".jpg");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        TBitmap* b = nullptr;
        ASSERT_TRUE(m_e.Jpg_Load_Full(b, file)) << c.code;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->Width(), c.w) << c.code;
        EXPECT_EQ(b->Height(), c.h) << c.code;
        if (b->Width() == c.w && b->Height() == c.h) {
            b->SetPixelFormat(pf32bit);
            const String shown = {Quadrant_Colour(Pixel(*b, 2, 2)), Quadrant_Colour(Pixel(*b, c.w - 3, 2)),
                                  Quadrant_Colour(Pixel(*b, 2, c.h - 3)),
                                  Quadrant_Colour(Pixel(*b, c.w - 3, c.h - 3))};
            EXPECT_EQ(shown, c.corners) << c.code;
        }
        Bmp_Free(b);
    }
}

TEST_F(PrintEngineFiles, JpegThumbnailsDecodeAtTheSmallestScale)
{
    // Four quarters of their own colours: a thumbnail turned, mirrored or in the wrong channel order shows
    // the wrong colour at a quarter's centre.
    const uint32_t quarter[4] = {argb(255, 200, 40, 40), argb(255, 40, 200, 40), argb(255, 40, 40, 200),
                                 argb(255, 220, 220, 40)};
    const String file = path("p.jpg");
    {
        TBitmap b;
        make(b, 800, 600, [&](int x, int y) { return quarter[(y >= 300) * 2 + (x >= 400)]; });
        ASSERT_TRUE(Jpg_Save(&b, file, 95));
    }
    std::vector<String> trace;
    m_e.OnDspDbg = [&](QObject* sender, const String& info) {
        EXPECT_EQ(sender, &m_e);
        trace.push_back(info);
    };
    TBitmap* thumb = nullptr;
    TImgInfo info;
    // 800 wide: an eighth reaches 100, a quarter 101..200, a half up to 400.
    const std::pair<int, const char*> scales[] = {{100, "100"}, {101, "200"}, {250, "400"}, {401, "800"}};
    for (const auto& [wanted, decoded] : scales) {
        trace.clear();
        TPoint size;
        ASSERT_TRUE(m_e.File_Load_Jpeg_Quick(file, thumb, rtNone, wanted, 0, size, info, 0));
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.front(), "* before MakeThumb");
        EXPECT_EQ(trace[1], "* After File_Format :.jpg");
        EXPECT_EQ(trace.back(), String("* TQ_ImgInfo.Format End ") + decoded) << wanted;
        EXPECT_EQ(thumb->Width(), wanted);
        EXPECT_EQ(size, Point(800, 600));
        EXPECT_EQ(info.Orientation, 1);
        EXPECT_EQ(info.PaperSize, ps03x05);
        EXPECT_EQ(info.ThumbX, 0);
        EXPECT_EQ(info.ThumbY, (wanted - thumb->Height()) / 2);
        for (int q = 0; q < 4; ++q) {
            const int x = thumb->Width() * (1 + 2 * (q % 2)) / 4, y = thumb->Height() * (1 + 2 * (q / 2)) / 4;
            const uint32_t got = px(*thumb, x, y);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(ch(got, c), ch(quarter[q], c), 12)
                    << wanted << " quarter " << q << " channel " << c;
        }
    }
    // The square decode and the resample-to-size mode.
    TPoint size{64, 32};
    ASSERT_TRUE(m_e.File_Load_Jpeg_Quick(file, thumb, rtNone, 100, 1, size, info, 1));
    EXPECT_EQ(thumb->Width(), 64);
    EXPECT_EQ(thumb->Height(), 32);
    // No embedded thumbnail: the picture is decoded and the quick path says so.
    m_e.JpegThumbnail = true;
    bool unused = false;
    EXPECT_FALSE(m_e.Thumbnail_Quick(file, thumb, unused, 800, 100));
    EXPECT_EQ(thumb->Width(), 100);
    // The full-size loader.
    m_e.JpegThumbnail = false;
    ASSERT_TRUE(m_e.File_Load(file, thumb, info));
    EXPECT_EQ(thumb->PixelFormat(), pf24bit);
    EXPECT_EQ(info.Width, 800);
    EXPECT_EQ(info.Format, fmtJpg);
    Bmp_Free(thumb);
}

TEST_F(PrintEngineFiles, PngAndDocumentPreviews)
{
    TBitmap png;
    make(png, 300, 200, [](int, int) { return argb(255, 10, 20, 30); });
    ASSERT_TRUE(Img_Save_Png(&png, path("p.png")));
    TBitmap* thumb = nullptr;
    TImgInfo info;
    TPoint size;
    ASSERT_TRUE(m_e.File_Load_Jpeg_Quick(path("p.png"), thumb, rtNone, 150, 0, size, info, 0));
    EXPECT_EQ(info.Width, 300);
    EXPECT_EQ(info.Height, 200);
    EXPECT_EQ(info.Orientation, 1);
    EXPECT_EQ(info.PaperSize, ps03x05);
    EXPECT_EQ(thumb->Width(), 150);

    // A product document: magic, two blocks and a 2 x 2 BMP preview.
    const auto document = [&](const String& name, int32_t byte_count, uint8_t tag3) {
        std::vector<uint8_t> f = {'Q', 'V', 'R',  '8', 4, 0, 0, 0, 1, 2, 3, 4, 0,
                                  0,   0,   tag3, 2,   0, 0, 0, 9, 9, 0, 0, 0, 4};
        const auto le = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                f.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        le(0), le(2), le(2), le(static_cast<uint32_t>(byte_count));
        QImage img(2, 2, QImage::Format_ARGB32);
        img.fill(QColor(0, 0, 255));
        QByteArray bmp;
        QBuffer buf(&bmp);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "BMP");
        f.insert(f.end(), bmp.begin(), bmp.end());
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
        return path(name);
    };
    TBitmap doc;
    doc.SetSize(60, 60);
    ASSERT_TRUE(TDSP_Effect::Doc_Load_Preview(&doc, document("ok.qvr", 2 * 2 * 4 + 54, 3)));
    EXPECT_EQ(doc.Width(), 2);
    EXPECT_EQ(px(doc, 0, 0) & 0xFFFFFF, 0x0000FFu);
    // A wrong byte count shows the error text in red; a wrong first tag draws nothing.
    TBitmap err;
    make(err, 60, 60, [](int, int) { return argb(255, 255, 255, 255); });
    EXPECT_FALSE(TDSP_Effect::Doc_Load_Preview(&err, document("bad.qvr", 99, 3)));
    int red = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            red += ch(px(err, x, y), 2) > 200 && ch(px(err, x, y), 1) < 100;
    EXPECT_GT(red, 0);
    TBitmap none;
    make(none, 60, 60, [](int, int) { return argb(255, 255, 255, 255); });
    TBitmap before;
    before.Assign(none);
    EXPECT_FALSE(TDSP_Effect::Doc_Load_Preview(&none, document("tag.qvr", 2 * 2 * 4 + 54, 7)));
    EXPECT_TRUE(same(none, before));
    Bmp_Free(thumb);
}

TEST_F(PrintEngineFiles, FolderScanMasksAndCapacity)
{
    const String tail = "BNBCFFFFFFBW003FPD010X05000Y05000C00M00Y00D00CNT0001-";
    for (const String& n :
         {Head4x6 + tail + "a.jpg", "0002_Photo05x07___iGlo_SN_" + tail + "b.jpg",
          "0003_Photo04x06___iMat_SN_" + tail + "c.jpg", String("plain.jpg"), String("x.txt")})
        bytes(n, 120);
    auto table = std::make_unique<TImgDB>();
    table->Count = 0;
    int64_t total = -1;
    const TFormats jpg{fmtJpg};
    EXPECT_EQ(m_e.Pfn_Scan_Folder(m_dir.path().toStdString(), 0, *table, total, jpg, prsAll, pDnCare, psAll),
              4);
    EXPECT_EQ(total, 4 * 120);
    table->Count = 0;
    EXPECT_EQ(m_e.Pfn_Scan_Folder(m_dir.path().toStdString() + "/", 0, *table, total, jpg, prsAll, pDnCare,
                                  ps04x06),
              2);
    table->Count = 0;
    EXPECT_EQ(
        m_e.Pfn_Scan_Folder(m_dir.path().toStdString(), 1, *table, total, jpg, prsNormal, pGlossy, ps04x06),
        1);
    EXPECT_EQ(table->Slots[1].FileName.Get(), path(Head4x6 + tail + "a.jpg"));
    EXPECT_EQ(table->Slots[1].FileSize, 120);
    m_e.Pfn_Scan_Folder(path("missing"), 0, *table, total, jpg, prsAll, pDnCare, psAll);
    EXPECT_EQ(table->Count, 0);
    EXPECT_EQ(total, 0);

    // A folder larger than the table fills it and stops.
    const String big = path("big");
    fs::create_directories(big);
    for (int i = 0; i < ImgDB_Capacity + 5; ++i)
        std::ofstream(big + "/" + std::to_string(i) + ".jpg") << "x";
    table->Count = 0;
    EXPECT_EQ(m_e.Pfn_Scan_Folder(big, 0, *table, total, jpg, prsAll, pDnCare, psAll), ImgDB_Capacity);
    EXPECT_EQ(table->Count, ImgDB_Capacity);
}

TEST_F(PrintEngineFiles, PrintFilesHaveThePapersPixelSize)
{
    // A landscape 4x6 paper-full print comes out as the first 4x6 row, portrait, turned.
    const String src = jpeg(print_name("04x06___", "BN", "FFFFFF", "003", "FP", "a.jpg"), 1800, 1200,
                            argb(255, 30, 160, 60));
    m_e.Prn_Render_Print(src, path("out"), 0, 0, 0, 2, 1, 0, 0, 0, 0, 100, "0,0 127,127 255,255", 0,
                         "0,0 127,127 255,255", 0, 0, 0, "", 1);
    ASSERT_TRUE(fs::exists(path("out.jpg")));
    auto out = decode(path("out.jpg"));
    EXPECT_EQ(out->Width(), 1228);
    EXPECT_EQ(out->Height(), 1818);
    const uint32_t mid = px(*out, 614, 909);
    EXPECT_NEAR(ch(mid, 1), 160, 6);

    // Whole-picture fit with a wide red border: the border colour shows at the sheet's edges, the photo
    // in the middle. An unknown output format writes nothing.
    const String bordered = jpeg(print_name("04x06___", "BY", "0000FF", "040", "FI", "b.jpg"), 1500, 1000,
                                 argb(255, 20, 20, 220));
    m_e.Prn_Render_Print(bordered, path("border"), 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, "", 0, "", 0, 0, 0, "", 0);
    ASSERT_TRUE(fs::exists(path("border.bmp")));
    QImage bmp(QString::fromStdString(path("border.bmp")));
    ASSERT_EQ(bmp.width(), 1228);
    ASSERT_EQ(bmp.height(), 1818);
    for (QPoint p : {QPoint(3, 3), QPoint(1224, 3), QPoint(3, 1814), QPoint(1224, 1814)})
        EXPECT_EQ(bmp.pixelColor(p).rgb() & 0xFFFFFF, 0xFF0000u) << p.x() << "," << p.y();
    EXPECT_GT(bmp.pixelColor(614, 909).blue(), 180);
    // Along the middle lines the border is as deep on each side as on its opposite, and the photo begins
    // right behind it: a photo placed off the middle, or a border left out on one side, shows here and not
    // at the corners. (How deep the border is comes from the layout, whose numbers its own tests hold.)
    const auto red_depth = [&](QPoint from, QPoint step) {
        int n = 0;
        for (QPoint p = from; bmp.rect().contains(p) && (bmp.pixel(p) & 0xFFFFFF) == 0xFF0000u; p += step)
            ++n;
        return n;
    };
    const int left = red_depth({0, 909}, {1, 0}), right = red_depth({1227, 909}, {-1, 0});
    const int top = red_depth({614, 0}, {0, 1}), bottom = red_depth({614, 1817}, {0, -1});
    EXPECT_NEAR(left, right, 1);
    EXPECT_NEAR(top, bottom, 1);
    EXPECT_GT(std::min(left, top), 40) << left << " " << top;
    EXPECT_GT(bmp.pixelColor(left + 1, 909).blue(), 180);
    EXPECT_GT(bmp.pixelColor(614, top + 1).blue(), 180);
    m_e.Prn_Render_Print(bordered, path("none"), 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, "", 0, "", 0, 0, 0, "", 5);
    EXPECT_FALSE(fs::exists(path("none.bmp")) || fs::exists(path("none.jpg")) ||
                 fs::exists(path("none.RAW")));
    m_e.Prn_Render_Print(bordered, path("raw"), 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, "", 0, "", 0, 0, 0, "", 2);
    EXPECT_TRUE(fs::exists(path("raw.RAW")));

    // Two prints on one 4x6 sheet: the photo twice, white around and between.
    const String two =
        jpeg(print_name("04x06d2_", "BN", "FFFFFF", "003", "FP", "c.jpg"), 1200, 1800, argb(255, 10, 10, 10));
    m_e.Prn_Render_Print(two, path("two"), 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, "", 0, "", 0, 0, 0, "", 1);
    auto sheet = decode(path("two.jpg"));
    ASSERT_EQ(sheet->Width(), 1228);
    ASSERT_EQ(sheet->Height(), 1818);
    EXPECT_LT(ch(px(*sheet, 614, 909 / 2), 1), 40);
    EXPECT_LT(ch(px(*sheet, 614, 909 + 909 / 2), 1), 40);
    EXPECT_GT(ch(px(*sheet, 614, 909), 1), 215);
    EXPECT_GT(ch(px(*sheet, 5, 5), 1), 215);

    // A photo that cannot be loaded gives a sheet of the border colour.
    const String broken = path(print_name("04x06___", "BY", "00FF00", "003", "FI", "d.jpg"));
    std::ofstream(broken) << String(500, 'q');
    m_e.Prn_Render_Print(broken, path("broken"), 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, "", 0, "", 0, 0, 0, "", 1);
    auto plain = decode(path("broken.jpg"));
    EXPECT_EQ(plain->Width(), 1228);
    EXPECT_NEAR(ch(px(*plain, 600, 900), 1), 255, 4);
    EXPECT_LT(ch(px(*plain, 600, 900), 2), 10);
}

TEST_F(PrintEngineFiles, DpiAndCropCentreAreLimited)
{
    // A DPI value above 300 prints as 300; a crop centre above 1 crops as 1.
    TBitmap b;
    make(b, 900, 600, [](int x, int y) { return argb(255, x % 256, y % 256, (x + y) % 256); });
    const auto render = [&](const String& fit, const String& dpi, const String& x, const String& out) {
        String n = print_name("04x06___", "BN", "FFFFFF", "003", fit, "g.jpg");
        n.replace(n.find("D300X05000"), 10, "D" + dpi + "X" + x);
        EXPECT_TRUE(Jpg_Save(&b, path(n), 95));
        m_e.Prn_Render_Print(path(n), path(out), 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, "", 0, "", 0, 0, 0, "", 0);
        fs::remove(path(n));
        return QImage(QString::fromStdString(path(out + ".bmp")));
    };
    const QImage d300 = render("FI", "300", "05000", "d300"), d600 = render("FI", "600", "05000", "d600");
    const QImage d150 = render("FI", "150", "05000", "d150");
    EXPECT_EQ(d300, d600);
    EXPECT_NE(d300, d150);
    const QImage x1 = render("FP", "010", "10000", "x1"), x2 = render("FP", "010", "20000", "x2");
    const QImage x0 = render("FP", "010", "00000", "x0");
    EXPECT_EQ(x1, x2);
    EXPECT_NE(x1, x0);
}

TEST_F(PrintEngineFiles, PreviewFollowsTheLayout)
{
    TBitmap photo;
    make(photo, 300, 200, [](int, int) { return argb(255, 0, 0, 200); });
    TInput in;
    Prn_Make_Input(in, 1, &photo, "");
    const auto preview = [&](TPaper_Size id, TFullStyle fit, TBorderStyle border, TBitmap& out, TRect& crop,
                             int16_t& cursor, int32_t& dpi) {
        TImgInfo info{};
        info.Width = 300;
        info.Height = 200;
        TRect spare;
        dpi = 100;
        m_e.Prn_Render_Preview(in, &out, true, nullptr, clWhite, 0, 0, crop, spare, cursor, info, dpi, 0.5,
                               0.5, fit, clBlack, 5, border, id, 200, dtDateOff, rtNone);
    };
    TBitmap a, b;
    TRect crop_a, crop_b;
    int16_t cursor = 7;
    int32_t dpi = 0;
    preview(psNone, fsImage, bsBorderYes, a, crop_a, cursor, dpi);
    preview(ps04x06, fsImage, bsBorderYes, b, crop_b, cursor, dpi);
    ASSERT_EQ(a.Width(), 200);
    EXPECT_TRUE(same(a, b));
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(ch(px(a, 100, 100), 0), 200); // the photo in the middle
    EXPECT_EQ(ch(px(a, 0, 100), 3), 255);
    TBitmap c;
    preview(ps04x06, fsPaper, bsBorderNo, c, crop_a, cursor, dpi);
    EXPECT_EQ(cursor, -22);
    EXPECT_EQ(dpi, 50);
    EXPECT_GT(crop_a.Right - crop_a.Left, 150);
}

// A whole-picture preview with a border: the paper's band outside the picture's box is the border colour on
// every side, as deep on each side as its opposite, the photo inside and the ground beyond the paper.
TEST_F(PrintEngineFiles, PreviewDrawsTheBorderBandOnEverySide)
{
    TBitmap photo;
    make(photo, 300, 200, [](int, int) { return argb(255, 0, 0, 200); });
    TInput in;
    Prn_Make_Input(in, 1, &photo, "");
    const TColor green = 0x00C000;
    for (const int width_mm : {5, 10, 20}) {
        SCOPED_TRACE(width_mm);
        TImgInfo info{};
        info.Width = 300;
        info.Height = 200;
        TRect crop, spare;
        int16_t cursor = 0;
        int32_t dpi = 100;
        TBitmap out;
        m_e.Prn_Render_Preview(in, &out, true, nullptr, clWhite, 0, 0, crop, spare, cursor, info, dpi, 0.5,
                               0.5, fsImage, green, width_mm, bsBorderYes, ps04x06, 200, dtDateOff, rtNone);
        TPrnLayout l;
        l.Dpi = 100;
        m_e.Prn_Layout({300, 200}, 200, ps04x06, 100, bsBorderYes, width_mm, fsImage, l);
        ASSERT_EQ(out.Width(), 200);
        const int band[4] = {l.Inner.Left - l.Paper.Left, l.Paper.Right - l.Inner.Right,
                             l.Inner.Top - l.Paper.Top, l.Paper.Bottom - l.Inner.Bottom};
        EXPECT_NEAR(band[0], band[1], 1);
        EXPECT_NEAR(band[2], band[3], 1);
        const int mx = (l.Paper.Left + l.Paper.Right) / 2, my = (l.Paper.Top + l.Paper.Bottom) / 2;
        // Inside the red outline of the paper and short of the dotted line at the box.
        const QPoint in_band[4] = {{l.Paper.Left + band[0] / 2, my},
                                   {l.Paper.Right - 1 - band[1] / 2, my},
                                   {mx, l.Paper.Top + band[2] / 2},
                                   {mx, l.Paper.Bottom - 1 - band[3] / 2}};
        for (int side = 0; side < 4; ++side) {
            ASSERT_GE(band[side], 3) << "side " << side;
            EXPECT_EQ(px(out, in_band[side].x(), in_band[side].y()) & 0xFFFFFF, 0x00C000u) << "side " << side;
        }
        EXPECT_EQ(px(out, (l.Picture.Left + l.Picture.Right) / 2, (l.Picture.Top + l.Picture.Bottom) / 2),
                  argb(255, 0, 0, 200));
        const QPoint beyond[2] = {
            {l.Paper.Left > 1 ? l.Paper.Left / 2 : mx, l.Paper.Left > 1 ? my : l.Paper.Top / 2},
            {l.Paper.Right < 199 ? (l.Paper.Right + 200) / 2 : mx,
             l.Paper.Right < 199 ? my : (l.Paper.Bottom + 200) / 2}};
        for (const QPoint& p : beyond)
            EXPECT_EQ(px(out, p.x(), p.y()), 0xFFFFFFFFu) << p.x() << "," << p.y();
    }
}

} // namespace
