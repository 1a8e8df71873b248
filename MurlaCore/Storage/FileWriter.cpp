#include "MurlaCore/Storage/FileWriter.h"

#include <future>
#include <memory>
#include <set>
#include <vector>

namespace Storage {

namespace {

// Every writer alive, for flushAll.
struct Writers {
  std::mutex mutex;
  std::set<FileWriter*> all;
};
Writers& writers() {
  static Writers* instance = new Writers;  // never destroyed: writers may go away during static destruction
  return *instance;
}

}  // namespace

FileWriter::FileWriter(std::string name, std::function<std::string()> snapshot,
                       std::function<void(const std::string&)> write)
    : snapshot_(std::move(snapshot)), write_(std::move(write)), executor_(std::move(name)) {
  std::lock_guard lock(writers().mutex);
  writers().all.insert(this);
}

FileWriter::~FileWriter() {
  {
    std::lock_guard lock(writers().mutex);
    writers().all.erase(this);
  }
  flush();
}

void FileWriter::changed() {
  {
    std::lock_guard lock(mutex_);
    if (pending_) return;  // the write already waiting takes this change too
    pending_ = true;
  }
  executor_.post([this] { writeLatest(); });
}

void FileWriter::writeLatest() {
  {
    std::lock_guard lock(mutex_);
    pending_ = false;  // a change from here on asks for another write
  }
  write_(snapshot_());
}

void FileWriter::flush() {
  executor_.run([] {});
}

void FileWriter::flushAll() {
  // Only the posting happens under the list's lock: the waits do not, so no writer's snapshot can ever wait
  // for a thread that waits for the list.
  std::vector<std::future<void>> written;
  {
    std::lock_guard lock(writers().mutex);
    for (FileWriter* writer : writers().all) {
      auto done = std::make_shared<std::promise<void>>();
      written.push_back(done->get_future());
      writer->executor_.post([done] { done->set_value(); });
    }
  }
  for (auto& future : written) future.wait();
}

}  // namespace Storage
