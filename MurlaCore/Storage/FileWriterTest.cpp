#include "MurlaCore/Storage/FileWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// What a writer stored, in order; its first write can be held until released.
struct Disk {
  std::atomic<int> current{0};
  std::mutex mutex;
  std::vector<int> writes;
  std::promise<void> firstWriteStarted;
  std::shared_future<void> releaseFirstWrite;

  std::vector<int> written() {
    std::lock_guard lock(mutex);
    return writes;
  }
  std::unique_ptr<Storage::FileWriter> writer() {
    return std::make_unique<Storage::FileWriter>(
        "test writer", [this] { return std::to_string(current.load()); },
        [this](const std::string& text) {
          bool first = false;
          {
            std::lock_guard lock(mutex);
            writes.push_back(std::stoi(text));
            first = writes.size() == 1;
          }
          if (first && releaseFirstWrite.valid()) {
            firstWriteStarted.set_value();
            releaseFirstWrite.wait();
          }
        });
  }
};

TEST(FileWriter, ABurstOfChangesIsCoalescedAndTheLatestValueIsWrittenLast) {
  Disk disk;
  std::promise<void> release;
  disk.releaseFirstWrite = release.get_future().share();
  auto writer = disk.writer();
  disk.current = 1;
  writer->changed();
  disk.firstWriteStarted.get_future().wait();  // the first write holds the writer's thread
  for (int value = 2; value <= 50; ++value) {
    disk.current = value;
    writer->changed();
  }
  release.set_value();
  writer->flush();
  EXPECT_EQ(disk.written(), (std::vector<int>{1, 50})) << "49 changes during a write cost one more write";
}

TEST(FileWriter, FlushReturnsOnlyWhenTheChangesBeforeItAreWritten) {
  Disk disk;
  auto writer = disk.writer();
  for (int value = 1; value <= 3; ++value) {
    disk.current = value;
    writer->changed();
    writer->flush();
    ASSERT_FALSE(disk.written().empty());
    EXPECT_EQ(disk.written().back(), value);
  }
  writer->flush();
  EXPECT_EQ(disk.written().size(), 3u) << "a flush without a change writes nothing";
}

TEST(FileWriter, FlushWaitsForAWriteThatIsRunning) {
  Disk disk;
  std::promise<void> release;
  disk.releaseFirstWrite = release.get_future().share();
  auto writer = disk.writer();
  disk.current = 7;
  writer->changed();
  disk.firstWriteStarted.get_future().wait();
  std::atomic<bool> flushed{false};
  auto flushing = std::async(std::launch::async, [&] {
    writer->flush();
    flushed = true;
  });
  EXPECT_FALSE(flushed.load());
  release.set_value();
  flushing.get();
  EXPECT_EQ(disk.written(), std::vector<int>{7});
}

TEST(FileWriter, DestructionAndFlushAllWriteWhatIsPending) {
  Disk first, second;
  auto one = first.writer();
  auto two = second.writer();
  first.current = 4;
  one->changed();
  second.current = 9;
  two->changed();
  Storage::FileWriter::flushAll();
  EXPECT_EQ(first.written(), std::vector<int>{4});
  EXPECT_EQ(second.written(), std::vector<int>{9});

  first.current = 5;
  one->changed();
  one.reset();
  EXPECT_EQ(first.written(), (std::vector<int>{4, 5})) << "the last change is written before the writer goes";
}

}  // namespace
