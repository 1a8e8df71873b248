/*
 * Tests the background writer against a fake disk that records numbers in memory. The test thread
 * changes a number and reports the change; the writer's thread reads it and appends it to a list.
 * Holding the first write on promises fixes the order of events, so coalescing and waiting can be
 * checked without sleeps. The fake disk has to outlive its writer, whose callbacks point into it
 * and may still run during destruction.
 */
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
  // Atomic because the test changes it while the snapshot reads it on the writer's thread.
  std::atomic<int> current{0};
  std::mutex mutex;
  std::vector<int> writes;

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
          // Reached after the mutex is released, so written() still works while the write is held.
          // The limit to the first write matters because a promise can be fulfilled only once.
          if (first && held_.valid()) {
            firstWriteStarted_.set_value();
            held_.wait();
          }
        });
  }
  // Changes the value to value and returns once writer's first write, of that value, holds the writer's
  // thread; it ends at releaseFirstWrite().
  void holdFirstWrite(Storage::FileWriter& writer, int value) {
    // Must be set before changed() lets the writer's thread look at held_. A promise hands out its
    // future once, so this can be called once per Disk.
    held_ = release_.get_future().share();
    current = value;
    writer.changed();
    firstWriteStarted_.get_future().wait();
  }
  void releaseFirstWrite() { release_.set_value(); }

 private:
  std::promise<void> firstWriteStarted_;
  std::promise<void> release_;
  std::shared_future<void> held_;
};

TEST(FileWriter, ABurstOfChangesIsCoalescedAndTheLatestValueIsWrittenLast) {
  Disk disk;
  auto writer = disk.writer();
  disk.holdFirstWrite(*writer, 1);
  // The change to 2 queues a write behind the held one, and those to 3 through 50 find it still
  // waiting and add nothing. It takes its snapshot after the release, when the value is 50.
  for (int value = 2; value <= 50; ++value) {
    disk.current = value;
    writer->changed();
  }
  disk.releaseFirstWrite();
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
  auto writer = disk.writer();
  disk.holdFirstWrite(*writer, 7);
  std::atomic<bool> flushed{false};
  auto flushing = std::async(std::launch::async, [&] {
    writer->flush();
    flushed = true;
  });
  // The writer's thread is still blocked in the first write, so a flush that had already returned
  // would not have waited for it.
  EXPECT_FALSE(flushed.load());
  disk.releaseFirstWrite();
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
  // No flush is called here: the destructor itself has to wait for the write of 5.
  one.reset();
  EXPECT_EQ(first.written(), (std::vector<int>{4, 5})) << "the last change is written before the writer goes";
}

}  // namespace
