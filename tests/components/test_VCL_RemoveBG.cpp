// The background remover: the 7z package (made here with libarchive) served by the demo shop with its
// digest, hostile archives, the log stages and a stand-in tool that writes its log over time.
#include "../foundation/corpus/Corpus_Archives.h"
#include "Archive_Fixtures.h"
#include "NetTestSupport.h"
#include "VCL_Debug.h"
#include "VCL_Helper_Zip.h"
#include "VCL_RemoveBG.h"
#include "VCL_Unpack.h"

#include <QCryptographicHash>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>
#include <map>
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>

using namespace VCL_RemoveBG;
namespace fs = std::filesystem;

namespace {

using archfix::crc_of;
using archfix::Entry;
using archfix::make_7z;
using archfix::number_7z;
using archfix::put_le;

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

void seal(std::string& z);

// A one-entry package (plain header) whose coder is Deflate64, which the remover does not unpack.
std::string deflate64_7z(const fs::path& scratch)
{
    make_7z(scratch.string(), {{"rmbg", "#!/bin/sh\n"}});
    std::string z = nettest::read_file(scratch.string());
    const size_t at = z.rfind(std::string("\x23\x03\x01\x01\x05", 5));
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        z.replace(at + 1, 3, std::string("\x04\x01\x09", 3));
    seal(z);
    return z;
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

// A package of a new address replaces the one installed: once it is whole, with its marker, the archives
// and markers of the packages before it and the files only they held go, with the folders that leaves
// empty; what it put in place, the tool's log and the removal's output stay. An install that fails
// removes nothing.
TEST(RemoveBG, ANewPackageSupersedesTheOldOnceItIsWhole)
{
    nettest::TempDir dir;
    const fs::path site = dir.path / "site";
    fs::create_directories(site);
    const auto publish = [&](const std::string& name, const std::vector<Entry>& entries) {
        make_7z((site / name).string(), entries);
        write(site / (name + ".sha256"), sha256_of((site / name).string()) + "\n");
    };
    publish("rmbg_b1.7z", {{"rmbg", "tool 1"},
                           {"models/shared.onnx", "shared 1"},
                           {"models/old.onnx", "old"},
                           {"lib1/only1.so", "only 1"}});
    publish("rmbg_b2.7z",
            {{"rmbg", "tool 2"}, {"models/shared.onnx", "shared 2"}, {"models/new.onnx", "new"}});
    const std::string b2 = nettest::read_file((site / "rmbg_b2.7z").string());
    write(site / "rmbg_b3.7z", b2.substr(0, b2.size() - 100));
    write(site / "rmbg_b3.7z.sha256", sha256_of((site / "rmbg_b3.7z").string()) + "\n");
    nettest::DemoShop shop(site.string());
    ASSERT_GT(shop.port(), 0);

    const fs::path rm = dir.path / "rmbg";
    TRMBG_Manager m;
    m.Set_Folder(rm.string());
    ASSERT_TRUE(m.Install(shop.url("/rmbg_b1.7z"))) << m.Last_Error;
    write(rm / "rmbg.log", "stop\n");
    write(rm / "temp.png", "cut-out");
    const std::vector<std::string> one = archfix::listing(rm);

    EXPECT_FALSE(m.Install(shop.url("/rmbg_b3.7z")));
    EXPECT_EQ(archfix::listing(rm), one) << "a failed install leaves the installed package whole";
    EXPECT_TRUE(m.Is_Installed(shop.url("/rmbg_b1.7z")));

    ASSERT_TRUE(m.Install(shop.url("/rmbg_b2.7z"))) << m.Last_Error;
    std::vector<std::string> expected = {"models/",  "models/new.onnx", "models/shared.onnx", "rmbg",
                                         "rmbg.log", "rmbg_b2.7z",      "rmbg_b2.ins",        "temp.png"};
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(rm))
        names.push_back(fs::relative(e.path(), rm).string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(nettest::read_file(rm / "rmbg"), "tool 2");
    EXPECT_EQ(nettest::read_file(rm / "models/shared.onnx"), "shared 2");
    EXPECT_EQ(nettest::read_file(rm / "temp.png"), "cut-out");
    EXPECT_FALSE(m.Is_Installed(shop.url("/rmbg_b1.7z")));

    // Back to the first: it is fetched again, and the second's own files go in their turn.
    ASSERT_TRUE(m.Install(shop.url("/rmbg_b1.7z"))) << m.Last_Error;
    EXPECT_FALSE(fs::exists(rm / "models/new.onnx"));
    EXPECT_FALSE(fs::exists(rm / "rmbg_b2.7z"));
    EXPECT_FALSE(fs::exists(rm / "rmbg_b2.ins"));
    EXPECT_EQ(nettest::read_file(rm / "lib1/only1.so"), "only 1");
    EXPECT_TRUE(m.Is_Installed(shop.url("/rmbg_b1.7z")));
}

// A failed install says first, in words, what failed and why, and then, one a line, the address and the
// file it concerns, in the message and the log: the address that answered with an error (a package file an
// earlier run left under that name is no download), the package whose digest did not match, the address of
// a digest that could not be fetched, and a package the unpacking refused, whose path the cause does not
// repeat: one its memory could not hold, one of a coder it does not unpack, and one that is no 7z or was
// cut short (its digest published for what came), which cannot be read.
TEST(RemoveBG, FailedInstallNamesItsCause)
{
    nettest::TempDir dir;
    const fs::path site = dir.path / "site";
    fs::create_directories(site);
    make_7z((site / "bad.7z").string(), {{"rmbg", "x"}});
    write(site / "bad.7z.sha256", std::string(64, '0') + "\n");
    make_7z((site / "nodigest.7z").string(), {{"rmbg", "x"}});
    // Past the unpacking program's memory: its BCJ2 sub-streams hold 1.25 GiB while they decode.
    fs::copy_file(nettest::source_dir() + "/tests/components/corpus/repro/bcj2-1.25gib-sub-streams.7z",
                  site / "huge.7z");
    write(site / "huge.7z.sha256", sha256_of((site / "huge.7z").string()) + "\n");
    write(site / "plain.7z", std::string(4096, 'p'));
    // Downloads cut short whose digest was published for what came: 100 bytes short, and only 100 bytes.
    make_7z((dir.path / "whole.7z").string(), {{"rmbg", std::string(300000, '#')}, {"models/m.onnx", "m"}});
    const std::string whole = nettest::read_file(dir / "whole.7z");
    write(site / "short.7z", whole.substr(0, whole.size() - 100));
    write(site / "head.7z", whole.substr(0, 100));
    write(site / "deflate64.7z", deflate64_7z(dir.path / "scratch.7z"));
    for (const char* name : {"plain.7z", "short.7z", "head.7z", "deflate64.7z"})
        write(site / (std::string(name) + ".sha256"), sha256_of((site / name).string()) + "\n");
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
    const std::string rm = (dir.path / "rmbg").string() + "/";
    struct Case
    {
        std::string url;
        std::string error;
    };
    const std::vector<Case> cases_list = {
        {shop.url("/gone.7z"),
         "배경 제거 도구 패키지를 받지 못했습니다: HTTP 404\n주소: " + shop.url("/gone.7z")},
        {shop.url("/bad.7z"), "배경 제거 도구 패키지가 공개된 SHA-256과 맞지 않습니다\n주소: " +
                                  shop.url("/bad.7z") + "\nSHA-256 주소: " + shop.url("/bad.7z.sha256")},
        {shop.url("/nodigest.7z?v=3"),
         "배경 제거 도구 패키지의 공개된 SHA-256을 받지 못했습니다: HTTP 404\n주소: " +
             shop.url("/nodigest.7z?v=3") + "\nSHA-256 주소: " + shop.url("/nodigest.7z.sha256")},
        {shop.url("/huge.7z"),
         "배경 제거 도구 패키지를 풀지 못했습니다: 풀려면 허용된 메모리(1 GiB)보다 많은 "
         "메모리가 필요합니다\n주소: " +
             shop.url("/huge.7z") + "\n파일: " + rm + "huge.7z"},
        {shop.url("/deflate64.7z"),
         "배경 제거 도구 패키지를 풀지 못했습니다: 풀지 않는 압축 방식이거나, 압축 방식이 "
         "허용된 것보다 많은 메모리를 요구합니다\n주소: " +
             shop.url("/deflate64.7z") + "\n파일: " + rm + "deflate64.7z"}};
    const std::vector<Case> unreadable = [&] {
        std::vector<Case> out;
        for (const char* name : {"plain.7z", "short.7z", "head.7z"})
            out.push_back({shop.url(std::string("/") + name),
                           "배경 제거 도구 패키지를 풀지 못했습니다: 압축 파일이 손상되었거나 읽을 수 "
                           "없습니다\n주소: " +
                               shop.url(std::string("/") + name) + "\n파일: " + rm + name});
        return out;
    }();
    for (const auto* list : {&cases_list, &unreadable})
        for (const Case& c : *list) {
            EXPECT_FALSE(m.Install(c.url)) << c.url;
            EXPECT_EQ(m.Last_Error, c.error);
            EXPECT_NE(nettest::read_file(dir / "debug.log").find(c.url), std::string::npos) << c.url;
        }
    EXPECT_FALSE(fs::exists(dir.path / "rmbg/rmbg"));
}

namespace {
// The demo shop with its own routes (shop.py), DEMO_SHOP_CUT set in its environment only.
class CutShop
{
public:
    CutShop(const std::string& root, const std::string& content, const std::string& store,
            const std::string& cut)
    {
        m_port =
            nettest::start_port_server({"python3", "-c",
                                        "import os, sys; os.environ['DEMO_SHOP_CUT'] = sys.argv[1]; "
                                        "os.execvp('python3', ['python3'] + sys.argv[2:])",
                                        cut, nettest::source_dir() + "/tools/demo-shop/shop.py", "--port",
                                        "0", "--root", root, "--content", content, "--store", store},
                                       m_pid);
    }
    ~CutShop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int st;
            waitpid(m_pid, &st, 0);
        }
    }
    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// A GET over a plain socket up to the connection's end: the announced length and the body's own.
std::pair<int64_t, int64_t> get_lengths(int port, const std::string& path)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string req = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        EXPECT_EQ(send(fd, req.data(), req.size(), 0), ssize_t(req.size()));
        char buf[65536];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
            reply.append(buf, size_t(n));
    }
    close(fd);
    const size_t head = reply.find("\r\n\r\n");
    const size_t at = reply.find("Content-Length: ");
    if (head == std::string::npos || at == std::string::npos || at > head)
        return {-1, -1};
    return {std::atoll(reply.c_str() + at + 16), int64_t(reply.size() - head - 4)};
}
} // namespace

// DEMO_SHOP_CUT cuts every package answer of the shop, the remover's and the AI packages (the files served
// with a digest beside them) as well as the updates; the digests and other files come whole. So a failed
// install can be driven through the shop: the remover says its download was cut, keeps no part of it and
// installs nothing.
TEST(RemoveBG, TheShopsCutCutsTheRemoversAndTheAiPackages)
{
    nettest::TempDir dir;
    const fs::path content = dir.path / "content", root = dir.path / "root";
    fs::create_directories(content / "rmbg");
    fs::create_directories(root / "llm-cuda");
    nettest::write_random_file((dir.path / "noise").string(), 300000);
    make_7z((content / "rmbg/rmbg_b1.7z").string(), {{"rmbg", nettest::read_file(dir / "noise")}});
    write(content / "rmbg/rmbg_b1.7z.sha256", sha256_of((content / "rmbg/rmbg_b1.7z").string()) + "\n");
    nettest::write_random_file((root / "llm-cuda/llm.zip").string(), 50000);
    write(root / "llm-cuda/llm.zip.sha256", sha256_of((root / "llm-cuda/llm.zip").string()) + "\n");
    write(root / "manifest.txt", std::string(5000, 'm'));
    CutShop shop(root.string(), content.string(), dir / "store", "1000");
    ASSERT_GT(shop.port(), 0);

    const int64_t rmbg = int64_t(fs::file_size(content / "rmbg/rmbg_b1.7z"));
    const struct
    {
        const char* path;
        int64_t announced, sent;
    } answers[] = {{"/rmbg/rmbg_b1.7z", rmbg, 1000},
                   {"/rmbg/rmbg_b1.7z.sha256", 65, 65},
                   {"/llm-cuda/llm.zip", 50000, 1000},
                   {"/llm-cuda/llm.zip.sha256", 65, 65},
                   {"/manifest.txt", 5000, 5000}};
    for (const auto& a : answers) {
        const auto [announced, sent] = get_lengths(shop.port(), a.path);
        EXPECT_EQ(announced, a.announced) << a.path;
        EXPECT_EQ(sent, a.sent) << a.path;
    }

    TRMBG_Manager m;
    m.Set_Folder((dir.path / "rmbg").string());
    EXPECT_FALSE(m.Install(shop.url("/rmbg/rmbg_b1.7z")));
    EXPECT_EQ(m.Last_Error, "배경 제거 도구 패키지를 받지 못했습니다: 응답이 끝나기 전에 끊겼습니다 (1000/" +
                                std::to_string(rmbg) + " 바이트)\n주소: " + shop.url("/rmbg/rmbg_b1.7z"));
    for (const auto& e : fs::directory_iterator(dir.path / "rmbg"))
        ADD_FAILURE() << "left behind: " << e.path();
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
    EXPECT_GE(seen, 10);
}

namespace {
std::string utf16z(const std::string& s)
{
    std::string out;
    for (char c : s)
        out += std::string{c, '\0'};
    return out + std::string(2, '\0');
}

// A whole file around its packed streams and plain header.
std::string archive_7z(const std::string& packed, const std::string& header)
{
    std::string z = std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + std::string(24, '\0') + packed + header;
    put_le(z, 12, packed.size(), 8);
    seal(z);
    return z;
}

// The files block of regular files with a stream each, named, mode 0644.
std::string files_info(const std::vector<std::string>& names)
{
    std::string n(1, '\0'), attrs("\x01\x00", 2);
    for (const std::string& s : names) {
        n += utf16z(s);
        attrs += std::string("\x20\x80\xA4\x81", 4);
    }
    return "\x05" + number_7z(names.size()) + "\x11" + number_7z(n.size()) + n + "\x15" +
           number_7z(attrs.size()) + attrs + std::string(1, '\0');
}

// Raw LZMA of `copies` times `block` (7-Zip's form: a small dictionary, an end mark); props gets the coder's
// five property bytes. An empty stream is what 7-Zip writes for one: the range coder's five start bytes.
std::string lzma_of(const std::string& block, uint64_t copies, std::string& props)
{
    lzma_options_lzma opt;
    lzma_lzma_preset(&opt, 0);
    opt.dict_size = 1u << 16;
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t p[5];
    EXPECT_EQ(lzma_properties_encode(f, p), LZMA_OK);
    props.assign(reinterpret_cast<const char*>(p), 5);
    if (block.empty() || copies == 0)
        return std::string(5, '\0');
    lzma_stream s = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&s, f), LZMA_OK);
    std::string out;
    std::vector<uint8_t> buf(1 << 16);
    uint64_t fed = 0;
    for (;;) {
        if (s.avail_in == 0 && fed < copies) {
            s.next_in = reinterpret_cast<const uint8_t*>(block.data());
            s.avail_in = block.size();
            ++fed;
        }
        s.next_out = buf.data();
        s.avail_out = buf.size();
        const lzma_ret r = lzma_code(&s, fed == copies && s.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - s.avail_out);
        if (r != LZMA_OK) {
            EXPECT_EQ(r, LZMA_STREAM_END);
            break;
        }
    }
    lzma_end(&s);
    return out;
}

// An x86 BCJ2 folder laid out as 7-Zip lays it out: LZMA coders for the jump, call and main streams, then
// BCJ2 (four in, one out); packed in the order main, range coder, call, jump. The data holds no E8, E9 or
// conditional jump, so its call and jump streams are empty and its range coder stream is the coder's five
// flush bytes; the sub-streams carry zeros (never read) and the header states their sizes as asked.
struct Bcj2
{
    std::string data;
    uint64_t call_zeros = 0, jump_zeros = 0; // MiB-multiples of zeros really packed
    uint64_t call_stated = 0, jump_stated = 0;
};

std::string bcj2_7z(const Bcj2& b)
{
    std::string pm, pc, pj;
    const std::string zeros(1 << 20, '\0');
    const std::string main = lzma_of(b.data, 1, pm), call = lzma_of(zeros, b.call_zeros >> 20, pc),
                      jump = lzma_of(zeros, b.jump_zeros >> 20, pj), rc(5, '\0');
    const auto lzma_coder = [](const std::string& props) {
        return std::string("\x23\x03\x01\x01\x05", 5) + props;
    };
    std::string h = std::string("\x01\x04\x06\x00\x04\x09", 6) + number_7z(main.size()) +
                    number_7z(rc.size()) + number_7z(call.size()) + number_7z(jump.size()) +
                    std::string(1, '\0');
    h += std::string("\x07\x0B\x01\x00\x04", 5) + lzma_coder(pj) + lzma_coder(pc) + lzma_coder(pm) +
         std::string("\x14\x03\x03\x01\x1B\x04\x01", 7) + // BCJ2: four streams in, one out
         std::string("\x05\x00\x04\x01\x03\x02", 6) +     // bound: jump, call, main into BCJ2
         std::string("\x02\x06\x01\x00", 4);              // packed: main, range coder, call, jump
    h += "\x0C" + number_7z(b.jump_stated) + number_7z(b.call_stated) + number_7z(b.data.size()) +
         number_7z(b.data.size()) + std::string(1, '\0');
    // An empty sub-streams block: one stream to the folder, which libarchive needs to give the file its data.
    h += std::string("\x08\x00\x00", 3) + files_info({"rmbg"}) + std::string(1, '\0');
    return archive_7z(main + rc + call + jump, h);
}

const std::string kTool = "#!/bin/sh\necho stand-in\n";

// Runs each case and, where it names one, the corpus file made the same way. The corpus file must equal
// the case's bytes (exact: made without a packer) or have their length (its streams packed by liblzma,
// whose output may change between versions).
struct Case7z
{
    const char* what;
    std::string bytes;
    bool unpacks;
    const char* corpus = nullptr;
    bool exact = true;
    // Why a refused one is refused: by the check in front, or, where it does not foresee the archive, by
    // the memory limit behind it.
    TUnpack_Cause cause = ucCoder;
};

void run_7z_cases(const std::vector<Case7z>& cases, const std::string& expected)
{
    nettest::TempDir dir;
    const std::string repro = nettest::source_dir() + "/tests/components/corpus/repro/";
    for (const Case7z& c : cases) {
        const std::string file = dir / "case.7z";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        const fs::path out = dir.path / "out";
        EXPECT_EQ(RMBG_Extract_7z(file, out.string(), nullptr, nullptr), c.unpacks) << c.what;
        if (c.unpacks) {
            EXPECT_EQ(nettest::read_file(out / "rmbg"), expected) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(out)) << c.what;
            EXPECT_EQ(Unpack_Last_Cause(), c.cause) << c.what << ": " << Unpack_Last_Error();
        }
        fs::remove_all(out);
        if (!c.corpus)
            continue;
        const std::string kept = nettest::read_file(repro + c.corpus);
        if (c.exact) {
            EXPECT_TRUE(kept == c.bytes) << c.corpus << " is not made as the case says";
        } else {
            EXPECT_EQ(kept.size(), c.bytes.size()) << c.corpus;
        }
        EXPECT_FALSE(RMBG_Extract_7z(repro + c.corpus, out.string(), nullptr, nullptr)) << c.corpus;
        EXPECT_EQ(Unpack_Last_Cause(), c.cause) << c.corpus << ": " << Unpack_Last_Error();
        EXPECT_FALSE(fs::exists(out)) << c.corpus;
        fs::remove_all(out);
    }
}
} // namespace

// A package that is damaged or was cut short is refused as one that cannot be read, before the unpacking
// program starts; one whose header reads but names a coder the remover does not unpack is refused for it.
TEST(RemoveBG, CutShortPackagesAreUnreadableAndUnknownCodersAreRefused)
{
    nettest::TempDir dir;
    make_7z(dir / "two.7z", {{"rmbg", package_text()}, {"models/m.onnx", "model"}});
    const std::string two = nettest::read_file(dir / "two.7z");
    ASSERT_GT(two.size(), 200u);
    run_7z_cases({{"100 bytes short", two.substr(0, two.size() - 100), false, nullptr, true, ucUnreadable},
                  {"its first 100 bytes", two.substr(0, 100), false, nullptr, true, ucUnreadable},
                  {"its first 31 bytes", two.substr(0, 31), false, nullptr, true, ucUnreadable},
                  {"no 7z at all", std::string(4096, 'p'), false, nullptr, true, ucUnreadable},
                  {"Deflate64", deflate64_7z(dir.path / "scratch.7z"), false, nullptr, true, ucCoder}},
                 {});
    EXPECT_EQ(Unpack_Last_Error().rfind("풀지 않는 압축 방식이거나", 0), 0u) << Unpack_Last_Error();
}

// libarchive decodes a BCJ2 folder's call and jump streams whole into blocks of the sizes the header states
// before the first byte of the file comes out. Sub-streams of a real size unpack; one stated at 4 GiB is
// refused with nothing written. The corpus also holds bcj2-1.25gib-sub-streams.7z, made by bcj2_7z with
// 640 MiB of zeros really packed in each sub-stream and stated as such (190 KB): it holds 1.25 GiB while
// decoding, within each single block's allocation limit of the sanitizer run, and must be refused too.
TEST(RemoveBG, Bcj2SubStreamsPastTheLimitAreRefused)
{
    const uint64_t gib4 = uint64_t(4) << 30, mib = uint64_t(1) << 20;
    run_7z_cases(
        {{"BCJ2, empty sub-streams", bcj2_7z({kTool}), true},
         {"BCJ2, 1 MiB sub-streams", bcj2_7z({kTool, mib, mib, mib, mib}), true},
         {"BCJ2, call stream stated 4 GiB", bcj2_7z({kTool, 0, 0, gib4, 0}), false,
          "bcj2-4gib-call-stream.7z", false, ucMemory},
         {"BCJ2, jump stream stated 4 GiB", bcj2_7z({kTool, 0, 0, 0, gib4}), false, nullptr, true, ucMemory}},
        kTool);
}

namespace {
// Header-only archives that state a number of files: without a stream each (the empty-stream bits all set:
// folders in 7z's terms), named as given or not named at all.
std::string files_stated(uint64_t n, bool empty_streams, const std::string& name = {})
{
    std::string h = "\x01\x05" + number_7z(n);
    if (empty_streams) {
        const std::string bits(size_t((n + 7) / 8), '\xFF');
        h += "\x0E" + number_7z(bits.size()) + bits;
    }
    if (!name.empty()) {
        std::string names(1, '\0');
        for (uint64_t i = 0; i < n; ++i)
            names += utf16z(name);
        h += "\x11" + number_7z(names.size()) + names;
    }
    return archive_7z("", h + std::string(2, '\0'));
}

// Folders of one copy coder and one stored byte each, each stating `each` sub-streams, and one file.
std::string substreams_stated(int folders, uint64_t each)
{
    std::string h = std::string("\x01\x04\x06\x00", 4) + number_7z(uint64_t(folders)) + "\x09" +
                    std::string(size_t(folders), '\x01') + std::string(1, '\0');
    h += "\x07\x0B" + number_7z(uint64_t(folders)) + std::string(1, '\0');
    for (int i = 0; i < folders; ++i)
        h += std::string("\x01\x01\x00", 3);
    h += "\x0C" + std::string(size_t(folders), '\x01') + std::string(1, '\0') + "\x08\x0D";
    for (int i = 0; i < folders; ++i)
        h += number_7z(each);
    h += std::string(2, '\0') + files_info({"rmbg"}) + std::string(1, '\0');
    return archive_7z(std::string(size_t(folders), '#'), h);
}
} // namespace

// libarchive makes its table of files (88 bytes a file) and of sub-streams (13 bytes a stream) at the counts
// the header states, before a single entry is read: 100,000,000 files ask for 8.8 GB, two folders of
// 100,000,000 sub-streams for 2.6 GB (1 GB of it written), 13,000,000 files that each have no stream fill
// 1.1 GB. The limit on entries holds at its own count: 100,000 of them unpack, one more is refused.
TEST(RemoveBG, CountsPastTheLimitAreRefused)
{
    nettest::TempDir dir;
    const fs::path out = dir.path / "out";
    const uint64_t limit = uint64_t(RMBG_Max_Entries);
    const struct
    {
        uint64_t count;
        bool unpacks;
    } at_limit[] = {{limit, true}, {limit + 1, false}};
    for (const auto& c : at_limit) {
        // One folder name over and over: the count is what is tested, not the file system.
        std::ofstream(dir / "names.7z", std::ios::binary | std::ios::trunc)
            << pack_header(files_stated(c.count, true, "d"));
        EXPECT_EQ(RMBG_Extract_7z(dir / "names.7z", out.string(), nullptr, nullptr), c.unpacks) << c.count;
        EXPECT_EQ(fs::is_directory(out / "d"), c.unpacks) << c.count;
        if (!c.unpacks) {
            EXPECT_EQ(Unpack_Last_Cause(), ucEntries) << c.count << ": " << Unpack_Last_Error();
        }
        fs::remove_all(out);
    }
    std::ofstream(dir / "one.7z", std::ios::binary) << substreams_stated(1, 1);
    ASSERT_TRUE(RMBG_Extract_7z(dir / "one.7z", out.string(), nullptr, nullptr));
    EXPECT_EQ(nettest::read_file(out / "rmbg"), "#");
    fs::remove_all(out);

    run_7z_cases({{"100,000,000 files stated", files_stated(100000000, false), false, "files-100m-count.7z",
                   true, ucMemory},
                  {"13,000,000 files without streams", pack_header(files_stated(13000000, true)), false,
                   "files-13m-resident.7z", false, ucMemory},
                  {"two folders of 100,000,000 sub-streams", substreams_stated(2, 100000000), false,
                   "substreams-2x100m-count.7z", true, ucMemory}},
                 {});
}

// The folders a header states are counted by the check in front itself, to the one: the limit's folders
// unpack, one more is refused by the check (the memory limit behind it would let that many through).
TEST(RemoveBG, FoldersAreCountedByTheCheckToTheOne)
{
    nettest::TempDir dir;
    const fs::path out = dir.path / "out";
    const uint64_t limit = uint64_t(RMBG_Max_Entries);
    for (const uint64_t folders : {limit, limit + 1}) {
        std::ofstream(dir / "folders.7z", std::ios::binary | std::ios::trunc)
            << substreams_stated(int(folders), 1);
        EXPECT_EQ(RMBG_Extract_7z(dir / "folders.7z", out.string(), nullptr, nullptr), folders <= limit)
            << folders << ": " << Unpack_Last_Error();
        EXPECT_EQ(Unpack_Last_Cause(), folders <= limit ? ucNone : ucCoder) << folders;
        fs::remove_all(out);
    }
}

namespace {
// The archive-properties block: 7z's format gives each property a type, a size and that many bytes, and the
// check skips them; libarchive reads type and size but not the bytes, and takes them as the next part of
// the header. This hides an archive's whole header (after its first byte) in such a block: libarchive reads
// it, the check sees an empty archive. libarchive's running sum covers what it reads, all but the last byte.
std::string behind_properties(const std::string& z)
{
    const size_t at = size_t(32 + le_at(z, 12, 8));
    const std::string rest = z.substr(at + 1, z.size() - at - 2), data = std::string(1, '\0') + rest;
    std::string out = z.substr(0, at) + "\x01\x02\x19" + number_7z(data.size()) + data + std::string(2, '\0');
    seal(out);
    put_le(out, 28, crc_of(out, at, out.size() - at - 1), 4);
    put_le(out, 8, crc_of(out, 12, 20), 4);
    return out;
}

// The same archive with an empty property in front of its streams, which both readers read alike.
std::string with_empty_property(const std::string& z)
{
    const size_t at = size_t(32 + le_at(z, 12, 8));
    std::string out = z.substr(0, at + 1) + std::string("\x02\x19\x00\x00", 4) + z.substr(at + 1);
    seal(out);
    return out;
}
} // namespace

// The header libarchive reads must be the one checked: a header hidden in the archive-properties block with
// a 4 GiB dictionary is refused; an empty property block in front of an ordinary header unpacks.
TEST(RemoveBG, HeaderHiddenInThePropertiesBlockIsRefused)
{
    nettest::TempDir dir;
    const std::string text = package_text();
    make_7z(dir / "lzma.7z", {{"rmbg", text}});
    const std::string lzma = nettest::read_file(dir / "lzma.7z");
    const std::string repro = nettest::source_dir() + "/tests/components/corpus/repro/";
    run_7z_cases({{"empty property block", with_empty_property(lzma), true},
                  {"4 GiB dictionary behind the properties",
                   behind_properties(nettest::read_file(repro + "lzma-4gib-dictionary.7z")), false,
                   "props-4gib-dictionary.7z"}},
                 text);
}

// The good packages of the corpus unpack with every file and folder as made (Corpus_Archives.h), and
// nothing else.
TEST(RemoveBG, CorpusGoodPackagesUnpackWhole)
{
    nettest::TempDir dir;
    const fs::path out = dir.path / "out";
    const std::string file = nettest::source_dir() + "/tests/components/corpus/good/x86-lzma2-folders.7z";
    int64_t total = -1, done = 0;
    ASSERT_TRUE(RMBG_Extract_7z(
        file, out.string(), [&](int64_t t) { total = t; }, [&](int64_t d) { done = d; }));
    std::map<std::string, std::string> expected, found;
    int64_t bytes = 0;
    for (const auto& [name, data] : corpus::package_7z()) {
        expected[name] = data;
        bytes += int64_t(data.size());
    }
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (!e.is_directory())
            found[fs::relative(e.path(), out).string()] = nettest::read_file(e.path().string());
    EXPECT_TRUE(found == expected) << found.size() << " files unpacked of " << expected.size();
    EXPECT_EQ(total, bytes);
    EXPECT_EQ(done, bytes);
}
