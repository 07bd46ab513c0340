// The application object's message pump as the components call it.
#pragma once

// Runs the events waiting in the calling thread's queue and returns; does nothing when no Qt application
// exists (plain command-line use, worker threads without a loop), and nothing while a pump hold is in force.
void Application_ProcessMessages();

// Runs the waiting events and, when none came, waits up to ms for the next one and runs it: a wait loop
// built on this answers events as they come instead of sleeping blind between pumps.
void Application_ProcessMessages_Wait(int ms);

// Holds the pump for its lifetime. A control that raises its events from inside its own paint takes one:
// a handler that pumps there would let a pending window resize replace the surface being painted into.
class TPumpHold
{
public:
    TPumpHold();
    ~TPumpHold();
    TPumpHold(const TPumpHold&) = delete;
    TPumpHold& operator=(const TPumpHold&) = delete;
};
