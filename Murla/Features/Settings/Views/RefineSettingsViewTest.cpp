/*
 * Tests the section against a test store, in both directions. Changes to the stored settings or to
 * the feature state must show up in the widgets, and clicks and key presses must arrive as the
 * right actions in the list of sent ones. Most tests set up the settings first, then create and
 * show the view, since a widget's isVisible() is false until its window is shown. Merely
 * displaying state must send nothing, which several tests check through that list.
 */
#include "Murla/Features/Settings/Views/RefineSettingsView.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QTest>

#include "Murla/Features/Settings/ModelCards/ModelCardView.h"
#include "Murla/Features/Settings/RefineModelDownload/Views/RefineCuratedList.h"
#include "MurlaCore/Models/RefineModelCatalog.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Storage/StorageLocations.h"
#include "TestSupport/SettingsFile.h"
#include "TestSupport/SettingsViewTestStore.h"

namespace {
using F = SettingsFeature;

class RefineSettingsViewTest : public SettingsViewStoreTest {
 protected:
  // Edits only the refine part of the stored settings and leaves the rest as it is. It works
  // before a view exists and also afterwards, when the view follows the change.
  void refine(std::function<void(RefineSettings&)> change) {
    settings.editSettings([&](MurlaSettings& s) { change(s.refine); });
  }
};

// One view goes through all four combinations in turn, so rows must also hide again after having
// been shown. The order matters for the load count below: the list appears in the third case and
// is hidden in the fourth.
TEST_F(RefineSettingsViewTest, RowsAndFooterFollowTheSwitchAndTheRuntime) {
  RefineSettingsView view(settings.store.view());
  view.show();
  struct Row {
    // The first two members are the input, the others the expected visibility. The hint is
    // expected in bundled mode because no model has been downloaded at this point.
    bool enabled;
    RefineRuntimeMode mode;
    bool hint, list, endpoint, model, temperature;
    const char* footerStart;
  };
  for (const Row& row : std::vector<Row>{
           {false, RefineRuntimeMode::bundled, false, false, false, false, false, ""},
           {false, RefineRuntimeMode::ollama, false, false, false, false, false, ""},
           {true, RefineRuntimeMode::bundled, true, true, false, false, true, "Bundled mode runs the refine model "
                                                                               "directly inside Murla on this computer."},
           {true, RefineRuntimeMode::ollama, false, false, true, true, true, "Ollama mode talks to a local Ollama server."},
       }) {
    SCOPED_TRACE(testing::Message() << row.enabled << " " << rawValue(row.mode));
    refine([&](RefineSettings& r) {
      r.isEnabled = row.enabled;
      r.runtimeMode = row.mode;
    });
    EXPECT_TRUE(view.enableToggle()->isVisible());
    EXPECT_EQ(view.findChild<QWidget*>("refineDownloadHint")->isVisible(), row.hint);
    EXPECT_EQ(view.refineModelListSlot()->isVisible(), row.list);
    EXPECT_EQ(view.endpointField()->isVisible(), row.endpoint);
    EXPECT_EQ(view.modelField()->isVisible(), row.model);
    EXPECT_EQ(view.temperatureSlider()->isVisible(), row.temperature);
    EXPECT_EQ(view.footer()->isVisible(), row.enabled);
    // With Refine off the footer is hidden, so its text is not compared.
    if (row.enabled) {
      EXPECT_TRUE(view.footer()->text().startsWith(row.footerStart)) << view.footer()->text().toStdString();
    }
  }
  // Rendering must not echo values back as edits; only the list's own loading is allowed.
  EXPECT_TRUE(settings.sentBesidesListLoads().empty());
  // The list appeared once (in-process runtime, Refine on) and loaded its catalogue then; later renders,
  // with the list's row hidden, never show it for a moment.
  auto loads = [&] {
    int n = 0;
    // Counts the list's task actions, ignoring its others: holds_alternative adds 1 for a match
    // and 0 otherwise.
    for (const auto& a : settings.sentOf<F::refineModelDownload>())
      n += std::holds_alternative<RefineModelDownloadFeature::task>(a.action);
    return n;
  };
  EXPECT_EQ(loads(), 1);
  // Two unrelated changes, each causing a render while the Ollama runtime is still chosen. Events
  // are processed so that a load caused by a brief showing of the list would be counted.
  refine([](RefineSettings& r) { r.temperature = 0.5; });
  settings.set(&F::State::availableRefineModels, std::vector<std::string>{"gemma"});
  QCoreApplication::processEvents();
  EXPECT_EQ(loads(), 1);
}

TEST_F(RefineSettingsViewTest, TheModelListShowsTheCatalogueAndChoosesThroughTheSettings) {
  refine([](RefineSettings& r) { r.isEnabled = true; });
  RefineSettingsView view(settings.store.view());
  view.resize(700, 1100);
  view.show();
  auto* list = dynamic_cast<RefineCuratedList*>(view.refineModelListSlot()->findChild<QWidget*>("refineCuratedList"));
  ASSERT_NE(list, nullptr);
  const auto& catalogue = RefineModelCatalog::all();
  // The cards arrive some time after the view is shown, so the test waits for the full number. It
  // asserts because the lines below look up a card by its repo.
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->cards().size() == catalogue.size(); }, 20'000));
  const std::string repo = catalogue.front().huggingFaceRepo;
  EXPECT_FALSE(list->card(repo)->card().isSelected);
  QTest::mouseClick(list->card(repo), Qt::LeftButton, {}, QPoint(30, 10));
  EXPECT_TRUE(list->card(repo)->card().isSelected);
  // The card shows the selection at once, but the settings file is written later, so the file is
  // polled until it holds the chosen model.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return settingsOnDisk(*Storage::appSupportFolder()).refine.bundledModelID == repo; }, 20'000));
}

// At the settings window's page width (and narrower), each card's summary gets the height its lines need.
TEST_F(RefineSettingsViewTest, CardSummariesHaveTheRoomTheirLinesNeed) {
  refine([](RefineSettings& r) { r.isEnabled = true; });
  RefineSettingsView view(settings.store.view());
  view.show();
  auto* list = dynamic_cast<RefineCuratedList*>(view.refineModelListSlot()->findChild<QWidget*>("refineCuratedList"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return list->cards().size() == RefineModelCatalog::all().size(); }, 20'000));
  for (int width : {480, 440, 400}) {
    SCOPED_TRACE(width);
    // heightForWidth gives -1 when a widget's height does not depend on its width; the fixed
    // height covers that case.
    view.resize(width, view.heightForWidth(width) > 0 ? view.heightForWidth(width) : 1400);
    // Layouts are recalculated through posted events. They are delivered here so that the sizes
    // measured below belong to the new width.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    for (ModelCardView* card : list->cards()) {
      QLabel* summary = card->summaryLabel();
      // A hidden summary is not laid out, so its size says nothing.
      if (!summary->isVisible()) continue;
      // heightForWidth is the height the wrapped text needs at the label's actual width; anything
      // less would cut off lines.
      EXPECT_GE(summary->height(), summary->heightForWidth(summary->width())) << card->nameLabel()->text().toStdString();
      const QRect inCard(summary->mapTo(card, QPoint(0, 0)), summary->size());
      // The summary's rectangle is converted to the card's coordinates and must end at least 4
      // pixels above the card's lower edge. In a card 100 pixels high, whose last row is 99, that
      // means 95 or less.
      EXPECT_LE(inCard.bottom(), card->rect().bottom() - 4) << card->nameLabel()->text().toStdString();
    }
  }
}

TEST_F(RefineSettingsViewTest, DownloadHintHidesWhileDownloadingOrOnceAModelIsThere) {
  refine([](RefineSettings& r) { r.isEnabled = true; });
  RefineSettingsView view(settings.store.view());
  view.show();
  auto* hint = view.findChild<QWidget*>("refineDownloadHint");
  EXPECT_TRUE(hint->isVisible());
  // A local copy of the download state, changed one field at a time and put back whole.
  auto downloads = settings.store.state().refineModelDownload;
  downloads.isDownloading = true;
  settings.set(&F::State::refineModelDownload, downloads);
  EXPECT_FALSE(hint->isVisible());
  // Reset first, so that the next check shows a downloaded model hides the hint by itself.
  downloads.isDownloading = false;
  downloads.downloadedRepos = {"some/repo"};
  settings.set(&F::State::refineModelDownload, downloads);
  EXPECT_FALSE(hint->isVisible());
}

TEST_F(RefineSettingsViewTest, ConnectionStatusByTestState) {
  refine([](RefineSettings& r) {
    r.isEnabled = true;
    r.runtimeMode = RefineRuntimeMode::ollama;
  });
  RefineSettingsView view(settings.store.view());
  view.show();
  struct Row {
    F::RefineConnectionState state;
    bool buttonEnabled;
    const char* status;
  };
  // The unknown state comes last, so that the text of an earlier result has to disappear.
  for (const Row& row : std::vector<Row>{{F::RefineConnectionState::testing, false, "Testing\u2026"},
                                         {F::RefineConnectionState::ok, true, "Connected"},
                                         {F::RefineConnectionState::failed, true, "Unreachable"},
                                         {F::RefineConnectionState::unknown, true, ""}}) {
    SCOPED_TRACE(row.status);
    settings.set(&F::State::refineConnectionState, row.state);
    EXPECT_EQ(view.testButton()->isEnabled(), row.buttonEnabled);
    EXPECT_EQ(view.testButton()->text().isEmpty(), !row.buttonEnabled) << "the label gives way to the indicator";
    EXPECT_EQ(view.testButton()->findChild<QProgressBar*>()->isVisible(), !row.buttonEnabled);
    // A hidden label counts as an empty text, which is what the unknown state expects.
    EXPECT_EQ(view.connectionStatus()->isVisible() ? view.connectionStatus()->text() : QString(),
              QString::fromUtf8(row.status));
  }
}

TEST_F(RefineSettingsViewTest, ModelPickerAlwaysHoldsTheStoredName) {
  refine([](RefineSettings& r) {
    r.isEnabled = true;
    r.runtimeMode = RefineRuntimeMode::ollama;
    r.model = "custom:7b";
  });
  RefineSettingsView view(settings.store.view());
  view.show();
  EXPECT_TRUE(view.modelField()->isVisible());
  EXPECT_EQ(view.modelField()->text(), "custom:7b");
  // The list does not contain the stored "custom:7b". The picker must replace the field and hold
  // three entries, the two listed ones and the stored one at index 2.
  settings.set(&F::State::availableRefineModels, std::vector<std::string>{"gemma4:e4b", "llama3:8b"});
  EXPECT_FALSE(view.modelField()->isVisible());
  ASSERT_TRUE(view.modelPicker()->isVisible());
  ASSERT_EQ(view.modelPicker()->count(), 3);
  EXPECT_EQ(view.modelPicker()->itemText(2), "custom:7b");
  EXPECT_EQ(view.modelPicker()->currentText(), "custom:7b");
  // Raises the signal that a user's choice of the second entry would raise; changing the current
  // index from code would not send anything.
  view.modelPicker()->activated(1);
  settings.set(&F::State::refineModelsError, std::optional<std::string>("Could not connect to the server"));
  EXPECT_TRUE(view.modelsError()->isVisible());
  // A long reason is shown whole, on as many lines as it needs within the section.
  const std::string reason = "Failed to load models from http://gpu.lan:11434/api/tags: the server closed the "
                             "connection after 30000 ms without sending a response (connection reset by peer)";
  settings.set(&F::State::refineModelsError, std::optional<std::string>(reason));
  // A width too small for the long reason on one line, so the label has to wrap.
  view.resize(560, view.heightForWidth(560) > 0 ? view.heightForWidth(560) : view.sizeHint().height());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QLabel* error = view.modelsError();
  EXPECT_EQ(error->text().toStdString(), reason);
  // The label must stay within its parent's right edge and be tall enough for all of its wrapped
  // lines.
  EXPECT_LE(error->geometry().right(), error->parentWidget()->rect().right());
  EXPECT_GE(error->height(), error->heightForWidth(error->width()));
  // The choice in the picker is the only action; showing the list and the errors added none.
  ASSERT_EQ(settings.sent.size(), 1u);
  EXPECT_EQ(settings.sent[0], F::Action(F::setRefineModel{"llama3:8b"}));
}

TEST_F(RefineSettingsViewTest, OllamaFooterSaysWhereTranscriptsGo) {
  struct Row {
    const char* endpoint;
    const char* sentence;
  };
  const char* local = "Ollama mode talks to a local Ollama server. Nothing leaves your machine.";
  // The fourth endpoint only begins like a loopback address. It is a host name of its own, so
  // comparing the start of the text would wrongly call it local.
  for (const Row& row : std::vector<Row>{
           {"http://127.0.0.1:11434", local},
           {"http://localhost:11434", local},
           {"http://[::1]:11434", local},
           {"http://127.0.0.1.example:11434",
            "Ollama mode talks to the Ollama server at 127.0.0.1.example: transcripts are sent there."},
           {"https://gpu.lan:11434/ollama", "Ollama mode talks to the Ollama server at gpu.lan: transcripts are sent there."}}) {
    EXPECT_EQ(refineDestinationSentence(row.endpoint), row.sentence) << row.endpoint;
  }
  refine([](RefineSettings& r) {
    r.isEnabled = true;
    r.runtimeMode = RefineRuntimeMode::ollama;
    r.endpoint = "http://192.168.1.20:11434";
  });
  RefineSettingsView view(settings.store.view());
  // The view is never shown here: the text is already set by the render in the constructor.
  EXPECT_EQ(view.footer()->text(), "Ollama mode talks to the Ollama server at 192.168.1.20: transcripts are sent there. "
                                   "Useful if you already run larger models like Gemma 4.");
}

TEST_F(RefineSettingsViewTest, EditsSendTheWholeValue) {
  refine([](RefineSettings& r) {
    r.isEnabled = true;
    r.runtimeMode = RefineRuntimeMode::ollama;
    r.endpoint = "http://127.0.0.1:1";
    r.temperature = 0.23;
    r.systemPrompt = "Be brief.";
  });
  RefineSettingsView view(settings.store.view());
  view.show();
  EXPECT_EQ(view.temperatureValue()->text(), "0.23");
  // 0.23 * 20 is 4.6, which rounds to step 5, while the label keeps the exact value.
  EXPECT_EQ(view.temperatureSlider()->value(), 5);
  ASSERT_TRUE(settings.sent.empty()) << "showing stored values sends nothing";

  view.endpointField()->setFocus();
  // With the cursor at the end, the typed 2 turns port 1 into 12.
  view.endpointField()->setCursorPosition(view.endpointField()->text().size());
  QTest::keyClicks(view.endpointField(), "2");
  // The End key moves the slider to step 20, sent as 20 / 20 = 1.0.
  QTest::keyClick(view.temperatureSlider(), Qt::Key_End);
  view.promptEditor()->moveCursor(QTextCursor::End);
  QTest::keyClicks(view.promptEditor(), "!");
  QTest::mouseClick(view.restoreDefaultButton(), Qt::LeftButton);
  QTest::mouseClick(view.testButton(), Qt::LeftButton);
  QTest::mouseClick(view.reloadButton(), Qt::LeftButton);
  // One action for each input, in the order given. Text edits carry the whole new text, not just
  // the typed character.
  const std::vector<F::Action> expected{F::setRefineEndpoint{"http://127.0.0.1:12"},
                                        F::setRefineTemperature{1.0},
                                        F::setRefineSystemPrompt{"Be brief.!"},
                                        F::resetRefineSystemPrompt{},
                                        F::testRefineConnection{},
                                        F::loadRefineModels{}};
  EXPECT_EQ(settings.sent, expected);
}

}  // namespace
