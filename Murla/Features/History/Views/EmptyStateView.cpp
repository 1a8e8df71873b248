/*
 * Builds a column of glyph, title and description between two equal stretches, which keep the
 * group in the middle at any height. The glyph is painted from the palette on each paint event, so
 * it needs no stored picture. Buttons added later go in above the lower stretch and so stay part
 * of the centred group.
 */
#include "Murla/Features/History/Views/EmptyStateView.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Murla/Features/SharedViews/TextStyle.h"

namespace {

constexpr int kGlyphSize = 40;

// The glyph in the secondary text colour of the current palette, so it follows light and dark.
class GlyphMark : public QWidget {
 public:
  GlyphMark(Glyph glyph, QWidget* parent) : QWidget(parent), glyph_(glyph) { setFixedSize(kGlyphSize, kGlyphSize); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintGlyph(painter, glyph_, rect(), palette().color(QPalette::PlaceholderText));
  }

 private:
  Glyph glyph_;
};

}  // namespace

EmptyStateView::EmptyStateView(Glyph glyph, const QString& title, const QString& description, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(24, 24, 24, 24);
  layout_->setSpacing(8);
  layout_->addStretch(1);
  layout_->addWidget(new GlyphMark(glyph, this), 0, Qt::AlignHCenter);
  layout_->addSpacing(4);
  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName("emptyStateTitle");
  // A QLabel otherwise guesses the format, and a text that looks like markup would be rendered as
  // such.
  titleLabel->setTextFormat(Qt::PlainText);
  QFont titleFont = textFont(TextStyle::title2, font());
  titleFont.setWeight(QFont::Bold);
  titleLabel->setFont(titleFont);
  titleLabel->setAlignment(Qt::AlignHCenter);
  layout_->addWidget(titleLabel);
  auto* descriptionLabel = new QLabel(description, this);
  descriptionLabel->setObjectName("emptyStateDescription");
  descriptionLabel->setTextFormat(Qt::PlainText);
  descriptionLabel->setFont(textFont(TextStyle::body, font()));
  descriptionLabel->setForegroundRole(QPalette::PlaceholderText);
  descriptionLabel->setAlignment(Qt::AlignHCenter);
  descriptionLabel->setWordWrap(true);
  layout_->addWidget(descriptionLabel);
  layout_->addStretch(1);
}

QPushButton* EmptyStateView::addAction(const QString& title) {
  auto* button = new QPushButton(title, this);
  // Above the trailing stretch.
  layout_->insertSpacing(layout_->count() - 1, 6);
  // The count is read again after the spacing went in. For the first button there are 6 items: the
  // spacing goes to index 5, the count becomes 7, the button goes to 6 and the stretch moves to 7.
  layout_->insertWidget(layout_->count() - 1, button, 0, Qt::AlignHCenter);
  return button;
}
