/*
 * Hosts an embedded browser in a widget and passes its events to handlers the owner sets. The
 * first paint creates the browser, its ready callback sends an address that was waiting, and later
 * calls go straight through. The runtime has to be started before that first paint.
 */
#include "VCL_WebView.h"

#include <QPaintEvent>
#include <QPainter>

#include "WebView.h"

TWebView::TWebView(QWidget* parent) : QWidget(parent), m_browser(std::make_unique<TWVBrowser>())
{
    // The browser paints the whole area; nothing is erased under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Runs once the browser can navigate. The waiting address is cleared before it is used, so it
    // is sent once.
    m_browser->OnAfterCreated = [this] {
        m_browser_ready = true;
        m_browser->UpdateSize();
        if (!m_last_url.empty()) {
            String url = m_last_url;
            m_last_url.clear();
            m_browser->Navigate(url);
        }
    };
    // The owner's handler is looked up at each event, so it may be set after construction.
    m_browser->OnInitError = [this](const String& msg) {
        if (OnError)
            OnError(msg);
    };
    m_browser->OnNavigationStarting = [this](const String& url, const String& source, bool& cancel) {
        if (OnBeforeNavigate2)
            OnBeforeNavigate2(url, source, cancel);
    };
    m_browser->IsCommand = [this](const String& url) { return IsCommand && IsCommand(url); };
    m_browser->OnCommandRefused = [this](const String& url, const String& why) {
        if (OnCommandRefused)
            OnCommandRefused(url, why);
    };
    m_browser->OnNavigationCompleted = [this](bool success) {
        // Cleared before the handler runs, so the handler sees Busy() as false and may navigate
        // again.
        m_busy = false;
        if (OnDocumentComplete)
            OnDocumentComplete(success);
    };
}

TWebView::~TWebView() = default;

void TWebView::paintEvent(QPaintEvent* e)
{
    // Tried once only: after a failure later paints do not repeat it.
    if (m_first_paint) {
        m_first_paint = false;
        if (!WV_Loader_Initialized()) {
            // The loader's own reason (which folder, which error) is what a user can act on.
            String why = WV_Loader_Last_Error();
            if (OnError)
                OnError(why.empty() ? String("Edge Error") : why);
        } else {
            m_browser_created = true;
            m_browser->CreateBrowser(this);
        }
    }
    // Until the browser exists the widget must fill its own area, as Qt erases nothing here.
    if (!m_browser->Created()) {
        QPainter p(this);
        p.fillRect(e->rect(), palette().window());
    }
}

void TWebView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_browser->UpdateSize();
}

void TWebView::Navigate(const String& URL)
{
    if (!m_browser_created || !WV_Loader_Initialized())
        return;
    // Set even while the address waits; a later call then replaces the waiting one.
    m_busy = true;
    if (m_browser_ready)
        m_browser->Navigate(URL);
    else
        m_last_url = URL;
}

String TWebView::LocationURL() const
{
    return m_browser->CurrentUrl();
}

bool Ctl_WebView_Start(const String& Folder)
{
    return WV_Loader_Start(Folder);
}
