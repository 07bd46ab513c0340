// Throughput of the document file's section codecs (LZHUF and run-length, both directions) on 16 MB of page
// records (argument 0) and on 16 MB of mixed record data (argument 1: what a saved photo book codes with
// LZHUF besides its page records, that is page previews (32-bit file images of photo pages) and session
// records, in the proportions of the file; photo blocks are stored as they are and never coded), beside zlib
// compress2 level 6 and uncompress on the same bytes. The ratios printed at the end are what is read: the
// LZHUF coder is meant to run at least half as fast as zlib's deflate and its decoder at least 0.3 times as
// fast as inflate.
#include "Classes.h"
#include "Qvr_Codecs.h"
#include "VCL_DivIvivad_Base.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t Input_Size = 16u << 20;

// Pages made by the record initialisers and filled with objects as the editor leaves them: photos in
// frames with placed windows, texts, shapes with points.
const std::vector<uint8_t>& page_bytes()
{
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out;
        out.reserve(Input_Size + sizeof(TPxPage));
        std::mt19937 rng(2024);
        auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        TPxPage* page = Page_Alloc();
        for (int p = 0; out.size() < Input_Size; ++p) {
            Page_Init(*page, true);
            page->Name.Set("Page " + std::to_string(p + 1));
            const int objs = 20 + static_cast<int>(rng() % 40);
            page->ObjCount = objs;
            for (int i = 0; i < objs; ++i) {
                TPxObj& o = page->Objs[i];
                Obj_Init(o, true);
                o.Visible = 1;
                o.Layer = i;
                o.Angle = (rng() % 4 == 0) ? uni(-30, 30) : 0.0f;
                o.Pos = TFloatPoint{uni(0, 12), uni(0, 8)};
                o.Color = rng() & 0xFFFFFF;
                const int kind = static_cast<int>(rng() % 3);
                if (kind == 0) {
                    o.Attr = paText;
                    o.KindName.Set("Text");
                    o.Name.Set("Title " + std::to_string(i));
                    const std::u16string t = u"우리 가족 여행 2024 - Summer holiday by the sea";
                    o.Text.Len = static_cast<uint16_t>(t.size());
                    std::memcpy(o.Text.Text, t.data(), t.size() * 2);
                } else if (kind == 1) {
                    o.Attr = paPoly4;
                    o.KindName.Set("Shape");
                    o.Pts.Count = 4 + static_cast<int32_t>(rng() % 30);
                    for (int k = 0; k < o.Pts.Count; ++k)
                        o.Pts.Pt[k] = TFloatPoint{uni(0, 12), uni(0, 8)};
                } else {
                    o.Attr = paImgM;
                    o.KindName.Set("Frame");
                    o.Name.Set("Frame_" + std::to_string(rng() % 100));
                    o.LastPiP = static_cast<int32_t>(rng() % 6);
                    for (int w = 0; w <= o.LastPiP; ++w) {
                        TPxPiP& pip = o.PiPs[w];
                        pip.ImgID = static_cast<int32_t>(rng() % 500);
                        pip.DimWH = TFloatPoint{4032, 3024};
                        pip.PrevScale = uni(0.1f, 1.0f);
                        for (int c = 0; c < 4; ++c) {
                            pip.ImgQuad.Pt[c] = TFloatPoint{uni(0, 12), uni(0, 8)};
                            pip.FrameQuad.Pt[c] = TFloatPoint{uni(0, 12), uni(0, 8)};
                        }
                    }
                }
            }
            Page_Clear_Bitmap_Refs(*page);
            const auto* b = reinterpret_cast<const uint8_t*>(page);
            out.insert(out.end(), b, b + sizeof(TPxPage));
        }
        Page_Free(page);
        out.resize(Input_Size);
        return out;
    }();
    return bytes;
}

// One page preview as the document file keeps it (a 32-bit file image of 300 x 200): a white page with two
// photos on it. Each photo is a smooth scene of a few octaves of value noise with fine texture and sensor
// noise on top, as a photo scaled down to a preview looks; LZHUF codes such previews to about 60 %.
void make_preview(std::vector<uint8_t>& preview, int w, int h, int page, std::mt19937& rng)
{
    preview.assign(54 + static_cast<size_t>(w) * h * 4, 0);
    preview[0] = 'B';
    preview[1] = 'M';
    const auto lattice = [&](int x, int y, int c) {
        uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                     static_cast<uint32_t>(c + 3 * page) * 83492791u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        v ^= v >> 15;
        return static_cast<double>(v & 0xFFFF) / 65535.0;
    };
    const auto noise = [&](double x, double y, int c) {
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        const double a = lattice(x0, y0, c), b = lattice(x0 + 1, y0, c), d = lattice(x0, y0 + 1, c),
                     e = lattice(x0 + 1, y0 + 1, c);
        return (a * (1 - fx) + b * fx) * (1 - fy) + (d * (1 - fx) + e * fx) * fy;
    };
    const struct
    {
        int x0, y0, x1, y1;
    } photos[] = {{8, 8, 196, 192}, {204, 8, 292, 192}};
    std::normal_distribution<double> grain(0.0, 3.5);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &preview[54 + (static_cast<size_t>(y) * w + x) * 4];
            p[0] = p[1] = p[2] = p[3] = 255;
            for (const auto& r : photos) {
                if (x < r.x0 || x >= r.x1 || y < r.y0 || y >= r.y1)
                    continue;
                const double scene = noise(x / 40.0, y / 40.0, 0) * 0.6 + noise(x / 12.0, y / 12.0, 1) * 0.3 +
                                     noise(x / 3.0, y / 3.0, 2) * 0.1;
                for (int c = 0; c < 3; ++c) {
                    const double tint = noise(x / 60.0, y / 60.0, 4 + c);
                    const double v = 255 * (0.15 + 0.7 * scene) * (0.7 + 0.3 * tint) + grain(rng);
                    p[c] = static_cast<uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255));
                }
            }
        }
}

// Previews alone, one after another.
const std::vector<uint8_t>& preview_bytes()
{
    static std::vector<uint8_t> bytes = [] {
        std::mt19937 rng(7);
        std::vector<uint8_t> out, preview;
        out.reserve(Input_Size + (1 << 20));
        for (int page = 0; out.size() < Input_Size; ++page) {
            make_preview(preview, 300, 200, page, rng);
            out.insert(out.end(), preview.begin(), preview.end());
        }
        out.resize(Input_Size);
        return out;
    }();
    return bytes;
}

// Page records, previews and session records in the order and proportions of a document file: per page one
// preview and one page record.
const std::vector<uint8_t>& mixed_bytes()
{
    static std::vector<uint8_t> bytes = [] {
        std::mt19937 rng(5);
        std::vector<uint8_t> preview;
        const auto& pages = page_bytes();
        std::vector<uint8_t> out;
        out.reserve(Input_Size + (1 << 21));
        size_t at = 0;
        std::vector<uint8_t> session(389, 0);
        const std::string author = "Tester  우리 가족 여행 2024 DivIvivad Document";
        std::memcpy(session.data() + 1, author.data(), author.size());
        out.insert(out.end(), session.begin(), session.end());
        for (int page = 0; out.size() < Input_Size; ++page) {
            make_preview(preview, 300, 200, page, rng);
            out.insert(out.end(), preview.begin(), preview.end());
            const size_t n = std::min(sizeof(TPxPage), pages.size() - at);
            out.insert(out.end(), pages.begin() + static_cast<long>(at),
                       pages.begin() + static_cast<long>(at + n));
            at = (at + n) % pages.size();
        }
        out.resize(Input_Size);
        return out;
    }();
    return bytes;
}

const std::vector<uint8_t>& input(int64_t which)
{
    return which == 0 ? page_bytes() : which == 1 ? mixed_bytes() : preview_bytes();
}

std::vector<uint8_t> lzh_code(int64_t which)
{
    TMemoryStream in(input(which)), out;
    TLZH lzh;
    lzh.InStream = &in;
    lzh.OutStream = &out;
    lzh.Compress(static_cast<int32_t>(Input_Size));
    return out.Bytes();
}

void BM_Lzh_Encode(benchmark::State& state)
{
    const auto& src = input(state.range(0));
    size_t code = 0;
    for (auto _ : state) {
        TMemoryStream in(src), out;
        TLZH lzh;
        lzh.InStream = &in;
        lzh.OutStream = &out;
        code = static_cast<size_t>(lzh.Compress(static_cast<int32_t>(src.size())));
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
    state.counters["ratio%"] = 100.0 * static_cast<double>(code) / static_cast<double>(src.size());
}

void BM_Lzh_Decode(benchmark::State& state)
{
    const std::vector<uint8_t> code = lzh_code(state.range(0));
    for (auto _ : state) {
        TMemoryStream in(code), out;
        TLZH lzh;
        lzh.InStream = &in;
        lzh.OutStream = &out;
        if (lzh.Decompress() != static_cast<int32_t>(Input_Size))
            state.SkipWithError("LZHUF round trip failed");
        benchmark::DoNotOptimize(out.Memory());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Input_Size));
}

void BM_Rle_Encode(benchmark::State& state)
{
    const auto& src = input(state.range(0));
    std::vector<uint8_t> dst(static_cast<size_t>(Rle_Encode_Bound(static_cast<int64_t>(src.size()))));
    int32_t n = 0;
    for (auto _ : state) {
        n = Rle_Encode(src.data(), dst.data(), static_cast<int32_t>(src.size()),
                       static_cast<int64_t>(dst.size()));
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
    state.counters["ratio%"] = 100.0 * n / static_cast<double>(src.size());
}

void BM_Rle_Decode(benchmark::State& state)
{
    const auto& src = input(state.range(0));
    std::vector<uint8_t> code(static_cast<size_t>(Rle_Encode_Bound(static_cast<int64_t>(src.size()))));
    const int32_t n = Rle_Encode(src.data(), code.data(), static_cast<int32_t>(src.size()),
                                 static_cast<int64_t>(code.size()));
    std::vector<uint8_t> out(src.size());
    for (auto _ : state) {
        if (Rle_Decode(code.data(), out.data(), n, static_cast<int64_t>(out.size())) !=
            static_cast<int32_t>(src.size()))
            state.SkipWithError("run-length round trip failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void BM_Zlib_Compress6(benchmark::State& state)
{
    const auto& src = input(state.range(0));
    std::vector<uint8_t> dst(compressBound(src.size()));
    uLongf len = 0;
    for (auto _ : state) {
        len = dst.size();
        compress2(dst.data(), &len, src.data(), src.size(), 6);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
    state.counters["ratio%"] = 100.0 * static_cast<double>(len) / static_cast<double>(src.size());
}

void BM_Zlib_Uncompress(benchmark::State& state)
{
    const auto& src = input(state.range(0));
    std::vector<uint8_t> code(compressBound(src.size()));
    uLongf len = code.size();
    compress2(code.data(), &len, src.data(), src.size(), 6);
    std::vector<uint8_t> out(src.size());
    for (auto _ : state) {
        uLongf out_len = out.size();
        if (uncompress(out.data(), &out_len, code.data(), len) != Z_OK)
            state.SkipWithError("zlib round trip failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

BENCHMARK(BM_Lzh_Encode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzh_Decode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rle_Encode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rle_Decode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib_Compress6)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib_Uncompress)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per run so that the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> Time;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                Time[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    page_bytes(); // made once, outside the timings
    mixed_bytes();
    preview_bytes();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto speed = [&](const char* ours, const char* ref) {
        auto a = reporter.Time.find(ours), b = reporter.Time.find(ref);
        if (a == reporter.Time.end() || b == reporter.Time.end() || a->second <= 0)
            return;
        std::printf("%-16s / %-18s speed ratio: %.3f\n", ours + 3, ref + 3, b->second / a->second);
    };
    for (const char* arg : {"/0", "/1", "/2"}) {
        std::printf("\nSpeed relative to zlib on the same %zu bytes of %s (1.0 = as fast as zlib):\n",
                    Input_Size,
                    arg[1] == '0'   ? "page records"
                    : arg[1] == '1' ? "mixed record data"
                                    : "page previews");
        const std::string a = arg;
        speed(("BM_Lzh_Encode" + a).c_str(), ("BM_Zlib_Compress6" + a).c_str());
        speed(("BM_Lzh_Decode" + a).c_str(), ("BM_Zlib_Uncompress" + a).c_str());
        speed(("BM_Rle_Encode" + a).c_str(), ("BM_Zlib_Compress6" + a).c_str());
        speed(("BM_Rle_Decode" + a).c_str(), ("BM_Zlib_Uncompress" + a).c_str());
    }
    benchmark::Shutdown();
    return 0;
}
