#pragma once
// The update item of the tray menu (and any other menu): "Check for Updates…", or "Update Available…"
// once a check has found one. Triggering it starts the user's check in both cases, so a found update is
// presented by a fresh check. Disabled while the model cannot check. GUI thread only.
#include <QAction>

class CheckForUpdatesViewModel;

class CheckForUpdatesView : public QAction {
 public:
  explicit CheckForUpdatesView(CheckForUpdatesViewModel& viewModel, QObject* parent = nullptr);

 private:
  void refresh();

  CheckForUpdatesViewModel& viewModel_;
};
