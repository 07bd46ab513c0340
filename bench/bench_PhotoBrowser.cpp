// The photo browser over a generated folder of camera-like 6-megapixel photos with camera Exif (2,000 by
// default, QN_BENCH_PHOTOS to change): time to the first screen of placeholders, to the first screen of
// thumbnails (the moment the view paints every cell of its first screen with its photo, not a placeholder),
// to all thumbnails, on a first visit and on a second visit from the cache file, and the longest pause of the
// event loop while it runs; each beside its goal (first screen of thumbnails on a warm cache 100 ms, pause
// 50 ms). The reference is djpeg's 1/8-scale decode of the same files, per photo, spread over the cores.
#include "Bench_Camera.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Photo_Browser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

int photo_count()
{
    const char* env = std::getenv("QN_BENCH_PHOTOS");
    return env ? std::max(1, std::atoi(env)) : 2000;
}

// Sixteen 3000 x 2000 camera photos, linked in turn under every name: each name is its own cache record and
// its own decode.
const String& folder()
{
    static String dir;
    if (!dir.empty())
        return dir;
    // QN_BENCH_DIR keeps the folder (and its cache) between runs.
    const char* keep = std::getenv("QN_BENCH_DIR");
    dir = keep ? String(keep) + "/"
               : (fs::temp_directory_path() / ("qn_bench_browser_" + std::to_string(::getpid()))).string() +
                     "/";
    if (keep && fs::exists(dir + "IMG_00000.jpg"))
        return dir;
    fs::create_directories(dir);
    constexpr int Sources = 16;
    for (int k = 0; k < Sources; ++k) {
        TBitmap* b = Bench_Camera_Photo(3000, 2000, uint32_t(100 + k));
        Bench_Camera_Save(b, dir + "source" + std::to_string(k) + ".jpeg", uint32_t(100 + k));
        delete b;
    }
    for (int i = 0; i < photo_count(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
        const String source = dir + "source" + std::to_string(i % Sources) + ".jpeg";
        std::error_code ec;
        fs::create_hard_link(source, dir + name, ec);
        if (ec)
            fs::copy_file(source, dir + name);
    }
    for (int k = 0; k < Sources; ++k)
        fs::remove(dir + "source" + std::to_string(k) + ".jpeg");
    return dir;
}

struct Run
{
    double placeholders_ms = -1;
    double first_screen_ms = -1;
    double total_ms = 0;
    double longest_pause_ms = 0;
    int decoded = 0;
};

// Watches the browser's paints: the first one whose view shows a photo in every cell of the first screen
// (the middle row of each cell's picture no longer the placeholder's) marks the first screen of thumbnails.
class FirstScreen : public QObject
{
public:
    FirstScreen(TPhoto_Browser& B, QElapsedTimer& Clock, double& At) : m_b(B), m_clock(Clock), m_at(At) {}
    TBitmap placeholder;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && m_at < 0 && !placeholder.Empty() && shown())
            m_at = m_clock.nsecsElapsed() / 1e6;
        return false;
    }

private:
    bool shown() const
    {
        const TBitmap& view = m_b.View();
        const TImgDB& db = m_b.ImgDB();
        const int size = m_b.ThumbSize(), row = size / 2;
        if (view.Empty() || db.Count == 0)
            return false;
        const auto* ph = reinterpret_cast<const uint32_t*>(placeholder.ScanLine(row));
        for (int k = 1; k <= db.Count; ++k) {
            const TImgInfo& s = db.Slots[k];
            const int y = s.CellY - m_b.Top() + row;
            if (s.CellY - m_b.Top() + m_b.CellHeight() > view.Height())
                break; // the first screen ends at the first cell it does not show whole
            if (y < 0 || s.CellX + size > view.Width())
                continue;
            const auto* px = reinterpret_cast<const uint32_t*>(view.ScanLine(y)) + s.CellX;
            if (std::equal(px + 1, px + size - 1, ph + 1)) // inside the cell's outline
                return false;
        }
        return true;
    }
    TPhoto_Browser& m_b;
    QElapsedTimer& m_clock;
    double& m_at;
};

Run browse(bool fresh_cache)
{
    const String dir = folder();
    if (fresh_cache)
        fs::remove(dir + ".pelworth.pel");
    TPhoto_Browser b;
    b.resize(1200, 900);
    b.SetShowStatus(false);
    b.SetCMYD_Active(false);
    b.SetFilter_Size(psAll);
    b.SetThumbSize(80);
    b.ThumbStyle = tsSquare;
    b.show();
    Run r;
    QElapsedTimer clock, gap;
    FirstScreen first(b, clock, r.first_screen_ms);
    b.installEventFilter(&first);
    // A zero timer runs at every pass of the event loop: its gaps are the loop's pauses.
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        r.longest_pause_ms = std::max(r.longest_pause_ms, gap.nsecsElapsed() / 1e6);
        gap.restart();
        if (r.placeholders_ms < 0 && b.Get_Count() > 0 && b.Cell_Picture(b.Get_Count())) {
            r.placeholders_ms = clock.nsecsElapsed() / 1e6;
            first.placeholder.Assign(*b.Cell_Picture(b.Get_Count())); // the last photo is read last
        }
    });
    // QN_BENCH_TRACE=1 prints the browser's steps that took longer than 10 ms.
    qint64 last = 0;
    if (std::getenv("QN_BENCH_TRACE"))
        b.OnDebugInfo = [&](QObject*, const String& s) {
            const qint64 now = clock.nsecsElapsed() / 1000000;
            if (now - last > 10)
                std::fprintf(stderr, "%6lld ms +%lld %s\n", static_cast<long long>(now),
                             static_cast<long long>(now - last), s.c_str());
            last = now;
        };
    clock.start();
    gap.start();
    probe.start();
    b.SetDirectory(dir);
    r.total_ms = clock.nsecsElapsed() / 1e6;
    probe.stop();
    // The scan's last repaint is painted when the loop next runs.
    for (int i = 0; i < 3 && r.first_screen_ms < 0; ++i)
        QApplication::processEvents();
    b.removeEventFilter(&first);
    r.decoded = b.Decoded();
    return r;
}

void report(benchmark::State& state, const Run& r)
{
    state.counters["photos"] = photo_count();
    state.counters["placeholders_ms"] = r.placeholders_ms;
    state.counters["first_screen_ms"] = r.first_screen_ms;
    state.counters["all_thumbs_ms"] = r.total_ms;
    state.counters["longest_pause_ms"] = r.longest_pause_ms;
    state.counters["decoded"] = r.decoded;
    // Against the goals: the first screen of thumbnails on a warm cache within 100 ms, no pause of the loop
    // over 50 ms.
    state.counters["first_screen_per_goal"] = r.first_screen_ms / 100.0;
    state.counters["pause_per_goal"] = r.longest_pause_ms / 50.0;
}

void BM_Browser_FirstVisit(benchmark::State& state)
{
    Run r;
    for (auto _ : state)
        r = browse(true);
    report(state, r);
}

void BM_Browser_SecondVisit(benchmark::State& state)
{
    if (!fs::exists(folder() + ".pelworth.pel"))
        browse(true);
    Run r;
    for (auto _ : state)
        r = browse(false);
    report(state, r);
}

// The reference: djpeg at 1/8 on the same photos, per photo, times the photo count over the cores.
void BM_Reference_Djpeg_Eighth(benchmark::State& state)
{
    const int runs = 32;
    double per_photo_ms = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < runs; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%05d.jpg", i % photo_count());
            if (std::system(("djpeg -scale 1/8 '" + folder() + name + "' > /dev/null").c_str()) != 0)
                state.SkipWithError("djpeg failed");
        }
        per_photo_ms = t.nsecsElapsed() / 1e6 / runs;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    state.counters["per_photo_ms"] = per_photo_ms;
    state.counters["folder_over_cores_ms"] = per_photo_ms * photo_count() / cores;
}

} // namespace

BENCHMARK(BM_Browser_FirstVisit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Browser_SecondVisit)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_Djpeg_Eighth)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!std::getenv("QN_BENCH_DIR"))
        fs::remove_all(folder(), ec);
    return 0;
}
