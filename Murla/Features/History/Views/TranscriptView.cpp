/*
 * Measures, paints and hit-tests the cards of the history list. sizeHint() wraps a transcript's
 * text once and keeps the height by id; paint() wraps it again, because it needs the layout itself
 * to draw. Both paths share layoutText(), and geometry() turns a row rectangle and a text height
 * into the places of the text, rule, footer and buttons, so drawing, hit-testing and tooltips
 * agree. The list sets the row width first, then the playing, copied and pressed state that the
 * footer shows. The caches are mutable because const painting and measuring fill them.
 */
#include "Murla/Features/History/Views/TranscriptView.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

#include "Murla/Features/History/Views/RelativeDayLabel.h"
#include "Murla/Features/History/Views/TranscriptListModel.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/TextStyle.h"

namespace {

constexpr qreal kRowGap = 12;       // between two cards
constexpr qreal kSideMargin = 16;   // between the list's edges and the cards
constexpr qreal kCardRadius = 14;
constexpr qreal kTextPadding = 16;
constexpr qreal kTextTrailingExtra = 40;  // keeps the text clear of the card's trailing edge
constexpr qreal kLineSpacing = 2;
constexpr qreal kFooterPadX = 16, kFooterPadY = 10;
constexpr qreal kMetaSpacing = 6, kIconSize = 14;
constexpr qreal kButtonSpacing = 14, kButtonGlyph = 13, kCopiedGap = 4;
constexpr qreal kHitSlop = 5;       // a button takes presses this far around its drawing

const QString kSeparator = QStringLiteral("\u00b7");
const QString kCopied = QStringLiteral("Copied");

// The width left for text after margins, padding and the trailing extra: a row 400 wide leaves 400
// - 32 - 32 - 40 = 296. The floor of 40 keeps the width positive in a very narrow row.
qreal textWidthFor(qreal rowWidth) {
  return std::max<qreal>(40, rowWidth - 2 * kSideMargin - 2 * kTextPadding - kTextTrailingExtra);
}

// The tallest of icon, caption line and button glyph decides, so a larger font makes the footer
// grow. sizeHint() and geometry() must both use this value, or the row would not fit its card.
qreal footerContentHeight(const QFont& base) {
  const QFontMetricsF caption(textFont(TextStyle::caption, base));
  return std::max({kIconSize, caption.height(), kButtonGlyph});
}

QColor secondaryColor(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

// Transcripts keep line breaks as "\n"; a text layout breaks lines only at the line separator.
QString displayText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return shown;
}

}  // namespace

// Where the parts of one card lie, in the same coordinates as the row rectangle passed to
// geometry(). It is worked out afresh for each use, since the copy button's width changes with the
// copied state.
struct TranscriptView::Geometry {
  QRectF card;
  QRectF text;
  qreal ruleY = 0;
  QRectF footer;
  QRectF copy, play, remove;
};

// The model is held by reference and must outlive this delegate.
TranscriptView::TranscriptView(const TranscriptListModel& model, Clock clock, IconLookup icons, QObject* parent)
    : QAbstractItemDelegate(parent), model_(model), clock_(std::move(clock)), icons_(std::move(icons)) {}

// Stored heights depend on where lines wrap, so a new width drops them all, while the same width
// keeps them and costs no measuring.
void TranscriptView::setRowWidth(int width) {
  if (width == rowWidth_) return;
  rowWidth_ = width;
  heights_.clear();
}

// Heights are kept by id and not by text, so an entry whose text changed needs this call before it
// is measured again. An id without a stored height is ignored.
void TranscriptView::forgetHeight(const Uuid& id) { heights_.erase(id); }

void TranscriptView::setCopied(const Uuid& id, bool copied) {
  if (copied) copied_.insert(id);
  else copied_.erase(id);
}

// Fills the layout with wrapped lines and returns their total height. Measuring and painting both
// come through here, so a row's height matches what is drawn at the same width and font.
qreal TranscriptView::layoutText(QTextLayout& layout, const Transcript& transcript, qreal width,
                                 const QFont& font) const {
  const QString text = displayText(transcript.text);
  layout.setText(text);
  layout.setFont(textFont(TextStyle::title3, font));
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // The direction is taken from the text itself, so leading alignment puts right-to-left text
  // against the right edge whatever the application's layout direction.
  option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  option.setAlignment(Qt::AlignLeading);
  layout.setTextOption(option);
  qreal y = 0;
  int lines = 0;
  layout.beginLayout();
  // createLine() returns an invalid line once the text is used up, which ends the loop.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height() + kLineSpacing;
    ++lines;
  }
  layout.endLayout();
  // Spacing belongs between lines, so the one added after the last line is taken off: three lines
  // of 20 leave y at 66 and give 64.
  return lines > 0 ? y - kLineSpacing : 0;
}

// The stored height holds for rowWidth_, so buttonRect() and buttonAt() match the painted card
// when the row rectangle has that width. Only a miss counts as a measurement.
qreal TranscriptView::textHeight(const Transcript& transcript, const QFont& font) const {
  if (auto it = heights_.find(transcript.id); it != heights_.end()) return it->second;
  ++measurements_;
  QTextLayout layout;
  const qreal height = layoutText(layout, transcript, textWidthFor(rowWidth_), font);
  heights_.emplace(transcript.id, height);
  return height;
}

TranscriptView::Geometry TranscriptView::geometry(const QRect& rowRect, qreal textHeight, const Transcript& transcript,
                                                  const QFont& font) const {
  Geometry g;
  // Half the gap goes above the card and half below, so two neighbouring cards end up 12 apart.
  g.card = QRectF(rowRect).adjusted(kSideMargin, kRowGap / 2, -kSideMargin, -kRowGap / 2);
  g.text = QRectF(g.card.left() + kTextPadding, g.card.top() + kTextPadding, textWidthFor(rowRect.width()), textHeight);
  g.ruleY = g.text.bottom() + kTextPadding;
  const qreal content = footerContentHeight(font);
  // The 1 is the thickness of the rule that paint() draws at ruleY.
  g.footer = QRectF(g.card.left() + kFooterPadX, g.ruleY + 1 + kFooterPadY, g.card.width() - 2 * kFooterPadX, content);
  const qreal top = g.footer.center().y() - kButtonGlyph / 2;
  // Buttons are placed from the right edge leftwards. In a row from 0 to 400 the footer ends at
  // 368, so remove starts at 355, play at 328 and a plain copy button at 301.
  g.remove = QRectF(g.footer.right() - kButtonGlyph, top, kButtonGlyph, kButtonGlyph);
  g.play = g.remove.translated(-(kButtonGlyph + kButtonSpacing), 0);
  qreal copyWidth = kButtonGlyph;
  if (isCopied(transcript.id))
    copyWidth += kCopiedGap + QFontMetricsF(textFont(TextStyle::caption, font)).horizontalAdvance(kCopied);
  // The right edge stays fixed beside play, so the added "Copied" text widens the button to the
  // left and the other two do not move.
  g.copy = QRectF(g.play.left() - kButtonSpacing - copyWidth, top, copyWidth, kButtonGlyph);
  return g;
}

// The sum must follow the vertical steps of geometry(). With a text height of 40 and footer
// content of 14 it is 12 + 32 + 40 + 1 + 20 + 14 = 119; fractions round up so the card is not cut
// short.
QSize TranscriptView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int width = rowWidth_ > 0 ? rowWidth_ : std::max(option.rect.width(), 200);
  if (!index.isValid() || index.row() >= model_.rowCount()) return QSize(width, 0);
  const qreal text = textHeight(model_.transcript(index.row()), option.font);
  const qreal height = kRowGap + 2 * kTextPadding + text + 1 + 2 * kFooterPadY + footerContentHeight(option.font);
  return QSize(width, static_cast<int>(std::ceil(height)));
}

QIcon TranscriptView::appIcon(const Transcript& transcript) const {
  if (!transcript.sourceAppBundleID || !icons_) return {};
  const std::string& identifier = *transcript.sourceAppBundleID;
  auto it = iconCache_.find(identifier);
  // An empty icon is stored too, so an identifier without an application is not looked up again at
  // each repaint.
  if (it == iconCache_.end()) it = iconCache_.emplace(identifier, icons_(identifier)).first;
  return it->second;
}

QString TranscriptView::timeText(const QTime& time, const QLocale& locale) {
  if (locale.language() == QLocale::C) return time.toString(QStringLiteral("HH:mm"));
  return locale.toString(time, QLocale::ShortFormat);
}

TranscriptView::Metadata TranscriptView::metadata(const Transcript& transcript) const {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(transcript.timestamp.time_since_epoch());
  const QLocale locale;
  // Building the ICU formatters is costly, so the labeler is kept and rebuilt only when the
  // default locale's name has changed.
  if (!dayLabels_ || dayLabels_->place().locale != locale.name().toStdString())
    dayLabels_ = std::make_unique<RelativeDayLabeler>(DayLabelPlace{locale.name().toStdString(), {}});
  // The clock is read at each call, so a card repainted after midnight moves from "Today" to
  // "Yesterday".
  return {QString::fromStdString(dayLabels_->label(transcript.timestamp, clock_.now())),
          timeText(QDateTime::fromMSecsSinceEpoch(ms.count()).time(), locale),
          QString::asprintf("%.1fs", transcript.duration)};
}

// Mirrors the order and conditions of paintFooter(): the application's name appears only when its
// icon was found. A change to one needs the same change in the other.
QString TranscriptView::metadataText(const Transcript& transcript) const {
  QStringList parts;
  if (!appIcon(transcript).isNull() && transcript.sourceAppName)
    parts << QString::fromStdString(*transcript.sourceAppName);
  const Metadata shown = metadata(transcript);
  parts << shown.day << shown.time << shown.duration;
  return parts.join(QStringLiteral(" ") + kSeparator + QStringLiteral(" "));
}

QString TranscriptView::tooltip(Button button, bool isPlaying) {
  switch (button) {
    case Button::copy: return QStringLiteral("Copy to clipboard");
    case Button::play: return isPlaying ? QStringLiteral("Stop playback") : QStringLiteral("Play audio");
    case Button::remove: return QStringLiteral("Delete transcript");
  }
  return {};
}

QRectF TranscriptView::buttonRect(const QRect& rowRect, const Transcript& transcript, Button button,
                                  const QFont& font) const {
  const Geometry g = geometry(rowRect, textHeight(transcript, font), transcript, font);
  switch (button) {
    case Button::copy: return g.copy;
    case Button::play: return g.play;
    case Button::remove: return g.remove;
  }
  return {};
}

std::optional<TranscriptView::Button> TranscriptView::buttonAt(const QRect& rowRect, const Transcript& transcript,
                                                               QPoint point, const QFont& font) const {
  const Geometry g = geometry(rowRect, textHeight(transcript, font), transcript, font);
  const QPointF p(point);
  // Each 13-wide glyph takes presses over 23. The gap of 14 less 5 on either side leaves 4 between
  // neighbours, so the areas do not overlap and the order of testing does not matter.
  for (auto [rect, button] : {std::pair{g.copy, Button::copy}, {g.play, Button::play}, {g.remove, Button::remove}})
    if (rect.adjusted(-kHitSlop, -kHitSlop, kHitSlop, kHitSlop).contains(p)) return button;
  return std::nullopt;
}

void TranscriptView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= model_.rowCount()) return;
  const Transcript& transcript = model_.transcript(index.row());
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const ColorScheme scheme = colorScheme(option.palette);
  QTextLayout layout;
  // Uses the actual row rectangle and bypasses the stored height, so painting does not raise
  // measurementCount().
  const qreal height = layoutText(layout, transcript, textWidthFor(option.rect.width()), option.font);
  const Geometry g = geometry(option.rect, height, transcript, option.font);

  paintCardBackground(*painter, g.card, scheme, kCardRadius, option.palette);
  painter->setPen(option.palette.color(QPalette::Text));
  layout.draw(painter, g.text.topLeft());
  painter->fillRect(QRectF(g.card.left() + 1, g.ruleY, g.card.width() - 2, 1),
                    scheme == ColorScheme::dark ? Color::darkHairline() : QColor::fromRgbF(0, 0, 0, 0.1f));
  paintFooter(*painter, g, transcript, option);
  painter->restore();
}

void TranscriptView::paintFooter(QPainter& painter, const Geometry& g, const Transcript& transcript,
                                 const QStyleOptionViewItem& option) const {
  const QColor secondary = secondaryColor(option.palette);
  const QFont caption = textFont(TextStyle::caption, option.font);
  const QFontMetricsF metrics(caption);
  const qreal centreY = g.footer.center().y();
  // drawText() takes the baseline, not the top. With ascent 12 and descent 4 it lies 4 below the
  // centre, and the text then spans 8 above to 8 below.
  const qreal baseline = centreY + (metrics.ascent() - metrics.descent()) / 2;

  // Metadata, clipped where the buttons begin.
  painter.save();
  // The limit follows the copy button's left edge, so long metadata gives way further while
  // "Copied" is shown.
  painter.setClipRect(QRectF(g.footer.left(), g.footer.top() - 2, g.copy.left() - 12 - g.footer.left(),
                             g.footer.height() + 4));
  painter.setFont(caption);
  painter.setPen(secondary);
  qreal x = g.footer.left();
  auto text = [&](const QString& piece) {
    painter.drawText(QPointF(x, baseline), piece);
    x += metrics.horizontalAdvance(piece) + kMetaSpacing;
  };
  if (const QIcon icon = appIcon(transcript); !icon.isNull()) {
    icon.paint(&painter, QRectF(x, centreY - kIconSize / 2, kIconSize, kIconSize).toRect());
    x += kIconSize + kMetaSpacing;
    if (transcript.sourceAppName) text(QString::fromStdString(*transcript.sourceAppName));
    text(kSeparator);
  }
  const qreal clockSize = metrics.height() * 0.9;
  paintGlyph(painter, Glyph::clock, QRectF(x, centreY - clockSize / 2, clockSize, clockSize), secondary);
  x += clockSize + kMetaSpacing;
  const Metadata shown = metadata(transcript);
  text(shown.day);
  text(kSeparator);
  text(shown.time);
  text(kSeparator);
  text(shown.duration);
  painter.restore();

  // Buttons.
  auto tint = [&](Button button, const QColor& color) {
    // Both id and button must match, so only the pressed button of that one row is dimmed.
    const bool held = pressed_ && pressed_->first == transcript.id && pressed_->second == button;
    return held ? Color::withOpacity(color, 0.5) : color;
  };
  const bool copied = isCopied(transcript.id);
  const QColor copyColor = tint(Button::copy, copied ? Color::brandGreen() : secondary);
  // The glyph keeps a square at the left, because g.copy is wider than the glyph while the word is
  // shown.
  paintGlyph(painter, copied ? Glyph::checkmark : Glyph::copy, QRectF(g.copy.topLeft(), QSizeF(kButtonGlyph, kButtonGlyph)),
             copyColor);
  if (copied) {
    painter.setFont(caption);
    painter.setPen(copyColor);
    painter.drawText(QPointF(g.copy.left() + kButtonGlyph + kCopiedGap, baseline), kCopied);
  }
  // An empty playing_ equals no id, so then every card shows the play glyph.
  const bool isPlaying = playing_ == transcript.id;
  paintGlyph(painter, isPlaying ? Glyph::stop : Glyph::play, g.play,
             tint(Button::play, isPlaying ? Color::brandPurple() : secondary));
  paintGlyph(painter, Glyph::trash, g.remove, tint(Button::remove, secondary));
}

bool TranscriptView::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
  if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid() || index.row() >= model_.rowCount())
    return QAbstractItemDelegate::helpEvent(event, view, option, index);
  const Transcript& transcript = model_.transcript(index.row());
  if (auto button = buttonAt(option.rect, transcript, event->pos(), option.font)) {
    QToolTip::showText(event->globalPos(), tooltip(*button, playing_ == transcript.id), view->viewport());
    return true;
  }
  // Over the card but off the buttons, a tip left from a button is taken down; returning true
  // still marks the event as handled.
  QToolTip::hideText();
  event->ignore();
  return true;
}
