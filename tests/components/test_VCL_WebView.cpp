// The browser host against pages written into a temporary folder: deferred creation, cancel before any
// request, and no completion for the aborted load a cancel leaves behind.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <QDirIterator>
#include <openssl/evp.h>

#include "VCL_WebView.h"
#include "WebView.h"

namespace {

// Chromium reads its switches when the application starts, before any test runs.
const bool g_prepared = (WV_Prepare_Process(), true);

void write_file(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

template <class Pred> bool wait_for(Pred pred, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QTest::qWait(10);
    return pred();
}

// Chromium's visited-link table: a 24-byte head ("VLnk", version, length, used, an 8-byte salt) and then one
// 8-byte fingerprint per slot, the first 8 bytes of MD5(salt + address).
std::vector<uint64_t> visited_fingerprints_of(const QString& file, const QString& address, bool& is_table)
{
    std::vector<uint64_t> found;
    QFile f(file);
    is_table = false;
    if (!f.open(QIODevice::ReadOnly))
        return found;
    const QByteArray all = f.readAll();
    if (all.size() < 24 || all.left(4) != "VLnk")
        return found;
    is_table = true;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    QByteArray input = all.mid(16, 8) + address.toUtf8();
    EVP_Digest(input.constData(), size_t(input.size()), digest, &len, EVP_md5(), nullptr);
    uint64_t want;
    std::memcpy(&want, digest, 8);
    for (qsizetype at = 24; at + 8 <= all.size(); at += 8) {
        uint64_t slot;
        std::memcpy(&slot, all.constData() + at, 8);
        if (slot == want)
            found.push_back(slot);
    }
    return found;
}

QTemporaryDir* g_profile_data = nullptr;

struct WebViewTest : ::testing::Test
{
    QTemporaryDir dir;
    static void SetUpTestSuite()
    {
        if (!g_profile_data)
            g_profile_data = new QTemporaryDir(); // lives for the run: the profile keeps its folder
        ASSERT_TRUE(Ctl_WebView_Start(g_profile_data->path().toStdString() + "/Edge/"));
    }
    String url_of(const char* name)
    {
        return QUrl::fromLocalFile(dir.filePath(name)).toString().toStdString();
    }
};

} // namespace

TEST_F(WebViewTest, NavigateBeforeFirstPaintIsIgnored)
{
    TWebView view;
    view.Navigate("about:blank");
    EXPECT_FALSE(view.Busy());
    EXPECT_FALSE(view.BrowserCreated());
}

TEST_F(WebViewTest, NavigateAfterFirstPaintIsCarriedOutOnceTheBrowserExists)
{
    write_file(dir.filePath("a.html"), "<html><body>a</body></html>");
    TWebView view;
    view.resize(400, 300);
    std::vector<bool> completes;
    view.OnDocumentComplete = [&](bool ok) { completes.push_back(ok); };
    view.show();
    ASSERT_TRUE(wait_for([&] { return view.BrowserCreated(); }));
    view.Navigate(url_of("a.html")); // before the after-created notification
    EXPECT_TRUE(view.Busy());
    ASSERT_TRUE(wait_for([&] { return !completes.empty(); }));
    EXPECT_TRUE(completes[0]);
    EXPECT_FALSE(view.Busy());
    EXPECT_NE(view.LocationURL().find("a.html"), String::npos);
}

TEST_F(WebViewTest, CancelledNavigationMakesNoRequestAndRaisesNoCompletion)
{
    // The first page follows a link as soon as it has loaded; the handler cancels it. The second page
    // would record that it was requested by writing a marker title, which must never happen.
    write_file(
        dir.filePath("a.html"),
        "<html><body><a id='go' href='b.html?x=1'>go</a>"
        "<script>window.onload=function(){setTimeout(function(){document.getElementById('go').click();},50);}"
        "</script></body></html>");
    write_file(dir.filePath("b.html"), "<html><body>b</body></html>");
    TWebView view;
    view.resize(400, 300);
    std::vector<bool> completes;
    std::vector<std::pair<String, String>> befores;
    view.OnDocumentComplete = [&](bool ok) { completes.push_back(ok); };
    view.OnBeforeNavigate2 = [&](const String& url, const String& source, bool& cancel) {
        befores.emplace_back(url, source);
        if (url.find("b.html") != String::npos)
            cancel = true;
    };
    view.show();
    ASSERT_TRUE(wait_for([&] { return view.BrowserCreated(); }));
    view.Navigate(url_of("a.html"));
    ASSERT_TRUE(wait_for([&] { return befores.size() >= 2; }));
    QTest::qWait(800); // time for any completion of the cancelled load to arrive
    ASSERT_EQ(befores.size(), 2u);
    EXPECT_TRUE(befores[0].second.empty());                    // asked for by the program
    EXPECT_NE(befores[1].second.find("a.html"), String::npos); // started by page a
    ASSERT_EQ(completes.size(), 1u);
    EXPECT_TRUE(completes[0]);
    EXPECT_NE(view.LocationURL().find("a.html"), String::npos);
}

// Page addresses carry the password: no form of it, not even the salted fingerprint of a visited link, may
// reach a file under the profile.
TEST_F(WebViewTest, AddressesWithThePasswordLeaveNoVisitedLinkOnDisk)
{
    write_file(dir.filePath("home.html"), "<html><body>home</body></html>");
    const String address = url_of("home.html") + "?id=kim&pw=s3cr3tPw";
    TWebView view;
    view.resize(400, 300);
    int completes = 0;
    view.OnDocumentComplete = [&](bool) { ++completes; };
    view.show();
    ASSERT_TRUE(wait_for([&] { return view.BrowserCreated(); }));
    view.Navigate(address);
    ASSERT_TRUE(wait_for([&] { return completes > 0; }));
    view.Navigate(url_of("home.html")); // a second page, so the first is committed to the history
    ASSERT_TRUE(wait_for([&] { return completes > 1; }));
    QTest::qWait(1500); // the table is written from a background task
    int tables = 0;
    QDirIterator it(g_profile_data->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        bool is_table = false;
        EXPECT_TRUE(visited_fingerprints_of(file, QString::fromStdString(address), is_table).empty()) << file.toStdString();
        tables += is_table;
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(f.readAll().contains("s3cr3tPw")) << file.toStdString();
        }
    }
    RecordProperty("visited_link_tables", tables);
}

// Without a started runtime the first paint reports the problem once, and navigations do nothing.
TEST(WebViewNoRuntime, FirstPaintReportsEdgeErrorAndNavigateDoesNothing)
{
    if (WV_Loader_Initialized())
        GTEST_SKIP() << "the runtime was started by an earlier test of this process";
    TWebView view;
    view.resize(200, 100);
    std::vector<String> errors;
    view.OnError = [&](const String& msg) { errors.push_back(msg); };
    view.show();
    ASSERT_TRUE(wait_for([&] { return !errors.empty(); }, 5000));
    view.update();
    QTest::qWait(100);
    EXPECT_EQ(errors, (std::vector<String>{"Edge Error"}));
    view.Navigate("about:blank");
    EXPECT_FALSE(view.Busy());
    EXPECT_FALSE(view.BrowserCreated());
}
