#pragma once
// The dictation banner: the orb, the icon of the application that will receive the text, the live or
// final transcript (or a short status label), and while a transcript waits for review a divider and the
// Paste, Copy and Cancel buttons.
//
// The banner is a dark rounded card (darkSurface, hairline border, a soft shadow) in light and dark
// appearance alike. It is 600 px wide while reviewing and 560 px with text, else as wide as its content;
// at most maxWidth. Transcript text taller than 132 px scrolls inside a 132 px box.
//
// The card is drawn inside the widget with room for its shadow around it: cardRect() is the card, and
// the part of the banner that takes clicks. cardSize() is the size the content asks for; the card shown
// takes it at once unless a size handler is set, in which case the handler decides when the shown card
// reaches it (through setShownCardSize: the host animates it) and the content is clipped to the card
// meanwhile. GUI thread only.
#include <functional>
#include <optional>
#include <QWidget>

#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Features/SharedViews/MurlaIndicatorView.h"
#include "MurlaCore/Settings/MurlaSettings.h"

class QLabel;
class QScrollArea;
class QTextEdit;
class StyledButton;

struct TranscriptBannerContent {
  MurlaIndicatorView::Status orbStatus = MurlaIndicatorView::Status::hidden;
  Meter meter;
  QString text;  // empty: none
  std::optional<QString> statusLabel;
  TranscriptPreviewTextSize textSize = TranscriptPreviewTextSize::medium;
  bool isReviewing = false;
  std::optional<std::string> sourceAppBundleID;
};

class TranscriptBanner : public QWidget {
 public:
  static constexpr int reviewWidth = 600;
  static constexpr int textWidth = 560;
  static constexpr int maxTextHeight = 132;
  // Room around the card for its shadow (blur 22 px, 10 px down).
  static constexpr QMargins shadowMargins{24, 14, 24, 36};

  TranscriptBanner(std::function<void()> onPaste, std::function<void()> onCopy, std::function<void()> onCancel,
                   QWidget* parent = nullptr);

  void setContent(const TranscriptBannerContent& content);
  const TranscriptBannerContent& content() const { return content_; }
  void setMaxCardWidth(int width);

  // The card's size for the current content, and the card as shown inside the widget.
  QSize cardSize() const { return targetCardSize_; }
  QRect cardRect() const;
  // Called with the new cardSize() whenever the content changes it; while set, the shown card changes
  // only through setShownCardSize.
  void setCardSizeHandler(std::function<void(QSize)> handler);
  void setShownCardSize(QSize size);
  QSize sizeHint() const override;

  MurlaIndicatorView* orb() const { return orb_; }
  // The icon of the application that will receive the text (the application passes the desktop's icons
  // from its dependencies); no icon without one.
  void setIconLookup(std::function<QIcon(const std::string&)> lookup);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int fixedCardWidth() const;
  void relayout();
  void updateIcon();
  int textFontPixels() const;

  TranscriptBannerContent content_;
  int maxCardWidth_ = 10000;
  QSize targetCardSize_;
  std::function<void(QSize)> cardSizeHandler_;
  bool laidOut_ = false;
  std::function<QIcon(const std::string&)> iconLookup_;
  QWidget* card_;
  QWidget* orbSlot_;
  MurlaIndicatorView* orb_;
  QLabel* icon_;
  QTextEdit* text_;
  QLabel* status_;
  QWidget* review_;
  QWidget* divider_ = nullptr;
  StyledButton* paste_;
  StyledButton* copy_;
  StyledButton* cancel_;
};
