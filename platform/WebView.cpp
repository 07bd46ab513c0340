#include "WebView.h"

#include "Host.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

QWebEngineProfile* g_profile = nullptr;
String g_last_error;
int g_repeated_navigations = 0;

String to_string(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

QtMessageHandler g_next_handler = nullptr;

// Drops what the engine reports about itself; everything else goes on to the handler before this one.
void quiet_engine_handler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    const char* category = context.category ? context.category : "";
    if (std::strncmp(category, "qt.webengine", 12) == 0 ||
        msg == QLatin1String("Sandboxing disabled by user."))
        return;
    if (g_next_handler)
        g_next_handler(type, context, msg);
}

} // namespace

void WV_Prepare_Process(bool engine_output)
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::vector<const char*> wanted = {"--disable-background-networking", "--disable-component-update",
                                       "--disable-sync", "--no-first-run"};
    // Chromium's own log (GPU and context warnings) goes to standard error from every engine process; only
    // fatal reports stay.
    if (!engine_output && !flags.contains("--log-level"))
        wanted.push_back("--log-level=3");
    for (const char* f : wanted) {
        if (!flags.contains(f)) {
            if (!flags.isEmpty())
                flags += ' ';
            flags += f;
        }
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    if (geteuid() == 0 && qgetenv("QTWEBENGINE_DISABLE_SANDBOX").isEmpty())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The engine sets this variable itself when it starts, and by then other threads read the environment
    // (the configuration's fetch, libcurl's proxy lookup). A variable added then grows the environment's
    // array and frees the old one under those readers; one that exists already is only replaced in place.
    if (!qEnvironmentVariableIsSet("force_s3tc_enable"))
        qputenv("force_s3tc_enable", "true");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    Host_Set_Browser_Version(qWebEngineChromiumVersion());
    if (!engine_output) {
        static bool installed = false;
        if (!installed) {
            installed = true;
            g_next_handler = qInstallMessageHandler(quiet_engine_handler);
        }
    }
}

bool WV_Loader_Start(const String& user_data_folder)
{
    if (g_profile)
        return true;
    if (!QCoreApplication::instance()) {
        g_last_error = "the application does not exist yet";
        return false;
    }
    QString folder = QString::fromStdString(user_data_folder);
    if (folder.isEmpty()) {
        g_last_error = "no user-data folder was given";
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(user_data_folder, ec);
    if (ec || !std::filesystem::is_directory(user_data_folder)) {
        if (!ec)
            ec = std::make_error_code(std::errc::not_a_directory);
        g_last_error = "the user-data folder " + user_data_folder + " cannot be created: " + ec.message();
        return false;
    }
    // A named profile keeps cookies and storage on disk under the folder, as the shop's log-in expects.
    const QString storage = QDir(folder).filePath(QStringLiteral("storage"));
    // The shop's page addresses carry the user's password, and the visited-link table keeps salted
    // fingerprints of every address: enough to test passwords against offline. The table is kept from the
    // disk by a folder standing where its file would be (the runtime then holds it in memory only), and
    // any table an earlier run left is removed first.
    const QString table = QDir(storage).filePath(QStringLiteral("Visited Links"));
    if (QFileInfo(table).isFile() || QFileInfo(table).isSymLink())
        QFile::remove(table);
    QDir().mkpath(table);
    g_profile = new QWebEngineProfile(QStringLiteral("Quillon"), QCoreApplication::instance());
    g_profile->setPersistentStoragePath(storage);
    g_profile->setCachePath(QDir(folder).filePath(QStringLiteral("cache")));
    // Nothing of the shop's pages is cached on disk. The cache is kept in memory rather than switched off:
    // switching it off resets the profile's network stack in the background, and a navigation asked for
    // while that is under way (a fresh process's first one, when the event loop runs it at once) is started
    // and never sent. The pages themselves still come from the server each time (see the interceptor).
    g_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    g_profile->clearAllVisitedLinks();
    g_last_error.clear();
    return true;
}

bool WV_Loader_Initialized()
{
    return g_profile != nullptr;
}

String WV_Loader_Last_Error()
{
    return g_last_error;
}

int WV_Repeated_Navigations()
{
    return g_repeated_navigations;
}

class WVPage;

// Sees the requests of its page's frames: the hosts of the documents loaded into frames inside the page.
class WVInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    explicit WVInterceptor(WVPage& page) : m_page(page) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    WVPage& m_page;
};

class WVPage : public QWebEnginePage
{
public:
    WVPage(QWebEngineProfile* profile, QObject* parent, TWVBrowser& owner)
        : QWebEnginePage(profile, parent), m_owner(owner), m_interceptor(*this)
    {
        setUrlRequestInterceptor(&m_interceptor);
    }
    ~WVPage() override { setUrlRequestInterceptor(nullptr); }

    // Addresses whose navigation a handler cancelled and whose aborted load is still to come.
    std::deque<QUrl> m_cancelled;
    // The documents loaded into frames, each as the address of the page it is in and the frame's host (the
    // interceptor may run on the runtime's network thread, hence the lock). Kept by page address, since the
    // page's own change of address may be reported after its frames' requests.
    std::mutex m_frame_lock;
    std::deque<std::pair<QUrl, QString>> m_frames;

    // In a fresh process the runtime now and then accepts the first navigation, starts the load and then
    // never sends the request; asking for the same address again loads it at once. The engine reports the
    // same signals for that as for a server that answers slowly, so the program's own navigation is asked
    // for once more when nothing at all has come back after a while, and never more than once.
    QUrl m_watched; // the program's navigation being watched; empty when none
    bool m_watched_accepted = false;
    unsigned m_watch_id = 0; // tells a later navigation of the same address from the watched one
    QUrl m_repeated;         // the address asked for once more, already allowed by the handler
    QUrl m_replaced;         // whose load was replaced by asking for it once more
    void remember_cancelled(const QUrl& url)
    {
        m_cancelled.push_back(url);
        if (m_cancelled.size() > 16)
            m_cancelled.pop_front();
    }

protected:
    // The default prints page messages with their addresses to the console; the shop's addresses carry
    // the user's identity and password, which must not reach any output.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override
    {
    }

    // The runtime does not tell which frame started a navigation of the page. A command counts only when
    // it cannot have come from a frame of another host: a frame navigating itself to a command address,
    // and any command while the page holds a frame of another host, are refused and reported.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        const String address = to_string(url);
        const bool command = m_owner.IsCommand && m_owner.IsCommand(address);
        if (command && type != NavigationTypeTyped) {
            String why;
            if (!isMainFrame)
                why = "a frame inside the page";
            else if (const QString foreign = foreign_frame_host(); !foreign.isEmpty())
                why = "a page holding a frame of " + foreign.toStdString();
            if (!why.empty()) {
                if (m_owner.OnCommandRefused)
                    m_owner.OnCommandRefused(address, why);
                if (isMainFrame)
                    remember_cancelled(url);
                return false;
            }
        }
        if (isMainFrame) {
            if (!m_repeated.isEmpty() && url == m_repeated) {
                m_repeated.clear();
                return true; // the handler already allowed this navigation once
            }
            if (!m_watched.isEmpty() && !m_watched_accepted && type == NavigationTypeTyped &&
                url == m_watched)
                m_watched_accepted = true;
            else
                m_watched.clear(); // another navigation replaced it, or the server answered with a redirect
        }
        if (!isMainFrame || !m_owner.OnNavigationStarting)
            return true;
        bool cancel = false;
        String source = type == NavigationTypeTyped ? String() : to_string(this->url());
        m_owner.OnNavigationStarting(address, source, cancel);
        if (cancel) {
            remember_cancelled(url);
            m_watched.clear();
        }
        return !cancel;
    }

private:
    friend class WVInterceptor;

    QString foreign_frame_host()
    {
        const QUrl page = url().adjusted(QUrl::RemoveFragment);
        const QString own = page.host().toLower();
        std::lock_guard<std::mutex> g(m_frame_lock);
        for (const auto& [top, host] : m_frames)
            if (top == page && host != own)
                return host;
        return QString();
    }

    TWVBrowser& m_owner;
    WVInterceptor m_interceptor;
};

void WVInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const auto type = info.resourceType();
    // A page or frame document is never taken from the in-memory cache: the shop's pages change with the
    // user's state (log-in, cart) and were always fetched afresh. Navigations are not subject to the
    // cross-origin checks an added header would bring on a script's requests.
    if (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
        type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame)
        info.setHttpHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    if (type != QWebEngineUrlRequestInfo::ResourceTypeSubFrame)
        return;
    std::pair<QUrl, QString> frame{info.firstPartyUrl().adjusted(QUrl::RemoveFragment),
                                   info.requestUrl().host().toLower()};
    std::lock_guard<std::mutex> g(m_page.m_frame_lock);
    auto& frames = m_page.m_frames;
    if (std::find(frames.begin(), frames.end(), frame) != frames.end())
        return;
    frames.push_back(std::move(frame));
    if (frames.size() > 256)
        frames.pop_front();
}

// How long the program's navigation may go without any answer before it is asked for once more.
constexpr int kFirstAnswerWaitMs = 10000;
// The runtime's error code of a load that was given up for another.
constexpr int kAborted = -3;

class WVBrowserImpl
{
public:
    QPointer<QWidget> parent;
    QPointer<QWebEngineView> view;
    WVPage* page = nullptr;
};

TWVBrowser::TWVBrowser() : m_impl(std::make_unique<WVBrowserImpl>()) {}

TWVBrowser::~TWVBrowser()
{
    // The view is a child of the parent widget; delete it here so no event reaches a dead owner.
    if (m_impl->view) {
        m_impl->view->disconnect();
        if (m_impl->page)
            m_impl->page->disconnect();
        delete m_impl->view.data();
    }
}

bool TWVBrowser::CreateBrowser(QWidget* parent)
{
    if (m_impl->view || !parent)
        return m_impl->view != nullptr;
    if (!g_profile) {
        if (OnInitError)
            OnInitError(g_last_error.empty() ? String("the browser runtime was not started") : g_last_error);
        return false;
    }
    auto* view = new QWebEngineView(parent);
    auto* page = new WVPage(g_profile, view, *this);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    view->setPage(page);
    if (!parent->layout()) {
        auto* lay = new QVBoxLayout(parent);
        lay->setContentsMargins(0, 0, 0, 0);
    }
    parent->layout()->addWidget(view);
    view->show();
    m_impl->parent = parent;
    m_impl->view = view;
    m_impl->page = page;

    QObject::connect(
        page, &QWebEnginePage::loadingChanged, view, [this, page](const QWebEngineLoadingInfo& info) {
            if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                return;
            page->m_watched.clear();
            // The runtime usually folds the replaced load into the repeated one; should it report the
            // replaced one as aborted, that is not the page's outcome.
            const QUrl replaced = std::exchange(page->m_replaced, QUrl());
            if (!replaced.isEmpty() && info.url() == replaced &&
                (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus || info.errorCode() == kAborted))
                return;
            if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus) {
                for (auto it = page->m_cancelled.begin(); it != page->m_cancelled.end(); ++it) {
                    if (*it == info.url()) {
                        page->m_cancelled.erase(it);
                        return;
                    }
                }
            }
            if (OnNavigationCompleted)
                OnNavigationCompleted(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
        });
    // The runtime this stands for reports creation asynchronously; keep that order for the host.
    QTimer::singleShot(0, view, [this] {
        if (OnAfterCreated)
            OnAfterCreated();
    });
    return true;
}

bool TWVBrowser::Created() const
{
    return m_impl->view != nullptr;
}

void TWVBrowser::Navigate(const String& url)
{
    if (!m_impl->view)
        return;
    const QUrl address(QString::fromStdString(url));
    WVPage* page = m_impl->page;
    page->m_watched = address;
    const unsigned id = ++page->m_watch_id;
    page->m_watched_accepted = false;
    page->m_repeated.clear();
    page->m_replaced.clear();
    m_impl->view->setUrl(address);
    QTimer::singleShot(kFirstAnswerWaitMs, m_impl->view, [page, address, id] {
        if (page->m_watch_id != id || page->m_watched != address || !page->m_watched_accepted)
            return;
        ++g_repeated_navigations;
        page->m_watched.clear();
        page->m_repeated = address;
        page->m_replaced = address;
        page->setUrl(address);
    });
}

void TWVBrowser::UpdateSize()
{
    if (m_impl->view && m_impl->parent && !m_impl->parent->layout())
        m_impl->view->setGeometry(m_impl->parent->rect());
}

String TWVBrowser::CurrentUrl() const
{
    return m_impl->view ? to_string(m_impl->view->url()) : String();
}

QWidget* TWVBrowser::View() const
{
    return m_impl->view;
}
