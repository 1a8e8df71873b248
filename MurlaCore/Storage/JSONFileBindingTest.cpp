#include "MurlaCore/Storage/JSONFileBinding.h"

#include <gtest/gtest.h>

#include <future>

#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestFiles.h"

namespace {

using TestFiles::readText;

// A number bound to a file whose encoding (on the writer's thread) can be held on a latch.
struct HeldNumberFile {
  std::filesystem::path file;
  std::promise<void> encodingStarted;
  std::shared_future<void> release;
  std::atomic<bool> holding{false};

  SharedKey<int> key() {
    return Storage::jsonFileKey<int>(
        "heldNumber", file, [] { return 0; },
        [](const JSON& json) -> std::expected<int, DecodingError> { return json.at("n").get<int>(); },
        [this](const int& n) {
          if (holding.exchange(false)) {
            encodingStarted.set_value();
            release.wait();
          }
          return JSON{{"n", n}};
        },
        MurlaLog::settings());
  }
};

TEST(JSONFileBinding, AChangeReturnsBeforeTheFileIsWrittenAndTheValueIsFreeWhileItIs) {
  TemporaryHome home;
  SharedRegistry::Scope scope;
  HeldNumberFile held{home.home() / "number.json"};
  std::promise<void> release;
  held.release = release.get_future().share();
  held.holding = true;
  Shared<int> number(held.key());
  number.set(1);
  held.encodingStarted.get_future().wait();  // the writer is busy with the file

  // Another thread reads and changes the value meanwhile: the write holds no lock it needs.
  auto other = std::async(std::launch::async, [&] {
    Shared<int> mine(held.key());
    const int seen = mine.get();
    for (int i = 0; i < 20; ++i) mine.withLock([](int& n) { ++n; });
    return seen;
  });
  EXPECT_EQ(other.get(), 1);
  EXPECT_FALSE(std::filesystem::exists(held.file)) << "the first write is still held";

  release.set_value();
  Storage::FileWriter::flushAll();
  EXPECT_EQ(readText(held.file), R"({"n":21})") << "the file holds the last value after a flush";
}

TEST(JSONFileBinding, TheValueGoingAwayWritesWhatIsPending) {
  TemporaryHome home;
  const auto file = home.home() / "number.json";
  HeldNumberFile held{file};
  {
    SharedRegistry::Scope scope;
    Shared<int> number(held.key());
    for (int n = 1; n <= 50; ++n) number.set(n);
  }
  EXPECT_EQ(readText(file), R"({"n":50})");
  SharedRegistry::Scope nextRun;
  EXPECT_EQ(Shared<int>(held.key()).get(), 50);
}

}  // namespace
