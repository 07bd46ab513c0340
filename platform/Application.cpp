#include "Application.h"

#include <QCoreApplication>

void Application_ProcessMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}
