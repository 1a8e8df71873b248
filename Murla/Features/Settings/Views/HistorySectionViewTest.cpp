/*
 * Drives the history section through a test store and checks both directions: what the widgets
 * show for a given state, and which actions and stored values follow from clicks and keys. Each
 * test makes its own store and view, so settings do not carry over between tests. The application
 * palette is shared by the whole process, so the tests that change it set it again at the end. One
 * test works with real files on disk, and the last one saves pictures and needs a display.
 */
#include "Murla/Features/Settings/Views/HistorySectionView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <fstream>

#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Storage/StorageLocations.h"
#include "TestSupport/SettingsViewTestStore.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/ViewPalettes.h"

namespace {
using F = SettingsFeature;
using Kind = Modifier::Kind;
using Side = Modifier::Side;
using K = KeyboardKey;

// Gives these tests a suite name of their own on top of the shared fixture.
class HistorySectionTest : public SettingsViewTest {};

// A fresh store has saving on, no maximum and a shortcut already set, so the note about deleting
// the oldest entries is hidden while the clear button shows. The last check proves that building
// and filling the section sends nothing.
TEST_F(HistorySectionTest, DefaultsShowSavingOnUnlimitedAndTheDefaultShortcut) {
  SettingsViewTestStore settings;
  HistorySectionView view(settings.store.view());
  EXPECT_TRUE(view.saveToggle()->isChecked());
  EXPECT_FALSE(view.maximumRow()->isHidden());
  EXPECT_EQ(view.maximumPicker()->currentText(), "Unlimited");
  EXPECT_TRUE(view.oldestNote()->isHidden());
  EXPECT_TRUE(view.footer()->isHidden());
  EXPECT_FALSE(view.shortcutRow()->isHidden());
  EXPECT_EQ(view.shortcutRow()->chip()->capTexts(), (QStringList{"Alt", "Shift", "V"}));
  EXPECT_FALSE(view.shortcutRow()->clearButton()->isHidden());
  EXPECT_TRUE(view.shortcutRow()->hint()->isHidden());
  EXPECT_TRUE(settings.sent.empty());
}

// One view goes through all the states in turn, so each row also checks that nothing is left over
// from the state before it.
TEST_F(HistorySectionTest, ShortcutRowInItsThreeStates) {
  struct Row {
    const char* name;
    std::optional<HotKey> saved;
    bool recording;
    Modifiers held;
    QStringList caps;
    bool notSet, hint, clear, prompt;
    const char* spoken;  // what a screen reader tells of the chip besides its name
  };
  // The third row has a saved hotkey and yet expects no caps and no clear button: while recording,
  // the chip shows the keys held now, not the saved ones. The fourth holds a modifier, which
  // replaces the prompt with its cap, and its spoken text names the side.
  const std::vector<Row> rows{
      {"not set", std::nullopt, false, {}, {}, true, false, false, false, "Not set"},
      {"set", HotKey{K::p, {m(Kind::control), m(Kind::shift)}}, false, {}, {"Shift", "Ctrl", "P"}, false, false, true,
       false, "Shift+Ctrl+P"},
      {"recording, nothing held", HotKey{K::p, {m(Kind::control)}}, true, {}, {}, false, true, false, true,
       "Enter a key combination"},
      {"recording with Super held", std::nullopt, true, {m(Kind::command, Side::left)}, {"Super"}, false, true, false,
       false, "Left Super"},
  };
  SettingsViewTestStore settings;
  HistorySectionView view(settings.store.view());
  PasteLastTranscriptHotkeyRow* row = view.shortcutRow();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The saved hotkey, the recording flag and the held modifiers live in three places of the
    // state, and a change to any of them has to reach the row without a call from the test.
    settings.editSettings([&](MurlaSettings& s) { s.pasteLastTranscriptHotkey = r.saved; });
    Shared<bool>(settings.store.state().isSettingPasteLastTranscriptHotkey).set(r.recording);
    settings.set(&F::State::currentPasteLastModifiers, r.held);
    EXPECT_EQ(row->chip()->capTexts(), r.caps);
    EXPECT_EQ(row->chipRow()->note()->isHidden(), !r.notSet);
    EXPECT_EQ(row->chipRow()->note()->text(), r.notSet ? "Not set" : "");
    EXPECT_EQ(row->hint()->isHidden(), !r.hint);
    EXPECT_EQ(row->clearButton()->isHidden(), !r.clear);
    EXPECT_EQ(row->chip()->isHighlighted(), r.recording);
    EXPECT_EQ(row->chip()->showsPrompt(), r.prompt);
    // Asks for the interface a screen reader would get. The name stays the same in every state,
    // and only the description follows the hotkey.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(row->chipRow());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Paste Last Transcript shortcut");
    EXPECT_EQ(accessible->text(QAccessible::Description), r.spoken);
  }
  EXPECT_EQ(row->hint()->text(), "Use at least one modifier (Super, Alt, Shift, Ctrl) plus a key.");
  // The states were set directly, so an action in the list could only have come from the view
  // reacting to its own rendering.
  EXPECT_TRUE(settings.sent.empty());
}

// "Clear shortcut" is drawn in the secondary colour of the appearance shown now: switching to dark with
// the window open no longer leaves it in the light appearance's grey, unreadable on the dark card.
TEST_F(HistorySectionTest, ClearShortcutFollowsAChangeOfAppearance) {
  // The palette belongs to the application, so it is kept here and put back at the end for the
  // tests that follow.
  const QPalette original = QApplication::palette();
  QApplication::setPalette(ViewPalettes::light());
  SettingsViewTestStore settings;
  HistorySectionView view(settings.store.view());
  // The same button is looked at after each change; it has to recolour itself, since the view is
  // not built again.
  const QToolButton* clear = view.shortcutRow()->clearButton();
  // The view was built in light, so dark comes first to make a real change, and light after it
  // checks the way back.
  for (const QPalette& palette : {ViewPalettes::dark(), ViewPalettes::light()}) {
    QApplication::setPalette(palette);
    // Lets events queued by the palette change arrive before the colours are read.
    QApplication::processEvents();
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    EXPECT_EQ(clear->palette().color(QPalette::ButtonText), secondary);
    // The icon's ink: the colour of its most opaque pixel.
    const QImage icon = clear->icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts at alpha 0, so the first pixel with any ink replaces it. Half-covered pixels at the
    // edges of a stroke have lower alpha and lose to the solid ones, whose colour is the true one.
    QColor ink(Qt::transparent);
    for (int y = 0; y < icon.height(); ++y)
      for (int x = 0; x < icon.width(); ++x)
        if (icon.pixelColor(x, y).alpha() > ink.alpha()) ink = icon.pixelColor(x, y);
    // Adds the distances in red and blue and allows 6 in total for rounding: 3 and 3 pass, 4 and 3
    // do not.
    EXPECT_LE(std::abs(ink.red() - secondary.red()) + std::abs(ink.blue() - secondary.blue()), 6)
        << ink.name().toStdString() << " drawn, " << secondary.name().toStdString() << " wanted";
  }
  QApplication::setPalette(original);
}

// Follows one row through a cancelled recording, a completed one and a clearing. Clicks go to the
// widgets, while key events go straight to the store, as the row itself does not turn keys into a
// hotkey.
TEST_F(HistorySectionTest, RecordingAndClearingTheShortcut) {
  SettingsViewTestStore settings;
  HistorySectionView view(settings.store.view());
  PasteLastTranscriptHotkeyRow* row = view.shortcutRow();
  const HotKey old = *settings.store.state().kivSettings.get().pasteLastTranscriptHotkey;

  QTest::mouseClick(row->chipRow(), Qt::LeftButton);
  EXPECT_TRUE(row->chip()->showsPrompt());
  // Escape keeps the old shortcut.
  settings.store.send(F::keyEvent{KeyEvent{K::escape, {}}});
  EXPECT_EQ(settings.store.state().kivSettings.get().pasteLastTranscriptHotkey, old);
  EXPECT_EQ(row->chip()->capTexts(), (QStringList{"Alt", "Shift", "V"}));

  // A plain letter is not a shortcut; Shift pressed and let go before it counts.
  QTest::mouseClick(row->chipRow(), Qt::LeftButton);
  // V with no modifier does not end the recording, which the highlight shows.
  settings.store.send(F::keyEvent{KeyEvent{K::v, {}}});
  EXPECT_TRUE(row->chip()->isHighlighted());
  // An event without a key reports only the modifiers held: first the right Shift, then none. V
  // arrives after Shift is up and still completes Shift+V, and the expected hotkey names no side.
  settings.store.send(F::keyEvent{KeyEvent{std::nullopt, {m(Kind::shift, Side::right)}}});
  EXPECT_EQ(row->chip()->capTexts(), QStringList{"Shift"});
  settings.store.send(F::keyEvent{KeyEvent{std::nullopt, {}}});
  settings.store.send(F::keyEvent{KeyEvent{K::v, {}}});
  EXPECT_EQ(settings.store.state().kivSettings.get().pasteLastTranscriptHotkey, (HotKey{K::v, {m(Kind::shift)}}));
  EXPECT_EQ(row->chip()->capTexts(), (QStringList{"Shift", "V"}));
  EXPECT_FALSE(row->clearButton()->isHidden());

  QTest::mouseClick(row->clearButton(), Qt::LeftButton);
  EXPECT_EQ(settings.store.state().kivSettings.get().pasteLastTranscriptHotkey, std::nullopt);
  EXPECT_FALSE(row->chipRow()->note()->isHidden());
  EXPECT_TRUE(row->clearButton()->isHidden());
  // Two starts for the two clicks on the chip, and one clear. Neither Escape nor the finished
  // hotkey adds to them.
  EXPECT_EQ(settings.sentOf<F::startSettingPasteLastTranscriptHotkey>().size(), 2u);
  EXPECT_EQ(settings.sentOf<F::clearPasteLastTranscriptHotkey>().size(), 1u);
}

// Moves through the picker with the keyboard, which counts as the user's choice and so sends
// actions, unlike a change made by the program.
TEST_F(HistorySectionTest, PickerStoresUnlimitedAsNoMaximum) {
  SettingsViewTestStore settings;
  HistorySectionView view(settings.store.view());
  view.show();
  QComboBox* picker = view.maximumPicker();
  // One step down from "Unlimited" is 50; End and Home then go to the last and first entries, 1000
  // and "Unlimited".
  QTest::keyClick(picker, Qt::Key_Down);
  EXPECT_EQ(settings.store.state().kivSettings.get().maxHistoryEntries, 50);
  EXPECT_FALSE(view.oldestNote()->isHidden());
  QTest::keyClick(picker, Qt::Key_End);
  EXPECT_EQ(settings.store.state().kivSettings.get().maxHistoryEntries, 1000);
  QTest::keyClick(picker, Qt::Key_Home);
  EXPECT_EQ(settings.store.state().kivSettings.get().maxHistoryEntries, std::nullopt) << "never 0";
  EXPECT_TRUE(view.oldestNote()->isHidden());
  EXPECT_EQ(settings.sentOf<F::setMaxHistoryEntries>(),
            (std::vector<F::setMaxHistoryEntries>{{50}, {1000}, {std::nullopt}}));

  // A number the picker does not offer shows no entry, and stays stored.
  settings.editSettings([](MurlaSettings& s) { s.maxHistoryEntries = 75; });
  // -1 means that no entry is selected. The note still shows, since 75 is a limit, and the count
  // of three actions is unchanged, so showing the number did not overwrite it.
  EXPECT_EQ(picker->currentIndex(), -1);
  EXPECT_FALSE(view.oldestNote()->isHidden());
  EXPECT_EQ(settings.sentOf<F::setMaxHistoryEntries>().size(), 3u);
}

// Turning saving off empties the history and deletes its recordings; the rest of the section gives way
// to the footer, and the shortcut stays stored.
TEST_F(HistorySectionTest, SavingOffDeletesTheRecordingsAndHidesTheRest) {
  Dependencies deps;
  // The live client is put in so that the deletion reaches real files; the store has to be made
  // after it, from these dependencies.
  deps.set(TranscriptPersistenceClient::live());
  SettingsViewTestStore settings(deps);
  std::vector<std::filesystem::path> recordings;
  // Writes two small files and a transcript pointing at each. The files need only exist, so their
  // content does not have to be playable audio.
  Shared<TranscriptionHistory>(settings.store.state().transcriptionHistory).withLock([&](TranscriptionHistory& history) {
    for (const char* name : {"one.wav", "two.wav"}) {
      recordings.push_back(Storage::appSupportFileURL("Recordings") / name);
      std::filesystem::create_directories(recordings.back().parent_path());
      std::ofstream(recordings.back()) << "RIFF";
      Transcript transcript;
      transcript.text = name;
      transcript.audioPath = recordings.back();
      history.history.push_back(transcript);
    }
  });
  // With a maximum stored, the note about the oldest entries is visible while saving is on, so its
  // hiding and its return can both be seen.
  settings.editSettings([](MurlaSettings& s) { s.maxHistoryEntries = 50; });
  HistorySectionView view(settings.store.view());
  view.show();
  QTest::mouseClick(view.saveToggle(), Qt::LeftButton);
  EXPECT_EQ(settings.sentOf<F::toggleSaveTranscriptionHistory>(),
            (std::vector<F::toggleSaveTranscriptionHistory>{{false}}));
  EXPECT_TRUE(settings.store.state().transcriptionHistory.get().history.empty());
  // The history is empty at once, but the files may go a little later, so this looks again for up
  // to five seconds instead of checking once.
  EXPECT_TRUE(QTest::qWaitFor([&] {
    return !std::filesystem::exists(recordings[0]) && !std::filesystem::exists(recordings[1]);
  }, 5000));
  EXPECT_TRUE(view.maximumRow()->isHidden());
  EXPECT_TRUE(view.oldestNote()->isHidden());
  EXPECT_TRUE(view.shortcutRow()->isHidden());
  EXPECT_FALSE(view.footer()->isHidden());
  EXPECT_EQ(view.footer()->text(), "When disabled, transcriptions will not be saved and audio files will be deleted "
                                   "immediately after transcription.");
  // Hiding the row must not clear what it shows, or turning saving back on would lose the
  // shortcut.
  EXPECT_TRUE(settings.store.state().kivSettings.get().pasteLastTranscriptHotkey.has_value());

  // A second click brings the rows back, with the maximum of 50 still in place, as the visible
  // note shows.
  QTest::mouseClick(view.saveToggle(), Qt::LeftButton);
  EXPECT_FALSE(view.maximumRow()->isHidden());
  EXPECT_FALSE(view.oldestNote()->isHidden());
  EXPECT_FALSE(view.shortcutRow()->isHidden());
  EXPECT_TRUE(view.footer()->isHidden());
}

// The section with a shortcut, recording one, without one, and with saving off, in both appearances.
TEST_F(HistorySectionTest, ScreenshotsInBothAppearances) {
  MURLA_REQUIRE_DISPLAY();
  const std::filesystem::path shots(MURLA_SCREENSHOT_DIR);
  SettingsViewTestStore settings;
  // Takes four pictures in each appearance, eight in all.
  for (bool dark : {false, true}) {
    QApplication::setPalette(dark ? ViewPalettes::dark() : ViewPalettes::light());
    // Starts each pass from default settings, because the pass before it ended with the shortcut
    // cleared and saving off. The maximum of 200 makes the note visible in the pictures.
    settings.editSettings([](MurlaSettings& s) { s = MurlaSettings{}; s.maxHistoryEntries = 200; });
    HistorySectionView view(settings.store.view());
    double now = 0;
    // The chip reads its time from this variable, so it moves only when a picture is due.
    view.shortcutRow()->chip()->setClock([&] { return now; });
    const auto shoot = [&](const char* name) {
      // Moves the chip's clock ahead by 10 before each picture, so the time does not depend on how
      // fast the test runs. The height is taken anew because hidden rows and the footer change it.
      now += 10;
      view.resize(560, view.sizeHint().height());
      QCoreApplication::processEvents();
      EXPECT_TRUE(ViewPalettes::saveScreenshot(view, shots, QString("history-section-") + name + (dark ? "-dark" : "-light")));
    };
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    shoot("set");
    settings.store.send(F::startSettingPasteLastTranscriptHotkey{});
    // Holds the left Super key, so the picture shows a recording under way with a cap in place of
    // the prompt.
    settings.store.send(F::keyEvent{KeyEvent{std::nullopt, {m(Kind::command, Side::left)}}});
    shoot("recording");
    // Ends the recording first; the clearing after it then leaves the row in its unset state.
    settings.store.send(F::keyEvent{KeyEvent{K::escape, {}}});
    settings.store.send(F::clearPasteLastTranscriptHotkey{});
    shoot("not-set");
    settings.editSettings([](MurlaSettings& s) { s.saveTranscriptionHistory = false; });
    shoot("saving-off");
  }
  QApplication::setPalette(ViewPalettes::light());
}

}  // namespace
