#pragma once
// Writes one file on a thread of its own, so that whoever changes what the file holds never waits for the
// disk. changed() asks for a write and returns at once; the writer then takes the contents (snapshot)
// on its thread and stores them (write). Requests that come while a write is waiting or running are
// coalesced: the next write takes the contents as they are by then, so the latest contents win and an
// older snapshot is never written after a newer one. A burst of changes costs one or two writes.
//
// flush() waits until every change asked for before it is written; flushAll() does so for every writer
// in the process (on quit, and in tests before reading a file). Destruction flushes too.
//
// Thread-safety: every member may be called from any thread, but flush() and the destructor must not be
// called while holding a lock that snapshot takes (the writer's thread waits for it), nor on the writer's
// own thread. snapshot and write run on the writer's thread only, one at a time, under no lock of the writer.
#include <functional>
#include <mutex>
#include <string>

#include "MurlaCore/Shared/SerialExecutor.h"

namespace Storage {

class FileWriter {
 public:
  FileWriter(std::string name, std::function<std::string()> snapshot, std::function<void(const std::string&)> write);
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void changed();
  void flush();
  static void flushAll();

 private:
  void writeLatest();

  std::function<std::string()> snapshot_;
  std::function<void(const std::string&)> write_;
  std::mutex mutex_;
  bool pending_ = false;
  // Last, so that it goes first: its destructor runs the write still pending while the rest is here.
  SerialExecutor executor_;
};

}  // namespace Storage
