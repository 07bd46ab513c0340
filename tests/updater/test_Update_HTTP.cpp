// The updater's HTTP component against hostile stand-in servers on 127.0.0.1: a trickle meets the overall
// deadline, an endless reply is streamed to its file and stopped at the cap without growing the heap, and an
// https address is never followed down to plain http.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "Folder_Snapshot.h"
#include "Shop_Fixture.h"
#include "Update_HTTP.h"

namespace fs = std::filesystem;

namespace {

// Runs the Python server as a child process and learns its port from a "PORT <number>" line on its
// standard output. Url() is of use only after Start() returned true; until then port is 0.
struct Hostile_Server
{
    QProcess process;
    int port = 0;

    bool Start(const QStringList& args = {})
    {
        // With QN_SOURCE_DIR unset the path starts at "/tests", Python ends at once without
        // finding the script, and Start() returns false through the loop's process state check.
        const QString src = QString::fromLocal8Bit(std::getenv("QN_SOURCE_DIR"));
        process.start("python3", QStringList{src + "/tests/updater/hostile_server.py"} + args);
        if (!process.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        // A loaded machine may take a while to start Python.
        while (port == 0 && t.elapsed() < 30000 && process.state() == QProcess::Running) {
            // Reads whole lines only, so a port number that has arrived in part is never parsed.
            // The wait also lets QProcess notice that the server has ended.
            if (!process.canReadLine()) {
                process.waitForReadyRead(200);
                continue;
            }
            const QByteArray line = process.readLine();
            // "PORT 40123\n" becomes 40123; other lines are passed over and the loop goes on.
            if (line.startsWith("PORT "))
                port = line.mid(5).trimmed().toInt();
        }
        return port > 0;
    }
    std::string Url(const std::string& scheme, const std::string& path) const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port) + path;
    }
    ~Hostile_Server()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

// Large blocks are mapped on their own by malloc and counted in hblkhd, not in uordblks; without
// the sum a big reply buffer could go unnoticed.
size_t heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

} // namespace

TEST(UpdateHttp, TrickleEndsAtTheDeadline)
{
    // One byte every 0.9 s never trips the silence limit; only the overall deadline ends it.
    Hostile_Server server;
    ASSERT_TRUE(server.Start());
    QTemporaryDir tmp;
    THTTP h;
    h.Deadline_Ms = 1500;
    h.File_Name = tmp.path().toStdString() + "/package";
    h.URL_Request = server.Url("http", "/trickle/Quillon_b2.zip?for=12");
    const auto t0 = std::chrono::steady_clock::now();
    // Returns only when the transfer is over, so the two clock readings span all of it.
    h.SetActive(true);
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(h.Succeeded());
    EXPECT_FALSE(h.Last_Error().empty());
    // Leaves a loaded machine 3.5 seconds beyond the 1.5-second deadline.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(h.File_Name)) << "a failed download leaves its file";
}

// The shipped limits of a package download: 512 MiB and twenty minutes (the cap's edge is tested at a smaller
// cap below, the deadline at a shorter one above).
TEST(UpdateHttp, ShippedPackageLimits)
{
    THTTP shipped;
    // 512 shifted by 20 is 536,870,912 bytes; the 64-bit type keeps larger caps from overflowing.
    EXPECT_EQ(shipped.Reply_Cap, int64_t(512) << 20);
    EXPECT_EQ(shipped.Deadline_Ms, 20 * 60 * 1000);
}

TEST(UpdateHttp, EndlessReplyIsStreamedToItsFileAndStoppedAtTheCap)
{
    Hostile_Server server;
    ASSERT_TRUE(server.Start());
    QTemporaryDir tmp;
    THTTP h;
    h.Reply_Cap = int64_t(48) << 20;
    h.File_Name = tmp.path().toStdString() + "/package";
    h.URL_Request = server.Url("http", "/endless/Quillon_b2.zip");
    const size_t before = heap_in_use();
    size_t peak = before;
    int64_t seen = 0;
    // Samples the heap while data is arriving, since a buffer freed at the end would not show
    // afterwards. peak starts at before and only grows, so the unsigned difference below cannot
    // wrap.
    h.XferStatus = [&](const THTTPProgressInfo& info) {
        peak = std::max(peak, heap_in_use());
        seen = std::max(seen, info.Bytes);
    };
    h.SetActive(true);
    EXPECT_FALSE(h.Succeeded());
    // Progress comes in steps, so the last report may fall short of the 48 MiB cap; 8 MiB are
    // allowed for that. A reply of 40 MiB held in memory would in turn break the 8 MiB heap limit
    // below.
    EXPECT_GE(seen, int64_t(40) << 20) << "the reply was stopped long before the cap";
    EXPECT_LT(peak - before, size_t(8) << 20) << "the reply was held in memory";
    EXPECT_TRUE(h.MemStream().empty());
    EXPECT_FALSE(fs::exists(h.File_Name));
}

TEST(UpdateHttp, HttpsIsNeverFollowedDownToHttp)
{
    QTemporaryDir tmp;
    const std::string dir = tmp.path().toStdString();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                           dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1")
                              .c_str()),
              0);
    fs::create_directories(dir + "/updates");
    Write_File(dir + "/updates/Quillon_b2.zip", "PK\x03\x04 the package");
    DemoShop shop;
    QProcessEnvironment env;
    env.insert("DEMO_SHOP_UPDATES", QString::fromStdString(dir + "/updates"));
    ASSERT_TRUE(shop.Start(env));
    const QString target = shop.Base() + "/update";
    // Both servers redirect to the same http address; only the scheme of the first request
    // differs, so that alone explains the different outcomes.
    Hostile_Server tls, plain;
    ASSERT_TRUE(tls.Start({"--tls-cert", QString::fromStdString(dir + "/cert.pem"), "--tls-key",
                           QString::fromStdString(dir + "/key.pem"), "--redirect-to", target}));
    ASSERT_TRUE(plain.Start({"--redirect-to", target}));
    // Trusting the test's certificate lets the https request get as far as the redirect; otherwise
    // it would fail at the handshake and prove nothing. The old value is copied because setenv may
    // invalidate the pointer from getenv.
    const char* old = std::getenv("SSL_CERT_FILE");
    const std::string saved = old ? old : "";
    ::setenv("SSL_CERT_FILE", (dir + "/cert.pem").c_str(), 1);
    const struct
    {
        std::string url;
        bool followed;
    } cases[] = {
        {tls.Url("https", "/redirect/Quillon_b2.zip"), false},
        {plain.Url("http", "/redirect/Quillon_b2.zip"), true},
    };
    for (const auto& c : cases) {
        THTTP h;
        h.Deadline_Ms = 10000;
        // No File_Name is set here, so the reply lands in MemStream, where it can be compared.
        h.URL_Request = c.url;
        h.SetActive(true);
        EXPECT_EQ(h.Succeeded(), c.followed) << c.url << ": " << h.Last_Error();
        EXPECT_EQ(std::string(h.MemStream().begin(), h.MemStream().end()),
                  c.followed ? "PK\x03\x04 the package" : "")
            << c.url;
    }
    // Tells a variable that was set but empty from one that was not set at all, and restores
    // either for later tests.
    if (old)
        ::setenv("SSL_CERT_FILE", saved.c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
    // The shop is ended first so that its request log is complete when it is read.
    shop.process.terminate();
    shop.process.waitForFinished(5000);
    const std::string shop_log = shop.process.readAllStandardError().toStdString();
    size_t gets = 0;
    for (size_t p = shop_log.find("GET /update/"); p != std::string::npos;
         p = shop_log.find("GET /update/", p + 1))
        ++gets;
    // The body check alone would miss an https redirect that was followed and then thrown away;
    // that would be a second GET here.
    EXPECT_EQ(gets, 1u) << "only the plain redirect reaches the http address:\n" << shop_log;
}
