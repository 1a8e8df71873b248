#pragma once
// Short jobs that the views start off the GUI thread (reading the sound server's devices, a paste chosen in
// the tray menu, decoding the sounds at launch). They run on Qt's global thread pool rather than on detached
// threads, so that the application can let them end before it does: at quit, finishBackgroundJobs() waits for
// them while the GUI thread goes on serving its queued calls (a job may need the GUI thread, as a paste
// does for the clipboard), but not user input.
//
//   runInBackground([recording] { auto devices = recording.getAvailableInputDevices(); ... });
#include <chrono>
#include <functional>

// Starts job on a pool thread (now, or once one is free). Call from any thread.
void runInBackground(std::function<void()> job);

// On the GUI thread: waits up to limit for every job started by runInBackground, serving the event loop
// meanwhile. True when none is left.
bool finishBackgroundJobs(std::chrono::milliseconds limit);
