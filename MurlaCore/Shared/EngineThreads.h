#pragma once
// How many threads an engine run takes when its caller leaves it open. The ggml engines' workers spin
// at a barrier after every operation until all have arrived, so a run with more workers than the cores
// free at that moment does not slow down gently: a worker that waits for a core holds up all the others.
// Measured on an 8-core machine running about 40 other runnable threads: a 10 s Parakeet decode took
// 0.1 s on one thread, 5.6 s on two, 76 s on four and 220 s on eight. The count is therefore chosen per
// run from the cores free right then (the cores less the threads the kernel counts as runnable, besides
// the caller), capped, and never below one.
#include <optional>
#include <string_view>

namespace EngineThreads {

// A run the user waits for: the transcription after a stop, the in-process refine.
int foreground();
// A run beside the user's other work: the live preview's decodes, every few hundred milliseconds.
int preview();

inline constexpr int foregroundCap = 4;
inline constexpr int previewCap = 2;

// The choice itself: `cores` online, `runnable` threads runnable now (the caller among them).
int choose(unsigned cores, unsigned runnable, int cap);
// The runnable count in the contents of /proc/loadavg ("0.52 0.58 0.59 3/561 12345" answers 3).
std::optional<unsigned> runnableThreads(std::string_view loadavg);

}  // namespace EngineThreads
