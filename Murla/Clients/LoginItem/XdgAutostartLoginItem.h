#pragma once
// The login item as an XDG autostart entry: "$XDG_CONFIG_HOME/autostart/com.quarlen.murla.desktop"
// (default ~/.config), written atomically. Its Exec line starts `program` with MURLA_LAUNCHED_AT_LOGIN=1,
// the marker the launch reads to tell a start at login. Unregistering removes that one file.
//
// The folder is worked out from the environment at each call. Jobs are serialised by one lock per
// object; keep one object per process.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Murla/Clients/LoginItem/LoginItemClient.h"

class XdgAutostartLoginItem {
 public:
  explicit XdgAutostartLoginItem(std::filesystem::path program);

  std::expected<void, LoginItemError> setRegistered(bool registered, std::stop_token stop);
  bool isRegistered() const;

  // The entry's file, or nothing when no home folder can be found.
  static std::optional<std::filesystem::path> entryPath();
  // The whole entry for program.
  static std::string entryContents(const std::filesystem::path& program);
  // One Exec argument quoted by the Desktop Entry rules (also escaped for a string value).
  static std::string quoteExecArgument(const std::string& argument);

  static LoginItemClient record(std::shared_ptr<XdgAutostartLoginItem> item);

 private:
  std::filesystem::path program_;
  std::mutex jobs_;
};
