#pragma once
// Tests: waits until a condition holds, polling every 5 ms, for at most `limit` (generous, for loaded CI
// machines). Answers whether it came to hold.
#include <chrono>
#include <thread>

template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
