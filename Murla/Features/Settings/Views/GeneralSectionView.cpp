/*
 * Builds one settings row per preference and ties each control to the store in both directions. A
 * user's change is sent as a SettingsFeature action. The follower calls render(), which copies the
 * stored settings back into the controls. Neither path starts the other by accident: the connected
 * signals answer to the user alone, and render() writes quietly. The appearance and audio pickers
 * work by position, so their entries, the tables below and the enum values have to keep one order.
 */
#include "Murla/Features/Settings/Views/GeneralSectionView.h"

#include <QSignalBlocker>

namespace {
using F = SettingsFeature;

// Indexed by the audio picker's entry, so the order must match the addItem() calls in the
// constructor: entry 1, "Mute Volume", sends mute. render() goes the other way by casting the enum
// to an index, so the enum needs this order too.
constexpr RecordingAudioBehavior audioBehaviors[] = {RecordingAudioBehavior::pauseMedia, RecordingAudioBehavior::mute,
                                                     RecordingAudioBehavior::doNothing};
// Indexed by the segment chosen in the appearance control: segment 2, "Dark", sends dark. A new
// appearance needs its place here, in the segment list and in the enum.
constexpr AppAppearance appearances[] = {AppAppearance::system, AppAppearance::light, AppAppearance::dark};
}  // namespace

GeneralSectionView::GeneralSectionView(SettingsStore store, QWidget* parent)
    : FormSection("General", parent),
      store_(std::move(store)),
      openOnLogin_(toggle("Open on Login", "openOnLoginToggle")),
      showInTaskbar_(toggle("Show in Taskbar", "showInTaskbarToggle")),
      appearance_(new SegmentedControl({{"System", Glyph::appearance}, {"Light", Glyph::sun}, {"Dark", Glyph::moon}},
                                       [this](int index) { store_.send(F::setAppAppearance{appearances[index]}); })),
      useClipboard_(toggle("Use clipboard to insert", "useClipboardToggle")),
      copyToClipboard_(toggle("Copy to clipboard", "copyToClipboardToggle")),
      preventSleep_(toggle("Prevent System Sleep while Recording", "preventSleepToggle")),
      superFast_(toggle("Super Fast Mode", "superFastModeToggle")),
      audioBehavior_(new QComboBox),
      follower_(this, store_, [this] { render(); }) {
  setObjectName("generalSection");
  appearance_->setObjectName("appearancePicker");
  audioBehavior_->setObjectName("audioBehaviorPicker");
  audioBehavior_->addItem(glyphIcon(Glyph::pause), "Pause Media");
  audioBehavior_->addItem(glyphIcon(Glyph::speakerSlash), "Mute Volume");
  audioBehavior_->addItem(glyphIcon(Glyph::circleSlash), "Do Nothing");

  addRow(iconRow(Glyph::loginArrow, openOnLogin_));
  addRow(iconRow(Glyph::taskbar, showInTaskbar_));
  addRow(labeledRow(Glyph::appearance, "Appearance", appearance_));
  addRow(iconRow(Glyph::copy, toggleWithNote(useClipboard_,
                                             "Use clipboard to insert text. Fast but may not restore all clipboard "
                                             "content.\nTurn off to use simulated keypresses. Slower, but doesn't "
                                             "need to restore clipboard")));
  addRow(iconRow(Glyph::paste,
                 toggleWithNote(copyToClipboard_, "Copy transcription text to clipboard in addition to pasting it")));
  addRow(iconRow(Glyph::sleep, preventSleep_));
  addRow(iconRow(Glyph::bolt, toggleWithNote(superFast_,
                                             "Keep the microphone warm and prepend a short in-memory buffer for "
                                             "near-instant capture. Your desktop may keep showing the microphone as "
                                             "in use while this mode is armed.")));
  addRow(labeledRow(Glyph::speaker, "Audio Behavior while Recording", audioBehavior_));

  // clicked comes from a user's click and not from setChecked(), so a render never sends an action
  // back to the store.
  connect(openOnLogin_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::toggleOpenOnLogin{on}); });
  connect(showInTaskbar_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::toggleShowDockIcon{on}); });
  connect(useClipboard_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::setUseClipboardPaste{on}); });
  connect(copyToClipboard_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::setCopyToClipboard{on}); });
  connect(preventSleep_, &QCheckBox::clicked, this,
          [this](bool on) { store_.send(F::togglePreventSystemSleep{on}); });
  connect(superFast_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::toggleSuperFastMode{on}); });
  // activated, unlike currentIndexChanged, is emitted only when the user picks an entry, so the
  // index is a real entry and stays within audioBehaviors.
  connect(audioBehavior_, &QComboBox::activated, this,
          [this](int index) { store_.send(F::setRecordingAudioBehavior{audioBehaviors[index]}); });
  // The first fill comes last, when the controls have their entries and rows.
  follower_.renderNow();
}

// Works on one copy of the settings, so the controls all show the same moment.
void GeneralSectionView::render() {
  const MurlaSettings s = store_.state().kivSettings.get();
  setCheckedQuietly(openOnLogin_, s.openOnLogin);
  setCheckedQuietly(showInTaskbar_, s.showDockIcon);
  appearance_->setSelected(static_cast<int>(s.appAppearance));
  setCheckedQuietly(useClipboard_, s.useClipboardPaste);
  setCheckedQuietly(copyToClipboard_, s.copyToClipboard);
  setCheckedQuietly(preventSleep_, s.preventSystemSleep);
  setCheckedQuietly(superFast_, s.superFastModeEnabled);
  // Blocks the picker's signals until the function returns, so setting the index tells no listener
  // of a change.
  const QSignalBlocker quiet(audioBehavior_);
  audioBehavior_->setCurrentIndex(static_cast<int>(s.recordingAudioBehavior));
}
