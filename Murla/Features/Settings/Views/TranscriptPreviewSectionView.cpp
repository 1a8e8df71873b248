/*
 * Shows the transcript preview settings and sends each choice to the store. User input goes out as
 * an action from a handler; stored values come back through render(), which also decides which
 * rows are active.
 */
#include "Murla/Features/Settings/Views/TranscriptPreviewSectionView.h"

namespace {
using F = SettingsFeature;
}  // namespace

TranscriptPreviewSectionView::TranscriptPreviewSectionView(SettingsStore store, QWidget* parent)
    : FormSection("Transcript Preview", parent),
      store_(std::move(store)),
      panel_(new QCheckBox("Show transcript preview", this)),
      review_(new QCheckBox("Review before paste", this)),
      live_(new QCheckBox("Live preview while talking", this)),
      size_(new SegmentedControl({{"Small", {}}, {"Medium", {}}, {"Large", {}}},
                                 [this](int index) {
                                   // The segment index picks the size from the array, and render()
                                   // goes the other way by casting the enum to an index. Segments,
                                   // array and enum values must therefore keep the same order:
                                   // small 0, medium 1, large 2.
                                   store_.send(F::setTranscriptPreviewTextSize{
                                       allTranscriptPreviewTextSizes[static_cast<std::size_t>(index)]});
                                 },
                                 this)),
      follower_(this, store_, [this] { render(); }) {
  setObjectName("transcriptPreviewSection");
  panel_->setObjectName("showTranscriptPreviewToggle");
  review_->setObjectName("reviewBeforePasteToggle");
  live_->setObjectName("livePreviewToggle");
  size_->setObjectName("previewTextSizePicker");
  size_->setMaximumWidth(260);

  addRow(iconRow(Glyph::textBubble,
                 toggleWithNote(panel_, "Show the transcribed text in a floating panel above the recording indicator.")));
  addRow(iconRow(Glyph::checkCircle,
                 toggleWithNote(review_, "Hold the transcript in the preview panel and paste only when you confirm. "
                                         "Press Esc to discard.")));
  // The row is kept in a member because render() enables and disables it. liveRow_ and sizeRow_
  // are null until set here, so both must be assigned before renderNow() below.
  liveRow_ = iconRow(Glyph::waveform,
                     toggleWithNote(live_, "Stream the transcript into the panel as you speak, updated every second or so."));
  addRow(liveRow_);
  sizeRow_ = labeledRow(Glyph::textSize, "Preview text size", size_);
  addRow(sizeRow_);

  connect(panel_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::setShowTranscriptPreviewPanel{on}); });
  connect(review_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::setReviewBeforePaste{on}); });
  connect(live_, &QCheckBox::clicked, this, [this](bool on) { store_.send(F::setLiveTranscriptPreview{on}); });
  follower_.renderNow();
}

void TranscriptPreviewSectionView::render() {
  const MurlaSettings s = store_.state().kivSettings.get();
  setCheckedQuietly(panel_, s.showTranscriptPreviewPanel);
  setCheckedQuietly(review_, s.reviewBeforePaste);
  setCheckedQuietly(live_, s.liveTranscriptPreview);
  size_->setSelected(static_cast<int>(s.transcriptPreviewTextSize));
  // Disabling a row also disables the controls inside it, but leaves their checked state and
  // selection as set above.
  liveRow_->setEnabled(s.showTranscriptPreviewPanel);
  // With the panel off and review on, the text size stays active while the live preview does not.
  sizeRow_->setEnabled(s.showTranscriptPreviewPanel || s.reviewBeforePaste);
}
