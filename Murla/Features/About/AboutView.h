#pragma once
// The About page of the settings window: Murla's mark, maker tag, name and tagline; a card with the
// installed version and "Check for Updates", "Show Changelog" and the automatic-check switch; a support
// card with two outside links and a maker card with a third (AboutLinks.h).
//
// The page edits no settings and sends no action: "Check for Updates" asks the shared model's updater
// for a user's check (always pressable, whether or not the model can check now); the switch reads and
// writes the updater's own automatic-check preference; links open through the LinkOpener. The version and
// the switch are read afresh each time the page is shown. The content column is at most 540 px wide and
// centred; the background fills the whole page. GUI thread only.
#include <QColor>
#include <QDialog>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "Murla/Clients/LinkOpener/LinkOpener.h"

class CheckForUpdatesViewModel;
class QCheckBox;
class QLabel;

// The colour of the page's links and row glyphs: the brand purple, taken just far enough towards white
// (dark appearance) or black to read on the cards and on the sponsor capsule.
QColor aboutLinkColor(const QPalette& palette);

// This build's version for the About page; nothing when the build has none.
std::optional<std::string> bundleShortVersion();

class AboutView : public QWidget {
 public:
  using VersionSource = std::function<std::optional<std::string>()>;

  AboutView(CheckForUpdatesViewModel& viewModel, LinkOpener opener, QWidget* parent = nullptr,
            VersionSource shortVersion = bundleShortVersion);

  bool showingChangelog() const { return changelog_ != nullptr; }
  // The open changelog sheet, if any (for tests).
  QDialog* changelogSheet() const { return changelog_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void setShowingChangelog(bool showing);
  QWidget* makeHeader();
  QWidget* makeUpdatesCard();
  QWidget* makeSupportCard();
  QWidget* makeMakerCard();

  CheckForUpdatesViewModel& viewModel_;
  LinkOpener opener_;
  VersionSource shortVersion_;
  QLabel* version_ = nullptr;
  QCheckBox* automaticToggle_ = nullptr;
  QPointer<QDialog> changelog_;  // the sheet while it is shown
};
