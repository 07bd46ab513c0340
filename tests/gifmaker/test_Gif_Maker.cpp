// The GIF maker on photos the test writes: the animation read back with giflib (frames, size, delay, loop,
// colours), the failures that must leave an old file as it was, and the window's job.
#include <QImage>
#include <QListWidget>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "Gif_Maker.h"
#include "Unit_Gif_Main.h"

namespace {

// Reads a whole GIF into memory and owns the giflib handle until it goes out of scope. The handle
// is null when the file cannot be opened or decoded, so a test has to check it before asking for
// pixels.
struct GifReader
{
    GifFileType* gif = nullptr;
    explicit GifReader(const String& file)
    {
        int err = 0;
        gif = DGifOpenFileName(file.c_str(), &err);
        // A file that opens but does not decode is closed at once, so null stands for both
        // failures.
        if (gif && DGifSlurp(gif) != GIF_OK) {
            DGifCloseFile(gif, &err);
            gif = nullptr;
        }
    }
    ~GifReader()
    {
        int err = 0;
        if (gif)
            DGifCloseFile(gif, &err);
    }
    // The colour of frame i at (x, y) as 0xRRGGBB.
    unsigned pixel(int i, int x, int y) const
    {
        const SavedImage& img = gif->SavedImages[i];
        // A frame's own palette takes precedence over the one shared by the file.
        const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
        // The raster holds one palette index per byte, row after row, so (x, y) is at y x Width +
        // x, counted from the frame's corner.
        const GifColorType c = map->Colors[img.RasterBits[y * img.ImageDesc.Width + x]];
        return (c.Red << 16) | (c.Green << 8) | c.Blue;
    }
};

bool near_colour(unsigned a, unsigned b, int tolerance = 12)
{
    // Compares red, green and blue separately. The tolerance leaves room for the limited palette
    // and for JPEG loss.
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

String read_all(const String& file)
{
    // Binary mode keeps the bytes as they are; a file that cannot be opened reads as empty, so a
    // deleted target fails the comparison too.
    std::ifstream in(file, std::ios::binary);
    return String(std::istreambuf_iterator<char>(in), {});
}

class GifMaker : public ::testing::Test
{
protected:
    String photo(const char* name, int w, int h, QRgb colour, const char* format = "PNG")
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        const String path = dir.filePath(name).toStdString();
        EXPECT_TRUE(img.save(QString::fromStdString(path), format));
        return path;
    }
    String out(const char* name = "anim.gif") { return dir.filePath(name).toStdString(); }
    // Removes itself and its files when the test ends.
    QTemporaryDir dir;
};

TEST_F(GifMaker, WritesEveryPhotoAsALoopingFrameWithTheDelay)
{
    TGifJob job;
    job.Files = {photo("red.png", 800, 400, qRgb(220, 30, 30)),
                 photo("green.jpg", 300, 300, qRgb(30, 200, 40), "JPG"),
                 photo("blue.png", 100, 200, qRgb(20, 40, 230))};
    job.DelayMs = 250;
    // 800 x 400 is scaled by 320 / 800 = 0.4, which gives the 320 x 160 frame.
    job.MaxSide = 320;
    job.OutFile = out();
    String error;
    ASSERT_TRUE(Gif_Make(job, error)) << error;

    GifReader r(job.OutFile);
    ASSERT_NE(r.gif, nullptr);
    EXPECT_EQ(r.gif->SWidth, 320); // the first photo's shape, its longer side at MaxSide
    EXPECT_EQ(r.gif->SHeight, 160);
    ASSERT_EQ(r.gif->ImageCount, 3);
    bool loops = false;
    for (int i = 0; i < r.gif->ImageCount; ++i) {
        GraphicsControlBlock gcb{};
        ASSERT_EQ(DGifSavedExtensionToGCB(r.gif, i, &gcb), GIF_OK);
        // GIF counts delays in hundredths of a second, so 250 ms is stored as 25.
        EXPECT_EQ(gcb.DelayTime, 25);
        const SavedImage& img = r.gif->SavedImages[i];
        // Looping is not part of a frame; it is asked for by an application extension with this
        // 11-byte name, which giflib keeps with the frame that follows it. Hence the search
        // through the extensions of all frames.
        for (int e = 0; e < img.ExtensionBlockCount; ++e)
            if (img.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE &&
                img.ExtensionBlocks[e].ByteCount == 11 &&
                std::string(reinterpret_cast<const char*>(img.ExtensionBlocks[e].Bytes), 11) == "NETSCAPE2.0")
                loops = true;
    }
    EXPECT_TRUE(loops);
    EXPECT_TRUE(near_colour(r.pixel(0, 160, 80), 0xDC1E1E));
    // A square photo in a wide frame: centred, white beside it.
    EXPECT_TRUE(near_colour(r.pixel(1, 160, 80), 0x1EC828));
    // The 300 x 300 photo shrinks to 160 x 160 and covers x from 80 to 240, so x = 160 lies in the
    // photo and x = 10 beside it.
    EXPECT_TRUE(near_colour(r.pixel(1, 10, 80), 0xFFFFFF));
    EXPECT_TRUE(near_colour(r.pixel(2, 160, 80), 0x1428E6));
}

TEST_F(GifMaker, FailuresLeaveTheOldFileAsItWas)
{
    const String target = out("old.gif");
    {
        std::ofstream f(target, std::ios::binary);
        f << "the old animation";
    }
    const String good = photo("ok.png", 40, 30, qRgb(1, 2, 3));
    const String broken = dir.filePath("broken.jpg").toStdString();
    {
        std::ofstream f(broken, std::ios::binary);
        // Begins with a JPEG signature, so the file can pass for a photo until its contents are
        // decoded.
        f << "\xFF\xD8\xFF\xE0 not really a photo";
    }
    // The cases cover the list of photos, the reading of a photo and the target itself. In the two
    // with a broken or missing file a good photo comes first, so the failure may come after work
    // has begun.
    struct Case
    {
        const char* what;
        std::vector<String> files;
        String out;
    } cases[] = {
        {"no photos", {}, target},
        {"a broken photo", {good, broken}, target},
        {"a missing photo", {good, dir.filePath("gone.png").toStdString()}, target},
        {"too many photos", std::vector<String>(Gif_Max_Frames + 1, good), target},
        {"no target", {good}, ""},
        {"a folder as the target", {good}, dir.path().toStdString()},
    };
    for (const Case& c : cases) {
        TGifJob job;
        job.Files = c.files;
        job.OutFile = c.out;
        String error;
        EXPECT_FALSE(Gif_Make(job, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(read_all(target), "the old animation") << c.what;
    }
    // The three are old.gif, ok.png and broken.jpg; a fourth would be a leftover of a failed run.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3) << "no temporary file is left behind";
}

// The resident set's value in kB for a /proc/self/status field ("VmRSS", "VmHWM"); -1 when unknown.
long status_kb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon makes the match cover the whole field name, so a longer name with the same
    // beginning is not taken for it.
    const std::string head = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(head, 0) == 0)
            return std::strtol(line.c_str() + head.size(), nullptr, 10);
    return -1;
}

// Twelve camera-sized photos for a 640-pixel animation: decoded whole and held until the writing, they would
// take 48 MB each. Each is decoded near the frame size and dropped once its frame is written.
TEST_F(GifMaker, PhotosAreDecodedNearTheFrameSizeAndNotHeld)
{
    String big;
    {
        QImage img(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(img.scanLine(y)), img.width(), qRgb(y % 256, 90, 160));
        big = dir.filePath("camera.jpg").toStdString();
        ASSERT_TRUE(img.save(QString::fromStdString(big), "JPG", 80));
    }
    // Writing 5 resets the peak to what is resident now.
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        ASSERT_TRUE(reset) << "the kernel refused to reset the peak resident set";
    }
    // Read after the reset, so the later peak minus this value is what the job itself added.
    const long before = status_kb("VmRSS");
    ASSERT_GT(before, 0);
    TGifJob job;
    job.Files = std::vector<String>(12, big);
    // The same file twelve times still means twelve photos to decode; held whole they would take
    // 12 x 48 = 576 MB.
    job.MaxSide = 640;
    job.OutFile = out();
    String error;
    ASSERT_TRUE(Gif_Make(job, error)) << error;
    const long grown = status_kb("VmHWM") - before;
    // The fields are in kB, so the limit is 150 MB: about three whole photos, far from twelve.
    EXPECT_LT(grown, 150 * 1024) << "kB more at the peak";
    GifReader r(job.OutFile);
    ASSERT_NE(r.gif, nullptr);
    EXPECT_EQ(r.gif->SWidth, 640);
    EXPECT_EQ(r.gif->SHeight, 480);
    EXPECT_EQ(r.gif->ImageCount, 12);
}

TEST_F(GifMaker, WindowMakesTheJobOfItsListAndSpinBoxes)
{
    TForm_Gif form;
    const String a = photo("a.png", 64, 48, qRgb(200, 200, 0)), b = photo("b.png", 48, 64, qRgb(0, 0, 0));
    form.Photos_Add({a, b});
    // Selecting the second photo must not narrow the job, which is checked below to hold both
    // files in list order.
    form.List()->setCurrentRow(1);
    form.Delay()->setValue(1000);
    form.Side()->setValue(32);
    String shown;
    bool result = false;
    // Has to be set before Make is called; the results are checked right after it returns, so the
    // report must come during the call.
    form.OnResult = [&](bool ok, const String& text) {
        result = ok;
        shown = text;
    };
    ASSERT_TRUE(form.Make(out()));
    EXPECT_TRUE(result);
    EXPECT_NE(shown.find(out()), String::npos);
    const TGifJob job = form.Job(out());
    EXPECT_EQ(job.Files, (std::vector<String>{a, b}));
    GifReader r(out());
    ASSERT_NE(r.gif, nullptr);
    EXPECT_EQ(r.gif->ImageCount, 2);
    // The first photo sets the shape: 64 x 48 with a longer side of 32 becomes 32 x 24, and the
    // upright second photo has to fit into that.
    EXPECT_EQ(r.gif->SWidth, 32);
    EXPECT_EQ(r.gif->SHeight, 24);
    GraphicsControlBlock gcb{};
    DGifSavedExtensionToGCB(r.gif, 1, &gcb);
    // The window's delay is in milliseconds, so 1000 is stored as 100 hundredths.
    EXPECT_EQ(gcb.DelayTime, 100);
}

} // namespace
