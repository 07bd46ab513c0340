// Test support: the browser engine starts once a test program runs; its profile folder lasts as long as the
// run.
#pragma once

#include <QTemporaryDir>

#include "Leak_Guard.h"
#include "VCL_WebView.h"

inline bool web_view_started()
{
    static QTemporaryDir* data = [] {
        auto* dir = new QTemporaryDir();
        Leak_Guard_Keep_Folder(dir->path().toStdString()); // the engine writes its profile when it likes
        return dir;
    }();
    // What the engine's start makes is the process's, not the first asking test's.
    return Leak_Guard_Library_Start([] { return Ctl_WebView_Start(data->path().toStdString() + "/Edge/"); });
}
