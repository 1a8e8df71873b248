#pragma once
// For tests of what a test leaves behind when it crashes or is killed (SIGKILL, as a time-out or a
// sanitizer's abort ends it): runs `start` in a test process of its own that is killed right after, with
// no destructor run, and answers what `start` answered there (the ids of the processes it started), or
// nothing when it did not get that far. The killed test is a GoogleTest death test of the calling test, a new start of
// the test executable that runs the calling test up to this call, so it may start programs whatever
// threads this process has; what the calling test set up before the call it sets up again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

template <class Start>
std::vector<pid_t> startedByAKilledTest(Start start) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static constexpr std::string_view tag = "started by the killed test:";
  std::string output;
  EXPECT_EXIT(
      {
        // What it starts inherits no descriptor but the standard ones: the death test's pipe, which this
        // test reads until every holder has closed it, would keep this test waiting for a program that
        // outlived the killed test instead of failing.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
          const int fd = std::stoi(entry.path().filename().string());
          if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
        }
        const std::vector<pid_t> started = start();
        std::fprintf(stderr, "\n%s", tag.data());
        for (const pid_t pid : started) std::fprintf(stderr, " %d", static_cast<int>(pid));
        std::fprintf(stderr, "\n");
        std::fflush(stderr);
        std::raise(SIGKILL);
      },
      testing::KilledBySignal(SIGKILL), testing::Truly([&](const std::string& err) {
        output = err;
        return true;
      }));
  std::vector<pid_t> started;
  const auto at = output.rfind(tag);
  if (at == std::string::npos) return started;
  std::istringstream line(output.substr(at + tag.size(), output.find('\n', at) - at - tag.size()));
  for (pid_t pid = 0; line >> pid;) started.push_back(pid);
  return started;
}
