// The editor's two long operations on a 24-page book with 48 photos (6 x 4 inch pages at 300 dpi): opening
// the design onto the canvas (goal 1.5 s) and the save command's rendering of every page at 1,800 x 1,200
// into JPEG files (goal 2 s), beside cjpeg encoding the same pixels, one page after another.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

#include "Bench_Book.h"
#include "Unit_Editor.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

// The editor, its folder and the saved design, shared by all the benchmarks here.
struct Book
{
    QTemporaryDir dir;
    std::unique_ptr<TForm_Editor> ed;
    String file;
};

Book& book()
{
    // The library may call a benchmark function several times, so the book is built once and kept.
    // Callers fetch it before their timed loop.
    static Book* b = [] {
        auto* s = new Book();
        s->ed = Bench_Editor_Make(s->dir);
        const String root = s->dir.path().toStdString() + "/";
        TDivIvivad& cv = *s->ed->OV;
        Doc_Init(*Doc_Current);
        int n = 0;
        for (int i = 0; i < 24; ++i) {
            TPxPage& p = Doc_Current->Pages[i];
            Page_Init(p, true);
            p.Attr = i == 0 ? ppaCoverSingle : ppaPageSingle;
            p.Size = TPxPageSize{unInch, {}, 6, 4, 300};
            for (int k = 0; k < 2; ++k) {
                TBitmap photo;
                photo.SetPixelFormat(pf24bit);
                photo.SetSize(1600, 1200);
                // Raising n here gives each photo its own plain colour, the first being 0x2F4F6F,
                // and also numbers the files p1 to p48 below. For high n the sum runs past 24
                // bits, and the OR keeps the top byte at 0xFF.
                Bmp_Fill_Rect(&photo, Rect(0, 0, 1599, 1199),
                              0xFF000000u | uint32_t(0x203040 + 0x0F1F2F * ++n));
                const String f = s->dir.filePath(QString("p%1.jpg").arg(n)).toStdString();
                Jpg_Save(&photo, f, 90);
                Bench_Place_Photo(cv, p, f, k);
            }
        }
        // Set once the pages are filled, and before the document is shown and saved.
        Doc_Current->Info.PageCount = 24;
        cv.Page_Show(0, false, 1);
        s->file = root + "book.qvr";
        cv.Doc_Save(s->file, s->ed->Previews, true, nullptr, 2);
        return s;
    }();
    return *b;
}

void BM_Design_Load_24_Pages_48_Photos(benchmark::State& st)
{
    Book& b = book();
    // The paint is part of the timing: opening counts as done when the first page is drawn.
    for (auto _ : st) {
        b.ed->Design_Load(b.file);
        b.ed->OV->Paint_View(b.ed->OV->View());
    }
    st.counters["pages"] = Doc_Current->Info.PageCount;
}
BENCHMARK(BM_Design_Load_24_Pages_48_Photos)->Unit(benchmark::kMillisecond);

void BM_FileSave_Render_24_Pages_1800x1200_Jpeg(benchmark::State& st)
{
    Book& b = book();
    // Loaded outside the timing, so the rendering works on the saved book whichever benchmarks ran
    // before.
    b.ed->Design_Load(b.file);
    TRender r;
    for (auto _ : st) {
        // A fresh job for each pass, so the file count read after the loop belongs to the last
        // pass alone.
        r = TRender();
        r.Target_File = b.dir.filePath("out.jpg").toStdString();
        r.Design_File = b.dir.filePath("Order/copy.qvr").toStdString();
        b.ed->Pages_Render_Files(r, 1800, 1200, nullptr);
    }
    st.counters["files"] = double(r.Files.size());
}
BENCHMARK(BM_FileSave_Render_24_Pages_1800x1200_Jpeg)->Unit(benchmark::kMillisecond);

// The reference: cjpeg at quality 100 on 24 pictures of the same size, one after another.
void BM_Reference_cjpeg_24_Pages_1800x1200(benchmark::State& st)
{
    Book& b = book();
    // The picture is written once as PPM, which cjpeg reads directly. Each of the 24 runs then
    // includes starting the process and reading the file, as well as encoding.
    const QString ppm = b.dir.filePath("page.ppm");
    QImage page(1800, 1200, QImage::Format_RGB888);
    page.fill(QColor(80, 120, 200));
    page.save(ppm, "PPM");
    for (auto _ : st)
        for (int i = 0; i < 24; ++i)
            QProcess::execute("cjpeg", {"-quality", "100", "-outfile", b.dir.filePath("ref.jpg"), ppm});
}
BENCHMARK(BM_Reference_cjpeg_24_Pages_1800x1200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The last argument 0 leaves a platform already set in the environment in force. It has to
    // come before the QApplication.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
