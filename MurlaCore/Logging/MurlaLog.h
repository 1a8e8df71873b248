#pragma once
// Loggers by category under one subsystem, writing to the systemd journal (standard error where no
// journal runs). Every line is a fixed format text with typed placeholders:
//   "%s" text, "%d"/"%ld" signed, "%u" unsigned, "%{bool}d" Boolean, "%@" an error's description,
//   "%f" a floating-point number.
// Text arguments are redacted ("<private>") unless marked "%{public}s", or unless private data is
// enabled (environment MURLA_LOG_PRIVATE=1 or setPrivateDataEnabled). "%{private}s" always follows the
// private-data switch. Numbers and Booleans are shown unless marked private.
// Loggers are immutable and safe to use from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace MurlaCoreConstants {
inline constexpr std::string_view bundleIdentifier = "com.quarlen.murla";
}

enum class LogLevel { debug, info, notice, error, fault };

// One formatted argument; built by the logger from the caller's values.
using LogArgument = std::variant<std::string, std::int64_t, std::uint64_t, bool, double>;

// Where finished lines go. The default writes to the journal or standard error; tests install their own.
struct LogRecord {
  std::string subsystem;
  std::string category;
  LogLevel level;
  std::string message;  // redaction already applied
};
using LogSink = std::function<void(const LogRecord&)>;

namespace Logging {
// Replaces the sink for the whole process; an empty sink restores the default. Returns the old one.
LogSink setSink(LogSink sink);
void setPrivateDataEnabled(bool enabled);
bool privateDataEnabled();
// Lowest level written. Default: info, or MURLA_LOG_LEVEL=debug|info|notice|error|fault.
void setMinimumLevel(LogLevel level);
LogLevel minimumLevel();
// Renders a format text with its arguments, applying the privacy rules above.
std::string render(std::string_view format, const std::vector<LogArgument>& arguments, bool showPrivate);
void write(const LogRecord& record);
}  // namespace Logging

class Logger {
 public:
  Logger(std::string subsystem, std::string category);

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }
  bool isEnabled(LogLevel level) const;

  template <class... Args> void debug(std::string_view format, const Args&... args) const { log(LogLevel::debug, format, args...); }
  template <class... Args> void info(std::string_view format, const Args&... args) const { log(LogLevel::info, format, args...); }
  // The "default" level: state changes worth keeping.
  template <class... Args> void notice(std::string_view format, const Args&... args) const { log(LogLevel::notice, format, args...); }
  template <class... Args> void error(std::string_view format, const Args&... args) const { log(LogLevel::error, format, args...); }
  template <class... Args> void fault(std::string_view format, const Args&... args) const { log(LogLevel::fault, format, args...); }

  template <class... Args>
  void log(LogLevel level, std::string_view format, const Args&... args) const {
    if (!isEnabled(level)) return;  // no argument is built for a disabled level
    emit(level, format, {toArgument(args)...});
  }

 private:
  template <class T>
  static LogArgument toArgument(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      return value;
    } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<double>(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_integral_v<T>) {
      return static_cast<std::uint64_t>(value);
    } else if constexpr (std::is_enum_v<T>) {
      return static_cast<std::int64_t>(value);
    } else {
      return std::string(value);
    }
  }
  void emit(LogLevel level, std::string_view format, std::vector<LogArgument> arguments) const;

  std::string subsystem_;
  std::string category_;
};

namespace MurlaLog {
enum class Category { app, caches, transcription, models, recording, media, pasteboard, sound, hotKey, keyEvent, parakeet, history, settings, permissions, refine };

std::string_view rawValue(Category category);
std::optional<Category> categoryFromRawValue(std::string_view raw);
Logger makeLogger(std::string_view category);

// The one logger of a category, created on first use (thread-safe) and the same object afterwards.
const Logger& logger(Category category);
inline const Logger& app() { return logger(Category::app); }
inline const Logger& caches() { return logger(Category::caches); }
inline const Logger& transcription() { return logger(Category::transcription); }
inline const Logger& models() { return logger(Category::models); }
inline const Logger& recording() { return logger(Category::recording); }
inline const Logger& media() { return logger(Category::media); }
inline const Logger& pasteboard() { return logger(Category::pasteboard); }
inline const Logger& sound() { return logger(Category::sound); }
inline const Logger& hotKey() { return logger(Category::hotKey); }
inline const Logger& keyEvent() { return logger(Category::keyEvent); }
inline const Logger& parakeet() { return logger(Category::parakeet); }
inline const Logger& history() { return logger(Category::history); }
inline const Logger& settings() { return logger(Category::settings); }
inline const Logger& permissions() { return logger(Category::permissions); }
inline const Logger& refine() { return logger(Category::refine); }

// Application-level logger, category "Diagnostics".
const Logger& diagnosticsLogger();
// Writes "Diagnostics logging initialized" once per process; later calls do nothing.
void initializeDiagnostics();
}  // namespace MurlaLog
