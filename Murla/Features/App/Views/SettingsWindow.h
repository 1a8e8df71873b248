#pragma once
// The settings window: the application's one ordinary window, holding one AppView for the life of the
// process. A fixed 700 × 700 px, minimisable window, centred on its screen when first shown; closing it
// only hides it, and presenting it again shows the same window with its view state. Its title follows the
// page: "<tab> — Murla".
//
// Ctrl+Q quits the application; Ctrl+, presents the settings (this window stays open). With the taskbar
// entry switched off ("showDockIcon"), the window asks the window manager to leave it out of the taskbar
// and the pager and stays an ordinary window otherwise. GUI thread only.
#include <QWidget>
#include <functional>

#include "Murla/Features/App/Views/AppView.h"

class SettingsWindow : public QWidget {
 public:
  struct Commands {
    std::function<void()> quit;               // Ctrl+Q
    std::function<void()> presentSettings;    // Ctrl+,
  };
  static constexpr int side = 700;

  SettingsWindow(AppStoreView store, AppView::Pages pages, Commands commands, QWidget* parent = nullptr);

  AppView* appView() const { return view_; }
  // Shows the window (centred the first time) and raises it.
  void present();
  // Whether the window manager is asked to leave the window out of the taskbar and pager.
  void setShownInTaskbar(bool shown);
  bool isShownInTaskbar() const { return shownInTaskbar_; }
  // Called once, when the content has been painted for the first time.
  void setOnFirstPaint(std::function<void()> onFirstPaint) { onFirstPaint_ = std::move(onFirstPaint); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyTaskbarHints();

  AppView* view_;
  bool centred_ = false;
  bool shownInTaskbar_ = true;
  std::function<void()> onFirstPaint_;
};
