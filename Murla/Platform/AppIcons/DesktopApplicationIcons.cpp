#include "Murla/Platform/AppIcons/DesktopApplicationIcons.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

#include "MurlaCore/Storage/StorageLocations.h"

namespace {

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Entry {
  std::string icon;
  std::string wmClass;
};

// The Icon and StartupWMClass keys of the [Desktop Entry] group (localised keys are not read).
std::optional<Entry> readEntry(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  Entry entry;
  bool inMainGroup = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    if (key == "Icon") entry.icon = value;
    else if (key == "StartupWMClass") entry.wmClass = value;
  }
  if (entry.icon.empty()) return std::nullopt;
  return entry;
}

std::vector<std::filesystem::path> sessionFolders() {
  std::vector<std::filesystem::path> folders;
  if (auto dataHome = Storage::userDataFolder()) folders.emplace_back(*dataHome / "applications");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const auto colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) folders.emplace_back(std::filesystem::path(dir) / "applications");
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return folders;
}

}  // namespace

DesktopApplicationIcons::DesktopApplicationIcons(std::vector<std::filesystem::path> applicationFolders)
    : folders_(std::move(applicationFolders)) {}

std::shared_ptr<DesktopApplicationIcons> DesktopApplicationIcons::live() {
  return std::make_shared<DesktopApplicationIcons>(sessionFolders());
}

void DesktopApplicationIcons::load() {
  loaded_ = true;
  for (const auto& folder : folders_) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
      const auto& path = it->path();
      if (path.extension() != ".desktop") continue;
      const auto entry = readEntry(path);
      if (!entry) continue;
      if (!entry->wmClass.empty()) byWmClass_.emplace(entry->wmClass, entry->icon);  // first folder wins
      const std::string stem = lower(path.stem().string());
      byFileName_.emplace(stem, entry->icon);
      const auto dot = stem.rfind('.');
      if (dot != std::string::npos) byFileName_.emplace(stem.substr(dot + 1), entry->icon);
    }
  }
}

QIcon DesktopApplicationIcons::icon(const std::string& identifier) {
  if (identifier.empty()) return {};
  if (!loaded_) load();
  std::string name;
  if (auto it = byWmClass_.find(identifier); it != byWmClass_.end()) name = it->second;
  else if (auto it2 = byFileName_.find(lower(identifier)); it2 != byFileName_.end()) name = it2->second;
  if (name.empty()) return {};
  const QString iconName = QString::fromStdString(name);
  if (std::filesystem::path(name).is_absolute()) {
    QIcon icon(iconName);
    return icon.availableSizes().isEmpty() && icon.pixmap(18).isNull() ? QIcon() : icon;
  }
  return QIcon::fromTheme(iconName);
}
