#include "WorkRelay.h"

#include "Application.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <chrono>
#include <thread>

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

void TWorkRelay::Post(std::function<void()> fn)
{
    if (!On_Worker()) {
        fn();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(Item{std::move(fn), nullptr});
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
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(Item{fn, &done});
    }
    Wake();
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return done; });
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
        try {
            item.fn();
        } catch (...) {
        }
        if (item.done) {
            std::lock_guard<std::mutex> lock(m_mutex);
            *item.done = true;
        }
        m_cv.notify_all();
    }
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
    }
    std::thread worker([this, &work] {
        t_worker_of = this;
        try {
            work();
        } catch (...) {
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
    m_context.reset();
}
