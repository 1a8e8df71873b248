// One running instance per user data folder: the lock in the data folder decides which launch runs, the
// socket in the private folder carries the request to show itself, and nothing at the socket's path that
// is not this user's own is trusted.
#include <gtest/gtest.h>

#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Murla/App/Shell/SingleInstance.h"
#include "TestSupport/TemporaryFolder.h"
#include "TestSupport/TestFiles.h"

namespace SingleInstanceTests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t nobody = 65534;

// A socket listening at path; -1 when it cannot be made.
int listenAt(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 8) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// Whether anyone connected to the listening socket.
bool wasCalled(int listening) {
  const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) return false;
  ::close(client);
  return true;
}

// What another user (or an instance that did not end cleanly) left at the socket's path.
struct Squatter {
  const char* name;
  std::function<int(const fs::path&)> place;  // answers a listening socket to watch, or -1
  // Giving a file away to another user needs root, as the machines that run these tests are.
  bool canPlace() const { return !std::string_view(name).starts_with("another user") || ::geteuid() == 0; }
};

const std::vector<Squatter>& squatters() {
  static const std::vector<Squatter> all{
      {"a plain file of this user's", [](const fs::path& path) {
         TestFiles::writeText(path, "not a socket");
         return -1;
       }},
      {"another user's plain file", [](const fs::path& path) {
         TestFiles::writeText(path, "not a socket");
         if (::chown(path.c_str(), nobody, nobody) != 0) ADD_FAILURE() << "cannot give the file away";
         return -1;
       }},
      {"another user's listening socket", [](const fs::path& path) {
         const int fd = listenAt(path);
         if (fd < 0 || ::chown(path.c_str(), nobody, nobody) != 0) ADD_FAILURE() << "cannot give the socket away";
         return fd;
       }},
      {"the socket of an instance that did not end cleanly", [](const fs::path& path) {
         ::close(listenAt(path));
         return -1;
       }},
  };
  return all;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstance instance(std::chrono::milliseconds reachFor = 2s) const { return SingleInstance(socket, lock, reachFor); }

  TemporaryFolder runtime{"murla-runtime"};  // mode 0700, as the private folder is
  TemporaryFolder data{"murla-data"};
  const fs::path socket = runtime / "murla-0-test";
  const fs::path lock = data / "instance.lock";
};

// Whatever was left at the socket's path, the first launch runs and takes the path over without calling
// anyone there; a later launch then reaches it and asks it to show itself.
TEST_F(SingleInstanceTest, TheFirstLaunchRunsWhateverWasLeftAtTheSocketAndLaterOnesReachIt) {
  for (const auto& squatter : squatters()) {
    SCOPED_TRACE(squatter.name);
    if (!squatter.canPlace()) continue;
    const int watched = squatter.place(socket);
    {
      int reopened = 0;
      SingleInstance first = instance();
      ASSERT_EQ(first.claim([&] { ++reopened; }), SingleInstance::Claim::running);
      struct stat file {};
      ASSERT_EQ(::lstat(socket.c_str(), &file), 0);
      EXPECT_TRUE(S_ISSOCK(file.st_mode));
      EXPECT_EQ(file.st_uid, ::geteuid());
      EXPECT_EQ(file.st_mode & 0777, 0600u);
      if (watched >= 0) {
        EXPECT_FALSE(wasCalled(watched)) << "another user's socket was asked to show itself";
      }

      SingleInstance second = instance();
      EXPECT_EQ(second.claim([] { ADD_FAILURE() << "a second instance"; }), SingleInstance::Claim::handedOver);
      EXPECT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 5000));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << "the running instance removes its socket at the end";
    if (watched >= 0) ::close(watched);
  }
}

// A launch that finds the lock held but cannot reach the running instance (its socket replaced by someone
// else's, or never made) does not run: no two instances ever write the same files. Once the running
// instance ends, the next launch runs.
TEST_F(SingleInstanceTest, ALaunchThatCannotReachTheRunningInstanceDoesNotRun) {
  std::vector<Squatter> cases;
  for (const auto& squatter : squatters())
    if (std::string(squatter.name).starts_with("another user") && squatter.canPlace()) cases.push_back(squatter);
  cases.push_back({"no socket at all: the running instance could not listen", [](const fs::path&) { return -1; }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int watched = -1;
    {
      const bool listens = !std::string(c.name).starts_with("no socket");
      SingleInstance first = listens ? instance() : SingleInstance(runtime / "missing-folder" / "socket", lock);
      ASSERT_EQ(first.claim([] {}), SingleInstance::Claim::running);
      if (listens) {
        ASSERT_EQ(::unlink(socket.c_str()), 0);
        watched = c.place(socket);
      }
      SingleInstance second = instance(100ms);
      EXPECT_EQ(second.claim([] {}), SingleInstance::Claim::unreachable);
      if (watched >= 0) {
        EXPECT_FALSE(wasCalled(watched)) << "another user's socket was asked to show itself";
      }
    }
    if (watched >= 0) ::close(watched);
    fs::remove(socket);
    SingleInstance next = instance();
    EXPECT_EQ(next.claim([] {}), SingleInstance::Claim::running) << "the lock ends with its instance";
  }
}

// An instance that is killed never lets go of its lock itself: the kernel does, so the next launch runs
// at once instead of taking the dead one for a running instance.
TEST_F(SingleInstanceTest, AKilledInstanceLeavesNoLockBehind) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only the lock: a forked test program starts no event loop of its own.
    SingleInstance killed("", lock);
    if (killed.claim([] {}) != SingleInstance::Claim::running) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not take the lock";
  SingleInstance next = instance();
  EXPECT_EQ(next.claim([] {}), SingleInstance::Claim::running);
}

}  // namespace SingleInstanceTests
