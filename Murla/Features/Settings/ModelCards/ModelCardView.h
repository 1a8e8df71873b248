#pragma once
// The selectable card of one downloadable model, shared by the transcription and the refine model lists:
//
//   (•)  Name [BADGE]                               1.6 GB   [status]
//        ●●●○○ Accuracy   ●●●●○ Speed
//        an optional summary of at most two lines, ending in "…" when cut
//
// The radio mark, fill and outline (1.5 px when selected, else 1 px) follow the selection; the status is
// a progress ring while the model downloads (tooltip "Downloading… 42%"; for a download whose progress the
// list does not follow, a turning ring and "Downloading…"), else a green check once it is on disk
// ("Downloaded"), else a download button ("Download"). The card casts a soft shadow in light
// appearance only. A long name is elided, so the size column stays where it is.
//
// The card is a button: a click anywhere on it, or Space or Return while it has the keyboard focus (it
// takes the focus by Tab), asks for `select`; the download button, which Tab reaches after its card, asks
// for `download`. Its context menu (right click, the Menu key or Shift+F10) offers the commands of
// menuItems(). Requests go to the command handler; the card changes nothing by itself. When the download
// button goes while it has the focus (its download started), the card takes the focus, so the keyboard
// can go on to the menu's "Cancel Download".
//
// setCard() updates the widgets in place (a progress report touches only the ring), so an open context
// menu stays valid while the card is redrawn. Texts are plain text, never markup. GUI thread only.
#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "Murla/Features/Settings/ModelCards/CardShadow.h"

class QLabel;
class QToolButton;
class ProgressRingView;
class StarRatingView;

struct ModelCard {
  QString displayName;
  std::optional<QString> badge;
  std::int64_t accuracyStars = 0;
  std::int64_t speedStars = 0;
  std::optional<QString> summary;
  QString storageSize;
  bool isSelected = false;
  bool isDownloaded = false;
  bool isDownloading = false;    // this card's model is the one downloading
  double downloadProgress = 0;   // fraction done, shown while isDownloading
  // False while isDownloading: a download the list can neither follow nor cancel (one started earlier and
  // still running beside a newer one). Its ring turns without a fraction and its menu has no cancel.
  bool progressKnown = true;
  bool canStartDownload = true;  // false: the download button is shown disabled and asks for nothing

  bool operator==(const ModelCard&) const = default;
};

enum class ModelCardCommand { select, download, cancelDownload, showInFileManager, deleteModel };

class ModelCardView : public QAbstractButton {
 public:
  struct MenuItem {
    ModelCardCommand command;
    QString text;
    bool destructive = false;
    bool separatorBefore = false;
    bool enabled = true;
    bool operator==(const MenuItem&) const = default;
  };

  // In order: "Download" while neither downloading nor downloaded (disabled unless canStartDownload);
  // "Cancel Download" while downloading (and canCancel); "Show in File Manager" while downloading or
  // downloaded; then, once downloaded, a separator and "Delete".
  static std::vector<MenuItem> menuItems(bool isDownloading, bool isDownloaded, bool canCancel = true,
                                         bool canStartDownload = true);
  static std::vector<MenuItem> menuItems(const ModelCard& card);
  // "Downloading… N%", N the fraction times 100 truncated to a whole number (clamped to 0 … 100); with no
  // fraction, "Downloading…".
  static QString downloadingToolTip(std::optional<double> fraction);

  explicit ModelCardView(ModelCard card, QWidget* parent = nullptr);

  void setCard(const ModelCard& card);
  const ModelCard& card() const { return card_; }
  void setCommandHandler(std::function<void(ModelCardCommand)> handler) { handler_ = std::move(handler); }

  // The parts, for tests and for the lists' layout checks.
  QLabel* nameLabel() const { return name_; }
  QLabel* sizeLabel() const { return size_; }
  QToolButton* downloadButton() const { return download_; }
  ProgressRingView* progressRing() const { return ring_; }
  QLabel* checkMark() const { return check_; }
  StarRatingView* accuracyRating() const { return accuracy_; }
  StarRatingView* speedRating() const { return speed_; }
  // The summary as shown: its lines, the second elided when the text needs more.
  QLabel* summaryLabel() const { return summary_; }
  // The context menu while it is open, else null.
  QMenu* openMenu() const { return menu_; }
  // The outline's width: 1.5 selected, 1 otherwise.
  qreal outlineWidth() const { return card_.isSelected ? 1.5 : 1.0; }
  const CardShadow* shadow() const { return shadow_; }

 protected:
  // The card's height follows its width (a narrow card's summary takes a second line); the card keeps a
  // fixed height, the one its lines need at its current width.
  QSize sizeHint() const override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void request(ModelCardCommand command);
  void applyAll();
  void applyStatus();
  void applyScheme();
  void showMenu(const QPoint& globalPos);

  ModelCard card_;
  std::function<void(ModelCardCommand)> handler_;
  QLabel* radio_;
  QLabel* name_;
  QLabel* badge_;
  QWidget* title_ = nullptr;  // the name with its badge, on one line or two
  StarRatingView* accuracy_;
  StarRatingView* speed_;
  QLabel* summary_;
  QLabel* size_;
  QToolButton* download_;
  ProgressRingView* ring_;
  QLabel* check_;
  CardShadow* shadow_;  // owned by this card
  QPointer<QMenu> menu_;
};
