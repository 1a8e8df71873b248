#pragma once
// Runtime issues: a programming mistake that must not crash a running application (an unimplemented client
// operation, a missing dependency). The application logs them; tests install a handler that fails the test.
#include <functional>
#include <string>

namespace Issue {
using Handler = std::function<void(const std::string& message)>;
// Replaces the handler for the whole process; returns the previous one. An empty handler logs.
Handler setHandler(Handler handler);
void report(const std::string& message);
}  // namespace Issue
