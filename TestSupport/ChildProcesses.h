#pragma once
// Programs a test starts end with the test. A test that crashes or is killed (a sanitizer's abort, a
// signal) runs no destructor: the servers it started (a private sound server, a stand-in message bus)
// would run on after the whole run, and its desktop programs (the application, an editor, a window
// manager) would go on taking keys and focus from the tests after it until the display stops. The
// kernel sends such a child SIGKILL once the thread that started it has ended (PR_SET_PDEATHSIG):
// start them from the test's own thread, which lives as long as the test.
#include <QProcess>

#include <csignal>
#include <fstream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace ChildProcesses {

// Runs in the child between fork and exec (async-signal-safe only): asks for SIGKILL when the parent
// ends, and ends at once when the parent already ended before the request was made.
inline void endWithParent(pid_t parent) noexcept {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
}

// The programs `process` starts from now on end with this test.
inline void endWithTest(QProcess& process) {
  process.setChildProcessModifier([parent = getpid()] { endWithParent(parent); });
}

// Whether the process has ended (gone, or a zombie its new parent has not reaped yet).
inline bool hasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto afterName = line.rfind(')');
  return afterName != std::string::npos && line.compare(afterName, 3, ") Z") == 0;
}

}  // namespace ChildProcesses
