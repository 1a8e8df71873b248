/*
 * Runs the hotkey section against a test store and checks both directions: edits to the settings
 * must show in the widgets, and clicks and keys must arrive as actions in settings.sent. Key
 * events sent to the store play the part of the global key stream during a recording. Where the
 * view is not shown, its fades and cap movements are skipped, so results can be read at once; the
 * tests that show a window for screenshots wait for the animations to end.
 */
#include "Murla/Features/Settings/Views/HotKeySectionView.h"
#include "Murla/Features/Settings/Views/SettingsTabViews.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLayout>
#include <QTest>

#include "MurlaCore/Shared/Shared.h"
#include "TestSupport/SettingsViewTestStore.h"
#include "TestSupport/TestStack.h"
#include "TestSupport/ViewPalettes.h"

namespace {
using F = SettingsFeature;
using Kind = Modifier::Kind;
using Side = Modifier::Side;
using K = KeyboardKey;

class HotKeySectionTest : public SettingsViewStoreTest {};

// The default hotkey is Alt alone, so this covers the modifier-only layout: a side picker and the
// hold, but no double-tap-only row.
TEST_F(HotKeySectionTest, DefaultHotkeyShowsAltWithItsSidePickerAndTheHold) {
  HotKeySectionView view(settings.store.view());
  EXPECT_EQ(view.chip()->capTexts(), QStringList{"Alt"});
  EXPECT_FALSE(view.chip()->isHighlighted());
  EXPECT_FALSE(view.sideControls()->isHidden());
  // Asserted, not expected, because the lines below dereference the picker.
  ASSERT_NE(view.sidePicker(Kind::option), nullptr);
  EXPECT_EQ(view.sideCaption(Kind::option)->text(), "Alt");
  // Segment 0 is Either, the side render() falls back to; 1 is Left.
  EXPECT_EQ(view.sidePicker(Kind::option)->selected(), 0);
  EXPECT_EQ(view.sidePicker(Kind::option)->segment(1)->text(), "Left");
  EXPECT_TRUE(view.doubleTapLockToggle()->isChecked());
  EXPECT_TRUE(view.doubleTapOnlyRow()->isHidden());
  EXPECT_FALSE(view.minimumKeyTimeRow()->isHidden());
  EXPECT_EQ(view.minimumKeyTimeLabel()->text(), "Ignore below 0.2s");
  // Two tenths, the 0.2 s of the label.
  EXPECT_EQ(view.minimumKeyTimeSlider()->value(), 2);
  // A screen reader meets the chip as a named button telling its keys, and can press it.
  QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(view.chipRow());
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->role(), QAccessible::Button);
  EXPECT_EQ(chip->text(QAccessible::Name), "Hot Key");
  EXPECT_EQ(chip->text(QAccessible::Description), "Alt");
  ASSERT_NE(chip->actionInterface(), nullptr);
  EXPECT_TRUE(chip->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  // Building and showing the view has sent nothing so far, so the action counted next comes from
  // the press.
  EXPECT_TRUE(settings.sent.empty());
  chip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(settings.sentOf<F::startSettingHotKey>().size(), 1u) << "pressed as a click would";
  // Emptied so that the last expectation of this test speaks of the label edits alone.
  settings.sent.clear();
  // 0.25 is exact in binary, a true tie, and goes to the even 0.2. 0.35 is stored slightly below
  // its decimal value and goes down to 0.3, while 0.26 goes up to 0.3.
  for (auto [stored, text] : std::vector<std::pair<double, const char*>>{
           {0.25, "Ignore below 0.2s"}, {0.35, "Ignore below 0.3s"}, {0.26, "Ignore below 0.3s"}}) {
    settings.editSettings([&](MurlaSettings& s) { s.minimumKeyTime = stored; });
    EXPECT_EQ(view.minimumKeyTimeLabel()->text(), text) << stored;
  }
  EXPECT_TRUE(settings.sent.empty());
}

TEST_F(HotKeySectionTest, RowsFollowTheSavedHotkey) {
  // The first fields are what gets stored, the rest what must show: the pickers with their
  // selected segment, then whether the double-tap-only row is there, whether its toggle can be
  // used, and whether the hold row is there.
  struct Row {
    const char* name;
    HotKey hotkey;
    bool lock, only;
    std::vector<std::pair<Kind, int>> pickers;  // kind and selected segment
    bool onlyRow, onlyActive, holdRow;
  };
  // onlyActive equals lock in each row, also where the double-tap-only row is hidden, since
  // render() enables the toggle by the lock alone.
  const std::vector<Row> rows{
      {"a hotkey with a key", {K::k, {m(Kind::control), m(Kind::shift)}}, true, true, {}, true, true, false},
      {"its double-tap-only toggle needs the lock", {K::k, {m(Kind::control)}}, false, false, {}, true, false, false},
      {"fn alone has no sides", {std::nullopt, {m(Kind::fn)}}, true, false, {}, false, true, true},
      {"sides as stored",
       {std::nullopt, {m(Kind::option, Side::left), m(Kind::shift), m(Kind::fn)}},
       true, false, {{Kind::option, 1}, {Kind::shift, 0}}, false, true, true},
  };
  // One view goes through the whole table, so each row also tests the change from the one before.
  // The first must remove the default Alt picker, and the last must build two pickers where fn
  // alone had none.
  HotKeySectionView view(settings.store.view());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    settings.editSettings([&](MurlaSettings& s) {
      s.hotkey = row.hotkey;
      s.doubleTapLockEnabled = row.lock;
      s.useDoubleTapOnly = row.only;
    });
    // Goes through the kinds without a picker as well, so that one left over from an earlier row
    // is noticed.
    for (Kind kind : {Kind::command, Kind::option, Kind::shift, Kind::control, Kind::fn}) {
      const auto wanted = std::find_if(row.pickers.begin(), row.pickers.end(), [&](auto& p) { return p.first == kind; });
      SegmentedControl* picker = view.sidePicker(kind);
      ASSERT_EQ(picker != nullptr, wanted != row.pickers.end()) << ModifierKind::name(kind);
      if (picker) {
        EXPECT_EQ(picker->selected(), wanted->second);
      }
    }
    // Can be read straight after the edit: the window is not shown, so fadeShown() hides or shows
    // without a fade.
    EXPECT_EQ(view.sideControls()->isHidden(), row.pickers.empty());
    EXPECT_EQ(view.doubleTapOnlyRow()->isHidden(), !row.onlyRow);
    EXPECT_EQ(view.doubleTapOnlyToggle()->isEnabled(), row.onlyActive);
    EXPECT_EQ(view.doubleTapOnlyToggle()->isChecked(), row.only);
    EXPECT_EQ(view.minimumKeyTimeRow()->isHidden(), !row.holdRow);
  }
  EXPECT_TRUE(settings.sent.empty()) << "showing stored values sends nothing";
}

TEST_F(HotKeySectionTest, ControlsSendTheirChoices) {
  HotKeySectionView view(settings.store.view());
  view.show();
  // A side: the chip still shows the plain name, the picker the side.
  QTest::mouseClick(view.sidePicker(Kind::option)->segment(1), Qt::LeftButton);
  EXPECT_EQ(settings.store.state().kivSettings.get().hotkey.modifiers, Modifiers{m(Kind::option, Side::left)});
  // The picker was set by the round trip through the store, not just by the click.
  EXPECT_EQ(view.sidePicker(Kind::option)->selected(), 1);
  EXPECT_EQ(view.chip()->capTexts(), QStringList{"Alt"});

  // The hold moves in tenths and stores them divided by ten.
  QSlider* slider = view.minimumKeyTimeSlider();
  // A key pressed on the slider, the hold it must store and the label it must lead to.
  struct Step {
    Qt::Key key;
    double stored;
    const char* label;
  };
  // The steps build on each other from the default 2: Right goes to 3, End to 20, Home to 0, and
  // Right again to 1.
  for (const Step& step : {Step{Qt::Key_Right, 0.3, "Ignore below 0.3s"}, Step{Qt::Key_End, 2.0, "Ignore below 2.0s"},
                           Step{Qt::Key_Home, 0.0, "Ignore below 0.0s"}, Step{Qt::Key_Right, 0.1, "Ignore below 0.1s"}}) {
    QTest::keyClick(slider, step.key);
    // Compared without tolerance. 3 / 10.0 is the double nearest to 0.3, the same as the literal,
    // whereas 0.1 + 0.2 is not.
    EXPECT_EQ(settings.store.state().kivSettings.get().minimumKeyTime, step.stored) << "exactly";
    EXPECT_EQ(view.minimumKeyTimeLabel()->text(), step.label);
  }

  // The lock is on by default, so one click turns it off.
  QTest::mouseClick(view.doubleTapLockToggle(), Qt::LeftButton);
  // The whole list in order: one action per input, and none added by the renders in between.
  const std::vector<F::Action> expected{F::setModifierSide{Kind::option, Side::left}, F::setMinimumKeyTime{0.3},
                                        F::setMinimumKeyTime{2.0},   F::setMinimumKeyTime{0.0},
                                        F::setMinimumKeyTime{0.1},   F::setDoubleTapLockEnabled{false}};
  EXPECT_EQ(settings.sent, expected);
}

// A recording on the chip: the chip shows what is held, the side pickers go away, and the rows below
// keep suiting the saved hotkey until the new one is stored.
TEST_F(HotKeySectionTest, RecordingShowsTheHeldModifiersUntilTheNewHotkeyIsStored) {
  // Not shown, so the chip and the side pickers take their new state without animation.
  HotKeySectionView view(settings.store.view());
  QTest::mouseClick(view.chipRow(), Qt::LeftButton);
  ASSERT_EQ(settings.sentOf<F::startSettingHotKey>().size(), 1u);
  EXPECT_TRUE(view.chip()->isHighlighted());
  EXPECT_TRUE(view.chip()->showsPrompt());
  EXPECT_TRUE(view.chip()->capTexts().isEmpty());
  // Hidden because a recording runs; the saved hotkey is still Alt and would have a picker.
  EXPECT_TRUE(view.sideControls()->isHidden());
  EXPECT_FALSE(view.minimumKeyTimeRow()->isHidden()) << "still the modifier-only hotkey's row";

  // An event carries the complete set of modifiers held, not the one just pressed, so the next
  // event names Ctrl again beside Shift.
  settings.store.send(F::keyEvent{KeyEvent{std::nullopt, {m(Kind::control, Side::left)}}});
  EXPECT_EQ(view.chip()->capTexts(), QStringList{"Ctrl"});
  EXPECT_FALSE(view.chip()->showsPrompt());
  settings.store.send(F::keyEvent{KeyEvent{std::nullopt, {m(Kind::control, Side::left), m(Kind::shift, Side::right)}}});
  // The caps follow the sorted order of the modifiers, not the order of pressing: Ctrl came first,
  // yet Shift stands before it.
  EXPECT_EQ(view.chip()->capTexts(), (QStringList{"Shift", "Ctrl"}));

  // A click during the recording starts it afresh.
  QTest::mouseClick(view.chipRow(), Qt::LeftButton);
  EXPECT_EQ(settings.sentOf<F::startSettingHotKey>().size(), 2u);
  // The prompt is back, so the modifiers held before the second click are forgotten.
  EXPECT_TRUE(view.chip()->showsPrompt());

  settings.store.send(F::keyEvent{KeyEvent{std::nullopt, {m(Kind::control, Side::right)}}});
  // A key completes the recording: the hotkey is stored at once, without waiting for a release.
  settings.store.send(F::keyEvent{KeyEvent{K::k, {m(Kind::control, Side::right)}}});
  EXPECT_EQ(view.chip()->capTexts(), (QStringList{"Ctrl", "K"}));
  EXPECT_FALSE(view.chip()->isHighlighted());
  // The recording is over, but the pickers stay away because the saved hotkey now has a key. For
  // the same reason the two rows below change places.
  EXPECT_TRUE(view.sideControls()->isHidden());
  EXPECT_TRUE(view.minimumKeyTimeRow()->isHidden());
  EXPECT_FALSE(view.doubleTapOnlyRow()->isHidden());

  // Back to a modifier-only hotkey: the pickers return, on Either.
  QTest::mouseClick(view.chipRow(), Qt::LeftButton);
  settings.store.send(F::keyEvent{KeyEvent{std::nullopt, {m(Kind::option, Side::right)}}});
  // Letting go of the modifiers without having pressed a key stores them as a modifier-only
  // hotkey.
  settings.store.send(F::keyEvent{KeyEvent{std::nullopt, {}}});
  EXPECT_EQ(view.chip()->capTexts(), QStringList{"Alt"});
  ASSERT_NE(view.sidePicker(Kind::option), nullptr);
  EXPECT_FALSE(view.sideControls()->isHidden());
  // The right Alt was pressed, yet the recorded hotkey takes either side until the user picks one.
  EXPECT_EQ(view.sidePicker(Kind::option)->selected(), 0);
}

// The section at rest and recording, in both appearances, each at the height it asks for, for a look
// at build/screenshots.
TEST_F(HotKeySectionTest, ScreenshotsInBothAppearances) {
  MURLA_REQUIRE_DISPLAY();
  const std::filesystem::path shots(MURLA_SCREENSHOT_DIR);
  for (bool dark : {false, true}) {
    QApplication::setPalette(dark ? ViewPalettes::dark() : ViewPalettes::light());
    HotKeySectionView view(settings.store.view());
    // The chip's animations run on this clock, which moves when the test moves it, so a picture
    // cannot catch a cap halfway.
    double now = 0;
    view.chip()->setClock([&] { return now; });
    view.resize(560, view.sizeHint().height());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QString suffix = dark ? "-dark" : "-light";
    const auto shoot = [&](const QString& name) {
      // The layouts answer a change in posted events, one level at a time: settle them innermost first.
      const QList<QWidget*> inner = view.findChildren<QWidget*>();
      for (auto it = inner.rbegin(); it != inner.rend(); ++it)
        if ((*it)->layout()) (*it)->layout()->activate();
      view.layout()->activate();
      // The settled layouts may ask for another height than before, as when the side pickers have
      // gone.
      view.resize(560, view.sizeHint().height());
      QCoreApplication::processEvents();
      return ViewPalettes::saveScreenshot(view, shots, name + suffix);
    };
    EXPECT_TRUE(shoot("hotkey-section-default"));

    settings.store.send(F::startSettingHotKey{});
    settings.store.send(F::keyEvent{KeyEvent{std::nullopt, {m(Kind::control, Side::left), m(Kind::shift)}}});
    // Ten seconds on the chip's clock at once, enough to bring its spring to rest.
    now += 10;
    // Still a wait in real time: the side pickers' fade does not use the chip's clock, and the
    // chip notices the jump at a tick of its own timer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.sideControls()->isHidden() && !view.chip()->isAnimating(); }, 5000));
    EXPECT_TRUE(shoot("hotkey-section-recording"));

    settings.store.send(F::keyEvent{KeyEvent{KeyboardKey::delete_, {m(Kind::control, Side::left), m(Kind::shift)}}});
    now += 10;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.chip()->isAnimating(); }, 5000));
    EXPECT_TRUE(shoot("hotkey-section-with-key"));
    // The store outlives the view, so the default hotkey is put back for the dark round to start
    // from the same state.
    settings.editSettings([](MurlaSettings& s) { s.hotkey = MurlaSettings{}.hotkey; });
  }
  // The palette belongs to the whole application and would carry over into later tests.
  QApplication::setPalette(ViewPalettes::light());
}

// In the Shortcuts tab the section keeps to its content: the side pickers, hidden while a hotkey is
// recorded, leave no band below the chip, and come back after.
TEST_F(HotKeySectionTest, InTheShortcutsTabTheSectionFollowsItsContentWhileRecording) {
  MURLA_REQUIRE_DISPLAY();
  const std::filesystem::path shots(MURLA_SCREENSHOT_DIR);
  for (bool dark : {false, true}) {
    QApplication::setPalette(dark ? ViewPalettes::dark() : ViewPalettes::light());
    ShortcutsSettingsView tab(settings.store.view());
    tab.resize(600, 520);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    auto* section = tab.findChild<HotKeySectionView*>("hotKeySection");
    ASSERT_NE(section, nullptr);
    // Neither stretched nor squeezed: the section has exactly the height its content asks for.
    const auto fits = [&] { return section->height() == section->sizeHint().height(); };
    ASSERT_TRUE(QTest::qWaitFor(fits, 5000));
    const int atRest = section->height();

    settings.store.send(F::startSettingHotKey{});
    // The height shrinks when the fade has ended and the pickers are hidden, so both are awaited
    // together.
    ASSERT_TRUE(QTest::qWaitFor([&] { return section->sideControls()->isHidden() && section->height() < atRest; }, 5000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // no later layout pass changes it
    EXPECT_TRUE(fits());
    EXPECT_TRUE(ViewPalettes::saveScreenshot(tab, shots, QString("shortcuts-tab-recording") + (dark ? "-dark" : "-light")));

    // Escape ends the recording and keeps the saved hotkey. The pickers must return and the
    // section must be as tall as at first, which also readies the store for the second round.
    settings.store.send(F::keyEvent{KeyEvent{KeyboardKey::escape, {}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !section->sideControls()->isHidden() && section->height() == atRest; }, 5000));
  }
  QApplication::setPalette(ViewPalettes::light());
}

}  // namespace
