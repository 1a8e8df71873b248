#pragma once
// Recordings left in the private temporary folder (PrivateTempDirectory.h) by a process that ended
// without cleaning up: a crash, kill -9, or a quit during a recording. Every WAV file there is
// temporary (capture files, the fallback recorder's file, partial snapshots, padded clips); kept
// recordings live in the history's own folder. Call remove only while no other instance can be using
// the folder (the single-instance lock is held, or this instance is ending).
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

namespace LeftoverRecordings {

// Removes every regular ".wav" file directly in the folder and logs what went; answers how many.
// Symbolic links and folders are left alone; a file that cannot be removed is logged and skipped.
std::size_t remove(const std::filesystem::path& folder);

// Moves the recording of a dictation that could not be filed before the application ended into the
// history's "Recordings" folder (StorageLocations.h) as "unfinished-dictation-<local time>.wav" (with
// "-2", "-3" … when that name is taken), where the user finds it, and logs where it went. Answers the new
// place; nothing (logged) when the recording is gone or cannot be moved, and then it stays where it was.
std::optional<std::filesystem::path> keep(const std::filesystem::path& recording,
                                          std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace LeftoverRecordings
