// Save and load of whole documents beside a plain copy of the same bytes (cp, then sync of the copy): a
// 24-page photo book with 48 photos (12-megapixel JPEG blocks of camera size) and a 100-page document of page
// records. Page sections are coded and decoded on all cores; the share of the save spent in the LZHUF coder
// is printed from a one-thread run of the coder over the same page records.
#include "Qvr_File.h"
#include "Qvr_File_Private.h"
#include "VCL_DivIvivad_Base.h"
#include "VCL_JpegTurbo.h"
#include "VCL_ObjFileDB.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

struct FreeDoc
{
    void operator()(TPxDoc* d) const { ::operator delete(d); }
};

std::vector<uint8_t> photo(int w, int h, int seed)
{
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(w, h);
    // Gradients with sensor-like noise, so that the blocks have the size of camera photos (a few MB).
    uint32_t noise = 12345u + static_cast<uint32_t>(seed);
    for (int y = 0; y < h; ++y) {
        uint8_t* r = b.ScanLine(y);
        for (int x = 0; x < w; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = static_cast<int>(noise >> 27) - 16;
            r[x * 4] = static_cast<uint8_t>(std::clamp((x >> 4) + seed + n, 0, 255));
            r[x * 4 + 1] = static_cast<uint8_t>(std::clamp((y >> 4) * 3 + seed + n, 0, 255));
            r[x * 4 + 2] = static_cast<uint8_t>(std::clamp(((x ^ y) >> 5) + seed * 5 + n, 0, 255));
            r[x * 4 + 3] = 255;
        }
    }
    TMemoryStream s;
    Jpg_Encode(b, s, 90);
    return s.Bytes();
}

struct Fixture
{
    std::unique_ptr<TPxDoc, FreeDoc> doc{static_cast<TPxDoc*>(::operator new(sizeof(TPxDoc)))};
    TObjFileDB store;
    std::string file;

    Fixture(int pages, int photos, const char* name)
    {
        if (!Doc_Current)
            Doc_Model_Start();
        file = (std::filesystem::temp_directory_path() / name).string();
        Doc_Init(*doc);
        doc->Info.PageCount = pages;
        std::vector<uint8_t> jpeg = photos > 0 ? photo(4000, 3000, 1) : std::vector<uint8_t>();
        for (int i = 0; i < photos; ++i) {
            jpeg[jpeg.size() / 2] = static_cast<uint8_t>(i); // distinct blocks of the same size
            TMemoryStream s(jpeg);
            store.Add_Raw(i + 1, "photo" + std::to_string(i) + ".jpg", fmtJpg, &s, nullptr);
        }
        for (int p = 0; p < pages; ++p) {
            TPxPage& page = doc->Pages[p];
            page.Name.Set("Page " + std::to_string(p + 1));
            page.ObjCount = 12;
            for (int o = 0; o < 12; ++o) {
                TPxObj& obj = page.Objs[o];
                obj.Visible = 1;
                obj.Attr = o % 3 == 0 ? paImgS : o % 3 == 1 ? paText : paPoly4;
                obj.Pts.Count = 4 + o;
                for (int k = 0; k < obj.Pts.Count; ++k)
                    obj.Pts.Pt[k] = TFloatPoint{float(k * o) * 0.1f, float(p) * 0.05f + k};
                obj.Pos = TFloatPoint{float(o), float(p)};
            }
            if (photos > 0) {
                page.Objs[0].PiPs[0].ImgID = (2 * p) % photos + 1;
                page.Objs[3].PiPs[0].ImgID = (2 * p + 1) % photos + 1;
            }
        }
    }
    ~Fixture() { std::filesystem::remove(file); }
};

Fixture& book()
{
    static Fixture f(24, 48, "bench_book.qvr");
    return f;
}
Fixture& hundred()
{
    static Fixture f(100, 0, "bench_100.qvr");
    return f;
}

void save(benchmark::State& state, Fixture& f)
{
    for (auto _ : state)
        if (!Qvr_Save(f.file, *f.doc, f.store, true, nullptr, 2, nullptr, nullptr))
            state.SkipWithError("save failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(f.file)));
}

// The same save with the page sections coded on one thread: the LZHUF share is lzh_pages over this.
void save_one_thread(benchmark::State& state, Fixture& f)
{
    Qvr_Set_Threads(1);
    save(state, f);
    Qvr_Set_Threads(0);
}

void load(benchmark::State& state, Fixture& f)
{
    Qvr_Save(f.file, *f.doc, f.store, true, nullptr, 2, nullptr, nullptr);
    std::unique_ptr<TPxDoc, FreeDoc> back{static_cast<TPxDoc*>(::operator new(sizeof(TPxDoc)))};
    Doc_Init(*back);
    TObjFileDB store;
    uint8_t kind;
    for (auto _ : state)
        if (!Qvr_Load(f.file, *back, store, 0, kind, nullptr, nullptr, nullptr))
            state.SkipWithError("load failed");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(f.file)));
}

void copy(benchmark::State& state, Fixture& f)
{
    Qvr_Save(f.file, *f.doc, f.store, true, nullptr, 2, nullptr, nullptr);
    const std::string to = f.file + ".copy";
    const std::string cmd = "cp '" + f.file + "' '" + to + "' && sync '" + to + "'";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("cp failed");
    std::filesystem::remove(to);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(f.file)));
}

// One thread of the LZHUF coder over the document's page records: what a one-thread save spends coding.
void lzh_pages(benchmark::State& state, Fixture& f)
{
    std::vector<uint8_t> code;
    for (auto _ : state)
        for (int p = 0; p < f.doc->Info.PageCount; ++p)
            qvr::Encode_Section(2, reinterpret_cast<const uint8_t*>(&f.doc->Pages[p]), sizeof(TPxPage), code);
    state.SetBytesProcessed(state.iterations() * f.doc->Info.PageCount *
                            static_cast<int64_t>(sizeof(TPxPage)));
}

BENCHMARK_CAPTURE(save, photo_book_24p_48photos, book())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(load, photo_book_24p_48photos, book())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(copy, photo_book_24p_48photos, book())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(save, pages_100, hundred())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(load, pages_100, hundred())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(copy, pages_100, hundred())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(save_one_thread, pages_100, hundred())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(save_one_thread, photo_book_24p_48photos, book())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(lzh_pages, photo_book_24p_one_thread, book())->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(lzh_pages, pages_100_one_thread, hundred())->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
