/*
 * Lays out a card for each of three permissions and keeps the cards in step with the store. A
 * Grant click, or the page being shown, sends an action; when the state changes, the follower
 * calls render(), which copies the statuses into the badges, labels and buttons. A click alters no
 * widget by itself. The widgets are shared through rows_, which row() fills and render() and the
 * accessors read.
 */
#include "Murla/Features/Onboarding/Views/PermissionsStep.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "Murla/Features/SharedViews/AlwaysDark.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"

namespace {

using F = OnboardingFeature;

// The status on a raised disc: a dashed circle (not decided), a check mark (granted) or a cross (denied).
class StatusBadge : public QWidget {
 public:
  explicit StatusBadge(QWidget* parent) : QWidget(parent) {
    setFixedSize(36, 36);
    setObjectName("statusBadge");
  }
  void setStatus(PermissionStatus status) {
    // render() passes a status on each run, changed or not; an equal one stops here and asks for
    // no repaint.
    if (status == status_) return;
    status_ = status;
    update();
  }
  PermissionStatus status() const { return status_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRaisedDisc(painter, rect());
    // The symbol grows with the body text and stays centred: a side of 16 in the 36-pixel disc
    // puts its corner at (36 − 16) / 2 = 10 on both axes.
    const qreal side = textPixelSize(TextStyle::body) + 3;
    const QRectF symbol(QPointF(width() - side, height() - side) / 2, QSizeF(side, side));
    switch (status_) {
      case PermissionStatus::notDetermined:
        paintGlyph(painter, Glyph::circleDashed, symbol, Color::withOpacity(Qt::white, 0.4));
        break;
      case PermissionStatus::granted:
        paintGlyph(painter, Glyph::checkmark, symbol, Color::brandGreen());
        break;
      case PermissionStatus::denied:
        paintGlyph(painter, Glyph::close, symbol, Color::brandPurple());
        break;
    }
  }

 private:
  PermissionStatus status_ = PermissionStatus::notDetermined;
};

// The enumerator's value is the slot in rows_, so the kinds must stay within 0 to 2: std::array's
// [] promises no bounds check.
std::size_t index(PermissionKind kind) { return static_cast<std::size_t>(kind); }

PermissionStatus statusOf(const F::State& state, PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return state.microphonePermission;
    case PermissionKind::accessibility: return state.accessibilityPermission;
    case PermissionKind::inputMonitoring: return state.inputMonitoringPermission;
  }
  return PermissionStatus::notDetermined;
}

}  // namespace

PermissionsStep::PermissionsStep(OnboardingStore store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), follower_(this, store_, [this] { render(); }) {
  setObjectName("permissionsStep");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);
  layout->addSpacing(4);
  auto* title = whiteText("Murla needs three permissions to work.", TextStyle::title3, 1, this, QFont::DemiBold);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  auto* subtitle = whiteText("Grant them now or later in Settings → General.", TextStyle::subheadline, 0.55, this);
  subtitle->setAlignment(Qt::AlignHCenter);
  subtitle->setWordWrap(true);
  layout->addWidget(subtitle);

  auto* list = new QWidget(this);
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 8, 0, 0);
  listLayout->setSpacing(10);
  listLayout->addWidget(row(PermissionKind::microphone, "Records your voice for transcription.", F::requestMicrophone{}));
  listLayout->addWidget(
      row(PermissionKind::accessibility, "Pastes the transcript into the active app.", F::requestAccessibility{}));
  listLayout->addWidget(row(PermissionKind::inputMonitoring, "Listens for the global hotkey across all apps.",
                            F::requestInputMonitoring{}));
  layout->addWidget(list);
  layout->addStretch(1);
  // The pointers in rows_ are null until row() has run for their kind, and render() follows them
  // without a check, so this call comes after all three rows.
  render();
}

QWidget* PermissionsStep::row(PermissionKind kind, const QString& detail, OnboardingFeature::Action request) {
  // Made without a parent: adding the card to the list's layout gives it one, and with it an
  // owner.
  auto* card = new CardFrame(14);
  card->setObjectName(QString::fromStdString("permissionRow" + std::to_string(index(kind))));
  auto* layout = new QHBoxLayout(card);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(14);
  Row& parts = rows_[index(kind)];
  parts.badge = new StatusBadge(card);
  layout->addWidget(parts.badge);
  layout->addWidget(textPair(QString::fromStdString(PermissionHelp::name(kind)), detail, card), 1);
  parts.granted = whiteText("Granted", TextStyle::caption, 1, card, QFont::DemiBold);
  parts.granted->setObjectName("grantedLabel");
  QPalette green = parts.granted->palette();
  green.setColor(QPalette::WindowText, Color::brandGreen());
  parts.granted->setPalette(green);
  layout->addWidget(parts.granted);
  parts.grant = new CapsuleButton("Grant", {.style = TextStyle::caption, .weight = QFont::DemiBold, .paddingX = 14,
                                            .paddingY = 6, .brandFill = true},
                                  card);
  parts.grant->setObjectName("grantButton");
  layout->addWidget(parts.grant);
  // The action is captured by value, as the parameter is gone when the click comes; with the page
  // as context, the connection ends with it.
  connect(parts.grant, &QAbstractButton::clicked, this, [this, request] { store_.send(request); });
  return card;
}

// Granted shows the label and hides the button; denied and not decided both show the button and
// differ only in the badge.
void PermissionsStep::render() {
  const F::State& state = store_.state();
  for (PermissionKind kind : {PermissionKind::microphone, PermissionKind::accessibility, PermissionKind::inputMonitoring}) {
    const PermissionStatus status = statusOf(state, kind);
    Row& parts = rows_[index(kind)];
    // The header knows the badge only as a QWidget; the cast holds because row() stores nothing
    // but a StatusBadge here.
    static_cast<StatusBadge*>(parts.badge)->setStatus(status);
    parts.granted->setVisible(status == PermissionStatus::granted);
    parts.grant->setVisible(status != PermissionStatus::granted);
  }
}

void PermissionsStep::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  store_.send(F::checkPermissions{});
}

// The constructor sets these pointers once, so callers get the same widgets for the page's whole
// life.
QAbstractButton* PermissionsStep::grantButton(PermissionKind kind) const { return rows_[index(kind)].grant; }
QLabel* PermissionsStep::grantedLabel(PermissionKind kind) const { return rows_[index(kind)].granted; }
QWidget* PermissionsStep::badge(PermissionKind kind) const { return rows_[index(kind)].badge; }
