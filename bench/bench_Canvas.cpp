// The editor canvas's two hot paths beside a floor: a full redraw of a spread with 150 objects, 48 of them
// photo windows, at fit zoom into a 1920 x 1080 view (goal: a frame at 60 Hz, 16 ms), and an A4 page
// rendered at 300 dpi (2480 x 3508; goal 0.5 s). The floor is QPainter::drawImage of the same photos, already
// decoded and scaled the same way, into a bitmap of the same size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <random>

#include "../tests/editor/Canvas_Test_Support.h"
#include "Bench_Floor.h"
#include "Graphics.h"
#include "VCL_DivIvivad.h"
#include "VCL_DivIvivad_Base_Text.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Lang.h"
#include "_xGraphics.h"

namespace {

using namespace canvastest;

struct Scene
{
    QTemporaryDir dir;
    std::unique_ptr<TDivIvivad> cv;
    std::vector<int32_t> ids;
    std::vector<QImage> photos; // the decoded pictures, for the floor
};

int32_t add_photo(Scene& s, int n, int w, int h)
{
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(w, h);
    std::mt19937 rng(n);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(b.ScanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = 0xFF000000u | uint32_t((x * 255 / w + n * 40) & 0xFF) << 16 |
                     uint32_t((y * 255 / h) & 0xFF) << 8 | uint32_t(rng() & 0x3F);
    }
    const String f = s.dir.filePath(QString("p%1.jpg").arg(n)).toStdString();
    Jpg_Save(&b, f, 90);
    s.photos.push_back(b.Image().copy());
    return store_file(*s.cv, f);
}

// A page of W x H inches: a grid of photo windows and, between them, shapes and a few texts.
void build_page(Scene& s, float W, float H, int photos, int objects)
{
    TPxPage& p = current_page(ppaPageDouble, W, H);
    Page_Set_Colors(1, clWhite, clWhite, clWhite, p.Colors);
    const int cols = 8, rows = (photos + cols - 1) / cols;
    const float cw = W / cols, ch = H / rows;
    for (int i = 0; i < photos; ++i) {
        const float x = (i % cols) * cw + 0.1f, y = (i / cols) * ch + 0.1f;
        TPxObj& o = add(p, paImgS);
        o.LastPiP = 0;
        o.PiPs[0].ImgID = s.ids[size_t(i) % s.ids.size()];
        o.PiPs[0].Unit = unInch;
        o.PiPs[0].ImgQuad = Geo_Quad(x, y, x + cw - 0.2f, y, x + cw - 0.2f, y + ch - 0.2f, x, y + ch - 0.2f);
        o.PiPs[0].FrameQuad = o.PiPs[0].ImgQuad;
        box(o.Pts, x, y, x + cw - 0.2f, y + ch - 0.2f);
    }
    for (int i = photos; i < objects; ++i) {
        const float x = float((i * 37) % 100) / 100 * (W - 1), y = float((i * 53) % 100) / 100 * (H - 1);
        if (i % 10 == 0) {
            TPxObj& t = add(p, paText);
            box(t.Pts, x, y, x + 2, y + 0.4f);
            t.FontName.Set("DejaVu Sans");
            t.FontHeight = 0.25f;
            t.LineSpacing = 100;
            Txt_WStr_To_Buffer(u"Caption", t.Text);
            continue;
        }
        TPxObj& o = add(p, TPxAttr(paPoly1 + i % 3));
        box(o.Pts, x, y, x + 0.6f, y + 0.4f);
        o.Color = 0x3080E0 + uint32_t(i);
        o.OutLine.Shown = 1;
        o.OutLine.Color = clBlack;
        o.OutLine.Width = 1;
    }
}

Scene& scene()
{
    static Scene* s = [] {
        auto* sc = new Scene;
        Doc_Model_Start();
        Lang_Load(langKR);
        sc->cv = std::make_unique<TDivIvivad>();
        sc->cv->resize(1920, 1080);
        sc->cv->Self_Resize();
        sc->cv->SetShowDocInfo(false);
        for (int i = 0; i < 12; ++i)
            sc->ids.push_back(add_photo(*sc, i, 1200, 800));
        return sc;
    }();
    return *s;
}

void BM_Canvas_Redraw_150_Objects_1080p(benchmark::State& st)
{
    Scene& s = scene();
    build_page(s, 24, 12, 48, 150);
    s.cv->Paint_View(s.cv->View()); // decodes the photos once, at the size they are shown
    for (auto _ : st) {
        s.cv->Paint_View(s.cv->View());
        benchmark::DoNotOptimize(s.cv->View_Bitmaps().View.ScanLine(0));
    }
}
BENCHMARK(BM_Canvas_Redraw_150_Objects_1080p)->Unit(benchmark::kMillisecond);

void BM_Floor_DrawImage_48_Photos_1080p(benchmark::State& st)
{
    Scene& s = scene();
    build_page(s, 24, 12, 48, 150);
    s.cv->Paint_View(s.cv->View());
    TPxPage& p = Doc_Current->Pages[0];
    // The same photos, decoded and scaled to their windows' size, drawn where the canvas draws them.
    TBenchPlaced placed;
    for (int i = 0; i < 48; ++i)
        Bench_Floor_Place(placed, s.cv->View(), unInch, p.Objs[i].PiPs[0].ImgQuad,
                          s.photos[size_t(i) % s.photos.size()]);
    QImage target(1920, 1080, QImage::Format_ARGB32);
    for (auto _ : st) {
        Bench_Floor_Draw(target, placed);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_Floor_DrawImage_48_Photos_1080p)->Unit(benchmark::kMillisecond);

void BM_Canvas_A4_300dpi(benchmark::State& st)
{
    Scene& s = scene();
    build_page(s, 210 / 25.4f, 297 / 25.4f, 16, 40);
    Doc_Current->Pages[0].Attr = ppaPageSingle;
    TBitmap out;
    for (auto _ : st) {
        s.cv->Page_To_Bitmap(&out, nullptr, s.cv->View(), Doc_Current->Pages[0], 300, String());
        benchmark::DoNotOptimize(out.ScanLine(0));
    }
    st.counters["width"] = out.Width();
    st.counters["height"] = out.Height();
}
BENCHMARK(BM_Canvas_A4_300dpi)->Unit(benchmark::kMillisecond);

void BM_Floor_DrawImage_A4_300dpi(benchmark::State& st)
{
    Scene& s = scene();
    build_page(s, 210 / 25.4f, 297 / 25.4f, 16, 40);
    TPxPage& p = Doc_Current->Pages[0];
    QImage target(2480, 3508, QImage::Format_ARGB32);
    std::vector<QRect> rects;
    for (int i = 0; i < 16; ++i) {
        const TFloatRect r = Geo_Quad_Bounds(p.Objs[i].PiPs[0].ImgQuad, 0);
        rects.emplace_back(int(r.Left * 300), int(r.Top * 300), int((r.Right - r.Left) * 300),
                           int((r.Bottom - r.Top) * 300));
    }
    for (auto _ : st) {
        target.fill(Qt::white);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < 16; ++i)
            painter.drawImage(rects[size_t(i)], s.photos[size_t(i) % s.photos.size()]);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_Floor_DrawImage_A4_300dpi)->Unit(benchmark::kMillisecond);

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
