#include "Application.h"

#include <QCoreApplication>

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
