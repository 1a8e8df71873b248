/*
 * Shows a ModelCard value as one large button and turns clicks, keys and menu choices into
 * commands. The constructor lays out the parts and calls applyAll; after that setCard compares the
 * new value with the held one and runs applyAll, or just applyStatus when only the progress moved.
 * Commands leave through request, which does not touch the held card, so their effect shows once
 * the owner sets a new one. The label classes keep their full text beside the cut text they
 * display and take their sizes from the full one. applyScheme renews what was made from palette
 * colours.
 */
#include "Murla/Features/Settings/ModelCards/ModelCardView.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "Murla/Features/Settings/ModelCards/ProgressRingView.h"
#include "Murla/Features/Settings/ModelCards/StarRatingView.h"
#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/TextStyle.h"

namespace {

constexpr qreal cornerRadius = 10;
constexpr int markSide = 16;
constexpr int statusSide = 24;
// A fixed width keeps the sizes lined up in one column from card to card.
constexpr int sizeColumnWidth = 72;

// One line of plain text that shows as much as fits, ending in "…" when cut. It asks for its whole
// width but accepts less, so a long name gives way before the columns beside it do.
class ElidingLabel : public QLabel {
 public:
  explicit ElidingLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }

  void setFullText(const QString& text) {
    if (text == full_ && !text.isEmpty()) return;
    full_ = text;
    // The size hint comes from the full text, so the layout has to hear of a change even when the
    // cut text stays the same.
    updateGeometry();
    elide();
  }
  const QString& fullText() const { return full_; }

  QSize sizeHint() const override {
    // Measured on the full text, not the cut one: a label once cut would otherwise ask for its cut
    // width and not grow back when there is room again.
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(full_) + 2, metrics.height());
  }
  QSize minimumSizeHint() const override {
    const QFontMetrics metrics(font());
    // Room for about four letters and the ellipsis, or for the whole text if that is shorter.
    return QSize(std::min(sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("Wwww\u2026"))), metrics.height());
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    elide();
  }

 private:
  void elide() {
    const QString shown = QFontMetrics(font()).elidedText(full_, Qt::ElideRight, width());
    // Setting a label's text can ask for a new layout, so an unchanged text is not set again; this
    // runs on every resize.
    if (shown != text()) QLabel::setText(shown);
  }

  QString full_;
};

// Plain text over at most two lines, wrapped at word boundaries (anywhere inside a word longer than a
// line); a text that needs more ends its second line in "…". As tall as the lines it shows at its width.
class TwoLineLabel : public QLabel {
 public:
  explicit TwoLineLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  void setFullText(const QString& text) {
    if (text == full_ && !text.isEmpty()) return;
    full_ = text;
    updateGeometry();
    relayout();
  }
  const QString& fullText() const { return full_; }

  bool hasHeightForWidth() const override { return true; }
  // The last line whole with its descenders: a small font's rounded descent can be a pixel short of the
  // ink of a "q" or a "y".
  int heightForWidth(int width) const override {
    const QFontMetrics metrics(font());
    // An empty text has no lines but still counts as one, so the label keeps the height of a line.
    const int count = std::max<int>(1, static_cast<int>(lines(width).size()));
    // The rectangle's bottom is measured from the baseline, and adding the ascent measures it from
    // the top of the line. The last 1 is there because bottom() names the last row itself: ascent
    // 10 and bottom 3 make 14 rows.
    const int inkBottom = metrics.ascent() + metrics.boundingRect(QStringLiteral("gjpqy")).bottom() + 1;
    return (count - 1) * metrics.lineSpacing() + std::max({metrics.lineSpacing(), metrics.height(), inkBottom});
  }
  QSize sizeHint() const override {
    // A short text asks for its own width and 2 px to spare, a long one for no more than 320 px
    // and the height it wraps to there.
    const int width = std::min(QFontMetrics(font()).horizontalAdvance(full_) + 2, preferredWidth);
    return QSize(width, heightForWidth(width));
  }
  QSize minimumSizeHint() const override { return QSize(40, QFontMetrics(font()).lineSpacing()); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    relayout();
  }

 private:
  static constexpr int preferredWidth = 320;

  // Laid out once per text and width: layouts ask for the height several times.
  const QStringList& lines(int width) const {
    // Only the latest width and text are held: a height asked for at another width replaces them,
    // and the next call for the old width lays out again.
    if (width == cachedWidth_ && full_ == cachedText_) return cached_;
    cachedWidth_ = width;
    cachedText_ = full_;
    cached_ = layOut(width);
    return cached_;
  }

  QStringList layOut(int width) const {
    QStringList shown;
    // Without text or width there is nothing to wrap, and the list stays empty.
    if (full_.isEmpty() || width <= 0) return shown;
    QTextLayout layout(full_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      // This is the second line, where the loop ends. If text is left after it, everything from
      // its start is elided to one width, so the "…" falls where the room ends. A text wrapping
      // into 20, 18 and 9 characters shows the first 20, then the other 27 cut to fit.
      if (shown.size() == 1) {
        const QString rest = full_.mid(line.textStart());
        const bool more = line.textStart() + line.textLength() < full_.size();
        shown << (more ? QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width) : rest.trimmed());
        break;
      }
      // The space at which a line wraps belongs to that line; trimming drops it.
      shown << full_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return shown;
  }

  void relayout() {
    // The breaks are put into the text as newlines. The label's own word wrap stays off, so it
    // shows just the lines laid out here.
    const QString shown = lines(width()).join(QLatin1Char('\n'));
    if (shown != text()) QLabel::setText(shown);
  }

  QString full_;
  mutable int cachedWidth_ = -1;
  mutable QString cachedText_;
  mutable QStringList cached_;
};

// The badge: white semibold caption on a brand purple rounded rectangle (radius 4), padded 6 × 2 px.
class BadgeLabel : public QLabel {
 public:
  explicit BadgeLabel(QWidget* parent) : QLabel(parent) {
    QFont badgeFont = textFont(TextStyle::caption2, font());
    badgeFont.setWeight(QFont::DemiBold);
    setFont(badgeFont);
    setTextFormat(Qt::PlainText);
    // The margins are part of the label's size hint, and the Fixed policy below keeps the badge at
    // that size, so the painted rectangle fits closely round the text.
    setContentsMargins(6, 2, 6, 2);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  // Drawn here rather than by QLabel: the text stays white whatever palette the card inherits.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color::brandPurple());
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(contentsRect(), Qt::AlignCenter, text());
  }
};

// The name and its badge: on one line when both fit, otherwise the badge on a line of its own under the
// name, so that a name such as "Parakeet TDT v3 (Multilingual)" stays readable in a narrow window. Only a
// name too long for the whole line is elided.
class TitleLine : public QWidget {
 public:
  TitleLine(QLabel* name, QLabel* badge, QWidget* parent) : QWidget(parent), name_(name), badge_(badge) {
    // Both labels become children here but no layout manages them: place() sets their geometry.
    // Whoever changes one of them must therefore call changed() afterwards.
    name_->setParent(this);
    badge_->setParent(this);
    // Not Fixed: a layout caps a fixed widget at its size hint, the height of one line, and the badge put
    // under the name would lie outside the line, never painted.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const int nameHeight = name_->sizeHint().height();
    if (!hasBadge()) return nameHeight;
    const int badgeHeight = badge_->sizeHint().height();
    // With a name 18 px high and a badge 16 px high this gives 18 on one line, and 18 + 6 + 16 =
    // 40 when the badge goes below.
    return fitsOneLine(width) ? std::max(nameHeight, badgeHeight) : nameHeight + spacing + badgeHeight;
  }
  QSize sizeHint() const override {
    const int width = name_->sizeHint().width() + (hasBadge() ? spacing + badge_->sizeHint().width() : 0);
    return {width, heightForWidth(width)};
  }
  // The height of one line: layouts ask heightForWidth for the height at the width they give.
  QSize minimumSizeHint() const override {
    // The name can be elided but the badge cannot, so the badge counts with its full width.
    const int width = std::max(name_->minimumSizeHint().width(), hasBadge() ? badge_->sizeHint().width() : 0);
    return {width, heightForWidth(sizeHint().width())};
  }
  // Called when the name or the badge changed.
  void changed() {
    updateGeometry();
    place();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    place();
  }

 private:
  static constexpr int spacing = 6;
  // Asks isHidden, not isVisible: until the window is shown no child is visible, yet the badge
  // must already count in the size.
  bool hasBadge() const { return !badge_->isHidden() && !badge_->text().isEmpty(); }
  bool fitsOneLine(int width) const {
    // A name of 200 px and a badge of 50 px need 256 px; at 255 the badge moves under the name.
    return name_->sizeHint().width() + spacing + badge_->sizeHint().width() <= width;
  }
  void place() {
    const QSize nameSize = name_->sizeHint();
    const QSize badgeSize = badge_->sizeHint();
    if (!hasBadge()) {
      name_->setGeometry(0, (height() - nameSize.height()) / 2, width(), nameSize.height());
      return;
    }
    // heightForWidth uses the same test, so the height asked for belongs to the arrangement chosen
    // here. Keep the two in step.
    if (fitsOneLine(width())) {
      const int line = std::max(nameSize.height(), badgeSize.height());
      name_->setGeometry(0, (line - nameSize.height()) / 2, nameSize.width(), nameSize.height());
      badge_->setGeometry(nameSize.width() + spacing, (line - badgeSize.height()) / 2, badgeSize.width(),
                          badgeSize.height());
    } else {
      name_->setGeometry(0, 0, std::min(nameSize.width(), width()), nameSize.height());
      badge_->setGeometry(0, nameSize.height() + spacing, badgeSize.width(), badgeSize.height());
    }
  }

  QLabel* name_;
  QLabel* badge_;
};

QLabel* secondaryLabel(TextStyle style, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(textFont(style, label->font()));
  label->setTextFormat(Qt::PlainText);
  // This role is also the mark by which applyScheme finds the secondary labels whose colour it
  // adjusts.
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

QPixmap glyphPixmap(Glyph glyph, const QColor& color, qreal ratio) {
  // The pixmap is sized in device pixels and painted in logical ones: at a ratio of 2 it holds 32
  // × 32 pixels and is drawn as 16 × 16. It must be filled first, as a new pixmap's contents are
  // undefined.
  QPixmap pixmap(QSize(markSide, markSide) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintGlyph(painter, glyph, QRectF(0, 0, markSide, markSide), color);
  return pixmap;
}

QWidget* ratingGroup(StarRatingView* rating, const QString& text, QWidget* parent) {
  auto* group = new QWidget(parent);
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  // The rating was made as a child of the card; adding it to this layout makes it a child of the
  // group.
  row->addWidget(rating, 0, Qt::AlignVCenter);
  QLabel* label = secondaryLabel(TextStyle::caption2, group);
  label->setText(text);
  row->addWidget(label, 0, Qt::AlignVCenter);
  return group;
}

// A translucent colour as it shows over an opaque one.
QColor opaqueOver(const QColor& top, const QColor& under) {
  // Each channel is mixed by the top colour's alpha: black at 0.25 over white gives 0.75. The
  // result is opaque.
  const qreal alpha = top.alphaF();
  return QColor::fromRgbF(float(top.redF() * alpha + under.redF() * (1 - alpha)),
                          float(top.greenF() * alpha + under.greenF() * (1 - alpha)),
                          float(top.blueF() * alpha + under.blueF() * (1 - alpha)));
}

// Clamped in 64 bits before narrowing, so that a huge count cannot wrap round: 2^32 + 3 becomes
// 1000, not 3.
int clampedStars(std::int64_t stars) { return static_cast<int>(std::clamp<std::int64_t>(stars, -1, 1000)); }

}  // namespace

std::vector<ModelCardView::MenuItem> ModelCardView::menuItems(bool isDownloading, bool isDownloaded, bool canCancel,
                                                             bool canStartDownload) {
  // At least one item results in every state: "Download" when the model is neither here nor on its
  // way (greyed out if it cannot start), "Show in File Manager" otherwise. A model both downloaded
  // and downloading gets the items of both states.
  std::vector<MenuItem> items;
  if (!isDownloading && !isDownloaded)
    items.push_back({ModelCardCommand::download, QStringLiteral("Download"), false, false, canStartDownload});
  if (isDownloading && canCancel) items.push_back({ModelCardCommand::cancelDownload, QStringLiteral("Cancel Download"), true});
  if (isDownloading || isDownloaded)
    items.push_back({ModelCardCommand::showInFileManager, QStringLiteral("Show in File Manager")});
  if (isDownloaded) items.push_back({ModelCardCommand::deleteModel, QStringLiteral("Delete"), true, true});
  return items;
}

std::vector<ModelCardView::MenuItem> ModelCardView::menuItems(const ModelCard& card) {
  // Cancelling is offered only while the progress is known, so progressKnown is passed as
  // canCancel.
  return menuItems(card.isDownloading, card.isDownloaded, card.progressKnown, card.canStartDownload);
}

QString ModelCardView::downloadingToolTip(std::optional<double> fraction) {
  if (!fraction) return QStringLiteral("Downloading\u2026");
  // A NaN fails the comparison and becomes 0, so the conversion to int below is defined for every
  // input. Truncating means 0.996 reads 99 % and 100 % appears only at the end.
  const double clamped = *fraction > 0 ? std::min(*fraction, 1.0) : 0.0;
  return QStringLiteral("Downloading\u2026 %1%").arg(static_cast<int>(std::trunc(clamped * 100)));
}

ModelCardView::ModelCardView(ModelCard card, QWidget* parent)
    : QAbstractButton(parent), card_(std::move(card)), radio_(new QLabel(this)), name_(new ElidingLabel(this)),
      badge_(new BadgeLabel(this)), accuracy_(new StarRatingView(0, 5, this)), speed_(new StarRatingView(0, 5, this)),
      summary_(new TwoLineLabel(this)), size_(secondaryLabel(TextStyle::subheadline, this)),
      download_(new QToolButton(this)), ring_(new ProgressRingView(this)), check_(new QLabel(this)),
      shadow_(new CardShadow(this)) {
  setFocusPolicy(Qt::TabFocus);
  // A Fixed height makes the size hint the height the card gets, which is why sizeHint and
  // resizeEvent work out the height for the current width.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(12);
  radio_->setFixedSize(markSide, markSide);
  row->addWidget(radio_, 0, Qt::AlignVCenter);

  auto* details = new QVBoxLayout;
  details->setSpacing(6);
  name_->setFont(textFont(TextStyle::headline, name_->font()));
  title_ = new TitleLine(name_, badge_, this);
  details->addWidget(title_);
  auto* ratings = new QHBoxLayout;
  ratings->setSpacing(16);
  ratings->addWidget(ratingGroup(accuracy_, QStringLiteral("Accuracy"), this));
  ratings->addWidget(ratingGroup(speed_, QStringLiteral("Speed"), this));
  ratings->addStretch(1);
  details->addLayout(ratings);
  summary_->setFont(textFont(TextStyle::caption2, summary_->font()));
  summary_->setForegroundRole(QPalette::PlaceholderText);
  details->addWidget(summary_);
  row->addLayout(details, 1);
  row->addSpacing(12);

  size_->setFixedWidth(sizeColumnWidth);
  size_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(size_, 0, Qt::AlignVCenter);

  auto* status = new QWidget(this);
  status->setFixedSize(statusSide, statusSide);
  auto* stack = new QGridLayout(status);
  stack->setContentsMargins(0, 0, 0, 0);
  download_->setAutoRaise(true);
  download_->setFocusPolicy(Qt::TabFocus);
  download_->setIconSize(QSize(markSide, markSide));
  download_->setFixedSize(statusSide, statusSide);
  download_->setToolTip(QStringLiteral("Download"));
  download_->setObjectName("downloadButton");
  ring_->setFixedSize(markSide, markSide);
  check_->setFixedSize(markSide, markSide);
  check_->setToolTip(QStringLiteral("Downloaded"));
  // All three marks share one cell of a fixed-size widget, so the card's columns do not shift when
  // the status changes. applyStatus shows exactly one of them.
  for (QWidget* part : {static_cast<QWidget*>(download_), static_cast<QWidget*>(ring_), static_cast<QWidget*>(check_)})
    stack->addWidget(part, 0, 0, Qt::AlignCenter);
  row->addWidget(status, 0, Qt::AlignVCenter);


  connect(this, &QAbstractButton::clicked, this, [this] { request(ModelCardCommand::select); });
  connect(download_, &QToolButton::clicked, this, [this] {
    if (card_.canStartDownload) request(ModelCardCommand::download);
  });
  applyAll();
}

void ModelCardView::setCard(const ModelCard& card) {
  if (card == card_) return;
  const ModelCard before = card_;
  card_ = card;
  // A progress report changes only the ring.
  ModelCard onlyProgress = before;
  // The old card with the new progress put in: if that equals the new card, nothing else has
  // changed, and texts, pixmaps and shadow can stay as they are.
  onlyProgress.downloadProgress = card.downloadProgress;
  if (onlyProgress == card) {
    applyStatus();
    return;
  }
  applyAll();
}

void ModelCardView::request(ModelCardCommand command) {
  // Without a handler the command is dropped. The held card is left alone: a click does not mark
  // it selected until setCard brings that state.
  if (handler_) handler_(command);
}

void ModelCardView::applyAll() {
  // This cast and the two below rely on the constructor, which makes name_, title_ and summary_ as
  // exactly these classes.
  static_cast<ElidingLabel*>(name_)->setFullText(card_.displayName);
  badge_->setVisible(card_.badge.has_value());
  badge_->setText(card_.badge.value_or(QString()));
  // Comes after the badge's visibility and text are set, because the title line looks at both to
  // decide whether there is a badge to place.
  static_cast<TitleLine*>(title_)->changed();
  accuracy_->setRating(clampedStars(card_.accuracyStars), 5);
  speed_->setRating(clampedStars(card_.speedStars), 5);
  summary_->setVisible(card_.summary.has_value());
  static_cast<TwoLineLabel*>(summary_)->setFullText(card_.summary.value_or(QString()));
  size_->setText(card_.storageSize);
  setAccessibleName(card_.displayName);
  download_->setAccessibleName(QStringLiteral("Download %1").arg(card_.displayName));
  applyStatus();
  applyScheme();
}

void ModelCardView::applyStatus() {
  const bool offersDownload = !card_.isDownloading && !card_.isDownloaded;
  // Hidden with the focus, the button would pass it to whatever follows the card.
  if (!offersDownload && download_->hasFocus()) setFocus(Qt::OtherFocusReason);
  download_->setVisible(offersDownload);
  download_->setEnabled(card_.canStartDownload);
  ring_->setVisible(card_.isDownloading);
  // A running download wins over a finished one: a card with both flags set shows the ring, not
  // the check mark.
  check_->setVisible(!card_.isDownloading && card_.isDownloaded);
  if (card_.isDownloading) {
    ring_->setIndeterminate(!card_.progressKnown);
    ring_->setProgress(card_.downloadProgress);
    ring_->setToolTip(downloadingToolTip(card_.progressKnown ? std::optional(card_.downloadProgress) : std::nullopt));
  }
}

void ModelCardView::applyScheme() {
  const qreal ratio = devicePixelRatioF();
  radio_->setPixmap(card_.isSelected ? glyphPixmap(Glyph::radioOn, Color::brandPurple(), ratio)
                                     : glyphPixmap(Glyph::radioOff, palette().color(QPalette::PlaceholderText), ratio));
  check_->setPixmap(glyphPixmap(Glyph::checkCircle, Color::brandGreen(), ratio));
  download_->setIcon(glyphIcon(Glyph::arrowDownCircle, palette().color(QPalette::Highlight)));
  // The shadow is for light appearance only.
  const ColorScheme scheme = colorScheme(palette());
  // The selected card's tint darkens what lies under it: its secondary text is taken just far enough
  // towards the text colour to stay readable there, whichever of the window or a grouped box it lies on.
  const QColor fill = modelRowBackgroundColor(card_.isSelected, scheme, palette());
  // The row's fill may be translucent, so it is first mixed over each possible ground; readability
  // is then judged against the colours really seen.
  const QColor secondary = readableTextColor(palette().color(QPalette::PlaceholderText),
                                             {opaqueOver(fill, palette().color(QPalette::Window)),
                                              opaqueOver(fill, palette().color(QPalette::Base))});
  // The search goes through all levels, so it also reaches the captions inside the rating groups.
  // A label given its own colour no longer takes it from the card, so this has to run again after
  // each palette change. Labels that already have the colour are skipped to spare them a needless
  // change.
  for (QLabel* label : findChildren<QLabel*>())
    if (label->foregroundRole() == QPalette::PlaceholderText &&
        label->palette().color(QPalette::PlaceholderText) != secondary) {
      QPalette own = label->palette();
      own.setColor(QPalette::PlaceholderText, secondary);
      label->setPalette(own);
    }
  shadow_->setEnabled(scheme == ColorScheme::light);
  // Radius, fill and outline are the ones paintEvent draws with, so that the shadow has the card's
  // shape. A change to one belongs in the other too.
  shadow_->setLook({.cornerRadius = cornerRadius,
                    .fill = fill,
                    .outline = modelRowBorderColor(card_.isSelected, scheme),
                    .outlineWidth = outlineWidth(),
                    .color = QColor::fromRgbF(0, 0, 0, 0.05f),
                    .blurRadius = 8,
                    .offset = QPointF(0, 3)});
  update();
}

void ModelCardView::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // Pixmaps, label colours and the shadow's look hold colours taken from the old palette and are
  // made again; paintEvent reads the palette afresh each time.
  if (event->type() == QEvent::PaletteChange) applyScheme();
}

QSize ModelCardView::sizeHint() const {
  const QSize hint = QAbstractButton::sizeHint();
  // Before there is a width or a layout only the base hint can be given. That hint is for the
  // preferred width; a narrower card may wrap its summary or badge and need more. If the hint says
  // 70 px and the present width needs 84, the answer is 84.
  if (width() <= 0 || !layout()) return hint;
  return {hint.width(), std::max(hint.height(), layout()->totalHeightForWidth(width()))};
}

void ModelCardView::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  // Only a change of width can alter the height the contents need. Comparing with the present
  // height ends the exchange with the parent's layout: once the card has the right height, it asks
  // for nothing more.
  if (event->oldSize().width() != event->size().width() && layout() &&
      layout()->totalHeightForWidth(event->size().width()) != height())
    updateGeometry();
}

void ModelCardView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = colorScheme(palette());
  const qreal width = outlineWidth();
  const QRectF card = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
  painter.setPen(QPen(modelRowBorderColor(card_.isSelected, scheme), width));
  painter.setBrush(modelRowBackgroundColor(card_.isSelected, scheme, palette()));
  painter.drawRoundedRect(card, cornerRadius, cornerRadius);
  // The focus ring is 2 px wide and drawn 1 px in, so it lies wholly inside the widget, over the
  // outline.
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius, cornerRadius);
  }
}

void ModelCardView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  // From the keyboard the menu opens at the card, not wherever the pointer rests.
  showMenu(event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(markSide, height() / 2))
                                                          : event->globalPos());
}

void ModelCardView::keyPressEvent(QKeyEvent* event) {
  // Enter on the number pad carries the keypad modifier; without it that key counts like Return.
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
    event->accept();
    // A held key is consumed but clicks only once, on the first press.
    if (!event->isAutoRepeat()) click();
    return;
  }
  if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
    event->accept();
    showMenu(mapToGlobal(QPoint(markSide, height() / 2)));
    return;
  }
  // Other keys go to the base class, which handles Space for a button.
  QAbstractButton::keyPressEvent(event);
}

void ModelCardView::showMenu(const QPoint& globalPos) {
  const auto items = menuItems(card_);
  if (items.empty()) return;
  // Closing the earlier menu first means that no two menus of one card are open together.
  if (menu_) menu_->close();
  auto* menu = new QMenu(this);
  // The menu deletes itself once closed, so menu_ must be cleared when it hides, as the handler
  // below does.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const MenuItem& item : items) {
    if (item.separatorBefore) menu->addSeparator();
    QAction* action = menu->addAction(item.text);
    action->setEnabled(item.enabled);
    // Copied into the handler because the list of items is gone by the time an action is chosen:
    // popup returns at once.
    const ModelCardCommand command = item.command;
    connect(action, &QAction::triggered, this, [this, command] { request(command); });
  }
  connect(menu, &QMenu::aboutToHide, this, [this, menu] {
    // The comparison keeps a late signal from an earlier menu from clearing the pointer to the one
    // that replaced it.
    if (menu_ == menu) menu_ = nullptr;
  });
  menu_ = menu;
  menu->popup(globalPos);
}
