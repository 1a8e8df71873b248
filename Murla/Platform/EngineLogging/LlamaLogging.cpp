/*
 * Starts the llama backend and routes its log through the shared callback, once per process.
 */
#include <llama.h>

#include <mutex>

#include "Murla/Platform/EngineLogging/EngineLogging.h"
#include "MurlaCore/Logging/MurlaLog.h"

void EngineLogging::installForLlama() {
  static std::once_flag once;
  std::call_once(once, [] {
    llama_backend_init();
    llama_log_set(forward, const_cast<Logger*>(&MurlaLog::refine()));
  });
}
