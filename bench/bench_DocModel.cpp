// The document model's hot paths on the canvas: the hit test over a full page of 150 objects (every mouse
// move runs it), an undo snapshot of a page beside memcpy of the same 1,907,588 bytes, and the progressive
// shrink of a 24-megapixel photo to 1,000 pixels beside libvips' `vips resize` on the same pixels. The
// ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Bench_Photo.h"
#include "VCL_DivIvivad_Adjust.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_DivIvivad_Base_Comp.h"
#include "VCL_DivIvivad_Base_Hit.h"
#include "VCL_DivIvivad_Base_Ops.h"
#include "_xGraphics.h"

namespace {

constexpr int SRC_W = 6000, SRC_H = 4000, TARGET_W = 1000;

// A fixed view for the hit test: the 6 x 4 inch page covers 1125 x 750 pixels starting at (50,
// 50), which is 187.5 pixels per inch both ways.
TPxView View()
{
    TPxView v;
    v.CanvasWidth = 1200;
    v.CanvasHeight = 900;
    v.Page = Doc_Default_Size; // 6 x 4 inch
    v.Zoom = 250;
    v.Rendered = TFloatRect{50, 50, 50 + 1125, 50 + 750};
    v.Visible = TFloatRect{0, 0, 6, 4};
    return v;
}

// 150 objects of every kind, overlapping, some turned, some locked, every tenth selected.
TPxPage* Full_Page()
{
    // One page serves the hit test, undo and memcpy benchmarks, so they must not change it. The
    // fixed seed gives the same layout in every run.
    static TPxPage* page = [] {
        TPxPage* p = Page_Alloc();
        Page_Init(*p, true);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(0, 5.5f), size(0.2f, 1.5f), turn(0, 360);
        const uint8_t kinds[] = {paPoly1, paText, paImgS, paImgM, paPoly4, paImgC};
        for (int i = 0; i < Page_Max_Objs; ++i) {
            TPxObj& o = p->Objs[i];
            Obj_Init(o, true);
            o.Attr = TPxAttr(kinds[i % 6]);
            o.Visible = 1;
            o.Unit = unInch;
            o.Lock = i % 7 == 0 ? plLockMRZ : plLockNone;
            o.Selected = i % 10 == 0;
            // The draws run in this order, and a change in their order or number changes the whole
            // page. The factor 0.7 keeps the top edge at or above 3.85 inches on the 4 inch high
            // page.
            const float l = pos(rng), t = pos(rng) * 0.7f, w = size(rng), h = size(rng);
            o.Pts.Count = 4;
            o.Pts.Pt[0] = {l, t};
            o.Pts.Pt[1] = {l + w, t};
            o.Pts.Pt[2] = {l + w, t + h};
            o.Pts.Pt[3] = {l, t + h};
            o.PiPs[0].ImgQuad = Geo_Quad(l, t, l + w, t, l + w, t + h, l, t + h);
            // The centre of the box. The corners are first laid out unturned and then rotated
            // about this point, so Pos has to be set before Obj_Rotate_Points is called.
            o.Pos = {l + w / 2, t + h / 2};
            o.Angle = i % 3 == 0 ? turn(rng) : 0;
            Obj_Rotate_Points(o, o.Pos, o.Angle);
            // This kind also gets four frames in slots 1 to 4, each a quarter of the width: with w
            // = 1.2 they start at l, l + 0.3, l + 0.6 and l + 0.9. Slot 0 keeps the quad of the
            // whole box.
            if (o.Attr == paImgM) {
                o.LastPiP = 4;
                for (int k = 1; k <= 4; ++k)
                    o.PiPs[k].FrameQuad = Geo_Quad_From_Rect({l + (k - 1) * w / 4, t}, {w / 4, h});
            }
        }
        p->ObjCount = Page_Max_Objs;
        return p;
    }();
    return page;
}

void BM_Hit_Test_Full_Page(benchmark::State& state)
{
    const TPxView v = View();
    TPxPage* page = Full_Page();
    std::mt19937 rng(3);
    // The points are drawn before the timing starts, so the random generator is not measured. All
    // of them fall on the rendered page, x from 50 to 1174 and y from 50 to 799.
    std::vector<TPoint> pts(1024);
    for (auto& p : pts)
        p = TPoint{int(50 + rng() % 1125), int(50 + rng() % 750)};
    TPxHit hit;
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index, 1024 going back to 0, and works only while the number of
        // points is a power of two. The benchmark argument chooses the mode, 0 for plain and 1 for
        // look-through.
        Page_Hit_Test(pts[i++ & 1023], v, *page, hit, uint8_t(state.range(0)));
        benchmark::DoNotOptimize(hit.ObjIndex);
    }
    state.SetLabel(state.range(0) ? "look-through" : "plain");
}
BENCHMARK(BM_Hit_Test_Full_Page)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Two different full pages pushed in turn: every push stores a snapshot.
void BM_Undo_Push(benchmark::State& state)
{
    TPxPage* a = Full_Page();
    TPxPage* b = Page_Alloc();
    std::memcpy((void*)b, (const void*)a, sizeof(TPxPage));
    // The two pages differ only in one coordinate of the last object, so a comparison that starts
    // at the front finds nearly the whole page equal first.
    b->Objs[149].Pos.X += 1;
    const bool full = state.range(0) != 0;
    Doc_Undo_Reset();
    size_t i = 0;
    for (auto _ : state) {
        if (!full) { // the first snapshot: a store into an empty ring
            state.PauseTiming();
            Doc_Undo_Reset();
            state.ResumeTiming();
        }
        // Even counts push b and odd counts push a, so no push repeats the page pushed just before
        // it.
        benchmark::DoNotOptimize(Doc_Undo_Push((i++ & 1) ? *a : *b));
    }
    Page_Free(b);
    // One page is counted per push, as in BM_Memcpy_Page, so the two throughputs can be compared
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(TPxPage)));
    state.SetLabel(full ? "full ring: compare, drop the oldest, store" : "empty ring: store");
}
BENCHMARK(BM_Undo_Push)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Memcpy_Page(benchmark::State& state)
{
    TPxPage* a = Full_Page();
    TPxPage* b = Page_Alloc();
    for (auto _ : state) {
        std::memcpy((void*)b, (const void*)a, sizeof(TPxPage));
        benchmark::DoNotOptimize(b->ObjCount);
        // Makes the compiler treat the copied bytes as read, so it cannot drop the repeated
        // copies.
        benchmark::ClobberMemory();
    }
    Page_Free(b);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sizeof(TPxPage)));
}
BENCHMARK(BM_Memcpy_Page)->Unit(benchmark::kMicrosecond);

// The source picture is made once and shared. Benchmarks that alter pixels work on their own copy
// of it, otherwise later iterations would start from an altered photo.
TBitmap* Photo()
{
    static TBitmap* src = Bench_Photo(SRC_W, SRC_H);
    return src;
}

void BM_Shrink_Smooth(benchmark::State& state)
{
    TBitmap work, dst;
    for (auto _ : state) {
        state.PauseTiming();
        work.Assign(*Photo()); // the shrink sharpens its source in place
        state.ResumeTiming();
        Rnd_Shrink_Smooth(&work, &dst, TARGET_W);
        benchmark::DoNotOptimize(dst.ScanLine(0));
    }
    // Read after the loop, which is why dst is declared outside it.
    state.SetLabel(std::to_string(dst.Width()) + " x " + std::to_string(dst.Height()));
}
BENCHMARK(BM_Shrink_Smooth)->Iterations(3)->Unit(benchmark::kMillisecond);

// The sharpening pass alone, the first step of the shrink.
void BM_Sharpen_Photo(benchmark::State& state)
{
    TBitmap work;
    for (auto _ : state) {
        state.PauseTiming();
        work.Assign(*Photo());
        state.ResumeTiming();
        // Works in place, so each iteration starts from a fresh, untimed copy of the photo.
        Rnd_Convolve(&work, 1);
        benchmark::DoNotOptimize(work.ScanLine(0));
    }
}
BENCHMARK(BM_Sharpen_Photo)->Iterations(3)->Unit(benchmark::kMillisecond);

// The process id keeps two runs at the same time apart. Within one run the same name gives the
// same path, which is how main finds the file to remove at the end.
std::string Tmp(const char* name)
{
    return (std::filesystem::temp_directory_path() / ("bench_docmodel_" + std::to_string(::getpid()) + name))
        .string();
}

// The photo as a vips image file (memory-mapped by vips, so reading it costs next to nothing).
std::string Vips_Input()
{
    static std::string path = [] {
        const std::string raw = Tmp(".raw");
        Bench_Write_Rgb(*Photo(), raw);
        const std::string v = Tmp(".v");
        const std::string cmd = "vips rawload " + raw + " " + v + " " + std::to_string(SRC_W) + " " +
                                std::to_string(SRC_H) + " 3 2>/dev/null";
        // On failure the empty path is kept for the rest of the run, so the conversion is not
        // tried again and each BM_Vips run reports an error and stops.
        if (std::system(cmd.c_str()) != 0)
            return std::string();
        std::filesystem::remove(raw);
        return v;
    }();
    return path;
}

const char* const VIPS_OPS[] = {"avg", "resize"};

// Argument 0 times a run that only starts vips and reads the picture, argument 1 the real resize.
// The scale is 1000 / 6000, passed as 0.166667.
void BM_Vips(benchmark::State& state)
{
    const std::string in = Vips_Input();
    if (in.empty()) {
        state.SkipWithError("vips rawload failed (is libvips-tools installed?)");
        return;
    }
    const std::string out = Tmp("_out.v");
    const std::string cmd = state.range(0) == 0
                                ? "vips avg " + in + " >/dev/null 2>&1"
                                : "vips resize " + in + " " + out + " " +
                                      std::to_string(double(TARGET_W) / SRC_W) + " 2>/dev/null";
    for (auto _ : state) {
        // The work happens in a child process, so the wall clock around the call is measured and
        // handed over by SetIterationTime, in seconds, as UseManualTime requires.
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = std::system(cmd.c_str());
        const auto t1 = std::chrono::steady_clock::now();
        if (rc != 0) {
            state.SkipWithError("vips failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    // The avg run writes no output file; removing a path that does not exist is not an error.
    std::filesystem::remove(out);
    state.SetLabel(state.range(0) ? "vips resize (start, read, resize, write)" : "vips avg (start and read)");
}
BENCHMARK(BM_Vips)->DenseRange(0, 1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Prints the usual table and also keeps each run's time by its full name. Failed runs and
// aggregates are left out, so a ratio is never built on them. Times are in the unit of their
// benchmark, so only benchmarks with the same unit may be divided.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> t;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                t[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (!Doc_Model_Start())
        return 1;
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    // A benchmark that was filtered out or failed gives 0, which the tests on copy and vips below
    // use to skip a division by zero.
    auto get = [&](const std::string& n) { return rep.t.count(n) ? rep.t[n] : 0.0; };
    const double copy = get("BM_Memcpy_Page");
    if (copy > 0) {
        std::printf("undo snapshot, empty ring / memcpy: %.2f (goal <= 2)\n", get("BM_Undo_Push/0") / copy);
        std::printf("undo push, full ring / memcpy:      %.2f\n", get("BM_Undo_Push/1") / copy);
    }
    std::printf("hit test over 150 objects: %.2f us plain, %.2f us look-through (goal < 50)\n",
                get("BM_Hit_Test_Full_Page/0"), get("BM_Hit_Test_Full_Page/1"));
    // The library builds these names from the registration. A changed Iterations count or timing
    // mode must be changed here too, or the ratio silently disappears.
    const double vips = get("BM_Vips/1/iterations:3/manual_time");
    const double vips_read = get("BM_Vips/0/iterations:3/manual_time");
    // With 500 ms for the resize, 200 ms for the read and 240 ms for the shrink, the two figures
    // are 0.48 and 0.80. The floor of 1e-9 covers a read that measured as long as the resize.
    if (vips > 0)
        std::printf(
            "shrink / vips resize: %.2f whole run, %.2f against vips less its start and read (goal <= 1)\n",
            get("BM_Shrink_Smooth/iterations:3") / vips,
            get("BM_Shrink_Smooth/iterations:3") / std::max(1e-9, vips - vips_read));
    // Removed only here because both BM_Vips runs read the same input file.
    std::filesystem::remove(Tmp(".v"));
    Doc_Model_End();
    return 0;
}
