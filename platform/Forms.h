// Forms, timers and message boxes over Qt Widgets, under the names the program's units use.
#pragma once

#include <QWidget>

#include <functional>

#include "Types.h"

class QEventLoop;
class QTimer;

// A top-level window. ShowModal blocks in a nested event loop until Close; OnCloseQuery may keep the
// window open. The modal result is whatever the form stored before closing.
class TForm : public QWidget
{
public:
    explicit TForm(QWidget* owner = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~TForm() override;

    int ShowModal();
    void Close();
    bool Modal() const { return m_loop != nullptr; }

    std::function<void(bool& can_close)> OnCloseQuery;
    std::function<void()> OnShowFirst; // once, from the event loop after the first show
    // Every show keeps the window, frame included, inside the work area of its screen (Form_Fit_Work_Area),
    // for windows whose designed size may not fit a small screen.
    bool FitWorkArea = false;

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    QEventLoop* m_loop = nullptr;
    bool m_shown_once = false;
};

// Keeps a top-level window inside Area, Frame being the window manager's frame around its client: the
// window is made smaller (below its minimum size when need be) and moved in. Maximised, full-screen and
// minimised windows are left alone.
void Form_Fit_Area(QWidget* Form, const QRect& Area, const QMargins& Frame);
// The window manager's frame around Form's client: its own once the window manager has framed it, else
// that of another framed window of the program (the same window manager draws both), else none.
QMargins Form_Frame(const QWidget* Form);
// Form_Fit_Area with the work area of the window's screen and Form_Frame.
void Form_Fit_Work_Area(QWidget* Form);

// A timer raising OnTimer on the user-interface thread every Interval ms while Enabled.
class TTimer
{
public:
    TTimer();
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    void SetInterval(int ms);
    int Interval() const;
    void SetEnabled(bool on);
    bool Enabled() const;

    std::function<void()> OnTimer;

private:
    QTimer* m_timer;
};

enum TMsgIcon
{
    miInformation,
    miWarning,
    miError
};

// A modal message box with one OK button: MessageBoxW without an owner, so Msg_Box_Answer and
// Dialog_Auto_Close_Ms (unattended runs, TestSeams.h) apply alike; the text also goes to standard error so
// such runs show what was asked.
void Msg_Box(const String& text, const String& title, TMsgIcon icon);

// Application-wide helpers the forms use.
void App_Terminate();
// Closes every modal loop of f after Dialog_Auto_Close_Ms (TestSeams.h) when that is set; no effect
// otherwise.
void Dialog_Auto_Close(TForm* f);
