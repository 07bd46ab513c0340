// The unpacking of a real-sized package (133 MiB in 14 files: machine code, a model of incompressible
// weights, text, structured data) beside bsdtar -xf of the same file into an empty folder, each run into a
// fresh target and timed by the wall clock from the call (or the spawn) to the last file written: the 7z
// package through RMBG_Extract_7z, the zip package through Zip_Extract. The packages are made at start in a
// temporary folder: with p7zip when it is installed (7z: the x86 filter and LZMA2 in several solid blocks;
// zip: deflate for the text, LZMA for the rest), else with libarchive's writer (7z: LZMA2 in one block; zip:
// deflate), which the first line says.
#include <benchmark/benchmark.h>

#include "../tests/foundation/corpus/Corpus_Archives.h"
#include "VCL_Helper_Zip.h"
#include "VCL_RemoveBG.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Structured records (ids, counters, a few names): what a model's tables and indexes look like.
std::string records(size_t n, uint32_t seed)
{
    static const char* const names[] = {"conv", "bias", "norm", "attn", "proj", "mask"};
    std::string out;
    out.reserve(n + 64);
    for (uint32_t i = 0; out.size() < n; ++i) {
        const uint32_t r = corpus::next(seed);
        out += names[r % 6];
        out += char(0);
        for (int b = 0; b < 4; ++b)
            out += char((i >> (8 * b)) & 0xFF);
        out += char(r & 0x0F);
        out += std::string(size_t(r % 7), char(0));
    }
    out.resize(n);
    return out;
}

struct Package
{
    fs::path dir, src, seven, zip;
    int64_t bytes = 0;
    std::string how;
};

bool run(const std::vector<std::string>& args, const fs::path& cwd = {})
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool on_path(const char* tool)
{
    return run({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"});
}

void write_with_libarchive(const Package& p, const std::vector<std::string>& names, bool seven)
{
    archive* a = archive_write_new();
    if (seven) {
        archive_write_set_format_7zip(a);
        archive_write_set_format_option(a, "7zip", "compression", "lzma2");
    } else {
        archive_write_set_format_zip(a);
        archive_write_set_format_option(a, "zip", "compression", "deflate");
    }
    archive_write_open_filename(a, (seven ? p.seven : p.zip).c_str());
    std::vector<char> buf(1 << 20);
    for (const std::string& name : names) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, la_int64_t(fs::file_size(p.src / name)));
        archive_write_header(a, e);
        std::ifstream in(p.src / name, std::ios::binary);
        while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0)
            archive_write_data(a, buf.data(), size_t(in.gcount()));
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

Package& package()
{
    static Package p = [] {
        Package q;
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t == '/' ? t : "/tmp") + "/qn_bench_unpack_XXXXXX";
        q.dir = mkdtemp(tmpl.data());
        q.src = q.dir / "src";
        const size_t mib = size_t(1) << 20;
        // Base names differ: the zip is unpacked flat.
        const std::vector<std::pair<std::string, std::string>> files = {
            {"rmbg", corpus::code(32 * mib, 1)},
            {"lib/libonnx.so", corpus::code(12 * mib, 2)},
            {"lib/libimage.so", corpus::code(8 * mib, 3)},
            {"lib/libcore.so", corpus::code(4 * mib, 4)},
            {"models/weights.onnx", corpus::noise(40 * mib, 5)},
            {"models/head.onnx", corpus::noise(8 * mib, 6)},
            {"models/tables.bin", records(12 * mib, 7)},
            {"models/index.bin", records(4 * mib, 8)},
            {"models/labels.txt", corpus::text(60000, "label")},
            {"docs/readme.txt", corpus::text(30000, "readme")},
            {"docs/licence.txt", corpus::text(30000, "licence")},
            {"docs/changes.txt", corpus::text(20000, "change")},
            {"share/vocab.txt", corpus::text(40000, "vocab")},
            {"share/small.bin", corpus::noise(mib, 9)},
        };
        std::vector<std::string> names, texts, others;
        for (const auto& [name, data] : files) {
            fs::create_directories((q.src / name).parent_path());
            std::ofstream(q.src / name, std::ios::binary) << data;
            q.bytes += int64_t(data.size());
            names.push_back(name);
            (name.size() > 4 && name.substr(name.size() - 4) == ".txt" ? texts : others).push_back(name);
        }
        q.seven = q.dir / "package.7z";
        q.zip = q.dir / "package.zip";
        if (on_path("7z")) {
            std::vector<std::string> a = {"7z",      "a",    "-t7z", "-m0=BCJ", "-m1=LZMA2:d=16m",
                                          "-ms=32m", q.seven};
            a.insert(a.end(), names.begin(), names.end());
            std::vector<std::string> d = {"7z", "a", "-tzip", "-mm=Deflate", q.zip};
            d.insert(d.end(), texts.begin(), texts.end());
            std::vector<std::string> l = {"7z", "a", "-tzip", "-mm=LZMA", "-mx=5", q.zip};
            l.insert(l.end(), others.begin(), others.end());
            if (run(a, q.src) && run(d, q.src) && run(l, q.src))
                q.how = "p7zip (7z: x86 filter + LZMA2, solid blocks of 32 MiB; zip: deflate + LZMA)";
        }
        if (q.how.empty()) {
            fs::remove(q.seven);
            fs::remove(q.zip);
            write_with_libarchive(q, names, true);
            write_with_libarchive(q, names, false);
            q.how = "libarchive's writer (7z: LZMA2, one block; zip: deflate)";
        }
        std::printf("package: %.0f MiB in %zu files; 7z %.1f MiB, zip %.1f MiB, made by %s\n",
                    double(q.bytes) / mib, files.size(), double(fs::file_size(q.seven)) / mib,
                    double(fs::file_size(q.zip)) / mib, q.how.c_str());
        std::fflush(stdout);
        return q;
    }();
    return p;
}

struct Cleanup
{
    ~Cleanup()
    {
        std::error_code ec;
        if (!package().dir.empty())
            fs::remove_all(package().dir, ec);
    }
};

enum class Way
{
    Ours7z,
    OursZip,
    Bsdtar7z,
    BsdtarZip
};

// One unpack into a fresh folder, in seconds; -1 when it failed. The folder is removed after the clock.
double unpack_once(Way way)
{
    Package& p = package();
    static int n = 0;
    const fs::path target = p.dir / ("out_" + std::to_string(++n));
    bool ok = false;
    const bool bsdtar = way == Way::Bsdtar7z || way == Way::BsdtarZip;
    if (bsdtar)
        fs::create_directories(target); // bsdtar -C needs it; ours makes its own
    const auto t0 = Clock::now();
    switch (way) {
    case Way::Ours7z:
        ok = VCL_RemoveBG::RMBG_Extract_7z(p.seven.string(), target.string(), nullptr, nullptr);
        break;
    case Way::OursZip:
        ok = Zip_Extract(p.zip.string(), target.string());
        break;
    case Way::Bsdtar7z:
    case Way::BsdtarZip:
        ok = run({"bsdtar", "-xf", (way == Way::Bsdtar7z ? p.seven : p.zip).string(), "-C", target.string()});
        break;
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::error_code ec;
    fs::remove_all(target, ec);
    return ok ? s : -1;
}

void BM_Unpack(benchmark::State& state, Way way)
{
    for (auto _ : state) {
        const double s = unpack_once(way);
        if (s < 0) {
            state.SkipWithError("the unpack failed");
            break;
        }
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * package().bytes);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

} // namespace

BENCHMARK_CAPTURE(BM_Unpack, RMBG_Extract_7z, Way::Ours7z)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Unpack, bsdtar_7z, Way::Bsdtar7z)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Unpack, Zip_Extract, Way::OursZip)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Unpack, bsdtar_zip, Way::BsdtarZip)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// After the table, interleaved rounds (--ratio_rounds=N, 5 unless told) give the ratio of each of ours to
// bsdtar on the same file, the order alternating so that neither always runs on the other's page cache.
int main(int argc, char** argv)
{
    int rounds = 5;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--ratio_rounds=", 15) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 15));
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        }
    Cleanup cleanup;
    package();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const struct
    {
        const char* ours;
        Way ours_way, theirs_way;
    } pairs[] = {{"RMBG_Extract_7z", Way::Ours7z, Way::Bsdtar7z},
                 {"Zip_Extract", Way::OursZip, Way::BsdtarZip}};
    const double mib = double(package().bytes) / (1 << 20);
    int failed = 0;
    for (const auto& pair : pairs) {
        std::vector<double> ours, theirs, ratio;
        for (int r = 0; r < rounds; ++r) {
            const double a = unpack_once(r % 2 ? pair.theirs_way : pair.ours_way);
            const double b = unpack_once(r % 2 ? pair.ours_way : pair.theirs_way);
            const double o = r % 2 ? b : a, t = r % 2 ? a : b;
            if (o < 0 || t < 0) {
                std::printf("%s, round %d: an unpack failed\n", pair.ours, r + 1);
                ++failed;
                break;
            }
            ours.push_back(o);
            theirs.push_back(t);
            ratio.push_back(o / t);
        }
        if (ratio.empty())
            continue;
        std::printf("%s %.0f ms (%.0f MiB/s), bsdtar -xf %.0f ms (%.0f MiB/s); time ratio %.3f, median of %d "
                    "interleaved rounds (rounds %.3f..%.3f; goal <= 1.1)\n",
                    pair.ours, 1000 * median(ours), mib / median(ours), 1000 * median(theirs),
                    mib / median(theirs), median(ratio), int(ratio.size()),
                    *std::min_element(ratio.begin(), ratio.end()),
                    *std::max_element(ratio.begin(), ratio.end()));
    }
    return failed ? 1 : 0;
}
