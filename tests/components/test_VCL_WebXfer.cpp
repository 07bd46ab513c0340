#include "VCL_WebXfer.h"
#include "VCL_WebXfer_Socket.h"

#include "Codepage.h"
#include "Env_Keeper.h"
#include "NetTestSupport.h"
#include "Registry.h"
#include "VCL_Debug.h"
#include "_xSystem_Win.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <sstream>
#include <thread>

#include <netinet/tcp.h>
#include <openssl/ssl.h>

using namespace VCL_WebXfer;
using nettest::CaptureServer;
using nettest::DemoShop;
using nettest::TempDir;

// Every component below gets a silence limit of seconds, so that no server fault can hold a test for long.
namespace {

const char* const Accepting_Reply = "HTTP/1.1 200 OK\r\nContent-Length:12\r\n\r\nResultCode:1";

struct Recorder
{
    std::vector<TXferStatus> events;
    void attach(TWebXfer& x)
    {
        x.OnStatus = [this](const TXferStatus& s) { events.push_back(s); };
    }
    bool has(uint8_t state) const
    {
        for (const auto& e : events)
            if (e.State == state)
                return true;
        return false;
    }
};

TStringList lines(std::initializer_list<const char*> items)
{
    TStringList l;
    for (const char* s : items)
        l.Add(s);
    return l;
}

} // namespace

// The shipped send limits of an upload: five attempts, a minute of silence, at least 8 KiB a second over the
// request's size (on top of the silence limit), ten minutes for the reply. The tests below run each limit at
// a short value; these are the values an order goes out with.
TEST(WebXferProtocol, ShippedSendLimits)
{
    TWebXfer x;
    EXPECT_EQ(x.Retry_Max, 5);
    EXPECT_EQ(x.Retry_TimeOut, 60000);
    EXPECT_EQ(x.Send_Min_Rate, 8192);
    EXPECT_EQ(x.Reply_Deadline, 600000);
}

TEST(WebXferProtocol, NumberRule)
{
    const struct
    {
        const char* text;
        int32_t want;
    } cases[] = {
        {"8080", 8080},
        {" 42 ", 42},
        {"$1F90", 8080},
        {"abc", 80},
        {"-", 80},
        {"", 80},
        {"-12", -12},
        {"1-2", 80},
        {"$", 80},
        {"$G1", 80},
        {"99999999999", 80},
        {"$000000001", 1},
        {"$00000000FFFFFFFF", -1},
        {"$100000000", 80},
        {"0000000000042", 42},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Str_To_Number(c.text, 80), c.want) << c.text;
}

TEST(WebXferProtocol, HostSplit)
{
    const struct
    {
        const char* text;
        const char* host;
        int32_t port;
        const char* path;
        bool tls;
    } cases[] = {
        {"shop.example:8080/editor/qlGet.asp?param=upload", "shop.example", 8080,
         "/editor/qlGet.asp?param=upload", false},
        {"  HTTP://shop.example/up  ", "shop.example", 80, "/up", false},
        {"shop.example:abc/up", "shop.example", 80, "/up", false},
        {"shop.example:$1F90", "shop.example", 8080, "", false},
        {"https://shop.example/up", "shop.example", 443, "/up", true},
        {"HTTPS://shop.example:8443/up", "shop.example", 8443, "/up", true},
    };
    for (const auto& c : cases) {
        auto p = TWebXfer::Host_Split(c.text);
        EXPECT_EQ(p.Host, c.host) << c.text;
        EXPECT_EQ(p.Port, c.port) << c.text;
        EXPECT_EQ(p.Path, c.path) << c.text;
        EXPECT_EQ(p.Tls, c.tls) << c.text;
    }
}

TEST(WebXferProtocol, ContentLengthReadsAfterTheColonSkippingBlanks)
{
    EXPECT_EQ(TWebXfer::Content_Length_Value("HTTP/1.1 200 OK\r\nContent-Length:12\r\n\r\n"), 12);
    EXPECT_EQ(TWebXfer::Content_Length_Value("Content-Length: 345\r\n"), 345);
    EXPECT_EQ(TWebXfer::Content_Length_Value("Content-Length:   7\n"), 7);
    EXPECT_EQ(TWebXfer::Content_Length_Value("Content-Length: 345"), 0); // line not complete yet
    // Header names have no letter case; only a name that starts a line counts; a negative length is none.
    EXPECT_EQ(TWebXfer::Content_Length_Value("HTTP/1.1 200 OK\r\ncontent-length: 12\r\n\r\n"), 12);
    EXPECT_EQ(TWebXfer::Content_Length_Value("HTTP/1.1 200 OK\r\nCONTENT-LENGTH:9\r\n"), 9);
    EXPECT_EQ(TWebXfer::Content_Length_Value("HTTP/1.1 200 OK\r\nX-Content-Length: 5\r\n\r\n"), 0);
    EXPECT_EQ(TWebXfer::Content_Length_Value("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"), 0);
    // Digits and nothing else: a length with other characters in it is no length.
    EXPECT_EQ(TWebXfer::Content_Length_Value("Content-Length: 12a\r\n"), 0);
    EXPECT_EQ(TWebXfer::Content_Length_Value("Content-Length: a12\r\n"), 0);
    EXPECT_EQ(TWebXfer::Content_Length_Value("Content-Length: 1 2\r\n"), 0);
    EXPECT_EQ(TWebXfer::Content_Length_Value("Content-Length: 12 \r\n"), 12);
}

TEST(WebXferProtocol, StatusCodeOfTheReplyLine)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200}, {"HTTP/1.0 204\r\n", 204},  {"HTTP/1.1 500 Error\r\n", 500},
        {"HTTP/1.1 2000 OK\r\n", 0},  {"HTTP/1.1 20a OK\r\n", 0}, {"HTTP/1.1\r\n\r\n", 0},
        {"http/1.1 200 OK\r\n", 0},   {"ICY 200 OK\r\n", 0},
    };
    for (const auto& [text, code] : cases)
        EXPECT_EQ(TWebXfer::Status_Code(text), code) << text;
}

TEST(WebXferProtocol, ReplyLengthHeaderInAnyCaseIsAcceptedOnce)
{
    // A lower-case header used to leave the reply incomplete, so the order went out Retry_Max times.
    const struct
    {
        const char* reply;
        bool ok;
        size_t requests;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\ncontent-length: 12\r\n\r\nResultCode:1", true, 1},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 12\r\n\r\nResultCode:1", false, 2},
        {"HTTP/1.1 200 OK\r\nContent-Length: -12\r\n\r\nResultCode:1", false, 2},
    };
    for (const auto& c : cases) {
        CaptureServer server(c.reply);
        TWebXfer x;
        x.Retry_TimeOut = 1500;
        x.Retry_Max = 2;
        x.Host = "127.0.0.1:" + std::to_string(server.port()) + "/p";
        x.XferType = xtPost;
        EXPECT_EQ(x.Xfer_Start(), c.ok) << c.reply;
        EXPECT_EQ(server.requests().size(), c.requests) << c.reply;
    }
}

TEST(WebXferProtocol, ResultCodeAndItems)
{
    const struct
    {
        const char* body;
        int32_t want;
    } cases[] = {
        {"ResultCode:1", 1},
        {"ResultCode:0", 0},
        {"ResultMessage:OK\r\nResultCode:7", 7},
        {"nothing here", -1},
        {"ResultCode: 1", 0}, // the blank splits the item
        {"\"ResultCode:3 ResultMessage:fine\"", 3},
        {"resultcode:$10", 16},
    };
    for (const auto& c : cases) {
        TStringList items;
        TWebXfer::Split_Items(c.body, items);
        EXPECT_EQ(TWebXfer::Result_Code(items), c.want) << c.body;
    }
    TStringList items;
    TWebXfer::Split_Items("  a\tb \r\n\"c d\" \"e\"\"f\"  ", items);
    ASSERT_EQ(items.Count(), 4);
    EXPECT_EQ(items[2], "c d");
    EXPECT_EQ(items[3], "e\"f");
}

// The request bytes are fixed by the shop's upload script: check one multipart request completely.
TEST(WebXferWire, EmptyFileRequestIsByteExact)
{
    TempDir dir;
    const std::string file = dir / "empty.zip";
    nettest::write_random_file(file, 0);
    CaptureServer server(Accepting_Reply);

    TWebXfer x;
    x.Retry_TimeOut = 10000;
    x.Host = "127.0.0.1:" + std::to_string(server.port()) + "/editor/qlGet.asp?param=upload";
    x.XferParams = lines({"KeyID=K1", "no equals sign", " uploadType = cart "});
    x.XferFiles.Add(file);
    ASSERT_TRUE(x.Xfer_Start());
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string got = server.requests()[0];

    const std::string b = "------Hq3TmVx8RbLk2NwYc5PzGd7FsJe9";
    const std::string parts = b + "\r\nContent-Disposition: form-data; name=\"KeyID\"\r\n\r\nK1\r\n" + b +
                              "\r\nContent-Disposition: form-data; name=\"uploadType\"\r\n\r\ncart\r\n" + b +
                              "\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"" + file +
                              "\"\r\nContent-Type: text/plain\r\n\r\n";
    const std::string closing =
        "\r\n" + b + "\r\nContent-Disposition: form-data; name=\"submit\"\r\n\r\nSubmit\r\n" + b + "--\r\n";
    ASSERT_EQ(closing.size(), 133u);
    const std::string head =
        "POST /editor/qlGet.asp?param=upload HTTP/1.1\r\n"
        "Accept-Encoding:       deflate\r\n"
        "Accept-Language: en\r\n"
        "Content-Length: " +
        std::to_string(parts.size() + 133) +
        "\r\n"
        "User-Agent: Pelworth\r\n"
        "Content-Type: multipart/form-data; boundary=----Hq3TmVx8RbLk2NwYc5PzGd7FsJe9\r\n"
        "Accept: */*\r\n"
        "Connection: keep-alive\r\n"
        "Cache-Control: no-cache\r\n"
        "Host: 127.0.0.1:" +
        std::to_string(server.port()) + "\r\n\r\n";
    EXPECT_EQ(got, head + parts + closing);
    EXPECT_EQ(x.XferResults().Count(), 1);
}

// Inserted text is never scanned for placeholders again, and quotes or line breaks cannot leave the part
// head.
TEST(WebXferWire, InsertedTextStaysAsItIs)
{
    TempDir dir;
    const std::string file = dir / "paramvar1 upload D:\\test.zip.bin";
    nettest::write_random_file(file, 10);
    CaptureServer server(Accepting_Reply);

    TWebXfer x;
    x.Retry_TimeOut = 10000;
    x.Host = "127.0.0.1:" + std::to_string(server.port()) + "/up";
    x.Agent = "Agent /_\\ Pelworth";
    x.XferParams = lines({"paramname1=paramvar1 /system/upload.asp", "bad\"name\r\nX-Evil: 1=v"});
    x.XferFiles.Add(file);
    x.OnHeader = [](String& name) { name += "\"\r\nInjected: yes"; };
    ASSERT_TRUE(x.Xfer_Start());
    const std::string got = server.requests().at(0);
    EXPECT_NE(got.find("User-Agent: Agent /_\\ Pelworth\r\n"), std::string::npos);
    EXPECT_NE(got.find("name=\"paramname1\"\r\n\r\nparamvar1 /system/upload.asp\r\n"), std::string::npos);
    EXPECT_NE(got.find("name=\"bad%22name%0D%0AX-Evil: 1\""), std::string::npos);
    EXPECT_NE(got.find("filename=\"" + file + "%22%0D%0AInjected: yes\"\r\n"), std::string::npos);
    EXPECT_EQ(got.find("\r\nInjected"), std::string::npos);
    EXPECT_EQ(got.find("\r\nX-Evil"), std::string::npos);
}

// The announced length is read right after the colon, so a reply that arrives in pieces is waited for.
TEST(WebXferWire, ReplyInPiecesIsReadToItsAnnouncedLength)
{
    CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length:12\r\n\r\nRe\x01sultCode:1");
    TWebXfer x;
    x.Retry_TimeOut = 10000;
    x.Host = "127.0.0.1:" + std::to_string(server.port()) + "/p";
    x.XferType = xtPost;
    x.Retry_Max = 1;
    ASSERT_TRUE(x.Xfer_Start());
    ASSERT_EQ(x.XferResults().Count(), 1);
    EXPECT_EQ(x.XferResults()[0], "ResultCode:1");
}

TEST(WebXferWire, FormPostBody)
{
    const struct
    {
        std::initializer_list<const char*> fields;
        const char* body;
    } cases[] = {
        {{"a=1", "b=2"}, "a=1&b=2"},
        {{"a=1", "b=2", "tail"}, "a=1&b=2&"},
        {{"a = x y ", "junk", "c=3"}, "a=x y&c=3"},
    };
    for (const auto& c : cases) {
        CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nResultCode:0");
        TWebXfer x;
        x.Retry_TimeOut = 10000;
        x.Host = "http://127.0.0.1:" + std::to_string(server.port()) + "/post.asp";
        x.XferType = xtPost;
        x.XferParams = lines(c.fields);
        ASSERT_TRUE(x.Xfer_Start()) << c.body;
        const std::string got = server.requests().at(0);
        const std::string body = c.body;
        EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), body);
        EXPECT_NE(got.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
        EXPECT_EQ(got.rfind("POST /post.asp HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\n", 0), 0u);
    }
}

// Texts are UTF-8 in memory; without the UTF-8 encoding the wire carries code page 949 both ways.
TEST(WebXferWire, EncodingOfValuesAndReplyItems)
{
    const std::string korean = "\xED\x95\x9C\xEA\xB8\x80"; // two Hangul syllables in UTF-8
    for (TXferEncoding enc : {xcUTF8, xcNone}) {
        const std::string wire = enc == xcUTF8 ? korean : Utf8_To_Cp949(korean);
        const std::string body = "ResultCode:1 " + wire;
        CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n" + body);
        TWebXfer x;
        x.Retry_TimeOut = 10000;
        x.Host = "127.0.0.1:" + std::to_string(server.port()) + "/p";
        x.XferType = xtPost;
        x.XferEncoding = enc;
        x.XferParams = lines({"name=\xED\x95\x9C\xEA\xB8\x80", "\xED\x95\x9C\xEA\xB8\x80=v"});
        ASSERT_TRUE(x.Xfer_Start());
        const std::string got = server.requests().at(0);
        // Only values follow the encoding; names always go in the code page.
        EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), "name=" + wire + "&" + Utf8_To_Cp949(korean) + "=v");
        ASSERT_EQ(x.XferResults().Count(), 2);
        EXPECT_EQ(x.XferResults()[1], korean);
    }
}

TEST(WebXferWire, RepliesThatFailTheCheck)
{
    const struct
    {
        const char* reply;
        bool post_ok;
        bool file_ok;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nResultCode:1", true, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nResultCode:0", true, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, false},
        {"<html>no http reply</html>", false, false},
        // Only digits make a length, and only a 2xx status a success, whatever the body says.
        {"HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\nResultCode:1", false, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1 2\r\n\r\nResultCode:1", false, false},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 12\r\n\r\nResultCode:1", false, false},
        {"HTTP/1.1 302 Found\r\nContent-Length: 12\r\n\r\nResultCode:1", false, false},
        {"HTTP/1.0 201 Created\r\nContent-Length: 12\r\n\r\nResultCode:1", true, true},
    };
    TempDir dir;
    const std::string file = dir / "f.bin";
    nettest::write_random_file(file, 1000);
    for (const auto& c : cases) {
        CaptureServer server(c.reply);
        for (int mode = 0; mode < 2; ++mode) {
            TWebXfer x;
            x.Host = "127.0.0.1:" + std::to_string(server.port()) + "/up";
            x.Retry_Max = 1;
            x.Retry_TimeOut = 300;
            x.XferType = mode ? xtPost : xtFiles;
            if (!mode)
                x.XferFiles.Add(file);
            Recorder rec;
            rec.attach(x);
            EXPECT_EQ(x.Xfer_Start(), mode ? c.post_ok : c.file_ok) << c.reply << " mode " << mode;
            EXPECT_EQ(rec.has(3), mode ? c.post_ok : c.file_ok);
        }
    }
}

class WebXferShop : public ::testing::Test
{
protected:
    TempDir dir;
    std::string root = dir / "root";
    std::string store = dir / "store";
    std::unique_ptr<DemoShop> shop;
    void SetUp() override
    {
        shop = std::make_unique<DemoShop>(root, std::vector<std::string>{"--store", store});
        ASSERT_GT(shop->port(), 0);
    }
    void TearDown() override { shop.reset(); }
};

namespace {

// The most a TCP socket's send buffer grows to by itself (the third field of tcp_wmem); 0 when unknown.
int64_t send_buffer_limit()
{
    std::istringstream in(nettest::read_file("/proc/sys/net/ipv4/tcp_wmem"));
    int64_t least = 0, initial = 0, most = 0;
    return in >> least >> initial >> most ? most : 0;
}

} // namespace

// The percent follows the server's acknowledgements, which come in steps of their own. How many reports an
// upload makes depends on how often its thread gets to look, which a busy machine makes rare; what holds at
// any load is how far one report may run ahead of the one before: no further than the bytes the system held
// for the server at the earlier look (at most the send buffer, which the component leaves to the kernel's
// sizing) and the one block sent since.
TEST_F(WebXferShop, LargeUploadArrivesIdenticalWithOrderedProgress)
{
    const std::string file = dir / "big.bin";
    const int64_t size = 50 << 20;
    nettest::write_random_file(file, size_t(size));
    const int64_t held = send_buffer_limit();
    ASSERT_GT(held, 0) << "the system's send buffer limit is unknown";
    // The queue may pass the buffer's size by a packet; a percent is cut to a whole one.
    const int largest_step = int((held + 2 * Xfer_Block_Size + (64 << 10)) * 100 / size) + 1;
    ASSERT_LT(largest_step, 25) << "a send buffer of " << held << " bytes leaves the steps unchecked";
    TWebXfer x;
    x.Retry_TimeOut = 10000;
    x.Host = shop->base() + "/editor/qlGet.asp?param=upload";
    x.XferFiles.Add("extra=1 :: " + file);
    Recorder rec;
    rec.attach(x);
    ASSERT_TRUE(x.Xfer_Start());
    EXPECT_EQ(nettest::read_file(store + "/big.bin"), nettest::read_file(file));
    const std::string fields = nettest::read_file(store + "/last_fields.json");
    EXPECT_NE(fields.find("\"extra\": \"1\""), std::string::npos);
    EXPECT_NE(fields.find("\"uploadType\": \"cart\""), std::string::npos);

    ASSERT_FALSE(rec.events.empty());
    EXPECT_EQ(rec.events.front().State, 1);
    EXPECT_EQ(rec.events.front().Percent, 0);
    EXPECT_EQ(rec.events.back().State, 3);
    EXPECT_EQ(rec.events.back().Percent, 100);
    for (size_t i = 1; i < rec.events.size(); ++i) {
        const TXferStatus& before = rec.events[i - 1];
        const TXferStatus& e = rec.events[i];
        EXPECT_GE(e.Percent, before.Percent) << "report " << i;
        EXPECT_LE(e.Percent - before.Percent, largest_step)
            << "report " << i << " (state " << int(e.State) << ") jumped from " << before.Percent << " to "
            << e.Percent;
    }
    // A send the kernel took only part of is told as state 4 too; on a busy machine that happens with any
    // send buffer, so only a second attempt or a resend after an error counts against the upload here.
    for (const auto& e : rec.events) {
        if (e.State == 4) {
            EXPECT_EQ(e.Msg.rfind("[전송 오류] Retry:", 0), 0u) << e.Msg;
        }
    }
}

TEST_F(WebXferShop, DroppedConnectionIsResentOrReportedNeverSuccess)
{
    const std::string file = dir / "mid.bin";
    nettest::write_random_file(file, 8u << 20);
    {
        // The first request is cut after 1 MB; the item is sent again on a new connection.
        TWebXfer x;
        x.Retry_TimeOut = 10000;
        x.Host = shop->base() + "/upload?drop=1048576&drops=1";
        x.XferFiles.Add(file);
        x.Retry_Max = 3;
        Recorder rec;
        rec.attach(x);
        ASSERT_TRUE(x.Xfer_Start());
        EXPECT_TRUE(rec.has(4));
        EXPECT_EQ(nettest::read_file(store + "/mid.bin"), nettest::read_file(file));
    }
    {
        TWebXfer x;
        x.Retry_TimeOut = 10000;
        x.Host = shop->base() + "/upload?drop=1048576";
        x.XferFiles.Add(file);
        x.Retry_Max = 2;
        Recorder rec;
        rec.attach(x);
        EXPECT_FALSE(x.Xfer_Start());
        EXPECT_FALSE(rec.has(3));
        EXPECT_TRUE(rec.has(5));
    }
}

TEST_F(WebXferShop, StalledServerRunsIntoTheTimeOut)
{
    const std::string file = dir / "s.bin";
    nettest::write_random_file(file, 100000);
    TWebXfer x;
    x.Host = shop->base() + "/upload?stall=30";
    x.XferFiles.Add(file);
    x.Retry_Max = 2;
    x.Retry_TimeOut = 300;
    Recorder rec;
    rec.attach(x);
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t cpu0 = std::clock();
    EXPECT_FALSE(x.Xfer_Start());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    EXPECT_LT(wall, 10.0);
    EXPECT_LT(cpu, wall * 0.5); // the reply wait sleeps in poll, it does not spin
    EXPECT_FALSE(rec.has(3));
    int starts = 0;
    for (const auto& e : rec.events)
        starts += e.State == 1;
    EXPECT_EQ(starts, 2);
}

TEST_F(WebXferShop, ErrorReplyAndMissingFileFail)
{
    TWebXfer x;
    x.Retry_TimeOut = 10000;
    x.Host = shop->base() + "/upload?error=500";
    x.XferFiles.Add(dir / "f.bin");
    nettest::write_random_file(dir / "f.bin", 10);
    x.Retry_Max = 1;
    EXPECT_FALSE(x.Xfer_Start());

    TWebXfer y;
    y.Retry_TimeOut = 10000;
    y.Host = shop->base() + "/upload";
    y.XferFiles.Add(dir / "missing.bin");
    y.Retry_Max = 1;
    Recorder rec;
    rec.attach(y);
    EXPECT_FALSE(y.Xfer_Start());
    bool file_error = false;
    for (const auto& e : rec.events)
        file_error |= e.State == 5 && e.Msg == "[파일 오류] 열기 오류";
    EXPECT_TRUE(file_error);
}

TEST_F(WebXferShop, StreamModeUploadsTheMemoryStream)
{
    TWebXfer x;
    x.Retry_TimeOut = 10000;
    x.Host = shop->url("/upload");
    x.XferType = xtStream;
    x.XferFiles.Add("order.txt");
    x.XferFiles.Add("ignored.txt");
    const std::string data(100000, 'q');
    x.XferStream.Write(data.data(), int64_t(data.size()));
    ASSERT_TRUE(x.Xfer_Start());
    EXPECT_EQ(x.XferFiles.Count(), 1);
    EXPECT_EQ(nettest::read_file(store + "/order.txt"), data);
}

// An https address is never spoken in the clear, and an unverifiable certificate is refused.
TEST(WebXferTls, HttpsAddressNeverSendsPlainText)
{
    CaptureServer server(Accepting_Reply);
    TWebXfer x;
    x.Host = "https://127.0.0.1:" + std::to_string(server.port()) + "/up";
    x.XferType = xtPost;
    x.XferParams = lines({"user=me", "password=secret"});
    x.Retry_Max = 1;
    x.Retry_TimeOut = 2000;
    EXPECT_FALSE(x.Xfer_Start());
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.find("secret"), std::string::npos);
        EXPECT_EQ(r.find("POST"), std::string::npos);
    }
}

// The user's identity never goes in the clear to a host that the settings name with https, even when the
// address at hand lacks the scheme.
TEST(WebXferTls, HostConfiguredAsHttpsIsNeverSpokenToInTheClear)
{
    TempDir config;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    {
        TRegistry reg(Sys_Info.Registry_Hive);
        ASSERT_TRUE(reg.OpenKey(Sys_Info.Registry + "Network", true));
        ASSERT_TRUE(reg.WriteString("UploadServer", "https://127.0.0.1"));
    }
    CaptureServer server(Accepting_Reply);
    TWebXfer x;
    x.Host = "127.0.0.1:" + std::to_string(server.port()) + "/up";
    x.XferType = xtPost;
    x.XferParams = lines({"userid=me", "passwd=secret"});
    x.Retry_Max = 1;
    x.Retry_TimeOut = 2000;
    EXPECT_FALSE(x.Xfer_Start());
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    ASSERT_FALSE(server.requests().empty());
    for (const auto& r : server.requests())
        EXPECT_EQ(r.find("secret"), std::string::npos);

    EXPECT_FALSE(TWebXfer::Host_Needs_Tls(TWebXfer::Host_Split("other.example/up"), "https://shop.example"));
    EXPECT_TRUE(
        TWebXfer::Host_Needs_Tls(TWebXfer::Host_Split("SHOP.example:8080/up"), "https://shop.example"));
    EXPECT_FALSE(TWebXfer::Host_Needs_Tls(TWebXfer::Host_Split("shop.example/up"), "shop.example"));
}

// A TLS peer that goes away in the middle of the body, or never answers the handshake, fails the attempt: it
// neither ends the program nor holds it.
TEST(WebXferTls, DroppedOrSilentTlsPeerFailsTheAttempt)
{
    TempDir dir;
    ASSERT_TRUE(nettest::make_loopback_cert(dir.path.string()));
    const std::string store = dir / "store";
    DemoShop shop(dir / "root",
                  {"--store", store, "--tls-cert", dir / "cert.pem", "--tls-key", dir / "key.pem"});
    ASSERT_GT(shop.port(), 0);
    const std::string file = dir / "d.bin";
    nettest::write_random_file(file, 4u << 20);
    const char* old = std::getenv("SSL_CERT_FILE");
    const std::string saved = old ? old : "";
    setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
    {
        TWebXfer x;
        x.Host = "https://127.0.0.1:" + std::to_string(shop.port()) + "/upload?drop=262144&drops=1";
        x.XferFiles.Add(file);
        x.Retry_Max = 3;
        x.Retry_TimeOut = 10000;
        Recorder rec;
        rec.attach(x);
        EXPECT_TRUE(x.Xfer_Start());
        EXPECT_TRUE(rec.has(4));
        EXPECT_EQ(nettest::read_file(store + "/d.bin"), nettest::read_file(file));
    }
    {
        TWebXfer x;
        x.Host = "https://127.0.0.1:" + std::to_string(shop.port()) + "/upload?drop=262144";
        x.XferFiles.Add(file);
        x.Retry_Max = 2;
        x.Retry_TimeOut = 10000;
        Recorder rec;
        rec.attach(x);
        EXPECT_FALSE(x.Xfer_Start());
        EXPECT_FALSE(rec.has(3));
    }
    if (old)
        setenv("SSL_CERT_FILE", saved.c_str(), 1);
    else
        unsetenv("SSL_CERT_FILE");

    // Listening, but nobody ever accepts: the handshake gets no answer.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(fd, 4);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    TWebXfer x;
    x.Host = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/up";
    x.XferType = xtPost;
    x.Retry_Max = 1;
    x.Retry_TimeOut = 300;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(x.Xfer_Start());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    close(fd);
}

TEST(WebXferConnect, UnreachableHostFailsEveryAttempt)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    close(fd); // nothing listens there now

    TWebXfer x;
    x.Retry_TimeOut = 10000;
    x.Host = "127.0.0.1:" + std::to_string(port) + "/up";
    x.XferType = xtPost;
    x.Retry_Max = 3;
    Recorder rec;
    rec.attach(x);
    EXPECT_FALSE(x.Xfer_Start());
    int connect_errors = 0;
    for (const auto& e : rec.events)
        connect_errors += e.Msg == "서버 접속 실패";
    EXPECT_EQ(connect_errors, 3);
}

TEST(WebXferTls, VerifiedCertificateOnly)
{
    TempDir dir;
    ASSERT_TRUE(nettest::make_loopback_cert(dir.path.string()));
    const std::string store = dir / "store";
    DemoShop shop(dir / "root",
                  {"--store", store, "--tls-cert", dir / "cert.pem", "--tls-key", dir / "key.pem"});
    ASSERT_GT(shop.port(), 0);
    const std::string file = dir / "t.bin";
    nettest::write_random_file(file, 1u << 20);

    auto upload = [&] {
        TWebXfer x;
        x.Host = "https://127.0.0.1:" + std::to_string(shop.port()) + "/upload";
        x.XferFiles.Add(file);
        x.Retry_Max = 1;
        x.Retry_TimeOut = 5000;
        return x.Xfer_Start();
    };
    const char* old = std::getenv("SSL_CERT_FILE");
    const std::string saved = old ? old : "";
    unsetenv("SSL_CERT_FILE");
    EXPECT_FALSE(upload()); // a certificate nobody vouches for
    EXPECT_FALSE(std::filesystem::exists(store + "/t.bin"));
    setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
    EXPECT_TRUE(upload());
    if (old)
        setenv("SSL_CERT_FILE", saved.c_str(), 1);
    else
        unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(nettest::read_file(store + "/t.bin"), nettest::read_file(file));
}

namespace {

// A TLS server that makes the handshake (cert.pem, key.pem in its folder), takes one request and then sends
// its reply as one record a byte at a time, one each Pace_Ms: the client has every byte but the last few of
// the record for a long while. Its steps run on while it lives, so that a test can tell the client's time
// in them.
class RecordTrickler
{
public:
    static constexpr int Pace_Ms = 100;

    explicit RecordTrickler(const std::string& dir)
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(m_ctx, (dir + "/cert.pem").c_str());
        SSL_CTX_use_PrivateKey_file(m_ctx, (dir + "/key.pem").c_str(), SSL_FILETYPE_PEM);
        m_fd = nettest::listen_loopback(2, m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~RecordTrickler()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
        SSL_CTX_free(m_ctx);
    }
    int port() const { return m_port; }
    int steps() const { return m_steps; }
    // Bytes of the reply's record sent so far.
    int record_sent() const { return m_record_sent; }

private:
    void step()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(Pace_Ms));
        ++m_steps;
    }
    void run()
    {
        int c = -1;
        while (!m_stop && c < 0) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, Pace_Ms) == 1)
                c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        }
        SSL* ssl = c >= 0 ? SSL_new(m_ctx) : nullptr;
        if (ssl) {
            SSL_set_fd(ssl, c);
            const timeval limit{5, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            std::string request;
            char buf[4096];
            int n = 0;
            if (SSL_accept(ssl) == 1)
                while (request.find("\r\n\r\n") == std::string::npos &&
                       (n = SSL_read(ssl, buf, sizeof buf)) > 0)
                    request.append(buf, size_t(n));
            // The reply is sealed into one record in memory, which then goes out byte by byte.
            BIO* sealed = BIO_new(BIO_s_mem());
            SSL_set0_wbio(ssl, sealed);
            const std::string reply = Accepting_Reply;
            SSL_write(ssl, reply.data(), int(reply.size()));
            char* record = nullptr;
            const long size = BIO_get_mem_data(sealed, &record);
            for (long i = 0; i < size && !m_stop; ++i) {
                step();
                if (send(c, record + i, 1, MSG_NOSIGNAL) != 1)
                    break;
                ++m_record_sent;
            }
            SSL_free(ssl);
        }
        if (c >= 0)
            close(c);
        while (!m_stop)
            step();
    }

    SSL_CTX* m_ctx = nullptr;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_steps{0};
    std::atomic<int> m_record_sent{0};
    std::thread m_thread;
};

} // namespace

// A stop while the reply's TLS record trickles in ends the upload within a second: the record's missing
// bytes are not waited for.
TEST(WebXferTls, StopWhileTheReplyRecordTricklesTakesASecond)
{
    TempDir dir;
    ASSERT_TRUE(nettest::make_loopback_cert(dir.path.string()));
    EnvKeeper env({"SSL_CERT_FILE"});
    setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
    RecordTrickler server(dir.path.string());
    TWebXfer x;
    x.Host = "https://127.0.0.1:" + std::to_string(server.port()) + "/up";
    x.XferType = xtPost;
    x.Retry_Max = 1;
    x.Retry_TimeOut = 5000;
    int asked_at = -1;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (asked_at < 0 && server.record_sent() >= 8) {
            asked_at = server.steps();
            x.Cancel();
        }
    });
    ticker.start(20);
    EXPECT_FALSE(x.Xfer_Start());
    const int returned_at = server.steps();
    ASSERT_GE(asked_at, 0) << "the upload ended before the reply began, at step " << returned_at;
    EXPECT_LE(returned_at - asked_at, 1000 / RecordTrickler::Pace_Ms + 2)
        << "the stop was taken late, counted in the server's steps of " << RecordTrickler::Pace_Ms << " ms";
}

TEST(WebXferLog, FieldTextNeverReachesTheLog)
{
    TempDir dir;
    const std::string log = dir / "log.txt";
    struct LogBack
    {
        ~LogBack() { Log_Reset(); }
    } log_back; // the log as the next test expects it, before the folder goes
    ASSERT_TRUE(Log_Open(log, nullptr));
    CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nResultCode:1");
    TWebXfer x;
    x.Retry_TimeOut = 10000;
    x.Host = "127.0.0.1:" + std::to_string(server.port()) + "/p";
    x.XferType = xtPost;
    x.XferLog = true;
    x.XferParams = lines({"userid=someone", "passwd=s3cr3t"});
    ASSERT_TRUE(x.Xfer_Start());
    const std::string text = nettest::read_file(log);
    EXPECT_NE(text.find("[Xfer] Post : POST /p HTTP/1.1"), std::string::npos);
    EXPECT_NE(text.find("[Xfer] Completed"), std::string::npos);
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(text.find("someone"), std::string::npos);
}

namespace {

// Takes one request through a small receive window and stops reading for a while now and then, so
// that the client's time-limited sends return with part of a block taken; then reads the rest and
// answers as the upload script does.
class PausingReader
{
public:
    explicit PausingReader(int pause_ms) : m_pause_ms(pause_ms)
    {
        m_fd = nettest::listen_loopback(4, m_port, 4096);
        m_thread = std::thread([this] { run(); });
    }
    ~PausingReader()
    {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    std::string request()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_got;
    }

private:
    void run()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return;
        int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        std::string got;
        char buf[4096];
        size_t next_pause = 40000;
        int pauses = 0;
        for (;;) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 5000) != 1)
                break;
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
            // A few pauses early in the body: a send that finds no room at all is resent whole, one that
            // found some is completed, and over a few pauses both happen. The pauses end long before the
            // body does, so that the client, whose send buffer may hold megabytes, never waits for the
            // reply while this side is still pausing.
            if (pauses < 3 && got.size() > next_pause) {
                ++pauses;
                next_pause += 160000;
                std::this_thread::sleep_for(std::chrono::milliseconds(m_pause_ms));
            }
            const size_t blank = got.find("\r\n\r\n");
            const size_t at = got.find("Content-Length: ");
            if (blank != std::string::npos && at != std::string::npos &&
                got.size() >= blank + 4 + std::strtoull(got.c_str() + at + 16, nullptr, 10))
                break;
        }
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_got = got;
        }
        send(c, Accepting_Reply, std::strlen(Accepting_Reply), MSG_NOSIGNAL);
        close(c);
    }

    int m_pause_ms;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::string m_got;
};

} // namespace

// A block the socket takes only in part is completed from the first byte not taken: the server receives
// every byte once and in order, and the status reports the resends.
TEST(WebXferWire, PartlySentBlockIsCompletedFromWhereItStopped)
{
    TempDir dir;
    const std::string file = dir / "part.bin";
    nettest::write_random_file(file, 12u << 20);
    PausingReader server(400);
    TWebXfer x;
    x.Retry_TimeOut = 3000; // the pauses are shorter than the stall limit: they are waited out
    x.Retry_Max = 8;
    x.Host = "127.0.0.1:" + std::to_string(server.port()) + "/up";
    x.XferFiles.Add(file);
    Recorder rec;
    rec.attach(x);
    const bool ok = x.Xfer_Start();
    std::string trail;
    for (const auto& e : rec.events)
        if (e.State >= 4)
            trail += std::to_string(e.State) + " " + e.Msg + "\n";
    ASSERT_TRUE(ok) << trail;
    bool resent = false;
    for (const auto& e : rec.events)
        resent = resent || (e.State == 4 && e.Msg.rfind("[전송 오류] Retry:", 0) == 0);
    EXPECT_TRUE(resent) << "the pause did not cut a block";
    const std::string got = server.request();
    const std::string body = nettest::read_file(file);
    const size_t at = got.find("Content-Type: text/plain\r\n\r\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(got.compare(at + 28, body.size(), body), 0) << "the file arrived changed";
}

// Retry_Max 0 and 1 both mean one attempt; 3 means three, each on a connection of its own.
TEST(WebXferWire, RetryMaxCountsAttemptsAndZeroMeansOne)
{
    const std::pair<int32_t, size_t> cases[] = {{0, 1}, {1, 1}, {3, 3}};
    for (const auto& [retry_max, attempts] : cases) {
        CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"); // not a script reply
        TWebXfer x;
        x.Retry_TimeOut = 5000;
        x.Host = "127.0.0.1:" + std::to_string(server.port()) + "/p";
        x.XferType = xtPost;
        x.Retry_Max = retry_max;
        EXPECT_FALSE(x.Xfer_Start()) << retry_max;
        EXPECT_EQ(server.requests().size(), attempts) << "Retry_Max " << retry_max;
    }
}

namespace {

// Takes one request and answers it with a head at once and then its body a byte at a time, one every
// Pace_Ms, until the body is out or the client hangs up; it tells how many body bytes had gone out when the
// client hung up, so that a test can count the client's time in the peer's own steps, which a busy machine
// stretches for both sides alike.
class TricklePeer
{
public:
    static constexpr int Pace_Ms = 100;

    explicit TricklePeer(std::string body) : m_body(std::move(body))
    {
        m_fd = nettest::listen_loopback(2, m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~TricklePeer()
    {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    // The body bytes out when the client hung up; -1 while it has not (or had the whole body first).
    int sent_at_hang_up() const { return m_sent_at_hang_up; }
    // The connection is over: the client hung up, or the whole body went out.
    bool done() const { return m_done; }
    size_t body_size() const { return m_body.size(); }

private:
    // Waits one step, reading what the client still sends; false once the client has hung up.
    bool step(int c)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(Pace_Ms);
        char buf[4096];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || m_stop)
                return true;
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, int(left.count())) != 1)
                continue;
            if (recv(c, buf, sizeof buf, 0) <= 0)
                return false;
        }
    }
    void run()
    {
        pollfd p{m_fd, POLLIN, 0};
        while (!m_stop && poll(&p, 1, 100) != 1) {
        }
        if (m_stop)
            return;
        int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        nettest::read_request_head(c, 1000);
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(m_body.size()) + "\r\n\r\n";
        send(c, head.data(), head.size(), MSG_NOSIGNAL);
        for (size_t i = 0; i < m_body.size() && !m_stop; ++i) {
            if (!step(c)) {
                m_sent_at_hang_up = int(i);
                break;
            }
            send(c, &m_body[i], 1, MSG_NOSIGNAL);
        }
        close(c);
        m_done = true;
    }

    std::string m_body;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent_at_hang_up{-1};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

// A reply that trickles in (a byte every 100 ms) never trips the silence limit; the overall limit ends it,
// not before it is due and within a few of the peer's steps after, long before the trickle would end.
TEST(WebXferProtocol, TricklingReplyMeetsTheOverallDeadline)
{
    const int32_t deadline_ms = 400;
    const int deadline_steps = deadline_ms / TricklePeer::Pace_Ms;
    {
        TricklePeer peer("ResultCode:1" + std::string(40, ' '));
        TWebXfer x;
        x.Retry_TimeOut = 1000;
        x.Reply_Deadline = deadline_ms;
        x.Retry_Max = 1;
        x.Host = "127.0.0.1:" + std::to_string(peer.port()) + "/p";
        x.XferType = xtPost;
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(x.Xfer_Start());
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(deadline_ms));
        // The peer notices the hang-up at its next step.
        for (int i = 0; i < 100 && !peer.done(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(TricklePeer::Pace_Ms));
        EXPECT_GE(peer.sent_at_hang_up(), 0) << "the client read the trickle to its end";
        EXPECT_LE(peer.sent_at_hang_up(), 2 * deadline_steps + 2)
            << "the deadline was kept late, counted in the peer's steps of " << TricklePeer::Pace_Ms << " ms";
    }
    {
        TricklePeer peer("ResultCode:1");
        TWebXfer x;
        x.Retry_TimeOut = 1000;
        x.Reply_Deadline = 0; // no overall limit: the same kind of trickle is read to its end
        x.Retry_Max = 1;
        x.Host = "127.0.0.1:" + std::to_string(peer.port()) + "/p";
        x.XferType = xtPost;
        EXPECT_TRUE(x.Xfer_Start());
    }
}

TEST(WebXferLog, SwitchOffWritesNothingAnywhere)
{
    TempDir dir;
    const std::string log = dir / "log.txt";
    struct LogBack
    {
        ~LogBack() { Log_Reset(); }
    } log_back; // the log as the next test expects it, before the folder goes
    ASSERT_TRUE(Log_Open(log, nullptr));
    const auto opened = nettest::read_file(log);
    const auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\nResultCode:1");
    TWebXfer x;
    x.Retry_TimeOut = 10000;
    x.Host = "127.0.0.1:" + std::to_string(server.port()) + "/p";
    x.XferType = xtPost;
    const bool ok = x.Xfer_Start();
    std::filesystem::current_path(old_cwd);
    ASSERT_TRUE(ok);
    EXPECT_EQ(nettest::read_file(log), opened) << "the reply lines went to the log with XferLog off";
    EXPECT_FALSE(std::filesystem::exists(dir / "debug.log"));
}

namespace {

// Accepts one connection on loopback and reads it to the end, or, with reading off, holds it unread.
class SinkPeer
{
public:
    explicit SinkPeer(bool reading) : m_reading(reading)
    {
        m_fd = nettest::listen_loopback(2, m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~SinkPeer()
    {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    // Room the unread peer offered: what its receive buffer holds.
    int receive_buffer() const { return m_rcvbuf; }

private:
    void run()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return;
        int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        int rcvbuf = 0;
        socklen_t len = sizeof rcvbuf;
        getsockopt(c, SOL_SOCKET, SO_RCVBUF, &rcvbuf, &len);
        m_rcvbuf = rcvbuf;
        std::vector<char> buf(1 << 20);
        while (!m_stop) {
            if (!m_reading) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 50) == 1 && recv(c, buf.data(), buf.size(), 0) <= 0)
                break;
        }
        close(c);
    }

    bool m_reading;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_rcvbuf{0};
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

int socket_int(int fd, int level, int name)
{
    int v = 0;
    socklen_t len = sizeof v;
    getsockopt(fd, level, name, &v, &len);
    return v;
}

} // namespace

// The kernel sizes the send buffer to the line: after a few megabytes to a peer that reads at loopback speed
// it has grown well past any small fixed buffer (128 KiB, 256 KiB once doubled), which would cap one
// connection at buffer / round trip (10 MB/s at 25 ms). Of a request the socket holds only a bounded tail
// that is not yet on the line, so the amount a peer that stops reading lets the program hand over is its
// own receive room plus that tail, never the whole send buffer.
TEST(WebXferSocket, SendBufferFollowsTheLineAndQueuedBytesStayBounded)
{
    std::vector<char> block(1 << 20, 'x');
    {
        SinkPeer peer(true);
        XferSocket s;
        ASSERT_TRUE(s.Open("127.0.0.1", peer.port(), false, 5000));
        EXPECT_EQ(socket_int(s.Handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT), XferSocket::Send_Queue_Bytes);
        int64_t sent = 0;
        const int64_t until = XferSocket::Now_Ms() + 5000;
        while (sent < (64 << 20) && XferSocket::Now_Ms() < until) {
            const int64_t n = s.Send(block.data(), int64_t(block.size()));
            ASSERT_GE(n, 0);
            sent += n;
        }
        EXPECT_GT(socket_int(s.Handle(), SOL_SOCKET, SO_SNDBUF), 512 << 10)
            << "the send buffer stayed small after " << sent << " bytes";
    }
    {
        SinkPeer peer(false);
        XferSocket s;
        ASSERT_TRUE(s.Open("127.0.0.1", peer.port(), false, 5000));
        int64_t taken = 0;
        int idle = 0;
        const int64_t until = XferSocket::Now_Ms() + 5000;
        while (idle < 10 && XferSocket::Now_Ms() < until) {
            const int64_t n = s.Send(block.data(), int64_t(block.size()));
            ASSERT_GE(n, 0);
            taken += n;
            idle = n == 0 ? idle + 1 : 0;
        }
        EXPECT_EQ(idle, 10) << "the stalled peer never stopped the sends";
        // The peer's window is at most its receive buffer; the socket's tail adds the bound and one send.
        const int64_t bound = int64_t(peer.receive_buffer()) + 2 * XferSocket::Send_Queue_Bytes;
        EXPECT_LE(taken, bound) << "the socket took " << taken << " bytes for a peer that reads nothing";
    }
}

namespace {

// The upload script behind a small receive window, reading at a steady pace and counting what it has read;
// it answers once the announced body is in.
class SteadyReader
{
public:
    SteadyReader()
    {
        m_fd = nettest::listen_loopback(2, m_port, 16384);
        m_thread = std::thread([this] { run(); });
    }
    ~SteadyReader()
    {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    int64_t received() const { return m_received; }
    int receive_buffer() const { return m_rcvbuf; }

private:
    void run()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 10000) != 1)
            return;
        int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        int rcvbuf = 0;
        socklen_t len = sizeof rcvbuf;
        getsockopt(c, SOL_SOCKET, SO_RCVBUF, &rcvbuf, &len);
        m_rcvbuf = rcvbuf;
        std::string got;
        char buf[16384];
        for (;;) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 5000) != 1)
                break;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
            m_received += n;
            const size_t blank = got.find("\r\n\r\n");
            const size_t at = got.find("Content-Length: ");
            if (blank != std::string::npos && at != std::string::npos &&
                got.size() >= blank + 4 + std::strtoull(got.c_str() + at + 16, nullptr, 10)) {
                send(c, Accepting_Reply, std::strlen(Accepting_Reply), MSG_NOSIGNAL);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        close(c);
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<int64_t> m_received{0};
    std::atomic<int> m_rcvbuf{0};
    std::thread m_thread;
};

} // namespace

// The progress follows what the server took, not what the system queued for it: at every report the
// percent's bytes have reached the server, but for its small receive window and the request's head.
TEST(WebXferWire, ProgressFollowsTheBytesTheServerTook)
{
    TempDir dir;
    const std::string file = dir / "order.bin";
    const int64_t size = 3 << 20;
    nettest::write_random_file(file, size_t(size));
    SteadyReader peer;
    TWebXfer x;
    x.Retry_TimeOut = 10000;
    x.Host = "127.0.0.1:" + std::to_string(peer.port()) + "/up";
    x.XferFiles.Add(file);
    int64_t worst = INT64_MIN;
    int reports = 0;
    x.OnStatus = [&](const TXferStatus& s) {
        // Every report carries the percent, the resends of partly taken blocks too.
        ++reports;
        worst = std::max(worst, int64_t(s.Percent) * size / 100 - peer.received());
    };
    ASSERT_TRUE(x.Xfer_Start());
    EXPECT_GT(reports, 20);
    const int64_t slack = peer.receive_buffer() + 4096;
    EXPECT_LE(worst, slack) << "the bar ran " << worst << " bytes ahead of the server";
}

// A stopped transfer sends nothing more: what the system still held for the server is dropped with the
// connection, not delivered after the stop.
TEST(WebXferWire, StopDropsWhatWasStillQueued)
{
    TempDir dir;
    const std::string file = dir / "order.bin";
    nettest::write_random_file(file, size_t(3) << 20);
    SteadyReader peer;
    TWebXfer x;
    x.Retry_TimeOut = 10000;
    x.Host = "127.0.0.1:" + std::to_string(peer.port()) + "/up";
    x.XferFiles.Add(file);
    x.OnStatus = [&](const TXferStatus& s) {
        if (s.Percent >= 20)
            x.Cancel();
    };
    EXPECT_FALSE(x.Xfer_Start());
    const int64_t at_stop = peer.received();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(peer.received() - at_stop, peer.receive_buffer() + 16384)
        << "the queued part of the request still went out after the stop";
}
