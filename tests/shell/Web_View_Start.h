// Test support: the browser engine starts once a test program runs; its profile folder lasts as long as the
// run.
#pragma once

#include <QTemporaryDir>
#include <QTest>

#include "Leak_Guard.h"
#include "VCL_WebView.h"

inline bool web_view_started()
{
    static QTemporaryDir* data = [] {
        auto* dir = new QTemporaryDir();
        Leak_Guard_Keep_Folder(dir->path().toStdString()); // the engine writes its profile when it likes
        return dir;
    }();
    static bool first = true;
    const bool ok = Ctl_WebView_Start(data->path().toStdString() + "/Edge/");
    if (first && ok) {
        // The engine's own start-up work runs on the queue a moment longer; it is the process's, not the
        // first test's that asked for the engine.
        first = false;
        QTest::qWait(300);
    }
    return ok;
}
