#include "Forms.h"

#include "Codepage.h"
#include "MessageBox.h"
#include "TestSeams.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

TForm::TForm(QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags) {}

TForm::~TForm()
{
    if (m_loop)
        m_loop->exit(0);
}

int TForm::ShowModal()
{
    if (m_loop)
        return 0;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    m_loop = &loop;
    Dialog_Auto_Close(this);
    loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
    setWindowModality(Qt::NonModal);
    return 0;
}

void TForm::Close()
{
    close();
}

void TForm::closeEvent(QCloseEvent* e)
{
    bool can_close = true;
    if (OnCloseQuery)
        OnCloseQuery(can_close);
    if (!can_close) {
        e->ignore();
        return;
    }
    e->accept();
    if (m_loop)
        m_loop->exit(0);
}

void TForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (!m_shown_once) {
        m_shown_once = true;
        QTimer::singleShot(0, this, [this] {
            if (OnShowFirst)
                OnShowFirst();
        });
    }
}

TTimer::TTimer() : m_timer(new QTimer())
{
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, [this] {
        if (OnTimer)
            OnTimer();
    });
}

TTimer::~TTimer()
{
    delete m_timer;
}

void TTimer::SetInterval(int ms)
{
    m_timer->setInterval(ms);
}
int TTimer::Interval() const
{
    return m_timer->interval();
}
void TTimer::SetEnabled(bool on)
{
    if (on)
        m_timer->start();
    else
        m_timer->stop();
}
bool TTimer::Enabled() const
{
    return m_timer->isActive();
}

void Msg_Box(const String& text, const String& title, TMsgIcon icon)
{
    // One path for every message box of the program: the platform's box with its flags and button texts.
    std::fprintf(stderr, "[dialog] %s: %s\n", title.c_str(), text.c_str());
    const uint32_t flags = MB_OK | (icon == miError     ? MB_ICONERROR
                                    : icon == miWarning ? MB_ICONWARNING
                                                        : MB_ICONINFORMATION);
    MessageBoxW(0, Utf8_To_Utf16(text), Utf8_To_Utf16(title), flags);
}

void App_Terminate()
{
    QCoreApplication::exit(0);
}

void Dialog_Auto_Close(TForm* f)
{
    const int ms = Dialog_Auto_Close_Ms;
    if (ms < 0 || !f)
        return;
    std::fprintf(stderr, "[dialog] %s\n", f->windowTitle().toStdString().c_str());
    QTimer::singleShot(ms, f, [f] { f->close(); });
}
