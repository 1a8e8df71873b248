/*
 * Follows one watch through a private server that is absent, up, down and up again, then checks
 * that a destroyed watch stays silent. The watch's threads add answers to a locked list, and the
 * test polls the latest one after each step.
 */
#include "Murla/Platform/PulseAudio/PulseServerWatch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

#include "TestSupport/Eventually.h"
#include "TestSupport/TestAudio.h"
#include "TestSupport/TestStack.h"

namespace {
class Answers {
 public:
  void add(bool answers) {
    std::lock_guard lock(mutex_);
    seen_.push_back(answers);
  }
  std::vector<bool> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  std::optional<bool> latest() {
    // Empty until the first report. An empty optional equals neither true nor false, so the polls
    // below cannot succeed before an answer has come.
    std::lock_guard lock(mutex_);
    if (seen_.empty()) return std::nullopt;
    // back() of a vector<bool> gives a proxy into the vector; the cast copies the bool while the
    // lock is still held.
    return static_cast<bool>(seen_.back());
  }

 private:
  std::mutex mutex_;
  std::vector<bool> seen_;
};
}  // namespace

// A server stopped before the watch starts, started, stopped and started again: the answer follows it.
TEST(PulseServerWatch, followsTheServerFromAbsentToBackAgain) {
  MURLA_REQUIRE_PULSE();  // the private server needs the same programs as the test server
  TestAudio::PrivatePulseServer server;
  ASSERT_TRUE(server.running());
  TestAudio::ScopedEnvironment address("PULSE_SERVER", server.serverAddress());
  // Stopped before the watch starts, so its first try fails and the retry path is the one tested.
  server.stop();

  Answers answers;
  auto watch = PulseServerWatch::start([&](bool answer) { answers.add(answer); }, std::chrono::milliseconds(50));
  // Each answer is awaited before the server changes again, so no step can be skipped unseen.
  ASSERT_TRUE(eventually([&] { return answers.latest() == false; }));
  server.start();
  ASSERT_TRUE(server.running());
  EXPECT_TRUE(eventually([&] { return answers.latest() == true; }));
  server.stop();
  EXPECT_TRUE(eventually([&] { return answers.latest() == false; }));
  server.start();
  ASSERT_TRUE(server.running());
  EXPECT_TRUE(eventually([&] { return answers.latest() == true; }));

  watch.reset();
  // Counted after the reset has joined the watch's thread, so a late report cannot slip in between
  // the count and the comparison.
  const auto seen = answers.seen().size();
  server.stop();
  EXPECT_EQ(answers.seen().size(), seen) << "nothing is reported once the watch is gone";
}
