#pragma once
// A fresh, empty folder for one test or benchmark: "<prefix>-XXXXXX" with a unique ending, made under the
// system's temporary folder or under `parent`, and removed with all it holds on destruction (also where
// the test took the permissions away from it). Throws std::filesystem::filesystem_error when it cannot be
// made, so that the test fails there and not later on an empty path.
//
//   TemporaryFolder folder("murla-clips");
//   writeWholeAudioFile(folder / "clip.wav", contents);
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

class TemporaryFolder {
 public:
  explicit TemporaryFolder(std::string_view prefix = "murla-test",
                           const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
      throw std::filesystem::filesystem_error("cannot make a temporary folder", pattern,
                                              std::error_code(errno, std::generic_category()));
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};
