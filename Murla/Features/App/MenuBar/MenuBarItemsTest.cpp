/*
 * Checks the tray menu at two levels. The functions that make titles, previews and shortcuts run
 * against tables of inputs, with no menu at all. The menu itself is then driven through its
 * actions and key presses on a MenuRig, whose services record what they are asked. The rig and the
 * menu read the same shared settings and history, so a test changes those and calls rebuild() to
 * see the effect. Pastes and device reads finish on other threads, so the tests wait for them
 * before they compare.
 */
#include "Murla/Features/App/MenuBar/MenuBarItems.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "Murla/Features/App/MenuBar/MenuBarMenu.h"
#include "Murla/Features/App/MenuBar/MenuBarMicrophoneModel.h"
#include "Murla/Features/App/Views/Appearance.h"
#include "Murla/Platform/MainThread/BackgroundJobs.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/SettingsFile.h"
#include "TestSupport/TemporaryHome.h"

namespace {

QString repeated(const QString& piece, int times) {
  QString text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(MenuBarItems, PreviewKeepsFortyCharactersOfTheTrimmedText) {
  // Two regional indicators of four UTF-8 bytes each. Forty flags are 160 UTF-16 units, so a cut
  // at 40 units would keep only ten of them and fail the flag row.
  const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");  // one character, four UTF-16 units
  const QString ellipsis(QChar(0x2026));
  struct Row {
    const char* name;
    std::optional<std::string> text;
    QString preview;
  };
  // The limit is tested from both sides: 40 characters stay whole, 41 become 40 and the ellipsis.
  // The row with outer blanks is 3 + 40 + 3 = 46 characters long and passes uncut only if trimming
  // comes before counting. In the accent row each "e" carries a combining mark, so 80 code points
  // must count as 40.
  for (const Row& row : std::vector<Row>{
           {"none", std::nullopt, ""},
           {"empty", "", ""},
           {"blanks only", " \n\t ", ""},
           {"40", repeated("a", 40).toStdString(), repeated("a", 40)},
           {"41", repeated("a", 41).toStdString(), repeated("a", 40) + ellipsis},
           {"45", repeated("b", 45).toStdString(), repeated("b", 40) + ellipsis},
           {"40 inside outer blanks", ("  \n" + repeated("c", 40) + "\n\t ").toStdString(), repeated("c", 40)},
           {"flags count once", repeated(flag, 41).toStdString(), repeated(flag, 40) + ellipsis},
           {"accent on its letter", repeated(QString::fromUtf8("e\xCC\x81"), 40).toStdString(),
            repeated(QString::fromUtf8("e\xCC\x81"), 40)},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(transcriptPreview(row.text), row.preview);
  }
}

TEST(MenuBarItems, MenuTextIsOneLineWithLiteralAmpersands) {
  EXPECT_EQ(menuItemText("hello & tray"), "hello && tray");
  // "\r\n" gives one space, not two, and a tab counts as a blank too.
  EXPECT_EQ(menuItemText("one\ntwo\r\nthree\tfour"), "one two three four");
  // U+2028, the Unicode line separator, must not break the item's line either.
  EXPECT_EQ(menuItemText(QString("a") + QChar(0x2028) + "b"), "a b");
}

TEST(MenuBarItems, ShortcutFollowsThePasteLastHotkeyWherePossible) {
  using K = KeyboardKey;
  using M = Modifier;
  struct Row {
    const char* name;
    std::optional<HotKey> hotkey;
    QKeySequence shortcut;
  };
  // The side is given so that the table shows it has no effect: right command still becomes Meta.
  const M rightCommand{M::Kind::command, M::Side::right};
  // An empty QKeySequence means no shortcut. A hotkey gets one only if its key can be carried
  // over: F5, space and the keypad's 1 give nothing even with modifiers, while the 1 of the main
  // row does. Dropping fn leaves the other modifiers in place, so fn+control+K is Ctrl+K.
  for (const Row& row : std::vector<Row>{
           {"option shift V", HotKey{K::v, Modifiers{M::option, M::shift}}, QKeySequence("Alt+Shift+V")},
           {"option shift 1", HotKey{K::one, Modifiers{M::option, M::shift}}, QKeySequence("Alt+Shift+1")},
           {"option F5", HotKey{K::f5, Modifiers{M::option}}, QKeySequence()},
           {"modifier only", HotKey{std::nullopt, Modifiers{M::option, M::shift}}, QKeySequence()},
           {"no hotkey", std::nullopt, QKeySequence()},
           {"right command", HotKey{K::k, Modifiers{rightCommand}}, QKeySequence("Meta+K")},
           {"fn dropped", HotKey{K::k, Modifiers{M::fn, M::control}}, QKeySequence("Ctrl+K")},
           {"punctuation", HotKey{K::comma, Modifiers{M::control, M::option}}, QKeySequence("Ctrl+Alt+,")},
           {"grave", HotKey{K::grave, Modifiers{M::control}}, QKeySequence("Ctrl+`")},
           {"keypad digit", HotKey{K::keypadOne, Modifiers{M::control}}, QKeySequence()},
           {"space", HotKey{K::space, Modifiers{M::control}}, QKeySequence()},
       }) {
    SCOPED_TRACE(row.name);
    // Prints the sequence that came out as text, so that a failing row can be read.
    EXPECT_EQ(pasteLastShortcut(row.hotkey), row.shortcut) << pasteLastShortcut(row.hotkey).toString().toStdString();
  }
}

TEST(MenuBarItems, MicrophoneLabelsNameTheChoiceOrSayItIsUnavailable) {
  const std::vector<AudioInputDevice> devices{{"usb-1", "USB Mic"}, {"built-in", "Built-in"}};
  struct Row {
    std::optional<std::string> selected;
    std::vector<AudioInputDevice> devices;
    QString name;
  };
  // The last row has a chosen device but an empty list, which is the state before the first
  // refresh; the first needs no list, since no choice means the system default.
  for (const Row& row : std::vector<Row>{{std::nullopt, devices, "System Default"},
                                         {"built-in", devices, "Built-in"},
                                         {"gone", devices, "Unavailable"},
                                         {"usb-1", {}, "Unavailable"}}) {
    EXPECT_EQ(microphoneChoiceName(row.selected, row.devices), row.name);
  }
  EXPECT_EQ(systemDefaultTitle(std::string("Headset")), "System Default (Headset)");
  // An empty name counts as no name, so the title does not end in "()".
  EXPECT_EQ(systemDefaultTitle(std::string("")), "System Default");
  EXPECT_EQ(systemDefaultTitle(std::nullopt), "System Default");
}

// The menu on a temporary home's shared settings and history, its services recording what they are asked.
struct MenuRig {
  // Wires the recording services and builds the menu, which fills itself in its constructor. The
  // lambdas hold the rig's address, so the rig has to stay where it was made.
  MenuRig() {
    RecordingClient recording;
    // Runs on a background thread, hence the atomic counter. The device list has no lock, so a
    // test may change it only while no read is under way.
    recording.getAvailableInputDevices = [this] {
      ++deviceReads;
      return devices;
    };
    recording.getDefaultInputDeviceName = [] { return std::optional<std::string>("Built-in Microphone"); };
    microphones = std::make_unique<MenuBarMicrophoneModel>(recording);
    MenuBarMenu::Items items;
    // Called off the GUI thread, so the lists of pastes and sounds share a mutex. The result
    // decides whether the cancel sound follows.
    items.pasteboard.paste = [this](const std::string& text) {
      std::lock_guard lock(mutex);
      pasted.push_back(text);
      return pasteSucceeds.load();
    };
    items.sounds.play = [this](SoundEffect sound) {
      std::lock_guard lock(mutex);
      played.push_back(sound);
    };
    // The menu gets a plain pointer; the rig keeps the model and must keep it longer than the
    // menu.
    items.microphones = microphones.get();
    items.presentSettings = [this] { ++settingsShown; };
    items.quit = [this] { ++quits; };
    menu = std::make_unique<MenuBarMenu>(std::move(items));
  }

  // The titles in order, with "-" for a separator. The texts come as the item holds them, so an
  // ampersand shows up doubled.
  std::vector<QString> texts(QMenu& m) const {
    std::vector<QString> found;
    for (QAction* action : m.actions()) found.push_back(action->isSeparator() ? "-" : action->text());
    return found;
  }
  // Looks at direct children only. rebuild() takes the old submenus off the menu at once, so the
  // name finds the new one even before the old one is deleted.
  QMenu* submenu(const char* name) const { return menu->findChild<QMenu*>(name, Qt::FindDirectChildrenOnly); }
  // Look the action up again after each rebuild(), which deletes the menu's own actions.
  QAction* action(const char* name) const { return menu->findChild<QAction*>(name); }
  // Inserts at the front, because the history is kept newest first.
  void addTranscript(const std::string& text) {
    history.withLock([&](TranscriptionHistory& h) {
      Transcript transcript;
      transcript.text = text;
      h.history.insert(h.history.begin(), transcript);
    });
  }

  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. The home and the registry scope stand before the shared values opened within them,
  // and the menu comes last, so it goes before the model and the settings it uses.
  TemporaryHome home;
  SharedRegistry::Scope registry;
  Shared<MurlaSettings> settings{settingsFileKey()};
  Shared<TranscriptionHistory> history{historyFileKey()};
  std::vector<AudioInputDevice> devices{{"usb-1", "USB & Co Mic"}, {"built-in", "Built-in"}};
  std::atomic<int> deviceReads{0};
  std::mutex mutex;
  std::vector<std::string> pasted;
  std::atomic<bool> pasteSucceeds{true};
  std::vector<SoundEffect> played;
  int settingsShown = 0;
  int quits = 0;
  std::unique_ptr<MenuBarMicrophoneModel> microphones;
  std::unique_ptr<MenuBarMenu> menu;
};

TEST(MenuBarMenu, ItemsComeInOrderAndThePasteItemFollowsTheHistory) {
  MURLA_REQUIRE_DISPLAY();
  MenuRig rig;
  rig.settings.withLock([](MurlaSettings& s) { s.pasteLastTranscriptHotkey.reset(); });
  rig.menu->rebuild();
  // There is no update item at the top, because the rig sets no update model.
  const std::vector<QString> empty{"Paste Last Transcript", "-", "Microphone: System Default",
                                   "Appearance: System", "-", "Settings...", "-", "Quit"};
  EXPECT_EQ(rig.texts(*rig.menu), empty);
  EXPECT_FALSE(rig.action("pasteLastTranscript")->isEnabled());
  EXPECT_EQ(rig.action("settings")->shortcut(), QKeySequence("Ctrl+,"));
  EXPECT_EQ(rig.action("quit")->shortcut(), QKeySequence("Ctrl+Q"));

  // A newest transcript of white space: enabled, no preview, pasted unchanged.
  rig.addTranscript("  ");
  // The item holds the transcript that was newest when it was built, so a new one counts only
  // after a rebuild.
  rig.menu->rebuild();
  ASSERT_TRUE(rig.action("pasteLastTranscript")->isEnabled());
  EXPECT_EQ(rig.action("pasteLastTranscript")->text(), "Paste Last Transcript");
  rig.action("pasteLastTranscript")->trigger();
  // The trigger returns before the paste has run on its own thread; the lock keeps the check from
  // reading the list while it grows.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    std::lock_guard lock(rig.mutex);
    return !rig.pasted.empty();
  }));
  EXPECT_EQ(rig.pasted.front(), "  ");

  rig.addTranscript("hello & tray\nagain");
  rig.settings.withLock([](MurlaSettings& s) {
    s.pasteLastTranscriptHotkey = HotKey{KeyboardKey::v, Modifiers{Modifier::option, Modifier::shift}};
  });
  rig.menu->rebuild();
  // The newer transcript is in front and wins. Its line break became a space and its "&" was
  // doubled; two spaces separate the title from the preview.
  EXPECT_EQ(rig.action("pasteLastTranscript")->text(), "Paste Last Transcript  (hello && tray again)");
  EXPECT_EQ(rig.action("pasteLastTranscript")->shortcut(), QKeySequence("Alt+Shift+V"));
}

TEST(MenuBarMenu, APasteThatDidNotGoInPlaysTheCancelSoundAsTheHotkeyDoes) {
  MURLA_REQUIRE_DISPLAY();
  struct Row {
    bool pasted;
    std::vector<SoundEffect> sounds;
  };
  for (const Row& row : {Row{true, {}}, Row{false, {SoundEffect::cancel}}}) {
    SCOPED_TRACE(row.pasted ? "pasted" : "not pasted");
    // A new rig for each row, so that both recorded lists start empty.
    MenuRig rig;
    rig.pasteSucceeds = row.pasted;
    rig.addTranscript("hello tray");
    rig.menu->rebuild();
    rig.action("pasteLastTranscript")->trigger();
    // Waiting for the paste alone would not do: the successful row asserts that no sound came,
    // which can be told only once the whole job is over.
    ASSERT_TRUE(finishBackgroundJobs(std::chrono::seconds(10)));
    std::lock_guard lock(rig.mutex);
    EXPECT_EQ(rig.pasted, std::vector<std::string>{"hello tray"});
    EXPECT_EQ(rig.played, row.sounds);
  }
}

TEST(MenuBarMenu, MicrophoneRowsComeFromARefreshAndAChoiceIsWrittenToTheSettings) {
  MURLA_REQUIRE_DISPLAY();
  MenuRig rig;
  rig.settings.withLock([](MurlaSettings& s) { s.selectedMicrophoneID = "built-in"; });
  rig.menu->rebuild();
  QMenu* microphones = rig.submenu("microphoneMenu");
  ASSERT_NE(microphones, nullptr);
  // Not loaded yet: the chosen device is unknown.
  EXPECT_EQ(microphones->title(), "Microphone: Unavailable");
  // With no devices there is one separator; the second comes with the device rows.
  EXPECT_EQ(rig.texts(*microphones), (std::vector<QString>{"System Default", "-", "Refresh Microphones"}));

  // Emitted by hand, which starts the refresh without opening the submenu.
  Q_EMIT microphones->aboutToShow();
  // Six rows are the default, two devices, two separators and the refresh item. The rows follow
  // the model's change signal, so no rebuild() is needed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.texts(*microphones).size() == 6; }, 5000));
  EXPECT_EQ(rig.texts(*microphones), (std::vector<QString>{"System Default (Built-in Microphone)", "-", "USB && Co Mic",
                                                           "Built-in", "-", "Refresh Microphones"}));
  EXPECT_EQ(microphones->title(), "Microphone: Built-in");
  EXPECT_FALSE(microphones->actions()[0]->isChecked());
  // Row 3 is the second device: the default is row 0, a separator row 1 and the first device row
  // 2.
  EXPECT_TRUE(microphones->actions()[3]->isChecked());

  microphones->actions()[2]->trigger();
  EXPECT_EQ(rig.settings.get().selectedMicrophoneID, std::optional<std::string>("usb-1"));
  // Read back from the file, so the choice must have been saved by the time the trigger returns.
  EXPECT_EQ(settingsOnDisk(rig.home.appFolder()).selectedMicrophoneID, std::optional<std::string>("usb-1"));
  microphones->actions()[0]->trigger();
  // The default is stored as no choice, not as the ID of the device that is the default now.
  EXPECT_EQ(rig.settings.get().selectedMicrophoneID, std::nullopt);

  // "Refresh Microphones" reads the devices again; a new device shows up.
  const int reads = rig.deviceReads;
  rig.devices.push_back({"hdmi", "HDMI"});
  rig.menu->findChild<QAction*>("refreshMicrophones")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return rig.texts(*microphones).size() == 7; }, 5000));
  // Asks only for more reads than before, not for an exact number.
  EXPECT_GT(rig.deviceReads, reads);
}

TEST(MenuBarMenu, AppearanceChoiceIsWrittenAppliedAndShownWithItsCheckMark) {
  MURLA_REQUIRE_DISPLAY();
  MenuRig rig;
  rig.menu->rebuild();
  QMenu* appearance = rig.submenu("appearanceMenu");
  ASSERT_NE(appearance, nullptr);
  EXPECT_EQ(rig.texts(*appearance), (std::vector<QString>{"System", "Light", "Dark"}));
  EXPECT_TRUE(appearance->actions()[0]->isChecked());
  // The chosen row has a check mark and no icon; the others have an icon.
  EXPECT_TRUE(appearance->actions()[0]->icon().isNull());
  EXPECT_FALSE(appearance->actions()[2]->icon().isNull());

  appearance->actions()[2]->trigger();
  EXPECT_EQ(settingsOnDisk(rig.home.appFolder()).appAppearance, AppAppearance::dark);
  EXPECT_EQ(appliedColorScheme(), ColorScheme::dark);

  // Replaces the submenu, so the pointer has to be fetched again before its title and rows are
  // read.
  rig.menu->rebuild();
  appearance = rig.submenu("appearanceMenu");
  EXPECT_EQ(appearance->title(), "Appearance: Dark");
  EXPECT_TRUE(appearance->actions()[2]->isChecked());
  EXPECT_TRUE(appearance->actions()[2]->icon().isNull());

  // Choosing the current value again applies it again.
  QApplication::setPalette(lightAppPalette());
  // The setting is dark already while the palette was just made light, so only a choice that
  // applies without a change can bring dark back.
  appearance->actions()[2]->trigger();
  EXPECT_EQ(appliedColorScheme(), ColorScheme::dark);
  appearance->actions()[1]->trigger();
  EXPECT_EQ(appliedColorScheme(), ColorScheme::light);
  EXPECT_EQ(settingsOnDisk(rig.home.appFolder()).appAppearance, AppAppearance::light);
}

// With accessibility on, Qt's bridge holds each key until the accessibility registry has seen it, so the
// keys arrive a moment later.
TEST(MenuBarMenu, ShortcutKeysWhileTheMenuIsOpenTriggerTheirItems) {
  MURLA_REQUIRE_DISPLAY();
  MenuRig rig;
  rig.menu->popup(QPoint(100, 100));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.menu.get()));
  QTest::keyClick(rig.menu.get(), Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return rig.settingsShown == 1; }, 5000));
  // The menu closes before it triggers the item, so it is hidden once the callback has been seen.
  EXPECT_FALSE(rig.menu->isVisible());

  rig.menu->popup(QPoint(100, 100));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.menu.get()));
  QTest::keyClick(rig.menu.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return rig.quits == 1; }, 5000));
  // Still one: Ctrl+Q reached the quit item alone.
  EXPECT_EQ(rig.settingsShown, 1);
}

}  // namespace
