// Test support for the shop's commands, which the main window runs after the navigation that brought them.
#pragma once

#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include "Unit_Solane.h"

// Runs the event loop until the commands handed to the window have run (at most 60 s).
inline void run_commands(TForm_Solane& form)
{
    QElapsedTimer t;
    t.start();
    while (form.Commands_Pending() && t.elapsed() < 60000)
        QTest::qWait(5);
    EXPECT_FALSE(form.Commands_Pending()) << "a command did not end within a minute";
}
