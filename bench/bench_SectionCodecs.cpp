// Throughput of the document file's section codecs (LZHUF and run-length, both directions) on 16 MB of page
// records (argument 0), on 16 MB of mixed record data (argument 1: what a saved photo book codes with LZHUF
// besides its page records, that is page previews (32-bit file images of photo pages) and session records,
// in the proportions of the file; photo blocks are stored as they are and never coded), on 16 MB of made-up
// page previews (argument 2), and on the previews the editor makes of a 100-page book of camera-like
// 12-megapixel photos, each coded as its own section as the file holds them (argument 3, the customer's
// work), beside zlib compress2 level 6 and uncompress on the same bytes. The ratios printed at the end are
// what is read, each the median over rounds that run the two sides alternately: the LZHUF coder is meant to
// run at least half as fast as zlib's deflate and its decoder at least 0.3 times as fast as inflate.
#include "Bench_Book.h"
#include "Bench_Camera.h"
#include "Classes.h"
#include "Qvr_Codecs.h"
#include "VCL_DivIvivad_Base.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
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

// The previews the editor makes of a 100-page book, two camera-like 12-megapixel photos a page (32 photos,
// paired differently on each page): each page is shown, its preview made as the page bar makes it, and kept
// as the file image the document file codes.
const std::vector<std::vector<uint8_t>>& editor_previews()
{
    static std::vector<std::vector<uint8_t>> previews = [] {
        QTemporaryDir dir;
        std::vector<String> photos;
        for (uint32_t n = 1; n <= 32; ++n) {
            TBitmap* photo = Bench_Camera_Photo(4000, 3000, n);
            const String f = dir.filePath(QString("IMG_%1.JPG").arg(n, 4, 10, QChar('0'))).toStdString();
            Bench_Camera_Save(photo, f, n);
            Bmp_Free(photo);
            photos.push_back(f);
        }
        auto ed = Bench_Editor_Make(dir);
        TDivIvivad& cv = *ed->OV;
        cv.Doc_New(false);
        Doc_Init(*Doc_Current);
        constexpr int Pages = 100;
        for (int i = 0; i < Pages; ++i) {
            TPxPage& p = Doc_Current->Pages[i];
            Page_Init(p, true);
            p.Attr = i == 0 ? ppaCoverSingle : ppaPageSingle;
            p.Size = TPxPageSize{unInch, {}, 6, 4, 300};
            Bench_Place_Photo(cv, p, photos[size_t(i % 32)], 0);
            Bench_Place_Photo(cv, p, photos[size_t((i * 5 + 11) % 32)], 1);
        }
        Doc_Current->Info.PageCount = Pages;
        std::vector<std::vector<uint8_t>> out;
        for (int i = 0; i < Pages; ++i) {
            cv.Page_Show(i, false, 1);
            TBitmap* thumb = nullptr;
            cv.Page_Thumb(TPoint{cv.PreviewDim, cv.PreviewDim}, thumb);
            if (!thumb)
                continue;
            // The file image: a 54-byte header and 32-bit pixels, rows from the bottom.
            const int32_t w = thumb->Width(), h = thumb->Height();
            const uint32_t data = uint32_t(w) * uint32_t(h) * 4;
            std::vector<uint8_t> img(54 + data, 0);
            const auto w32 = [&](size_t at, uint32_t v) { std::memcpy(&img[at], &v, 4); };
            img[0] = 'B';
            img[1] = 'M';
            w32(2, 54 + data);
            w32(10, 54);
            w32(14, 40);
            w32(18, uint32_t(w));
            w32(22, uint32_t(h));
            img[26] = 1;
            img[28] = 32;
            w32(34, data);
            for (int32_t y = 0; y < h; ++y)
                std::memcpy(&img[54 + size_t(h - 1 - y) * size_t(w) * 4], thumb->ScanLine(y), size_t(w) * 4);
            out.push_back(std::move(img));
            delete thumb;
        }
        return out;
    }();
    return previews;
}

// The sections a benchmark codes: one of 16 MB, or the editor's previews one by one.
using Sections = std::vector<std::vector<uint8_t>>;

const Sections& input(int64_t which)
{
    static const Sections pages{page_bytes()}, mixed{mixed_bytes()}, made{preview_bytes()};
    return which == 0 ? pages : which == 1 ? mixed : which == 2 ? made : editor_previews();
}

size_t input_bytes(int64_t which)
{
    size_t n = 0;
    for (const auto& s : input(which))
        n += s.size();
    return n;
}

std::vector<uint8_t> lzh_code(const std::vector<uint8_t>& src)
{
    TMemoryStream in(src), out;
    TLZH lzh;
    lzh.InStream = &in;
    lzh.OutStream = &out;
    lzh.Compress(static_cast<int32_t>(src.size()));
    return out.Bytes();
}

// One run of each coder over argument which's sections, made ready outside the timing: the benchmarks below
// run it and so does the interleaved comparison after them. A job returns the size it coded to, or -1 when
// the round trip failed.
using Job = std::function<int64_t()>;

Job lzh_encode_job(int64_t which)
{
    return [&srcs = input(which)] {
        int64_t total = 0;
        for (const auto& src : srcs) {
            TMemoryStream in(src), out;
            TLZH lzh;
            lzh.InStream = &in;
            lzh.OutStream = &out;
            const int64_t n = lzh.Compress(static_cast<int32_t>(src.size()));
            benchmark::DoNotOptimize(out.Memory());
            if (n < 0)
                return int64_t(-1);
            total += n;
        }
        return total;
    };
}

Job lzh_decode_job(int64_t which)
{
    // The code streams are made once, as zlib's input is; the decoder reads them where they lie.
    auto ins = std::make_shared<std::vector<std::pair<std::unique_ptr<TMemoryStream>, size_t>>>();
    for (const auto& src : input(which))
        ins->emplace_back(std::make_unique<TMemoryStream>(lzh_code(src)), src.size());
    return [ins] {
        for (auto& [in, size] : *ins) {
            in->Seek(0, soBeginning);
            TMemoryStream out;
            TLZH lzh;
            lzh.InStream = in.get();
            lzh.OutStream = &out;
            if (lzh.Decompress() != static_cast<int32_t>(size))
                return int64_t(-1);
            benchmark::DoNotOptimize(out.Memory());
        }
        return int64_t(0);
    };
}

Job rle_encode_job(int64_t which)
{
    auto dst = std::make_shared<std::vector<uint8_t>>();
    for (const auto& src : input(which))
        dst->resize(std::max(dst->size(), size_t(Rle_Encode_Bound(int64_t(src.size())))));
    return [&srcs = input(which), dst] {
        int64_t total = 0;
        for (const auto& src : srcs) {
            const int64_t n = Rle_Encode(src.data(), dst->data(), static_cast<int32_t>(src.size()),
                                         static_cast<int64_t>(dst->size()));
            benchmark::DoNotOptimize(dst->data());
            if (n < 0)
                return int64_t(-1);
            total += n;
        }
        return total;
    };
}

Job rle_decode_job(int64_t which)
{
    auto codes = std::make_shared<Sections>();
    size_t most = 0;
    for (const auto& src : input(which)) {
        std::vector<uint8_t> code(static_cast<size_t>(Rle_Encode_Bound(static_cast<int64_t>(src.size()))));
        code.resize(static_cast<size_t>(Rle_Encode(src.data(), code.data(), static_cast<int32_t>(src.size()),
                                                   static_cast<int64_t>(code.size()))));
        codes->push_back(std::move(code));
        most = std::max(most, src.size());
    }
    auto out = std::make_shared<std::vector<uint8_t>>(most);
    return [&srcs = input(which), codes, out] {
        for (size_t i = 0; i < codes->size(); ++i) {
            const auto& code = (*codes)[i];
            if (Rle_Decode(code.data(), out->data(), static_cast<int32_t>(code.size()),
                           static_cast<int64_t>(out->size())) != static_cast<int32_t>(srcs[i].size()))
                return int64_t(-1);
            benchmark::DoNotOptimize(out->data());
        }
        return int64_t(0);
    };
}

Job zlib_compress_job(int64_t which)
{
    auto dst = std::make_shared<std::vector<uint8_t>>();
    for (const auto& src : input(which))
        dst->resize(std::max<size_t>(dst->size(), compressBound(src.size())));
    return [&srcs = input(which), dst] {
        int64_t total = 0;
        for (const auto& src : srcs) {
            uLongf len = dst->size();
            if (compress2(dst->data(), &len, src.data(), src.size(), 6) != Z_OK)
                return int64_t(-1);
            benchmark::DoNotOptimize(dst->data());
            total += static_cast<int64_t>(len);
        }
        return total;
    };
}

Job zlib_uncompress_job(int64_t which)
{
    auto codes = std::make_shared<Sections>();
    size_t most = 0;
    for (const auto& src : input(which)) {
        std::vector<uint8_t> code(compressBound(src.size()));
        uLongf len = code.size();
        compress2(code.data(), &len, src.data(), src.size(), 6);
        code.resize(len);
        codes->push_back(std::move(code));
        most = std::max(most, src.size());
    }
    auto out = std::make_shared<std::vector<uint8_t>>(most);
    return [&srcs = input(which), codes, out] {
        for (size_t i = 0; i < codes->size(); ++i) {
            uLongf out_len = srcs[i].size();
            if (uncompress(out->data(), &out_len, (*codes)[i].data(), (*codes)[i].size()) != Z_OK)
                return int64_t(-1);
            benchmark::DoNotOptimize(out->data());
        }
        return int64_t(0);
    };
}

// The benchmarks by name, and the pairs whose speed ratio is printed after the table.
const struct
{
    const char* Name;
    Job (*Make)(int64_t);
    const char* Failure;
    bool Ratio; // the job's result is a coded size
} Jobs[] = {
    {"BM_Lzh_Encode", lzh_encode_job, "LZHUF coding failed", true},
    {"BM_Lzh_Decode", lzh_decode_job, "LZHUF round trip failed", false},
    {"BM_Rle_Encode", rle_encode_job, "run-length coding failed", true},
    {"BM_Rle_Decode", rle_decode_job, "run-length round trip failed", false},
    {"BM_Zlib_Compress6", zlib_compress_job, "zlib coding failed", true},
    {"BM_Zlib_Uncompress", zlib_uncompress_job, "zlib round trip failed", false},
};
const struct
{
    const char *Ours, *Ref;
} Pairs[] = {
    {"BM_Lzh_Encode", "BM_Zlib_Compress6"},
    {"BM_Lzh_Decode", "BM_Zlib_Uncompress"},
    {"BM_Rle_Encode", "BM_Zlib_Compress6"},
    {"BM_Rle_Decode", "BM_Zlib_Uncompress"},
};

Job make_job(const std::string& name, int64_t which)
{
    for (const auto& j : Jobs)
        if (name == j.Name)
            return j.Make(which);
    return {};
}

void BM_Job(benchmark::State& state, int job)
{
    const auto& j = Jobs[job];
    const Job run = j.Make(state.range(0));
    int64_t n = 0;
    for (auto _ : state)
        if ((n = run()) < 0)
            state.SkipWithError(j.Failure);
    const size_t bytes = input_bytes(state.range(0));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    if (j.Ratio)
        state.counters["ratio%"] = 100.0 * static_cast<double>(n) / static_cast<double>(bytes);
}

// Keeps the names of the benchmarks that ran, so that the comparison after the table covers the same ones.
class RanReporter : public benchmark::ConsoleReporter
{
public:
    std::set<std::string> Ran;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                Ran.insert(r.benchmark_name());
        ConsoleReporter::ReportRuns(runs);
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// Runs ours and ref alternately, each for about 100 ms a round, and prints the median of the rounds' speed
// ratios: a load on the machine that comes and goes falls on both sides of a round alike.
void compare(const std::string& ours, const std::string& ref, int64_t which, int rounds)
{
    const Job a = make_job(ours, which), b = make_job(ref, which);
    const auto time = [](const Job& job, int times) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < times; ++i)
            if (job() < 0)
                return -1.0;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
               times;
    };
    const double wa = time(a, 1), wb = time(b, 1); // warm-up, and the count per round
    if (wa <= 0 || wb <= 0) {
        std::printf("%-16s / %-18s failed\n", ours.c_str() + 3, ref.c_str() + 3);
        return;
    }
    const int na = std::max(1, static_cast<int>(100 / wa)), nb = std::max(1, static_cast<int>(100 / wb));
    std::vector<double> ta, tb, ratio;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which side goes first, so that neither always follows the other's cache traffic.
        const double x = r % 2 ? time(b, nb) : time(a, na);
        const double y = r % 2 ? time(a, na) : time(b, nb);
        ta.push_back(r % 2 ? y : x);
        tb.push_back(r % 2 ? x : y);
        ratio.push_back(tb.back() / ta.back());
    }
    std::printf("%-16s / %-18s speed ratio: %.3f  (median of %d interleaved rounds, %.1f ms / %.1f ms; "
                "rounds %.3f..%.3f)\n",
                ours.c_str() + 3, ref.c_str() + 3, median(ratio), rounds, median(ta), median(tb),
                *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
}

} // namespace

// --ratio_rounds=N sets the rounds of the interleaved comparison (9 unless told).
int main(int argc, char** argv)
{
    int rounds = 9;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--ratio_rounds=", 15) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 15));
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    page_bytes(); // made once, outside the timings
    mixed_bytes();
    preview_bytes();
    for (int j = 0; j < static_cast<int>(std::size(Jobs)); ++j)
        benchmark::RegisterBenchmark(Jobs[j].Name, BM_Job, j)
            ->Arg(0)
            ->Arg(1)
            ->Arg(2)
            ->Arg(3)
            ->Unit(benchmark::kMillisecond);
    RanReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* arg : {"/0", "/1", "/2", "/3"}) {
        if (!reporter.Ran.count("BM_Lzh_Decode" + std::string(arg)) &&
            !reporter.Ran.count("BM_Lzh_Encode" + std::string(arg)))
            continue;
        std::printf("\nSpeed relative to zlib on the same %zu bytes of %s (1.0 = as fast as zlib):\n",
                    input_bytes(arg[1] - '0'),
                    arg[1] == '0'   ? "page records"
                    : arg[1] == '1' ? "mixed record data"
                    : arg[1] == '2' ? "made-up page previews"
                                    : "the editor's previews of a 100-page book of camera photos, one "
                                      "section each");
        for (const auto& p : Pairs)
            if (reporter.Ran.count(p.Ours + std::string(arg)) && reporter.Ran.count(p.Ref + std::string(arg)))
                compare(p.Ours, p.Ref, arg[1] - '0', rounds);
    }
    benchmark::Shutdown();
    return 0;
}
