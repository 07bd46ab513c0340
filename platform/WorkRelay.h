// Work that must go on while the interface thread waits for an answer. A transfer that pumps the queue from
// its own loop stops as soon as a handler it pumps opens a modal form, a message box or a file dialog: the
// dialog's event loop runs above the transfer's on the stack until the user answers. So the work runs on a
// thread of its own, and what it has to do on the calling thread (status events, the log, the caller's
// callbacks) it hands over here. Hand-overs run on the calling thread in the order they were made: inside
// whatever event loop that thread is running at the time, through queued calls, or from Run's own wait.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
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
    // call, or abandon the relay as it goes. One run at a time. Once the work has ended and every hand-over
    // has run, what the work raised comes out of Run, or else the first exception a posted hand-over raised
    // (a Call's raises in the work, which may handle it); after Abandon nothing comes out.
    void Run(const std::function<void()>& work);
    // On the worker: fn runs on the calling thread later. Anywhere else: fn runs now.
    void Post(std::function<void()> fn);
    // On the worker: fn runs on the calling thread, and the call returns once it has, raising what fn
    // raised. Anywhere else: fn runs now.
    void Call(const std::function<void()>& fn);
    // Runs what has been handed over so far; the queued calls and Run's wait call it.
    void Deliver();
    // True on the thread of the work that Run runs.
    bool On_Worker() const;

    // For the destructor of the object whose work runs, called on the calling thread while Run is on its
    // stack (a handler, or anything the queue runs meanwhile, deletes the object). The object has told its
    // work to stop first. What is still to be handed over is dropped, and so is everything handed over
    // from now on (a Call returns at once, also one whose fn is running now); the call returns once the
    // work has ended, so the object may go. The code around Run must then look at Abandoned before it
    // touches the object again.
    void Abandon();
    bool Abandoned() const;

private:
    struct Item
    {
        std::function<void()> fn;
        bool* done = nullptr;                 // set once fn has run, for a Call
        std::exception_ptr* raised = nullptr; // what fn raised, for a Call
    };
    void Wake();
    void Raised(std::exception_ptr error, bool by_work);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Item> m_items;
    bool m_finished = false;
    bool m_wake_pending = false; // a queued call to Deliver is on its way
    bool m_abandoned = false;
    bool m_running = false;           // a Run is under way
    std::exception_ptr m_raised;      // the first a posted hand-over raised
    std::exception_ptr m_raised_work; // what the work raised
    // Queued calls go to the calling thread through this object; with it go the calls still waiting.
    std::unique_ptr<QObject> m_context;
    bool m_pump = false; // the calling thread runs the application's event loop
};

// Points an object's relay member at the relay of one Run and back at nothing when it goes, a throw out of
// Run included. A member whose object was deleted meanwhile (the relay abandoned) went with the object and
// is left alone.
class TRelayUse
{
public:
    TRelayUse(TWorkRelay*& slot, TWorkRelay& relay) : m_slot(slot), m_relay(relay) { m_slot = &m_relay; }
    ~TRelayUse()
    {
        if (!m_relay.Abandoned())
            m_slot = nullptr;
    }
    TRelayUse(const TRelayUse&) = delete;
    TRelayUse& operator=(const TRelayUse&) = delete;

private:
    TWorkRelay*& m_slot;
    TWorkRelay& m_relay;
};
