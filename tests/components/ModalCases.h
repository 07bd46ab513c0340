// The modal windows a transfer must outlast, for the tests of the transfer components: each opens, runs its
// own event loop for Modal_Ms and closes itself.
#pragma once

#include "FileDialog.h"
#include "Forms.h"
#include "MessageBox.h"
#include "TestSeams.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <chrono>
#include <cstdint>

namespace modaltest {

// The seam that closes modal forms and message boxes, set for one dialog.
struct AutoClose
{
    explicit AutoClose(int ms) { Dialog_Auto_Close_Ms = ms; }
    ~AutoClose() { Dialog_Auto_Close_Ms = -1; }
};

constexpr int Modal_Ms = 1000;

// Under ThreadSanitizer every step runs many times slower and unevenly, the dialogs' own set-up most of all,
// so there the transfer is only required to go on under the window; the plain build holds it to the rate.
#if defined(__SANITIZE_THREAD__)
constexpr double Rate_Share = 0.0;
#else
constexpr double Rate_Share = 0.4;
#endif

// A steady clock in milliseconds, for the rates measured while a window is open.
inline int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct ModalCase
{
    const char* name;
    void (*open)();
};

inline const ModalCase Modal_Cases[] = {
    {"message box",
     [] {
         AutoClose close(Modal_Ms);
         MessageBoxW(0, u"주문을 전송하는 중입니다.", u"확인", MB_YESNO | MB_ICONQUESTION);
     }},
    {"modal form",
     [] {
         AutoClose close(Modal_Ms);
         TForm form;
         form.setWindowTitle("확인");
         form.ShowModal();
     }},
    {"file dialog",
     [] {
         // The file dialog has no closing seam of its own; the one this test opens is cancelled by a timer.
         QTimer cancel;
         cancel.setSingleShot(true);
         QObject::connect(&cancel, &QTimer::timeout, [] {
             if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                 d->reject();
         });
         cancel.start(Modal_Ms);
         TFileDialog dialog(false);
         dialog.Filter = "JPEG|*.jpg";
         dialog.Execute(nullptr);
     }},
};

} // namespace modaltest
