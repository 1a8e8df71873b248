/*
 * Passes data from one producer to a hashing thread through a ring of reused blocks. Two growing
 * counters run it: block n lies at n modulo the ring size, those from digested_ up to submitted_
 * belong to the hasher, the others to the producer. The mutex guards counters, sizes and flags,
 * while block contents are touched without it.
 */
#include "Murla/Platform/Http/BackgroundSha256.h"

#include <algorithm>
#include <string_view>
#include <utility>

// At least two blocks, so one can be filled while another is hashed. The batch is 16 for 64
// blocks, and 1 for fewer than eight.
BackgroundSha256::BackgroundSha256(Sha256 hash, std::size_t blockBytes, std::size_t blocks)
    : blocks_(std::max<std::size_t>(blocks, 2), std::vector<char>(std::max<std::size_t>(blockBytes, 1))),
      sizes_(blocks_.size(), 0),
      hash_(std::move(hash)),
      wakeBatch_(std::max<std::size_t>(blocks_.size() / 4, 1)),
      thread_([this] { run(); }) {}

BackgroundSha256::~BackgroundSha256() {
  {
    std::lock_guard lock(mutex_);
    // The hasher leaves after its current block; blocks still waiting are dropped.
    stopping_ = true;
  }
  submittedChanged_.notify_one();
  thread_.join();
}

void BackgroundSha256::waitForFreeBlock(std::unique_lock<std::mutex>& lock) {
  if (submitted_ - digested_ < blocks_.size()) return;
  producerWaiting_ = true;
  digestedChanged_.wait(lock, [this] { return submitted_ - digested_ < blocks_.size(); });
  producerWaiting_ = false;
}

std::span<char> BackgroundSha256::block() {
  std::unique_lock lock(mutex_);
  waitForFreeBlock(lock);
  return blocks_[submitted_ % blocks_.size()];
}

void BackgroundSha256::submit(std::size_t bytes) {
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    waitForFreeBlock(lock);  // block() may not have been asked for this one
    const std::size_t index = submitted_ % blocks_.size();
    sizes_[index] = std::min(bytes, blocks_[index].size());
    ++submitted_;
    wake = hasherSleeping_ && submitted_ - digested_ >= wakeBatch_;
  }
  if (wake) submittedChanged_.notify_one();
}

void BackgroundSha256::waitUntilDigested(std::unique_lock<std::mutex>& lock) {
  if (digested_ == submitted_) return;
  // Without this flag a remainder below the batch, say 3 blocks of 16, would never wake the
  // hasher.
  draining_ = true;
  if (hasherSleeping_) submittedChanged_.notify_one();
  producerWaiting_ = true;
  digestedChanged_.wait(lock, [this] { return digested_ == submitted_; });
  producerWaiting_ = false;
  draining_ = false;
}

std::string BackgroundSha256::hexDigest() {
  std::unique_lock lock(mutex_);
  waitUntilDigested(lock);
  return hash_.hexDigest();
}

void BackgroundSha256::reset() {
  std::unique_lock lock(mutex_);
  waitUntilDigested(lock);
  hash_.reset();
}

void BackgroundSha256::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    hasherSleeping_ = true;
    submittedChanged_.wait(lock, [this] {
      return stopping_ || submitted_ - digested_ >= wakeBatch_ || (draining_ && digested_ < submitted_);
    });
    hasherSleeping_ = false;
    // Once awake, everything waiting is digested before sleeping again.
    while (!stopping_ && digested_ < submitted_) {
      const std::size_t index = digested_ % blocks_.size();
      const std::string_view bytes(blocks_[index].data(), sizes_[index]);
      // Hashing runs unlocked so the producer can go on. The block is not lent again until
      // digested_ passes it.
      lock.unlock();
      hash_.update(bytes);
      lock.lock();
      ++digested_;
      // With 64 blocks and a batch of 16, true once at most 48 are in flight.
      const bool enoughFree = submitted_ - digested_ + wakeBatch_ <= blocks_.size();
      if (producerWaiting_ && (digested_ == submitted_ || enoughFree)) digestedChanged_.notify_one();
    }
    if (stopping_) return;
  }
}
