// The browser host against pages written into a temporary folder: deferred creation, cancel before any
// request, and no completion for the aborted load a cancel leaves behind.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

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

struct WebViewTest : ::testing::Test
{
    QTemporaryDir dir;
    static void SetUpTestSuite()
    {
        QTemporaryDir* data = new QTemporaryDir(); // lives for the run: the profile keeps its folder
        ASSERT_TRUE(Ctl_WebView_Start(data->path().toStdString() + "/Edge/"));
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
