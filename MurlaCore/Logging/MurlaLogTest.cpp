/*
 * Checks the logging module from three sides: the mapping between categories and their raw names,
 * the rendering of format texts, and the path from a logger call to the sink. Rendering is tested
 * directly with an explicit private-data argument, so the process-wide switch plays no part there.
 * The sink tests swap the process-wide sink through CapturedLog and inspect the finished records.
 */
#include "MurlaCore/Logging/MurlaLog.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Collects records while it lives and puts the old sink back at the end. The installed sink holds
// this object's address, so the object must stay where it was built; the destructor body removes
// the sink before records is destroyed.
struct CapturedLog {
  std::vector<LogRecord> records;
  LogSink previous;
  CapturedLog() {
    previous = Logging::setSink([this](const LogRecord& r) { records.push_back(r); });
  }
  ~CapturedLog() { Logging::setSink(std::move(previous)); }
};

TEST(MurlaLogCategory, RawValuesRoundTripExactly) {
  EXPECT_EQ(MurlaLog::categoryFromRawValue("SoundEffect"), MurlaLog::Category::sound);
  EXPECT_EQ(MurlaLog::categoryFromRawValue("KeyEvent"), MurlaLog::Category::keyEvent);
  // Lookup is exact: an enumerator's own name, a trailing space, the empty text and the category
  // of the separate diagnostics logger give no value.
  for (const char* raw : {"Sound", "app", "", "Diagnostics", "App "}) {
    EXPECT_EQ(MurlaLog::categoryFromRawValue(raw), std::nullopt) << raw;
  }
  // Covers enumerators 0 to 14, app to refine; the bound has to grow with the enum.
  for (int i = 0; i < 15; ++i) {
    auto c = static_cast<MurlaLog::Category>(i);
    EXPECT_EQ(MurlaLog::categoryFromRawValue(MurlaLog::rawValue(c)), c);
    EXPECT_EQ(MurlaLog::logger(c).subsystem(), "com.quarlen.murla");
    EXPECT_EQ(MurlaLog::logger(c).category(), MurlaLog::rawValue(c));
  }
}

TEST(MurlaLogCategory, FirstReadFromTwoThreadsGivesOneLogger) {
  const Logger* a = nullptr;
  const Logger* b = nullptr;
  std::thread t1([&] { a = &MurlaLog::keyEvent(); });
  std::thread t2([&] { b = &MurlaLog::keyEvent(); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
}

struct RenderCase {
  const char* name;
  const char* format;
  std::vector<LogArgument> arguments;
  bool showPrivate;
  const char* expected;
};

TEST(LoggingRender, PrivacyAndPlaceholders) {
  const std::vector<RenderCase> cases = {
      {"default text is redacted", "Heard %s", {std::string("hello")}, false, "Heard <private>"},
      {"default text shown with private data on", "Heard %s", {std::string("hello")}, true, "Heard hello"},
      {"public text is shown", "Endpoint %{public}s", {std::string("http://x")}, false, "Endpoint http://x"},
      {"private text follows the switch", "Out %{private}s", {std::string("t")}, false, "Out <private>"},
      {"numbers are shown", "Status %d, %ld, %u", {std::int64_t{-3}, std::int64_t{7}, std::uint64_t{9}}, false,
       "Status -3, 7, 9"},
      {"booleans", "Enabled %{bool}d", {true}, false, "Enabled true"},
      {"public number", "Status %{public}ld", {std::int64_t{2}}, false, "Status 2"},
      {"percent escape", "100%% done %d", {std::int64_t{1}}, false, "100% done 1"},
      {"missing argument", "A %s B %d", {std::string("x")}, true, "A x B <missing>"},
      {"error object default privacy", "Failed: %@", {std::string("boom")}, false, "Failed: <private>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Logging::render(c.format, c.arguments, c.showPrivate), c.expected) << c.name;
  }
}

TEST(MurlaLog, DisabledLevelWritesNothingAndEnabledWritesOneRecord) {
  CapturedLog log;
  Logging::setMinimumLevel(LogLevel::info);
  MurlaLog::sound().debug("never %s", "shown");
  MurlaLog::sound().error("Could not load %{public}s", "start.wav");
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].category, "SoundEffect");
  EXPECT_EQ(log.records[0].level, LogLevel::error);
  EXPECT_EQ(log.records[0].message, "Could not load start.wav");
}

// The line is written once per process, so the first initializeDiagnostics call has to happen
// while log is installed. The second call must add nothing.
TEST(MurlaLog, DiagnosticsLineIsWrittenOnce) {
  CapturedLog log;
  MurlaLog::initializeDiagnostics();
  MurlaLog::initializeDiagnostics();
  ASSERT_EQ(log.records.size(), 1u);
  EXPECT_EQ(log.records[0].category, "Diagnostics");
  EXPECT_EQ(log.records[0].level, LogLevel::notice);
  EXPECT_EQ(log.records[0].message, "Diagnostics logging initialized");
}

}  // namespace
