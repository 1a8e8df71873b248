/*
 * Checks the word rules page from both sides: settings and state are changed through a test store
 * and the widgets read back, or the widgets are used and the sent actions, the state and the
 * settings file are compared. Some tests post events straight to a widget with QTest; those whose
 * focus, double clicks or drawn positions must be real go through the X server and wait for the
 * result, since such input arrives later. The store is declared before the view that uses it, so
 * it outlives the view. Rows of a rule list are painted, not widgets, so clicks on them are aimed
 * at coordinates that hold only once the layout has settled.
 */
#include "Murla/Features/Settings/Views/WordRemappingsView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <optional>

#include "Murla/Features/SharedViews/ControlStyle.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Storage/StorageLocations.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/SettingsFile.h"
#include "TestSupport/SettingsViewTestStore.h"
#include "TestSupport/ViewPalettes.h"
#include "TestSupport/XTestInput.h"  // last: Xlib macros

// The helpers' names are this file's own: a unity build compiles it in one unit with its neighbours.
namespace WordRemappingsViewTest {
namespace {
using F = SettingsFeature;
using Part = WordRuleList::Part;
using Section = WordRemappingsView::ModificationSection;
// An upper limit, not a delay: qWaitFor returns as soon as its condition holds.
constexpr int remappingWaitMs = 5000;
// What wordRulesPreview() gives when no text is left.
const QString emDash = QStringLiteral("\u2014");

// The id is the one WordRemoval gives itself, so a test that compares ids or whole rules keeps the
// returned object and does not build a second one.
WordRemoval removal(std::string pattern, bool isEnabled = true) {
  WordRemoval rule;
  rule.pattern = std::move(pattern);
  rule.isEnabled = isEnabled;
  return rule;
}

WordRemapping remapping(std::string match, std::string replacement) {
  WordRemapping rule;
  rule.match = std::move(match);
  rule.replacement = std::move(replacement);
  return rule;
}

// Reads the file again on each call, so that a wait condition built on it can notice a later
// write.
MurlaSettings onDisk() { return settingsOnDisk(Storage::appSupportFileURL(settingsFileName).parent_path()); }

void click(WordRuleList* list, int row, Part part) {
  // The pending layout is carried out before partCentre() is asked; a point from the old layout
  // could hit another row or part.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->partCentre(row, part));
}

// Types with the X server's keyboard, as a user would (characters such as "+" and "(" included).
bool xdotoolType(const QString& text) { return QProcess::execute("xdotool", {"type", "--delay", "5", text}) == 0; }

class WordRemappingsViewTest : public SettingsViewTest {};

TEST_F(WordRemappingsViewTest, PreviewIsTheScratchpadThroughRemovalsThenRemappings) {
  SettingsViewTestStore settings;
  // One view serves the whole table, so each case also checks the change from the case before it.
  WordRemappingsView view(settings.store.view());
  struct Row {
    const char* name;
    std::string text;
    bool removalsEnabled;
    std::vector<WordRemoval> removals;
    std::vector<WordRemapping> remappings;
    QString preview;
  };
  // In the case with both kinds of rule for "umm", the removal empties the text before the
  // remapping can find its word. In the last case "one" becomes "two" and the second rule then
  // turns that into "three"; in the opposite order the result would be "two".
  const std::vector<Row> rows{
      {"an empty scratchpad", "", true, {}, {}, emDash},
      {"the blank a removal leaves is trimmed", "umm hello", true, {removal("um+")}, {}, "hello"},
      {"removals off: only the remappings apply", "umm hello", false, {removal("um+")}, {remapping("hello", "hi")},
       "umm hi"},
      {"a disabled removal is skipped", "umm hello", true, {removal("um+", false)}, {}, "umm hello"},
      {"everything removed", "umm uh", true, {removal("um+"), removal("uh")}, {}, emDash},
      {"an invalid pattern has no effect", "umm hello", true, {removal("(")}, {}, "umm hello"},
      {"removals run before remappings", "umm", true, {removal("um+")}, {remapping("umm", "hmm")}, emDash},
      {"remappings run in list order", "one", false, {}, {remapping("one", "two"), remapping("two", "three")},
       "three"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All three fields are overwritten, so no rule of the previous case is left over.
    settings.editSettings([&](MurlaSettings& s) {
      s.wordRemovalsEnabled = row.removalsEnabled;
      s.wordRemovals = row.removals;
      s.wordRemappings = row.remappings;
    });
    // In the first case this sets the empty text, so the expected dash has to appear without any
    // typing.
    settings.set(&F::State::remappingScratchpadText, row.text);
    EXPECT_EQ(view.preview()->text(), row.preview);
    EXPECT_EQ(view.scratchpad()->text().toStdString(), row.text);
    EXPECT_EQ(view.removalsToggle()->isChecked(), row.removalsEnabled);
    EXPECT_EQ(view.removalList()->model()->rowCount(), static_cast<int>(row.removals.size()));
    EXPECT_EQ(view.remappingList()->model()->rowCount(), static_cast<int>(row.remappings.size()));
  }
  // Covers the switch and the scratchpad too: both were set by the program in the loop, and
  // neither change may come back as an action.
  EXPECT_TRUE(settings.sent.empty()) << "drawing from the state sends nothing";
}

// A rule that runs into the time limit logs each time the preview is worked out: the log counts the runs.
TEST_F(WordRemappingsViewTest, PreviewIsWorkedOutAgainOnlyWhenItsInputsChange) {
  CapturedLog log;
  SettingsViewTestStore settings;
  settings.editSettings([](MurlaSettings& s) {
    s.wordRemovalsEnabled = true;
    // With no "b" in the text, a backtracking matcher tries the ways of splitting the letters into
    // groups. For 30 letters these are 2 to the power of 29, about 537 million, from the first
    // position alone.
    s.wordRemovals = {removal("(a+)+b")};
  });
  WordRemappingsView view(settings.store.view());
  settings.set(&F::State::remappingScratchpadText, std::string(30, 'a'));
  const auto runs = [&] { return log.countContaining("(a+)+b"); };
  // Setting up may already have worked out the preview more than once, so later counts are
  // compared with this one and not with 1.
  const int before = runs();
  // Without a logged run the comparison below would be 0 with 0 and prove nothing.
  ASSERT_GT(before, 0) << "the rule no longer times out over 30 \"a\"";
  // A rule that is stopped by the limit leaves the text as it was.
  EXPECT_EQ(view.preview()->text(), QString(30, 'a'));

  // Two changes of the state outside the settings, then one inside the same settings value that
  // holds the rules: render() has to tell them all from a change of its inputs.
  settings.set(&F::State::shouldFlashModelSection, true);
  settings.set(&F::State::availableRefineModels, std::vector<std::string>{"gemma4:e4b"});
  settings.editSettings([](MurlaSettings& s) { s.soundEffectsVolume = 0.3; });
  QCoreApplication::processEvents();
  EXPECT_EQ(runs(), before) << "other changes of the store or the settings redo nothing";

  // The new rule finds nothing to replace among the letters, but the list differs, and that is
  // enough to run the rules again.
  settings.editSettings([](MurlaSettings& s) { s.wordRemappings.push_back(remapping("x", "y")); });
  EXPECT_GT(runs(), before) << "a changed rule list does";
}

TEST_F(WordRemappingsViewTest, TypingEditsTheStoredRuleInARowThatStaysWhileTheListChanges) {
  SettingsViewTestStore settings;
  const WordRemapping comma = remapping("comma", ","), period = remapping("period", ".");
  settings.editSettings([&](MurlaSettings& s) { s.wordRemappings = {comma, period}; });
  WordRemappingsView view(settings.store.view());
  view.resize(700, 700);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QTest::mouseClick(view.sectionPicker()->segment(1), Qt::LeftButton);
  ASSERT_EQ(view.activeSection(), Section::remappings);
  WordRuleList* list = view.remappingList();

  // Row 1 is the "period" rule, and field 1 its replacement.
  click(list, 1, Part::field1);
  QLineEdit* field = list->editorField(1, 1);
  ASSERT_NE(field, nullptr);
  // Puts the cursor at the end with nothing selected, wherever the click left it, so the keys
  // below add to the text and do not replace it.
  field->end(false);
  QTest::keyClicks(field, "!!");
  // Typing two characters may send more than one update, so the last one is examined.
  ASSERT_FALSE(settings.sentOf<F::updateWordRemapping>().empty());
  // Copied from the original so that the comparison also covers the id and the match, which the
  // edit must leave alone.
  WordRemapping edited = period;
  edited.replacement = ".!!";
  EXPECT_EQ(settings.sentOf<F::updateWordRemapping>().back().value, edited) << "the whole rule, edited";
  EXPECT_EQ(settings.store.state().kivSettings.get().wordRemappings.at(1), edited);

  // Another part of the application puts a rule in front: the row moves down with its editor.
  settings.editSettings([](MurlaSettings& s) { s.wordRemappings.insert(s.wordRemappings.begin(), remapping("a", "b")); });
  EXPECT_EQ(list->editedRow(), 2);
  EXPECT_EQ(list->editorField(2, 1), field) << "the row being typed in is never rebuilt";
  // Behind the three characters of ".!!", where the typing stopped.
  EXPECT_EQ(field->cursorPosition(), 3);
  QTest::keyClick(field, Qt::Key_Left);
  QTest::keyClicks(field, "?");
  // From position 3 the Left key goes to 2, between the exclamation marks. The question mark lands
  // there, giving ".!?!" and position 3 again.
  EXPECT_EQ(settings.store.state().kivSettings.get().wordRemappings.at(2).replacement, ".!?!");
  EXPECT_EQ(field->cursorPosition(), 3);

  // The rule removed elsewhere takes its editor with it.
  settings.editSettings([&](MurlaSettings& s) { std::erase_if(s.wordRemappings, [&](auto& r) { return r.id == period.id; }); });
  EXPECT_EQ(list->editedRow(), -1);
  // Of the three rules, "a" and "comma" are left.
  EXPECT_EQ(list->model()->rowCount(), 2);
}

TEST_F(WordRemappingsViewTest, RowsToggleAndDeleteTheirRule) {
  SettingsViewTestStore settings;
  const WordRemoval um = removal("um"), uh = removal("uh");
  settings.editSettings([&](MurlaSettings& s) { s.wordRemovals = {um, uh}; });
  WordRemappingsView view(settings.store.view());
  view.resize(700, 700);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // The removals are the section shown at the start, so the list can be clicked without using the
  // picker.
  WordRuleList* list = view.removalList();

  click(list, 0, Part::toggle);
  WordRemoval off = um;
  off.isEnabled = false;
  // Comparing the whole list of actions also shows that one click sent exactly one update.
  EXPECT_EQ(settings.sentOf<F::updateWordRemoval>(), std::vector<F::updateWordRemoval>{{off}});
  EXPECT_EQ(list->editedRow(), -1) << "a checkbox opens no editor";

  // Pressed on one row's button and released over another's: nothing.
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, list->partCentre(0, Part::remove));
  // The press belongs to row 0 and the release to row 1, so neither rule may be deleted.
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, list->partCentre(1, Part::remove));
  EXPECT_TRUE(settings.sentOf<F::removeWordRemoval>().empty());

  click(list, 1, Part::remove);
  EXPECT_EQ(settings.sentOf<F::removeWordRemoval>(), std::vector<F::removeWordRemoval>{{uh.id}});
  // The store has applied both actions: "uh" is gone and "um" is still switched off.
  EXPECT_EQ(settings.store.state().kivSettings.get().wordRemovals, std::vector<WordRemoval>{off});
  EXPECT_EQ(list->model()->rowCount(), 1);

  // The same from the widgets of the row being edited; its delete button takes the row and itself away.
  click(list, 0, Part::field0);
  // Checked before its parent is used on the next line, since the field is null when no editor
  // opened.
  ASSERT_NE(list->editorField(0, 0), nullptr);
  QWidget* editor = list->editorField(0, 0)->parentWidget();
  QTest::mouseClick(editor->findChild<QCheckBox*>("ruleEnabledToggle"), Qt::LeftButton);
  // The rule was switched off above, so this click restores it to exactly the original.
  EXPECT_EQ(settings.sentOf<F::updateWordRemoval>().back(), F::updateWordRemoval{um});
  QTest::mouseClick(editor->findChild<QAbstractButton*>("ruleDeleteButton"), Qt::LeftButton);
  // Carries out deletions put off with deleteLater() now, as the test does not return to an event
  // loop before its checks.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(settings.store.state().kivSettings.get().wordRemovals.empty());
  EXPECT_EQ(list->model()->rowCount(), 0);
  EXPECT_EQ(list->editedRow(), -1);
}

// Through the X server: the second click of a double click reaches the list as a double-click event, once
// the first click has deleted its rule and the next row has moved up under the pointer.
TEST_F(WordRemappingsViewTest, ADoubleClickOnADeleteButtonDeletesOneRule) {
  MURLA_REQUIRE_X11();
  XTestInput input;
  ASSERT_TRUE(input.available());
  struct Case {
    const char* name;
    bool editing;  // the first row has its editor, whose delete button is a widget of its own
  };
  // Each case has a store and a view of its own, because the clicks use up the first rule.
  for (const Case& c : {Case{"a painted row", false}, Case{"the row being edited", true}}) {
    SCOPED_TRACE(c.name);
    SettingsViewTestStore settings;
    const WordRemoval um = removal("um"), uh = removal("uh");
    settings.editSettings([&](MurlaSettings& s) { s.wordRemovals = {um, uh}; });
    WordRemappingsView view(settings.store.view());
    view.setGeometry(40, 40, 700, 700);
    ASSERT_TRUE(showActive(&view));
    WordRuleList* list = view.removalList();
    if (c.editing) {
      input.click(list->viewport(), list->partCentre(0, Part::field0));
      ASSERT_TRUE(QTest::qWaitFor([&] { return list->editedRow() == 0; }, remappingWaitMs));
    }
    // Where the first row's delete button stands once the page has been laid out around the list.
    const auto trashAt = [&] {
      // Handling one layout request can post another for a parent, so a single pass may stop half
      // way; ten rounds let the page settle.
      for (int round = 0; round < 10; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      }
      // In screen coordinates, so that a shift of the list within the page or of the page itself
      // would show in the comparison below.
      return list->viewport()->mapToGlobal(list->partCentre(0, Part::remove));
    };
    const QPoint trash = trashAt();
    DeliveredClicks clicks(&view);

    {
      DoubleClickInterval own(0);  // the first click begins a double click, whatever was clicked before it
      input.click(trash);
      ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 1; }, remappingWaitMs));
    }
    // Both rows must offer their button at the same point. Otherwise the second click would miss
    // it, and the test would pass without trying anything.
    ASSERT_EQ(trashAt(), trash) << "the second row is under the pointer";
    // One minute, so the second click counts as part of a double click however long the deletion
    // and the new layout took.
    DoubleClickInterval slow(60000);
    input.click(trash);
    // Waits for the second release, not for a deletion: the expected outcome is that nothing more
    // happens, and that can be judged only after the whole click has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks.releases() == 2; }, remappingWaitMs));
    // Confirms that the second press came as a double click, the event this test is about.
    ASSERT_EQ(clicks.doubleClicks(), 1);
    EXPECT_EQ(settings.sentOf<F::removeWordRemoval>(), std::vector<F::removeWordRemoval>{{um.id}});
    EXPECT_EQ(list->model()->rowCount(), 1);
    // The file may be written after the state has changed, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return onDisk().wordRemovals == std::vector<WordRemoval>{uh}; }, remappingWaitMs));
  }
}

// Where the first row's trash can is drawn, in the list's viewport: the rightmost run of columns of that
// row's card holding anything but the card's colour. Found in the pixels, not from the list's layout.
std::optional<QPoint> drawnTrashCan(WordRuleList* list) {
  const QImage shot = list->viewport()->grab().toImage();
  // Cut to the picture, so that the pixels read below lie inside it.
  const QRect row = list->visualRect(list->model()->index(0, 0)).intersected(shot.rect());
  const QColor card = list->palette().color(QPalette::Base);
  // Looks only at a band within the row, so marks near its upper and lower edges do not count. For
  // a row from 0 to 47 that is 8 to 34. The contrast limit passes over shades close to the card's
  // colour.
  const auto inked = [&](int x) {
    for (int y = row.top() + 8; y < row.bottom() - 12; ++y)
      if (contrastRatio(shot.pixelColor(x, y), card) > 1.6) return true;
    return false;
  };
  // Walks left from the right edge to the first column with ink, then on to the last one before a
  // gap. Ink in columns 480 to 491 gives right 491, left 480 and the middle 485.
  int right = shot.width() - 1;
  while (right > row.left() && !inked(right)) --right;
  int left = right;
  while (left > row.left() && inked(left - 1)) --left;
  // The walk reached the row's left edge without meeting ink. The caller's assertion then fails,
  // where a made-up point would send the click somewhere arbitrary.
  if (right <= row.left()) return std::nullopt;
  return QPoint((left + right) / 2, row.top() + (list->rowHeight() - 6) / 2);
}

// The remappings shown for the first time with enough rules for the page to scroll: the scroll bar that
// comes with them narrows the list, and a click on the drawn trash can still deletes that row's rule.
TEST_F(WordRemappingsViewTest, AClickOnTheDrawnTrashCanDeletesItsRuleWhenThePageScrolls) {
  MURLA_REQUIRE_X11();
  XTestInput input;
  ASSERT_TRUE(input.available());
  SettingsViewTestStore settings;
  std::vector<WordRemapping> rules;
  for (int i = 0; i < 20; ++i) rules.push_back(remapping("word" + std::to_string(i), "other"));
  settings.editSettings([&](MurlaSettings& s) { s.wordRemappings = rules; });
  WordRemappingsView view(settings.store.view());
  view.setGeometry(40, 40, 520, 660);  // as on the settings window: no scroll bar until the remappings show
  ASSERT_TRUE(showActive(&view));
  input.click(view.sectionPicker()->segment(1), view.sectionPicker()->segment(1)->rect().center());
  WordRuleList* list = view.remappingList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->isVisible(); }, remappingWaitMs));
  // The picture below must be taken at the final width; one from before the scroll bar appeared
  // would show the trash can where it no longer is.
  for (int round = 0; round < 10; ++round) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  const auto trash = drawnTrashCan(list);
  ASSERT_TRUE(trash);
  input.click(list->viewport(), *trash);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !settings.sentOf<F::removeWordRemapping>().empty(); }, remappingWaitMs))
      << "the click at " << trash->x() << "," << trash->y() << " deleted nothing";
  // Exactly one action, with the id of the first rule: the drawn position and the one the list
  // reacts to agree on the row.
  EXPECT_EQ(settings.sentOf<F::removeWordRemapping>(), std::vector<F::removeWordRemapping>{{rules[0].id}});
}

// A hand-edited file may repeat an id: each row shows the first rule with it, and an edit in either row
// writes that rule.
TEST_F(WordRemappingsViewTest, RowsOfARepeatedIdShowAndEditTheFirstRuleWithIt) {
  SettingsViewTestStore settings;
  WordRemoval first = removal("um"), second = removal("uh");
  second.id = first.id;
  settings.editSettings([&](MurlaSettings& s) { s.wordRemovals = {first, second}; });
  WordRemappingsView view(settings.store.view());
  view.resize(700, 700);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  WordRuleList* list = view.removalList();
  ASSERT_EQ(list->model()->rowCount(), 2);
  // The row's own entry says "uh", but it shows the rule that an edit would reach.
  EXPECT_EQ(list->model()->index(1, 0).data().toString(), "um");

  click(list, 1, Part::field0);
  ASSERT_NE(list->editorField(1, 0), nullptr);
  // The editor holds the shown "um", so one more letter makes "umm".
  QTest::keyClicks(list->editorField(1, 0), "m");
  first.pattern = "umm";
  // The second rule keeps "uh", although the typing was done in its row.
  EXPECT_EQ(settings.store.state().kivSettings.get().wordRemovals, (std::vector<WordRemoval>{first, second}));
}

TEST_F(WordRemappingsViewTest, NewRulesComeWithTheirFieldFocusedRemovalsLastRemappingsFirst) {
  MURLA_REQUIRE_X11();
  SettingsViewTestStore settings;
  WordRemappingsView view(settings.store.view());
  view.resize(700, 700);
  ASSERT_TRUE(showActive(&view));
  // Fetches the settings on each call, so the checks see them as they are after the latest click.
  const auto rules = [&] { return settings.store.state().kivSettings.get(); };

  QTest::mouseClick(view.addRemovalButton(), Qt::LeftButton);
  // Computed after the click, because the list may already hold default rules.
  const int last = static_cast<int>(rules().wordRemovals.size()) - 1;
  EXPECT_EQ(rules().wordRemovals.back().pattern, "");
  EXPECT_EQ(view.removalList()->editedRow(), last);
  ASSERT_NE(view.removalList()->editorField(last, 0), nullptr);
  EXPECT_TRUE(view.removalList()->editorField(last, 0)->hasFocus());

  QTest::mouseClick(view.sectionPicker()->segment(1), Qt::LeftButton);
  QTest::mouseClick(view.addRemappingButton(), Qt::LeftButton);
  EXPECT_EQ(rules().wordRemappings.front().match, "");
  EXPECT_EQ(view.remappingList()->editedRow(), 0);
  QLineEdit* match = view.remappingList()->editorField(0, 0);
  ASSERT_NE(match, nullptr);
  EXPECT_TRUE(match->hasFocus());
  QTest::keyClicks(match, "period");
  QTest::keyClick(match, Qt::Key_Tab);
  // Tab has moved the focus to the replacement field; the key goes to whatever has the focus, so a
  // wrong tab order would show up in the preview.
  QTest::keyClicks(QApplication::focusWidget(), "!");
  settings.set(&F::State::remappingScratchpadText, std::string("period"));
  // Once the first rule has turned the word into "!", a later rule for "period" finds nothing to
  // match.
  EXPECT_EQ(view.preview()->text(), "!") << "the new remapping is the first applied";
}

TEST_F(WordRemappingsViewTest, ScratchpadFocusIsReportedWhileItsWindowIsActive) {
  MURLA_REQUIRE_X11();
  XTestInput input;
  ASSERT_TRUE(input.available());
  SettingsViewTestStore settings;
  // Read from the state at each call, so that it can serve as a wait condition.
  const auto flag = [&] { return settings.store.state().isRemappingScratchpadFocused.get(); };
  auto view = std::make_unique<WordRemappingsView>(settings.store.view());
  EXPECT_TRUE(settings.sent.empty()) << "nothing when made";
  view->setGeometry(40, 40, 700, 700);
  ASSERT_TRUE(showActive(view.get()));
  // The window may hand its first focus to the scratchpad: the flag follows the real focus.
  EXPECT_TRUE(QTest::qWaitFor([&] { return flag() == view->scratchpad()->hasFocus(); }, remappingWaitMs));

  // After showing the window the focus may be anywhere, so the test puts it in the scratchpad
  // itself.
  input.click(view->scratchpad());
  ASSERT_TRUE(QTest::qWaitFor(flag, remappingWaitMs));
  // Twenty pixels in from the lower right corner, on the page's own widget, which takes the focus
  // when clicked.
  input.click(view->widget(), QPoint(view->widget()->width() - 20, view->widget()->height() - 20));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !flag(); }, remappingWaitMs)) << "a click elsewhere clears it";

  input.click(view->scratchpad());
  ASSERT_TRUE(QTest::qWaitFor(flag, remappingWaitMs));
  QWidget other;
  // The view spans 40 to 740 across, so a window starting at 800 does not cover it.
  other.setGeometry(800, 40, 200, 200);
  ASSERT_TRUE(showActive(&other));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !flag(); }, remappingWaitMs)) << "another window active: dictations there keep their rules";
  ASSERT_TRUE(showActive(view.get()));
  // Nothing is clicked here: Qt gives the focus back to the widget that had it when the window
  // becomes active again.
  EXPECT_TRUE(QTest::qWaitFor(flag, remappingWaitMs)) << "back in the window, the scratchpad has the focus again";

  view->hide();
  EXPECT_FALSE(flag()) << "the tab leaving the screen clears it";
  // The last report has to be the cleared flag, so that nothing sent during the hiding sets it
  // again.
  EXPECT_EQ(settings.sentOf<F::setRemappingScratchpadFocused>().back(), F::setRemappingScratchpadFocused{false});
}

TEST_F(WordRemappingsViewTest, EachNewViewStartsAtTheRemovalsWithTheScratchpadAsLeft) {
  SettingsViewTestStore settings;
  {
    WordRemappingsView view(settings.store.view());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_TRUE(view.findChild<QWidget*>("wordRemovalsBox")->isVisible());
    EXPECT_FALSE(view.findChild<QWidget*>("wordRemappingsBox")->isVisible());
    QTest::mouseClick(view.sectionPicker()->segment(1), Qt::LeftButton);
    EXPECT_FALSE(view.findChild<QWidget*>("wordRemovalsBox")->isVisible());
    EXPECT_TRUE(view.findChild<QWidget*>("wordRemappingsBox")->isVisible());
    // The keys go straight to the widget and change the state, which outlives this view; the
    // chosen section is a member of the view and goes with it.
    QTest::keyClicks(view.scratchpad(), "hello comma");
  }
  EXPECT_EQ(settings.store.state().remappingScratchpadText, "hello comma");
  // Never shown: the text and the preview have to be there from the constructor's own render.
  WordRemappingsView again(settings.store.view());
  EXPECT_EQ(again.activeSection(), Section::removals);
  EXPECT_EQ(again.sectionPicker()->selected(), 0);
  EXPECT_EQ(again.scratchpad()->text(), "hello comma");
  // Only the word "comma" is replaced, so the blank before it stays.
  EXPECT_EQ(again.preview()->text(), "hello ,") << "the default remappings apply";
}

// Keys and clicks through the X server, against the settings file in a temporary home.
TEST_F(WordRemappingsViewTest, TypedRulesReachTheFileAndThePreviewKeepsUpWithTyping) {
  MURLA_REQUIRE_X11();
  XTestInput input;
  ASSERT_TRUE(input.available());
  SettingsViewTestStore settings;
  // Starts from an empty list, so that the first rule added is row 0 here and at index 0 in the
  // file.
  settings.editSettings([](MurlaSettings& s) { s.wordRemovals.clear(); });
  WordRemappingsView view(settings.store.view());
  view.setGeometry(40, 40, 700, 700);
  ASSERT_TRUE(showActive(&view));
  WordRuleList* list = view.removalList();

  input.click(view.addRemovalButton());
  // The typing that follows goes to whatever has the keyboard focus, so the new row must exist
  // first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 1; }, remappingWaitMs));
  ASSERT_TRUE(xdotoolType("um+"));
  // The size is tested before the element is read, since the file may still hold no removal.
  ASSERT_TRUE(QTest::qWaitFor([&] { return onDisk().wordRemovals.size() == 1 && onDisk().wordRemovals[0].pattern == "um+"; },
                              remappingWaitMs))
      << "the file holds " << onDisk().wordRemovals.size() << " removals";
  EXPECT_EQ(list->model()->rowCount(), 1);
  ASSERT_NE(list->editorField(0, 0), nullptr);
  EXPECT_TRUE(list->editorField(0, 0)->hasFocus()) << "the focus stays in the field";
  EXPECT_EQ(list->editorField(0, 0)->text(), "um+");

  // Eight pixels from the left edge and half way down, so the click lands at the start of the
  // widget, however wide the layout has made it.
  input.click(view.removalsToggle(), QPoint(8, view.removalsToggle()->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return onDisk().wordRemovalsEnabled; }, remappingWaitMs));
  input.click(view.scratchpad());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.scratchpad()->hasFocus(); }, remappingWaitMs));
  ASSERT_TRUE(xdotoolType("umm hello"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.preview()->text() == "hello"; }, remappingWaitMs)) << view.preview()->text().toStdString();

  // An invalid pattern is stored as typed and changes nothing.
  input.click(view.addRemovalButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 2; }, remappingWaitMs));
  ASSERT_TRUE(xdotoolType("("));
  ASSERT_TRUE(QTest::qWaitFor([&] { return onDisk().wordRemovals.size() == 2 && onDisk().wordRemovals[1].pattern == "("; }, remappingWaitMs));
  // The invalid "(" removes nothing, while "um+" before it still applies: "umm hello" remains
  // "hello".
  EXPECT_EQ(view.preview()->text(), "hello");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no error is shown";

  input.click(view.scratchpad());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.scratchpad()->hasFocus(); }, remappingWaitMs));
  // Selects the old text, so that the next typing replaces it.
  input.key(XK_Control_L, XK_a);
  ASSERT_TRUE(xdotoolType("umm"));
  // The only word is removed, which leaves nothing to show but the dash.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.preview()->text() == emDash; }, remappingWaitMs)) << view.preview()->text().toStdString();

  // A rule that runs into the time limit on every keystroke loses no keystroke.
  input.click(view.addRemovalButton());
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount() == 3; }, remappingWaitMs));
  ASSERT_TRUE(xdotoolType("(a+)+b"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return onDisk().wordRemovals.size() == 3 && onDisk().wordRemovals[2].pattern == "(a+)+b"; }, remappingWaitMs));
  input.click(view.scratchpad());
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.scratchpad()->hasFocus(); }, remappingWaitMs));
  input.key(XK_Control_L, XK_a);
  // Empties the field first, so that the text can be compared with exactly the typed letters.
  input.key(XK_BackSpace);
  const QString typed(300, 'a');
  ASSERT_TRUE(QProcess::execute("xdotool", {"type", "--delay", "1", typed}) == 0);
  // Sixty seconds for 300 letters allow 200 milliseconds each, as every change of the text runs
  // the slow rule again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.scratchpad()->text() == typed; }, 60'000))
      << view.scratchpad()->text().size() << " characters arrived";
  EXPECT_EQ(settings.store.state().remappingScratchpadText, typed.toStdString());
  // None of the three rules changes the letters: "um+" does not match, "(" is invalid and the last
  // one is stopped by its limit.
  EXPECT_TRUE(QTest::qWaitFor([&] { return view.preview()->text() == typed; }, remappingWaitMs));
}

TEST_F(WordRemappingsViewTest, ScreenshotsOfBothSectionsInBothAppearances) {
  MURLA_REQUIRE_DISPLAY();
  const QString shots = QStringLiteral(MURLA_SCREENSHOT_DIR);
  QDir().mkpath(shots);
  // The palette belongs to the whole application, so it is kept here and put back for the tests
  // that run later.
  const QPalette before = QApplication::palette();
  for (bool dark : {false, true}) {
    // Set before the view is made, because the arrow between the remapping heads is a pixmap
    // coloured from the palette when it is built.
    QApplication::setPalette(dark ? ViewPalettes::dark() : ViewPalettes::light());
    SettingsViewTestStore settings;
    settings.editSettings([](MurlaSettings& s) {
      s.wordRemovalsEnabled = true;
      // Switched off, so the picture also has a row with an unticked box.
      s.wordRemovals.push_back(removal("(", false));
    });
    settings.set(&F::State::remappingScratchpadText, std::string("um so the list comma then period"));
    WordRemappingsView view(settings.store.view());
    view.resize(700, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Opens the editor of the first row, so the picture has an edited row beside painted ones.
    view.removalList()->editRow(0, 0);
    QCoreApplication::processEvents();
    const QString suffix = dark ? "-dark.png" : "-light.png";
    EXPECT_TRUE(view.grab().save(shots + "/transforms-removals" + suffix));
    QTest::mouseClick(view.sectionPicker()->segment(1), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.grab().save(shots + "/transforms-remappings" + suffix));
  }
  QApplication::setPalette(before);
}

// A word of 300 letters wraps inside the preview: the page keeps its width and nothing leaves the screen.
TEST(WordRemappingsViewLayout, ALongWordWrapsInsideThePreview) {
  SettingsViewTestStore settings;
  WordRemappingsView view(settings.store.view());
  settings.set(&F::State::remappingScratchpadText, std::string(300, 'w'));
  // The preview's minimum width does not depend on its text, so the 300 letters must not show in
  // the page's minimum either.
  EXPECT_LE(view.minimumSizeHint().width(), 640) << "the page would scroll sideways";
  // Without a height for this width the call returns no positive number, and 900 is used.
  view.resize(640, view.heightForWidth(640) > 0 ? view.heightForWidth(640) : 900);
  view.show();
  QCoreApplication::processEvents();
  QLabel* preview = view.preview();
  // The preview is nested in several widgets, so its corner is mapped into the view before it is
  // compared with the view's width.
  const QRect inView(preview->mapTo(&view, QPoint(0, 0)), preview->size());
  EXPECT_LE(inView.right(), view.width()) << "the preview reaches past the page";
  EXPECT_GE(preview->height(), preview->heightForWidth(preview->width())) << "wrapped lines are cut off";
  // More than three font lines shows that the word was broken; on a single line the height would
  // be one font line plus 12 pixels of margin.
  EXPECT_GT(preview->heightForWidth(preview->width()), 3 * preview->fontMetrics().height());
}

}  // namespace
}  // namespace WordRemappingsViewTest
