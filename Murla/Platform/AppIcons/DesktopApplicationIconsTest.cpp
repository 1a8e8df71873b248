#include "Murla/Platform/AppIcons/DesktopApplicationIcons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// A small square of one colour, saved as PNG, as an application's icon.
fs::path iconFile(const fs::path& folder, const char* name, QColor color) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(color);
  const fs::path path = folder / name;
  fs::create_directories(folder);
  image.save(QString::fromStdString(path.string()));
  return path;
}

TEST(DesktopApplicationIconsTest, FindsTheIconOfAnApplicationByItsWindowClass) {
  TemporaryHome home;
  const fs::path user = home.home() / "user/applications";
  const fs::path system = home.home() / "system/applications";
  const fs::path red = iconFile(home.home() / "icons", "red.png", Qt::red);
  const fs::path blue = iconFile(home.home() / "icons", "blue.png", Qt::blue);
  TestFiles::writeText(user / "org.example.Notes.desktop",
        "[Desktop Entry]\nName=Notes\nIcon=" + red.string() + "\nStartupWMClass=NotesWindow\n");
  TestFiles::writeText(system / "org.example.Notes.desktop", "[Desktop Entry]\nName=Notes\nIcon=" + blue.string() + "\n");
  TestFiles::writeText(system / "texteditor.desktop", "[Desktop Entry]\nName=Editor\nIcon=" + blue.string() + "\n");
  TestFiles::writeText(system / "broken.desktop", "[Desktop Action new]\nIcon=" + red.string() + "\n");
  TestFiles::writeText(system / "gone.desktop", "[Desktop Entry]\nIcon=" + (home.home() / "missing.png").string() + "\n");

  DesktopApplicationIcons icons({user, system});
  auto colour = [&](const std::string& id) {
    const QIcon icon = icons.icon(id);
    return icon.isNull() ? QColor() : icon.pixmap(18).toImage().pixelColor(9, 9);
  };
  EXPECT_EQ(colour("NotesWindow"), QColor(Qt::red));  // by StartupWMClass
  EXPECT_EQ(colour("notes"), QColor(Qt::red));        // last part of the file name; the earlier folder wins
  EXPECT_EQ(colour("TextEditor"), QColor(Qt::blue));  // file name, ignoring case
  EXPECT_FALSE(colour("broken").isValid());           // only the [Desktop Entry] group counts
  EXPECT_FALSE(colour("gone").isValid());             // an icon file that is not there
  EXPECT_FALSE(colour("nothing-installed").isValid());
  EXPECT_FALSE(colour("").isValid());
}

// Entries that name their icon by a file of the fallback "pixmaps" folder (as rxvt-unicode's does,
// "urxvt_48x48.xpm") or by a bare name found only there get that icon; the theme is not the only place.
TEST(DesktopApplicationIconsTest, FindsIconsInThePixmapsFolderBesideTheApplications) {
  TemporaryHome home;
  const fs::path data = home.home() / "data";
  iconFile(data / "pixmaps", "term_48x48.png", Qt::green);
  iconFile(data / "pixmaps", "viewer.png", Qt::red);
  TestFiles::writeText(data / "applications/term.desktop",
                       "[Desktop Entry]\nName=Term\nIcon=term_48x48.png\nStartupWMClass=Term\n");
  TestFiles::writeText(data / "applications/viewer.desktop", "[Desktop Entry]\nName=Viewer\nIcon=viewer\n");
  TestFiles::writeText(data / "applications/ghost.desktop", "[Desktop Entry]\nName=Ghost\nIcon=ghost_48x48.xpm\n");

  DesktopApplicationIcons icons({data / "applications"});
  auto colour = [&](const std::string& id) {
    const QIcon icon = icons.icon(id);
    return icon.isNull() ? QColor() : icon.pixmap(18).toImage().pixelColor(9, 9);
  };
  EXPECT_EQ(colour("Term"), QColor(Qt::green));   // the file named with its extension
  EXPECT_EQ(colour("viewer"), QColor(Qt::red));   // a bare name, found as <name>.png
  EXPECT_FALSE(colour("ghost").isValid());        // named, but in no folder
}

}  // namespace
