// The control that shows the shop's pages: an embedded browser reduced to Navigate, Busy and three events.
// The browser itself is made at the control's first paint; a Navigate before that is ignored, one between
// the first paint and the browser's creation is carried out once the browser exists.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "Types.h"

class TWVBrowser;

using TWebView_OnError = std::function<void(const String& Msg)>;
// Source is the address of the page that started the navigation, empty when the program asked for it.
using TWebView_OnBeforeNavigate2 = std::function<void(const String& URL, const String& Source, bool& Cancel)>;
using TWebView_OnDocumentComplete = std::function<void(bool Success)>;

class TWebView : public QWidget
{
public:
    explicit TWebView(QWidget* parent = nullptr);
    ~TWebView() override;

    void Navigate(const String& URL);
    bool Busy() const { return m_busy; }
    bool BrowserCreated() const { return m_browser_created; }
    String LocationURL() const;

    TWebView_OnError OnError;
    TWebView_OnBeforeNavigate2 OnBeforeNavigate2;
    // Addresses the host treats as commands. One that a frame inside the page navigates to, or that a page
    // holding a frame of another host navigates to, is cancelled and reported through OnCommandRefused
    // instead of OnBeforeNavigate2: which frame started it cannot be told there.
    std::function<bool(const String& URL)> IsCommand;
    std::function<void(const String& URL, const String& Why)> OnCommandRefused;
    TWebView_OnDocumentComplete OnDocumentComplete;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    std::unique_ptr<TWVBrowser> m_browser;
    bool m_first_paint = true;
    bool m_browser_created = false;
    bool m_browser_ready = false;
    bool m_busy = false;
    String m_last_url;
};

// Starts the browser runtime with its user-data folder (created with its parents). The runtime here is
// linked with the program, so no loader library is written out.
bool Ctl_WebView_Start(const String& Folder);
