/*
 * Tests the sound section and the transcript preview section against a test store. Each test edits
 * the stored settings, builds or updates a view, and then checks either what the widgets show or
 * which actions the store received in settings.sent.
 */
#include "Murla/Features/Settings/Views/SoundSectionView.h"

#include <gtest/gtest.h>

#include <QTest>
#include <nlohmann/json.hpp>

#include "Murla/Features/Settings/Views/TranscriptPreviewSectionView.h"
#include "MurlaCore/Shared/Shared.h"
#include "TestSupport/SettingsViewTestStore.h"

namespace {
using F = SettingsFeature;

class SoundAndPreviewSectionsTest : public SettingsViewStoreTest {};

TEST_F(SoundAndPreviewSectionsTest, VolumeShowsAsAShareOfItsRange) {
  struct Row {
    double stored;
    int slider;
    const char* percent;
  };
  // One view serves all rows, so each pass also checks that an edit of the settings reaches a view
  // that already exists.
  SoundSectionView view(settings.store.view());
  // The rows cover the middle, rounding and both ends: 0.0125 is 6.25 percent, shown as "6%", but
  // 62.5 slider steps, which round to 63. 0.35 and -0.1 lie outside the range and show clamped.
  for (const Row& row : std::vector<Row>{{0.1, 500, "50%"},
                                         {0.05, 250, "25%"},
                                         {0.0125, 63, "6%"},
                                         {0.2, 1000, "100%"},
                                         {0.35, 1000, "100%"},
                                         {-0.1, 0, "0%"}}) {
    SCOPED_TRACE(row.stored);
    settings.editSettings([&](MurlaSettings& s) { s.soundEffectsVolume = row.stored; });
    EXPECT_EQ(view.volumeSlider()->value(), row.slider);
    EXPECT_EQ(view.percentLabel()->text(), row.percent);
  }
  EXPECT_TRUE(settings.sent.empty()) << "showing stored values sends nothing";
}

TEST_F(SoundAndPreviewSectionsTest, SliderStepsSendVolumesWithinRange) {
  // A stored 0.35 puts the slider at 1000 from the start, so the End key below changes no value.
  // The test passes only if the view listens for the user's action and not for a changed value.
  settings.editSettings([](MurlaSettings& s) { s.soundEffectsVolume = 0.35; });
  SoundSectionView view(settings.store.view());
  view.show();
  // Already at its end, the slider still sends the top of the range when moved there.
  QTest::keyClick(view.volumeSlider(), Qt::Key_End);
  QTest::keyClick(view.volumeSlider(), Qt::Key_Home);
  // The edit puts the slider at 500. The page step of 100 then takes it to 600, and 600 / 5000 is
  // the 0.12 expected as the third volume.
  settings.editSettings([](MurlaSettings& s) { s.soundEffectsVolume = 0.1; });
  view.volumeSlider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  const auto sent = settings.sentOf<F::setSoundEffectsVolume>();
  // Exactly three: the edit to 0.1 moves the slider too, but must not send a volume of its own.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_DOUBLE_EQ(sent[0].value, 0.2);
  EXPECT_DOUBLE_EQ(sent[1].value, 0.0);
  EXPECT_DOUBLE_EQ(sent[2].value, 0.12);
}

TEST_F(SoundAndPreviewSectionsTest, SliderPositionsStoreTheirStepsValue) {
  // What the settings file gets: the step's decimal, not the nearest sum of binary fractions.
  for (auto [position, stored] : std::vector<std::pair<int, const char*>>{
           {0, "0.0"}, {1, "0.0002"}, {333, "0.0666"}, {910, "0.182"}, {999, "0.1998"}, {1000, "0.2"}}) {
    // dump() writes the shortest decimal that reads back as the same double, so a result that is
    // off in its last bit would show as a long tail of digits. EXPECT_DOUBLE_EQ would let such a
    // small difference pass.
    EXPECT_EQ(nlohmann::json(SoundVolume::volumeForSlider(position)).dump(), stored) << position;
  }
}

TEST_F(SoundAndPreviewSectionsTest, SoundOffLeavesTheVolumeShownButInactive) {
  settings.editSettings([](MurlaSettings& s) {
    s.soundEffectsEnabled = false;
    s.soundEffectsVolume = 0.1;
  });
  // Built after the edit, so these checks cover the render made during construction and not a
  // later update.
  SoundSectionView view(settings.store.view());
  EXPECT_FALSE(view.enabledToggle()->isChecked());
  EXPECT_FALSE(view.volumeSlider()->isEnabled());
  EXPECT_EQ(view.percentLabel()->text(), "50%");
  view.show();
  // The toggle starts unchecked, so one click must send true.
  QTest::mouseClick(view.enabledToggle(), Qt::LeftButton);
  ASSERT_EQ(settings.sentOf<F::setSoundEffectsEnabled>().size(), 1u);
  EXPECT_TRUE(settings.sentOf<F::setSoundEffectsEnabled>()[0].value);
}

TEST_F(SoundAndPreviewSectionsTest, PreviewRowsFollowThePanelAndReview) {
  struct Row {
    bool panel, review;
    bool liveActive, sizeActive;
  };
  TranscriptPreviewSectionView view(settings.store.view());
  // All four combinations: the live preview row follows the panel alone, while the text size row
  // is active when either setting is on.
  for (const Row& row : std::vector<Row>{{false, false, false, false},
                                         {false, true, false, true},
                                         {true, false, true, true},
                                         {true, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << "panel " << row.panel << ", review " << row.review);
    settings.editSettings([&](MurlaSettings& s) {
      s.showTranscriptPreviewPanel = row.panel;
      s.reviewBeforePaste = row.review;
      // Kept true in every row, so the checked state below shows that disabling a row does not
      // clear its toggle.
      s.liveTranscriptPreview = true;
    });
    EXPECT_EQ(view.livePreviewRow()->isEnabled(), row.liveActive);
    EXPECT_EQ(view.textSizeRow()->isEnabled(), row.sizeActive);
    EXPECT_TRUE(view.livePreviewToggle()->isChecked()) << "an inactive row keeps showing its value";
  }
  EXPECT_TRUE(settings.sent.empty());
}

TEST_F(SoundAndPreviewSectionsTest, PreviewControlsSendTheirChoice) {
  settings.editSettings([](MurlaSettings& s) { s.transcriptPreviewTextSize = TranscriptPreviewTextSize::large; });
  TranscriptPreviewSectionView view(settings.store.view());
  view.show();
  // large is the third segment, index 2; the click on segment 0 must therefore send small.
  EXPECT_EQ(view.textSizePicker()->selected(), 2);
  QTest::mouseClick(view.textSizePicker()->segment(0), Qt::LeftButton);
  QTest::mouseClick(view.reviewToggle(), Qt::LeftButton);
  // The live preview first: with the panel off its row is inactive.
  QTest::mouseClick(view.livePreviewToggle(), Qt::LeftButton);
  QTest::mouseClick(view.previewPanelToggle(), Qt::LeftButton);
  // The actions are compared in click order. Review is expected to turn on and the other two
  // toggles to turn off, so the test relies on the default settings for where each one starts.
  ASSERT_EQ(settings.sent.size(), 4u);
  EXPECT_EQ(settings.sent[0], F::Action(F::setTranscriptPreviewTextSize{TranscriptPreviewTextSize::small}));
  EXPECT_EQ(settings.sent[1], F::Action(F::setReviewBeforePaste{true}));
  EXPECT_EQ(settings.sent[2], F::Action(F::setLiveTranscriptPreview{false}));
  EXPECT_EQ(settings.sent[3], F::Action(F::setShowTranscriptPreviewPanel{false}));
}

}  // namespace
