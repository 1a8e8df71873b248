/*
 * Tests the language and microphone pickers and the string that decides when the microphone picker
 * is rebuilt. The views read from a test store, and the tests change its state, check the entries
 * and selection, then trigger the controls and compare the recorded actions.
 */
#include "Murla/Features/Settings/Views/TranscriptionSectionViews.h"

#include <gtest/gtest.h>

#include <QTest>

#include "MurlaCore/Shared/Shared.h"
#include "TestSupport/SettingsViewTestStore.h"

namespace {
using F = SettingsFeature;

QStringList entries(const QComboBox* picker) {
  QStringList texts;
  for (int i = 0; i < picker->count(); ++i) texts << picker->itemText(i);
  return texts;
}

class TranscriptionSectionsTest : public SettingsViewStoreTest {};

TEST_F(TranscriptionSectionsTest, LanguagePickerShowsTheListAndAStoredCodeItLacks) {
  settings.set(&F::State::languages,
               std::vector<Language>{{std::nullopt, "Auto-detect"}, {"en", "English"}, {"de", "German"}});
  LanguageSectionView view(settings.store.view());
  EXPECT_EQ(entries(view.picker()), (QStringList{"Auto-detect", "English", "German"}));
  EXPECT_EQ(view.picker()->currentIndex(), 0) << "no stored code: automatic detection";

  // The code is not in the list, so the view must add a fourth entry, named by the code itself,
  // and select it.
  settings.editSettings([](MurlaSettings& s) { s.outputLanguage = "xx"; });
  EXPECT_EQ(entries(view.picker()), (QStringList{"Auto-detect", "English", "German", "xx"}));
  EXPECT_EQ(view.picker()->currentText(), "xx");
  // A listed code makes the extra entry unnecessary, so the picker must shrink from four entries
  // to three.
  settings.editSettings([](MurlaSettings& s) { s.outputLanguage = "de"; });
  EXPECT_EQ(view.picker()->count(), 3);
  EXPECT_EQ(view.picker()->currentText(), "German");
  EXPECT_TRUE(settings.sent.empty());

  // Emitting the signal directly runs the view's handler as a user's choice would, without opening
  // the list. Index 0 has no code and must send nullopt.
  view.picker()->activated(0);
  view.picker()->activated(1);
  const std::vector<F::Action> expected{F::setOutputLanguage{std::nullopt}, F::setOutputLanguage{"en"}};
  EXPECT_EQ(settings.sent, expected);
}

TEST_F(TranscriptionSectionsTest, InputDevicePickerKeepsAnUnpluggedChoiceVisible) {
  MicrophoneSelectionSectionView view(settings.store.view());
  // isVisible() is false for any widget whose window is not shown, so the warning could not be
  // checked without this.
  view.show();
  EXPECT_EQ(entries(view.picker()), QStringList{"System Default"});
  EXPECT_FALSE(view.warning()->isVisible());

  // Both devices have the same name, so only the ID can tell which one is selected.
  settings.set(&F::State::availableInputDevices,
               std::vector<AudioInputDevice>{{"usb-1", "Desk Mic"}, {"usb-2", "Desk Mic"}});
  settings.set(&F::State::defaultInputDeviceName, std::optional<std::string>("External Mic"));
  EXPECT_EQ(entries(view.picker()), (QStringList{"System Default (External Mic)", "Desk Mic", "Desk Mic"}));

  settings.editSettings([](MurlaSettings& s) { s.selectedMicrophoneID = "gone"; });
  EXPECT_EQ(entries(view.picker()),
            (QStringList{"System Default (External Mic)", "Desk Mic", "Desk Mic", "Unavailable Device"}));
  // The default and the two devices take 0 to 2, so the unavailable entry is at 3.
  EXPECT_EQ(view.picker()->currentIndex(), 3);
  EXPECT_TRUE(view.warning()->isVisible());

  settings.editSettings([](MurlaSettings& s) { s.selectedMicrophoneID = "usb-2"; });
  EXPECT_EQ(view.picker()->currentIndex(), 2);
  EXPECT_FALSE(view.warning()->isVisible());
  // An empty default name counts as none: the entry must not end in empty brackets.
  settings.set(&F::State::defaultInputDeviceName, std::optional<std::string>(""));
  EXPECT_EQ(view.picker()->itemText(0), "System Default");
  EXPECT_TRUE(settings.sent.empty());

  view.picker()->activated(0);
  view.picker()->activated(1);
  QTest::mouseClick(view.refreshButton(), Qt::LeftButton);
  const std::vector<F::Action> expected{F::setSelectedMicrophoneID{std::nullopt}, F::setSelectedMicrophoneID{"usb-1"},
                                        F::loadAvailableInputDevices{}};
  EXPECT_EQ(settings.sent, expected);
}

TEST_F(TranscriptionSectionsTest, PickerIdentityChangesWithAnythingShown) {
  F::State state;
  const std::string base = InputDevicePicker::identity(state);
  // With no default name, no stored choice and no devices, only the marker and its separators
  // remain.
  EXPECT_EQ(base, "||__system_default__||");
  state.availableInputDevices = {{"a", "Mic"}, {"b", "Mic"}};
  EXPECT_EQ(InputDevicePicker::identity(state), "||__system_default__||a:Mic|b:Mic");
  // Only a name changes here, with the IDs and the count the same; the picker shows names, so the
  // identity must still differ.
  state.availableInputDevices[1].name = "Mic 2";
  EXPECT_EQ(InputDevicePicker::identity(state), "||__system_default__||a:Mic|b:Mic 2");
}

}  // namespace
