// The EXIF window's summary against EXIF that exiftool wrote into a generated photo.
#include "VCL_Photo_Browser_Exif.h"

#include "VCL_DSP_Effect.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The size check doesn't stop the test: a failed save is reported through EXPECT_TRUE, yet the
// path is still returned.
String jpeg(const QTemporaryDir& t, const String& name, int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(qRgb(200, 90, 30));
    String p = t.path().toStdString() + "/" + name;
    EXPECT_TRUE(img.save(QString::fromStdString(p), "JPG", 90));
    return p;
}

// Size and dimensions come from the caller, not from the file at path, so a test can claim any
// byte count without producing a file that large.
TImgInfo info_of(const String& path, uint8_t format, int32_t size, int w, int h)
{
    TImgInfo i{};
    i.Format = format;
    i.FileSize = size;
    i.FileName.Set(path);
    i.Width = w;
    i.Height = h;
    return i;
}

// Empty lines are dropped, so the counts and indexes used by the tests cover only lines with text.
QStringList lines(const TForm_Exif& f)
{
    return QString::fromStdString(f.Text()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

TEST(FormExif, ShowsTheDateAndModelExiftoolWrote)
{
    if (QStandardPaths::findExecutable("exiftool").isEmpty())
        GTEST_SKIP() << "exiftool (libimage-exiftool-perl) is not installed";
    QTemporaryDir t;
    String p = jpeg(t, "IMG_1.jpg", 64, 48);
    // -overwrite_original keeps exiftool from leaving a backup copy beside the photo; a nonzero
    // result, including a failed start, ends the test here.
    ASSERT_EQ(
        QProcess::execute("exiftool", {"-q", "-overwrite_original", "-DateTimeOriginal=2024:05:06 07:08:09",
                                       "-Model=QCam X1", QString::fromStdString(p)}),
        0);
    TDSP_Effect engine;
    TForm_Exif form;
    ASSERT_TRUE(form.Exif_Fill(engine, info_of(p, fmtJpg, 1536, 64, 48), QPoint(30, 40)));
    QStringList l = lines(form);
    // Must be fatal, since the checks below index up to l[5].
    ASSERT_EQ(l.size(), 6) << form.Text();
    EXPECT_TRUE(l[0].endsWith("IMG_1.jpg")) << l[0].toStdString();
    EXPECT_TRUE(l[1].endsWith("2k"));
    EXPECT_TRUE(l[2].contains("64x48"));
    EXPECT_TRUE(l[3].endsWith("2024:05:06 07:08:09")) << l[3].toStdString();
    EXPECT_TRUE(l[4].endsWith("QCam X1"));
    EXPECT_TRUE(l[5].contains("64x48"));
    EXPECT_EQ(form.pos(), QPoint(30, 40));
}

TEST(FormExif, PlainJpegGivesFourLinesAndOtherKindsNone)
{
    QTemporaryDir t;
    String p = jpeg(t, "0001_plain.jpg", 20, 10);
    TDSP_Effect engine;
    TForm_Exif form;
    struct Case
    {
        // Halves round to the even number: 1536 / 1024 = 1.5 gives 2k and 2560 / 1024 = 2.5 also
        // gives 2k, while 3.5 gives 4k; 511 bytes fall just under half and give 0k.
        int32_t bytes;
        const char* shown;
    } sizes[] = {{1536, "2k"}, {2560, "2k"}, {511, "0k"}, {3584, "4k"}};
    for (const Case& c : sizes) {
        ASSERT_TRUE(form.Exif_Fill(engine, info_of(p, fmtJpg, c.bytes, 20, 10), QPoint()));
        QStringList l = lines(form);
        // Without the date and model lines the file's pixel size moves from index 5 to 3. The form
        // is reused, so each fill must replace the previous text.
        ASSERT_EQ(l.size(), 4) << form.Text();
        EXPECT_TRUE(l[1].endsWith(c.shown)) << c.bytes << " " << l[1].toStdString();
        EXPECT_TRUE(l[3].contains("20x10"));
    }
    String before = form.Text();
    EXPECT_FALSE(form.Exif_Fill(engine, info_of(p, fmtPNG, 10, 20, 10), QPoint()));
    EXPECT_EQ(form.Text(), before) << "another kind leaves the text";

    // Garbage where the photo was: the summary still comes, with no pixel size from the file.
    FILE* f = fopen(p.c_str(), "wb");
    fputs("garbage", f);
    // Closing flushes the buffered bytes, so the fill below reads the garbage and not an empty
    // file.
    fclose(f);
    ASSERT_TRUE(form.Exif_Fill(engine, info_of(p, fmtJpg, 7, 20, 10), QPoint()));
    // The record still says 20x10, so 0x0 can only come from reading the file.
    EXPECT_TRUE(lines(form).back().contains("0x0")) << form.Text();
}
