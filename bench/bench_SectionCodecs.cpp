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

// Page records, previews and session records in the order and proportions of a document file: per page one
// 240 x 160 preview of photo-like content and one page record.
const std::vector<uint8_t>& mixed_bytes()
{
    static std::vector<uint8_t> bytes = [] {
        std::mt19937 rng(5);
        const int w = 240, h = 160;
        std::vector<uint8_t> preview(54 + w * h * 4, 0);
        preview[0] = 'B';
        preview[1] = 'M';
        const auto& pages = page_bytes();
        std::vector<uint8_t> out;
        out.reserve(Input_Size + (1 << 21));
        size_t at = 0;
        std::vector<uint8_t> session(389, 0);
        const std::string author = "Tester  우리 가족 여행 2024 DivIvivad Document";
        std::memcpy(session.data() + 1, author.data(), author.size());
        out.insert(out.end(), session.begin(), session.end());
        for (int page = 0; out.size() < Input_Size; ++page) {
            // A photo page: smooth gradients with sensor noise, a white frame and a caption band.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    uint8_t* p = &preview[54 + (y * w + x) * 4];
                    const bool frame = x < 8 || x >= w - 8 || y < 8 || y >= h - 24;
                    const int n = static_cast<int>(rng() % 9) - 4;
                    p[0] = frame ? 255 : static_cast<uint8_t>(std::clamp(x / 2 + page * 7 + n, 0, 255));
                    p[1] = frame ? 255 : static_cast<uint8_t>(std::clamp(y + page * 3 + n, 0, 255));
                    p[2] = frame ? 255 : static_cast<uint8_t>(std::clamp((x + y) / 3 + n, 0, 255));
                    p[3] = 255;
                }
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
    return which == 0 ? page_bytes() : mixed_bytes();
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

BENCHMARK(BM_Lzh_Encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzh_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rle_Encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rle_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib_Compress6)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib_Uncompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto speed = [&](const char* ours, const char* ref) {
        auto a = reporter.Time.find(ours), b = reporter.Time.find(ref);
        if (a == reporter.Time.end() || b == reporter.Time.end() || a->second <= 0)
            return;
        std::printf("%-16s / %-18s speed ratio: %.3f\n", ours + 3, ref + 3, b->second / a->second);
    };
    for (const char* arg : {"/0", "/1"}) {
        std::printf("\nSpeed relative to zlib on the same %zu bytes of %s (1.0 = as fast as zlib):\n",
                    Input_Size, arg[1] == '0' ? "page records" : "mixed record data");
        const std::string a = arg;
        speed(("BM_Lzh_Encode" + a).c_str(), ("BM_Zlib_Compress6" + a).c_str());
        speed(("BM_Lzh_Decode" + a).c_str(), ("BM_Zlib_Uncompress" + a).c_str());
        speed(("BM_Rle_Encode" + a).c_str(), ("BM_Zlib_Compress6" + a).c_str());
        speed(("BM_Rle_Decode" + a).c_str(), ("BM_Zlib_Uncompress" + a).c_str());
    }
    benchmark::Shutdown();
    return 0;
}
