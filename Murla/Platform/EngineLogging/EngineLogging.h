#pragma once
// Routes the engines' own log output into our log instead of standard error: errors and warnings at the
// error and default levels, the rest at debug level as private text (it can hold decoded words or
// generated text). ggml and the speech engines log under "Models", llama.cpp under "Refine".
// Idempotent and thread-safe; every engine wrapper calls its function before it creates an engine.
#include <ggml.h>

namespace EngineLogging {
void installForSpeechEngines();
void installForLlama();

// The shared callback; `logger` is a const Logger*.
void forward(ggml_log_level level, const char* text, void* logger);
}  // namespace EngineLogging
