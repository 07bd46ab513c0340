// The embedded browser runtime over Qt WebEngine: a process-wide loader (user-data folder, start, ready
// query) and a browser object created on a parent widget, with the four events a host control needs
// (created, initialisation error, navigation starting with cancel, navigation completed).
//
// Limits the callers rely on:
// - only main-frame navigations are reported; frames inside a page navigate on their own;
// - a navigation that a handler cancels produces no completion event (WebEngine reports such a cancel
//   as an aborted load, which is filtered here);
// - navigation starting also tells the address of the page that started it, empty when the program itself
//   asked for the navigation (commands that may have come from a frame of another host are refused).
// - a navigation the program asked for that gets no answer at all within 10 s is asked for once more (the
//   runtime now and then never sends a fresh process's first request); the handler hears it once and the
//   host gets one completion. A server that takes longer than that to answer sees the request twice.
#pragma once

#include <functional>
#include <memory>

#include "Types.h"

class QWidget;

// Sets the Chromium switches the program runs with; call before the QApplication exists. Background
// networking, component updates, sync and the first-run pages stay off; the sandbox is switched off only
// when the process runs as root, where Chromium refuses to start with it. Unless engine_output is set, the
// engine's own reports (its start-up dump, GPU and sandbox notes) stay out of standard error; the program's
// own messages still reach it. Also makes the engine's version known to Host_Browser_Version.
void WV_Prepare_Process(bool engine_output = false);

// The global loader. Start keeps the profile's storage under the folder; the browser objects made
// afterwards use it. Ready is false until a successful start.
bool WV_Loader_Start(const String& user_data_folder);
bool WV_Loader_Initialized();
String WV_Loader_Last_Error();

// How many navigations of this process were asked for once more after going unanswered.
int WV_Repeated_Navigations();

class WVBrowserImpl;

class TWVBrowser
{
public:
    TWVBrowser();
    ~TWVBrowser();
    TWVBrowser(const TWVBrowser&) = delete;
    TWVBrowser& operator=(const TWVBrowser&) = delete;

    // Creates the view inside parent (filling it). OnAfterCreated follows from the event loop, as the
    // runtime would report it; OnInitError when the loader is not ready.
    bool CreateBrowser(QWidget* parent);
    bool Created() const;
    void Navigate(const String& url);
    // The parent's geometry changed; the view follows it.
    void UpdateSize();
    String CurrentUrl() const;
    QWidget* View() const;

    std::function<void()> OnAfterCreated;
    std::function<void(const String& msg)> OnInitError;
    std::function<void(const String& url, const String& source_url, bool& cancel)> OnNavigationStarting;
    // Addresses the host treats as commands. The runtime does not tell which frame started a navigation,
    // so a command address is refused (and reported through OnCommandRefused with the reason) when a frame
    // inside the page navigates to it, or when the page holds a frame of another host.
    std::function<bool(const String& url)> IsCommand;
    std::function<void(const String& url, const String& why)> OnCommandRefused;
    std::function<void(bool success)> OnNavigationCompleted;

private:
    std::unique_ptr<WVBrowserImpl> m_impl;
};
