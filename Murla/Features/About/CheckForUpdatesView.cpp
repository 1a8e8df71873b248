/*
 * Keeps a menu action in step with the view model. Both change signals lead to refresh(), which
 * rereads label and enabled state together, so their order does not matter. The model is held by
 * reference and must outlive any use of the action.
 */
#include "Murla/Features/About/CheckForUpdatesView.h"

#include "Murla/Features/About/CheckForUpdatesViewModel.h"

CheckForUpdatesView::CheckForUpdatesView(CheckForUpdatesViewModel& viewModel, QObject* parent)
    : QAction(parent), viewModel_(viewModel) {
  setObjectName("checkForUpdatesItem");
  connect(&viewModel_, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, this, [this] { refresh(); });
  connect(&viewModel_, &CheckForUpdatesViewModel::isUpdateAvailableChanged, this, [this] { refresh(); });
  connect(this, &QAction::triggered, this, [this] { viewModel_.controller().checkForUpdates(); });
  // The signals tell only of later changes, so the present state is read once here.
  refresh();
}

void CheckForUpdatesView::refresh() {
  setText(viewModel_.isUpdateAvailable() ? QStringLiteral("Update Available\u2026")
                                         : QStringLiteral("Check for Updates\u2026"));
  setEnabled(viewModel_.canCheckForUpdates());
}
