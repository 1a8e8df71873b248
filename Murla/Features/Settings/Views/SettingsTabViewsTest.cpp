/*
 * Builds the settings tabs over a test store and inspects the widgets that result: which sections
 * show, where row glyphs stand, how tall model cards become and what showing a tab leaves on disk.
 * A test first puts values into the store or into the files, then constructs a tab from the
 * store's view, and later edits reach that open tab through the same store. The store's list of
 * sent actions shows whether a tab acted by itself. Geometry is read only after the tab has been
 * shown and its pending layout work has run. The file test writes its files before the store
 * exists and compares their bytes once the tabs have been shown.
 */
#include "Murla/Features/Settings/Views/SettingsTabViews.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Murla/Features/Settings/ModelDownload/CuratedModels.h"
#include "Murla/Features/Settings/ModelDownload/Views/CuratedList.h"
#include "Murla/Features/Settings/RefineModelDownload/Views/RefineCuratedList.h"
#include "Murla/Features/Settings/Views/AccessibilityCoachMarkController.h"
#include "Murla/Features/Settings/Views/TranscriptionSectionViews.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "MurlaCore/Storage/StorageLocations.h"
#include "TestSupport/SettingsViewTestStore.h"
#include "TestSupport/TestClock.h"
#include "TestSupport/TestStack.h"

namespace {
using F = SettingsFeature;
using S = PermissionStatus;

// Keeps the order of the sections, so comparing the result with an expected list checks their
// arrangement as well as their presence.
std::vector<std::string> names(const std::vector<QWidget*>& sections) {
  std::vector<std::string> found;
  for (QWidget* section : sections) found.push_back(section->objectName().toStdString());
  return found;
}

// The file once every change made so far is written.
std::string fileBytes(const std::filesystem::path& path) {
  // Settings are written in the background, so a change may still be waiting here. Without the
  // flush an unwanted write could land after the read and the comparison would miss it.
  Storage::FileWriter::flushAll();
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// White text on dark surfaces. Placeholder text has alpha 140 of 255, about 55 percent, and
// disabled text 90 of 255, about 35 percent.
QPalette darkPalette() {
  QPalette p;
  p.setColor(QPalette::Window, Color::darkBackground());
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Base, Color::darkSurface());
  p.setColor(QPalette::AlternateBase, Color::darkSurfaceRaised());
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::Button, Color::darkSurfaceRaised());
  p.setColor(QPalette::ButtonText, Qt::white);
  p.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 140));
  p.setColor(QPalette::Highlight, Color::brandPurple());
  p.setColor(QPalette::HighlightedText, Qt::white);
  // Setting a role without a group sets it for all groups, so the disabled colours have to come
  // after the general ones or they would be overwritten with plain white.
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 255, 255, 90));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(255, 255, 255, 90));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 90));
  return p;
}

class SettingsTabsTest : public SettingsViewTest {};

TEST_F(SettingsTabsTest, GeneralTabLeavesOutPermissionsOnlyWhenAllAreGranted) {
  SettingsViewTestStore settings;
  struct Row {
    S mic, acc, input;
    std::vector<std::string> sections;
  };
  // Shared by three rows, in which one permission at a time is missing. Denied and not yet
  // determined count alike: both bring the Permissions section back on top.
  const std::vector<std::string> withPermissions{"permissionsSection", "generalSection", "soundSection",
                                                 "historySection"};
  for (const Row& row : std::vector<Row>{
           {S::granted, S::granted, S::granted, {"generalSection", "soundSection", "historySection"}},
           {S::granted, S::denied, S::granted, withPermissions},
           {S::notDetermined, S::granted, S::granted, withPermissions},
           {S::granted, S::granted, S::notDetermined, withPermissions}}) {
    GeneralSettingsView tab(settings.store.view(), row.mic, row.acc, row.input);
    EXPECT_EQ(names(tab.visibleSections()), row.sections);
  }
  // The tabs were built but never shown, and building them sends nothing.
  EXPECT_TRUE(settings.sent.empty());
}

// A row's glyph stands at the middle of the row's first line: its toggle, its picker, its text.
TEST_F(SettingsTabsTest, RowGlyphsStandAtTheMiddleOfTheirFirstLine) {
  SettingsViewTestStore settings;
  GeneralSettingsView tab(settings.store.view(), S::granted, S::granted, S::granted);
  tab.resize(640, 900);
  tab.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
  // Runs the layout requests still queued for any widget, so the positions measured below are
  // final ones.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Counts the rows really measured. The loop skips hidden icons and rows without a control, and
  // could otherwise pass without having compared anything.
  int checked = 0;
  for (QLabel* icon : tab.findChildren<QLabel*>("rowIcon")) {
    if (!icon->isVisible()) continue;
    QWidget* row = icon->parentWidget();
    // The top-most control or text of the row's content.
    QWidget* first = nullptr;
    // Measured in the row's own coordinates, like the other positions below, because the search
    // also finds controls nested deeper in the row.
    int firstTop = 0;
    for (QWidget* child : row->findChildren<QWidget*>()) {
      if (child == icon || !child->isVisible() || child->height() == 0) continue;
      // Plain containers are left out: one may begin above the control it holds and would be taken
      // for the first line. Labels without text are left out as well.
      const bool control = qobject_cast<QAbstractButton*>(child) || qobject_cast<QComboBox*>(child) ||
                           qobject_cast<QSlider*>(child) ||
                           (qobject_cast<QLabel*>(child) && !qobject_cast<QLabel*>(child)->text().isEmpty());
      if (!control) continue;
      const int top = child->mapTo(row, QPoint(0, 0)).y();
      if (!first || top < firstTop) {
        first = child;
        firstTop = top;
      }
    }
    if (!first) continue;
    const int firstMiddle = firstTop + first->height() / 2;
    // A wrapped label may be several lines tall, so its own middle is not that of its first line.
    // With its top at 4, a height of 48 and a font height of 16, the first line's middle is 4 + 8
    // = 12, while the label's is 28.
    const bool wrapped = qobject_cast<QLabel*>(first) && qobject_cast<QLabel*>(first)->wordWrap();
    const int lineMiddle = wrapped ? firstTop + first->fontMetrics().height() / 2 : firstMiddle;
    const int iconMiddle = icon->mapTo(row, icon->rect().center()).y();
    // The tolerance takes up integer rounding: the centre of a 20 pixel high rectangle is 9, while
    // half its height is 10.
    EXPECT_NEAR(iconMiddle, lineMiddle, 2) << first->metaObject()->className() << " "
                                           << first->objectName().toStdString();
    ++checked;
  }
  EXPECT_GT(checked, 3);
}

TEST_F(SettingsTabsTest, TranscriptionTabSectionsByModelAndMicrophone) {
  SettingsViewTestStore settings;
  struct Row {
    const char* model;
    S mic;
    std::vector<std::string> sections;
  };
  // The language section goes away for the two lower-case TDT names. It stays for the flash model,
  // for no model at all and for the capitalised name, so the match is case-sensitive. Denied and
  // not yet determined access both hide the microphone section.
  const std::vector<Row> rows{
      {"parakeet-tdt-0.6b-v3-coreml", S::granted, {"modelSection", "microphoneSection", "transcriptPreviewSection"}},
      {"parakeet-tdt-0.6b-v2-coreml", S::denied, {"modelSection", "transcriptPreviewSection"}},
      {"parakeet-flash", S::granted,
       {"modelSection", "languageSection", "microphoneSection", "transcriptPreviewSection"}},
      {"", S::notDetermined, {"modelSection", "languageSection", "transcriptPreviewSection"}},
      {"Parakeet-TDT-0.6b-v3-coreml", S::denied, {"modelSection", "languageSection", "transcriptPreviewSection"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    settings.editSettings([&](MurlaSettings& s) { s.selectedModel = row.model; });
    TranscriptionSettingsView tab(settings.store.view(), row.mic);
    EXPECT_EQ(names(tab.visibleSections()), row.sections);
  }
  // A change of the model while the tab is open shows or hides the language picker at once.
  TranscriptionSettingsView tab(settings.store.view(), S::granted);
  // The store still holds the capitalised name from the last row, so the tab opened with the
  // language section and this edit has to take it away.
  settings.editSettings([](MurlaSettings& s) { s.selectedModel = "parakeet-tdt-0.6b-v2-coreml"; });
  QCoreApplication::processEvents();
  EXPECT_EQ(names(tab.visibleSections()),
            (std::vector<std::string>{"modelSection", "microphoneSection", "transcriptPreviewSection"}));
  // The model section's highlight follows the state exactly.
  auto* model = tab.findChild<ModelSectionView*>("modelSection");
  EXPECT_FALSE(model->shouldFlash());
  // No events are processed between the change and the check: the highlight has to follow within
  // the call that sets the state.
  settings.set(&F::State::shouldFlashModelSection, true);
  EXPECT_TRUE(model->shouldFlash());
  settings.set(&F::State::shouldFlashModelSection, false);
  EXPECT_FALSE(model->shouldFlash());
  EXPECT_TRUE(settings.sent.empty());
}

// The model cards in the Transcription tab at the settings window's widths, narrowed and widened: the
// model panel is capped in width, and each card gets the height its lines need at the panel's own width,
// so a badge put under its name is never cut off.
TEST_F(SettingsTabsTest, ModelCardsGetTheirHeightAtEveryWidth) {
  SettingsViewTestStore settings;
  // Copies the present download state and replaces just its catalogue, so the other fields keep
  // their values.
  ModelDownloadFeature::State models = settings.store.state().modelDownload;
  models.curatedModels = CuratedModels::catalog();
  settings.set(&F::State::modelDownload, models);
  TranscriptionSettingsView tab(settings.store.view(), S::granted);
  tab.resize(440, 500);
  tab.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
  auto* list = tab.findChild<ModelSectionView*>("modelSection")->findChild<CuratedList*>("curatedList");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->cards().size(), 2u);
  // The tab starts at 440, is widened, narrowed in two steps and widened again. The second 900
  // would show a card that kept the greater height it needed at 440.
  for (int width : {900, 700, 440, 900}) {
    SCOPED_TRACE(width);
    tab.resize(width, 500);
    // The window system answers a resize later, so wait for it first, then run the layout requests
    // it caused, then whatever those have queued.
    QTest::qWait(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    for (ModelCardView* card : list->cards()) {
      SCOPED_TRACE(card->card().displayName.toStdString());
      // The layout's total height includes its margins. Equality rules out both a card cut off and
      // one stretched to fill spare room.
      EXPECT_EQ(card->height(), card->layout()->totalHeightForWidth(card->width())) << "squeezed or stretched";
    }
  }
}

// Opening every tab with unusual stored values writes neither the settings nor the history; the
// screenshots show each tab in both appearances.
TEST_F(SettingsTabsTest, VisitingEveryTabLeavesTheSettingsFileAsItWas) {
  MURLA_REQUIRE_DISPLAY();
  const auto file = Storage::appSupportFileURL(settingsFileName);
  const auto historyFile = Storage::appSupportFileURL(historyFileName);
  const auto recording = file.parent_path() / "kept.wav";
  const QString shots = QStringLiteral(MURLA_SCREENSHOT_DIR);
  QDir().mkpath(shots);
  // The palette belongs to the whole application. The light one is kept here for the first round
  // and for restoring at the end.
  const QPalette light = QApplication::style()->standardPalette();
  int round = 0;
  // The first round runs in light colours with history saving on, the second in dark colours with
  // it off.
  for (double volume : {0.35, 0.0125}) {
    {
      // The language, the microphone and the history maximum are values their pickers do not list.
      // A control that corrected such a value while being drawn would change the file.
      MurlaSettings stored;
      stored.soundEffectsVolume = volume;
      stored.refine.temperature = 0.23;
      stored.refine.isEnabled = true;
      stored.outputLanguage = "xx";
      stored.selectedMicrophoneID = "alsa_input.unplugged";
      stored.selectedModel = "apple-speech";
      stored.hasCompletedModelBootstrap = true;  // else the model list's first answer picks a model
      // A maximum the picker does not offer, and history saving off with transcripts still kept: drawn
      // wrongly, its toggle would turn saving off once more and delete them.
      stored.maxHistoryEntries = 75;
      // True for 0.35 and false for 0.0125.
      stored.saveTranscriptionHistory = volume > 0.1;
      stored.hotkey = HotKey{std::nullopt, {{Modifier::Kind::option, Modifier::Side::left}, Modifier::fn}};
      std::filesystem::create_directories(file.parent_path());
      // Written directly, not through the store. The temporary stream closes at the end of the
      // statement, so the file is complete before it is read back.
      std::ofstream(file, std::ios::binary) << stored.toJSON().dump(2);
      // One transcript with a recording on disk, so deleting the history would show both in the
      // history file and in the missing recording.
      TranscriptionHistory kept;
      Transcript transcript;
      transcript.text = "kept";
      transcript.audioPath = recording;
      kept.history.push_back(transcript);
      std::ofstream(historyFile, std::ios::binary) << kept.toJSON().dump(2);
      std::ofstream(recording, std::ios::binary) << "RIFF";
    }
    const std::string before = fileBytes(file);
    const std::string historyBefore = fileBytes(historyFile);
    SharedRegistry::Scope fresh;  // the settings are read from the file anew
    SettingsViewTestStore settings;
    settings.set(&F::State::languages, std::vector<Language>{{std::nullopt, "Auto-detect"}, {"en", "English"}});
    settings.set(&F::State::availableInputDevices, std::vector<AudioInputDevice>{{"alsa_input.usb", "USB Mic"}});
    // False in the first round and true in the second.
    const bool dark = round++ == 1;
    QApplication::setPalette(dark ? darkPalette() : light);

    // Declared after the store, so the tabs are destroyed before the store they were built on.
    std::vector<std::pair<const char*, std::unique_ptr<QWidget>>> tabs;
    tabs.emplace_back("general", std::make_unique<GeneralSettingsView>(settings.store.view(), S::granted, S::denied,
                                                                       S::notDetermined));
    tabs.emplace_back("transcription", std::make_unique<TranscriptionSettingsView>(settings.store.view(), S::granted));
    tabs.emplace_back("shortcuts", std::make_unique<ShortcutsSettingsView>(settings.store.view()));
    tabs.emplace_back("refine", std::make_unique<RefineTabView>(settings.store.view()));
    for (auto& [name, tab] : tabs) {
      tab->resize(700, 1100);
      tab->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
      ASSERT_TRUE(QTest::qWaitFor([&] { return !settings.store.state().modelDownload.isLoadingModels; }, 5000));
      QTest::qWait(50);
      // The cast of a null pointer gives null, so a tab without this list goes straight on to its
      // screenshot.
      if (auto* list = dynamic_cast<RefineCuratedList*>(tab->findChild<QWidget*>("refineCuratedList"))) {
        // Its catalogue arrives from an effect.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !list->cards().empty(); }, 20'000));
      }
      tab->grab().save(shots + "/settings-" + name + (dark ? "-dark" : "-light") + ".png");
      tab->hide();
    }
    QCoreApplication::processEvents();
    // The model panel and the refine model list ask for their lists when shown (their answers may not write
    // the file either); nothing else is sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settings.store.state().modelDownload.isLoadingModels; }, 5000));
    ASSERT_FALSE(settings.sent.empty());
    // The General tab was shown first, so the model panel's request being the first action also
    // means that the General tab sent nothing.
    EXPECT_EQ(settings.sent.front(), F::Action(F::modelDownload{ModelDownloadFeature::fetchModels{}}));
    EXPECT_FALSE(settings.sentOf<F::refineModelDownload>().empty());
    EXPECT_TRUE(settings.sentBesidesListLoads().empty()) << "showing a tab sends no other action";
    EXPECT_EQ(fileBytes(file), before) << "volume " << volume;
    EXPECT_EQ(fileBytes(historyFile), historyBefore) << "volume " << volume;
    EXPECT_TRUE(std::filesystem::exists(recording));
  }

  // The coaching panel is dark in both appearances.
  for (bool dark : {false, true}) {
    // The palette changes while the panel is meant to keep its look, so the two pictures should
    // match.
    QApplication::setPalette(dark ? darkPalette() : light);
    TestClock clock;
    AccessibilityCoachMarkController coach({[] { return false; }, [] { return std::chrono::steady_clock::now(); },
                                            clock.record().sleep});
    coach.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(coach.panel()));
    coach.panel()->grab().save(shots + "/coaching-panel" + (dark ? "-dark" : "-light") + ".png");
  }
  // The loop ends in dark colours, which later tests in the same process would otherwise inherit.
  QApplication::setPalette(light);
}

}  // namespace
