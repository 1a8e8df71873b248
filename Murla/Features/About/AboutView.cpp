/*
 * Builds a scrolling page of cards once, in the constructor; afterwards only the version text, the
 * switch and the changelog dialog change. The make functions create the rows and connect their
 * buttons to the update controller, the link opener or the dialog. makeUpdatesCard also sets
 * `version_` and `automaticToggle_`, which refresh dereferences, so it has to run before the first
 * refresh. The widgets that paint themselves ask for their colours while painting, whereas row
 * glyphs are ready-made pixmaps that are redrawn when the palette changes.
 */
#include "Murla/Features/About/AboutView.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "Murla/Features/About/ChangelogView.h"
#include "Murla/Features/About/CheckForUpdatesViewModel.h"
#include "Murla/Features/SharedViews/AboutLinks.h"
#include "Murla/Features/SharedViews/ControlStyle.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/StyledButton.h"
#include "Murla/Features/SharedViews/TextStyle.h"
#include "Murla/Platform/Updater/BuildVersion.h"

namespace {

// Used both to paint the capsule and to work out which link colour reads on it, so the two cannot
// drift apart.
qreal capsuleFillOpacity(ColorScheme scheme) { return scheme == ColorScheme::dark ? 0.14 : 0.10; }

// What the cards are filled with (paintCardBackground).
QColor cardSurface(const QPalette& palette) {
  return colorScheme(palette) == ColorScheme::dark ? Color::darkSurface() : palette.color(QPalette::Base);
}

// A colour at the given opacity laid over an opaque one.
QColor over(const QColor& top, qreal opacity, const QColor& below) {
  // Each channel moves from `below` towards `top` by the opacity: 0 over 1 at 0.10 gives 1 + (0 -
  // 1) * 0.10 = 0.9. The result is itself opaque.
  const auto channel = [&](float t, float b) { return float(b + (t - b) * opacity); };
  return QColor::fromRgbF(channel(top.redF(), below.redF()), channel(top.greenF(), below.greenF()),
                          channel(top.blueF(), below.blueF()));
}
}  // namespace

// One colour has to serve plain links, glyphs and the capsule link, so both backgrounds are handed
// over. The capsule's translucent fill is first flattened onto the card, because the colour the
// eye sees behind the text is the mixture of the two.
QColor aboutLinkColor(const QPalette& palette) {
  const QColor card = cardSurface(palette);
  const QColor capsule = over(Color::brandPurple(), capsuleFillOpacity(colorScheme(palette)), card);
  return readableTextColor(Color::brandPurple(), {card, capsule});
}

namespace {

constexpr int columnMaxWidth = 540;
constexpr int columnPadding = 24;
constexpr int rowPaddingX = 14;
constexpr int rowPaddingY = 12;
constexpr int markSide = 60;
constexpr int markShadowRadius = 16;

QColor dividerColor(ColorScheme scheme) {
  // Alpha 26 of 255 is black at about 10 %.
  return scheme == ColorScheme::dark ? Color::darkHairline() : QColor(0, 0, 0, 26);
}

// A 1 px line across a card, inset 14 px on both sides.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) {
    setObjectName("divider");
    setFixedHeight(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // In a card 492 px wide (the 540 px column less its two paddings of 24) the line is 492 - 28 =
    // 464 px long.
    painter.fillRect(QRect(rowPaddingX, 0, width() - 2 * rowPaddingX, 1), dividerColor(colorScheme(palette())));
  }
};

// Murla's mark over a soft purple glow.
class MarkView : public QWidget {
 public:
  explicit MarkView(QWidget* parent) : QWidget(parent) {
    setObjectName("murlaMark");
    // A widget's painting is clipped to its rectangle, so the glow needs its radius of 16 px on
    // every side: 60 + 2 * 16 = 92 px.
    setFixedSize(markSide + 2 * markShadowRadius, markSide + 2 * markShadowRadius);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect().center() + QPointF(0.5, 0.5);
    QPainterPath disc;
    disc.addEllipse(centre, markSide / 2.0, markSide / 2.0);
    // The glow goes down first so that the mark covers its middle; the zero offset spreads it
    // evenly around the disc.
    paintSoftShadow(painter, disc, Color::withOpacity(Color::brandPurple(), 0.4), markShadowRadius, QPointF());
    paintMurlaMark(painter, centre, markSide);
  }
};

// A link drawn as purple semibold text, optionally on the sponsor capsule.
class LinkButton : public QAbstractButton {
 public:
  LinkButton(const QString& title, bool capsule, QWidget* parent) : QAbstractButton(parent), capsule_(capsule) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    QFont f = textFont(TextStyle::callout, font());
    f.setWeight(QFont::DemiBold);
    setFont(f);
  }
  QSize sizeHint() const override {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    // The capsule adds 14 px left and right and 8 px above and below: a text of 100 x 18 px asks
    // for 128 x 34 px. The text is drawn centred, so the padding needs no offsets in paintEvent.
    return capsule_ ? text + QSize(28, 16) : text;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (capsule_) {
      // A 1 px pen is centred on the outline, so the shape is drawn in by half a pixel to keep the
      // whole stroke inside the widget. At a height of 34 px this leaves 33 px and a radius of
      // 16.5.
      const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
      const qreal radius = shape.height() / 2;
      const qreal fill = capsuleFillOpacity(colorScheme(palette()));
      painter.setPen(QPen(Color::withOpacity(Color::brandPurple(), 0.35), 1));
      painter.setBrush(Color::withOpacity(Color::brandPurple(), fill));
      painter.drawRoundedRect(shape, radius, radius);
    }
    painter.setPen(aboutLinkColor(palette()));
    painter.drawText(rect(), Qt::AlignCenter, text());
  }
  // Decides which presses count. A plain link reacts anywhere in its rectangle; a capsule ignores
  // the corners outside its rounded ends.
  bool hitButton(const QPoint& pos) const override {
    if (!capsule_) return rect().contains(pos);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule.contains(pos);
  }

 private:
  bool capsule_;
};

// A row's glyph, in the links' colour of the current appearance.
class Symbol : public QLabel {
 public:
  Symbol(QWidget* parent, Glyph glyph, int side) : QLabel(parent), glyph_(glyph), side_(side) {
    // The fixed width is larger than the 15 and 16 px glyphs used here, so the titles of all rows
    // start at the same x.
    setFixedWidth(22);
    setAlignment(Qt::AlignCenter);
    draw();
  }

 protected:
  // The pixmap has its colour baked in and would keep the old appearance's purple, so it is drawn
  // again when the palette changes.
  void changeEvent(QEvent* event) override {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) draw();
  }

 private:
  void draw() { setPixmap(glyphIcon(glyph_, aboutLinkColor(palette()), true).pixmap(side_, side_)); }
  Glyph glyph_;
  int side_;
};

// The glyph's parent is the row, which therefore deletes it; the callers keep no pointer.
QLabel* symbol(QWidget* parent, Glyph glyph, int side) { return new Symbol(parent, glyph, side); }

QLabel* rowTitle(QWidget* parent, const QString& text) {
  auto* title = new QLabel(text, parent);
  QFont f = textFont(TextStyle::subheadline, parent->font());
  f.setWeight(QFont::Medium);
  title->setFont(f);
  return title;
}

QWidget* singleLineRow(QWidget* parent, Glyph glyph, const QString& title, QWidget* trailing) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(rowPaddingX, rowPaddingY, rowPaddingX, rowPaddingY);
  layout->setSpacing(12);
  layout->addWidget(symbol(row, glyph, 16));
  layout->addWidget(rowTitle(row, title));
  // The stretch takes the spare width and so pushes the trailing widget to the right edge.
  layout->addStretch(1);
  // The caller makes `trailing` under the page, before the row exists. From here the row owns it
  // and deletes it.
  trailing->setParent(row);
  layout->addWidget(trailing);
  return row;
}

QWidget* twoLineRow(QWidget* parent, Glyph glyph, const QString& title, const QString& subtitle, QWidget* trailing) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(rowPaddingX, rowPaddingY, rowPaddingX, rowPaddingY);
  layout->setSpacing(12);
  layout->addWidget(symbol(row, glyph, 15));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(rowTitle(row, title));
  auto* detail = new QLabel(subtitle, row);
  detail->setFont(textFont(TextStyle::caption, row->font()));
  detail->setForegroundRole(QPalette::PlaceholderText);
  detail->setWordWrap(true);
  texts->addWidget(detail);
  // The texts get all the spare width, which the wrapping subtitle needs to break into as few
  // lines as possible; no separate stretch is wanted before the trailing widget.
  layout->addLayout(texts, 1);
  layout->addSpacing(12);
  trailing->setParent(row);
  layout->addWidget(trailing);
  return row;
}

// Takes over the given rows and stacks them with a divider before each one but the first: three
// rows get two dividers, a single row none.
CardFrame* card(QWidget* parent, std::initializer_list<QWidget*> rows) {
  auto* frame = new CardFrame(14, parent);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 4, 0, 4);
  layout->setSpacing(0);
  bool first = true;
  for (QWidget* row : rows) {
    if (!first) layout->addWidget(new Divider(frame));
    row->setParent(frame);
    layout->addWidget(row);
    first = false;
  }
  return frame;
}

}  // namespace

// A build without a version string answers nothing rather than an empty text, which refresh turns
// into "Unknown".
std::optional<std::string> bundleShortVersion() {
  if (buildShortVersion.empty()) return std::nullopt;
  return std::string(buildShortVersion);
}

// `viewModel` is kept by reference and has to outlive the page; the opener and the version source
// are moved in and belong to it.
AboutView::AboutView(CheckForUpdatesViewModel& viewModel, LinkOpener opener, QWidget* parent,
                     VersionSource shortVersion)
    : QWidget(parent), viewModel_(viewModel), opener_(std::move(opener)), shortVersion_(std::move(shortVersion)) {
  setObjectName("aboutView");
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("aboutScroll");
  // The page follows the viewport's width, so the subtitles wrap to it. This matters because the
  // horizontal scroll bar is switched off below, leaving no way to reach anything wider.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* page = new QWidget(scroll);
  page->setAutoFillBackground(false);
  auto* centring = new QHBoxLayout(page);
  centring->setContentsMargins(0, 0, 0, 0);
  auto* column = new QWidget(page);
  column->setObjectName("aboutColumn");
  column->setMaximumWidth(columnMaxWidth);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
  layout->setSpacing(16);
  layout->addWidget(makeHeader());
  layout->addWidget(makeUpdatesCard());
  layout->addWidget(makeSupportCard());
  layout->addWidget(makeMakerCard());
  // Spare height collects here, below the last card, instead of spreading the cards apart.
  layout->addStretch(1);
  layout->addSpacing(24);
  // The alignment keeps the column at the top and in the middle when the page is wider than the
  // column's maximum.
  centring->addWidget(column, 1, Qt::AlignHCenter | Qt::AlignTop);
  scroll->setWidget(page);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);
  refresh();
}

QWidget* AboutView::makeHeader() {
  auto* header = new QWidget(this);
  auto* layout = new QVBoxLayout(header);
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(new MarkView(header), 0, Qt::AlignHCenter);
  auto* identity = new QVBoxLayout;
  identity->setSpacing(5);
  auto* tag = new CapsuleTag("Made by Quarlen", header);
  tag->setObjectName("makerTag");
  identity->addWidget(tag, 0, Qt::AlignHCenter);
  auto* name = new QLabel("Murla", header);
  name->setObjectName("productName");
  QFont nameFont = font();
  // A pixel size holds the name at 32 px whatever point size the page's font has.
  nameFont.setPixelSize(32);
  nameFont.setWeight(QFont::DemiBold);
  nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
  name->setFont(nameFont);
  identity->addWidget(name, 0, Qt::AlignHCenter);
  layout->addLayout(identity);
  auto* tagline = new QLabel("Fast, private voice-to-text for Linux. On-device. Free.", header);
  tagline->setObjectName("tagline");
  tagline->setFont(textFont(TextStyle::callout, font()));
  tagline->setForegroundRole(QPalette::PlaceholderText);
  tagline->setAlignment(Qt::AlignCenter);
  tagline->setWordWrap(true);
  layout->addWidget(tagline);
  return header;
}

QWidget* AboutView::makeUpdatesCard() {
  // A row takes one trailing widget, so the version text and the button are wrapped together in
  // this one.
  auto* versionControls = new QWidget(this);
  auto* versionLayout = new QHBoxLayout(versionControls);
  versionLayout->setContentsMargins(0, 0, 0, 0);
  versionLayout->setSpacing(12);
  version_ = new QLabel(versionControls);
  version_->setObjectName("versionText");
  // Without this a QLabel guesses the format, and a version that looked like markup would be
  // rendered as such.
  version_->setTextFormat(Qt::PlainText);
  version_->setForegroundRole(QPalette::PlaceholderText);
  versionLayout->addWidget(version_);
  auto* check = new StyledButton("Check for Updates", BrandSecondaryButtonStyle{}, versionControls);
  check->setObjectName("checkForUpdatesButton");
  // Always pressable: a check already running only brings its window forward.
  connect(check, &QAbstractButton::clicked, this, [this] { viewModel_.controller().checkForUpdates(); });
  versionLayout->addWidget(check);

  auto* showChangelog = new StyledButton("Show Changelog", BrandSecondaryButtonStyle{}, this);
  showChangelog->setObjectName("showChangelogButton");
  // The state is read at the moment of the click, so this one connection both opens and closes the
  // sheet.
  connect(showChangelog, &QAbstractButton::clicked, this, [this] { setShowingChangelog(!showingChangelog()); });

  automaticToggle_ = new QCheckBox(this);
  automaticToggle_->setObjectName("automaticUpdatesToggle");
  // The box has no text of its own, as the title is a separate label in the row; the accessible
  // name tells a screen reader what it switches.
  automaticToggle_->setAccessibleName("Check for updates automatically");
  // `clicked` comes from the user's action and not from setChecked, so refresh does not write the
  // preference back to the updater it was just read from.
  connect(automaticToggle_, &QCheckBox::clicked, this,
          [this](bool checked) { viewModel_.controller().setAutomaticallyChecksForUpdates(checked); });

  return card(this, {singleLineRow(this, Glyph::info, "Version", versionControls),
                     singleLineRow(this, Glyph::document, "Changelog", showChangelog),
                     singleLineRow(this, Glyph::circularArrows, "Check for updates automatically", automaticToggle_)});
}

QWidget* AboutView::makeSupportCard() {
  auto* support = new StyledButton("Support Murla", WarmPillButtonStyle{}, this);
  support->setObjectName("supportLink");
  connect(support, &QAbstractButton::clicked, this, [this] { opener_.open(AboutLinks::supportPage); });
  // `true` asks for the capsule form; the maker card's link passes `false` and stays plain text.
  auto* sponsor = new LinkButton("Sponsor Murla", true, this);
  sponsor->setObjectName("sponsorLink");
  connect(sponsor, &QAbstractButton::clicked, this, [this] { opener_.open(AboutLinks::sponsorsPage); });
  return card(this, {twoLineRow(this, Glyph::heart, "Support Murla",
                                "Murla is free and on-device. Support helps fund development, updates, and "
                                "infrastructure.",
                                support),
                     twoLineRow(this, Glyph::people, "Company sponsorships",
                                "For aligned tools, teams, and ecosystem partners.", sponsor)});
}

QWidget* AboutView::makeMakerCard() {
  auto* visit = new LinkButton("Visit Quarlen", false, this);
  visit->setObjectName("makerLink");
  connect(visit, &QAbstractButton::clicked, this, [this] { opener_.open(AboutLinks::makerWebsite); });
  return card(this, {singleLineRow(this, Glyph::sparkles, "Made by Quarlen", visit)});
}

void AboutView::refresh() {
  // An empty std::function throws when called, so a page made without a version source is treated
  // like a build without a version.
  const auto version = shortVersion_ ? shortVersion_() : std::nullopt;
  version_->setText(version ? QString::fromStdString(*version) : QStringLiteral("Unknown"));
  // Taking over the stored preference is not a choice by the user, so the box stays silent until
  // the end of this function, also for anyone listening to `toggled`.
  const QSignalBlocker blocker(automaticToggle_);
  automaticToggle_->setChecked(viewModel_.controller().automaticallyChecksForUpdates());
}

// Opens or closes the sheet; asking for the state it already has does nothing, so there is at most
// one sheet at a time.
void AboutView::setShowingChangelog(bool showing) {
  if (showing == showingChangelog()) return;
  if (!showing) {
    // `changelog_` is not cleared here: close() makes the dialog emit `finished`, and the handler
    // connected below resets the pointer.
    changelog_->close();
    return;
  }
  changelog_ = new QDialog(this);
  changelog_->setObjectName("changelogSheet");
  changelog_->setWindowTitle("Changelog");
  changelog_->setAttribute(Qt::WA_DeleteOnClose);
  // Blocks the window holding this page while the sheet is open, but not the application's other
  // windows.
  changelog_->setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(changelog_);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new ChangelogView(opener_, changelog_);
  layout->addWidget(view);
  // The view's own dismissal ends in `finished` as well, so every way of closing passes through
  // the same handler.
  connect(view, &ChangelogView::dismissRequested, changelog_, &QDialog::reject);
  // Deletion on close is deferred to the event loop, so the QPointer alone would stay set for a
  // while after closing. showingChangelog() would then still answer true, and the next click would
  // close a finished dialog instead of opening a new one.
  connect(changelog_, &QDialog::finished, this, [this] { changelog_ = nullptr; });
  changelog_->resize(520, 560);
  // show() returns at once, unlike exec(), so no nested event loop runs inside the click handler.
  changelog_->show();
}

void AboutView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colorScheme(palette()) == ColorScheme::dark ? Color::darkBackground()
                                                                       : palette().color(QPalette::Window));
}

void AboutView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The preference may have changed while the page was hidden, and the constructor's refresh ran
  // only once.
  refresh();
}
