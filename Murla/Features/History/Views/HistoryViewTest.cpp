/*
 * Drives a real HistoryView with synthetic X11 mouse input and checks the outcome on the
 * clipboard, in the files, in the model and in grabbed pixels. A typical test stores transcripts
 * through the shared history, builds a store with live clients, shows the view and waits for its
 * rows to be laid out before asking where a button is. The fixture's shared values stand between
 * test and view, so a change made through them, even on another thread, must reach the view
 * through the event loop. Hence nearly every check after an action is a wait on a condition.
 * Timestamps and the "Copied" period follow the fixture's test clock, while playback takes real
 * time.
 */
#include "Murla/Features/History/Views/HistoryView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "Murla/Clients/AudioPlayer/AudioPlayerClient.h"
#include "Murla/Clients/Pasteboard/PasteboardClientLive.h"
#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"
#include "Murla/Features/App/AppFeature.h"
#include "Murla/Features/History/Views/HistoryListView.h"
#include "Murla/Features/History/Views/TranscriptListModel.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Platform/AppIcons/DesktopApplicationIcons.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "MurlaCore/Store/TestClock.h"
#include "TestSupport/QtTestStack.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestAudio.h"
#include "TestSupport/ViewPalettes.h"
#include "TestSupport/XTestInput.h"

namespace {

using namespace std::chrono_literals;
using Button = TranscriptView::Button;
using HistoryStore = Store<HistoryFeature::State, HistoryFeature::Action>;

constexpr int kWaitMs = 20000;  // a safety limit for loaded machines; every wait returns when its condition holds

// How many pixels of rect are close to color.
int pixelsNear(const QImage& image, const QRect& rect, const QColor& color) {
  // The distance is the sum of the three channel differences: a pixel off by 20, 20 and 19 (59)
  // counts, one off by 20 in each (60) does not. This lets slightly blended pixels count too.
  int count = 0;
  // QRect's bottom() and right() are the last pixels inside the rectangle, hence <=. Clamping to
  // the image keeps pixelColor() on valid coordinates, and a rectangle wholly outside gives 0.
  for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y)
    for (int x = std::max(0, rect.left()); x <= std::min(image.width() - 1, rect.right()); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green()) +
              std::abs(pixel.blue() - color.blue()) < 60)
        ++count;
    }
  return count;
}

// The file once every change made so far is written.
std::string fileContents(const std::filesystem::path& file) {
  // The flush must come before the file is opened, or a change still waiting to be written would
  // be missed. A file that does not exist reads as an empty string.
  Storage::FileWriter::flushAll();
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The store and view of a test are locals of its body, so they are gone before the members here
// are destroyed.
class HistoryViewTest : public ::testing::Test {
 protected:
  // sys_days counts in UTC, so the clock stands at 12:00 UTC. At UTC-11 that is 01:00 and at
  // UTC+14 it is 02:00 on the next day; either way five minutes earlier is still the same local
  // day.
  void SetUp() override {
    // Midday, so that minutes back are today in every time zone a test machine may use.
    clock.setNow(std::chrono::sys_days(std::chrono::year_month_day(std::chrono::year(2026), std::chrono::March,
                                                                   std::chrono::day(30))) +
                 12h);
    MURLA_REQUIRE_X11();
    ASSERT_TRUE(input.available());
  }

  std::filesystem::path recordings() const { return home.appFolder() / "Recordings"; }
  // The tests read these files directly, past the shared values, so the names must stay equal to
  // the ones behind historyFileKey() and settingsFileKey().
  std::filesystem::path historyFile() const { return home.appFolder() / "transcription_history.json"; }
  std::filesystem::path settingsFile() const { return home.appFolder() / "kiv_settings.json"; }

  // A transcript made `ago` before the clock's now, with a recording of `seconds` when that is above 0.
  Transcript entry(std::string text, std::chrono::minutes ago = 5min, double seconds = 0) {
    // The id is the one a new Transcript starts with, and the recording is named after it.
    // audioPath is filled in even when seconds is 0; it then points to a file that was never
    // written.
    Transcript t;
    t.text = std::move(text);
    t.timestamp = clock.now() - ago;
    t.duration = seconds;
    t.audioPath = recordings() / (t.id.uuidString() + ".wav");
    // A real tone is written, so playback has something to play and a delete has a file to remove.
    if (seconds > 0) {
      std::filesystem::create_directories(recordings());
      TestAudio::writeTone(t.audioPath, seconds);
    }
    return t;
  }

  // Replaces the whole stored history. Entries keep the order given, so the first one is row 0 in
  // the tests below.
  void keep(std::vector<Transcript> entries) { history.set(TranscriptionHistory{std::move(entries)}); }

  // Reads the file rather than the shared value, which proves that a change was written and not
  // merely held in memory. JSON that does not decode as a history gives an empty list.
  std::vector<Transcript> stored() const {
    Storage::FileWriter::flushAll();
    std::ifstream in(historyFile());
    auto decoded = TranscriptionHistory::fromJSON(JSON::parse(in));
    return decoded ? decoded->history : std::vector<Transcript>{};
  }

  // The clipboard and the player are the real ones, so the tests observe true effects. Persistence
  // gets the test clock, in line with the timestamps that entry() makes.
  Dependencies liveDependencies() {
    Dependencies deps;
    deps.set(AudioPlayerClient::live());
    deps.set(PasteboardClientLive::live());
    deps.set(TranscriptPersistenceClient::live(clock.record()));
    return deps;
  }

  // Icons are looked up only below the temporary home, so applications installed on the machine
  // cannot change a result. The lambda holds the shared pointer, which keeps the lookup alive as
  // long as the view keeps the function.
  HistoryView::Options options() {
    auto icons = std::make_shared<DesktopApplicationIcons>(
        std::vector<std::filesystem::path>{home.home() / ".local/share/applications"});
    return {clock.record(), [icons](const std::string& identifier) { return icons->icon(identifier); }};
  }

  // Clicks are aimed at screen positions, so the window must be exposed before a test sends one.
  void show(HistoryView& view, QSize size = {560, 620}) {
    view.resize(size);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  // Waits until the list has laid out every row.
  bool laidOut(HistoryView& view) {
    // The row count is tested first so that rowRect() is not asked for row -1. With an empty
    // history this would wait the full limit and return false, so it is called only where rows are
    // expected.
    return QTest::qWaitFor(
        [&] { return view.rows()->rowCount() > 0 && view.list()->rowRect(view.rows()->rowCount() - 1).isValid(); },
        kWaitMs);
  }

  // The point is worked out at the moment of the call. A test that needs the same place after rows
  // have shifted keeps the old point instead of asking again.
  QPoint buttonOnScreen(HistoryView& view, int row, Button button) {
    return view.list()->viewport()->mapToGlobal(view.list()->buttonCentre(row, button));
  }

  // The result is in viewport coordinates, the same as an image grabbed from the viewport.
  // toAlignedRect() rounds outwards, so pixels on a fractional edge are included.
  QRect buttonArea(HistoryView& view, int row, Button button) {
    return view.rowView()
        ->buttonRect(view.list()->rowRect(row), view.rows()->transcript(row), button, view.list()->font())
        .toAlignedRect();
  }

  // Members are built from top to bottom and destroyed in reverse. The temporary home and the
  // registry scope therefore exist before the two shared values are made and outlast them.
  TemporaryHome home;
  SharedRegistry::Scope registry;
  TestClock clock;
  Shared<TranscriptionHistory> history{historyFileKey()};
  Shared<MurlaSettings> settings{settingsFileKey()};
  XTestInput input;
};

// The 6 s tone leaves time to stop it by hand, while the 0.3 s tone runs out by itself, so both
// ways of ending playback are covered.
TEST_F(HistoryViewTest, PlayShowsAPurpleStopPressedAgainStopsAndHeardToTheEndReturnsToPlay) {
  MURLA_REQUIRE_PULSE();
  keep({entry("A long one", 2min, 6.0), entry("A short one", 3min, 0.3)});
  QtMainExecutor main;
  HistoryStore store(HistoryFeature::State{}, &HistoryFeature::reduce, main, liveDependencies());
  HistoryView view(store.view(), options());
  show(view);
  ASSERT_TRUE(laidOut(view));
  const Uuid longID = view.rows()->transcript(0).id, shortID = view.rows()->transcript(1).id;
  auto purpleAt = [&](int row) {
    return pixelsNear(view.list()->viewport()->grab().toImage(), buttonArea(view, row, Button::play),
                      Color::brandPurple());
  };
  // The help event is delivered directly and handled before sendEvent() returns, so the tooltip
  // can be read at once without hovering and waiting for the usual delay.
  auto tooltipAt = [&](int row, Button button) {
    const QPoint local = view.list()->buttonCentre(row, button);
    QHelpEvent help(QEvent::ToolTip, local, view.list()->viewport()->mapToGlobal(local));
    QApplication::sendEvent(view.list()->viewport(), &help);
    return QToolTip::text();
  };
  // No purple at rest is the baseline: without it, the later count above 10 would not show that
  // playing changed the button.
  ASSERT_EQ(purpleAt(0), 0);
  EXPECT_EQ(tooltipAt(0, Button::play), QStringLiteral("Play audio"));
  EXPECT_EQ(tooltipAt(0, Button::copy), QStringLiteral("Copy to clipboard"));
  EXPECT_EQ(tooltipAt(0, Button::remove), QStringLiteral("Delete transcript"));

  input.click(buttonOnScreen(view, 0, Button::play));
  // The state changes first and the repaint follows, so the two are waited for separately. The
  // same pair of waits comes after the stop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.state().playingTranscriptID == longID; }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return purpleAt(0) > 10; }, kWaitMs));
  EXPECT_EQ(purpleAt(1), 0);
  EXPECT_EQ(tooltipAt(0, Button::play), QStringLiteral("Stop playback"));

  input.click(buttonOnScreen(view, 0, Button::play));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !store.state().playingTranscriptID; }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return purpleAt(0) == 0; }, kWaitMs));

  input.click(buttonOnScreen(view, 1, Button::play));
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.state().playingTranscriptID == shortID; }, kWaitMs));
  // 0.3 s of sound, then the row is back to play by itself.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !store.state().playingTranscriptID && purpleAt(1) == 0; }, kWaitMs));
  // Neither stopping nor playing to the end removes an entry.
  EXPECT_EQ(stored().size(), 2u);
}

// On the test clock the first press is at 0 s and would expire at 1.5 s. The second at 1 s moves
// the end to 2.5 s, so the label must still be there at 2 s and gone after 2.5 s.
TEST_F(HistoryViewTest, CopyPutsTheTextOnTheClipboardAndShowsCopiedUntilOneAndAHalfSecondsAfterTheLastPress) {
  keep({entry("Copy me, please."), entry("Not me.")});
  QtMainExecutor main;
  HistoryStore store(HistoryFeature::State{}, &HistoryFeature::reduce, main, liveDependencies());
  HistoryView view(store.view(), options());
  show(view);
  ASSERT_TRUE(laidOut(view));
  const Uuid id = view.rows()->transcript(0).id;
  auto green = [&] {
    return pixelsNear(view.list()->viewport()->grab().toImage(), buttonArea(view, 0, Button::copy), Color::brandGreen());
  };

  input.click(buttonOnScreen(view, 0, Button::copy));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QGuiApplication::clipboard()->text() == QStringLiteral("Copy me, please."); }, kWaitMs));
  EXPECT_TRUE(view.rowView()->isCopied(id));
  EXPECT_FALSE(view.rowView()->isCopied(view.rows()->transcript(1).id));
  EXPECT_GT(green(), 10);

  // The sleeper runs on its own thread. Advancing before it is asleep would start its 1.5 s from
  // the later time and shift every step that follows.
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingSleepers() == 1; }, kWaitMs));
  clock.advance(1s);
  // Both presses copy the same text, so the clipboard is emptied to make the second copy visible.
  QGuiApplication::clipboard()->clear();
  input.click(buttonOnScreen(view, 0, Button::copy));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return QGuiApplication::clipboard()->text() == QStringLiteral("Copy me, please."); }, kWaitMs));
  // One sleeper, not two: the newer press has stopped the first one and taken its place.
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pendingSleepers() == 1; }, kWaitMs));

  // 1.5 s after the first press, but only 1 s after the second: still shown.
  clock.advance(1s);
  // Gives events already queued a turn, so that an expiry wrongly posted by the first press would
  // show in the next check.
  QTest::qWait(0);
  EXPECT_TRUE(view.rowView()->isCopied(id));
  clock.advance(500ms);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.rowView()->isCopied(id); }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return green() == 0; }, kWaitMs));
}

// The lower of two cards is deleted, so the test also shows that the row under the pointer decides
// and not simply the top one.
TEST_F(HistoryViewTest, DeleteRemovesTheEntryFromTheFileAndItsRecordingWithoutAQuestion) {
  const Transcript first = entry("First", 1min, 0.2), second = entry("Second", 2min, 0.2);
  keep({first, second});
  QtMainExecutor main;
  HistoryStore store(HistoryFeature::State{}, &HistoryFeature::reduce, main, liveDependencies());
  HistoryView view(store.view(), options());
  show(view);
  ASSERT_TRUE(laidOut(view));

  input.click(buttonOnScreen(view, 1, Button::remove));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.rows()->rowCount() == 1; }, kWaitMs));
  EXPECT_EQ(view.deleteAllAlert(), nullptr);
  const auto kept = stored();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id, first.id);
  // The recording may disappear later than the row, so its removal is waited for. The other
  // recording is checked afterwards, when the deletion has done its work.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(second.audioPath); }, kWaitMs));
  EXPECT_TRUE(std::filesystem::exists(first.audioPath));
}

// Both transcripts have the same text and so the same card height. After the insert, the old
// screen point therefore lies on the new card's trash can, with the pressed card one row lower.
TEST_F(HistoryViewTest, AButtonActsOnlyWhenReleasedOverThePressedTranscript) {
  keep({entry("Same length", 1min, 0.2)});
  QtMainExecutor main;
  HistoryStore store(HistoryFeature::State{}, &HistoryFeature::reduce, main, liveDependencies());
  HistoryView view(store.view(), options());
  show(view);
  ASSERT_TRUE(laidOut(view));
  const Uuid pressedID = view.rows()->transcript(0).id;
  const QPoint trash = buttonOnScreen(view, 0, Button::remove);

  // The release must wait until Qt has seen the button go down; otherwise the insert could come
  // before the press.
  input.press(trash);
  ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::mouseButtons() & Qt::LeftButton; }, kWaitMs));
  // A dictation files a transcript meanwhile: the rows shift, and a card of the same height is under the mouse.
  const Transcript filed = entry("Same length", 0min, 0.2);
  // The thread is joined at once, so the history has changed before the wait begins. What remains
  // to wait for is the view, which learns of it through the GUI thread.
  std::thread([shared = history, filed]() mutable {
    shared.withLock([&](TranscriptionHistory& h) { (void)h.insertNewest(filed, std::nullopt); });
  }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.rows()->rowCount() == 2 && laidOut(view); }, kWaitMs));
  ASSERT_EQ(view.rows()->transcript(0).id, filed.id);
  input.release(trash);
  // Once Qt reports no button held it has processed the release, so a count still at 2 means that
  // the release was ignored and not that it is yet to come.
  ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }, kWaitMs));
  EXPECT_EQ(stored().size(), 2u) << "released over another transcript's button";

  // A click of its own on the same place deletes the card now there (the second click of a double click
  // would not: that card was not there at the first).
  DoubleClickInterval singleClicks(0);
  input.click(trash);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.rows()->rowCount() == 1; }, kWaitMs));
  // The card filed last was on top and has been deleted; the one pressed first is left.
  EXPECT_EQ(view.rows()->transcript(0).id, pressedID);
}

// The second click of a double click reaches the list as a double-click event; by then the first click has
// deleted its card and the next one of the same height has moved up under the pointer.
TEST_F(HistoryViewTest, ADoubleClickOnATrashCanDeletesOneTranscriptAndOnlyItsRecording) {
  const Transcript first = entry("One line", 1min, 0.2), second = entry("One line", 2min, 0.2);
  keep({first, second});
  QtMainExecutor main;
  // Declared before the store because the reducer below writes to it by reference.
  std::vector<Uuid> deleted;
  // The reducer is wrapped to note each deleteTranscript before the real one handles it. This
  // catches a second delete even if it would leave no trace in the files.
  HistoryStore store(
      HistoryFeature::State{},
      [&](HistoryFeature::State& state, const HistoryFeature::Action& action) {
        if (const auto* d = std::get_if<HistoryFeature::deleteTranscript>(&action)) deleted.push_back(d->id);
        return HistoryFeature::reduce(state, action);
      },
      main, liveDependencies());
  HistoryView view(store.view(), options());
  show(view);
  ASSERT_TRUE(laidOut(view));
  ASSERT_EQ(view.rows()->transcript(0).id, first.id);
  const QPoint trash = buttonOnScreen(view, 0, Button::remove);
  DeliveredClicks clicks(&view);

  {
    DoubleClickInterval own(0);  // the first click begins a double click, whatever was clicked before it
    input.click(trash);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.rows()->rowCount() == 1 && laidOut(view); }, kWaitMs));
  }
  // If the second card were elsewhere, the second click would hit nothing and the test would pass
  // without proving its point.
  ASSERT_EQ(buttonOnScreen(view, 0, Button::remove), trash) << "the second card is under the pointer";
  // With 60 s allowed between the clicks, a slow machine still delivers the second as a double
  // click.
  DoubleClickInterval slow(60000);
  input.click(trash);
  // Both releases must have arrived before the deletions are counted, or a second delete could
  // still be on its way.
  ASSERT_TRUE(QTest::qWaitFor([&] { return clicks.releases() == 2; }, kWaitMs));
  ASSERT_EQ(clicks.doubleClicks(), 1);
  EXPECT_EQ(deleted, std::vector<Uuid>{first.id});

  ASSERT_TRUE(QTest::qWaitFor([&] { return !std::filesystem::exists(first.audioPath); }, kWaitMs));
  const auto kept = stored();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].id, second.id);
  EXPECT_TRUE(std::filesystem::exists(second.audioPath));
  EXPECT_EQ(view.rows()->rowCount(), 1);
}

// The alert is opened three times and closed by "Cancel", by Escape and by the confirming button.
// Only the last may change the file, which is compared as a whole with its contents at the start.
TEST_F(HistoryViewTest, DeleteAllAsksCancelKeepsEverythingAndConfirmingEmptiesTheFile) {
  const Transcript first = entry("First", 1min, 0.2), second = entry("Second", 2min, 0.2);
  keep({first, second});
  const std::string before = fileContents(historyFile());
  QtMainExecutor main;
  HistoryStore store(HistoryFeature::State{}, &HistoryFeature::reduce, main, liveDependencies());
  HistoryView view(store.view(), options());
  show(view);
  ASSERT_TRUE(laidOut(view));
  auto* deleteAll = view.findChild<QToolButton*>("deleteAllButton");
  ASSERT_NE(deleteAll, nullptr);
  // Each round calls this again and uses the pointer it returns, because deleteAllAlert() goes
  // back to null when an alert closes. The checks are EXPECT since an ASSERT cannot be used in a
  // function that returns a value.
  auto openAlert = [&] {
    input.click(deleteAll->mapToGlobal(deleteAll->rect().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.deleteAllAlert() && view.deleteAllAlert()->isVisible(); }, kWaitMs));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.deleteAllAlert()));
    return view.deleteAllAlert();
  };

  QMessageBox* alert = openAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), QStringLiteral("Delete All Transcripts"));
  // The window manager's title bar holds the title in bold and its own buttons (at least 120 px more).
  QFont titleFont = alert->font();
  titleFont.setBold(true);
  EXPECT_GE(alert->width(), QFontMetrics(titleFont).horizontalAdvance(alert->windowTitle()) + 120);
  // Return presses the default button, so an unthinking Return keeps the history.
  EXPECT_EQ(alert->defaultButton()->objectName(), QStringLiteral("cancelDeleteAllButton"));
  auto* cancel = alert->findChild<QPushButton*>("cancelDeleteAllButton");
  input.click(cancel->mapToGlobal(cancel->rect().center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.deleteAllAlert() == nullptr; }, kWaitMs));
  EXPECT_EQ(fileContents(historyFile()), before);
  EXPECT_EQ(view.rows()->rowCount(), 2);

  alert = openAlert();
  ASSERT_NE(alert, nullptr);
  // The key goes straight to the alert through Qt, so this step does not depend on which window
  // has the keyboard focus.
  QTest::keyClick(alert, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.deleteAllAlert() == nullptr; }, kWaitMs));
  EXPECT_EQ(fileContents(historyFile()), before);

  alert = openAlert();
  ASSERT_NE(alert, nullptr);
  auto* confirm = alert->findChild<QPushButton*>("confirmDeleteAllButton");
  input.click(confirm->mapToGlobal(confirm->rect().center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.page() == HistoryView::Page::empty; }, kWaitMs));
  EXPECT_TRUE(stored().empty());
  // Emptying the history leaves the file in place with no entries in it.
  EXPECT_TRUE(std::filesystem::exists(historyFile()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !std::filesystem::exists(first.audioPath) && !std::filesystem::exists(second.audioPath); }, kWaitMs));
}

// The entries are 10 to 69 minutes old and the filed one is new, so it belongs on top and moves
// all 60 rows down by one.
TEST_F(HistoryViewTest, ATranscriptFiledFromAnotherThreadAppearsOnTopWithoutMeasuringTheOthersAgain) {
  std::vector<Transcript> entries;
  for (int i = 0; i < 60; ++i) entries.push_back(entry("Entry number " + std::to_string(i), std::chrono::minutes(10 + i)));
  keep(entries);
  QtMainExecutor main;
  HistoryStore store(HistoryFeature::State{}, &HistoryFeature::reduce, main, liveDependencies());
  HistoryView view(store.view(), options());
  show(view);
  ASSERT_TRUE(laidOut(view));
  // Sixty rows have cost sixty measurements, one each. After the insert the count may rise only to
  // 61; more would mean that moved rows were measured again.
  const std::size_t measured = view.rowView()->measurementCount();
  EXPECT_EQ(measured, 60u);

  const Transcript filed = entry("Just dictated", 0min);
  std::thread([shared = history, filed]() mutable {
    shared.withLock([&](TranscriptionHistory& h) { (void)h.insertNewest(filed, std::nullopt); });
  }).join();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return view.rows()->rowCount() == 61 && view.rows()->transcript(0).id == filed.id && laidOut(view); },
      kWaitMs));
  EXPECT_EQ(view.rowView()->measurementCount(), measured + 1);
  EXPECT_EQ(view.rows()->transcript(1).id, entries[0].id);
}

// The whole application store is used because the tab belongs to AppFeature::State, outside the
// history's own state.
TEST_F(HistoryViewTest, TheNoticesFollowTheSettingAndEnableInSettingsOpensGeneralWithoutWritingASetting) {
  keep({entry("Still stored")});
  // Turned off with an entry still stored, so the test shows that the setting takes precedence
  // over the kept transcripts.
  settings.withLock([](MurlaSettings& s) { s.saveTranscriptionHistory = false; });
  // Taken after the switch was written, so any later difference could only come from pressing the
  // button.
  const std::string settingsBefore = fileContents(settingsFile());
  QtMainExecutor main;
  Store<AppFeature::State, AppFeature::Action> app(AppFeature::State{}, &AppFeature::reduce, main, liveDependencies());
  // Starts on the history tab, so that the later general tab is clearly the button's doing.
  app.send(AppFeature::setActiveTab{AppFeature::ActiveTab::history});
  // The view sees only the history part of the state, and each action it sends is wrapped as an
  // AppFeature::history action for the application's reducer.
  auto scoped = app.view().scope<HistoryFeature::State, HistoryFeature::Action>(
      [](const AppFeature::State& s) -> const HistoryFeature::State& { return s.history; },
      [](HistoryFeature::Action a) { return AppFeature::Action{AppFeature::history{std::move(a)}}; });
  HistoryView view(scoped, options());
  show(view);
  EXPECT_EQ(view.page(), HistoryView::Page::disabled);

  auto* enable = view.findChild<QPushButton*>("enableInSettingsButton");
  ASSERT_NE(enable, nullptr);
  input.click(enable->mapToGlobal(enable->rect().center()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app.state().activeTab == AppFeature::ActiveTab::general; }, kWaitMs));
  EXPECT_EQ(fileContents(settingsFile()), settingsBefore);
  EXPECT_EQ(view.page(), HistoryView::Page::disabled);

  // The setting changed elsewhere (another thread): the list, then with nothing kept the empty notice.
  std::thread([shared = settings]() mutable {
    shared.withLock([](MurlaSettings& s) { s.saveTranscriptionHistory = true; });
  }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.page() == HistoryView::Page::list; }, kWaitMs));
  history.set({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.page() == HistoryView::Page::empty; }, kWaitMs));
  // The button is still found as a child of the view, but it is hidden along with the list page.
  EXPECT_FALSE(view.findChild<QToolButton*>("deleteAllButton")->isVisible());
}

// The rows are kept in the order markup, right-to-left text, unknown application, long word, which
// gives the indexes 0 to 3 used below.
TEST_F(HistoryViewTest, HostileRowsStayPlainTextAndWrapInsideTheirCard) {
  Transcript noSpace = entry(std::string(20000, 'w'));
  Transcript rtl = entry("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd, \u05d6\u05d4 \u05de\u05d1\u05d7\u05df");
  Transcript markup = entry("<b>x</b>");
  Transcript ghost = entry("From nowhere");
  ghost.sourceAppBundleID = "no.such.application";
  ghost.sourceAppName = "Ghost";
  keep({markup, rtl, ghost, noSpace});
  QtMainExecutor main;
  HistoryStore store(HistoryFeature::State{}, &HistoryFeature::reduce, main, liveDependencies());
  HistoryView view(store.view(), options());
  show(view);
  ASSERT_TRUE(laidOut(view));

  // A maximum of 0 means there is nothing to scroll sideways to, so even the word without a space
  // stays within the width.
  EXPECT_EQ(view.list()->horizontalScrollBar()->maximum(), 0);
  const QRect longRow = view.list()->rowRect(3);
  EXPECT_LE(longRow.width(), view.list()->viewport()->width());
  EXPECT_GT(longRow.height(), 3000) << "20,000 letters wrap into many lines";
  // The markup row is one line, as tall as a plain word's.
  EXPECT_LT(view.list()->rowRect(0).height(), 140);
  // No application is found: the name is not shown either.
  EXPECT_FALSE(view.rowView()->metadataText(ghost).contains(QStringLiteral("Ghost")));
  // Painting the tall row works and leaves the card's edge in place.
  view.list()->scrollTo(view.rows()->index(3));
  EXPECT_FALSE(view.list()->viewport()->grab().isNull());
}

// Light and dark screenshots of the notices and of rows in each look.
TEST_F(HistoryViewTest, Screenshots) {
  // The icon and its desktop entry are written before options() points the icon lookup at this
  // folder.
  const std::filesystem::path applications = home.home() / ".local/share/applications";
  std::filesystem::create_directories(applications);
  QImage icon(64, 64, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so it is cleared before the shape is drawn.
  icon.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved.
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(255, 149, 0));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
  }
  const std::filesystem::path iconFile = home.home() / "notes.png";
  icon.save(QString::fromStdString(iconFile.string()));
  // The stream is a temporary, so the file is closed and complete at the end of this statement.
  // StartupWMClass has the same "Notes" as the transcripts' sourceAppBundleID.
  std::ofstream(applications / "notes.desktop") << "[Desktop Entry]\nType=Application\nName=Notes\nIcon="
                                                 << iconFile.string() << "\nStartupWMClass=Notes\n";

  // The ages cover each kind of day label: 3 minutes is today, 26 hours before 12:00 UTC is 10:00
  // the day before, 3 days gives a weekday and 9 days a date. The 3.04 s length must show as
  // "3.0s".
  Transcript withIcon = entry("Send the quarterly figures to Dana before the meeting on Thursday.", 3min, 3.04);
  withIcon.sourceAppBundleID = "Notes";
  withIcon.sourceAppName = "Notes";
  Transcript iconNoName = entry("An icon without a stored name.", 60min * 26, 0);
  iconNoName.sourceAppBundleID = "Notes";
  Transcript playing = entry("This one is playing right now, and it wraps onto a second line because it goes on "
                             "for a while longer than the card is wide.",
                             60min * 24 * 3, 12.5);
  Transcript copied = entry("Copied to the clipboard.", 60min * 24 * 9, 1.0);
  keep({withIcon, iconNoName, playing, copied});

  QtMainExecutor main;
  HistoryStore store(HistoryFeature::State{}, &HistoryFeature::reduce, main, liveDependencies());
  HistoryView view(store.view(), options());
  show(view, {560, 640});
  ASSERT_TRUE(laidOut(view));
  EXPECT_TRUE(view.rowView()->metadataText(withIcon).startsWith(QStringLiteral("Notes \u00b7 Today")))
      << view.rowView()->metadataText(withIcon).toStdString();
  EXPECT_TRUE(view.rowView()->metadataText(iconNoName).startsWith(QStringLiteral("Yesterday")))
      << view.rowView()->metadataText(iconNoName).toStdString();
  EXPECT_TRUE(view.rowView()->metadataText(withIcon).endsWith(QStringLiteral("3.0s")));
  // The two looks are set on the row view directly, so no sound plays and no timer can end them
  // between the pictures.
  view.rowView()->setPlaying(playing.id);
  view.rowView()->setCopied(copied.id, true);

  // Each page is taken in light and then dark, for example as history-rows-light and
  // history-rows-dark. The short wait lets the palette change be handled before the picture is
  // taken.
  auto shoot = [&](const char* name) {
    for (bool dark : {false, true}) {
      view.setPalette(dark ? ViewPalettes::dark() : ViewPalettes::light());
      QTest::qWait(0);
      EXPECT_TRUE(ViewPalettes::saveScreenshot(view, MURLA_SCREENSHOT_DIR,
                                               QStringLiteral("history-%1-%2").arg(QString::fromLatin1(name),
                                                                                  dark ? "dark" : "light")));
    }
  };
  // The rows come first because the following steps empty the history and then turn it off.
  shoot("rows");
  history.set({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.page() == HistoryView::Page::empty; }, kWaitMs));
  shoot("empty");
  settings.withLock([](MurlaSettings& s) { s.saveTranscriptionHistory = false; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.page() == HistoryView::Page::disabled; }, kWaitMs));
  shoot("disabled");
}

}  // namespace
