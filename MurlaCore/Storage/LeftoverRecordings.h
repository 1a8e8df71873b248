#pragma once
// Recordings left in the private temporary folder (PrivateTempDirectory.h) by a process that ended
// without cleaning up: a crash, kill -9, or a quit during a recording. Every WAV file there is
// temporary (capture files, the fallback recorder's file, partial snapshots, padded clips); kept
// recordings live in the history's own folder. Call only while no other instance can be using the
// folder (the single-instance lock is held, or this instance is ending).
#include <cstddef>
#include <filesystem>

namespace LeftoverRecordings {

// Removes every regular ".wav" file directly in the folder and logs what went; answers how many.
// Symbolic links and folders are left alone; a file that cannot be removed is logged and skipped.
std::size_t remove(const std::filesystem::path& folder);

}  // namespace LeftoverRecordings
