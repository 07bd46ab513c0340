#include "Shell_Signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_received = 0;
std::function<void(int)> g_on_signal;

// Only async-signal-safe calls here: the number travels to the event loop as one byte.
void on_signal_raw(int sig)
{
    g_received = 1;
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &b, 1);
    errno = saved;
}

void install_raw()
{
    struct sigaction sa = {};
    sa.sa_handler = on_signal_raw;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

} // namespace

bool Signals_Install(std::function<void(int)> on_signal)
{
    g_on_signal = std::move(on_signal);
    if (!g_on_signal) {
        // Nobody left to close: the signals end the process again as they would without us.
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        return true;
    }
    if (g_pipe[0] >= 0) {
        install_raw();
        return true;
    }
    if (!QCoreApplication::instance() ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        unsigned char b = 0;
        while (::read(g_pipe[0], &b, 1) == 1)
            if (g_on_signal)
                g_on_signal(b);
    });
    install_raw();
    return true;
}

bool Signal_Received()
{
    return g_received != 0;
}
