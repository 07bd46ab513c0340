// The canvas's interactive paths: a drag of an object across a page, 200 mouse moves each followed by the
// redraw it causes (goal: every move with its redraw within 16 ms), and the auto-fill of a 24-page book from
// 48 photos of 12 megapixels (goal 3 s). Beside the fill, the floor: decoding the same 48 files once each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "Bench_Photo.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

// State that both canvas benchmarks share: one canvas, one temporary folder and the paths of the
// photos written into it.
struct Scene
{
    QTemporaryDir dir;
    std::unique_ptr<TDivIvivad> cv;
    TStringList photos;
};

Scene& scene()
{
    // Built on the first call and kept until the process ends. That first call must come after
    // main has made the QApplication, because the canvas is a widget.
    static Scene* s = [] {
        auto* sc = new Scene;
        Doc_Model_Start();
        Lang_Load(langKR);
        sc->cv = std::make_unique<TDivIvivad>();
        sc->cv->resize(1920, 1080);
        sc->cv->Self_Resize();
        sc->cv->SoundEffect = false;
        sc->cv->SetShowDocInfo(false);
        return sc;
    }();
    return *s;
}

// Takes two opposite corners and writes all four, going round from (x0, y0), so Pt[0] and Pt[2]
// are again the two corners given.
void box(TPxPts& pts, float x0, float y0, float x1, float y1)
{
    pts.Count = 4;
    pts.Pt[0] = {x0, y0};
    pts.Pt[1] = {x1, y0};
    pts.Pt[2] = {x1, y1};
    pts.Pt[3] = {x0, y1};
}

// Claims the slot at ObjCount and raises the count, so the caller must leave room in Objs. The
// fields are set after Obj_Init so that these values are the ones that stand.
TPxObj& add(TPxPage& p, TPxAttr kind)
{
    TPxObj& o = p.Objs[p.ObjCount++];
    Obj_Init(o, true);
    o.Attr = kind;
    o.Visible = 1;
    o.Unit = unInch;
    return o;
}

void BM_Canvas_Drag_200_Moves(benchmark::State& st)
{
    Scene& s = scene();
    Doc_Init(*Doc_Current);
    Doc_Current->Info.PageCount = 1;
    TPxPage& p = Doc_Current->Pages[0];
    p.Attr = ppaPageDouble;
    p.Size = TPxPageSize{unInch, {}, 16, 8, 300};
    for (int i = 0; i < 40; ++i) {
        TPxObj& o = add(p, TPxAttr(paPoly1 + i % 3));
        // A grid of ten columns and four rows: i = 23 is column 3, row 2, at x = 4.8, y = 4.0. The
        // last box ends at 15.0 by 7.0, inside the 16 x 8 inch page.
        const float x = float(i % 10) * 1.5f + 0.3f, y = float(i / 10) * 1.8f + 0.4f;
        box(o.Pts, x, y, x + 1.2f, y + 1.2f);
        o.Color = 0x3080E0 + uint32_t(i);
    }
    s.cv->Page_Show(0, false, 1);
    s.cv->Paint_View(s.cv->View());
    double worst = 0;
    for (auto _ : st) {
        st.PauseTiming();
        // The previous iteration dragged object 0 away, so it is put back on its first grid cell
        // and repainted, untimed, before each drag.
        const TPxQuad q = Geo_Quad(0.3f, 0.4f, 1.5f, 0.4f, 1.5f, 1.6f, 0.3f, 1.6f);
        box(p.Objs[0].Pts, q.Pt[0].X, q.Pt[0].Y, q.Pt[2].X, q.Pt[2].Y);
        s.cv->Paint_View(s.cv->View());
        // The middle of object 0, (0.3 + 1.5) / 2 and (0.4 + 1.6) / 2, turned into screen pixels
        // so that the press lands on it.
        const TFloatPoint c =
            Doc_To_Screen(s.cv->View(), unInch, TFloatPoint{0.9f, 1.0f}, Doc_Screen_Dpi, false);
        const TPoint start{int(c.X), int(c.Y)};
        st.ResumeTiming();
        s.cv->Mouse_Down(Qt::LeftButton, false, start);
        for (int m = 1; m <= 200; ++m) {
            const auto t0 = std::chrono::steady_clock::now();
            // Each position is counted from the start point, not from the last move, so the drag
            // ends 1000 pixels right and 200 down.
            s.cv->Mouse_Move(TPoint{start.X + m * 5, start.Y + m}, true);
            s.cv->Paint_View(s.cv->View());
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            // Kept across all iterations: the counter shows the single slowest move, which an
            // average would hide.
            worst = std::max(worst, ms);
        }
        s.cv->Mouse_Up();
    }
    st.counters["worst_move_ms"] = worst;
    st.counters["moves"] = 200;
}
BENCHMARK(BM_Canvas_Drag_200_Moves)->Unit(benchmark::kMillisecond)->Iterations(5);

TStringList& photos_12mp()
{
    Scene& s = scene();
    // The files are written once, by whichever benchmark asks first. One picture goes under 48
    // names, so each name is still a file to decode.
    if (s.photos.Count() == 0) {
        TBitmap* b = Bench_Photo(4000, 3000);
        for (int i = 0; i < 48; ++i) {
            const String f = s.dir.filePath(QString("photo%1.jpg").arg(i)).toStdString();
            Jpg_Save(b, f, 90);
            s.photos.Add(f);
        }
        Bmp_Free(b);
    }
    return s.photos;
}

void BM_Canvas_Auto_Fill_24_Pages_48_Photos_12MP(benchmark::State& st)
{
    Scene& s = scene();
    const TStringList& list = photos_12mp();
    for (auto _ : st) {
        // Fill changes the document, so each iteration builds an empty book again outside the
        // timing.
        st.PauseTiming();
        s.cv->Doc_New(false);
        Doc_Current->Info.PageCount = 24;
        for (int pi = 0; pi < 24; ++pi) {
            TPxPage& p = Doc_Current->Pages[pi];
            Page_Init(p, true);
            p.Attr = ppaPageSingle;
            p.Size = TPxPageSize{unInch, {}, 8, 6, 300};
            for (int k = 0; k < 2; ++k) {
                TPxObj& o = add(p, paPoly1);
                // Two frames side by side, x from 0.3 to 3.7 and from 4.3 to 7.7. Over 24 pages
                // that makes 48 frames, one for each photo.
                box(o.Pts, 0.3f + 4 * k, 0.3f, 3.7f + 4 * k, 5.7f);
                o.Include_Imgs = 1;
            }
        }
        st.ResumeTiming();
        s.cv->Auto_Fill(list, false, -1, s.dir.path().toStdString(), nullptr, false);
    }
}
BENCHMARK(BM_Canvas_Auto_Fill_24_Pages_48_Photos_12MP)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Floor_Decode_48_Photos_12MP(benchmark::State& st)
{
    const TStringList& list = photos_12mp();
    for (auto _ : st)
        for (const String& f : list.Strings) {
            TBitmap b;
            Jpg_Load(b, f, jtoAuto, 1);
            benchmark::DoNotOptimize(b.ScanLine(0));
        }
}
BENCHMARK(BM_Floor_Decode_48_Photos_12MP)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before the QApplication is constructed, since Qt chooses its platform plugin
    // there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
