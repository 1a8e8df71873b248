/*
 * Lays out, fills and paints the dark card that carries a dictation's orb, text and review
 * buttons. Content enters through setContent(), which compares it with the stored copy, refreshes
 * the parts that differ and then runs relayout(). There the children are measured and placed by
 * hand, without a QLayout, and a target card size comes out. That target becomes the widget's real
 * size in setShownCardSize(), called directly or by whoever set the size handler. Children are
 * therefore placed for the target from the start, while the card around them may still be on its
 * way to it.
 */
#include "Murla/Features/Transcription/Views/TranscriptBanner.h"

#include <algorithm>
#include <cmath>
#include <QCoreApplication>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <QPainterPath>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/StyledButton.h"

namespace {

// With these values the smallest card, the orb alone, is 16 + 34 + 16 = 66 px wide and 12 + 34 +
// 12 = 58 px high.
constexpr int paddingX = 16, paddingY = 12;
constexpr int rowSpacing = 12;
constexpr int orbSide = 34;
constexpr int orbCanvas = 72;  // the orb draws beyond its 34 px slot: glow, pulse and shadow
constexpr int iconSide = 18;
constexpr int reviewSpacing = 12, dividerSpacing = 10, buttonSpacing = 8;
constexpr qreal cornerRadius = 20;

// The 1 px divider above the review buttons.
class Divider : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), Color::withOpacity(Color::darkHairline(), 0.5));
  }
};

}  // namespace

// Members are built in declaration order, so card_ exists before the widgets parented to it, and
// review_ before its three buttons. Being children of card_ also clips them to it, which hides
// what does not fit yet during a size change. Qt's parent chain deletes them with the banner.
TranscriptBanner::TranscriptBanner(std::function<void()> onPaste, std::function<void()> onCopy,
                                   std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent),
      card_(new CardFrame(cornerRadius, this)), orbSlot_(new QWidget(card_)),
      orb_(new MurlaIndicatorView(MurlaIndicatorView::Status::hidden, Meter{}, 0.5, 34, 42, card_)),
      icon_(new QLabel(card_)), text_(new QTextEdit(card_)), status_(new QLabel(card_)), review_(new QWidget(card_)),
      paste_(new StyledButton(QCoreApplication::translate("TranscriptBanner", "Paste"), BrandPillButtonStyle{BrandPillButtonStyle::Size::small}, review_,
                              StyledButton::Glyph::returnKey)),
      copy_(new StyledButton(QCoreApplication::translate("TranscriptBanner", "Copy"), BrandSecondaryButtonStyle{}, review_)),
      cancel_(new StyledButton(QCoreApplication::translate("TranscriptBanner", "Cancel"), BrandSecondaryButtonStyle{}, review_, StyledButton::Glyph::escapeKey)) {
  setObjectName("transcriptBanner");
  setAttribute(Qt::WA_TranslucentBackground);
  card_->setObjectName("bannerCard");

  // A dark card whatever the desktop's appearance: the card draws darkSurface with a hairline border on a
  // dark window colour, and its text is light.
  QPalette dark = palette();
  dark.setColor(QPalette::Window, Color::darkSurface());
  dark.setColor(QPalette::Base, Color::darkSurface());
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Text, Color::withOpacity(Qt::white, 0.92));
  dark.setColor(QPalette::PlaceholderText, Color::withOpacity(Qt::white, 0.7));
  card_->setPalette(dark);

  orbSlot_->setFixedSize(orbSide, orbSide);
  orb_->setObjectName("orb");
  orb_->resize(orbCanvas, orbCanvas);
  icon_->setObjectName("sourceAppIcon");
  icon_->setFixedSize(iconSide, iconSide);
  icon_->setScaledContents(true);
  // Without an explicit hide Qt would show the label together with its parent, and relayout()
  // would reserve room for an icon that is not there.
  icon_->hide();

  text_->setObjectName("transcriptText");
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setFrameShape(QFrame::NoFrame);
  text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text_->setFocusPolicy(Qt::NoFocus);
  // Qt's default document margin of 4 px would add 8 px to the height relayout() measures and
  // indent the text from its column.
  text_->document()->setDocumentMargin(0);
  text_->viewport()->setAutoFillBackground(false);
  // The alpha repeats the palette's 0.92 on a 0 to 255 scale: 0.92 × 255 ≈ 235. The status label's
  // 178 is 0.7 in the same way.
  text_->setStyleSheet("QTextEdit { background: transparent; color: rgba(255, 255, 255, 235); }");

  status_->setObjectName("statusLabel");
  status_->setTextFormat(Qt::PlainText);
  QFont statusFont = font();
  statusFont.setPixelSize(11);
  statusFont.setWeight(QFont::Medium);
  status_->setFont(statusFont);
  status_->setStyleSheet("color: rgba(255, 255, 255, 178);");

  review_->setObjectName("reviewSection");
  divider_ = new Divider(review_);
  paste_->setObjectName("pasteButton");
  paste_->setToolTip(QCoreApplication::translate("TranscriptBanner", "Press Return to paste"));
  copy_->setObjectName("copyButton");
  cancel_->setObjectName("cancelButton");
  cancel_->setToolTip(QCoreApplication::translate("TranscriptBanner", "Press Esc to discard"));
  // An empty callback is allowed and makes the button do nothing when clicked.
  connect(paste_, &QAbstractButton::clicked, this, [f = std::move(onPaste)] { if (f) f(); });
  connect(copy_, &QAbstractButton::clicked, this, [f = std::move(onCopy)] { if (f) f(); });
  connect(cancel_, &QAbstractButton::clicked, this, [f = std::move(onCancel)] { if (f) f(); });
  orb_->raise();
  relayout();
}

void TranscriptBanner::setIconLookup(std::function<QIcon(const std::string&)> lookup) {
  iconLookup_ = std::move(lookup);
  // The icon's visibility feeds the width calculation, so it must be settled before relayout()
  // runs.
  updateIcon();
  relayout();
}

void TranscriptBanner::setContent(const TranscriptBannerContent& content) {
  // The level changes many times a second while recording: it only concerns the orb.
  orb_->setStatus(content.orbStatus);
  orb_->setMeter(content.meter);
  // The first content counts as changed even if it equals the defaults; otherwise an empty first
  // text would leave the document without its font and spacing.
  const bool firstTime = !laidOut_;
  const bool textChanged = firstTime || content.text != content_.text || content.textSize != content_.textSize;
  const bool iconChanged = firstTime || content.sourceAppBundleID != content_.sourceAppBundleID;
  const bool layoutChanged = textChanged || iconChanged || content.statusLabel != content_.statusLabel ||
                             content.isReviewing != content_.isReviewing;
  // The comparisons above need the old content, while updateIcon(), textFontPixels() and
  // relayout() below read the new one from content_, so the assignment belongs exactly here.
  content_ = content;
  laidOut_ = true;
  if (iconChanged) updateIcon();
  if (textChanged) {
    QFont textFont = font();
    textFont.setPixelSize(textFontPixels());
    text_->document()->setDefaultFont(textFont);
    text_->setPlainText(content.text);
    // 2 px between lines.
    QTextCursor cursor(text_->document());
    // setPlainText() builds new blocks without this format, so the spacing is merged again after
    // every text change, and before relayout() measures the height.
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
  }
  status_->setText(content.statusLabel.value_or(QString()));
  if (layoutChanged) relayout();
}

void TranscriptBanner::updateIcon() {
  QIcon icon;
  if (content_.sourceAppBundleID && iconLookup_) icon = iconLookup_(*content_.sourceAppBundleID);
  // A missing identifier, a missing lookup and a null icon from the lookup all end here the same
  // way, with the label hidden.
  icon_->setVisible(!icon.isNull());
  // Asking for the screen's pixel ratio keeps the icon sharp: at a ratio of 2 the 18 px label gets
  // up to 36 pixels a side.
  if (!icon.isNull()) icon_->setPixmap(icon.pixmap(QSize(iconSide, iconSide), devicePixelRatioF()));
}

void TranscriptBanner::setMaxCardWidth(int width) {
  // The floor of 120 px keeps a very narrow host from producing a zero or negative width: a limit
  // of 68 becomes 120.
  maxCardWidth_ = std::max(width, 120);
  relayout();
}

int TranscriptBanner::textFontPixels() const {
  switch (content_.textSize) {
    case TranscriptPreviewTextSize::small: return 13;
    case TranscriptPreviewTextSize::medium: return 16;
    case TranscriptPreviewTextSize::large: return 20;
  }
  return 16;
}

// Returns 0 for "as wide as the content". A review is tested first, so it keeps its 600 px even
// when its text is empty.
int TranscriptBanner::fixedCardWidth() const {
  if (content_.isReviewing) return reviewWidth;
  if (!content_.text.isEmpty()) return textWidth;
  return 0;
}

QRect TranscriptBanner::cardRect() const { return card_->geometry(); }

// Follows the size shown at the moment, shadow margins included, not the target of a running
// change.
QSize TranscriptBanner::sizeHint() const { return size(); }

// Works from content_ and the icon's visibility alone, so it can be repeated at any time.
// Visibility is set first, then the width, then the heights that depend on it, and last the target
// size.
void TranscriptBanner::relayout() {
  const bool hasText = !content_.text.isEmpty();
  const bool hasLabel = !hasText && content_.statusLabel.has_value();
  // isHidden() tells whether the label itself was hidden; isVisible() would also be false while
  // the banner or its window is not on screen, and the icon's room would be lost.
  const bool hasIcon = !icon_->isHidden();
  text_->setVisible(hasText);
  status_->setVisible(hasLabel);
  review_->setVisible(content_.isReviewing);

  int fixedRowWidth = orbSide + (hasIcon ? rowSpacing + iconSide : 0);
  int width = fixedCardWidth();
  if (width == 0) {  // hug the content
    // With an icon and an 80 px label: 32 + (34 + 12 + 18) + (12 + 80) = 188 px.
    width = 2 * paddingX + fixedRowWidth + (hasLabel ? rowSpacing + status_->sizeHint().width() : 0);
  }
  width = std::min(width, maxCardWidth_);
  const int innerWidth = width - 2 * paddingX;

  // The row: orb, icon, then the text or the label, centred vertically.
  int textHeight = 0;
  int rowHeight = orbSide;
  const int textX = paddingX + fixedRowWidth + rowSpacing;
  // In a 560 px card without an icon the text starts at 16 + 34 + 12 = 62 and gets 16 + 528 - 62 =
  // 482 px. The minimum of 40 matters in the narrowest cards: at 120 px with an icon just 12 px
  // would remain.
  const int textAvailable = std::max(40, paddingX + innerWidth - textX);
  if (hasText) {
    // The height depends on where lines wrap, so the width must be set before the document is
    // measured.
    text_->document()->setTextWidth(textAvailable);
    const int natural = static_cast<int>(std::ceil(text_->document()->size().height()));
    const bool scrolls = natural > maxTextHeight;  // exactly 132 fits
    textHeight = scrolls ? maxTextHeight : natural;
    text_->setProperty("scrolls", scrolls);
    // Text that scrolled before may have left an offset, which would cut off the top of a text
    // that now fits.
    if (!scrolls) text_->verticalScrollBar()->setValue(0);
    rowHeight = std::max(rowHeight, textHeight);
  } else if (hasLabel) {
    rowHeight = std::max(rowHeight, status_->sizeHint().height());
  }
  const int rowTop = paddingY;
  const int centreY = rowTop + rowHeight / 2;
  orbSlot_->move(paddingX, centreY - orbSide / 2);
  int x = paddingX + orbSide;
  if (hasIcon) {
    icon_->move(x + rowSpacing, centreY - iconSide / 2);
    x += rowSpacing + iconSide;
  }
  if (hasText) text_->setGeometry(textX, centreY - textHeight / 2, textAvailable, textHeight);
  if (hasLabel) {
    const QSize label = status_->sizeHint();
    // A label wider than the space left in a limited card is cut at the right padding.
    status_->setGeometry(x + rowSpacing, centreY - label.height() / 2,
                         std::min(label.width(), paddingX + innerWidth - x - rowSpacing), label.height());
  }

  int height = rowTop + rowHeight + paddingY;
  if (content_.isReviewing) {
    int buttonHeight = 0;
    // The tallest button sets the section's height; shorter ones are centred against it below.
    for (auto* b : {paste_, copy_, cancel_}) buttonHeight = std::max(buttonHeight, b->sizeHint().height());
    const int sectionHeight = 1 + dividerSpacing + buttonHeight;
    review_->setGeometry(paddingX, rowTop + rowHeight + reviewSpacing, innerWidth, sectionHeight);
    divider_->setGeometry(0, 0, innerWidth, 1);
    int right = innerWidth;
    // Placed from the right edge inwards, so on screen the order reads Paste, Copy, Cancel. In a
    // 600 px card the inner width is 568: an 80 px Cancel sits at 488, and Copy ends 8 px before
    // it, at 480.
    for (auto* b : {cancel_, copy_, paste_}) {
      const QSize s = b->sizeHint();
      right -= s.width();
      b->setGeometry(right, 1 + dividerSpacing + (buttonHeight - s.height()) / 2, s.width(), s.height());
      right -= buttonSpacing;
    }
    height = rowTop + rowHeight + reviewSpacing + sectionHeight + paddingY;
  }

  // QRect::center() rounds down for even sizes: a slot covering 16 to 49 gives 32, though its
  // middle is 33. Adding 1 puts the 72 px canvas at 33 - 36 = -3, centred on the slot.
  orb_->move(orbSlot_->geometry().center() - QPoint(orbCanvas / 2, orbCanvas / 2) + QPoint(1, 1));
  orb_->raise();
  const QSize target(width, height);
  const bool changed = target != targetCardSize_;
  // Stored before the handler runs, so that cardSize() already gives the new size inside it.
  targetCardSize_ = target;
  // Without a handler the size is applied on every pass; with one, an unchanged target stays
  // silent, so the many level updates do not restart an animation.
  if (!cardSizeHandler_) setShownCardSize(target);
  else if (changed) cardSizeHandler_(target);
}

void TranscriptBanner::setCardSizeHandler(std::function<void(QSize)> handler) {
  cardSizeHandler_ = std::move(handler);
  // With the handler removed nobody would finish a pending change, so the card goes to its target
  // now.
  if (!cardSizeHandler_) setShownCardSize(targetCardSize_);
}

void TranscriptBanner::setShownCardSize(QSize size) {
  // Raises each negative dimension to 0, such as those of a default QSize, which is -1 by -1.
  size = size.expandedTo(QSize(0, 0));
  card_->setGeometry(shadowMargins.left(), shadowMargins.top(), size.width(), size.height());
  // A 600 by 130 px card makes a widget of 648 by 180 px: 24 px on either side, 14 above and 36
  // below.
  const QSize outer(size.width() + shadowMargins.left() + shadowMargins.right(),
                    size.height() + shadowMargins.top() + shadowMargins.bottom());
  if (this->size() != outer) resize(outer);
  updateGeometry();
}


void TranscriptBanner::paintEvent(QPaintEvent*) {
  // The card's shadow, drawn here because the buttons inside already use graphics effects.
  QPainter painter(this);
  QPainterPath shape;
  // The path follows the card as shown, so the shadow keeps to it during a size change. With 22 px
  // of blur and a 10 px drop it needs about 12 px above, 32 below and 22 at the sides, which
  // shadowMargins covers.
  shape.addRoundedRect(QRectF(card_->geometry()), cornerRadius, cornerRadius);
  paintSoftShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.4f), 22, QPointF(0, 10));
}
