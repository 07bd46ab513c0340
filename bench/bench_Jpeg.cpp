// JPEG decode with DCT scaling and thumbnail making, each beside a well-known tool on the same files:
// a 24-megapixel photo decoded at 1/8 and 1/1 beside djpeg, and 160-pixel thumbnails of 50 photos beside
// vipsthumbnail. The tools run as child processes, so their times include process start; every benchmark is
// timed in real time. The ratios (ours / tool) are printed at the end.
#include "Classes.h"
#include "Graphics.h"
#include "VCL_JpegTurbo.h"
#include "_xGraphics.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kPhotoCount = 50;

QTemporaryDir* g_dir = nullptr;
std::string g_big;                 // the 24-megapixel photo
std::vector<std::string> g_photos; // the thumbnail set
std::string g_thumb_out;

// A photo-like picture: smooth colour fields with sensor-like noise, so the file has a photo's entropy.
void Make_Photo(TBitmap& b, int w, int h, unsigned seed)
{
    b.SetPixelFormat(pf32bit);
    b.SetSize(w, h);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    const double fx = 6.2832 / w, fy = 6.2832 / h;
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            double s = std::sin(x * fx * (1 + seed % 3)) * std::cos(y * fy * 2);
            int base[3] = {int(128 + 90 * s), int(x * 200 / w + 30), int(y * 200 / h + 20)};
            for (int c = 0; c < 3; ++c)
                p[4 * x + c] = uint8_t(std::clamp(base[c] + noise(rng), 0, 255));
            p[4 * x + 3] = 255;
        }
    }
}

bool Run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Prepare()
{
    if (g_dir)
        return;
    g_dir = new QTemporaryDir();
    const std::string root = g_dir->path().toStdString();
    TBitmap b;
    Make_Photo(b, 6000, 4000, 1);
    g_big = root + "/big.jpg";
    Jpg_Save(&b, g_big, 90);
    for (int i = 0; i < kPhotoCount; ++i) {
        Make_Photo(b, 4000, 3000, unsigned(i + 2));
        g_photos.push_back(root + "/photo" + std::to_string(i) + ".jpg");
        Jpg_Save(&b, g_photos.back(), 90);
    }
    g_thumb_out = root + "/thumbs";
    QDir().mkpath(QString::fromStdString(g_thumb_out));
}

void BM_Decode(benchmark::State& state)
{
    Prepare();
    const int scale = int(state.range(0));
    TBitmap bmp; // kept across iterations, as a viewer keeps its bitmap
    for (auto _ : state) {
        if (!Jpg_Load(bmp, g_big, jtoNormal, scale))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(bmp.ScanLine(0));
    }
    state.SetLabel(std::to_string(bmp.Width()) + "x" + std::to_string(bmp.Height()));
}

void BM_Djpeg(benchmark::State& state)
{
    Prepare();
    const int scale = int(state.range(0));
    std::vector<std::string> args = {"djpeg"};
    if (scale > 0) {
        args.push_back("-scale");
        args.push_back("1/" + std::to_string(1 << scale));
    }
    args.push_back("-outfile");
    args.push_back("/dev/null");
    args.push_back(g_big);
    for (auto _ : state)
        if (!Run(args))
            state.SkipWithError("djpeg failed");
}

// Scaled decode, bilinear resample to a longer side of 160 and the thumbnail written as JPEG, per photo.
void BM_Thumbnails(benchmark::State& state)
{
    Prepare();
    TBitmap thumb;
    for (auto _ : state) {
        for (const std::string& f : g_photos) {
            if (!Jpg_Load_Fit(thumb, f, 160, jtoAuto))
                state.SkipWithError("thumbnail failed");
            TMemoryStream out;
            Jpg_Encode(thumb, out, 85);
            benchmark::DoNotOptimize(out.Size());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPhotoCount);
}

void BM_Vipsthumbnail(benchmark::State& state)
{
    Prepare();
    std::vector<std::string> args = {"vipsthumbnail", "-s", "160", "-o", g_thumb_out + "/%s_t.jpg"};
    args.insert(args.end(), g_photos.begin(), g_photos.end());
    for (auto _ : state)
        if (!Run(args))
            state.SkipWithError("vipsthumbnail failed");
    state.SetItemsProcessed(state.iterations() * kPhotoCount);
}

BENCHMARK(BM_Decode)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Djpeg)->Arg(3)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Thumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's real time per iteration so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

void Print_Ratio(RatioReporter& r, const char* what, const std::string& ours, const std::string& tool,
                 double goal)
{
    if (!r.ms.count(ours) || !r.ms.count(tool) || r.ms[tool] <= 0)
        return;
    double ratio = r.ms[ours] / r.ms[tool];
    std::printf("%-32s ours %9.2f ms  tool %9.2f ms  ratio %.2f (goal <= %.2f) %s\n", what, r.ms[ours],
                r.ms[tool], ratio, goal, ratio <= goal ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv); // the error picture draws text
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    Print_Ratio(reporter, "decode 24 MP at 1/8 vs djpeg", "BM_Decode/3/real_time", "BM_Djpeg/3/real_time",
                1.1);
    Print_Ratio(reporter, "decode 24 MP at 1/1 vs djpeg", "BM_Decode/0/real_time", "BM_Djpeg/0/real_time",
                1.1);
    Print_Ratio(reporter, "50 thumbnails vs vipsthumbnail", "BM_Thumbnails/real_time",
                "BM_Vipsthumbnail/real_time", 1.0);
    benchmark::Shutdown();
    delete g_dir;
    return 0;
}
