/*
 * Makes the application start at login by keeping a desktop entry in the autostart folder of the
 * user's configuration. The file itself is the only record of the registration: registering writes
 * it, unregistering removes it, and the query looks for it on disk. Changes run one at a time
 * under a mutex, while the query takes no lock. The record handed to callers shares ownership of
 * the object behind it.
 */
#include "Murla/Clients/LoginItem/XdgAutostartLoginItem.h"

#include <system_error>
#include <utility>

#include "MurlaCore/Storage/FileOperations.h"
#include "MurlaCore/Storage/StorageLocations.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* entryName = "com.quarlen.murla.desktop";
constexpr const char* launchedAtLoginVariable = "MURLA_LAUNCHED_AT_LOGIN";

std::unexpected<LoginItemError> failure(const fs::path& path, const std::error_code& error) {
  return std::unexpected(LoginItemError{path.string(), error.message()});
}
}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(fs::path program) : program_(std::move(program)) {}

std::optional<fs::path> XdgAutostartLoginItem::entryPath() {
  auto config = Storage::userConfigFolder();
  if (!config) return std::nullopt;
  return *config / "autostart" / entryName;
}

std::string XdgAutostartLoginItem::quoteExecArgument(const std::string& argument) {
  // Inside double quotes `"`, `` ` ``, `$` and `\` take a backslash; a field code's `%` is doubled. The
  // value is then escaped once more as a string value, so each backslash is written twice, and a line
  // break (which a key file line cannot hold) becomes "\n".
  std::string quoted = "\"";
  // "/opt/a$b" becomes "/opt/a\\$b" in double quotes, with two backslashes in the file; a single
  // backslash becomes four, and "50%" becomes "50%%". Bytes of multi-byte UTF-8 characters match
  // no case and pass through unchanged.
  for (char c : argument) {
    switch (c) {
      case '"': case '`': case '$': quoted += "\\\\"; quoted += c; break;
      case '\\': quoted += "\\\\\\\\"; break;
      case '%': quoted += "%%"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default: quoted += c;
    }
  }
  return quoted + "\"";
}

// Starting through env sets the variable for this launch only. For /opt/murla the line reads:
// Exec=env MURLA_LAUNCHED_AT_LOGIN=1 "/opt/murla".
std::string XdgAutostartLoginItem::entryContents(const fs::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Murla\n"
         "Exec=env " + std::string(launchedAtLoginVariable) + "=1 " + quoteExecArgument(program.string()) + "\n"
         "Terminal=false\n";
}

std::expected<void, LoginItemError> XdgAutostartLoginItem::setRegistered(bool registered, std::stop_token stop) {
  std::lock_guard lock(jobs_);
  // Checked only once the lock is held, so a job that was cancelled while waiting for its turn
  // sees the stop and leaves the entry alone.
  if (stop.stop_requested()) return {};
  auto entry = entryPath();
  // There is no real path to report here, so the error carries the usual location as text.
  if (!entry) return failure("~/.config/autostart", std::make_error_code(std::errc::no_such_file_or_directory));
  std::error_code error;
  if (!registered) {
    // Removing a file that does not exist is no error, so unregistering twice succeeds.
    fs::remove(*entry, error);
    // An "autostart" that is no folder holds no entry either.
    if (error && error != std::errc::not_a_directory) return failure(*entry, error);
    return {};
  }
  // An existing folder is no error either; a failure here names the folder, while a failed write
  // below names the entry.
  fs::create_directories(entry->parent_path(), error);
  if (error) return failure(entry->parent_path(), error);
  if (auto written = Storage::writeFileAtomically(*entry, entryContents(program_)); !written)
    return failure(*entry, written.error());
  return {};
}

// Only the presence of a regular file counts; its contents are not read. The error overload turns
// an unreadable path into false instead of an exception.
bool XdgAutostartLoginItem::isRegistered() const {
  auto entry = entryPath();
  std::error_code error;
  return entry && fs::is_regular_file(*entry, error);
}

// Both operations hold the shared pointer, so the object and its mutex live as long as either of
// them, and copies of the record still queue on the same lock.
LoginItemClient XdgAutostartLoginItem::record(std::shared_ptr<XdgAutostartLoginItem> item) {
  LoginItemClient client;
  client.setRegistered = [item](bool registered, std::stop_token stop) {
    return item->setRegistered(registered, std::move(stop));
  };
  client.isRegistered = [item] { return item->isRegistered(); };
  return client;
}
