/*
 * Drives THTTP and the TSimpleHTTP engine behind its HTTP() call against servers on the loopback
 * address, and checks what arrives, what is reported and what a failure leaves behind. A typical
 * test sets limits, XferType, target and URL_Request first and then calls SetActive(true), which
 * comes back only once the transfer has ended, so results can be read on the next line. Tests on
 * the fixture share a folder, a DemoShop serving it and one list of progress events; the others
 * mostly use a CaptureServer, which gives a canned reply and keeps the requests it got. Proxy and
 * certificate settings travel through process-wide environment variables, so the tests that change
 * them undo this before they end.
 */
#include "VCL_XferHttp.h"

#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace VCL_XferHttp;
using nettest::CaptureServer;
using nettest::DemoShop;
using nettest::TempDir;

// Every component below gets a silence limit of seconds, so that no server fault can hold a test for long.
namespace {

// Gives a port on which nothing listens: the socket is bound, its number read, and the socket
// closed again before the return. A connection to it is then refused at once, which is how the
// tests play a missing server.
int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The braces zero the whole address, so the port is 0 and bind lets the system choose one;
    // getsockname below is what reveals the choice.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

} // namespace

// Gives each test its own folder, a running shop that serves it and an empty event list. Files may
// be added to the folder after the shop has started, as the tests do.
class XferHttpShop : public ::testing::Test
{
protected:
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string root = dir / "root";
    std::unique_ptr<DemoShop> shop;
    std::vector<THTTPProgressInfo> events;
    void SetUp() override
    {
        std::filesystem::create_directories(root);
        shop = std::make_unique<DemoShop>(root);
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // a shop that never came up.
        ASSERT_GT(shop->port(), 0);
    }
    // Runs before the members are destroyed, so the shop is gone before the folder it serves.
    void TearDown() override { shop.reset(); }
    // The handler only appends, so a second transfer adds to the events of the first. A test that
    // wants to judge one transfer clears the list or checks it before starting the next.
    void record(THTTP& h)
    {
        h.XferStatus = [this](THTTPProgressInfo i) { events.push_back(i); };
    }
    // Expects the events of exactly one finished download: State 0 first, State 2 last, byte
    // counts that never fall, and the same total throughout. Pass 0 as total for a reply that
    // announces no length.
    void expect_ordered_complete(int64_t size, int64_t total)
    {
        // Guards front() and back() below against an empty list. It leaves only this helper; the
        // calling test goes on.
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events.front().State, 0);
        EXPECT_EQ(events.back().State, 2);
        EXPECT_EQ(events.back().Bytes, size);
        int64_t last = 0;
        for (const auto& e : events) {
            EXPECT_GE(e.Bytes, last);
            EXPECT_EQ(e.Total, total);
            EXPECT_EQ(e.Direction, 0);
            // Progress must come at least once per 8192 bytes, counted from 0. A download of
            // 100000 bytes thus needs 13 or more growing reports, since 12 steps reach only 98304.
            EXPECT_LE(e.Bytes - last, 8192);
            last = e.Bytes;
        }
    }
};

TEST_F(XferHttpShop, TextModeLinesAndOrderedProgress)
{
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the shop is asked for it.
    std::ofstream(root + "/config.txt", std::ios::binary) << text;
    THTTP h;
    h.HTTP().SetConnectTimeout(10000);
    record(h);
    h.URL_Request = shop->url("/config.txt");
    h.SetActive(true);
    EXPECT_TRUE(h.Active());
    // The text ends in a line break, and that break must not count as a further empty line: 5000
    // breaks give 5000 lines, the last at index 4999.
    ASSERT_EQ(h.Result_Text().Count(), 5000);
    EXPECT_EQ(h.Result_Text()[4999], "line 4999");
    // The byte count is that of the raw reply, line breaks included: 18890 digits plus 7 more
    // bytes on each of 5000 lines make 53890.
    expect_ordered_complete(int32_t(text.size()), int32_t(text.size()));
    EXPECT_EQ(h.HTTP().State(), fsNoconnection);

    h.SetActive(false);
    EXPECT_EQ(h.Result_Text().Count(), 0);
    // A URL of blanks counts as none: activation starts no transfer, so neither text nor a single
    // event may appear. The events of the first download are cleared for that reason.
    h.URL_Request = "   ";
    events.clear();
    h.SetActive(true);
    EXPECT_EQ(h.Result_Text().Count(), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(XferHttpShop, FileAndMemoryModesAreByteIdentical)
{
    nettest::write_random_file(root + "/big.bin", 5u << 20);
    const std::string want = nettest::read_file(root + "/big.bin");
    THTTP h;
    h.HTTP().SetConnectTimeout(10000);
    record(h);
    h.XferType = xtFile;
    h.SetResult_File(dir / "out.bin");
    h.URL_Request = shop->url("/big.bin");
    h.SetActive(true);
    EXPECT_EQ(nettest::read_file(dir / "out.bin"), want);
    // Has to be checked before the second download, whose events go to the same list and would
    // start again from 0.
    expect_ordered_complete(int32_t(want.size()), int32_t(want.size()));

    h.SetActive(false);
    h.XferType = xtStream;
    h.SetActive(true);
    // Fatal on purpose: with a shorter stream the comparison below would read past its end.
    ASSERT_EQ(h.MemStream().Size(), int64_t(want.size()));
    EXPECT_EQ(std::memcmp(h.MemStream().Memory(), want.data(), want.size()), 0);
}

TEST_F(XferHttpShop, ReplyWithoutLengthIsReadToTheEnd)
{
    nettest::write_random_file(root + "/n.bin", 100000);
    THTTP h;
    h.HTTP().SetConnectTimeout(10000);
    record(h);
    h.XferType = xtStream;
    h.URL_Request = shop->url("/n.bin?nolength=1");
    h.SetActive(true);
    EXPECT_EQ(h.MemStream().Size(), 100000);
    // Without an announced length the total stays 0 in each report, while the byte count still
    // reaches the true size and the end is still reported as State 2.
    expect_ordered_complete(100000, 0);
}

TEST_F(XferHttpShop, DownloadToUnwritableFileFailsCleanly)
{
    nettest::write_random_file(root + "/f.bin", 50000);
    const std::string targets[] = {dir / "no/such/folder/f.bin", root}; // a missing folder, a folder
    for (const auto& target : targets) {
        THTTP h;
        h.HTTP().SetConnectTimeout(10000);
        record(h);
        events.clear();
        h.XferType = xtFile;
        h.SetResult_File(target);
        h.URL_Request = shop->url("/f.bin");
        h.SetActive(true);
        // State 2 means completed, so it must not appear when the target could not be written. An
        // empty list passes as well, since the failure may come before the first report.
        for (const auto& e : events)
            EXPECT_NE(e.State, 2) << target;
    }
    // The missing parent folders must not be created on the way to the failure.
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));

    // The engine alone: a stream that refuses bytes makes the GET fail.
    struct Refusing : TMemoryStream
    {
        // Taking 0 of the offered bytes is how a stream signals that it refuses them.
        int64_t Write(const void*, int64_t) override { return 0; }
    } refusing;
    TSimpleHTTP http;
    http.SetConnectTimeout(10000);
    // A refused write comes back as false, while the same kind of engine throws when it finds no
    // server, as the test of the missing server shows.
    EXPECT_FALSE(http.Get(shop->url("/f.bin"), refusing));
}

TEST_F(XferHttpShop, CancelKeepsThePreviousText)
{
    std::ofstream(root + "/a.txt") << "old text\r\n";
    nettest::write_random_file(root + "/slow.bin", 400000);
    THTTP h;
    h.HTTP().SetConnectTimeout(10000);
    h.URL_Request = shop->url("/a.txt");
    h.SetActive(true);
    ASSERT_EQ(h.Result_Text().Count(), 1);

    h.URL_Request = shop->url("/slow.bin?slow=5");
    int blocks = 0;
    // This handler replaces record() because it also acts: it cancels from inside the third State
    // 1 report, while the transfer is still running. The count passes 3 only once, so Cancel is
    // called once.
    h.XferStatus = [&](THTTPProgressInfo i) {
        events.push_back(i);
        if (i.State == 1 && ++blocks == 3)
            h.Cancel();
    };
    h.SetActive(true);
    ASSERT_FALSE(events.empty());
    // State 3 is the report of a cancelled transfer, and it must be the last one; no State 2 may
    // follow it.
    EXPECT_EQ(events.back().State, 3);
    EXPECT_LT(events.back().Bytes, 400000);
    // The new reply takes the place of the old text only when it is complete, so the line from the
    // first download is still there.
    ASSERT_EQ(h.Result_Text().Count(), 1);
    EXPECT_EQ(h.Result_Text()[0], "old text");
}

TEST_F(XferHttpShop, StalledOrMissingServerReportsConnectError)
{
    const std::string urls[] = {shop->url("/x?stall=30"),
                                "http://127.0.0.1:" + std::to_string(free_port()) + "/x"};
    for (const auto& url : urls) {
        THTTP h;
        h.HTTP().SetConnectTimeout(10000);
        // Takes the place of the limit set just before: the stalled request has to end through
        // these 400 ms. The bound of 5 seconds below leaves room for a busy machine.
        h.HTTP().SetConnectTimeout(400);
        std::vector<TXferErr> errors;
        h.XferError = [&](TXferErr e) { errors.push_back(e); };
        h.XferType = xtStream;
        h.URL_Request = url;
        const auto t0 = std::chrono::steady_clock::now();
        h.SetActive(true);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << url;
        // The failure is reported through XferError, exactly once, and SetActive itself does not
        // throw. The check is fatal because the next line reads the first entry.
        ASSERT_EQ(errors.size(), 1u) << url;
        EXPECT_EQ(errors[0], xeConnectErr);
        EXPECT_EQ(h.MemStream().Size(), 0);
    }
    // Without silent exceptions the engine raises a catchable error.
    TSimpleHTTP loud;
    loud.SetConnectTimeout(10000);
    TMemoryStream m;
    EXPECT_THROW(loud.Get(urls[1], m), ESimpleHTTPError);
}

TEST_F(XferHttpShop, StreamedPostReportsSendingThenReadsTheReply)
{
    std::string body(300000, '\0');
    // The cast keeps the low byte, so index 36 gives 252 and index 37 gives 259 - 256 = 3. As 7 is
    // odd, all 256 values occur, zeros and line breaks among them, and a body handled as text
    // would not come back equal.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char(i * 7);
    TMemoryStream in(std::vector<uint8_t>(body.begin(), body.end())), out;
    TSimpleHTTP http;
    http.SetConnectTimeout(10000);
    std::vector<THTTPProgressInfo> sent;
    http.OnTransferProgress = [&](TSimpleHTTP*, THTTPProgressInfo i) {
        // The reply is reported through the same handler with Direction 0; only the sending half
        // is wanted here.
        if (i.Direction == 1)
            sent.push_back(i);
    };
    std::vector<TWinInetState> states;
    http.OnStateChange = [&](TWinInetControl*, TWinInetState s) { states.push_back(s); };
    ASSERT_TRUE(http.Post_Stream(shop->url("/echo"), in, out));
    ASSERT_EQ(out.Size(), int64_t(body.size()));
    EXPECT_EQ(std::memcmp(out.Memory(), body.data(), body.size()), 0);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().Bytes, int32_t(body.size()));
    EXPECT_EQ(sent.back().Total, int32_t(body.size()));
    ASSERT_FALSE(states.empty());
    // fsConnected has to be passed at some point, and the engine has to be back at fsNoconnection
    // once the reply is read.
    EXPECT_NE(std::find(states.begin(), states.end(), fsConnected), states.end());
    EXPECT_EQ(states.back(), fsNoconnection);
}

TEST(XferHttpWire, FormPostSendsEveryLineWithAnAmpersand)
{
    // The announced length covers both lines: 2 + 2 + 4 = 8 bytes. The last line has no break and
    // must still count as one.
    CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nok\r\ndone");
    THTTP h;
    h.HTTP().SetConnectTimeout(10000);
    TStringList fields, reply;
    fields.Add("a=1");
    fields.Add("b=2");
    h.Post_Form("http://127.0.0.1:" + std::to_string(server.port()) + "/save.asp", fields, reply);
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string got = server.requests()[0];
    // The body starts 4 bytes after the start of the empty line that ends the headers. Each field
    // is followed by an ampersand, the last one too.
    EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), "a=1&b=2&");
    EXPECT_NE(got.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    // rfind with position 0 can match only at the start, so this tests that the request begins
    // with the given line.
    EXPECT_EQ(got.rfind("POST /save.asp HTTP/1.1\r\n", 0), 0u);
    ASSERT_EQ(reply.Count(), 2);
    EXPECT_EQ(reply[1], "done");
    // No header set for the form may remain on the engine, or the next request would carry it.
    EXPECT_EQ(h.HTTP().OptionalHeaders.Count(), 0);

    // A body that cannot be written raises, also from the silent engine.
    TStringList none;
    EXPECT_THROW(h.Post_Form("http://127.0.0.1:" + std::to_string(free_port()) + "/x", fields, none),
                 EWinInetError);
}

TEST(XferHttpWire, PostDataGoesWithoutItsLastLineBreak)
{
    CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    TSimpleHTTP http;
    http.SetConnectTimeout(10000);
    http.PostData.Add("x=1");
    http.PostData.Add("y=2");
    ASSERT_TRUE(http.Open_Request("http://127.0.0.1:" + std::to_string(server.port()) + "/p", "POST"));
    // at() throws when no request was captured, which the framework reports as a failure, where
    // plain indexing would be undefined.
    const std::string got = server.requests().at(0);
    EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), "x=1\r\ny=2");
}

TEST(XferHttpUnits, CrackUrlAndSsl)
{
    TSimpleHTTP http;
    http.SetConnectTimeout(10000);
    // Crack_URL takes its argument by reference and cuts it down to path and query, while host,
    // port, user and password go to the engine's fields. That is why these are variables and not
    // literals.
    String url = "https://user:pw@shop.example:8443/a/b.txt?x=1";
    ASSERT_TRUE(http.Crack_URL(url));
    EXPECT_EQ(url, "/a/b.txt?x=1");
    EXPECT_EQ(http.HostName, "shop.example");
    EXPECT_EQ(http.Port, 8443);
    EXPECT_EQ(http.UserName, "user");
    EXPECT_EQ(http.Password, "pw");
    EXPECT_TRUE(http.EnableSSL);
    // With no scheme and host the call returns false and leaves the earlier settings alone, so
    // EnableSSL is still on from the URL before.
    String bare = "/plain/path";
    EXPECT_FALSE(http.Crack_URL(bare));
    EXPECT_TRUE(http.EnableSSL);
    String plain = "http://other/";
    ASSERT_TRUE(http.Crack_URL(plain));
    EXPECT_FALSE(http.EnableSSL);
    // A URL without a port sets the default of its scheme, so the 8443 from before does not stay.
    EXPECT_EQ(http.Port, 80);
    EXPECT_EQ(http.UserName, "user"); // kept: the URL carried none
}

TEST(XferHttpUnits, ProxyTexts)
{
    // From a list the http entry is taken. A port that is no number still succeeds, with port 0,
    // so callers cannot read success as a usable port.
    const struct
    {
        const char* text;
        bool ok;
        const char* host;
        int32_t port;
    } cases[] = {
        {"proxy:8080", true, "proxy", 8080}, {"http=proxy:8080;https=other:8443", true, "proxy", 8080},
        {"127.0.0.1:3128", false, "", 0},    {"proxyonly", false, "", 0},
        {"proxy:abc", true, "proxy", 0},     {"", false, "", 0},
    };
    for (const auto& c : cases) {
        // Starting from values that no case expects shows that a refused text also writes its
        // results: an empty host and port 0.
        String host = "x";
        int32_t port = 1;
        EXPECT_EQ(Proxy_From_Text(c.text, host, port), c.ok) << c.text;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(XferHttpUnits, SystemProxyText)
{
    // A single proxy is given as host:port, stripped of scheme and closing slash. Once https_proxy
    // is set too, the text becomes a list with one entry per scheme.
    setenv("http_proxy", "http://proxy.example:3128/", 1);
    EXPECT_EQ(Proxy_System_Text(), "proxy.example:3128");
    setenv("https_proxy", "http://other.example:8443", 1);
    EXPECT_EQ(Proxy_System_Text(), "http=proxy.example:3128;https=other.example:8443");
    String host;
    int32_t port = 0;
    EXPECT_TRUE(Proxy_From_System(host, port));
    EXPECT_EQ(host, "proxy.example");
    EXPECT_EQ(port, 3128);
    THTTP h;
    h.HTTP().SetConnectTimeout(10000);
    h.SetProxyStyle(psAuto);
    EXPECT_TRUE(h.ProxyUsed());
    EXPECT_EQ(h.ProxyServer, "proxy.example");
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    EXPECT_EQ(Proxy_System_Text(), "");
    // The environment is looked up when the style is set, so psAuto has to be set again to notice
    // that the variables are gone; it then also clears the port found earlier.
    h.SetProxyStyle(psAuto);
    EXPECT_FALSE(h.ProxyUsed());
    EXPECT_EQ(h.ProxyPort, 0);
}

TEST(XferHttpWire, NamedProxyCarriesTheRequest)
{
    CaptureServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nvia\n");
    THTTP h;
    h.HTTP().SetConnectTimeout(10000);
    h.ProxyServer = "127.0.0.1";
    h.ProxyPort = proxy.port();
    h.SetProxyStyle(psProxy);
    EXPECT_TRUE(h.ProxyUsed());
    // Names under .invalid are reserved and never resolve, so this page can arrive only if the
    // client leaves the host name to the proxy.
    h.URL_Request = "http://shop.invalid/page.txt";
    h.SetActive(true);
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A proxy needs the full URL in the request line, where a server asked directly gets only the
    // path.
    EXPECT_EQ(proxy.requests()[0].rfind("GET http://shop.invalid/page.txt HTTP/1.1\r\n", 0), 0u)
        << proxy.requests()[0];
    ASSERT_EQ(h.Result_Text().Count(), 1);
    EXPECT_EQ(h.Result_Text()[0], "via");
}

TEST(XferHttpUnits, StateTextsAndErrors)
{
    TSimpleHTTP http;
    http.SetConnectTimeout(10000);
    http.HostName = "h";
    EXPECT_EQ(http.State_Text(), "No connection");
    // The result tells whether the state changed, so setting the same state again gives false.
    EXPECT_TRUE(http.Set_State(fsConnecting));
    EXPECT_FALSE(http.Set_State(fsConnecting));
    EXPECT_EQ(http.State_Text(), "Connecting to h");
    try {
        http.Raise_Error(12002);
        // Reached only when Raise_Error returns instead of throwing.
        FAIL();
    } catch (const EWinInetError& e) {
        EXPECT_STREQ(e.what(), "Connection to h timed out");
    }
    // Raising an error also drops the state from fsConnecting back to fsNoconnection.
    EXPECT_EQ(http.State(), fsNoconnection);
    // The user name carries a format mark, which must come out as it went in: text from outside
    // may not be used as part of a format.
    http.UserName = "a%sb";
    try {
        http.Raise_Error(12013);
        FAIL();
    } catch (const EWinInetError& e) {
        EXPECT_STREQ(e.what(), "Bad user name: 'a%sb' connecting to h");
    }
    // Zero does not switch the limit off but selects the default of 300000 ms, five minutes.
    http.SetConnectTimeout(0);
    EXPECT_EQ(http.ConnectTimeout(), 300000u);
    EXPECT_EQ(http.Last_Response_Text(), "No error description available");
}

// Certificates are checked: the test server's own is refused, and trusted once SSL_CERT_FILE names it, as
// every client of the program takes the authorities from there.
TEST(XferHttpTls, CertificatesAreCheckedAgainstTheNamedAuthorities)
{
    TempDir dir;
    ASSERT_TRUE(nettest::make_loopback_cert(dir.path.string()));
    std::filesystem::create_directories(dir / "root");
    std::ofstream(dir / "root/a.txt") << "secret page";
    // Only the root folder is served; certificate and key lie beside it, out of the server's
    // reach.
    DemoShop shop(dir / "root", {"--tls-cert", dir / "cert.pem", "--tls-key", dir / "key.pem"});
    ASSERT_GT(shop.port(), 0);
    const char* old = std::getenv("SSL_CERT_FILE");
    // Copied because a later setenv may invalidate the pointer. From here on the pointer only
    // tells whether the variable was set at all.
    const std::string saved = old ? old : "";
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "authority named" : "unknown authority");
        if (named)
            setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
        // Made anew in each round, after the variable has changed, so nothing from the refused
        // connection can affect the accepted one.
        THTTP h;
        h.HTTP().SetConnectTimeout(10000);
        std::vector<TXferErr> errors;
        h.XferError = [&](TXferErr e) { errors.push_back(e); };
        h.URL_Request = "https://127.0.0.1:" + std::to_string(shop.port()) + "/a.txt";
        h.SetActive(true);
        EXPECT_EQ(errors.size(), named ? 0u : 1u);
        EXPECT_EQ(h.Succeeded(), named);
        EXPECT_EQ(h.Result_Text().Count(), named ? 1 : 0);
        // The checks above do not stop the test, so the count is tested again before the first
        // line is read.
        if (named && h.Result_Text().Count() == 1) {
            EXPECT_EQ(h.Result_Text()[0], "secret page");
        }
    }
    if (old)
        setenv("SSL_CERT_FILE", saved.c_str(), 1);
    else
        unsetenv("SSL_CERT_FILE");
}

// A file download replaces its target only when the transfer ran to its end with a 2xx status: a cut
// reply, an error status or a target that is a folder leave what was there, and no partial file stays.
TEST(XferHttpFile, FailedDownloadsKeepTheOldTarget)
{
    TempDir dir;
    const std::string body49(49, 'n');
    const struct
    {
        const char* what;
        std::string reply;
    } cases[] = {
        {"announced 98, sent 49", "HTTP/1.1 200 OK\r\nContent-Length: 98\r\n\r\n" + body49},
        {"error status", "HTTP/1.1 404 Not Found\r\nContent-Length: 49\r\n\r\n" + body49},
    };
    for (const auto& c : cases) {
        CaptureServer server(c.reply);
        const std::string target = dir / "design.qvr";
        // Written afresh for each case, so that a target damaged by one case cannot affect the
        // next.
        std::ofstream(target, std::ios::binary | std::ios::trunc) << "the design already on disk";
        THTTP h;
        h.HTTP().SetConnectTimeout(5000);
        h.XferType = xtFile;
        h.SetResult_File(target);
        h.URL_Request = "http://127.0.0.1:" + std::to_string(server.port()) + "/design.qvr";
        h.SetActive(true);
        EXPECT_FALSE(h.Succeeded()) << c.what;
        EXPECT_EQ(nettest::read_file(target), "the design already on disk") << c.what;
        // Any other entry would be a partial file that the failed download left beside its target.
        for (auto& e : std::filesystem::directory_iterator(dir.path))
            EXPECT_EQ(e.path().filename(), "design.qvr") << c.what << ": left behind " << e.path();
    }

    // A name that equals a folder: the folder stays, with what it holds.
    CaptureServer server("HTTP/1.1 200 OK\r\nContent-Length: 49\r\n\r\n" + body49);
    std::filesystem::create_directories(dir / "Order");
    THTTP h;
    h.HTTP().SetConnectTimeout(5000);
    h.XferType = xtFile;
    h.SetResult_File(dir / "Order");
    h.URL_Request = "http://127.0.0.1:" + std::to_string(server.port()) + "/Order";
    h.SetActive(true);
    EXPECT_FALSE(h.Succeeded());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Order"));

    // And a complete reply does replace the target.
    h.SetResult_File(dir / "design.qvr");
    h.URL_Request = "http://127.0.0.1:" + std::to_string(server.port()) + "/design.qvr";
    // The object that has just failed is used again: a new activation must clear that failure and
    // report success.
    h.SetActive(true);
    EXPECT_TRUE(h.Succeeded());
    EXPECT_EQ(nettest::read_file(dir / "design.qvr"), body49);
}

TEST_F(XferHttpShop, MemoryRepliesAreCappedAndTricklesMeetTheDeadline)
{
    nettest::write_random_file(root + "/big.bin", 300000);
    for (const char* url : {"/big.bin", "/big.bin?nolength=1"}) {
        THTTP h;
        h.HTTP().SetConnectTimeout(10000);
        // The file has three times this size. With an announced length the excess is known from
        // the headers, without one only while reading, so both URLs are tried.
        h.HTTP().MemoryReplyCap = 100000;
        h.XferType = xtStream;
        h.URL_Request = shop->url(url);
        h.SetActive(true);
        EXPECT_FALSE(h.Succeeded()) << url;
        EXPECT_EQ(h.MemStream().Size(), 0) << url;
        // The cap holds for text as well, which is also collected in memory.
        h.XferType = xtText;
        h.SetActive(true);
        EXPECT_FALSE(h.Succeeded()) << url;
        EXPECT_EQ(h.Result_Text().Count(), 0) << url;
    }
    // 4,096 bytes every 200 ms never trips the one-second silence limit; the overall limit ends it.
    THTTP h;
    h.HTTP().SetConnectTimeout(1000);
    // At 4096 bytes every 200 ms the 300000 bytes need 74 pieces, nearly 15 seconds, so a run that
    // ends within 3 seconds was cut off.
    h.HTTP().TotalTimeout = 1200;
    h.XferType = xtStream;
    h.URL_Request = shop->url("/big.bin?slow=200");
    const auto t0 = std::chrono::steady_clock::now();
    h.SetActive(true);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(h.Succeeded());
    EXPECT_LT(took, std::chrono::milliseconds(3000));
    // The lower bound lies above the silence limit of 1000 ms, so a stop at that mark would not
    // pass for the overall limit.
    EXPECT_GE(took, std::chrono::milliseconds(1100));
}

// The shipped limits: 64 MiB of one reply in memory, files uncapped unless the caller states their cap, ten
// minutes for one request. A reply of exactly 64 MiB is held whole, one byte more fails, announced or not.
TEST(XferHttpLimits, ShippedMemoryCapHoldsAtItsSize)
{
    const int64_t cap = int64_t(64) << 20;
    {
        THTTP shipped;
        EXPECT_EQ(shipped.HTTP().MemoryReplyCap, cap);
        EXPECT_EQ(shipped.HTTP().FileReplyCap, 0);
        EXPECT_EQ(shipped.HTTP().TotalTimeout, 600000u);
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
        // Without a length the end of the reply is marked by the closing of the connection, so the
        // size is known only after the last byte.
        reply += c.announced ? "Content-Length: " + std::to_string(c.size) + "\r\n" : "Connection: close\r\n";
        reply += "\r\n" + std::string(size_t(c.size), 'm');
        // Moved to spare a second copy of 64 MiB; the string must not be used after this.
        CaptureServer server(std::move(reply));
        THTTP h;
        h.HTTP().SetConnectTimeout(10000);
        h.XferType = xtStream;
        h.URL_Request = "http://127.0.0.1:" + std::to_string(server.port()) + "/big.bin";
        h.SetActive(true);
        EXPECT_EQ(h.Succeeded(), c.held);
        EXPECT_EQ(h.MemStream().Size(), c.held ? c.size : 0);
    }
}

// A file download past its cap fails, announced or not, and keeps nothing: not the part, not a replaced
// target.
TEST_F(XferHttpShop, FileRepliesPastTheirCapFailAndKeepNothing)
{
    nettest::write_random_file(root + "/big.bin", 300000);
    // A folder apart from the served one, so that the count of entries below sees only the target
    // and what a download left beside it.
    TempDir out;
    for (const char* url : {"/big.bin", "/big.bin?nolength=1"}) {
        SCOPED_TRACE(url);
        const std::string target = out / "design.qvr";
        std::ofstream(target) << "the design on disk";
        THTTP h;
        h.HTTP().SetConnectTimeout(10000);
        // One byte less than the file, the smallest excess there is.
        h.HTTP().FileReplyCap = 299999;
        h.XferType = xtFile;
        h.SetResult_File(target);
        h.URL_Request = shop->url(url);
        h.SetActive(true);
        EXPECT_FALSE(h.Succeeded());
        EXPECT_EQ(nettest::read_file(target), "the design on disk");
        // The empty braces stand for the end iterator, so the distance is the number of entries in
        // the folder: the target alone.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path), {}), 1) << "a part stayed";
        // A reply of exactly the cap is whole.
        h.HTTP().FileReplyCap = 300000;
        h.SetActive(true);
        EXPECT_TRUE(h.Succeeded());
        EXPECT_EQ(std::filesystem::file_size(target), 300000u);
    }
}

// An https page that redirects to http is not followed.
TEST(XferHttpTls, RedirectDownToHttpIsRefused)
{
    TempDir dir;
    ASSERT_TRUE(nettest::make_loopback_cert(dir.path.string()));
    CaptureServer plain("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nplain!");
    const std::string script = dir / "redirect.py";
    // The script binds to port 0 and prints the port it got only once it is listening with TLS in
    // place. It answers each GET with a redirect to the address in its third argument.
    std::ofstream(script) << "import http.server, ssl, sys\n"
                             "class H(http.server.BaseHTTPRequestHandler):\n"
                             "    def do_GET(self):\n"
                             "        self.send_response(302)\n"
                             "        self.send_header('Location', sys.argv[3])\n"
                             "        self.send_header('Content-Length', '0')\n"
                             "        self.end_headers()\n"
                             "    def log_message(self, *a):\n"
                             "        pass\n"
                             "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
                             "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                             "c.load_cert_chain(sys.argv[1], sys.argv[2])\n"
                             "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
                             "print('PORT', s.server_address[1], flush=True)\n"
                             "s.serve_forever()\n";
    const std::string target = "http://127.0.0.1:" + std::to_string(plain.port()) + "/x";
    // Python runs in the background so that the shell can go on to print its process id. With exec
    // that id belongs to Python itself and not to a shell around it, so the kill below reaches the
    // server.
    FILE* p = popen(("exec python3 '" + script + "' '" + (dir / "cert.pem") + "' '" + (dir / "key.pem") +
                     "' '" + target + "' & echo PID $!")
                        .c_str(),
                    "r");
    ASSERT_NE(p, nullptr);
    int pid = 0, port = 0;
    char word[16];
    // Both reads wait for their line, so the server is listening before the request is made. The
    // width of 15 leaves room for the closing zero in word.
    ASSERT_EQ(fscanf(p, "%15s %d", word, &pid), 2);
    ASSERT_EQ(fscanf(p, "%15s %d", word, &port), 2);
    const char* old = std::getenv("SSL_CERT_FILE");
    const std::string saved = old ? old : "";
    // With the certificate accepted the first request goes through, so what fails afterwards is
    // the redirect and not the handshake.
    setenv("SSL_CERT_FILE", (dir / "cert.pem").c_str(), 1);
    THTTP h;
    h.HTTP().SetConnectTimeout(5000);
    h.XferType = xtStream;
    h.URL_Request = "https://127.0.0.1:" + std::to_string(port) + "/start";
    h.SetActive(true);
    if (old)
        setenv("SSL_CERT_FILE", saved.c_str(), 1);
    else
        unsetenv("SSL_CERT_FILE");
    // serve_forever does not end by itself, so without this the server would outlive the test.
    kill(pid, SIGTERM);
    pclose(p);
    EXPECT_FALSE(h.Succeeded());
    // A failed result alone would not do: the client might have sent the request and then dropped
    // the reply.
    EXPECT_TRUE(plain.requests().empty()) << "the plain-http address was requested";
}

// A reply past 2 GiB (a sparse file the shop reads as zeros) counts on without wrapping: every progress
// report has grown, and the last holds the whole length as announced.
TEST_F(XferHttpShop, ProgressCountsPastTwoGiB)
{
    // That is 2147583648, just above the 32-bit maximum of 2147483647; a signed 32-bit counter
    // would show it as -2147383648.
    const int64_t size = (int64_t(2) << 30) + 100000;
    {
        // The block closes the new, empty file before it is resized below.
        std::ofstream(root + "/huge.bin");
    }
    std::filesystem::resize_file(root + "/huge.bin", uintmax_t(size));
    // Counts the bytes and drops them, so that over 2 GiB can pass without being held in memory or
    // on disk.
    struct Discard : TStream
    {
        int64_t n = 0;
        int64_t Read(void*, int64_t) override { return 0; }
        // The comma adds to the sum but returns only this block's count; the engine takes a
        // smaller number than offered, such as 0, as a refusal.
        int64_t Write(const void*, int64_t count) override { return n += count, count; }
        int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
        int64_t Size() override { return n; }
        bool SetSize(int64_t) override { return true; }
    } sink;
    TSimpleHTTP http;
    http.SetConnectTimeout(10000);
    // The shipped limit of ten minutes must not decide a transfer of this size on a slow machine.
    http.TotalTimeout = 0;
    http.SetBlockSize(16384);
    // Starting at -1 lets a first report of 0 bytes pass, and makes the comparisons at the end
    // fail if no report came at all.
    int64_t last = -1, total = -1, reports = 0;
    bool grew = true;
    http.OnTransferProgress = [&](TSimpleHTTP*, THTTPProgressInfo i) {
        // Once false it stays false, so one falling or negative count among the many reports is
        // enough to fail. Equal counts in a row are accepted.
        grew = grew && i.Bytes >= last && i.Bytes >= 0;
        last = i.Bytes;
        total = i.Total;
        ++reports;
    };
    EXPECT_TRUE(http.Get(shop->url("/huge.bin"), sink));
    EXPECT_TRUE(grew);
    EXPECT_EQ(sink.n, size);
    EXPECT_EQ(last, size);
    EXPECT_EQ(total, size);
    EXPECT_GT(reports, 2);
}
