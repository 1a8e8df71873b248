/*
 * Shows a small dark panel with numbered setup steps and polls on a second thread until typing
 * works or the time runs out. show() builds the window and starts the poll; close() stops the poll
 * and deletes the window, and is reached from the Skip button, the poll's result, application quit
 * and the destructor. The poll thread leaves widgets alone: it queues its result on context_, and
 * the GUI thread acts on it. While panel_ is set, even for a hidden window, a further show()
 * reuses that window and its poll.
 */
#include "Murla/Features/Settings/Views/AccessibilityCoachMarkController.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "Murla/Features/Settings/AccessibilityCoaching.h"
#include "Murla/Features/SharedViews/AlwaysDark.h"
#include "Murla/Features/SharedViews/Glyphs.h"
#include "Murla/Features/SharedViews/MurlaStyle.h"
#include "Murla/Features/SharedViews/TextStyle.h"
#include "Murla/Platform/OverlayWindow/X11OverlayWindow.h"
#include "Murla/Platform/Permissions/PermissionHelp.h"
#include "MurlaCore/Logging/MurlaLog.h"

namespace {

// A step's number on a raised disc of fixed size. The digits are painted into a pixmap as large as
// the badge, which is then laid over the disc.
class StepBadge : public QWidget {
 public:
  StepBadge(int number, QWidget* parent) : QWidget(parent), number_(number) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintRaisedDisc(painter, rect());
    QFont font = textFont(TextStyle::caption, this->font());
    font.setBold(true);
    const QPixmap digits = brandFilled(size(), [&](QPainter& p, const QRectF& r) {
      p.setFont(font);
      p.setPen(Qt::white);
      p.drawText(r, Qt::AlignCenter, QString::number(number_));
    });
    painter.drawPixmap(0, 0, digits);
  }

 private:
  int number_;
};

// The panel's window: its own close button only hides it, so that the controller keeps it and its poll.
class CoachMarkPanel : public QWidget {
 public:
  CoachMarkPanel(std::function<void()> onDismiss) {
    setObjectName("typingAccessCoachMark");
    setWindowTitle("Set up Typing Access");
    // The user carries out the steps in other windows, so the panel stays above them but does not
    // take the keyboard focus, neither when shown nor when clicked.
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    // The child widgets inherit this palette, so the panel stays dark whatever the desktop's
    // colours are.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Color::darkBackground());
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, Color::darkSurface());
    dark.setColor(QPalette::Text, Qt::white);
    setPalette(dark);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    const int iconSize = textPixelSize(TextStyle::title2) + 4;
    icon->setPixmap(brandFilled(QSize(iconSize, iconSize), [](QPainter& p, const QRectF& r) {
      paintGlyph(p, Glyph::keyboard, r, Qt::white);
    }));
    header->addWidget(icon);
    auto* title = whiteText("Let Murla type into your apps", TextStyle::headline, 1, this);
    header->addWidget(title);
    header->addStretch(1);
    layout->addLayout(header);

    auto* steps = new QVBoxLayout;
    steps->setSpacing(10);
    int number = 0;
    for (const PermissionStep& step : PermissionHelp::typingAccessSteps(currentSession())) {
      auto* row = new QHBoxLayout;
      row->setSpacing(10);
      // Aligned to the top, so the badge stays beside the first line when the step's text wraps.
      row->addWidget(new StepBadge(++number, this), 0, Qt::AlignTop);
      auto* text = new QVBoxLayout;
      text->setSpacing(6);
      auto* words = whiteText(QString::fromStdString(step.text), TextStyle::subheadline, 1, this);
      words->setWordWrap(true);
      text->addWidget(words);
      // A step without a command gets just its text; with one, the command follows in its own
      // monospace box.
      if (!step.command.empty()) {
        auto* command = whiteText(QString::fromStdString(step.command), TextStyle::subheadline, 0.9, this);
        command->setObjectName("stepCommand");
        QFont mono = command->font();
        mono.setFamily("monospace");
        mono.setStyleHint(QFont::Monospace);
        command->setFont(mono);
        command->setWordWrap(true);
        // Selectable, so that the command can be copied instead of retyped.
        command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // A label does not paint its background by default; without this the raised surface colour
        // set below would not show.
        command->setAutoFillBackground(true);
        QPalette surface = command->palette();
        surface.setColor(QPalette::Window, Color::darkSurfaceRaised());
        command->setPalette(surface);
        command->setContentsMargins(6, 4, 6, 4);
        text->addWidget(command);
      }
      row->addLayout(text, 1);
      steps->addLayout(row);
    }
    layout->addLayout(steps);

    auto* note = whiteText("This window closes automatically once Murla can type into your apps.", TextStyle::caption,
                           0.55, this);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* skip = new QPushButton("Skip", this);
    skip->setObjectName("skipButton");
    skip->setFlat(true);
    skip->setFocusPolicy(Qt::NoFocus);
    QFont skipFont = textFont(TextStyle::caption, skip->font());
    skipFont.setWeight(QFont::DemiBold);
    skip->setFont(skipFont);
    QPalette skipPalette = skip->palette();
    skipPalette.setColor(QPalette::ButtonText, Color::withOpacity(Qt::white, 0.65));
    skip->setPalette(skipPalette);
    connect(skip, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] { onDismiss(); });
    footer->addWidget(skip);
    layout->addLayout(footer);

    // The wrapped labels make the height depend on the width, so the width is fixed first and the
    // height computed for it. This has to come after all rows are in the layout, or their space
    // would be missing.
    const int width = AccessibilityCoachMarkController::panelWidth;
    setFixedWidth(width);
    setFixedHeight(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : sizeHint().height());
  }

 protected:
  // Ignoring the event keeps Qt from carrying out the close; hide() then takes the window off the
  // screen while panel_ stays set.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    hide();
  }
};

}  // namespace

CoachMarkEnvironment CoachMarkEnvironment::live(std::function<bool()> canType) {
  const Clock clock = Clock::live();
  // The time limit is measured on the steady clock, so changing the system time neither shortens
  // nor extends it.
  return {std::move(canType), [] { return std::chrono::steady_clock::now(); }, clock.sleep};
}

std::shared_ptr<AccessibilityCoachMarkController> AccessibilityCoachMarkController::live(
    std::function<bool()> canType) {
  // The quit handler below captures a plain pointer, so it does not keep the controller alive. Its
  // connection is bound to context_ and goes away with the controller.
  auto controller = std::make_shared<AccessibilityCoachMarkController>(CoachMarkEnvironment::live(std::move(canType)));
  // The panel is a widget: it closes while the application object still exists.
  if (qApp)
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &controller->context_,
                     [made = controller.get()] { made->close(); });
  return controller;
}

AccessibilityCoachingPresenter AccessibilityCoachMarkController::presenter(
    std::shared_ptr<AccessibilityCoachMarkController> controller) {
  // Posted, never waited for: a request running while the GUI thread waits for it must not hang. A show
  // still queued when the controller goes is dropped with its context.
  return {[controller] {
    auto* shown = controller.get();
    QMetaObject::invokeMethod(&shown->context_, [shown] { shown->show(); }, Qt::QueuedConnection);
  }};
}

AccessibilityCoachMarkController::AccessibilityCoachMarkController(CoachMarkEnvironment environment)
    : environment_(std::move(environment)) {}

// The panel has no parent and a QPointer does not own its target, so without close() the window
// would outlive its controller.
AccessibilityCoachMarkController::~AccessibilityCoachMarkController() { close(); }

// A running poll keeps the copy it was started with; the new operations take effect at the next
// startPolling().
void AccessibilityCoachMarkController::setEnvironment(CoachMarkEnvironment environment) {
  environment_ = std::move(environment);
}

void AccessibilityCoachMarkController::show() {
  if (panel_) {
    panel_->show();
    panel_->raise();
    return;
  }
  auto* panel = new CoachMarkPanel([this] { close(); });
  panel->setAttribute(Qt::WA_DeleteOnClose, false);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // QRect::right() is left + width - 1, hence the + 1. On an available area 1920 wide starting
    // at 0, x is 1919 + 1 - 360 - 32 = 1528, which leaves 32 pixels free on the right.
    panel->move(area.right() + 1 - panel->width() - screenInset, area.top() + screenInset);
  }
  panel->show();
  panel->raise();
  // The native window handle exists once the widget has been shown, so this step cannot move
  // before show().
  if (QWindow* window = panel->windowHandle()) X11OverlayWindow::showOnAllDesktops(*window);
  panel_ = panel;
  MurlaLog::settings().info("Showing the Typing Access coaching panel");
  startPolling();
}

// Does nothing when already closed. Destroying the jthread requests the stop and then joins, so
// the GUI thread waits here for a check in progress. For the same reason the poll must not call
// this itself: a thread cannot join itself.
void AccessibilityCoachMarkController::close() {
  // The poll wakes from its sleep at the stop request; a result it already posted is dropped.
  poll_.reset();
  if (panel_) {
    delete panel_.data();
    panel_ = nullptr;
  }
}

void AccessibilityCoachMarkController::startPolling() {
  // A default-built environment has empty operations. The panel then stays up without a poll, and
  // show() does not try again while that panel exists.
  if (!environment_.canType || !environment_.now || !environment_.sleep) {
    MurlaLog::settings().error("The Typing Access coaching panel has no check to poll");
    return;
  }
  // The thread works on its own copy, so it does not read environment_ while the GUI thread may
  // replace it.
  auto environment = environment_;
  QPointer<QObject> context(&context_);
  poll_ = std::make_unique<std::jthread>([this, environment, context](std::stop_token stop) {
    const auto start = environment.now();
    while (!stop.stop_requested()) {
      // The first check runs at once, without waiting for an interval.
      const bool trusted = environment.canType();
      if (stop.stop_requested()) return;
      // The comparison is strict. If the checks take no time, the one at exactly 300 s still goes
      // round again and the one at 300.5 s ends the poll.
      if (trusted || environment.now() - start > timeLimit) {
        // Closing happens on the GUI thread, and only if this poll is still the running one.
        if (context)
          QMetaObject::invokeMethod(context.data(), [this, stop] {
            // The copied token still answers after its thread object is gone. If close() ran
            // before this call was delivered, the token reports the stop, and a panel opened since
            // then is left alone.
            if (!stop.stop_requested()) close();
          }, Qt::QueuedConnection);
        // The thread ends here, but poll_ stays set, and isPolling() true, until the queued
        // close() runs.
        return;
      }
      environment.sleep(pollInterval, stop);  // an interrupted sleep ends at the next check
    }
  });
}
