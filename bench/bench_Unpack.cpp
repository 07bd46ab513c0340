// The unpacking of two real-sized packages beside bsdtar -xf of the same file into an empty folder, each run
// into a fresh target and timed by the wall clock from the call (or the spawn) to the last file written: the
// 7z package through RMBG_Extract_7z, the zip package through Zip_Extract. "large" is 133 MiB in 14 files
// (machine code, a model of incompressible weights, text, structured data), where the coders' speed counts;
// "many" is 2,000 files of a few KB to a few MB in sub-folders, as a tool's runtime with its libraries comes,
// where what is done per file counts. The packages are made at start in a temporary folder: with 7-Zip when
// it is installed (7zz, else 7z; 7z: the x86 filter and LZMA2 in several solid blocks; zip: deflate for the
// text and the small files, LZMA for the rest), else with libarchive's writer (7z: LZMA2 in one block; zip:
// deflate), which the first lines say. Zip entries carry flat names, as the zip extractor unpacks them flat.
// "deep" is a tree of folders only, as wide as it is deep: 50 branches of a 118-level chain each, 100
// folders at the end of every chain, so 5,000 folders 121 names deep, packed by bsdtar from the folder on
// disk; it is unpacked into an empty folder ("first") and again over what the first unpack left ("merge"),
// where what is done per level of a path counts.
// Every unpack is checked, after the clock, against what was packed (every file's name, size and bytes, the
// deep tree's every folder, and nothing more); a ratio is printed only when every unpack of the rounds behind
// it was whole.
#include <benchmark/benchmark.h>

#include "../tests/foundation/corpus/Corpus_Archives.h"
#include "VCL_Helper_Zip.h"
#include "VCL_RemoveBG.h"
#include "VCL_Unpack.h"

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
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t KiB = size_t(1) << 10, MiB = size_t(1) << 20;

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

// Source text of words drawn at random, which deflate packs about as well as real scripts (four to six
// times); the corpus's numbered lines pack far better and would flatter the coders.
std::string prose(size_t n, uint32_t seed)
{
    static const char* const words[] = {
        "def",    "return", "self",  "import", "from",  "class",  "if",    "else",   "for",   "in",
        "None",   "True",   "False", "value",  "index", "shape",  "model", "input",  "image", "buffer",
        "width",  "height", "scale", "mask",   "bias",  "weight", "layer", "tensor", "dtype", "size",
        "offset", "count",  "name",  "path",   "open",  "read",   "write", "close",  "error", "raise",
        "with",   "as",     "try",   "except", "(",     ")",      ":",     "=",      "+=",    "[0]",
        "[i]",    ",",      ".",     "0",      "1",     "255",    "0.5",   "# the",  "while", "lambda",
        "yield",  "pass",   "not",   "and"};
    constexpr uint32_t n_words = sizeof(words) / sizeof(words[0]);
    std::string out;
    out.reserve(n + 80);
    while (out.size() < n) {
        const uint32_t r = corpus::next(seed);
        out += std::string(size_t(r % 4) * 4, ' ');
        for (uint32_t k = 2 + (r >> 4) % 9; k > 0; --k) {
            out += words[corpus::next(seed) % n_words];
            out += ' ';
        }
        out += '\n';
    }
    out.resize(n);
    return out;
}

struct Entry
{
    std::string name; // in folders; the zip takes its base name
    std::string data;
    bool zip_lzma = false;
};

std::vector<Entry> large_entries()
{
    std::vector<Entry> e = {
        {"rmbg", corpus::code(32 * MiB, 1)},
        {"lib/libonnx.so", corpus::code(12 * MiB, 2)},
        {"lib/libimage.so", corpus::code(8 * MiB, 3)},
        {"lib/libcore.so", corpus::code(4 * MiB, 4)},
        {"models/weights.onnx", corpus::noise(40 * MiB, 5)},
        {"models/head.onnx", corpus::noise(8 * MiB, 6)},
        {"models/tables.bin", records(12 * MiB, 7)},
        {"models/index.bin", records(4 * MiB, 8)},
        {"models/labels.txt", corpus::text(60000, "label")},
        {"docs/readme.txt", corpus::text(30000, "readme")},
        {"docs/licence.txt", corpus::text(30000, "licence")},
        {"docs/changes.txt", corpus::text(20000, "change")},
        {"share/vocab.txt", corpus::text(40000, "vocab")},
        {"share/small.bin", corpus::noise(MiB, 9)},
    };
    for (Entry& x : e)
        x.zip_lzma = !(x.name.size() > 4 && x.name.substr(x.name.size() - 4) == ".txt");
    return e;
}

// 2,000 files: scripts and texts of a few KB, libraries and data up to a few hundred KB, and twelve of
// 1 to 3 MiB; about 70 MiB in all. Every base name carries its index, so the flat zip holds them all.
std::vector<Entry> many_entries()
{
    static const char* const dirs[] = {"bin",
                                       "lib",
                                       "lib/python/core",
                                       "lib/python/encodings",
                                       "lib/python/json",
                                       "lib/python/http",
                                       "lib/python/site/numpy",
                                       "lib/python/site/numpy/linalg",
                                       "lib/python/site/onnx",
                                       "lib/python/site/onnx/defs",
                                       "lib/python/site/pillow",
                                       "models",
                                       "models/tokenizer",
                                       "share/locale/ko",
                                       "share/icons",
                                       "share/doc"};
    constexpr uint32_t n_dirs = sizeof(dirs) / sizeof(dirs[0]);
    constexpr int n_large = 12, n_files = 2000;
    std::vector<Entry> e;
    e.reserve(n_files);
    for (int i = 0; i < n_large; ++i) {
        const std::string n = std::to_string(i);
        const uint32_t seed = 100 + uint32_t(i);
        if (i % 3 == 0)
            e.push_back({"lib/libpart" + n + ".so", corpus::code(2 * MiB, seed), true});
        else if (i % 3 == 1)
            e.push_back({"models/weights" + n + ".onnx", corpus::noise(3 * MiB, seed), true});
        else
            e.push_back({"models/tables" + n + ".bin", records(MiB, seed), true});
    }
    uint32_t seed = 2000;
    for (int i = n_large; i < n_files; ++i) {
        const uint32_t kind = corpus::next(seed) % 100, a = corpus::next(seed), b = corpus::next(seed);
        const std::string dir = dirs[corpus::next(seed) % n_dirs], n = std::to_string(i);
        if (kind < 45)
            e.push_back({dir + "/module" + n + ".py", prose(256 + a % 4096 * (1 + b % 6), b)});
        else if (kind < 70)
            e.push_back({dir + "/ext" + n + ".so", corpus::code(KiB + (a % 64) * (a % 64) * 32, b)});
        else if (kind < 90)
            e.push_back({dir + "/table" + n + ".bin", records(512 + a % (64 * KiB), b)});
        else
            e.push_back({dir + "/icon" + n + ".png", corpus::noise(KiB + a % (96 * KiB), b)});
    }
    return e;
}

// A digest of a file's bytes, 8 at a time: every step is a bijection of the state, so a file that differs
// in any one word from what was packed always gives another digest.
uint64_t digest(std::string_view s)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    std::memcpy(&w, s.data() + i, s.size() - i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 29);
}

struct Print
{
    size_t size = 0;
    uint64_t digest = 0;
    bool operator==(const Print&) const = default;
};
using Prints = std::map<std::string, Print>; // relative path (with '/') to what it must hold
constexpr Print Folder{SIZE_MAX, 0};         // a folder stands there

struct Package
{
    std::string name;
    fs::path src, zip_src, seven, zip;
    int64_t bytes = 0;
    size_t files = 0;
    std::string how;
    Prints seven_prints, zip_prints;
    bool deep = false; // folders only, checked as folders; no zip, and merged as well as unpacked
};

bool run(const std::vector<std::string>& args, const fs::path& cwd = {}, const char* out = "/dev/null")
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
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

// 7-Zip's program: 7zz (Debian's 7zip), else 7z (p7zip); empty when neither is installed.
const std::string& seven_zip()
{
    static const std::string tool = on_path("7zz") ? "7zz" : on_path("7z") ? "7z" : "";
    return tool;
}

std::string read_all(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string s;
    s.resize(size_t(fs::file_size(file)));
    in.read(s.data(), std::streamsize(s.size()));
    s.resize(size_t(in.gcount()));
    return s;
}

// The solid blocks 7-Zip's listing counts in a 7z archive; 0 when it does not say.
int blocks(const Package& p)
{
    const fs::path listing = p.seven.string() + ".txt";
    int n = 0;
    if (run({seven_zip(), "l", "-slt", p.seven.string()}, {}, listing.c_str())) {
        const std::string s = read_all(listing);
        const size_t at = s.find("\nBlocks = ");
        if (at != std::string::npos)
            n = std::atoi(s.c_str() + at + 10);
    }
    fs::remove(listing);
    return n;
}

void write_with_libarchive(const fs::path& archive_file, const fs::path& from, const Prints& names,
                           bool seven)
{
    archive* a = archive_write_new();
    if (seven) {
        archive_write_set_format_7zip(a);
        archive_write_set_format_option(a, "7zip", "compression", "lzma2");
    } else {
        archive_write_set_format_zip(a);
        archive_write_set_format_option(a, "zip", "compression", "deflate");
    }
    archive_write_open_filename(a, archive_file.c_str());
    for (const auto& [name, print] : names) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, la_int64_t(print.size));
        archive_write_header(a, e);
        const std::string data = read_all(from / name);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

// The 7z and the zip are written at the same time, as the zip's large LZMA entries take one thread each;
// LZMA2 in chunks of 4 MiB lets 7-Zip pack each solid block on several threads (in one chunk per block the
// large package took over a minute to make on a busy machine), and the decoder reads the chunks one after the
// other all the same.
bool pack_with_7zip(const Package& p, const std::vector<Entry>& entries)
{
    const std::string& tool = seven_zip();
    std::vector<std::string> a = {tool, "a", "-t7z", "-m0=BCJ", "-m1=LZMA2:d=16m:c=4m", "-ms=32m", p.seven};
    std::vector<std::string> d = {tool, "a", "-tzip", "-mm=Deflate", p.zip};
    std::vector<std::string> l = {tool, "a", "-tzip", "-mm=LZMA", "-mx=5", p.zip};
    for (const Entry& x : entries) {
        a.push_back(x.name);
        (x.zip_lzma ? l : d).push_back(fs::path(x.name).filename());
    }
    auto seven = std::async(std::launch::async, [&] { return run(a, p.src); });
    const bool zip = run(d, p.zip_src) && run(l, p.zip_src);
    return seven.get() && zip;
}

// Writes the entries under <root>/<name>/src (and their flat names, as links, under zip_src) and packs them.
Package make_package(const fs::path& root, const std::string& name, const std::vector<Entry>& entries)
{
    Package q;
    q.name = name;
    q.src = root / name / "src";
    q.zip_src = root / name / "zip_src";
    q.seven = root / name / (name + ".7z");
    q.zip = root / name / (name + ".zip");
    fs::create_directories(q.zip_src);
    for (const Entry& x : entries) {
        const fs::path file = q.src / x.name, flat = q.zip_src / file.filename();
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << x.data;
        std::error_code ec;
        fs::create_hard_link(file, flat, ec);
        if (ec)
            fs::copy_file(file, flat);
        const Print print{x.data.size(), digest(x.data)};
        q.seven_prints[x.name] = print;
        q.zip_prints[file.filename().string()] = print;
        q.bytes += int64_t(x.data.size());
    }
    q.files = entries.size();
    if (!seven_zip().empty() && pack_with_7zip(q, entries)) {
        const int n = blocks(q);
        q.how = seven_zip() + " (7z: x86 filter + LZMA2, solid blocks of 32 MiB: " +
                (n ? std::to_string(n) : std::string("?")) + ", chunks of 4 MiB; zip: deflate + LZMA)";
    } else {
        fs::remove(q.seven);
        fs::remove(q.zip);
        auto seven = std::async(std::launch::async,
                                [&] { write_with_libarchive(q.seven, q.src, q.seven_prints, true); });
        write_with_libarchive(q.zip, q.zip_src, q.zip_prints, false);
        seven.get();
        q.how = "libarchive's writer (7z: LZMA2, one block; zip: deflate)";
    }
    return q;
}

// The wide deep tree, written on disk and packed by bsdtar as it walks the folder.
Package make_deep_package(const fs::path& root)
{
    constexpr int branches = 50, chain = 118, ends = 100;
    Package q;
    q.name = "deep";
    q.deep = true;
    q.src = root / q.name / "src";
    q.seven = root / q.name / (q.name + ".7z");
    for (int b = 0; b < branches; ++b) {
        std::string rel = "top/b" + std::to_string(b);
        for (int level = 0; level < chain; ++level) {
            rel += "/n" + std::to_string(level % 10);
            q.seven_prints[rel] = Folder;
        }
        fs::create_directories(q.src / rel);
        for (int e = 0; e < ends; ++e) {
            q.seven_prints[rel + "/end" + std::to_string(e)] = Folder;
            fs::create_directory(q.src / rel / ("end" + std::to_string(e)));
        }
        q.seven_prints["top/b" + std::to_string(b)] = Folder;
    }
    q.seven_prints["top"] = Folder;
    q.files = q.seven_prints.size();
    if (!run({"bsdtar", "-cf", q.seven.string(), "--format", "7zip", "-C", q.src.string(), "top"}))
        std::fprintf(stderr, "bsdtar could not pack the deep tree\n");
    q.how = "bsdtar (7z: its default coder)";
    return q;
}

fs::path& root()
{
    static fs::path dir = [] {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t == '/' ? t : "/tmp") + "/qn_bench_unpack_XXXXXX";
        return fs::path(mkdtemp(tmpl.data()));
    }();
    return dir;
}

std::vector<Package>& packages()
{
    static std::vector<Package> all = [] {
        auto many =
            std::async(std::launch::async, [] { return make_package(root(), "many", many_entries()); });
        std::vector<Package> v;
        v.push_back(make_package(root(), "large", large_entries()));
        v.push_back(many.get());
        v.push_back(make_deep_package(root()));
        std::error_code ec;
        for (const Package& q : v)
            if (q.deep)
                std::printf("package %s: %zu folders; 7z %.0f KiB, made by %s\n", q.name.c_str(), q.files,
                            double(fs::file_size(q.seven, ec)) / KiB, q.how.c_str());
            else
                std::printf("package %s: %.0f MiB in %zu files; 7z %.1f MiB, zip %.1f MiB, made by %s\n",
                            q.name.c_str(), double(q.bytes) / MiB, q.files,
                            double(fs::file_size(q.seven)) / MiB, double(fs::file_size(q.zip)) / MiB,
                            q.how.c_str());
        std::fflush(stdout);
        return v;
    }();
    return all;
}

struct Cleanup
{
    ~Cleanup()
    {
        std::error_code ec;
        fs::remove_all(root(), ec);
    }
};

// Empty when the folder holds exactly the files of the table with their bytes (and, with Folders, exactly
// its folders; else folders aside); else the first difference found.
std::string differs(const fs::path& folder, const Prints& expected, bool folders)
{
    Prints seen;
    const size_t cut = folder.string().size() + 1;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status st = it->symlink_status();
        const std::string rel = it->path().string().substr(cut);
        if (fs::is_directory(st)) {
            if (folders)
                seen[rel] = Folder;
            continue;
        }
        if (!fs::is_regular_file(st))
            return rel + " is not a plain file";
        const std::string data = read_all(it->path());
        seen[rel] = {data.size(), digest(data)};
    }
    if (ec)
        return "cannot list the folder: " + ec.message();
    for (const auto& [name, print] : expected) {
        const auto at = seen.find(name);
        if (at == seen.end())
            return name + " is missing";
        if ((at->second == Folder) != (print == Folder))
            return name + (print == Folder ? " is not a folder" : " is a folder");
        if (at->second.size != print.size)
            return name + " holds " + std::to_string(at->second.size) + " bytes, not " +
                   std::to_string(print.size);
        if (!(at->second == print))
            return name + " holds other bytes than were packed";
    }
    for (const auto& [name, print] : seen)
        if (!expected.count(name))
            return name + " was never packed";
    return {};
}

enum class Way
{
    Ours7z,
    OursZip,
    Bsdtar7z,
    BsdtarZip
};

struct Unpacked
{
    double seconds = -1;
    std::string error; // empty when the unpack ran and every byte is as packed
};

bool unpack_into(const Package& p, Way way, const fs::path& target)
{
    const bool seven = way == Way::Ours7z || way == Way::Bsdtar7z;
    switch (way) {
    case Way::Ours7z:
        return VCL_RemoveBG::RMBG_Extract_7z(p.seven.string(), target.string(), nullptr, nullptr);
    case Way::OursZip:
        return Zip_Extract(p.zip.string(), target.string());
    case Way::Bsdtar7z:
    case Way::BsdtarZip:
        return run({"bsdtar", "-xf", (seven ? p.seven : p.zip).string(), "-C", target.string()});
    }
    return false;
}

// One unpack into a fresh folder (with Merge, the second of two into it, over what the first left), timed;
// the first of a merge, the check and the removal of the folder come before or after the clock.
Unpacked unpack_once(const Package& p, Way way, bool merge = false)
{
    static int n = 0;
    const fs::path target = root() / ("out_" + std::to_string(++n));
    const bool seven = way == Way::Ours7z || way == Way::Bsdtar7z;
    const bool bsdtar = way == Way::Bsdtar7z || way == Way::BsdtarZip;
    if (bsdtar)
        fs::create_directories(target); // bsdtar -C needs it; ours makes its own
    bool ok = !merge || unpack_into(p, way, target);
    const auto t0 = Clock::now();
    ok = ok && unpack_into(p, way, target);
    Unpacked u;
    u.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (ok)
        u.error = differs(target, seven ? p.seven_prints : p.zip_prints, p.deep);
    else
        u.error = "the unpack failed" + (bsdtar ? std::string() : ": " + std::string(Unpack_Last_Error()));
    std::error_code ec;
    fs::remove_all(target, ec);
    return u;
}

void BM_Unpack(benchmark::State& state, const Package* p, Way way, bool merge)
{
    for (auto _ : state) {
        const Unpacked u = unpack_once(*p, way, merge);
        if (!u.error.empty()) {
            state.SkipWithError(u.error.c_str());
            break;
        }
        state.SetIterationTime(u.seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * p->bytes);
    state.SetItemsProcessed(int64_t(state.iterations() * p->files));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

struct Pair
{
    const char* ours;
    Way ours_way, theirs_way;
    const char* theirs;
};
const Pair pairs[] = {{"RMBG_Extract_7z", Way::Ours7z, Way::Bsdtar7z, "bsdtar_7z"},
                      {"Zip_Extract", Way::OursZip, Way::BsdtarZip, "bsdtar_zip"}};

// What each package is unpacked by, and how: the deep tree has no zip (a zip is unpacked flat), and is
// merged too.
struct Case
{
    const Pair* pair;
    bool merge;
};

std::vector<Case> cases(const Package& p)
{
    if (p.deep)
        return {{&pairs[0], false}, {&pairs[0], true}};
    return {{&pairs[0], false}, {&pairs[1], false}};
}

} // namespace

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
    for (const Package& p : packages())
        for (const Case& c : cases(p))
            for (const auto& [label, way] :
                 {std::pair(c.pair->ours, c.pair->ours_way), std::pair(c.pair->theirs, c.pair->theirs_way)})
                benchmark::RegisterBenchmark(
                    ("BM_Unpack/" + p.name + (p.deep ? c.merge ? "/merge/" : "/first/" : "/") + label)
                        .c_str(),
                    BM_Unpack, &p, way, c.merge)
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, f))
            std::printf("load average before the rounds: %s", line);
        std::fclose(f);
    }
    int failed = 0;
    for (const Package& p : packages())
        for (const Case& c : cases(p)) {
            const Pair& pair = *c.pair;
            const std::string what = p.name + (p.deep ? c.merge ? " (merge)" : " (first)" : "");
            std::vector<double> ours, theirs, ratio;
            for (int r = 0; r < rounds; ++r) {
                const Unpacked a = unpack_once(p, r % 2 ? pair.theirs_way : pair.ours_way, c.merge);
                const Unpacked b = unpack_once(p, r % 2 ? pair.ours_way : pair.theirs_way, c.merge);
                const Unpacked &o = r % 2 ? b : a, &t = r % 2 ? a : b;
                if (!o.error.empty() || !t.error.empty()) {
                    std::printf("%s on %s, round %d: %s: %s; no ratio\n", pair.ours, what.c_str(), r + 1,
                                o.error.empty() ? "bsdtar -xf" : pair.ours,
                                (o.error.empty() ? t : o).error.c_str());
                    ++failed;
                    ratio.clear();
                    break;
                }
                ours.push_back(o.seconds);
                theirs.push_back(t.seconds);
                ratio.push_back(o.seconds / t.seconds);
            }
            if (ratio.empty())
                continue;
            // The deep tree holds no bytes: its rate is in folders.
            const auto rate = [&](double seconds) {
                char text[48];
                if (p.deep)
                    std::snprintf(text, sizeof text, "%.0f folders/s", double(p.files) / seconds);
                else
                    std::snprintf(text, sizeof text, "%.0f MiB/s", double(p.bytes) / MiB / seconds);
                return std::string(text);
            };
            const std::string items = std::to_string(p.files) + (p.deep ? " folders" : " files");
            std::printf(
                "%s on %s (%s, every byte checked): %.0f ms (%s), bsdtar -xf %.0f ms (%s); time ratio "
                "%.3f, median of %d interleaved rounds (rounds %.3f..%.3f; goal <= %.1f)\n",
                pair.ours, what.c_str(), items.c_str(), 1000 * median(ours), rate(median(ours)).c_str(),
                1000 * median(theirs), rate(median(theirs)).c_str(), median(ratio), int(ratio.size()),
                *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()),
                p.deep ? 1.5 : 1.1);
        }
    return failed ? 1 : 0;
}
