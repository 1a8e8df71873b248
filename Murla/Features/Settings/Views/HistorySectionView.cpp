/*
 * Shows the history settings and sends the user's changes to the store, with one render() deciding
 * both the values and which rows are visible. The saving switch governs the rest: with it off, the
 * maximum, its note and the shortcut row are hidden and a footer appears. The picker translates
 * between its positions and the stored optional maximum through one table, used in both
 * directions. The shortcut row is a child that this section renders along with itself.
 */
#include "Murla/Features/Settings/Views/HistorySectionView.h"

#include <QSignalBlocker>
#include <algorithm>
#include <iterator>

namespace {
using F = SettingsFeature;
// The picker's entries and the numbers they stand for; 0 is "Unlimited".
constexpr int maximumTags[] = {0, 50, 100, 200, 500, 1000};
// Left margin that sets the note in from the edge of the section's rows.
constexpr int noteIndent = 28;
}  // namespace

// maximumRow_ has no value until the body creates it, and render() uses it, so the first render is
// left to the end of the constructor.
HistorySectionView::HistorySectionView(SettingsStore store, QWidget* parent)
    : FormSection("History", parent),
      store_(std::move(store)),
      save_(new QCheckBox("Save Transcription History")),
      maximum_(new QComboBox),
      oldestNote_(textLabel("Oldest entries will be automatically deleted when limit is reached", TextStyle::caption,
                            true)),
      shortcut_(new PasteLastTranscriptHotkeyRow(store_)),
      follower_(this, store_, [this] { render(); }) {
  setObjectName("historySection");
  save_->setObjectName("saveHistoryToggle");
  maximum_->setObjectName("maxHistoryEntriesPicker");
  oldestNote_->setObjectName("oldestEntriesNote");
  oldestNote_->setWordWrap(true);
  oldestNote_->setContentsMargins(noteIndent, 0, 0, 0);
  for (int tag : maximumTags) maximum_->addItem(tag == 0 ? QStringLiteral("Unlimited") : QString::number(tag), tag);
  maximum_->setFixedWidth(120);

  addRow(iconRow(Glyph::history, toggleWithNote(save_, "Save transcriptions and audio recordings for later access",
                                                NoteStyle::caption)));
  maximumRow_ = labeledRow(Glyph::numberSquare, "Maximum History Entries", maximum_);
  addRow(maximumRow_);
  addRow(oldestNote_);
  addRow(shortcut_);

  connect(save_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::toggleSaveTranscriptionHistory{on}); });
  // The position picks the number from the table: entry 2 sends 100, while entry 0 sends no
  // maximum instead of a limit of zero.
  connect(maximum_, &QComboBox::activated, this, [this](int index) {
    const int tag = maximumTags[index];
    store_.send(F::setMaxHistoryEntries{tag == 0 ? std::nullopt : std::optional<int>(tag)});
  });
  // Recording the shortcut changes this shared flag and not the settings, so it is followed too,
  // to keep the shortcut row up to date.
  follower_.follow(store_.state().isSettingPasteLastTranscriptHotkey);
  follower_.renderNow();
}

void HistorySectionView::render() {
  const MurlaSettings settings = store_.state().kivSettings.get();
  const bool saving = settings.saveTranscriptionHistory;
  setCheckedQuietly(save_, saving);
  maximumRow_->setHidden(!saving);
  // The note speaks of a limit, so it needs both saving and a stored maximum.
  oldestNote_->setHidden(!saving || !settings.maxHistoryEntries);
  shortcut_->setHidden(!saving);
  setFooter(saving ? QString()
                   : QStringLiteral("When disabled, transcriptions will not be saved and audio files will be deleted "
                                    "immediately after transcription."));
  {
    // A number the picker does not offer (written into the file by hand) selects no entry.
    const QSignalBlocker quiet(maximum_);
    // No maximum becomes 0, the tag of "Unlimited". A stored 200 is found at position 3; a stored
    // 75 is not found and gives -1, which leaves the picker blank without altering the setting.
    const std::int64_t stored = settings.maxHistoryEntries.value_or(0);
    const auto* at = std::find(std::begin(maximumTags), std::end(maximumTags), stored);
    maximum_->setCurrentIndex(at == std::end(maximumTags) ? -1 : static_cast<int>(at - std::begin(maximumTags)));
  }
  shortcut_->render();
}
