/*
 * Turns an application identifier into an icon by way of the installed desktop entries. The first
 * lookup scans the application folders and fills two maps, one keyed by window class and one by
 * lower-case file name; later lookups only read them. The icon name found there is then resolved
 * as an absolute file, a theme icon or a file in a pixmaps folder, in that order. Folder order
 * decides every tie between folders, so it must run from most to least preferred.
 */
#include "Murla/Platform/AppIcons/DesktopApplicationIcons.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include "MurlaCore/Storage/StorageLocations.h"

namespace {

std::string lower(std::string text) {
  // The cast to unsigned char is required: tolower is undefined for the negative values a plain
  // char can hold in UTF-8 text.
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
      // Any other group header switches reading off again, so an Icon under "[Desktop Action new]"
      // is not taken for the application's.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    // Splits at the first '=' only, so a value that contains '=' stays whole.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    if (key == "Icon") entry.icon = value;
    else if (key == "StartupWMClass") entry.wmClass = value;
  }
  // An entry without an icon is dropped here, so it cannot take the place of a later folder's
  // entry that has one.
  if (entry.icon.empty()) return std::nullopt;
  return entry;
}

std::vector<std::filesystem::path> sessionFolders() {
  std::vector<std::filesystem::path> folders;
  // The user's own folder goes first, which lets its entries override the system's.
  if (auto dataHome = Storage::userDataFolder()) folders.emplace_back(*dataHome / "applications");
  const char* dataDirs = std::getenv("XDG_DATA_DIRS");
  std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  // The bound includes dirs.size() so that a trailing colon ends in a valid empty substring;
  // "/a::/b:" yields just /a/applications and /b/applications.
  while (start <= dirs.size()) {
    const auto colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) folders.emplace_back(std::filesystem::path(dir) / "applications");
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return folders;
}

// An icon file, or a null icon when it does not load.
QIcon loadFile(const std::filesystem::path& file) {
  QIcon icon(QString::fromStdString(file.string()));
  // A QIcon made from a file name is not null merely because the file is missing, so it is asked
  // for sizes and then for an actual pixmap.
  return icon.availableSizes().isEmpty() && icon.pixmap(18).isNull() ? QIcon() : icon;
}

}  // namespace

DesktopApplicationIcons::DesktopApplicationIcons(std::vector<std::filesystem::path> applicationFolders)
    : folders_(std::move(applicationFolders)) {}

std::shared_ptr<DesktopApplicationIcons> DesktopApplicationIcons::live() {
  return std::make_shared<DesktopApplicationIcons>(sessionFolders());
}

void DesktopApplicationIcons::load() {
  // Set even when nothing is found, so the folders are scanned once per object and entries
  // installed later are not seen.
  loaded_ = true;
  for (const auto& folder : folders_) {
    std::error_code error;
    // A folder that does not exist sets the error instead of throwing, and the loop is skipped.
    std::filesystem::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
      const auto& path = it->path();
      if (path.extension() != ".desktop") continue;
      const auto entry = readEntry(path);
      if (!entry) continue;
      if (!entry->wmClass.empty()) byWmClass_.emplace(entry->wmClass, entry->icon);  // first folder wins
      const std::string stem = lower(path.stem().string());
      byFileName_.emplace(stem, entry->icon);
      // "org.example.Notes.desktop" is stored under both "org.example.notes" and "notes"; emplace
      // leaves a key that is already taken alone.
      const auto dot = stem.rfind('.');
      if (dot != std::string::npos) byFileName_.emplace(stem.substr(dot + 1), entry->icon);
    }
  }
}

QIcon DesktopApplicationIcons::icon(const std::string& identifier) {
  if (identifier.empty()) return {};
  if (!loaded_) load();
  std::string name;
  // The window class must match exactly, case included; only the file name lookup lowers the
  // identifier.
  if (auto it = byWmClass_.find(identifier); it != byWmClass_.end()) name = it->second;
  else if (auto it2 = byFileName_.find(lower(identifier)); it2 != byFileName_.end()) name = it2->second;
  if (name.empty()) return {};
  if (std::filesystem::path(name).is_absolute()) return loadFile(name);
  // Older entries name the file in the fallback folder, extension and all ("urxvt_48x48.xpm"): the theme
  // is asked for the name without it, the fallback folders for that very file.
  std::string stem = name;
  bool named = false;
  // Only these endings are cut, because a dot can belong to the name itself: "term_48x48.png"
  // becomes "term_48x48", while "org.example.Notes" stays whole.
  for (std::string_view extension : {".png", ".svg", ".xpm"})
    if (stem.size() > extension.size() && stem.ends_with(extension)) {
      stem.resize(stem.size() - extension.size());
      named = true;
      break;
    }
  if (QIcon themed = QIcon::fromTheme(QString::fromStdString(stem)); !themed.isNull()) return themed;
  for (const auto& folder : pixmapFolders()) {
    const std::vector<std::string> files =
        named ? std::vector<std::string>{name} : std::vector<std::string>{stem + ".png", stem + ".svg", stem + ".xpm"};
    for (const auto& file : files) {
      std::error_code error;
      // The overload with an error code keeps an unreadable folder from throwing; it just counts
      // as no file.
      if (!std::filesystem::is_regular_file(folder / file, error)) continue;
      // A file that exists but does not load is passed over, and the next candidate or folder is
      // tried.
      if (QIcon icon = loadFile(folder / file); !icon.isNull()) return icon;
    }
  }
  return {};
}

std::vector<std::filesystem::path> DesktopApplicationIcons::pixmapFolders() const {
  // Each data folder's "pixmaps" beside its "applications", the icon theme's last fallback.
  std::vector<std::filesystem::path> folders;
  // "/usr/share/applications" gives "/usr/share/pixmaps", in the same order of preference as the
  // application folders.
  for (const auto& folder : folders_) folders.push_back(folder.parent_path() / "pixmaps");
  return folders;
}
