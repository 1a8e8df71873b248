// Murla's entry. The application shell is still being built: for now the program only starts its
// diagnostics log and says what exists.
#include <cstdio>

#include "MurlaCore/Logging/MurlaLog.h"

int main() {
  MurlaLog::initializeDiagnostics();
  std::printf("Murla: the dictation application is not assembled yet; the test suite shows what exists.\n");
  return 0;
}
