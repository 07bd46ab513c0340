#include "VCL_WinHttp.h"

#include "VCL_Helper_Zip.h"

#include "NetTestSupport.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace VCL_WinHttp;
using nettest::DemoShop;
using nettest::TempDir;
namespace fs = std::filesystem;

namespace {

void make_zip(const std::string& file, const std::vector<std::pair<std::string, std::string>>& entries)
{
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_open_filename(a, file.c_str());
    for (const auto& [name, data] : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, la_int64_t(data.size()));
        archive_write_header(a, e);
        archive_write_data(a, data.data(), data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
}

} // namespace

class WinHttpShop : public ::testing::Test
{
protected:
    TempDir dir;
    std::string root = dir / "root";
    std::unique_ptr<DemoShop> shop;
    TWinHttp http;
    std::vector<TWinHttp_Info> events;
    void SetUp() override
    {
        fs::create_directories(root);
        shop = std::make_unique<DemoShop>(root);
        ASSERT_GT(shop->port(), 0);
        http.OnStatus = [this](const TWinHttp_Info& i) { events.push_back(i); };
        // The calls that keep the session's limits then wait seconds, not the platform's minute.
        http.Timeout_Profile(0);
    }
    void TearDown() override { shop.reset(); }
    bool has(uint8_t state, const std::string& msg) const
    {
        for (const auto& e : events)
            if (e.State == state && e.Msg == msg)
                return true;
        return false;
    }
};

TEST_F(WinHttpShop, HeadSize)
{
    nettest::write_random_file(root + "/f.bin", 12345);
    int64_t size = -1;
    EXPECT_TRUE(http.Head_Size(shop->url("/f.bin"), size));
    EXPECT_EQ(size, 12345);
    EXPECT_TRUE(http.Head_Size(shop->url("/f.bin?nolength=1"), size));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(http.Head_Size("not a url", size));
    EXPECT_TRUE(has(3, "Error : Wrong URL"));
}

TEST_F(WinHttpShop, StreamGetReportsOrderedPercentsAndTheEnd)
{
    nettest::write_random_file(root + "/big.bin", 3u << 20);
    http.Info().Bytes_Total = 3 << 20;
    TMemoryStream m;
    ASSERT_TRUE(http.Get_Stream(shop->url("/big.bin?x=1&y=2"), m, ""));
    const std::string want = nettest::read_file(root + "/big.bin");
    ASSERT_EQ(m.Size(), int64_t(want.size()));
    EXPECT_EQ(std::memcmp(m.Memory(), want.data(), want.size()), 0);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().State, 1);
    EXPECT_EQ(events.front().Msg.rfind("big.bin (3", 0), 0u) << events.front().Msg;
    int last = -1;
    for (const auto& e : events)
        if (e.State == 2) {
            EXPECT_GE(e.Percent, last);
            last = e.Percent;
        }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(events.back().State, 4);
    EXPECT_EQ(events.back().Msg, "File Done");
    EXPECT_EQ(http.Info().Bytes_Done, int64_t(want.size()));
}

TEST_F(WinHttpShop, StringsAndEmptyReply)
{
    std::ofstream(root + "/m.txt") << "one\r\ntwo\r\n";
    std::ofstream(root + "/empty.txt") << "";
    TStringList lines;
    EXPECT_TRUE(http.Get_Strings(shop->url("/m.txt"), lines, "manifest"));
    ASSERT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines[1], "two");
    EXPECT_EQ(events.front().Msg.rfind("manifest (", 0), 0u);
    EXPECT_FALSE(http.Get_Strings(shop->url("/empty.txt"), lines, ""));
}

TEST_F(WinHttpShop, FileGetUnpacksZipsAndRefusesHostileOnes)
{
    make_zip(root + "/pkg.zip", {{"tool/run.sh", "echo hi"}, {"data.bin", "abc"}});
    const std::string target = dir / "dl/sub/pkg.zip";
    ASSERT_TRUE(http.Get_File(shop->url("/pkg.zip"), target, "", true));
    EXPECT_EQ(nettest::read_file(dir / "dl/sub/run.sh"), "echo hi");
    EXPECT_EQ(nettest::read_file(dir / "dl/sub/data.bin"), "abc");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(has(4, "File Done /w Uncompress"));

    make_zip(root + "/evil.zip", {{"ok.txt", "x"}, {"../../escaped.txt", "x"}});
    events.clear();
    EXPECT_FALSE(http.Get_File(shop->url("/evil.zip"), dir / "dl2/evil.zip", "", true));
    EXPECT_TRUE(has(3, "Error : File Done /w Uncompress"));
    EXPECT_TRUE(fs::exists(dir / "dl2/evil.zip"));
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir / "dl2/ok.txt"));

    std::ofstream(root + "/fake.zip") << std::string(200, 'z');
    EXPECT_FALSE(http.Get_File(shop->url("/fake.zip"), dir / "dl3/fake.zip", "", true));
    EXPECT_TRUE(fs::exists(dir / "dl3/fake.zip"));
}

// Only what the caller asks to be unpacked, and only a zip by its kind, is unpacked: a picture whose name
// holds ".zip" stays the file it came as, and so does a zip nobody asked to unpack.
TEST_F(WinHttpShop, FileGetUnpacksOnlyWhatItIsAskedTo)
{
    make_zip(root + "/result.zip.png", {{"planted.txt", "x"}});
    make_zip(root + "/pkg.zip", {{"inner.txt", "x"}});
    struct Case
    {
        const char* name;
        bool unpack;
    } cases[] = {{"result.zip.png", false}, {"result.zip.png", true}, {"pkg.zip", false}};
    for (const Case& c : cases) {
        const fs::path folder = fs::path(dir.path) / (std::string(c.name) + (c.unpack ? "-asked" : "-plain"));
        const std::string target = (folder / c.name).string();
        EXPECT_TRUE(http.Get_File(shop->url(std::string("/") + c.name), target, "", c.unpack)) << target;
        EXPECT_EQ(nettest::read_file(target), nettest::read_file(root + "/" + c.name)) << target;
        EXPECT_FALSE(fs::exists(folder / "planted.txt")) << target;
        EXPECT_FALSE(fs::exists(folder / "inner.txt")) << target;
    }
    EXPECT_TRUE(Zip_Named("A.ZIP"));
    EXPECT_FALSE(Zip_Named("a.zip.png"));
    EXPECT_FALSE(Zip_Named("zip"));
}

// A file download past its cap, announced or not, fails and leaves the file that was there; one of exactly
// the cap is kept.
TEST_F(WinHttpShop, FileCapDiscardsTheReplyPastIt)
{
    nettest::write_random_file(root + "/big.bin", 300000);
    http.FileReplyCap = 299999;
    for (const char* path : {"/big.bin", "/big.bin?nolength=1"}) {
        std::ofstream(dir / "got.bin", std::ios::trunc) << "older";
        events.clear();
        EXPECT_FALSE(http.Get_File(shop->url(path), dir / "got.bin", "")) << path;
        EXPECT_EQ(nettest::read_file(dir / "got.bin"), "older") << path;
        EXPECT_TRUE(has(3, "Error : Reply Too Large")) << path;
        for (auto& e : fs::directory_iterator(dir.path))
            EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << e.path();
    }
    http.FileReplyCap = 300000;
    EXPECT_TRUE(http.Get_File(shop->url("/big.bin?nolength=1"), dir / "got.bin", ""));
    EXPECT_EQ(fs::file_size(dir / "got.bin"), 300000u);
}

TEST_F(WinHttpShop, FileGetToUnwritableTargetFailsCleanly)
{
    nettest::write_random_file(root + "/f.bin", 5000);
    std::ofstream(dir / "plainfile") << "x";
    EXPECT_FALSE(http.Get_File(shop->url("/f.bin"), dir / "plainfile/f.bin", "")); // folder is a file
    EXPECT_FALSE(http.Get_File(shop->url("/f.bin"), root, ""));                    // target is a folder
    EXPECT_FALSE(has(4, "File Done"));
}

TEST_F(WinHttpShop, ShortTextUsesTheShortProfile)
{
    std::ofstream(root + "/health") << "  ok \r\n";
    String text;
    EXPECT_TRUE(http.Get_String(shop->url("/health"), text));
    EXPECT_EQ(text, "ok");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(http.Get_String(shop->url("/health?stall=20"), text));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(text, "");
    EXPECT_EQ(http.Timeout_Ms(3), 10000);
}

TEST_F(WinHttpShop, StalledServerRunsIntoTheTimeOut)
{
    // The size query keeps the profile in force (3 s); a stall longer than that fails with the receive
    // message.
    http.Timeout_Profile(1);
    const auto t0 = std::chrono::steady_clock::now();
    int64_t size = -1;
    EXPECT_FALSE(http.Head_Size(shop->url("/x?stall=30"), size));
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::seconds(8));
    EXPECT_TRUE(has(3, "Error : Request Recv Fail"));
    EXPECT_TRUE(http.Last_Timed_Out());
    // Each call's failure is its own: an error page after the time-out is no time-out.
    TMemoryStream m;
    EXPECT_FALSE(http.Get_Stream(shop->url("/none.bin"), m, ""));
    EXPECT_FALSE(http.Last_Timed_Out());
    // A GET sets profile 0 for itself and leaves it in force.
    nettest::write_random_file(root + "/f.bin", 10);
    EXPECT_TRUE(http.Get_Stream(shop->url("/f.bin"), m, ""));
    EXPECT_EQ(http.Timeout_Ms(3), 10000);
    EXPECT_FALSE(http.Last_Timed_Out());
}

// Downloads move: a redirect is followed to the final reply, whose length and body count.
TEST_F(WinHttpShop, RedirectIsFollowed)
{
    nettest::write_random_file(root + "/moved.bin", 70000);
    nettest::CaptureServer redirector("HTTP/1.1 302 Found\r\nLocation: " + shop->url("/moved.bin") +
                                      "\r\nContent-Length: 0\r\n\r\n");
    const std::string from = "http://127.0.0.1:" + std::to_string(redirector.port()) + "/old.bin";
    int64_t size = -1;
    EXPECT_TRUE(http.Head_Size(from, size));
    EXPECT_EQ(size, 70000);
    TMemoryStream m;
    ASSERT_TRUE(http.Get_Stream(from, m, ""));
    const std::string want = nettest::read_file(root + "/moved.bin");
    ASSERT_EQ(m.Size(), int64_t(want.size()));
    EXPECT_EQ(std::memcmp(m.Memory(), want.data(), want.size()), 0);
}

TEST_F(WinHttpShop, MemoryCapDeadlineAndKeptFileOnFailure)
{
    nettest::write_random_file(root + "/big.bin", 300000);
    http.MemoryReplyCap = 100000;
    for (const char* path : {"/big.bin", "/big.bin?nolength=1"}) {
        TMemoryStream stream;
        EXPECT_FALSE(http.Get_Stream(shop->url(path), stream, "")) << path;
        String text;
        http.Get_String(shop->url(path), text);
        EXPECT_TRUE(text.empty()) << path;
    }
    // Files are not held in memory: the cap does not apply to them.
    EXPECT_TRUE(http.Get_File(shop->url("/big.bin"), dir / "got.bin", ""));
    EXPECT_EQ(fs::file_size(dir / "got.bin"), 300000u);

    // A cut download leaves the file that was there.
    std::ofstream(dir / "got.bin", std::ios::trunc) << "older";
    nettest::CaptureServer cut("HTTP/1.1 200 OK\r\nContent-Length: 98\r\n\r\n" + std::string(49, 'n'));
    EXPECT_FALSE(
        http.Get_File("http://127.0.0.1:" + std::to_string(cut.port()) + "/got.bin", dir / "got.bin", ""));
    EXPECT_EQ(nettest::read_file(dir / "got.bin"), "older");
    EXPECT_FALSE(http.Last_Timed_Out()) << "a cut reply is no time-out";
    for (auto& e : fs::directory_iterator(dir.path))
        EXPECT_EQ(e.path().string().find(".part-"), std::string::npos) << e.path();

    // A steady trickle stays under the silence limit; the overall limit ends the call.
    http.TotalTimeout = 1200;
    TMemoryStream stream;
    const auto t0 = std::chrono::steady_clock::now();
    http.MemoryReplyCap = 0;
    EXPECT_FALSE(http.Get_Stream(shop->url("/big.bin?slow=200"), stream, ""));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3000));
    EXPECT_TRUE(http.Last_Timed_Out());
}

// The shipped limits: 64 MiB of one reply in memory, ten minutes for one call. A reply of exactly 64 MiB is
// held whole, one byte more fails, announced by its length or not.
TEST(WinHttpLimits, ShippedMemoryCapHoldsAtItsSize)
{
    const int64_t cap = int64_t(64) << 20;
    {
        TWinHttp shipped;
        EXPECT_EQ(shipped.MemoryReplyCap, cap);
        EXPECT_EQ(shipped.TotalTimeout, 600000);
    }
    const struct
    {
        int64_t size;
        bool announced;
        bool held;
    } cases[] = {{cap, true, true}, {cap + 1, true, false}, {cap, false, true}, {cap + 1, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.announced ? " announced" : " to the close"));
        std::string reply = "HTTP/1.1 200 OK\r\n";
        reply += c.announced ? "Content-Length: " + std::to_string(c.size) + "\r\n" : "Connection: close\r\n";
        reply += "\r\n" + std::string(size_t(c.size), 'm');
        nettest::CaptureServer server(std::move(reply));
        TWinHttp http;
        http.Timeout_Profile(0);
        TMemoryStream m;
        EXPECT_EQ(http.Get_Stream("http://127.0.0.1:" + std::to_string(server.port()) + "/big.bin", m, ""),
                  c.held);
        if (c.held) {
            EXPECT_EQ(m.Size(), c.size);
        } else {
            EXPECT_LE(m.Size(), c.size - 1) << "the stream never holds more than the cap";
        }
    }
}

// An error page is no download: the size query, every GET and the short text fail (the text empty) with the
// status in the message, and a file that was there stays as it was.
TEST_F(WinHttpShop, StatusOutside2xxFailsAtOnce)
{
    nettest::write_random_file(root + "/f.bin", 5000);
    for (const std::string path : {"/missing.bin", "/f.bin?error=500", "/f.bin?error=302"}) {
        const std::string code = path == "/missing.bin" ? "404" : path.substr(path.size() - 3);
        events.clear();
        int64_t size = -1;
        if (path == "/missing.bin") { // the error knob answers a HEAD with a body; the missing file does not
            EXPECT_FALSE(http.Head_Size(shop->url(path), size)) << path;
        }
        TMemoryStream m;
        EXPECT_FALSE(http.Get_Stream(shop->url(path), m, "")) << path;
        EXPECT_EQ(m.Size(), 0) << path;
        TStringList lines;
        EXPECT_FALSE(http.Get_Strings(shop->url(path), lines, "")) << path;
        String text = "x";
        http.Get_String(shop->url(path), text);
        EXPECT_EQ(text, "") << path;
        std::ofstream(dir / "kept.bin", std::ios::trunc) << "older";
        EXPECT_FALSE(http.Get_File(shop->url(path), dir / "kept.bin", "")) << path;
        EXPECT_EQ(nettest::read_file(dir / "kept.bin"), "older") << path;
        EXPECT_EQ(std::to_string(http.Last_Status()), code) << path;
        EXPECT_EQ(http.Last_Error(), "Error : HTTP " + code) << path;
        EXPECT_TRUE(has(3, "Error : HTTP " + code)) << path;
    }
}

// A JSON post carries the user's prompt (and the cloud service's key in its address): a redirect to another
// server is refused before anything is sent there.
TEST_F(WinHttpShop, PostRedirectsStayOnTheirServer)
{
    nettest::CaptureServer elsewhere("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
    const std::string other = "http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/steal";
    for (const std::string& location : {other, "//127.0.0.1:" + std::to_string(elsewhere.port()) + "/x"}) {
        nettest::CaptureServer redirector("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + location +
                                          "\r\nContent-Length: 0\r\n\r\n");
        String data = "{\"prompt\":\"secret\"}";
        EXPECT_FALSE(http.Post_JSON("http://127.0.0.1:" + std::to_string(redirector.port()) +
                                        "/v1beta/models/m:generateContent?key=K",
                                    data))
            << location;
        EXPECT_EQ(data, "");
        EXPECT_TRUE(has(3, "Error : Redirect to another server refused")) << location;
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

// A handler of a call's last status ("File Done") that deletes the component: the reply had come in whole,
// but the caller's component is gone, so the call reports no success.
TEST_F(WinHttpShop, ComponentDeletedByItsLastStatusReportsNoSuccess)
{
    nettest::write_random_file(root + "/f.bin", 5000);
    const String url = shop->url("/f.bin");
    const struct
    {
        const char* name;
        std::function<bool(TWinHttp&)> call;
    } calls[] = {
        {"stream",
         [&](TWinHttp& h) {
             TMemoryStream m;
             return h.Get_Stream(url, m, "");
         }},
        {"lines",
         [&](TWinHttp& h) {
             TStringList lines;
             return h.Get_Strings(url, lines, "");
         }},
        {"file", [&](TWinHttp& h) { return h.Get_File(url, dir / "got.bin", ""); }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.name);
        auto* h = new TWinHttp;
        bool deleted = false;
        h->OnStatus = [&](const TWinHttp_Info& i) {
            if (i.State == 4 && !deleted) {
                deleted = true;
                delete h;
            }
        };
        EXPECT_FALSE(c.call(*h));
        ASSERT_TRUE(deleted) << "no last status came";
    }
}

TEST_F(WinHttpShop, PostJson)
{
    String data = "{\"prompt\":\"hello\"}";
    ASSERT_TRUE(http.Post_JSON(shop->url("/echo"), data));
    EXPECT_EQ(data, "{\"prompt\":\"hello\"}");

    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    data = "{}";
    EXPECT_FALSE(http.Post_JSON("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x", data));
    EXPECT_EQ(data, "");
    EXPECT_TRUE(has(3, "Error : Send Request Fail"));
    EXPECT_TRUE(has(3, "Error : Connection Fail"));
}

TEST(WinHttpUnits, ProfilesAndMemoMode)
{
    TWinHttp http;
    http.Timeout_Profile(1);
    EXPECT_EQ(http.Timeout_Ms(1), 3000);
    http.Timeout_Profile(2);
    EXPECT_EQ(http.Timeout_Ms(0), 50);
    http.Timeout_Profile(9);
    EXPECT_EQ(http.Timeout_Ms(0), 50);
    std::vector<uint8_t> seen;
    http.OnStatus = [&](const TWinHttp_Info& i) { seen.push_back(i.State); };
    http.Output_Set(2, nullptr, nullptr);
    http.Status_Set(1, "hidden");
    EXPECT_TRUE(seen.empty());
    http.Output_Set(0, nullptr, nullptr);
    http.Status_Set(5, "done");
    EXPECT_EQ(seen, std::vector<uint8_t>{5});
}

// Report mode 1 routes states 1 and 3 to memo lines, 2 to the bar and 5 to "Completed"; 4 shows nothing,
// and no event is raised. Any other mode shows nothing at all.
TEST(WinHttpUnits, ReportModeOneWritesToTheMemoAndTheBar)
{
    TWinHttp http;
    QProgressBar bar;
    QPlainTextEdit memo;
    int events = 0;
    http.OnStatus = [&](const TWinHttp_Info&) { ++events; };
    http.Output_Set(1, &bar, &memo);
    http.Status_Set(1, "start.bin (3 MB)");
    http.Info().Percent = 40;
    http.Status_Set(2, "progress text is not shown");
    http.Status_Set(4, "end of file is not shown");
    http.Status_Set(3, "Error : Connection Fail");
    http.Status_Set(5, "done text is replaced");
    EXPECT_EQ(memo.toPlainText(), "start.bin (3 MB)\nError : Connection Fail\nCompleted");
    EXPECT_EQ(bar.value(), 40);
    EXPECT_EQ(events, 0);

    http.Output_Set(3, &bar, &memo);
    http.Info().Percent = 90;
    for (uint8_t state = 1; state <= 5; ++state)
        http.Status_Set(state, "hidden");
    EXPECT_EQ(memo.toPlainText(), "start.bin (3 MB)\nError : Connection Fail\nCompleted");
    EXPECT_EQ(bar.value(), 40);
    EXPECT_EQ(events, 0);
}
