#include "Application.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

// A hold binds the thread that took it; worker threads pumping their own queues are not held.
thread_local int g_pump_holds = 0;

} // namespace

void Application_ProcessMessages()
{
    if (QCoreApplication::instance() && g_pump_holds == 0)
        QCoreApplication::processEvents();
}

TPumpHold::TPumpHold()
{
    ++g_pump_holds;
}

TPumpHold::~TPumpHold()
{
    --g_pump_holds;
}

void Application_ProcessMessages_Wait(int ms)
{
    if (!QCoreApplication::instance() || g_pump_holds != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    QCoreApplication::processEvents();
    // The timer only ends the wait when nothing else comes; it is gone before the next call.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
