#pragma once
// Where the application keeps the user's files. Everything lives in one folder named after the bundle
// identifier inside the user's data folder ($XDG_DATA_HOME, default ~/.local/share):
//
//   com.quarlen.murla/kiv_settings.json           settings
//   com.quarlen.murla/transcription_history.json  history
//   com.quarlen.murla/Recordings/                 kept recordings
//   com.quarlen.murla/models/                     Whisper models
//   com.quarlen.murla/refine-models/              refine language models
//   com.quarlen.murla/cache/                      engine caches (made by the application at launch)
//
// The XDG documents folder is the older home of the two JSON files; appSupportFileURL copies a file found
// only there into the application's folder once.
//
// Every function works its answer out anew from the environment (HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
// the user-dirs.dirs file), holds no state and may be called from any thread. None of them logs.
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace Storage {

inline constexpr std::string_view recordingsFolderName = "Recordings";
// The Parakeet engine's own model folder, two levels below the user's data folder (outside ours).
inline constexpr std::string_view parakeetModelsSubpath = "parakeet/models";

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
// Fails when no home folder can be found.
std::expected<std::filesystem::path, std::error_code> userDataFolder();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config.
// Fails when no home folder can be found.
std::expected<std::filesystem::path, std::error_code> userConfigFolder();

// The application's folder, created with any missing parents. An existing folder is no error.
std::expected<std::filesystem::path, std::error_code> appSupportFolder();

// The user's documents folder as `xdg-user-dir DOCUMENTS` answers it: XDG_DOCUMENTS_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs, else $HOME/Documents. Creates nothing and never fails.
std::filesystem::path documentsFolder();

// Where the file `name` lives: in the application's folder, or in the documents folder while the
// application's folder cannot be made. A file found only in the documents folder is copied over first.
// Never fails.
std::filesystem::path appSupportFileURL(std::string_view name);

// Copies legacy to destination when a file exists at legacy and none at destination. The legacy file
// stays. A failed copy is dropped: the destination then holds no file.
void migrateLegacyFile(const std::filesystem::path& legacy, const std::filesystem::path& destination);

// A folder inside the application's folder, created with any missing parents.
std::expected<std::filesystem::path, std::error_code> appSupportSubfolder(std::string_view name);
std::expected<std::filesystem::path, std::error_code> modelsFolder();        // "models"
std::expected<std::filesystem::path, std::error_code> refineModelsFolder();  // "refine-models"
std::expected<std::filesystem::path, std::error_code> recordingsFolder();    // "Recordings"
std::expected<std::filesystem::path, std::error_code> parakeetModelsFolder();

// Removes the file or folder (with its contents) at path if anything is there. Failures are dropped.
void removeItemIfExists(const std::filesystem::path& path);

}  // namespace Storage
