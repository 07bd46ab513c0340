// The application object's message pump as the components call it.
#pragma once

// Runs the events waiting in the calling thread's queue and returns; does nothing when no Qt application
// exists (plain command-line use, worker threads without a loop).
void Application_ProcessMessages();
