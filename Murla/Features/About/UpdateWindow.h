#pragma once
// The window of a user's update check: checking (with Cancel), up to date, a newer release (its version,
// its notes and "Open Download Page", which opens the release's page in the browser), or the reason a
// check failed. One window, reused and raised by every step; closing it while checking cancels the check.
// It opens centred on the Murla window it was asked from (the settings window) and sized for its text;
// a release without notes shows no notes box.
// Its buttons take the keyboard focus, the step's main one first (Cancel, Open Download Page, OK); Tab
// moves between them, Return or Space presses one, Escape closes the window.
// Nothing is downloaded here: the release's page is only ever opened as a link. GUI thread only.
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "Murla/Clients/LinkOpener/LinkOpener.h"
#include "Murla/Platform/Updater/Updater.h"

class QLabel;
class QProgressBar;
class MarkdownView;
class StyledButton;

class UpdateWindow : public QWidget, public UpdaterUserDriver {
 public:
  explicit UpdateWindow(LinkOpener opener, QWidget* parent = nullptr);

  void showCheckingForUpdates(std::function<void()> cancel) override;
  void showUpdateFound(const UpdateItem& update, const std::string& currentVersion) override;
  void showUpdateNotFound(const std::string& currentVersion) override;
  void showUpdaterError(const std::string& message) override;
  void raiseWindow() override;
  void dismissWindow() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class Step { checking, found, upToDate, failed };
  void present(Step step, const QString& title, const QString& message, bool hasNotes = false);
  void placeOverHost();
  StyledButton* defaultButton() const;

  LinkOpener opener_;
  Step step_ = Step::upToDate;
  std::function<void()> cancel_;
  std::string releaseUrl_;
  std::optional<QPoint> centre_;
  QLabel* title_;
  QLabel* message_;
  QProgressBar* progress_;
  MarkdownView* notes_;
  StyledButton* cancelButton_;
  StyledButton* laterButton_;
  StyledButton* openButton_;
  StyledButton* okButton_;
};
