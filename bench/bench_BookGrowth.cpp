// What a page turn, an edit's undo snapshot, and the editor's save and open cost as a book grows: the same
// work on a 24-page and a 99-page book of two photos a page, measured in one run. A cost that follows the
// shown page and not the book reads a growth near 1 (goals: a turn <= 150 ms and a snapshot <= 20 ms at any
// page count); the editor's save and open are set beside the file's own save and load of the same book. A
// full redraw of a page of such a design, with twelve-megapixel photos, is set beside QPainter drawing the
// same decoded photos (goal <= 8 ms on one core), and a page turn beside djpeg decoding the page's two
// photos. The photos are camera-like twelve-megapixel pictures with detail and camera Exif, as a customer's
// are.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Bench_Book.h"
#include "Bench_Camera.h"
#include "Bench_Floor.h"
#include "Qvr_File.h"
#include "Unit_Editor.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Editor
{
    QTemporaryDir dir;
    std::unique_ptr<TForm_Editor> ed;
    std::vector<String> photos; // two a page at twelve megapixels, made once and added anew for each book
};

// Two photos a page for 99 pages: 24 camera-like photos of W x H pixels with camera Exif (Bench_Camera.h),
// named Prefix and their number, taken in turn. Each placing is its own entry of the store and its own
// decode, as for photos of one's own.
std::vector<String> book_photos(const QTemporaryDir& Dir, int W, int H, const char* Prefix)
{
    constexpr int Distinct = 24;
    std::vector<String> made;
    for (int n = 1; n <= Distinct; ++n) {
        TBitmap* photo = Bench_Camera_Photo(W, H, uint32_t(n * 7 + W));
        const String f = Dir.filePath(QString("%1%2.jpg").arg(Prefix).arg(n)).toStdString();
        Bench_Camera_Save(photo, f, uint32_t(n));
        Bmp_Free(photo);
        made.push_back(f);
    }
    std::vector<String> files;
    for (int n = 0; n < 2 * 99; ++n)
        files.push_back(made[size_t(n % Distinct)]);
    return files;
}

Editor& editor()
{
    static Editor* e = [] {
        auto* s = new Editor();
        s->ed = Bench_Editor_Make(s->dir);
        s->photos = book_photos(s->dir, 4000, 3000, "p");
        return s;
    }();
    return *e;
}

// A new book of Pages pages on the editor's canvas, shown at its first page.
void make_book(Editor& e, int Pages, const std::vector<String>* Photos = nullptr)
{
    const std::vector<String>& photos = Photos ? *Photos : e.photos;
    TDivIvivad& cv = *e.ed->OV;
    cv.Doc_New(false);
    Doc_Init(*Doc_Current);
    for (int i = 0; i < Pages; ++i) {
        TPxPage& p = Doc_Current->Pages[i];
        Page_Init(p, true);
        p.Attr = i == 0 ? ppaCoverSingle : ppaPageSingle;
        p.Size = TPxPageSize{unInch, {}, 6, 4, 300};
        for (int k = 0; k < 2; ++k) {
            Bench_Place_Photo(cv, p, photos[size_t(2 * i + k)], k);
        }
    }
    Doc_Current->Info.PageCount = Pages;
    cv.Page_Show(0, false, 1);
}

constexpr int Sizes[2] = {24, 99};

// Turning from one page to the next (the page bar's step): the page's photos are loaded and the undo ring
// starts anew.
void BM_Page_Turn_Growth(benchmark::State& st)
{
    Editor& e = editor();
    double ms[2] = {};
    std::vector<double> per_djpeg;
    for (auto _ : st) {
        for (int s = 0; s < 2; ++s) {
            make_book(e, Sizes[s]);
            std::vector<double> turns;
            for (int i = 1; i <= 9; ++i) {
                const int page = i * (Sizes[s] - 1) / 9;
                auto t0 = Clock::now();
                e.ed->OV->Page_Show(page, false, 1);
                turns.push_back(ms_since(t0));
                // The floor, in turns with the page: djpeg decoding the page's two photos.
                t0 = Clock::now();
                for (int k = 0; k < 2; ++k)
                    if (std::system(
                            ("djpeg -outfile /dev/null '" + e.photos[size_t(2 * page + k)] + "'").c_str()) !=
                        0)
                        st.SkipWithError("djpeg failed");
                per_djpeg.push_back(turns.back() / std::max(ms_since(t0), 1e-6));
            }
            ms[s] = median(turns);
        }
    }
    st.counters["ms_24_pages"] = ms[0];
    st.counters["ms_99_pages"] = ms[1];
    st.counters["growth_99_over_24"] = ms[1] / std::max(ms[0], 1e-6);
    st.counters["turn_per_djpeg"] = median(per_djpeg);
}
BENCHMARK(BM_Page_Turn_Growth)->Iterations(1)->Unit(benchmark::kMillisecond);

// The snapshot an edit takes: a photo moved a little, then the push with its purge of unused photos.
void BM_Undo_Snapshot_Growth(benchmark::State& st)
{
    Editor& e = editor();
    double ms[2] = {};
    for (auto _ : st) {
        for (int s = 0; s < 2; ++s) {
            make_book(e, Sizes[s]);
            TDivIvivad& cv = *e.ed->OV;
            std::vector<double> pushes;
            for (int i = 0; i < 9; ++i) {
                TPxObj& o = Doc_Current->Pages[Doc_Current->Info.ActivePage].Objs[i & 1];
                for (int k = 0; k < 4; ++k)
                    o.Pts.Pt[k].X += 0.01f;
                const auto t0 = Clock::now();
                cv.Undo_Push();
                pushes.push_back(ms_since(t0));
            }
            ms[s] = median(pushes);
        }
    }
    st.counters["ms_24_pages"] = ms[0];
    st.counters["ms_99_pages"] = ms[1];
    st.counters["growth_99_over_24"] = ms[1] / std::max(ms[0], 1e-6);
}
BENCHMARK(BM_Undo_Snapshot_Growth)->Iterations(1)->Unit(benchmark::kMillisecond);

// The editor's save and open of the 99-page book beside the file's own save and load (goals: save <= 2 s,
// open <= 1 s).
void BM_Editor_Save_Open_99_Pages(benchmark::State& st)
{
    Editor& e = editor();
    make_book(e, 99);
    TDivIvivad& cv = *e.ed->OV;
    const String file = e.dir.filePath("book.qvr").toStdString();
    const String bare = e.dir.filePath("bare.qvr").toStdString();
    std::vector<double> save, file_save, open, file_load;
    for (auto _ : st) {
        auto t0 = Clock::now();
        cv.Doc_Save(file, e.ed->Previews, true, nullptr, 2);
        save.push_back(ms_since(t0));
        t0 = Clock::now();
        Qvr_Save(bare, *Doc_Current, *cv.FileDB(), true, nullptr, 2, nullptr, nullptr);
        file_save.push_back(ms_since(t0));
        t0 = Clock::now();
        e.ed->Design_Load(file);
        open.push_back(ms_since(t0));
    }
    st.counters["editor_save_ms"] = median(save);
    st.counters["file_save_ms"] = median(file_save);
    st.counters["editor_open_ms"] = median(open);
    st.counters["save_ratio"] = median(save) / std::max(median(file_save), 1e-6);
}
BENCHMARK(BM_Editor_Save_Open_99_Pages)->Iterations(3)->Unit(benchmark::kMillisecond);

const std::vector<String>& big_photos(Editor& e)
{
    return e.photos;
}

// A full redraw of the second page of a saved and reopened book of Pages pages, its two photos already
// decoded at the size they are shown, beside the floor: the same decoded photos, scaled to their frames,
// drawn by QPainter into a white bitmap of the view's size. Both are timed in turns within one run; beside
// them, a redraw while one frame moves a little each time.
void BM_Paint_View_Book(benchmark::State& st)
{
    Editor& e = editor();
    const int pages = int(st.range(0));
    const String file = e.dir.filePath(QString("paint%1.qvr").arg(pages)).toStdString();
    TDivIvivad& cv = *e.ed->OV;
    if (!QFile::exists(QString::fromStdString(file))) {
        make_book(e, pages, &big_photos(e));
        cv.Doc_Save(file, e.ed->Previews, true, nullptr, 2);
    }
    e.ed->Design_Load(file);
    cv.Page_Show(1, false, 1);
    cv.Paint_View(cv.View()); // decodes the page's photos once, at the size they are shown
    TPxPage& p = Doc_Current->Pages[Doc_Current->Info.ActivePage];
    TBenchPlaced placed;
    for (int i = 0; i < p.ObjCount; ++i) {
        const TPxPiP& pip = p.Objs[i].PiPs[0];
        if (const TBitmap* photo = Bmp_Handle_Get(pip.Bitmap))
            Bench_Floor_Place(placed, cv.View(), pip.Unit, pip.ImgQuad, photo->Image());
    }
    const TBitmap& view = cv.View_Bitmaps().View;
    QImage target(view.Width(), view.Height(), QImage::Format_ARGB32);
    std::vector<double> paint, floor, moved;
    for (auto _ : st) {
        // While a frame is dragged each redraw sees it somewhere new: nothing drawn before can be reused.
        TPxObj& dragged = p.Objs[0];
        const TPxPts at = dragged.Pts;
        for (int k = 1; k <= 10; ++k) {
            Geo_Polygon_Offset(dragged.Pts, TFloatPoint{0.0013f, 0.0007f}, 0);
            const auto t0 = Clock::now();
            cv.Paint_View(cv.View());
            moved.push_back(ms_since(t0));
        }
        dragged.Pts = at;
        for (int k = 0; k < 40; ++k) {
            auto t0 = Clock::now();
            cv.Paint_View(cv.View());
            benchmark::DoNotOptimize(cv.View_Bitmaps().View.ScanLine(0));
            paint.push_back(ms_since(t0));
            t0 = Clock::now();
            Bench_Floor_Draw(target, placed);
            benchmark::DoNotOptimize(target.constBits());
            floor.push_back(ms_since(t0));
        }
    }
    st.counters["paint_ms"] = median(paint);
    st.counters["floor_ms"] = median(floor);
    st.counters["ratio"] = median(paint) / std::max(median(floor), 1e-6);
    st.counters["moved_ms"] = median(moved);
    st.counters["photos"] = double(placed.size());
    st.counters["view_w"] = view.Width();
    st.counters["view_h"] = view.Height();
}
BENCHMARK(BM_Paint_View_Book)->Arg(24)->Arg(99)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
