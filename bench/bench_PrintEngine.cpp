// The print engine's two hot paths beside libvips on the same files:
// - one 24-megapixel photo rendered into a 6 x 4 inch print at 300 dpi (decode, crop, Lanczos-3 reduction,
//   border sheet, colour pass, JPEG write), beside `vips` doing crop, Lanczos-3 resize and JPEG save, and
//   beside `vipsthumbnail` (which shrinks while decoding); the PSNR of our Lanczos-3 reduction against
//   libvips' of the same crop is reported as a counter;
// - the quick thumbnail loader over 50 12-megapixel photos, beside `vipsthumbnail -s 160` and `djpeg -scale
//   1/8` of the same files.
// The fixtures are written once into a temporary folder and removed at exit.
#include <benchmark/benchmark.h>

#include "VCL_DSP_Effect.h"
#include "VCL_JpegTurbo.h"
#include "_xGraphics.h"
#include "_xGraphics_Image.h"

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const String Print_Head = "0001_Photo04x06___iGlo_NN_BNBCFFFFFFBW003FPD300X05000Y05000C00M00Y00D00CNT0001-";

struct Fixture
{
    fs::path Dir;
    String Photo24;               // 6000 x 4000, named as a 4x6 paper-full print
    std::vector<String> Photos12; // 4000 x 3000
    Fixture()
    {
        Dir = fs::temp_directory_path() / ("bench_printengine_" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        Photo24 = (Dir / (Print_Head + "big.jpg")).string();
        write(6000, 4000, Photo24);
        const String first = (Dir / "p00.jpg").string();
        write(4000, 3000, first);
        Photos12.push_back(first);
        for (int i = 1; i < 50; ++i) {
            const String p = (Dir / ("p" + std::to_string(100 + i).substr(1) + ".jpg")).string();
            fs::copy_file(first, p);
            Photos12.push_back(p);
        }
    }
    ~Fixture()
    {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    static void write(int w, int h, const String& path)
    {
        TBitmap* b = nullptr;
        Bmp_New_Size(b, w, h);
        std::mt19937 rng(7);
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(b->ScanLine(y));
            for (int x = 0; x < w; ++x) {
                const double v =
                    128 + 90 * std::sin(x * 0.0031) * std::cos(y * 0.0023) + 20 * std::sin(x * 0.05);
                const int n = int(rng() % 13) - 6;
                const auto c = [&](double t) { return uint32_t(std::clamp(int(t) + n, 0, 255)); };
                row[x] = 0xFF000000u | c(v) << 16 | c(v * 0.8 + 20) << 8 | c(255 - v);
            }
        }
        Jpg_Save(b, path, 92);
        Bmp_Free(b);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

double run(const String& command)
{
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    const auto t1 = std::chrono::steady_clock::now();
    return rc == 0 ? std::chrono::duration<double>(t1 - t0).count() : -1;
}

bool have(const char* tool)
{
    return std::system((String("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The crop that the renderer keeps of the 6000 x 4000 photo for 4x6 paper: 5961 x 4000, centred.
constexpr int Crop_X = 19, Crop_W = 5961, Crop_H = 4000, Out_W = 1795, Out_H = 1204;

void BM_RenderPrint(benchmark::State& state)
{
    Fixture& f = fixture();
    TDSP_Effect e;
    const String out = (f.Dir / "print").string();
    for (auto _ : state)
        e.Prn_Render_Print(f.Photo24, out, 0, 0, 0, 2, 0, 1, 0, 0, 0, 100, "0,0 127,127 255,255", 0,
                           "0,0 127,127 255,255", 0, 0, 0, "", 1);
}
BENCHMARK(BM_RenderPrint)->Unit(benchmark::kMillisecond)->Iterations(5);

// The full-size load alone, the renderer's first step.
void BM_FullLoad24(benchmark::State& state)
{
    Fixture& f = fixture();
    TDSP_Effect e;
    TBitmap* b = nullptr;
    for (auto _ : state) {
        TImgInfo info;
        e.File_Load(f.Photo24, b, info);
    }
    Bmp_Free(b);
}
BENCHMARK(BM_FullLoad24)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VipsCropResizeSave(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!have("vips")) {
        state.SkipWithError("vips is not installed");
        return;
    }
    const String v = (f.Dir / "crop.v").string(), out = (f.Dir / "vips.jpg").string();
    const double scale = double(Out_W) / Crop_W;
    for (auto _ : state) {
        const double t =
            run("vips crop '" + f.Photo24 + "' " + v + " " + std::to_string(Crop_X) + " 0 " +
                std::to_string(Crop_W) + " " + std::to_string(Crop_H)) +
            run("vips resize " + v + " '" + out + "[Q=100]' " + std::to_string(scale) + " --kernel lanczos3");
        state.SetIterationTime(t);
    }
}
BENCHMARK(BM_VipsCropResizeSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_VipsThumbnailPrint(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!have("vipsthumbnail")) {
        state.SkipWithError("vipsthumbnail is not installed");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(run("vipsthumbnail '" + f.Photo24 + "' -s " + std::to_string(Out_W) + "x" +
                                   std::to_string(Out_H) + " --smartcrop centre -o '" +
                                   (f.Dir / "thumb.jpg").string() + "[Q=100]'"));
}
BENCHMARK(BM_VipsThumbnailPrint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Our Lanczos-3 reduction of the crop against libvips' of the same pixels.
void BM_ReductionPsnr(benchmark::State& state)
{
    Fixture& f = fixture();
    TBitmap full;
    Jpg_Load(full, f.Photo24, jtoNormal, 0);
    TBitmap crop, ours;
    Bmp_Crop(&full, TRect{Crop_X, 0, Crop_X + Crop_W, Crop_H}, &crop);
    for (auto _ : state)
        Bmp_Resample(&crop, &ours, Out_W, Out_H, 2, 0);
    const String png = (f.Dir / "crop.png").string(), theirs = (f.Dir / "vips_resize.png").string();
    Img_Save_Png(&crop, png);
    double psnr = 0;
    if (have("vips") &&
        run("vips resize " + png + " " + theirs + " " + std::to_string(double(Out_W) / Crop_W) +
            " --vscale " + std::to_string(double(Out_H) / Crop_H) + " --kernel lanczos3") >= 0) {
        const QImage v = QImage(QString::fromStdString(theirs)).convertToFormat(QImage::Format_ARGB32);
        const int w = std::min(v.width(), ours.Width()), h = std::min(v.height(), ours.Height());
        double se = 0;
        for (int y = 0; y < h; ++y) {
            const auto* a = reinterpret_cast<const uint32_t*>(ours.ScanLine(y));
            const auto* b = reinterpret_cast<const uint32_t*>(v.constScanLine(y));
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double d = double(a[x] >> (8 * c) & 0xFF) - double(b[x] >> (8 * c) & 0xFF);
                    se += d * d;
                }
        }
        const double mse = se / (3.0 * w * h);
        psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
    }
    state.counters["psnr_db"] = psnr;
}
BENCHMARK(BM_ReductionPsnr)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QuickThumbnails50(benchmark::State& state)
{
    Fixture& f = fixture();
    TDSP_Effect e;
    TBitmap* thumb = nullptr;
    for (auto _ : state)
        for (const String& p : f.Photos12) {
            TImgInfo info;
            TPoint size;
            e.File_Load_Jpeg_Quick(p, thumb, rtNone, 160, 0, size, info, 0);
        }
    Bmp_Free(thumb);
}
BENCHMARK(BM_QuickThumbnails50)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_VipsThumbnail50(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!have("vipsthumbnail")) {
        state.SkipWithError("vipsthumbnail is not installed");
        return;
    }
    String files;
    for (const String& p : f.Photos12)
        files += " '" + p + "'";
    const String out = (f.Dir / "vt_%s.jpg").string();
    for (auto _ : state)
        state.SetIterationTime(run("vipsthumbnail -s 160 -o '" + out + "'" + files));
}
BENCHMARK(BM_VipsThumbnail50)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Djpeg8th50(benchmark::State& state)
{
    Fixture& f = fixture();
    if (!have("djpeg")) {
        state.SkipWithError("djpeg is not installed");
        return;
    }
    String cmd = "true";
    for (const String& p : f.Photos12)
        cmd += "; djpeg -scale 1/8 -outfile /dev/null '" + p + "'";
    for (auto _ : state)
        state.SetIterationTime(run("sh -c \"" + cmd + "\""));
}
BENCHMARK(BM_Djpeg8th50)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // Fonts and painters on images need a GUI application; nothing is shown.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
