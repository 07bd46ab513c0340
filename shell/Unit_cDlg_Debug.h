// The debug window: the application log's mirror and the system-information block in a memo, a login check
// and the program's memory use, refreshed every second.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <memory>

#include "Forms.h"
#include "Types.h"

// The program's resident set in bytes (VmRSS of /proc/self/status); 0 when it cannot be read.
uint64_t Sys_Mem_Working_Set();
// The same read from another status text, for a status file of a given path.
uint64_t Sys_Mem_Working_Set_From(const String& StatusFile);

class TForm_cDlg_Debug : public TForm
{
public:
    explicit TForm_cDlg_Debug(QWidget* owner = nullptr);
    ~TForm_cDlg_Debug() override;

    // Adds a line, first clearing the memo when it holds more than 4000 lines.
    void Dbg_Add(const QString& Line);

    void Button1Click();
    void Btn_InitClick();
    void TimerTimer();

    QPushButton* Button1;
    QPushButton* Btn_Init;
    QLabel* Lbl_Memory;
    QPlainTextEdit* Memo_Dbg;
    std::unique_ptr<TTimer> Timer;

    // Raised when the window closes; the main window sets its debug button back to normal there.
    std::function<void()> OnFormClose;

protected:
    void closeEvent(QCloseEvent* e) override;
};
