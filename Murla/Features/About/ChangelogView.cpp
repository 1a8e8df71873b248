/*
 * Builds the whole sheet in the constructor: the file is loaded and checked, then either the
 * Markdown body or the red line goes under the title. The close button stays out of the layout,
 * and resizeEvent places it. Button and Escape only emit dismissRequested, so closing the sheet is
 * up to whoever receives the signal.
 */
#include "Murla/Features/About/ChangelogView.h"

#include <QLabel>
#include <QShortcut>
#include <QStringDecoder>
#include <QToolButton>
#include <QVBoxLayout>

#include "Murla/Features/About/MarkdownView.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Features/SharedViews/TextStyle.h"
#include "Murla/Platform/Resources/ApplicationResources.h"
#include "MurlaCore/Storage/FileOperations.h"

namespace {
constexpr int closeSide = 22;
constexpr int closePadding = 12;
const QColor failureRed(255, 59, 48);
}  // namespace

std::optional<std::string> loadChangelog(const std::optional<std::filesystem::path>& file) {
  if (!file) return std::nullopt;
  auto bytes = Storage::readFileIfExists(*file);
  // Both a failed read and an absent file end here. An empty file still holds a value and loads as
  // empty text.
  if (!bytes || !*bytes) return std::nullopt;
  // A checked decode: invalid bytes fail the load instead of turning into replacement characters.
  // Stateless: a sequence cut off at the end of the file is an error too.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() returns a lazy object, and converting it to QString is what runs the decoder. Without
  // this line hasError() would have nothing to report. A file ending in the bytes e2 82, two of a
  // three-byte sequence, fails here.
  const QString decoded = decoder.decode(QByteArrayView(bytes->value().data(), qsizetype(bytes->value().size())));
  (void)decoded;
  if (decoder.hasError()) return std::nullopt;
  return std::move(**bytes);
}

ChangelogView::ChangelogView(LinkOpener opener, QWidget* parent)
    : ChangelogView(std::move(opener), ApplicationResources::url("changelog", "md"), parent) {}

ChangelogView::ChangelogView(LinkOpener opener, std::optional<std::filesystem::path> file, QWidget* parent)
    : QWidget(parent) {
  setObjectName("changelogView");
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);
  column->setContentsMargins(20, 28, 20, 20);
  auto* title = new QLabel("Changelog", this);
  title->setObjectName("changelogTitle");
  title->setFont(textFont(TextStyle::title, font()));
  // Adds to the layout's spacing of 10, so 20 pixels separate the title from what follows.
  title->setContentsMargins(0, 0, 0, 10);
  column->addWidget(title);

  // Tests for presence, not length: an empty changelog gets an empty body, not the red line.
  if (auto text = loadChangelog(file)) {
    auto* body = new MarkdownView(std::move(opener), this);
    body->setObjectName("changelogBody");
    body->viewport()->setAutoFillBackground(false);
    body->showMarkdown(*text);
    column->addWidget(body, 1);
  } else {
    auto* failure = new QLabel("Changelog could not be loaded.", this);
    failure->setObjectName("changelogFailure");
    QPalette palette = failure->palette();
    palette.setColor(QPalette::WindowText, failureRed);
    failure->setPalette(palette);
    column->addWidget(failure);
    // Takes up the remaining height, as the body's stretch does above, so that the line stays
    // under the title.
    column->addStretch(1);
  }

  closeButton_ = new QToolButton(this);
  closeButton_->setObjectName("changelogCloseButton");
  closeButton_->setToolTip("Close");
  closeButton_->setAutoRaise(true);
  closeButton_->setIconSize(QSize(closeSide, closeSide));
  closeButton_->setIcon(glyphIcon(Glyph::clear, palette().color(QPalette::PlaceholderText), true));
  closeButton_->setStyleSheet("QToolButton { border: none; background: transparent; }");
  connect(closeButton_, &QToolButton::clicked, this, [this] { Q_EMIT dismissRequested(); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Escape works while the focus is on the sheet or on a widget inside it, such as the body.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] { Q_EMIT dismissRequested(); });
}

void ChangelogView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize size = closeButton_->sizeHint();
  // With a width of 500 and a hint 30 wide, the left edge is 500 - 12 - 30 = 458.
  closeButton_->setGeometry(width() - closePadding - size.width(), closePadding, size.width(), size.height());
  // Keeps the button above its siblings, which may cover the same corner and would take its
  // clicks.
  closeButton_->raise();
}
