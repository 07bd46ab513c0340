#include "WorkRelay.h"

#include "Application.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <chrono>
#include <thread>
#include <utility>

namespace {

// The relay whose work runs on this thread; hand-overs from anywhere else run at once.
thread_local const TWorkRelay* t_worker_of = nullptr;

constexpr auto Wait_Slice = std::chrono::milliseconds(20);

} // namespace

TWorkRelay::TWorkRelay() = default;

TWorkRelay::~TWorkRelay() = default;

bool TWorkRelay::On_Worker() const
{
    return t_worker_of == this;
}

void TWorkRelay::Wake()
{
    bool invoke = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pump && !m_wake_pending) {
            m_wake_pending = true;
            invoke = true;
        }
    }
    // The context is made before the worker starts and goes only after it has been joined.
    if (invoke)
        QMetaObject::invokeMethod(
            m_context.get(), [this] { Deliver(); }, Qt::QueuedConnection);
    m_cv.notify_all();
}

void TWorkRelay::Raised(std::exception_ptr error, bool by_work)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::exception_ptr& slot = by_work ? m_raised_work : m_raised;
    if (!m_abandoned && !slot)
        slot = std::move(error);
}

void TWorkRelay::Post(std::function<void()> fn)
{
    if (!On_Worker()) {
        fn();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_abandoned)
            return;
        m_items.push_back(Item{std::move(fn), nullptr, nullptr});
    }
    Wake();
}

void TWorkRelay::Call(const std::function<void()>& fn)
{
    if (!On_Worker()) {
        fn();
        return;
    }
    bool done = false;
    std::exception_ptr raised;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_abandoned)
            return;
        m_items.push_back(Item{fn, &done, &raised});
    }
    Wake();
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return done || m_abandoned; });
        // Abandoned: fn may still be running, and it no longer writes here.
        if (!done)
            return;
    }
    if (raised)
        std::rethrow_exception(raised);
}

void TWorkRelay::Deliver()
{
    // One item at a time, outside the lock: a handler that pumps may deliver the next ones itself, and they
    // still start in the order they were handed over.
    for (;;) {
        Item item;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wake_pending = false;
            if (m_items.empty())
                return;
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        std::exception_ptr raised;
        try {
            item.fn();
        } catch (...) {
            raised = std::current_exception();
        }
        {
            // The item's fn may have deleted the relay's owner, whose destructor abandoned the relay and let
            // a waiting Call go: its record on the worker's stack may be gone by now.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_abandoned) {
                if (item.done) {
                    // Moved, not copied: the work alone holds it from here and frees it on its thread.
                    *item.raised = std::move(raised);
                    *item.done = true;
                } else if (raised && !m_raised) {
                    m_raised = std::move(raised);
                }
            }
        }
        m_cv.notify_all();
    }
}

void TWorkRelay::Abandon()
{
    std::deque<Item> dropped;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_abandoned = true;
        m_raised = m_raised_work = nullptr;
        dropped.swap(m_items);
        m_cv.notify_all();
        // The work stops at its next look at the owner's stop; a Call it waits in has just been let go.
        if (m_running)
            m_cv.wait(lock, [this] { return m_finished; });
    }
}

bool TWorkRelay::Abandoned() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_abandoned;
}

void TWorkRelay::Run(const std::function<void()>& work)
{
    QCoreApplication* app = QCoreApplication::instance();
    m_pump = app && QThread::currentThread() == app->thread();
    m_context = std::make_unique<QObject>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = false;
        m_wake_pending = false;
        m_abandoned = false;
        m_raised = m_raised_work = nullptr;
        m_running = true;
    }
    struct Running
    {
        TWorkRelay& relay;
        ~Running()
        {
            relay.m_context.reset();
            std::lock_guard<std::mutex> lock(relay.m_mutex);
            relay.m_running = false;
        }
    } running{*this};
    std::thread worker([this, &work] {
        t_worker_of = this;
        try {
            work();
        } catch (...) {
            Raised(std::current_exception(), true);
        }
        t_worker_of = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        Wake();
    });
    for (;;) {
        Deliver();
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_finished && m_items.empty())
                break;
            if (!m_pump) {
                m_cv.wait_for(lock, Wait_Slice, [this] { return m_finished || !m_items.empty(); });
                continue;
            }
        }
        // A modal dialog opened from here runs the queued calls in its own loop; this wait goes on after it.
        Application_ProcessMessages_Wait(int(Wait_Slice.count()));
    }
    worker.join();
    Deliver();
    std::exception_ptr raised;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The work's own failure comes first; what a hand-over raised, only when the work ended well.
        raised = m_raised_work ? m_raised_work : m_raised;
        m_raised = m_raised_work = nullptr;
    }
    if (raised)
        std::rethrow_exception(raised);
}
