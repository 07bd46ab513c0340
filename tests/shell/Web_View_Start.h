// Test support: the browser engine starts once a test program runs; its profile folder lasts as long as the
// run.
#pragma once

#include <QTemporaryDir>

#include "VCL_WebView.h"

inline bool web_view_started()
{
    static QTemporaryDir* data = new QTemporaryDir();
    return Ctl_WebView_Start(data->path().toStdString() + "/Edge/");
}
