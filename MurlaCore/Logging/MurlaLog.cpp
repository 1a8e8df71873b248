/*
 * Renders log messages and hands them to a sink. Logger::emit fills the format with its arguments,
 * hiding private ones, and passes the finished record to Logging::write, which calls the custom
 * sink if one is set and otherwise the system journal or stderr. Sinks therefore see only text
 * that is already redacted. The minimum level and the privacy switch are atomics that start from
 * the environment; the custom sink is guarded by a mutex. emit does not compare levels, so
 * isEnabled has to be asked before it.
 */
#include "MurlaCore/Logging/MurlaLog.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unistd.h>

#if MURLA_HAVE_SYSTEMD
#include <systemd/sd-journal.h>
#endif

namespace {

std::mutex sinkMutex;
LogSink customSink;

// Only the exact values "1" and "true" switch a flag on; "TRUE" or "yes" count as off.
bool envFlag(const char* name) {
  const char* v = std::getenv(name);
  return v && (std::string_view(v) == "1" || std::string_view(v) == "true");
}

// Read once at start-up; later changes go through setPrivateDataEnabled, not the environment.
std::atomic<bool> privateData{envFlag("MURLA_LOG_PRIVATE")};

// An unset or unknown value falls back to info. "default" is accepted for notice because levelName
// prints that level so.
LogLevel levelFromEnvironment() {
  const char* v = std::getenv("MURLA_LOG_LEVEL");
  if (!v) return LogLevel::info;
  std::string_view s(v);
  if (s == "debug") return LogLevel::debug;
  if (s == "notice" || s == "default") return LogLevel::notice;
  if (s == "error") return LogLevel::error;
  if (s == "fault") return LogLevel::fault;
  return LogLevel::info;
}
std::atomic<LogLevel> minLevel{levelFromEnvironment()};

const char* levelName(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "default";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
  }
  return "?";
}

#if MURLA_HAVE_SYSTEMD
// Syslog priorities, where a lower number is more severe.
int journalPriority(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return 7;
    case LogLevel::info: return 6;
    case LogLevel::notice: return 5;
    case LogLevel::error: return 3;
    case LogLevel::fault: return 2;
  }
  return 6;
}
bool journalAvailable() {
  // Decided on the first call and kept for the life of the process. MURLA_LOG_STDERR forces stderr
  // even where the journal socket is writable.
  static const bool available = access("/run/systemd/journal/socket", W_OK) == 0 && !envFlag("MURLA_LOG_STDERR");
  return available;
}
#endif

void defaultSink(const LogRecord& r) {
#if MURLA_HAVE_SYSTEMD
  if (journalAvailable()) {
    // Each text goes through its own "%s", so a percent sign in a message is not taken as a
    // format. The closing nullptr ends the argument list.
    sd_journal_send("MESSAGE=%s", r.message.c_str(), "PRIORITY=%d", journalPriority(r.level),
                    "SYSLOG_IDENTIFIER=murla", "MURLA_SUBSYSTEM=%s", r.subsystem.c_str(),
                    "MURLA_CATEGORY=%s", r.category.c_str(), nullptr);
    return;
  }
#endif
  auto now = std::chrono::system_clock::now();
  auto t = std::chrono::system_clock::to_time_t(now);
  // Keeps the part below one second: 1234567 ms leaves 567. The output pads it to three digits, so
  // 7 prints as 007.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  // localtime_r fills the local tm, where localtime would share one buffer between threads logging
  // at once.
  localtime_r(&t, &tm);
  std::array<char, 32> stamp{};
  std::strftime(stamp.data(), stamp.size(), "%H:%M:%S", &tm);
  std::fprintf(stderr, "%s.%03lld murla[%s] %s: %s\n", stamp.data(), static_cast<long long>(ms), r.category.c_str(),
               levelName(r.level), r.message.c_str());
}

// bool needs its own branch because std::to_string(true) would give "1".
std::string argumentText(const LogArgument& a) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) return v;
        else if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
        else return std::to_string(v);
      },
      a);
}

}  // namespace

namespace Logging {

// Returns the previous sink so that a caller can put it back; an empty sink restores the default
// output.
LogSink setSink(LogSink sink) {
  std::lock_guard lock(sinkMutex);
  auto old = std::move(customSink);
  customSink = std::move(sink);
  return old;
}

void setPrivateDataEnabled(bool enabled) { privateData = enabled; }
bool privateDataEnabled() { return privateData; }
void setMinimumLevel(LogLevel level) { minLevel = level; }
LogLevel minimumLevel() { return minLevel; }

// Arguments are used in order, one per conversion. With "a.wav", "%{public}s" gives a.wav and
// plain "%s" gives <private> unless showPrivate is set. Arguments left over at the end are
// ignored.
std::string render(std::string_view format, const std::vector<LogArgument>& arguments, bool showPrivate) {
  std::string out;
  out.reserve(format.size() + 16);
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // "%%" prints one percent sign and uses up no argument, so "100%%" becomes "100%".
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Optional "{public}", "{private}", "{bool}" marker, then length modifiers and a conversion.
    std::size_t j = i + 1;
    std::string_view marker;
    if (j < format.size() && format[j] == '{') {
      auto close = format.find('}', j);
      // An unclosed marker cannot be read, so the rest of the format is copied as it stands.
      if (close == std::string_view::npos) {
        out.append(format.substr(i));
        break;
      }
      marker = format.substr(j + 1, close - j - 1);
      j = close + 1;
    }
    while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'z' || format[j] == 'q')) ++j;
    // The format ends before a conversion letter, as in "50%"; the tail is kept literally.
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    char conversion = format[j];
    // Leaves i on the conversion letter, so the loop's own increment moves past it.
    i = j;
    if (next >= arguments.size()) {
      out += "<missing>";
      continue;
    }
    const LogArgument& arg = arguments[next++];
    const bool isText = std::holds_alternative<std::string>(arg);
    bool redact = false;
    // "private" hides an argument of any type. Without it, numbers and bools are shown, while text
    // needs "public"; "{bool}" on a string is therefore hidden as well.
    if (marker == "private") redact = !showPrivate;
    else if (marker != "public" && isText) redact = !showPrivate;  // default privacy: dynamic text hidden
    if (redact) {
      out += "<private>";
    } else if (marker == "bool" || (conversion == 'd' && std::holds_alternative<bool>(arg))) {
      // Reads any argument as a truth value: a nonzero number or nonempty text is true, so
      // "%{bool}d" with 0 prints false.
      bool b = std::visit([](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) return !v.empty();
        else return v != T{};
      }, arg);
      out += b ? "true" : "false";
    } else {
      out += argumentText(arg);
    }
  }
  return out;
}

void write(const LogRecord& record) {
  LogSink sink;
  {
    // The sink is copied under the lock and called after it is released, so a sink may itself log
    // or call setSink without deadlock. A call already under way can still reach the old sink
    // after setSink returns.
    std::lock_guard lock(sinkMutex);
    sink = customSink;
  }
  if (sink) sink(record);
  else defaultSink(record);
}

}  // namespace Logging

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

// Depends on LogLevel values rising with severity.
bool Logger::isEnabled(LogLevel level) const { return level >= Logging::minimumLevel(); }

void Logger::emit(LogLevel level, std::string_view format, std::vector<LogArgument> arguments) const {
  Logging::write({subsystem_, category_, level, Logging::render(format, arguments, Logging::privateDataEnabled())});
}

namespace MurlaLog {

namespace {
// Indexed by the Category value, so the order must follow the enum; categoryFromRawValue turns the
// index back into a category.
constexpr std::array<std::string_view, 15> rawValues = {
    "App", "Caches", "Transcription", "Models", "Recording", "Media", "Pasteboard", "SoundEffect",
    "HotKey", "KeyEvent", "Parakeet", "History", "Settings", "Permissions", "Refine"};
}

std::string_view rawValue(Category category) { return rawValues[static_cast<std::size_t>(category)]; }

std::optional<Category> categoryFromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < rawValues.size(); ++i) {
    if (rawValues[i] == raw) return static_cast<Category>(i);
  }
  return std::nullopt;
}

Logger makeLogger(std::string_view category) {
  return Logger(std::string(MurlaCoreConstants::bundleIdentifier), std::string(category));
}

const Logger& logger(Category category) {
  // One function-local static per category: created on first read, exactly once, thread-safe.
  switch (category) {
// The braces give each case its own static, so a category's logger is built only when first asked
// for and the returned reference stays valid.
#define MURLA_LOGGER_CASE(c) \
  case Category::c: { static const Logger l = makeLogger(rawValue(Category::c)); return l; }
    MURLA_LOGGER_CASE(app) MURLA_LOGGER_CASE(caches) MURLA_LOGGER_CASE(transcription) MURLA_LOGGER_CASE(models)
    MURLA_LOGGER_CASE(recording) MURLA_LOGGER_CASE(media) MURLA_LOGGER_CASE(pasteboard) MURLA_LOGGER_CASE(sound)
    MURLA_LOGGER_CASE(hotKey) MURLA_LOGGER_CASE(keyEvent) MURLA_LOGGER_CASE(parakeet) MURLA_LOGGER_CASE(history)
    MURLA_LOGGER_CASE(settings) MURLA_LOGGER_CASE(permissions) MURLA_LOGGER_CASE(refine)
#undef MURLA_LOGGER_CASE
  }
  // Reached only by a value outside the listed categories; it logs under "App".
  static const Logger fallback = makeLogger("App");
  return fallback;
}

const Logger& diagnosticsLogger() {
  static const Logger l = makeLogger("Diagnostics");
  return l;
}

void initializeDiagnostics() {
  // A plain bool without a lock, so calls from several threads could log the line twice.
  static bool initialized = false;  // main thread only, during launch
  if (initialized) return;
  diagnosticsLogger().notice("Diagnostics logging initialized");
  initialized = true;
}

}  // namespace MurlaLog
