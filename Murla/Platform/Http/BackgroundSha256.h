#pragma once
// SHA-256 taken on a thread of its own beside the thread that produces the data (a download writing to
// disk), so that the digest costs the producer no time while a core is free.
//
// The producer fills blocks lent from here and hands each one over; the digest covers exactly the bytes
// handed over, in order, and nothing else. A fixed number of blocks is in flight: a producer faster than
// the digest waits for a free block, so memory stays bounded whatever the stream's length.
//
// The two threads wake each other in batches (a quarter of the blocks at a time), not for every block:
// the hashing thread sleeps until that many blocks wait or the digest is asked for, and a producer waiting
// for free blocks is woken once that many are free.
//
// One producer thread uses a value (block, submit, hexDigest, reset); the hashing thread is internal and
// ends with the value.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Murla/Platform/Http/Sha256.h"

class BackgroundSha256 {
 public:
  // hash: the digest the bytes go into (Sha256::make()).
  explicit BackgroundSha256(Sha256 hash, std::size_t blockBytes = 65'536, std::size_t blocks = 64);
  ~BackgroundSha256();
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;

  // The block to fill next, blockBytes long; the same block until it is submitted. Waits while every
  // block is still being digested.
  std::span<char> block();
  // Hands the first `bytes` bytes of the block to the digest.
  void submit(std::size_t bytes);
  // Lower-case hexadecimal digest of every byte submitted since construction or the last reset, once
  // they are all digested. The value starts over afterwards.
  std::string hexDigest();
  // Forgets every byte submitted so far.
  void reset();

 private:
  void run();
  void waitUntilDigested(std::unique_lock<std::mutex>& lock);
  void waitForFreeBlock(std::unique_lock<std::mutex>& lock);

  std::vector<std::vector<char>> blocks_;
  std::vector<std::size_t> sizes_;
  Sha256 hash_;  // used by the hashing thread while blocks are in flight, by the producer when none is
  std::mutex mutex_;
  std::condition_variable submittedChanged_;
  std::condition_variable digestedChanged_;
  std::uint64_t submitted_ = 0;  // blocks handed over
  std::uint64_t digested_ = 0;   // of those, the ones digested
  std::size_t wakeBatch_ = 1;    // blocks that wake the other side
  bool hasherSleeping_ = false;
  bool producerWaiting_ = false;
  bool draining_ = false;        // the producer waits for every block to be digested
  bool stopping_ = false;
  std::thread thread_;  // last: started once everything above exists
};
