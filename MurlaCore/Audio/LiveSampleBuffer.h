#pragma once
// Samples that one writer appends to while any number of readers take snapshots of what is there.
//
// The samples are held in one contiguous block. An append that does not fit moves them to a block twice
// as large; a reader's earlier snapshot keeps the old block, whose samples never change. The length is
// published after the samples it covers, so a snapshot is always a prefix of everything appended later.
//
// Threads: append from one thread at a time (the recording's writer). snapshot and size from any thread;
// they never wait for the writer, and the writer never waits for them beyond taking a reference.
#include <atomic>
#include <cstddef>
#include <memory>
#include <span>

#include "MurlaCore/Audio/SampleSnapshot.h"

class LiveSampleBuffer {
 public:
  // Room for `initialCapacity` samples before the first move.
  explicit LiveSampleBuffer(std::size_t initialCapacity = 8 * 16000);
  LiveSampleBuffer(const LiveSampleBuffer&) = delete;
  LiveSampleBuffer& operator=(const LiveSampleBuffer&) = delete;

  void append(std::span<const float> samples);
  SampleSnapshot snapshot() const;
  std::size_t size() const;

 private:
  struct Block;
  static std::shared_ptr<Block> makeBlock(std::size_t capacity);

  std::shared_ptr<Block> block_;                // the writer's reference to the current block
  std::atomic<std::shared_ptr<Block>> published_;  // the same block, for readers
};
