#pragma once
// Which Whisper models suit this machine, from its memory and processor cores.
//
// The rule:
// - A model is supported when its file takes at most a quarter of the machine's memory. whisper.cpp holds
//   the whole file in memory and needs working buffers besides; the rest stays for the desktop, the
//   recording and a refine model. A model whose size the repository does not give is supported.
// - The default model follows the machine: "large-v3-turbo" with 16 GiB and 8 cores or more, "small" with
//   8 GiB and 4 cores or more, "base" otherwise; when that model is not listed or not supported, the next
//   smaller of "large-v3-turbo", "medium", "small", "base", "tiny" that is; failing all of them the first
//   supported model of the listing (empty when there is none). Multilingual models throughout, since the
//   output language is the user's choice.
// - Supported and disabled names keep the repository's order.
#include <cstdint>
#include <vector>

#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Clients/Transcription/WhisperModelStore.h"

struct MachineFacts {
  std::uint64_t memoryBytes = 0;
  unsigned cores = 1;

  // Physical memory and the cores this process may run on.
  static MachineFacts current();
};

ModelSupport recommendWhisperModels(const std::vector<WhisperModelFile>& listed, const MachineFacts& machine);
