#include "Murla/Features/Settings/Views/HotKeyChipRow.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "Murla/Features/SharedViews/TextStyle.h"

namespace {
// Long enough for a key event of the window to arrive after the key stream's report of the same key.
constexpr int graceMs = 300;

bool activates(const QKeyEvent* event) {
  const int key = event->key();
  return (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) &&
         !(event->modifiers() & ~Qt::KeypadModifier);
}
}  // namespace

HotKeyChipRow::HotKeyChipRow(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)), chip_(new HotKeyView(this)), note_(new QLabel(this)) {
  setObjectName("hotKeyChipRow");
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QStackedLayout(this);
  layout->setStackingMode(QStackedLayout::StackAll);
  layout->addWidget(note_);
  layout->addWidget(chip_);
  note_->setObjectName("hotKeyNote");
  note_->setTextFormat(Qt::PlainText);
  note_->setAlignment(Qt::AlignCenter);
  note_->setFont(textFont(TextStyle::caption, note_->font()));
  note_->setForegroundRole(QPalette::PlaceholderText);
  note_->hide();
  // The row takes the clicks over the chip and the note.
  chip_->setAttribute(Qt::WA_TransparentForMouseEvents);
  note_->setAttribute(Qt::WA_TransparentForMouseEvents);
  grace_.setSingleShot(true);
  grace_.setInterval(graceMs);
  connect(&grace_, &QTimer::timeout, this, [this] {
    if (held_.empty()) release();
  });
}

void HotKeyChipRow::setHotKey(const Modifiers& modifiers, std::optional<KeyboardKey> key, bool recording) {
  chip_->set(modifiers, key, recording);
  const bool started = recording && !recording_;
  const bool ended = !recording && recording_;
  recording_ = recording;
  armedKey_ = 0;
  if (started) {
    release();
    setFocus(Qt::OtherFocusReason);
  }
  if (ended && hasFocus()) {
    draining_ = true;
    grace_.start();
  }
  update();
}

void HotKeyChipRow::noteKey(const QKeyEvent* event) {
  if (event->isAutoRepeat()) return;
  const quint32 code = event->nativeScanCode() ? event->nativeScanCode() : static_cast<quint32>(event->key());
  const auto at = std::find(held_.begin(), held_.end(), code);
  if (event->type() == QEvent::KeyPress) {
    if (at == held_.end()) held_.push_back(code);
    return;
  }
  if (at != held_.end()) held_.erase(at);
  // Every key pressed here is up again: what follows is typed anew.
  if (draining_ && held_.empty() && !grace_.isActive()) release();
}

void HotKeyChipRow::release() {
  draining_ = false;
  held_.clear();
  grace_.stop();
}

void HotKeyChipRow::setNote(const QString& text) {
  if (note_->text() != text) note_->setText(text);
  note_->setHidden(text.isEmpty());
  if (!text.isEmpty()) note_->raise();
}

bool HotKeyChipRow::event(QEvent* event) {
  if (holdsKeyboard()) {
    switch (event->type()) {
      case QEvent::ShortcutOverride:  // no shortcut of the window fires
        event->accept();
        return true;
      case QEvent::KeyPress:  // Tab included: QWidget::event would move the focus on
      case QEvent::KeyRelease:
        noteKey(static_cast<QKeyEvent*>(event));
        event->accept();
        return true;
      default:
        break;
    }
  }
  return QWidget::event(event);
}

void HotKeyChipRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  event->accept();
}

void HotKeyChipRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const bool tapped = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (tapped) onTap_();
}

void HotKeyChipRow::keyPressEvent(QKeyEvent* event) {
  if (activates(event)) {
    if (!event->isAutoRepeat()) armedKey_ = event->key();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void HotKeyChipRow::keyReleaseEvent(QKeyEvent* event) {
  if (armedKey_ && event->key() == armedKey_ && !event->isAutoRepeat()) {
    armedKey_ = 0;
    event->accept();
    onTap_();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void HotKeyChipRow::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void HotKeyChipRow::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  armedKey_ = 0;
  release();  // the keys' releases go elsewhere now
  update();
}

void HotKeyChipRow::paintEvent(QPaintEvent*) {
  if (!hasFocus() || recording_) return;
  // Where the keyboard is, for Space and Return.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
  painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
  painter.drawPath(outline);
}
