/*
 * Shows one of three pages, a notice that history is off, a notice that it is empty, or the list
 * with its delete button, and sends the user's presses to the store. The setting chooses the page
 * together with the model's row count, so the model is updated before render() runs. Deletions
 * come back through the subscription to the shared history, not from the button handler. The
 * "copied" marks belong to the view alone: each has a waiting thread and a generation number, and
 * is taken back on the GUI thread.
 */
#include "Murla/Features/History/Views/HistoryView.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "Murla/Features/History/Views/EmptyStateView.h"
#include "Murla/Features/History/Views/HistoryListView.h"
#include "Murla/Features/History/Views/TranscriptListModel.h"
#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Platform/MainThread/GuiThreadRelay.h"
#include "Murla/Features/SharedViews/ShownRefresh.h"

namespace {

using namespace std::chrono_literals;
// How long a card shows that its text was copied.
constexpr auto kCopiedFor = 1500ms;
// What a window manager's title bar takes beside the title: its buttons, an icon and padding.
constexpr int titleBarButtonsWidth = 180;

}  // namespace

HistoryView::HistoryView(StoreHandle store, QWidget* parent) : HistoryView(std::move(store), Options{}, parent) {}

HistoryView::HistoryView(StoreHandle store, Options options, QWidget* parent)
    : QWidget(parent),
      store_(std::move(store)),
      clock_(std::move(options.clock)),
      settings_(settingsFileKey()),
      history_(store_.state().transcriptionHistory) {
  setObjectName("historyView");
  model_ = new TranscriptListModel(this);
  rowView_ = new TranscriptView(*model_, clock_, std::move(options.appIcon), this);
  // Created last of the three, since it takes both the model and the row painter.
  list_ = new HistoryListView(
      model_, rowView_, [this](TranscriptView::Button button, const Transcript& t) { buttonPressed(button, t); }, this);
  list_->setObjectName("historyList");

  disabledNotice_ = new EmptyStateView(Glyph::history, QStringLiteral("History Disabled"),
                                       QStringLiteral("Transcription history is currently disabled."), this);
  disabledNotice_->setObjectName("historyDisabledNotice");
  QPushButton* enable = disabledNotice_->addAction(QStringLiteral("Enable in Settings"));
  enable->setObjectName("enableInSettingsButton");
  connect(enable, &QPushButton::clicked, this, [this] { store_.send(HistoryFeature::navigateToSettings{}); });

  emptyNotice_ = new EmptyStateView(Glyph::textBubble, QStringLiteral("No Transcriptions"),
                                    QStringLiteral("Your transcription history will appear here."), this);
  emptyNotice_->setObjectName("historyEmptyNotice");

  listPage_ = new QWidget(this);
  listPage_->setObjectName("historyListPage");
  deleteAllButton_ = new QToolButton(listPage_);
  deleteAllButton_->setObjectName("deleteAllButton");
  deleteAllButton_->setText(QStringLiteral("Delete All"));
  deleteAllButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  deleteAllButton_->setAutoRaise(true);
  // Red text readable on the window of either appearance, the trash can in the same red.
  followPalette(deleteAllButton_, QPalette::ButtonText, [button = deleteAllButton_](const QPalette& palette) {
    const QColor red = errorTextColor(palette);
    button->setIcon(glyphIcon(Glyph::trash, red));
    return red;
  });
  connect(deleteAllButton_, &QToolButton::clicked, this, [this] { askDeleteAll(); });
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 8, 16, 2);
  header->addStretch(1);
  header->addWidget(deleteAllButton_);
  auto* column = new QVBoxLayout(listPage_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(header);
  column->addWidget(list_, 1);

  // The order in which the pages are added gives the indexes that page() translates back: 0
  // disabled, 1 empty, 2 list.
  pages_ = new QStackedLayout(this);
  pages_->addWidget(disabledNotice_);
  pages_->addWidget(emptyNotice_);
  pages_->addWidget(listPage_);

  // The first fill is done by hand, so that render() at the end finds the real row count.
  model_->apply(history_.get().history);
  rowView_->setPlaying(store_.state().playingTranscriptID);
  storeSubscription_ = store_.observe([this](const HistoryFeature::State& state) {
    rowView_->setPlaying(state.playingTranscriptID);
    list_->viewport()->update();
  });
  // Both are changed on other threads too; a burst of changes needs one refresh, which reads the latest value.
  settingsSubscription_ = followOnGuiThread(settings_, this, [this] { render(); });
  // Created before the subscription below, whose callback uses it.
  historyRefresh_ = new ShownRefresh(this, [this] { refreshHistory(); });
  historySubscription_ = followOnGuiThread(history_, this, [this] { historyRefresh_->request(); });
  render();
}

HistoryView::~HistoryView() {
  // No change may reach this view from here on, and no copy timer may outlive it.
  historySubscription_ = {};
  settingsSubscription_ = {};
  storeSubscription_ = {};
  // Destroying an entry destroys its std::jthread, which requests a stop and joins; the wait takes
  // a stop token, so it need not run its full time.
  copyTimers_.clear();
}

HistoryView::Page HistoryView::page() const {
  switch (pages_->currentIndex()) {
    case 0: return Page::disabled;
    case 1: return Page::empty;
    default: return Page::list;
  }
}

void HistoryView::render() {
  const bool keeping = settings_.read([](const MurlaSettings& s) { return s.saveTranscriptionHistory; });
  // The setting comes first: with history off, the disabled notice is shown even if transcripts
  // remain. The casts give the branches one common pointer type.
  QWidget* shown = !keeping ? static_cast<QWidget*>(disabledNotice_)
                   : model_->rowCount() == 0 ? static_cast<QWidget*>(emptyNotice_)
                                             : listPage_;
  pages_->setCurrentWidget(shown);
}

// Brings the model up to date, then drops the copy marks of transcripts that are no longer in it,
// and last picks the page from the new row count.
void HistoryView::refreshHistory() {
  model_->apply(history_.get().history);
  for (auto it = copyTimers_.begin(); it != copyTimers_.end();) {
    if (model_->row(it->first) >= 0) {
      ++it;
      continue;
    }
    rowView_->setCopied(it->first, false);
    // Ends the wait and joins its thread. An expiry already queued finds no entry in copyExpired()
    // and does nothing; erase() returns the next entry, so the loop can go on.
    it = copyTimers_.erase(it);
  }
  render();
}

void HistoryView::buttonPressed(TranscriptView::Button button, const Transcript& transcript) {
  switch (button) {
    case TranscriptView::Button::copy:
      copyPressed(transcript);
      break;
    case TranscriptView::Button::play:
      store_.send(HistoryFeature::playTranscript{transcript.id});
      break;
    case TranscriptView::Button::remove:
      // The card is not removed here: it goes when the changed history comes back through
      // refreshHistory().
      store_.send(HistoryFeature::deleteTranscript{transcript.id});
      break;
  }
}

// Sends the text to the store and marks the card as copied for a while. A repeated press on the
// same card starts the time anew instead of adding a second timer.
void HistoryView::copyPressed(const Transcript& transcript) {
  store_.send(HistoryFeature::copyToClipboard{transcript.text});
  // Creates the entry on the first press and finds the existing one on later presses.
  CopyTimer& timer = copyTimers_[transcript.id];
  timer.sleeper = {};  // stops the earlier press's wait and joins it
  // Tells this press from an earlier one whose expiry may already be queued, which joining its
  // thread cannot take back.
  timer.generation = ++copyGeneration_;
  rowView_->setCopied(transcript.id, true);
  list_->viewport()->update();
  // The thread works on its own copies of the clock, identifier and generation, and uses the view
  // only as the receiver of the queued call, since widgets belong to the GUI thread.
  timer.sleeper = std::jthread([this, clock = clock_, id = transcript.id, generation = timer.generation](
                                   std::stop_token stop) {
    // A wait that was cut short posts nothing; whoever stopped it looks after the mark.
    if (!clock.sleep(kCopiedFor, stop)) return;
    QMetaObject::invokeMethod(this, [this, id, generation] { copyExpired(id, generation); }, Qt::QueuedConnection);
  });
}

// Takes the mark back if this is still the latest press. If a press with generation 1 is followed
// by generation 2 after 1000 ms, an expiry of 1 is ignored and the mark stays until about 2500 ms
// after the first press.
void HistoryView::copyExpired(const Uuid& id, std::uint64_t generation) {
  auto it = copyTimers_.find(id);
  if (it == copyTimers_.end() || it->second.generation != generation) return;
  // Joins a thread that has already posted this call and has nothing left to do, so the GUI thread
  // is hardly held up.
  copyTimers_.erase(it);
  rowView_->setCopied(id, false);
  list_->viewport()->update();
}

void HistoryView::askDeleteAll() {
  // One question at a time: alert_ is set while a box is open and cleared when it finishes.
  if (alert_) return;
  alert_ = new QMessageBox(this);
  alert_->setObjectName("deleteAllAlert");
  alert_->setWindowTitle(QStringLiteral("Delete All Transcripts"));
  alert_->setText(QStringLiteral("Delete All Transcripts"));
  alert_->setInformativeText(
      QStringLiteral("Are you sure you want to delete all transcripts? This action cannot be undone."));
  alert_->setTextFormat(Qt::PlainText);
  QPushButton* confirm = alert_->addButton(QStringLiteral("Delete All"), QMessageBox::DestructiveRole);
  confirm->setObjectName("confirmDeleteAllButton");
  QPushButton* cancel = alert_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  cancel->setObjectName("cancelDeleteAllButton");
  // Return and Escape both lead to Cancel, so the deletion needs a deliberate choice.
  alert_->setDefaultButton(cancel);
  alert_->setEscapeButton(cancel);
  // The box sizes itself to its texts, leaving the window manager's title bar, which also holds the
  // manager's buttons, too narrow for the title: its text keeps room for both.
  if (auto* text = alert_->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    QFont titleFont = alert_->font();
    titleFont.setBold(true);
    // If the bold title is 200 pixels wide, the text gets at least 380. Where no label of that
    // name is found, the box keeps its own size.
    text->setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(alert_->windowTitle()) + titleBarButtonsWidth);
  }
  connect(alert_, &QMessageBox::finished, this, [this, confirm] {
    // Read before the box is given up. It is deleted later and not at once because this runs
    // inside its own signal.
    const bool confirmed = alert_->clickedButton() == confirm;
    alert_->deleteLater();
    alert_ = nullptr;
    // Sends confirmDeleteAll directly, as the question has been answered here.
    if (confirmed) store_.send(HistoryFeature::confirmDeleteAll{});
  });
  // Returns at once, without a nested event loop; the answer arrives through the finished signal
  // connected above.
  alert_->open();
}
