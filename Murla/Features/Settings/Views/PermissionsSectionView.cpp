/*
 * Builds the two permission cards once, from the statuses given to the constructor, and afterwards
 * redraws only the hotkey warning. The cards therefore keep their check mark or button for the
 * life of the view. The warning depends on the shared permission state, which the follower watches
 * and answers by calling render(). Buttons grant nothing themselves: they send request actions to
 * the store.
 */
#include "Murla/Features/Settings/Views/PermissionsSectionView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/StyledButton.h"
#include "Murla/Platform/Permissions/PermissionHelp.h"

namespace {
using F = SettingsFeature;
}  // namespace

// Merges two permissions into one status, with denied checked first: notDetermined with denied
// gives denied, granted with notDetermined gives notDetermined. Granted needs both, so the card
// keeps its button while either is missing.
PermissionStatus accessibilityRowStatus(PermissionStatus accessibility, PermissionStatus inputMonitoring) {
  using S = PermissionStatus;
  if (accessibility == S::denied || inputMonitoring == S::denied) return S::denied;
  if (accessibility == S::granted && inputMonitoring == S::granted) return S::granted;
  return S::notDetermined;
}

// follower_ is the last member declared, so store_ and the null widget pointers are set before it
// exists, and it is destroyed before them. Its callback can thus not meet members that are already
// gone.
PermissionsSectionView::PermissionsSectionView(SettingsStore store, PermissionStatus microphonePermission,
                                               PermissionStatus accessibilityPermission,
                                               PermissionStatus inputMonitoringPermission, QWidget* parent)
    : FormSection("Permissions", parent), store_(std::move(store)), follower_(this, store_, [this] { render(); }) {
  setObjectName("permissionsSection");
  follower_.follow(store_.state().hotkeyPermissionState);

  auto* cards = new QWidget;
  auto* cardsLayout = new QHBoxLayout(cards);
  cardsLayout->setContentsMargins(0, 0, 0, 0);
  cardsLayout->setSpacing(12);
  // The address lets card() report its button. It is written only when a button is made, so
  // micGrant_ stays null for a granted microphone. Equal stretch factors let both cards share the
  // width.
  cardsLayout->addWidget(card(Glyph::microphone, fromStd(PermissionHelp::name(PermissionKind::microphone)),
                              microphonePermission, &micGrant_, "microphoneCard"),
                         1);
  cardsLayout->addWidget(card(Glyph::keyboard, fromStd(PermissionHelp::name(PermissionKind::accessibility)),
                              accessibilityRowStatus(accessibilityPermission, inputMonitoringPermission),
                              &typingGrant_, "typingAccessCard"),
                         1);
  // Null when the card shows its check mark, and then there is nothing to connect.
  if (micGrant_)
    connect(micGrant_, &QAbstractButton::clicked, this, [this] { store_.send(F::requestMicrophone{}); });
  if (typingGrant_)
    connect(typingGrant_, &QAbstractButton::clicked, this, [this] {
      // Both requests go out, accessibility first, even if one of the two is already granted,
      // because the card only knows the merged status.
      store_.send(F::requestAccessibility{});
      store_.send(F::requestInputMonitoring{});
    });

  warning_ = new CardFrame(14);
  warning_->setObjectName("hotkeyAccessWarning");
  auto* warningLayout = new QVBoxLayout(warning_);
  warningLayout->setContentsMargins(12, 12, 12, 12);
  warningLayout->setSpacing(6);
  auto* message = new QWidget(warning_);
  auto* messageLayout = new QHBoxLayout(message);
  messageLayout->setContentsMargins(0, 0, 0, 0);
  messageLayout->setSpacing(8);
  auto* icon = new QLabel(message);
  icon->setPixmap(glyphIcon(Glyph::warning, Color::brandPurple()).pixmap(16, 16));
  messageLayout->addWidget(icon, 0, Qt::AlignTop);
  auto* text = textLabel("Hotkey access is required so Murla can listen for your hotkey.", TextStyle::callout, false,
                         message);
  text->setWordWrap(true);
  messageLayout->addWidget(text, 1);
  warningLayout->addWidget(message);
  help_ = new StyledButton("How to Allow Hotkey Access", BrandPillButtonStyle{BrandPillButtonStyle::Size::small},
                           warning_);
  help_->setObjectName("hotkeyAccessHelpButton");
  warningLayout->addWidget(help_, 0, Qt::AlignLeft);
  // Sends the same request as the second half of the Typing Access button, without asking for
  // accessibility again.
  connect(help_, &QAbstractButton::clicked, this, [this] { store_.send(F::requestInputMonitoring{}); });

  // The cards and the warning are drawn on the section's own background, not inside one card.
  auto* content = column({cards, warning_}, 12);
  cards->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  warning_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  addRow(content);
  // The first drawing waits until the warning sits in the section. Made visible earlier, without a
  // parent, it would appear as a separate window.
  follower_.renderNow();
}

// Returns a card without a parent, for the caller's layout to take over. The object name tells the
// two cards apart in lookups, since the parts inside carry the same names in both.
QWidget* PermissionsSectionView::card(Glyph glyph, const QString& title, PermissionStatus status,
                                      QAbstractButton** grant, const char* name) {
  auto* card = new CardFrame(10);
  card->setObjectName(name);
  auto* layout = new QHBoxLayout(card);
  layout->setContentsMargins(12, 8, 12, 8);
  layout->setSpacing(8);
  auto* icon = new QLabel(card);
  icon->setFixedWidth(16);
  icon->setPixmap(glyphIcon(glyph, card->palette().color(QPalette::PlaceholderText)).pixmap(16, 16));
  layout->addWidget(icon);
  auto* label = textLabel(title, TextStyle::body, false, card);
  QFont medium = label->font();
  medium.setWeight(QFont::Medium);
  label->setFont(medium);
  layout->addWidget(label);
  // Takes up the free width, which pushes the check mark or button to the right edge.
  layout->addStretch(1);
  // Only granted earns the check mark; denied and notDetermined both get the button.
  if (status == PermissionStatus::granted) {
    auto* check = new QLabel(card);
    check->setObjectName("grantedMark");
    check->setPixmap(glyphIcon(Glyph::checkCircle, Color::brandGreen()).pixmap(16, 16));
    layout->addWidget(check);
  } else {
    auto* button = new StyledButton("Grant", BrandPillButtonStyle{BrandPillButtonStyle::Size::small}, card);
    button->setObjectName("grantButton");
    layout->addWidget(button);
    *grant = button;
  }
  return card;
}

void PermissionsSectionView::render() {
  // Lets a call that comes before the constructor has made the warning pass without effect.
  if (!warning_) return;
  // Anything but granted counts as missing, so the warning also shows while the status is
  // undetermined. Accessibility plays no part here.
  warning_->setVisible(store_.state().hotkeyPermissionState.get().inputMonitoring != PermissionStatus::granted);
}
