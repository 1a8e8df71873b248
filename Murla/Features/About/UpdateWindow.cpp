#include "Murla/Features/About/UpdateWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "Murla/Features/About/MarkdownView.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/StyledButton.h"
#include "Murla/Features/SharedViews/TextStyle.h"

namespace {
constexpr int updateMarkSide = 56;
constexpr int margin = 20;
constexpr int messageMinWidth = 380;
}  // namespace

// A dialog for the window manager: an X11 window of the plain kind is never marked transient for another,
// whatever its transient parent, and a click on the settings window would bury it.
UpdateWindow::UpdateWindow(LinkOpener opener, QWidget* parent) : QWidget(parent, Qt::Dialog), opener_(std::move(opener)) {
  setObjectName("updateWindow");
  setWindowTitle("Software Update");
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(margin + updateMarkSide + 16, margin, margin, margin);
  auto* column = new QVBoxLayout;
  column->setSpacing(10);
  outer->addLayout(column);

  title_ = new QLabel(this);
  title_->setObjectName("updateTitle");
  title_->setFont(textFont(TextStyle::title3, font()));
  title_->setTextFormat(Qt::PlainText);
  message_ = new QLabel(this);
  message_->setObjectName("updateMessage");
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Wide enough for a failure's reason to wrap onto a few lines rather than many.
  message_->setMinimumWidth(messageMinWidth);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  notes_ = new MarkdownView(opener_, this);
  notes_->setObjectName("releaseNotes");
  notes_->setMinimumSize(420, 200);
  column->addWidget(title_);
  column->addWidget(message_);
  column->addWidget(progress_);
  column->addWidget(notes_, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancelButton_ = new StyledButton("Cancel", BrandSecondaryButtonStyle{}, this);
  cancelButton_->setObjectName("cancelButton");
  laterButton_ = new StyledButton("Later", BrandSecondaryButtonStyle{}, this);
  laterButton_->setObjectName("laterButton");
  openButton_ = new StyledButton("Open Download Page", BrandPillButtonStyle{}, this);
  openButton_->setObjectName("openDownloadPageButton");
  okButton_ = new StyledButton("OK", BrandPillButtonStyle{}, this);
  okButton_->setObjectName("okButton");
  for (auto* button : {cancelButton_, laterButton_, openButton_, okButton_}) {
    button->setFocusPolicy(Qt::StrongFocus);
    buttons->addWidget(button);
  }
  column->addLayout(buttons);

  connect(cancelButton_, &QAbstractButton::clicked, this, [this] { close(); });
  connect(laterButton_, &QAbstractButton::clicked, this, [this] { close(); });
  connect(okButton_, &QAbstractButton::clicked, this, [this] { close(); });
  connect(openButton_, &QAbstractButton::clicked, this, [this] {
    opener_.open(releaseUrl_);
    close();
  });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, [this] { close(); });
}

void UpdateWindow::present(Step step, const QString& title, const QString& message, bool hasNotes) {
  step_ = step;
  title_->setText(title);
  message_->setText(message);
  // Everything shown is set before the window takes its size: a part shown afterwards would be cut off.
  message_->setVisible(!message.isEmpty());
  progress_->setVisible(step == Step::checking);
  notes_->setVisible(step == Step::found && hasNotes);
  cancelButton_->setVisible(step == Step::checking);
  laterButton_->setVisible(step == Step::found);
  openButton_->setVisible(step == Step::found);
  okButton_->setVisible(step == Step::upToDate || step == Step::failed);
  // The keyboard starts at the step's main button: Return takes it.
  defaultButton()->setFocus(Qt::OtherFocusReason);
  if (QLayout* layout = this->layout()) layout->activate();
  // A wrapped message needs the height for the width it gets, which a size hint only guesses.
  QSize size = sizeHint();
  if (layout() && layout()->hasHeightForWidth()) size.setHeight(std::max(size.height(), layout()->totalHeightForWidth(size.width())));
  resize(size.expandedTo(minimumSizeHint()));
  raiseWindow();
}

StyledButton* UpdateWindow::defaultButton() const {
  switch (step_) {
    case Step::checking: return cancelButton_;
    case Step::found: return openButton_;
    case Step::upToDate:
    case Step::failed: return okButton_;
  }
  return okButton_;
}

// Return and Enter press the button that has the focus, the step's main one unless Tab moved on.
void UpdateWindow::keyPressEvent(QKeyEvent* event) {
  const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
    event->accept();
    if (event->isAutoRepeat()) return;
    auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
    QAbstractButton* button = focused && focused->isVisible() ? focused : defaultButton();
    button->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void UpdateWindow::showCheckingForUpdates(std::function<void()> cancel) {
  cancel_ = std::move(cancel);
  present(Step::checking, "Checking for updates\u2026", QString());
}

void UpdateWindow::showUpdateFound(const UpdateItem& update, const std::string& currentVersion) {
  cancel_ = nullptr;
  releaseUrl_ = update.url;
  const bool hasNotes = update.notes.find_first_not_of(" \t\r\n") != std::string::npos;
  notes_->showMarkdown(update.notes);
  present(Step::found, "A new version of Murla is available!",
          QString("Murla %1 is available \u2014 you have %2.")
              .arg(QString::fromStdString(update.version), QString::fromStdString(currentVersion)),
          hasNotes);
}

void UpdateWindow::showUpdateNotFound(const std::string& currentVersion) {
  cancel_ = nullptr;
  present(Step::upToDate, "You\u2019re up to date!",
          QString("Murla %1 is the newest version available.").arg(QString::fromStdString(currentVersion)));
}

void UpdateWindow::showUpdaterError(const std::string& message) {
  cancel_ = nullptr;
  present(Step::failed, "Update Error", QString::fromStdString(message));
}

void UpdateWindow::raiseWindow() {
  if (!isVisible()) placeOverHost();
  show();
  raise();
  activateWindow();
}

// Over the window the check came from (the settings window, or whatever Murla window is active), and a
// child of it for the window manager; the screen's centre when Murla shows no window.
void UpdateWindow::placeOverHost() {
  QWidget* host = QApplication::activeWindow();
  if (host == this) host = nullptr;
  if (!host)
    for (QWidget* window : QApplication::topLevelWidgets())
      if (window != this && window->isVisible() && window->objectName() == QLatin1String("settingsWindow")) host = window;
  const QRect area = host ? host->frameGeometry()
                          : (screen() ? screen()->availableGeometry() : QRect(QPoint(0, 0), size()));
  QPoint topLeft = area.center() - QPoint(width() / 2, height() / 2);
  if (const QScreen* display = host ? host->screen() : screen()) {
    const QRect bounds = display->availableGeometry();
    topLeft.setX(std::clamp(topLeft.x(), bounds.left(), std::max(bounds.left(), bounds.right() - width())));
    topLeft.setY(std::clamp(topLeft.y(), bounds.top(), std::max(bounds.top(), bounds.bottom() - height())));
  }
  move(topLeft);
  centre_ = topLeft + QPoint(width() / 2, height() / 2);
  if (host && host->windowHandle()) {
    winId();
    if (windowHandle()) windowHandle()->setTransientParent(host->windowHandle());
  }
}

// The window grows or shrinks about the centre it was placed at, so it stays over its host when a later
// step (or a late layout) changes its size.
void UpdateWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (centre_) move(*centre_ - QPoint(width() / 2, height() / 2));
}

void UpdateWindow::dismissWindow() {
  cancel_ = nullptr;
  hide();
}

void UpdateWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  centre_.reset();  // placed anew when shown again
}

void UpdateWindow::closeEvent(QCloseEvent* event) {
  // Closing the window of a running check cancels it.
  if (step_ == Step::checking && cancel_) {
    auto cancel = std::move(cancel_);
    cancel_ = nullptr;
    cancel();
  }
  QWidget::closeEvent(event);
}

void UpdateWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = colorScheme(palette()) == ColorScheme::dark;
  painter.fillRect(rect(), dark ? Color::darkBackground() : palette().color(QPalette::Window));
  paintMurlaMark(painter, QPointF(margin + updateMarkSide / 2.0, margin + updateMarkSide / 2.0), updateMarkSide);
}
