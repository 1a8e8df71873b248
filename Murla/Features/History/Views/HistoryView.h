#pragma once
// The History tab: one of three things, decided from the shared settings and the shared history:
//
//   "History Disabled"   history keeping is off (even with entries still stored); "Enable in Settings"
//                        sends navigateToSettings, which opens the General tab and changes no setting
//   "No Transcriptions"  keeping is on and nothing is kept yet
//   the list             the kept transcripts, newest first, a card each (TranscriptView), under a
//                        header whose "Delete All" asks first (a window-modal alert, "Cancel" default)
//
// The history and the settings change on other threads (a dictation files a transcript); each change is
// carried to the GUI thread and applied as row inserts and removes by transcript id.
//
// A card's copy button shows "Copied" until 1.5 s after its latest press, timed by the injected clock
// and kept by transcript id, so it stays with its card when rows shift. GUI thread only.
#include <QWidget>
#include <map>
#include <stop_token>
#include <thread>

#include "Murla/Features/History/HistoryFeature.h"
#include "Murla/Features/History/Views/TranscriptView.h"
#include "MurlaCore/Settings/MurlaSettings.h"
#include "MurlaCore/Shared/Subscription.h"
#include "MurlaCore/Store/Clock.h"
#include "MurlaCore/Store/Store.h"

class EmptyStateView;
class HistoryListView;
class QMessageBox;
class QStackedLayout;
class QToolButton;
class TranscriptListModel;

class HistoryView : public QWidget {
 public:
  using StoreHandle = StoreView<HistoryFeature::State, HistoryFeature::Action>;
  enum class Page { disabled, empty, list };

  struct Options {
    Clock clock = Clock::live();
    // The icon of the application a transcript came from (the application passes the desktop's icons
    // from its dependencies); no icons without one.
    TranscriptView::IconLookup appIcon;
  };

  explicit HistoryView(StoreHandle store, QWidget* parent = nullptr);
  HistoryView(StoreHandle store, Options options, QWidget* parent = nullptr);
  ~HistoryView() override;

  Page page() const;
  HistoryListView* list() const { return list_; }
  TranscriptListModel* rows() const { return model_; }
  TranscriptView* rowView() const { return rowView_; }
  // The delete-all alert while it is shown, else null.
  QMessageBox* deleteAllAlert() const { return alert_; }

 private:
  void refreshHistory();
  void render();
  void buttonPressed(TranscriptView::Button button, const Transcript& transcript);
  void copyPressed(const Transcript& transcript);
  void copyExpired(const Uuid& id, std::uint64_t generation);
  void askDeleteAll();

  StoreHandle store_;
  Clock clock_;
  Shared<MurlaSettings> settings_;
  Shared<TranscriptionHistory> history_;
  TranscriptListModel* model_;
  TranscriptView* rowView_;
  HistoryListView* list_;
  QStackedLayout* pages_;
  EmptyStateView* disabledNotice_;
  EmptyStateView* emptyNotice_;
  QWidget* listPage_;
  QToolButton* deleteAllButton_;
  QMessageBox* alert_ = nullptr;
  struct CopyTimer {
    std::uint64_t generation = 0;
    std::jthread sleeper;  // sleeps 1.5 s on the clock; stopped by a newer press
  };
  std::map<Uuid, CopyTimer> copyTimers_;
  std::uint64_t copyGeneration_ = 0;
  Subscription storeSubscription_;
  Subscription settingsSubscription_;
  Subscription historySubscription_;
};
