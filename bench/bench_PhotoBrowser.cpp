// The photo browser over a generated folder of 6-megapixel photos (2,000 by default, QN_BENCH_PHOTOS to
// change): time to the first screen of placeholders, to all thumbnails on a first visit, on a second visit
// from the cache file, and the longest pause of the event loop while it runs. The reference is djpeg's
// 1/8-scale decode of the same file, per photo, spread over the cores.
#include "Bench_Photo.h"
#include "VCL_JpegTurbo.h"
#include "VCL_Photo_Browser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>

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

// One 3000 x 2000 photo linked under every name: each name is its own cache record and its own decode.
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
    TBitmap* b = Bench_Photo(3000, 2000);
    Jpg_Save(b, dir + "source.jpeg", 90);
    delete b;
    for (int i = 0; i < photo_count(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
        std::error_code ec;
        fs::create_hard_link(dir + "source.jpeg", dir + name, ec);
        if (ec)
            fs::copy_file(dir + "source.jpeg", dir + name);
    }
    fs::remove(dir + "source.jpeg");
    return dir;
}

struct Run
{
    double placeholders_ms = -1;
    double total_ms = 0;
    double longest_pause_ms = 0;
    int decoded = 0;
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
    // A zero timer runs at every pass of the event loop: its gaps are the loop's pauses.
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        r.longest_pause_ms = std::max(r.longest_pause_ms, gap.nsecsElapsed() / 1e6);
        gap.restart();
        if (r.placeholders_ms < 0 && b.Get_Count() > 0 && b.Cell_Picture(b.Get_Count()))
            r.placeholders_ms = clock.nsecsElapsed() / 1e6;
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
    r.decoded = b.Decoded();
    return r;
}

void report(benchmark::State& state, const Run& r)
{
    state.counters["photos"] = photo_count();
    state.counters["placeholders_ms"] = r.placeholders_ms;
    state.counters["all_thumbs_ms"] = r.total_ms;
    state.counters["longest_pause_ms"] = r.longest_pause_ms;
    state.counters["decoded"] = r.decoded;
    // Against the goals on a warm cache: the first screen within 100 ms, no pause of the loop over 50 ms.
    state.counters["placeholders_per_goal"] = r.placeholders_ms / 100.0;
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

// The reference: djpeg at 1/8 on the same photo, per photo, times the photo count over the cores.
void BM_Reference_Djpeg_Eighth(benchmark::State& state)
{
    const String file = folder() + "IMG_00000.jpg";
    const int runs = 20;
    double per_photo_ms = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < runs; ++i)
            if (std::system(("djpeg -scale 1/8 '" + file + "' > /dev/null").c_str()) != 0)
                state.SkipWithError("djpeg failed");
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
