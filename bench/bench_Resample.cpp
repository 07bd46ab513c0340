// Bilinear resizing and a 7-degree rotation of a 6000 x 4000 photo-sized bitmap, beside ImageMagick
// (single-threaded) on the same pixels. ImageMagick reads the image from a raw RGB file; its load time is
// measured on its own and also subtracted, so both the whole run and the net operation are compared.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "Bench_Photo.h"
#include "_xGraphics.h"
#include "_xSystem_Win_Asm.h"

namespace {
constexpr int SRC_W = 6000, SRC_H = 4000;

// The bitmap is built on the first call and the pointer is kept for the life of the process, so
// the resize, the rotation and the raw file written for ImageMagick work from the same pixels.
TBitmap* Source()
{
    static TBitmap* src = Bench_Photo(SRC_W, SRC_H);
    return src;
}

// The file is written once, by the first call that needs it; later calls return the stored path.
// The process id in the name keeps two runs at the same time from sharing a file.
std::string RawPath()
{
    static std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() /
                       ("bench_resample_" + std::to_string(::getpid()) + ".rgb");
        Bench_Write_Rgb(*Source(), p.string());
        return p.string();
    }();
    return path;
}

// The two arguments are the target width and height. Heights are rounded from the 3:2 source: 4000
// * 1600 / 6000 = 1066.67 gives 1067, and 4000 * 160 / 6000 = 106.67 gives 107.
void BM_Bilinear(benchmark::State& state)
{
    TBitmap* src = Source();
    TBitmap dst;
    for (auto _ : state) {
        Bmp_Resample(src, &dst, int32_t(state.range(0)), int32_t(state.range(1)), 0);
        benchmark::DoNotOptimize(dst.ScanLine(0));
    }
}
BENCHMARK(BM_Bilinear)->Args({1600, 1067})->Args({160, 107})->Unit(benchmark::kMillisecond);

void BM_Rotate7(benchmark::State& state)
{
    TBitmap* src = Source();
    const double a = 7 * M_PI / 180;
    // The target is the bounding box of the rotated source, rounded up so no corner is cut: 5955.3
    // + 487.5 = 6442.8 gives a width of 6443, and 731.2 + 3970.2 = 4701.4 gives a height of 4702.
    const int w = int(std::ceil(SRC_W * std::cos(a) + SRC_H * std::sin(a)));
    const int h = int(std::ceil(SRC_W * std::sin(a) + SRC_H * std::cos(a)));
    TBitmap* dst = nullptr;
    // Made before the loop, so that allocating and filling the target stays out of the timing.
    Bmp_New_Fill(dst, w, h, 0);
    for (auto _ : state) {
        Bmp_Draw_Rotated(dst, Rect(0, 0, w, h), src, Point(w / 2, h / 2), 7, {100, 100}, 255, 4, 1);
        benchmark::DoNotOptimize(dst->ScanLine(0));
    }
    Bmp_Free(dst);
}
BENCHMARK(BM_Rotate7)->Unit(benchmark::kMillisecond);

// The run primitives beside the same work done one pixel at a time, which shows what the vectorised loops
// bring (items are pixels).
std::vector<uint32_t> Noise_Row(size_t n, uint32_t seed)
{
    // A fixed seed gives the same pixels on each run, so the line and pixel-loop benchmarks, which
    // both use seeds 1 and 2, blend identical data.
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (auto& p : v)
        p = uint32_t(rng());
    return v;
}

void BM_Pix_Blend_Line(benchmark::State& state)
{
    const auto src = Noise_Row(4096, 1);
    auto dst = Noise_Row(4096, 2);
    // dst is not refilled between iterations: each pass blends onto the result of the one before,
    // which keeps a copy out of the timing.
    for (auto _ : state) {
        Pix_Blend_Line(src.data(), dst.data(), 4096);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_Pix_Blend_Line);

void BM_Pix_Blend_Pixel_Loop(benchmark::State& state)
{
    const auto src = Noise_Row(4096, 1);
    auto dst = Noise_Row(4096, 2);
    for (auto _ : state) {
        for (size_t i = 0; i < 4096; ++i) {
            Pix_Blend_Pixel(src[i], dst[i]);
            benchmark::ClobberMemory(); // keep the compiler from vectorising the reference loop
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_Pix_Blend_Pixel_Loop);

void BM_Pix_Combine_Line(benchmark::State& state)
{
    const auto src = Noise_Row(4096, 1);
    auto dst = Noise_Row(4096, 2);
    for (auto _ : state) {
        Pix_Combine_Line(src.data(), dst.data(), 4096, 200);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_Pix_Combine_Line);

void BM_Pix_Mix_Line_Master(benchmark::State& state)
{
    const auto src = Noise_Row(4096, 1);
    auto dst = Noise_Row(4096, 2);
    for (auto _ : state) {
        // The destination comes first here, unlike in the blend and combine calls above.
        Pix_Mix_Line_Master(dst.data(), src.data(), 4096, 200);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_Pix_Mix_Line_Master);

// Indexed by the benchmark's argument and by Row::Im in main, so the order must match both. The
// "!" makes ImageMagick take the exact size instead of fitting it to the aspect ratio.
const char* const IM_OPS[] = {"", "-filter Triangle -resize 1600x1067!", "-filter Triangle -resize 160x107!",
                              "-resize 1600x1067!", "-rotate 7"};

void BM_ImageMagick(benchmark::State& state)
{
    // Building the command calls RawPath, so the raw file is written before any timing starts. The
    // "null:" output discards the result, which leaves encoding and writing out of the measured
    // time.
    const std::string cmd = "convert -limit thread 1 -size " + std::to_string(SRC_W) + "x" +
                            std::to_string(SRC_H) + " -depth 8 rgb:" + RawPath() + " " +
                            IM_OPS[state.range(0)] + " null: 2>/dev/null";
    for (auto _ : state) {
        // The work happens in a child process, so the wall time around it is measured by hand; it
        // includes starting the shell and convert.
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const auto t1 = std::chrono::steady_clock::now();
        if (rc != 0) {
            state.SkipWithError("convert failed (is imagemagick installed?)");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetLabel(state.range(0) ? IM_OPS[state.range(0)] : "load only");
}
// The fixed iteration count and manual timing become part of the reported name, as in
// "BM_ImageMagick/4/iterations:3/manual_time". main looks results up by that text, so a change
// here must be made there too.
BENCHMARK(BM_ImageMagick)->DenseRange(0, 4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Keyed by full benchmark name. The Pix_ benchmarks set no unit and are stored in nanoseconds;
    // main reads only entries registered in milliseconds.
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime(); // already in the benchmark's unit (ms)
        ConsoleReporter::ReportRuns(runs);
    }
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::filesystem::remove(RawPath());
    // Gives 0 for a benchmark that was filtered out or failed, since ReportRuns stores no time for
    // those.
    auto get = [&](const std::string& n) { return rep.ms.count(n) ? rep.ms[n] : 0.0; };
    const double load = get("BM_ImageMagick/0/iterations:3/manual_time");
    std::printf(
        "\nImageMagick time / ours (higher is better for us); net = ImageMagick less its load time\n");
    struct Row
    {
        const char* What;
        const char* Ours;
        int Im;
    };
    const Row rows[] = {{"bilinear 6000x4000 -> 1600x1067 (Triangle)", "BM_Bilinear/1600/1067", 1},
                        {"bilinear 6000x4000 -> 160x107 (Triangle)", "BM_Bilinear/160/107", 2},
                        {"bilinear 6000x4000 -> 1600x1067 (IM default filter)", "BM_Bilinear/1600/1067", 3},
                        {"rotation by 7 degrees", "BM_Rotate7", 4}};
    for (const Row& r : rows) {
        const double ours = get(r.Ours);
        const double im = get("BM_ImageMagick/" + std::to_string(r.Im) + "/iterations:3/manual_time");
        // A row needs both sides; this also keeps the ratios below from dividing by zero.
        if (ours <= 0 || im <= 0)
            continue;
        // With ours at 50 ms, ImageMagick at 600 ms and a load time of 100 ms, the ratio is 12.0x
        // and the net ratio 10.0x.
        std::printf("%-52s ours %9.2f ms  IM %9.2f ms (net %9.2f)  ratio %7.1fx (net %7.1fx)\n", r.What, ours,
                    im, im - load, im / ours, (im - load) / ours);
    }
    benchmark::Shutdown();
    return 0;
}
