// Every image reader over damaged files, built with AddressSanitizer and UndefinedBehaviorSanitizer.
// The good files are written here by the codecs and libraries themselves; each is cut at many offsets and has
// bytes flipped at many positions, and every reader must answer each variant without a fault the sanitizers
// see, without an allocation above the limit set in the test's environment, and without hanging.
#include "Corpus_Archives.h"
#include "Image_Test_Support.h"
#include "Jpeg_Test_Support.h"

#include "VCL_Helper_Zip.h"
#include "VCL_JpegTurbo.h"
#include "VCL_MetaTag.h"
#include "VCL_Tiff.h"
#include "VCL_WebP.h"
#include "VCL_heif.h"
#include "_xGraphics_Image.h"
#include "_xSystem_Win_Services.h"

#include <libheif/heif.h>
#include <webp/encode.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include <filesystem>
#include <random>

using namespace imgtest;

namespace {

struct Sample
{
    std::string name; // the extension tells Img_Get_Size nothing: it goes by content
    Bytes data;
};

Bytes Webp_Of(const TBitmap& b, bool lossless)
{
    uint8_t* out = nullptr;
    size_t n = lossless ? WebPEncodeLosslessBGRA(b.ScanLine(0), b.Width(), b.Height(), b.BytesPerLine(), &out)
                        : WebPEncodeBGRA(b.ScanLine(0), b.Width(), b.Height(), b.BytesPerLine(), 80, &out);
    Bytes r(out, out + n);
    WebPFree(out);
    return r;
}

heif_error heif_collect(heif_context*, const void* data, size_t size, void* user)
{
    auto* out = static_cast<Bytes*>(user);
    out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

Bytes Heif_Of(int w, int h)
{
    Bytes out;
    heif_context* ctx = heif_context_alloc();
    heif_encoder* enc = nullptr;
    if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &enc).code != heif_error_Ok &&
        heif_context_get_encoder_for_format(ctx, heif_compression_AV1, &enc).code != heif_error_Ok) {
        heif_context_free(ctx);
        return out;
    }
    heif_image* img = nullptr;
    heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &img);
    heif_image_add_plane(img, heif_channel_interleaved, w, h, 8);
    int stride = 0;
    uint8_t* p = heif_image_get_plane(img, heif_channel_interleaved, &stride);
    for (int y = 0; y < h; ++y)
        std::memset(p + y * stride, 60 + y, size_t(w) * 3);
    heif_context_encode_image(ctx, img, enc, nullptr, nullptr);
    heif_writer writer{1, heif_collect};
    heif_context_write(ctx, &writer, &out);
    heif_image_release(img);
    heif_encoder_release(enc);
    heif_context_free(ctx);
    return out;
}

Bytes Png_With_Chunks(TBitmap& pic)
{
    TMemoryStream m;
    Img_Save_Png_Stream(&pic, m);
    QImage g(pic.Width(), pic.Height(), QImage::Format_Grayscale8);
    g.fill(128);
    QByteArray gpng;
    QBuffer buf(&gpng);
    buf.open(QIODevice::WriteOnly);
    g.save(&buf, "PNG");
    const std::string lines = "line 1\r\nline 2\r\n";
    return Png_Insert(m.Bytes(), {Png_Chunk("ExtA", Bytes(gpng.begin(), gpng.end())),
                                  Png_Chunk("ExtS", Bytes(lines.begin(), lines.end())),
                                  Png_Chunk("zTXt", Ztxt_Data("Comment", "corpus"))});
}

Bytes Jpeg_With_Exif(TBitmap& pic)
{
    Bytes plain = jpgtest::Encode(pic, 90);
    TBitmap small;
    jpgtest::Gradient(small, 16, 12);
    jpgtest::TiffBuilder t(true);
    t.ifd0 = {t.Ascii(271, "Maker"), t.Ascii(272, "Model"), t.Short(274, 6), t.Rationals(282, {{300, 1}}),
              t.Ascii(306, "2020:01:01 00:00:00")};
    t.exif = {t.Ascii(36867, "2019:05:01 10:20:30"), t.Rationals(33437, {{28, 10}}),
              t.Rationals(37377, {{7, 1}}, 10)};
    t.gps = {t.Ascii(1, "N"), t.Rationals(2, {{37, 1}, {30, 1}, {0, 1}})};
    t.ifd1 = {t.Short(259, 6)};
    t.thumbnail = jpgtest::Encode(small, 70);
    return jpgtest::Insert_Segment(plain, 0xE1, jpgtest::Exif_Payload(t.Build()));
}

std::vector<Sample> Make_Corpus(const QTemporaryDir& dir)
{
    std::vector<Sample> s;
    TBitmap pic, opaque;
    Pattern(pic, 48, 32);
    Pattern(opaque, 48, 32, false);
    // Flat right halves make the PackBits writer's repeat runs exact.
    for (int y = 0; y < 32; ++y)
        for (int x = 24; x < 48; ++x)
            std::memcpy(pic.ScanLine(y) + x * 4, pic.ScanLine(y) + 96, 4);

    TMemoryStream png;
    Img_Save_Png_Stream(&pic, png);
    s.push_back({"plain.png", png.Bytes()});
    s.push_back({"chunks.png", Png_With_Chunks(pic)});
    s.push_back({"photo.jpg", jpgtest::Encode(opaque, 90)});
    s.push_back({"exif.jpg", Jpeg_With_Exif(opaque)});
    TBitmap gray;
    jpgtest::Gradient(gray, 40, 24, pf8bit);
    s.push_back({"gray.jpg", jpgtest::Encode(gray, 85)});
    s.push_back({"a.bmp", Make_Bmp32(opaque)});
    TMemoryStream raw;
    Img_Save_Raw_Stream(&opaque, raw);
    s.push_back({"a.raw", raw.Bytes()});
    s.push_back({"raw.psd", Make_Psd(pic, 4, 0)});
    s.push_back({"packbits.psd", Make_Psd(pic, 3, 1)});
    TBitmap prev;
    Pattern(prev, 12, 8, false);
    s.push_back({"doc.qvr", Make_Qvr("QVR9", Make_Bmp32(prev), 12, 8)});
    const std::string base = dir.path().toStdString() + "/";
    if (Write_Gif(base + "a.gif", 48, 32))
        s.push_back({"a.gif", Read_File(base + "a.gif")});
    if (Write_Gif(base + "i.gif", 30, 20, true))
        s.push_back({"interlaced.gif", Read_File(base + "i.gif")});
    if (Write_Tiff(base + "le.tif", opaque, false, COMPRESSION_LZW))
        s.push_back({"le.tif", Read_File(base + "le.tif")});
    if (Write_Tiff(base + "be.tif", opaque, true))
        s.push_back({"be.tif", Read_File(base + "be.tif")});
    s.push_back({"lossy.webp", Webp_Of(pic, false)});
    s.push_back({"lossless.webp", Webp_Of(pic, true)});
    Bytes heif = Heif_Of(32, 16);
    if (!heif.empty())
        s.push_back({"a.heic", heif});
    return s;
}

// Every reader once over one variant. Results are not checked: a damaged file may still decode in part.
void Run_Readers(const Bytes& data, const std::string& file)
{
    auto stream = [&] { return TMemoryStream(data); };
    {
        TMemoryStream m = stream();
        TBitmap b;
        Img_Load_Stream(&m, &b, 0);
    }
    {
        TMemoryStream m = stream();
        TBitmap b;
        Img_Load_Stream(&m, &b, 16);
    }
    {
        TMemoryStream m = stream();
        TBitmap b, mask;
        TStringList lines;
        TPngScan scan;
        Img_Png_Scan(m, scan);
        Img_Load_Png(&b, m, &lines, &mask);
    }
    {
        TMemoryStream m = stream();
        TBitmap b;
        Img_Load_Gif_Stream(&b, m);
    }
    {
        TMemoryStream m = stream();
        TBitmap b;
        Tiff_Load_Stream(&b, m);
    }
    {
        TMemoryStream m = stream();
        TBitmap b;
        TPoint size;
        Webp_Get_Size_Stream(m, size);
        Webp_Decode(&b, m);
    }
    {
        TMemoryStream m = stream();
        TPoint size;
        Heif_Get_Size_Stream(m, size);
    }
    {
        TMemoryStream m = stream();
        TBitmap* b = nullptr;
        Img_Load_Psd_Stream(b, m);
        delete b;
    }
    {
        TMemoryStream m = stream();
        TBitmap b;
        Img_Load_Raw_Stream(&b, m);
    }
    {
        TMemoryStream m = stream();
        TBitmap b;
        b.SetSize(20, 10);
        Img_Load_Qvr_Preview_Stream(&b, m);
    }
    {
        TMemoryStream m = stream();
        TBitmap b;
        Jpg_Decode(b, m, jtoAuto, 0);
    }
    {
        TMemoryStream m = stream();
        TBitmap b;
        Jpg_Decode_Fit(b, m, 10, jtoAuto);
    }
    {
        TMemoryStream m = stream();
        TJpegTInfo info;
        Jpg_Read_Info_Stream(m, info, false);
    }
    {
        Write_File(file, data);
        TPoint size;
        Img_Get_Size(file, size);
        // The caption trailer read from the end of the file, and drawn as the viewer draws it.
        TMeta_Block block;
        if (Meta_Read(file, block)) {
            TBitmap target;
            target.SetPixelFormat(pf32bit);
            target.SetSize(64, 48);
            Meta_Draw(target.Canvas(), Rect(0, 0, 64, 48), block);
        }
    }
}

class Corpus : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir();
        s_samples = new std::vector<Sample>(Make_Corpus(*s_dir));
    }
    static void TearDownTestSuite()
    {
        delete s_samples;
        delete s_dir;
    }
    static QTemporaryDir* s_dir;
    static std::vector<Sample>* s_samples;
    // Each test's damaged copies go into a folder of its own, which ends with the test.
    QTemporaryDir m_scratch;
    std::string Scratch(const Sample& s) const
    {
        return m_scratch.path().toStdString() + "/variant_" + s.name;
    }
};

QTemporaryDir* Corpus::s_dir = nullptr;
std::vector<Sample>* Corpus::s_samples = nullptr;

} // namespace

TEST_F(Corpus, GoodFilesAreRead)
{
    // The corpus is only worth its name when the undamaged files load.
    for (const Sample& s : *s_samples) {
        ASSERT_FALSE(s.data.empty()) << s.name;
        Write_File(Scratch(s), s.data);
        TPoint size;
        if (s.name != "lossless.webp") {
            EXPECT_TRUE(Img_Get_Size(Scratch(s), size)) << s.name;
        }
    }
    EXPECT_GE(s_samples->size(), 16u);
}

TEST_F(Corpus, TruncatedFiles)
{
    for (const Sample& s : *s_samples) {
        const size_t n = s.data.size();
        // Every offset in the headers, then about 120 more spread over the rest.
        std::vector<size_t> cuts;
        for (size_t i = 0; i < std::min<size_t>(n, 64); ++i)
            cuts.push_back(i);
        for (size_t i = 64; i < n; i += std::max<size_t>(1, n / 120))
            cuts.push_back(i);
        for (size_t cut : cuts) {
            SCOPED_TRACE(s.name + " cut at " + std::to_string(cut));
            Run_Readers(Bytes(s.data.begin(), s.data.begin() + long(cut)), Scratch(s));
        }
    }
}

TEST_F(Corpus, FlippedBytes)
{
    std::mt19937 rng(20261218);
    for (const Sample& s : *s_samples) {
        const size_t n = s.data.size();
        for (int round = 0; round < 300; ++round) {
            Bytes d = s.data;
            // Half the rounds hit the first 64 bytes, where the sizes and offsets live.
            size_t span = round % 2 == 0 ? std::min<size_t>(n, 64) : n;
            size_t pos = rng() % span;
            static const uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80};
            d[pos] = round % 3 == 0 ? uint8_t(d[pos] ^ (1u << (rng() % 8))) : values[rng() % 4];
            if (round % 5 == 0 && n > 1)
                d[rng() % n] ^= 0xA5; // and a second byte elsewhere
            SCOPED_TRACE(s.name + " flipped at " + std::to_string(pos));
            Run_Readers(d, Scratch(s));
        }
    }
}

TEST_F(Corpus, AbsurdHeaderValues)
{
    // Random flips seldom make a size field huge, so every 4-byte window of the headers gets the values a
    // hostile file would carry there: the largest signed 32-bit number, all ones, and 100,000, in both byte
    // orders (16-bit fields see the upper or lower half of each).
    static const uint8_t values[][4] = {{0xFF, 0xFF, 0xFF, 0x7F},
                                        {0x7F, 0xFF, 0xFF, 0xFF},
                                        {0xFF, 0xFF, 0xFF, 0xFF},
                                        {0xA0, 0x86, 0x01, 0x00},
                                        {0x00, 0x01, 0x86, 0xA0}};
    for (const Sample& s : *s_samples) {
        const size_t n = std::min<size_t>(s.data.size(), 64);
        for (size_t pos = 0; pos + 4 <= n; ++pos)
            for (const auto& v : values) {
                Bytes d = s.data;
                std::memcpy(d.data() + pos, v, 4);
                SCOPED_TRACE(s.name + " value at " + std::to_string(pos));
                Run_Readers(d, Scratch(s));
            }
    }
}

TEST_F(Corpus, EmptyAndTinyStreams)
{
    for (size_t n = 0; n < 40; ++n) {
        Bytes zeros(n, 0), ones(n, 0xFF);
        Run_Readers(zeros, m_scratch.path().toStdString() + "/tiny");
        Run_Readers(ones, m_scratch.path().toStdString() + "/tiny");
    }
}

// Minimized inputs that once made a reader ask for gigabytes or overflow its arithmetic; each must be refused
// within the allocation limit of this run and without a fault the sanitizers see. Images and trailers go
// through every reader, archives through the extractor.
TEST(CorpusRepro, FilesThatOnceForcedHugeAllocations)
{
    QTemporaryDir dir;
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(QN_CORPUS_REPRO_DIR)) {
        const std::string path = e.path().string();
        SCOPED_TRACE(path);
        ++seen;
        if (e.path().extension() == ".zip") {
            EXPECT_FALSE(Zip_Extract(path, dir.path().toStdString() + "/out"));
            continue;
        }
        const Bytes data = Read_File(path);
        Run_Readers(data, dir.path().toStdString() + "/" + e.path().filename().string());
        TMemoryStream m(data);
        TBitmap b;
        EXPECT_FALSE(Img_Load_Stream(&m, &b, 0));
    }
    EXPECT_GE(seen, 3);
}

// The good archives beside the reproducers must still unpack, flat, with every byte as made
// (Corpus_Archives.h): the refusals above are worth nothing if a real package is refused too.
TEST(CorpusGood, ArchivesUnpackWithEveryByte)
{
    QTemporaryDir dir;
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(QN_CORPUS_GOOD_DIR)) {
        SCOPED_TRACE(e.path().string());
        ASSERT_EQ(e.path().extension(), ".zip");
        ++seen;
        const std::string out = dir.path().toStdString() + "/" + e.path().stem().string();
        ASSERT_TRUE(Zip_Extract(e.path().string(), out));
        size_t files = 0;
        for (const auto& f : std::filesystem::directory_iterator(out)) {
            (void)f;
            ++files;
        }
        const corpus::Entries entries = corpus::package_zip();
        EXPECT_EQ(files, entries.size());
        for (const auto& [name, data] : entries)
            EXPECT_TRUE(Read_File(out + "/" + std::filesystem::path(name).filename().string()) ==
                        Bytes(data.begin(), data.end()))
                << name;
    }
    EXPECT_GE(seen, 1);
}
