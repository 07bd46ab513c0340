// The print engine's two hot paths beside libvips on the same files:
// - one 24-megapixel photo rendered into a 6 x 4 inch print at 300 dpi (decode, crop, Lanczos-3 reduction,
//   border sheet, colour pass, JPEG write), beside `vips` doing crop, Lanczos-3 resize and JPEG save, and
//   beside `vipsthumbnail` (which shrinks while decoding);
// - quality as `psnr_db` counters: our Lanczos-3 reduction and our bilinear one with the pre-step against
//   libvips' resize of the same crop, and the whole print sheet against the same steps done by vips;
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
#include <QTransform>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

// PSNR over the colour channels of the common area of two pictures; 0 when either is missing.
double Psnr(const QImage& ours, const QImage& ref)
{
    if (ref.isNull() || ours.isNull())
        return 0;
    const QImage u = ours.convertToFormat(QImage::Format_ARGB32),
                 v = ref.convertToFormat(QImage::Format_ARGB32);
    const int w = std::min(v.width(), u.width()), h = std::min(v.height(), u.height());
    double se = 0;
    for (int y = 0; y < h; ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(u.constScanLine(y));
        const auto* b = reinterpret_cast<const uint32_t*>(v.constScanLine(y));
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(a[x] >> (8 * c) & 0xFF) - double(b[x] >> (8 * c) & 0xFF);
                se += d * d;
            }
    }
    const double mse = se / (3.0 * w * h);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}
double Psnr(const TBitmap& ours, const QImage& ref)
{
    return ours.Empty() ? 0 : Psnr(ours.Image(), ref);
}

// The crop of the 24-megapixel photo as a PNG, written once, the input of every vips reference.
struct CropFixture
{
    TBitmap Crop;
    String Png;
    CropFixture()
    {
        Fixture& f = fixture();
        TBitmap full;
        Jpg_Load(full, f.Photo24, jtoNormal, 0);
        Bmp_Crop(&full, TRect{Crop_X, 0, Crop_X + Crop_W, Crop_H}, &Crop);
        Png = (f.Dir / "crop.png").string();
        Img_Save_Png(&Crop, Png);
    }
};

CropFixture& crop_fixture()
{
    static CropFixture c;
    return c;
}

// An exact Lanczos-3 reduction in double precision, its taps normalised, on a sampling grid given as the
// source position of destination pixel 0 and the step: it tells how much of a figure is the filter and how
// much is where the grid puts the samples. Edges clamp; the pass between the two directions is kept in float.
QImage Ideal_Lanczos(const QImage& image, int W, int H, double x0, double x_step, double y0, double y_step)
{
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    const int sw = src.width(), sh = src.height();
    struct Taps
    {
        std::vector<int> First;
        std::vector<std::vector<double>> W;
    };
    const auto taps = [](int n, double p0, double step) {
        Taps t;
        const double scale = std::min(1.0, 1.0 / step), half = 3 / scale;
        const auto l3 = [](double x) {
            x = std::fabs(x);
            if (x >= 3)
                return 0.0;
            if (x == 0)
                return 1.0;
            return 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
        };
        for (int i = 0; i < n; ++i) {
            const double c = p0 + i * step;
            const int first = int(std::floor(c - half)), last = int(std::ceil(c + half));
            std::vector<double> w;
            double sum = 0;
            for (int j = first; j <= last; ++j)
                sum += w.emplace_back(l3((c - j) * scale));
            for (double& v : w)
                v /= sum;
            t.First.push_back(first);
            t.W.push_back(std::move(w));
        }
        return t;
    };
    const Taps tx = taps(W, x0, x_step), ty = taps(H, y0, y_step);
    std::vector<float> mid(size_t(W) * sh * 3);
    for (int y = 0; y < sh; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
        for (int i = 0; i < W; ++i)
            for (int c = 0; c < 3; ++c) {
                double acc = 0;
                for (size_t k = 0; k < tx.W[size_t(i)].size(); ++k) {
                    const int j = std::clamp(tx.First[size_t(i)] + int(k), 0, sw - 1);
                    acc += tx.W[size_t(i)][k] * double(row[j] >> (8 * c) & 0xFF);
                }
                mid[(size_t(y) * W + i) * 3 + c] = float(acc);
            }
    }
    QImage out(W, H, QImage::Format_ARGB32);
    for (int j = 0; j < H; ++j) {
        auto* o = reinterpret_cast<uint32_t*>(out.scanLine(j));
        for (int i = 0; i < W; ++i) {
            uint32_t px = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                double acc = 0;
                for (size_t k = 0; k < ty.W[size_t(j)].size(); ++k) {
                    const int y = std::clamp(ty.First[size_t(j)] + int(k), 0, sh - 1);
                    acc += ty.W[size_t(j)][k] * double(mid[(size_t(y) * W + i) * 3 + c]);
                }
                px |= uint32_t(std::clamp(std::nearbyint(acc), 0.0, 255.0)) << (8 * c);
            }
            o[i] = px;
        }
    }
    return out;
}

// The grids in use: the centred one of libvips, Lanczos-3's end-aligned one ((W - 1) / (Src.W - 1)), and
// the bilinear filter's, which starts at 0 with a step of (Src.W - 1) / W in 15-bit fixed point, composed
// over the pre-step's halfway size when that applies.
struct Grid
{
    double X0, XStep, Y0, YStep;
};
Grid Centred_Grid(int sw, int sh, int w, int h)
{
    return {0.5 * sw / w - 0.5, double(sw) / w, 0.5 * sh / h - 0.5, double(sh) / h};
}
Grid End_Aligned_Grid(int sw, int sh, int w, int h)
{
    return {0, double(sw - 1) / (w - 1), 0, double(sh - 1) / (h - 1)};
}
double Bilinear_Step(int from, int to)
{
    return double((int64_t(from - 1) << 15) / to) / 32768.0;
}
Grid Bilinear_Grid(int sw, int sh, int w, int h, bool pre_step)
{
    if (!pre_step || (sw < 3 * w && sh < 3 * h))
        return {0, Bilinear_Step(sw, w), 0, Bilinear_Step(sh, h)};
    const int mw = int(std::nearbyint(sw - (sw - w) / 2.0)), mh = int(std::nearbyint(sh - (sh - h) / 2.0));
    return {0, Bilinear_Step(sw, mw) * Bilinear_Step(mw, w), 0, Bilinear_Step(sh, mh) * Bilinear_Step(mh, h)};
}
QImage Ideal_Lanczos(const QImage& src, int W, int H, const Grid& g)
{
    return Ideal_Lanczos(src, W, H, g.X0, g.XStep, g.Y0, g.YStep);
}

// `vips resize` of the crop to Out_W x Out_H with a kernel; a null image without vips.
QImage Vips_Resize_Crop(const char* kernel)
{
    CropFixture& c = crop_fixture();
    const String out = (fixture().Dir / (String("vips_resize_") + kernel + ".png")).string();
    if (!have("vips") ||
        run("vips resize " + c.Png + " " + out + " " + std::to_string(double(Out_W) / Crop_W) + " --vscale " +
            std::to_string(double(Out_H) / Crop_H) + " --kernel " + kernel) < 0)
        return QImage();
    return QImage(QString::fromStdString(out));
}

// Our Lanczos-3 reduction of the crop against libvips' of the same pixels.
void BM_ReductionPsnr(benchmark::State& state)
{
    CropFixture& c = crop_fixture();
    TBitmap ours;
    for (auto _ : state)
        Bmp_Resample(&c.Crop, &ours, Out_W, Out_H, 2, 0);
    const QImage vips = Vips_Resize_Crop("lanczos3");
    state.counters["psnr_db"] = Psnr(ours, vips);
    // Against the exact filter on our own grid (the filter's error alone), and the exact filter on the two
    // grids against each other (what the grid alone costs); the centred exact filter against vips checks
    // the reference.
    const QImage ideal_end =
        Ideal_Lanczos(c.Crop.Image(), Out_W, Out_H, End_Aligned_Grid(Crop_W, Crop_H, Out_W, Out_H));
    const QImage ideal_centre =
        Ideal_Lanczos(c.Crop.Image(), Out_W, Out_H, Centred_Grid(Crop_W, Crop_H, Out_W, Out_H));
    state.counters["same_grid_psnr_db"] = Psnr(ours, ideal_end);
    state.counters["grid_cost_psnr_db"] = Psnr(ideal_end, ideal_centre);
    state.counters["ref_vs_vips_psnr_db"] = Psnr(ideal_centre, vips);
}
BENCHMARK(BM_ReductionPsnr)->Unit(benchmark::kMillisecond)->Iterations(3);

// Our bilinear reduction of the same crop with the pre-step on (3.3 times, so it applies), against
// libvips' linear kernel and, for comparison, its Lanczos-3; the one-step bilinear figures beside it.
void BM_BilinearPsnr(benchmark::State& state)
{
    CropFixture& c = crop_fixture();
    TBitmap ours, one_step;
    for (auto _ : state)
        Bmp_Resample(&c.Crop, &ours, Out_W, Out_H, 0, 1);
    Bmp_Resample(&c.Crop, &one_step, Out_W, Out_H, 0, 0);
    const QImage linear = Vips_Resize_Crop("linear"), lanczos = Vips_Resize_Crop("lanczos3");
    state.counters["psnr_db"] = Psnr(ours, linear);
    state.counters["psnr_lanczos_db"] = Psnr(ours, lanczos);
    state.counters["one_step_psnr_db"] = Psnr(one_step, linear);
    state.counters["one_step_psnr_lanczos_db"] = Psnr(one_step, lanczos);
    // libvips' own linear reduction against its Lanczos-3, the figure ours compares with.
    state.counters["vips_linear_vs_lanczos_db"] = Psnr(linear, lanczos);
    // The exact Lanczos-3 on the bilinear path's own grid: what is left is the filter, not the grid.
    state.counters["same_grid_lanczos_psnr_db"] = Psnr(
        ours, Ideal_Lanczos(c.Crop.Image(), Out_W, Out_H, Bilinear_Grid(Crop_W, Crop_H, Out_W, Out_H, true)));
}
BENCHMARK(BM_BilinearPsnr)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole print sheet of BM_RenderPrint (Lanczos-3 reduction of the full photo, crop to the paper, sheet,
// colour pass, quarter turn to the paper row, Lanczos-3 resample to the row's pixels, JPEG of quality 100)
// against vips doing the same steps on the same decoded pixels. The colour pass is neutral for this print
// name, so vips has no step for it. Counters: psnr_db the two JPEGs, vips writing them with the chroma
// subsampling of the library defaults that our encoder keeps; vips_default_jpeg_psnr_db with vips' own
// choice (no subsampling at quality 100); bmp_psnr_db the sheets before JPEG; same_grid_bmp_psnr_db our
// sheet against the exact filter run on our own sampling grids, what is left once the grid is taken out.
void BM_SheetPsnr(benchmark::State& state)
{
    Fixture& f = fixture();
    TDSP_Effect e;
    const String out = (f.Dir / "sheet").string();
    // Arguments: the reduction filter (2 Lanczos-3 as in BM_RenderPrint, 0 bilinear) and the two-step flag.
    const auto filter = uint8_t(state.range(0)), two_step = uint8_t(state.range(1));
    const char* kernel = filter == 0 ? "linear" : "lanczos3";
    const auto render = [&](uint8_t format) {
        e.Prn_Render_Print(f.Photo24, out, 0, 0, 0, filter, two_step, 1, 0, 0, 0, 100, "0,0 127,127 255,255",
                           0, "0,0 127,127 255,255", 0, 0, 0, "", format);
    };
    for (auto _ : state)
        render(1);
    render(0);
    const QImage ours_jpg(QString::fromStdString(out + ".jpg")),
        ours_bmp(QString::fromStdString(out + ".bmp"));

    // The renderer's geometry for this photo and name.
    TEditOptions o;
    e.Pfn_Parse(e.Pfn_Normalize(f.Photo24, 0), o);
    const int32_t R = e.Paper_Px_Long(o.PaperSize), dpi = std::min(o.DPI, 300);
    TPrnLayout l1, l2;
    e.Prn_Layout({6000, 4000}, R, o.PaperSize, dpi, o.BorderStyle, o.BorderWidth, o.FullStyle, l1);
    const int nw = int(std::nearbyint(6000 / l1.Scale)), nh = int(std::nearbyint(4000 / l1.Scale));
    e.Prn_Layout({nw, nh}, R, o.PaperSize, dpi, o.BorderStyle, o.BorderWidth, o.FullStyle, l2);
    const int32_t* g = l2.G;
    if (o.FullStyle != fsPaper || nw <= nh || o.BorderColor != 0xFFFFFF) {
        state.SkipWithError("the reference pipelines are written for a white landscape paper-filling print");
        return;
    }
    const int ox = int(g[2] * std::clamp(o.CenterX, 0.0, 1.0)),
              oy = int(g[7] * std::clamp(o.CenterY, 0.0, 1.0));
    const int sw = g[0] + g[1] + g[0], sh = g[5] + g[6] + g[5];
    TPaperSizeRow row;
    Paper_Row_Copy(o.PaperSize, row);
    // The renderer turns a sheet whose orientation differs from the paper row's a quarter counter-clockwise.
    const bool turn = (sw < sh) != (row.WidthPx < row.HeightPx);
    const int tw = turn ? sh : sw, th = turn ? sw : sh;

    TBitmap full;
    Jpg_Load(full, f.Photo24, jtoNormal, 0);
    if (have("vips")) {
        const fs::path d = f.Dir;
        const String png = (d / "full.png").string(), r = (d / "full_r.v").string(),
                     c = (d / "full_c.v").string(), em = (d / "sheet_e.v").string(),
                     t = (d / "sheet_t.v").string(), v = (d / "vips_sheet.v").string();
        Img_Save_Png(&full, png);
        const auto num = [](double x) { return std::to_string(x); };
        const bool ok =
            run("vips resize " + png + " " + r + " " + num(double(nw) / 6000) + " --vscale " +
                num(double(nh) / 4000) + " --kernel " + kernel) >= 0 &&
            run("vips crop " + r + " " + c + " " + std::to_string(ox) + " " + std::to_string(oy) + " " +
                std::to_string(g[1]) + " " + std::to_string(g[6])) >= 0 &&
            run("vips embed " + c + " " + em + " " + std::to_string(g[0]) + " " + std::to_string(g[5]) + " " +
                std::to_string(sw) + " " + std::to_string(sh) + " --extend white") >= 0 &&
            run("vips rot " + em + " " + t + (turn ? " d270" : " d0")) >= 0 &&
            run("vips resize " + t + " " + v + " " + num(double(row.WidthPx) / tw) + " --vscale " +
                num(double(row.HeightPx) / th) + " --kernel " + kernel) >= 0;
        const String jpg_on = (d / "vips_sheet_sub.jpg").string(), jpg_auto = (d / "vips_sheet.jpg").string(),
                     lossless = (d / "vips_sheet.png").string();
        if (ok && run("vips jpegsave " + v + " " + jpg_on + " --Q 100 --subsample-mode on") >= 0 &&
            run("vips jpegsave " + v + " " + jpg_auto + " --Q 100") >= 0 &&
            run("vips pngsave " + v + " " + lossless) >= 0) {
            state.counters["psnr_db"] = Psnr(ours_jpg, QImage(QString::fromStdString(jpg_on)));
            state.counters["vips_default_jpeg_psnr_db"] =
                Psnr(ours_jpg, QImage(QString::fromStdString(jpg_auto)));
            state.counters["bmp_psnr_db"] = Psnr(ours_bmp, QImage(QString::fromStdString(lossless)));
        }
    }
    // The same steps with the exact filter on the grids the renderer's resamples use.
    // The renderer's two-step goes halfway at any ratio; at this photo's 3.3 times the pre-step's grid is it.
    const auto grid = [&](int from_w, int from_h, int to_w, int to_h, bool halfway) {
        return filter == 0 ? Bilinear_Grid(from_w, from_h, to_w, to_h, halfway)
                           : End_Aligned_Grid(from_w, from_h, to_w, to_h);
    };
    const QImage pic = Ideal_Lanczos(full.Image(), nw, nh, grid(6000, 4000, nw, nh, two_step == 1));
    QImage sheet(sw, sh, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    for (int y = 0; y < g[6]; ++y)
        std::memcpy(sheet.scanLine(g[5] + y) + 4 * g[0], pic.constScanLine(oy + y) + 4 * ox,
                    size_t(g[1]) * 4);
    if (turn)
        sheet = sheet.transformed(QTransform().rotate(-90));
    state.counters["same_grid_bmp_psnr_db"] =
        Psnr(ours_bmp,
             Ideal_Lanczos(sheet, row.WidthPx, row.HeightPx, grid(tw, th, row.WidthPx, row.HeightPx, false)));
}
BENCHMARK(BM_SheetPsnr)
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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
