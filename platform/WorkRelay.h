// Work that must go on while the interface thread waits for an answer. A transfer that pumps the queue from
// its own loop stops as soon as a handler it pumps opens a modal form, a message box or a file dialog: the
// dialog's event loop runs above the transfer's on the stack until the user answers. So the work runs on a
// thread of its own, and what it has to do on the calling thread (status events, the log, the caller's
// callbacks) it hands over here. Hand-overs run on the calling thread in the order they were made: inside
// whatever event loop that thread is running at the time, through queued calls, or from Run's own wait.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

class TWorkRelay
{
public:
    TWorkRelay();
    ~TWorkRelay();
    TWorkRelay(const TWorkRelay&) = delete;
    TWorkRelay& operator=(const TWorkRelay&) = delete;

    // Runs work on a new thread and returns once it has ended and everything it handed over has run. The
    // calling thread keeps its queue running meanwhile; any object the hand-overs touch must outlive the
    // call. One run at a time.
    void Run(const std::function<void()>& work);
    // On the worker: fn runs on the calling thread later. Anywhere else: fn runs now.
    void Post(std::function<void()> fn);
    // On the worker: fn runs on the calling thread, and the call returns once it has. Anywhere else: fn runs
    // now.
    void Call(const std::function<void()>& fn);
    // Runs what has been handed over so far; the queued calls and Run's wait call it.
    void Deliver();
    // True on the thread of the work that Run runs.
    bool On_Worker() const;

private:
    struct Item
    {
        std::function<void()> fn;
        bool* done = nullptr; // set once fn has run, for a Call
    };
    void Wake();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Item> m_items;
    bool m_finished = false;
    bool m_wake_pending = false; // a queued call to Deliver is on its way
    // Queued calls go to the calling thread through this object; with it go the calls still waiting.
    std::unique_ptr<QObject> m_context;
    bool m_pump = false; // the calling thread runs the application's event loop
};
