// SIGTERM and SIGINT end the program as a close does: the handler only wakes the event loop, which then
// runs the program's own shut-down, so the instance slot, the log and the settings are released as after
// a close from the window.
#pragma once

#include <functional>

// Installs the handlers; on_signal runs on the user-interface thread with the signal's number. An empty
// on_signal puts the default handlers back (the window it closed is gone).
// False when the wake-up channel cannot be made (the default handlers stay).
bool Signals_Install(std::function<void(int signal)> on_signal);

// True once a stop signal arrived, already inside the handler: work that cannot wait for the event loop
// (a transfer about to start) asks this.
bool Signal_Received();
