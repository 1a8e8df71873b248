/*
 * Hands log lines of ggml, whisper and parakeet to a Logger, whose address travels through each
 * library as the callback's user pointer, so one callback can serve different loggers.
 */
#include "Murla/Platform/EngineLogging/EngineLogging.h"

#include <parakeet.h>
#include <whisper.h>

#include <mutex>
#include <string>

#include "MurlaCore/Logging/MurlaLog.h"

void EngineLogging::forward(ggml_log_level level, const char* text, void* logger) {
  if (!text || level == GGML_LOG_LEVEL_CONT) return;  // progress dots and line continuations
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return;
  const Logger& to = *static_cast<const Logger*>(logger);
  switch (level) {
    // The engine's text is passed as an argument, not as the format, so a percent sign in it stays
    // literal.
    case GGML_LOG_LEVEL_ERROR: to.error("%{public}s", line); break;
    case GGML_LOG_LEVEL_WARN: to.notice("%{public}s", line); break;
    default: to.debug("%s", line); break;
  }
}

void EngineLogging::installForSpeechEngines() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* logger = const_cast<Logger*>(&MurlaLog::models());
    ggml_log_set(forward, logger);
    whisper_log_set(forward, logger);
    parakeet_log_set(forward, logger);
  });
}
