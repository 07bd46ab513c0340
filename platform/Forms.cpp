/*
 * Gives windows a modal loop, keeps them inside the screen and wraps timers and message boxes.
 * ShowModal publishes its nested event loop in m_loop, and closeEvent or the destructor ends that
 * loop, so every way of closing a form also releases the waiting caller. The fitting helpers work
 * on any top-level QWidget and reckon in client coordinates plus a frame margin.
 */
#include "Forms.h"

#include "Codepage.h"
#include "MessageBox.h"
#include "TestSeams.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include <cstdio>

TForm::TForm(QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags) {}

TForm::~TForm()
{
    if (m_loop)
        m_loop->exit(0);
}

int TForm::ShowModal()
{
    // A second call while the form is already modal returns at once; going on would overwrite
    // m_loop and lose the outer loop.
    if (m_loop)
        return 0;
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    // Points at a local, so it must be cleared as soon as exec returns. It is set before exec
    // because closeEvent needs it to end the loop.
    m_loop = &loop;
    // Armed before exec, which blocks until the form closes; the timer fires inside that loop.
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
        // A refused close leaves m_loop running, so ShowModal does not return.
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
    if (FitWorkArea && isWindow()) {
        Form_Fit_Work_Area(this);
        // The window manager frames the window after it is mapped; its own frame is known from then on.
        QTimer::singleShot(300, this, [this] {
            // The form may have been hidden meanwhile. With this as the timer's context, a
            // destroyed form gets no call.
            if (isVisible())
                Form_Fit_Work_Area(this);
        });
    }
    if (!m_shown_once) {
        // Set before the queued call runs, so hiding and showing again at once does not queue a
        // second OnShowFirst.
        m_shown_once = true;
        QTimer::singleShot(0, this, [this] {
            if (OnShowFirst)
                OnShowFirst();
        });
    }
}

namespace {

QMargins frame_of(const QWidget* W)
{
    const QRect f = W->frameGeometry(), g = W->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

bool framed(const QWidget* W)
{
    // Margins that are all zero mean the window manager has not framed the window yet, or draws no
    // frame.
    return W->isWindow() && !(W->windowFlags() & Qt::FramelessWindowHint) && !frame_of(W).isNull();
}

} // namespace

void Form_Fit_Area(QWidget* Form, const QRect& Area, const QMargins& Frame)
{
    if (!Form || !Form->isWindow() || Area.isEmpty() ||
        (Form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QSize room(std::max(1, Area.width() - Frame.left() - Frame.right()),
                     std::max(1, Area.height() - Frame.top() - Frame.bottom()));
    // The minimum goes down first, since resize would otherwise stop at it.
    const QSize min = Form->minimumSize().boundedTo(room);
    if (min != Form->minimumSize())
        Form->setMinimumSize(min);
    const QSize size = Form->size().boundedTo(room);
    // The client's top-left: moved in as little as puts the frame inside the area.
    const QPoint was = Form->geometry().topLeft();
    // QRect::right() is the last pixel inside, hence the + 1. With an area of 0..799, a right
    // frame of 4 and a width of 700 this is 96: the client covers 96..795 and the frame 796..799.
    const int last_x = Area.right() - Frame.right() - size.width() + 1;
    const int last_y = Area.bottom() - Frame.bottom() - size.height() + 1;
    const QPoint at(std::max(Area.left() + Frame.left(), std::min(was.x(), last_x)),
                    std::max(Area.top() + Frame.top(), std::min(was.y(), last_y)));
    if (size != Form->size())
        Form->resize(size);
    // move() places the frame's corner while at is the client's, so the offset between the two is
    // taken off.
    if (at != was)
        Form->move(at - (was - Form->pos()));
}

QMargins Form_Frame(const QWidget* Form)
{
    if (!Form || (Form->windowFlags() & Qt::FramelessWindowHint))
        return QMargins();
    if (Form->isVisible() && framed(Form))
        return frame_of(Form);
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != Form && w->isVisible() && framed(w))
            return frame_of(w);
    return QMargins();
}

void Form_Fit_Work_Area(QWidget* Form)
{
    if (!Form)
        return;
    const QScreen* s = Form->screen() ? Form->screen() : QGuiApplication::primaryScreen();
    if (s)
        Form_Fit_Area(Form, s->availableGeometry(), Form_Frame(Form));
}

TTimer::TTimer() : m_timer(new QTimer())
{
    m_timer->setTimerType(Qt::PreciseTimer);
    // OnTimer is looked up at each tick, so it may be set or replaced while the timer runs. The
    // connection ends with m_timer, which the destructor deletes.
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
    // Enabling a running timer restarts its interval from the beginning.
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
    // close() goes through closeEvent, so OnCloseQuery can still keep the form open. The timer is
    // dropped if f is destroyed first.
    QTimer::singleShot(ms, f, [f] { f->close(); });
}
