// The background remover: the 7z package (made here with libarchive) served by the demo shop with its
// digest, hostile archives, the log stages and a stand-in tool that writes its log over time.
#include "NetTestSupport.h"
#include "VCL_Debug.h"
#include "VCL_Helper_Zip.h"
#include "VCL_RemoveBG.h"

#include <QCryptographicHash>
#include <QTimer>
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>

using namespace VCL_RemoveBG;
namespace fs = std::filesystem;

namespace {
struct Entry
{
    Entry(std::string n, std::string d, mode_t t = AE_IFREG, std::string l = {})
        : name(std::move(n)), data(std::move(d)), type(t), link(std::move(l))
    {
    }
    std::string name;
    std::string data;
    mode_t type;
    std::string link;
};

void make_7z(const std::string& file, const std::vector<Entry>& entries, const char* compression = nullptr)
{
    archive* a = archive_write_new();
    archive_write_set_format_7zip(a);
    if (compression)
        archive_write_set_format_option(a, "7zip", "compression", compression);
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    for (const Entry& e : entries) {
        archive_entry* en = archive_entry_new();
        archive_entry_set_pathname(en, e.name.c_str());
        archive_entry_set_filetype(en, e.type);
        archive_entry_set_perm(en, 0755);
        archive_entry_set_size(en, la_int64_t(e.data.size()));
        if (!e.link.empty())
            archive_entry_set_symlink(en, e.link.c_str());
        archive_write_header(a, en);
        if (!e.data.empty())
            archive_write_data(a, e.data.data(), e.data.size());
        archive_entry_free(en);
    }
    archive_write_close(a);
    archive_write_free(a);
}

std::string sha256_of(const std::string& file)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(nettest::read_file(file)),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

void write(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
} // namespace

TEST(RemoveBG, LogStages)
{
    nettest::TempDir dir;
    struct Case
    {
        const char* log;
        int32_t value;
        const char* name;
    } cases[] = {{"", 0, "Init"},
                 {"start\n", 10, "Start"},
                 {"start\nmodel ready\n", 30, "Load Model"},
                 {"start\nloading model\n", 90, "Load Image"},
                 {"save\n", 95, "Save Image"},
                 {"start\nerror: bad\n", 100, "Done"},
                 {"START STOP", 0, "Init"}};
    for (const Case& c : cases) {
        write(dir.path / "rmbg.log", c.log);
        String name;
        EXPECT_EQ(RMBG_Log_Stage(dir / "rmbg.log", name), c.value) << c.log;
        EXPECT_EQ(name, c.name) << c.log;
    }
    String name;
    EXPECT_EQ(RMBG_Log_Stage(dir / "missing.log", name), 0);
}

TEST(RemoveBG, HostileArchivesWriteNothing)
{
    nettest::TempDir dir;
    const fs::path out = dir.path / "box/in";
    fs::create_directories(out);
    struct Case
    {
        const char* what;
        std::vector<Entry> entries;
    } cases[] = {
        {"dot-dot", {{"ok.txt", "a"}, {"sub/../../escape.txt", "b"}}},
        {"absolute", {{"ok.txt", "a"}, {"/tmp/qn_rmbg_abs.txt", "b"}}},
        {"symlink", {{"ok.txt", "a"}, {"link", "", AE_IFLNK, "/etc/passwd"}}},
        {"fifo", {{"ok.txt", "a"}, {"pipe", "", AE_IFIFO}}},
    };
    for (const Case& c : cases) {
        const std::string file = dir / (std::string(c.what) + ".7z");
        make_7z(file, c.entries);
        EXPECT_FALSE(RMBG_Extract_7z(file, out.string(), nullptr, nullptr)) << c.what;
        EXPECT_TRUE(fs::is_empty(out)) << c.what;
    }
    EXPECT_FALSE(fs::exists(dir.path / "box/escape.txt"));
    write(dir.path / "junk.7z", "7z\xBC\xAF\x27\x1C but cut");
    EXPECT_FALSE(RMBG_Extract_7z(dir / "junk.7z", out.string(), nullptr, nullptr));

    // An archive of empty files has a total of 0: no progress is divided by it.
    make_7z(dir / "empty.7z", {{"a.txt", ""}, {"dir/b.txt", ""}});
    int64_t total = -1;
    EXPECT_TRUE(RMBG_Extract_7z(
        dir / "empty.7z", out.string(), [&](int64_t t) { total = t; }, nullptr));
    EXPECT_EQ(total, 0);
    EXPECT_TRUE(fs::exists(out / "dir/b.txt"));
}

TEST(RemoveBG, InstallsVerifiedPackageOnce)
{
    nettest::TempDir dir;
    const fs::path site = dir.path / "site";
    fs::create_directories(site);
    make_7z((site / "rmbg_pkg.7z").string(),
            {{"rmbg", std::string(300000, '#')}, {"models/m.onnx", "model"}});
    write(site / "rmbg_pkg.7z.sha256", sha256_of((site / "rmbg_pkg.7z").string()) + "\n");
    make_7z((site / "bad.7z").string(), {{"rmbg", "x"}});
    write(site / "bad.7z.sha256", std::string(64, '0') + "\n");
    nettest::DemoShop shop(site.string());
    ASSERT_GT(shop.port(), 0);

    TRMBG_Manager m;
    std::vector<TRMBG_Event> events;
    m.OnEvent = [&](const TRMBG_Event& e) { events.push_back(e); };
    m.Set_Folder((dir.path / "rmbg").string());
    EXPECT_TRUE(fs::is_directory(dir.path / "rmbg"));
    const std::string url = shop.url("/rmbg_pkg.7z?v=1");
    EXPECT_FALSE(m.Is_Installed(url));
    EXPECT_TRUE(m.Install(url));
    EXPECT_TRUE(fs::exists(dir.path / "rmbg/rmbg"));
    EXPECT_EQ(nettest::read_file((dir.path / "rmbg/models/m.onnx").string()), "model");
    const std::string marker = nettest::read_file((dir.path / "rmbg/rmbg_pkg.ins").string());
    EXPECT_NE(marker.find(" Installed\r\n"), std::string::npos);
    ASSERT_FALSE(events.empty());
    int32_t last = -1;
    bool saw_download = false, saw_unpack = false;
    for (const TRMBG_Event& e : events) {
        EXPECT_GE(e.Progress, last); // 0..50 download, then 50..100 unpacking, only on changes
        if (e.Text == "Download") {
            EXPECT_LE(e.Progress, 50);
        }
        if (e.Text.rfind("Decompress ", 0) == 0) {
            EXPECT_GE(e.Progress, 50);
        }
        last = e.Progress;
        saw_download |= e.Text.rfind("Download ", 0) == 0;
        saw_unpack |= e.Text.rfind("Decompress ", 0) == 0;
    }
    EXPECT_TRUE(saw_download);
    EXPECT_TRUE(saw_unpack);
    EXPECT_EQ(events.back().Text.substr(0, 4), "Zip ");
    EXPECT_EQ(events.back().Progress, 100);

    events.clear();
    EXPECT_TRUE(m.Install(url)); // installed: nothing happens
    EXPECT_TRUE(events.empty());
    fs::remove(dir.path / "rmbg/rmbg_pkg.ins");
    EXPECT_FALSE(m.Is_Installed(url));

    EXPECT_FALSE(m.Install(shop.url("/bad.7z")));
    EXPECT_FALSE(fs::exists(dir.path / "rmbg/bad.7z")); // a package failing its digest is deleted
}

// A failed install names its cause in the message and the log: the address that answered with an error
// (a package file an earlier run left under that name is no download), the package whose digest did not
// match, and the address of a digest that could not be fetched.
TEST(RemoveBG, FailedInstallNamesItsCause)
{
    nettest::TempDir dir;
    const fs::path site = dir.path / "site";
    fs::create_directories(site);
    make_7z((site / "bad.7z").string(), {{"rmbg", "x"}});
    write(site / "bad.7z.sha256", std::string(64, '0') + "\n");
    make_7z((site / "nodigest.7z").string(), {{"rmbg", "x"}});
    nettest::DemoShop shop(site.string());
    ASSERT_GT(shop.port(), 0);
    struct LogBack
    {
        ~LogBack() { Log_Reset(); }
    } log_back; // the log as the next test expects it, before the folder goes
    ASSERT_TRUE(Log_Open(dir / "debug.log", nullptr));
    TRMBG_Manager m;
    m.Set_Folder((dir.path / "rmbg").string());
    write(dir.path / "rmbg/gone.7z", "left by an earlier run");
    struct Case
    {
        std::string url;
        std::string cause;
    } cases[] = {
        {shop.url("/gone.7z"), "HTTP 404"},
        {shop.url("/bad.7z"), "공개된 SHA-256과 맞지 않습니다: " + shop.url("/bad.7z")},
        {shop.url("/nodigest.7z?v=3"), "공개된 SHA-256을 받지 못했습니다: " + shop.url("/nodigest.7z?v=3") +
                                           " (" + shop.url("/nodigest.7z.sha256") + ", HTTP 404)"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(m.Install(c.url)) << c.url;
        EXPECT_NE(m.Last_Error.find(c.url), String::npos) << m.Last_Error;
        EXPECT_NE(m.Last_Error.find(c.cause), String::npos) << m.Last_Error;
        EXPECT_NE(nettest::read_file(dir / "debug.log").find(c.url), std::string::npos) << c.url;
    }
    EXPECT_FALSE(fs::exists(dir.path / "rmbg/rmbg"));
}

// A package longer than the manager's cap, announced or not, is no download: its part is discarded and
// nothing is installed; one of exactly the cap installs.
TEST(RemoveBG, PackagePastItsCapIsRefused)
{
    nettest::TempDir dir;
    const fs::path site = dir.path / "site";
    fs::create_directories(site);
    make_7z((site / "rmbg_pkg.7z").string(), {{"rmbg", std::string(200000, '#')}});
    write(site / "rmbg_pkg.7z.sha256", sha256_of((site / "rmbg_pkg.7z").string()) + "\n");
    const int64_t size = int64_t(fs::file_size(site / "rmbg_pkg.7z"));
    nettest::DemoShop shop(site.string());
    ASSERT_GT(shop.port(), 0);
    TRMBG_Manager m;
    m.Set_Folder((dir.path / "rmbg").string());
    m.Package_Max_Bytes = size - 1;
    for (const char* path : {"/rmbg_pkg.7z", "/rmbg_pkg.7z?nolength=1"}) {
        EXPECT_FALSE(m.Install(shop.url(path))) << path;
        EXPECT_NE(m.Last_Error.find("바이트보다 큽니다"), String::npos) << m.Last_Error;
        EXPECT_FALSE(fs::exists(dir.path / "rmbg/rmbg")) << path;
        for (const auto& e : fs::directory_iterator(dir.path / "rmbg"))
            ADD_FAILURE() << "left behind: " << e.path();
    }
    m.Package_Max_Bytes = size;
    EXPECT_TRUE(m.Install(shop.url("/rmbg_pkg.7z"))) << m.Last_Error;
    EXPECT_TRUE(fs::exists(dir.path / "rmbg/rmbg"));
    // The cap a manager ships with: 2 GiB, far above the package, far below what the disk may be asked for.
    EXPECT_EQ(TRMBG_Manager().Package_Max_Bytes, int64_t(2) << 30);
}

TEST(RemoveBG, RunsTheToolAndFollowsItsLog)
{
    nettest::TempDir dir;
    const fs::path folder = dir.path / "rm bg";
    fs::create_directories(folder);
    write(folder / "rmbg",
          "#!/bin/sh\n"
          "[ \"$#\" = 3 ] || exit 2\n"
          "for w in start 'loading model' save; do echo \"$w\" >> rmbg.log; sleep 0.25; done\n"
          "head -c 200000 /dev/zero\n" // talkative: more than a pipe holds
          "cp \"$2\" \"$3\"\necho stop >> rmbg.log\n");
    chmod((folder / "rmbg").c_str(), 0755);
    write(dir.path / "in photo.jpg", "jpeg");
    TRMBG_Manager m;
    m.Set_Folder(folder.string());
    std::vector<TRMBG_Event> events;
    m.OnEvent = [&](const TRMBG_Event& e) { events.push_back(e); };
    const std::string out = dir / "out photo.png";
    EXPECT_TRUE(m.Remove_BG(dir / "in photo.jpg", out, 512));
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().Text, (folder / "rmbg").string() + " 512 " + (dir / "in photo.jpg") + " " + out);
    std::vector<std::string> stages;
    for (const auto& e : events)
        if (e.Text.rfind("Remove / ", 0) == 0)
            stages.push_back(e.Text);
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.back(), "Remove / Done");
    EXPECT_EQ(events.back().Error, 0);
    EXPECT_EQ(events.back().Kind, 1);

    // A tool that dies at once: the polling ends with the final error event.
    write(folder / "rmbg", "#!/bin/sh\nexit 1\n");
    events.clear();
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(m.Remove_BG(dir / "in photo.jpg", out, 512));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().Error, 1);
    EXPECT_EQ(events.back().Progress, 100);

    fs::remove(folder / "rmbg");
    events.clear();
    EXPECT_FALSE(m.Remove_BG(dir / "in photo.jpg", out, 512)); // no tool at all
    EXPECT_EQ(events.back().Error, 1);
    EXPECT_FALSE(m.Remove_BG(dir / "missing.jpg", out, 512));
}

// While the tool runs the caller sleeps between its pumps: its thread uses a small share of a core, and a
// timer of the window still fires.
TEST(RemoveBG, WaitsForTheToolWithoutSpinning)
{
    nettest::TempDir dir;
    write(dir.path / "rmbg",
          "#!/bin/sh\necho start >> rmbg.log\nsleep 1\ncp \"$2\" \"$3\"\necho stop >> rmbg.log\n");
    chmod((dir.path / "rmbg").c_str(), 0755);
    write(dir.path / "in.jpg", "jpeg");
    TRMBG_Manager m;
    m.Set_Folder(dir.path.string());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(100);
    auto cpu_ms = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    };
    const double cpu0 = cpu_ms();
    const auto wall0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(m.Remove_BG(dir / "in.jpg", dir / "out.png", 512));
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpu_ms() - cpu0;
    EXPECT_GE(wall, 900.0);
    EXPECT_LT(cpu, wall * 0.25) << cpu << " ms of the thread's time in " << wall << " ms";
    EXPECT_GE(ticks, 5);
}

namespace {
uint32_t crc_of(const std::string& bytes, size_t at, size_t n)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at), uInt(n)));
}

void put_le(std::string& bytes, size_t at, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

uint64_t le_at(const std::string& bytes, size_t at, int width)
{
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | uint8_t(bytes[at + size_t(i)]);
    return v;
}

// The start header names the header that ends the file; after a change to it both sums are made again.
void seal(std::string& z)
{
    const uint64_t next_at = le_at(z, 12, 8);
    put_le(z, 20, z.size() - 32 - next_at, 8);
    put_le(z, 28, crc_of(z, size_t(32 + next_at), size_t(z.size() - 32 - next_at)), 4);
    put_le(z, 8, crc_of(z, 12, 20), 4);
}

// The properties of the first coder with this id in the file's (unpacked) header.
size_t coder_props(const std::string& z, const std::string& id)
{
    const size_t at = z.find(std::string(1, char(0x20 | id.size())) + id, size_t(32 + le_at(z, 12, 8)));
    EXPECT_NE(at, std::string::npos);
    return at == std::string::npos ? 0 : at + 1 + id.size() + 1;
}

std::string number_7z(uint64_t v)
{
    int extra = 0;
    while (extra < 8 && v >= uint64_t(1) << (7 * (extra + 1)))
        ++extra;
    std::string out(1, char(((0xFF00 >> extra) & 0xFF) | (extra < 8 ? v >> (8 * extra) : 0)));
    for (int i = 0; i < extra; ++i)
        out += char((v >> (8 * i)) & 0xFF);
    return out;
}

// The same archive with its plain header packed with LZMA (1 MiB dictionary), as 7-Zip packs headers.
std::string pack_header(const std::string& z)
{
    const size_t next_at = size_t(32 + le_at(z, 12, 8));
    const std::string plain = z.substr(next_at);
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 6);
    opt.dict_size = 1u << 20;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t props[5];
    EXPECT_EQ(lzma_properties_encode(filters, props), LZMA_OK);
    lzma_stream s = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&s, filters), LZMA_OK);
    std::string packed(plain.size() + 1024, '\0');
    s.next_in = reinterpret_cast<const uint8_t*>(plain.data());
    s.avail_in = plain.size();
    s.next_out = reinterpret_cast<uint8_t*>(packed.data());
    s.avail_out = packed.size();
    EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
    packed.resize(packed.size() - s.avail_out);
    lzma_end(&s);
    const std::string header =
        std::string("\x17\x06", 2) + number_7z(next_at - 32) + "\x01\x09" + number_7z(packed.size()) +
        std::string("\x00\x07\x0B\x01\x00\x01\x23\x03\x01\x01\x05", 11) +
        std::string(reinterpret_cast<const char*>(props), 5) + "\x0C" + number_7z(plain.size()) + "\x0A\x01" +
        std::string(4, '\0') + std::string("\x00\x00", 2);
    std::string out = z.substr(0, next_at) + packed + header;
    put_le(out, out.size() - 6, crc_of(plain, 0, plain.size()), 4);
    put_le(out, 12, next_at - 32 + packed.size(), 8);
    seal(out);
    return out;
}

const std::string kLzma("\x03\x01\x01", 3), kPpmd("\x03\x04\x01", 3);

std::string package_text()
{
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "line " + std::to_string(i) + " of the stand-in tool\n";
    return text;
}
} // namespace

// Every coder's memory is read from the 7z header before libarchive makes a decoder, for a plain header
// and for one that is itself packed (its own coder checked first, then the folders it lists): a 4 GiB LZMA
// dictionary or a 3.75 GiB PPMd model is refused with nothing written, the same archives with the limit's
// own dictionary (real data, decoded) unpack. The refused ones are the reproducers of the sanitizer corpus.
TEST(RemoveBG, DecodersPastTheLimitAreRefusedBeforeUnpacking)
{
    nettest::TempDir dir;
    const std::string text = package_text();
    make_7z(dir / "lzma.7z", {{"rmbg", text}});
    make_7z(dir / "ppmd.7z", {{"rmbg", text}}, "ppmd");
    make_7z(dir / "two.7z", {{"rmbg", text}, {"models/m.onnx", "model"}});
    const std::string lzma = nettest::read_file(dir / "lzma.7z"), ppmd = nettest::read_file(dir / "ppmd.7z"),
                      two = nettest::read_file(dir / "two.7z");
    ASSERT_EQ(lzma[32 + le_at(lzma, 12, 8)], '\x01'); // one entry: a plain header
    ASSERT_EQ(two[32 + le_at(two, 12, 8)], '\x17');   // more: a packed one

    auto with = [](std::string z, size_t at, uint64_t value) {
        put_le(z, at, value, 4);
        seal(z);
        return z;
    };
    const size_t lzma_dict = coder_props(lzma, kLzma) + 1, ppmd_mem = coder_props(ppmd, kPpmd) + 1;
    const size_t header_dict = coder_props(two, kLzma) + 1; // the packed header's own coder
    const uint64_t limit = uint64_t(Zip_Max_Decoder_Bytes);
    const struct
    {
        const char* what;
        std::string bytes;
        bool unpacks;
        const char* corpus = nullptr;
    } cases[] = {
        {"LZMA as written", lzma, true},
        {"LZMA, the limit's dictionary", with(lzma, lzma_dict, limit), true},
        {"LZMA, a byte past the limit", with(lzma, lzma_dict, limit + 1), false},
        {"LZMA, 4 GiB", with(lzma, lzma_dict, 0xFFFFFFFF), false, "lzma-4gib-dictionary.7z"},
        {"PPMd as written", ppmd, true},
        {"PPMd, the limit's model", with(ppmd, ppmd_mem, limit), true},
        {"PPMd, 3.75 GiB", with(ppmd, ppmd_mem, 0xF0000000), false, "ppmd-3.75gib-model.7z"},
        {"packed header as written", two, true},
        {"packed header, its coder 4 GiB", with(two, header_dict, 0xFFFFFFFF), false,
         "lzma-4gib-header-coder.7z"},
        {"header packed here", pack_header(lzma), true},
        {"header packed here, 4 GiB inside", pack_header(with(lzma, lzma_dict, 0xFFFFFFFF)), false,
         "lzma-4gib-packed-header.7z"},
    };
    const std::string repro = nettest::source_dir() + "/tests/components/corpus/repro/";
    for (const auto& c : cases) {
        const std::string file = dir / "case.7z";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const fs::path out = dir.path / "out";
        EXPECT_EQ(RMBG_Extract_7z(file, out.string(), nullptr, nullptr), c.unpacks) << c.what;
        EXPECT_EQ(fs::exists(out / "rmbg") && nettest::read_file(out / "rmbg") == text, c.unpacks) << c.what;
        if (c.corpus) {
            EXPECT_EQ(nettest::read_file(repro + c.corpus).size(), c.bytes.size()) << c.corpus;
            EXPECT_FALSE(RMBG_Extract_7z(repro + c.corpus, out.string(), nullptr, nullptr)) << c.corpus;
            EXPECT_FALSE(fs::exists(out / "rmbg")) << c.corpus;
        }
        fs::remove_all(out);
    }
}

// The reproducers of the corpus, each refused within the allocation limit of the sanitizer run.
TEST(RemoveBG, CorpusReproducersAreRefused)
{
    nettest::TempDir dir;
    int seen = 0;
    for (const auto& e : fs::directory_iterator(nettest::source_dir() + "/tests/components/corpus/repro")) {
        ++seen;
        EXPECT_FALSE(RMBG_Extract_7z(e.path().string(), (dir.path / "out").string(), nullptr, nullptr))
            << e.path();
        EXPECT_FALSE(fs::exists(dir.path / "out")) << e.path();
        fs::remove_all(dir.path / "out");
    }
    EXPECT_GE(seen, 4);
}
