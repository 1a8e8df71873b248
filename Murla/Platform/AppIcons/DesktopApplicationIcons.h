#pragma once
// The icon of an installed application, found by the identifier the dictation keeps for the front
// application (its window's WM_CLASS class, see Workspace.h).
//
// The desktop entries ("*.desktop") under <dir>/applications of $XDG_DATA_HOME and $XDG_DATA_DIRS are
// read once, on first use. An entry matches when its StartupWMClass equals the identifier, or, failing
// that, when its file name without ".desktop" (or the last dot-separated part of it) equals the
// identifier ignoring case; earlier folders win. Its Icon key is an absolute file or a name in the
// desktop's icon theme, else a file in the "pixmaps" folder beside an "applications" folder (the name
// with ".png", ".svg" or ".xpm" added, or as it stands when it already ends in one of them). No entry,
// no Icon key, or an icon that does not load gives a null icon.
//
// GUI thread only (icons are loaded through Qt).
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <QIcon>

class DesktopApplicationIcons {
 public:
  explicit DesktopApplicationIcons(std::vector<std::filesystem::path> applicationFolders);
  // Over the folders of the running session; the application registers it in its dependencies.
  static std::shared_ptr<DesktopApplicationIcons> live();

  QIcon icon(const std::string& identifier);

 private:
  void load();
  std::vector<std::filesystem::path> pixmapFolders() const;

  std::vector<std::filesystem::path> folders_;
  bool loaded_ = false;
  std::map<std::string, std::string> byWmClass_;    // StartupWMClass -> Icon
  std::map<std::string, std::string> byFileName_;  // lower-case file name (and its last part) -> Icon
};
