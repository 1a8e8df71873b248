// A small window for insertion tests, run as a separate process so that accessibility queries and
// posted keys reach another application, as they do in use.
//
//   murla_text_target --kind field|area|button|panel [--text T] [--select START LEN] [--title T]
//
// field: a line edit; area: a multi-line text edit; button: a focused push button (not editable);
// panel: a focused widget with no text role that appends the clipboard's text when Ctrl+V (or
// Ctrl+Shift+V) reaches it, so a posted paste can be seen where accessibility cannot insert.
// Standard output: one line per event, a word and a JSON string:
//   ready "<pid>"     the window is shown and active
//   text "<text>"     the text changed (field, area, panel)
//   focus "in"|"out"  the window gained or lost activation
//   state "in"|"out"  the answer to "state": whether the application is active now
// Standard input: "activate" brings the window to the front again, as a click into it would; "state" asks
// whether it is active (a change of activation is reported only when it happens, and a window may get the
// keyboard without one).
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace {

void report(const char* word, const QString& value) {
  const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  std::printf("%s %s\n", word, json.mid(1, json.size() - 2).constData());
  std::fflush(stdout);
}

class PastePanel final : public QWidget {
 public:
  PastePanel() {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 60);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_V && (event->modifiers() & Qt::ControlModifier)) {
      text_ += QGuiApplication::clipboard()->text();
      report("text", text_);
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  QString text_;
};

// Activation requests carrying the current server time. The X server ignores a focus request stamped
// earlier than the latest focus change, and Qt stamps its request with the time of the last event this
// program received: when another program took the focus after that (xdotool, or a window manager, with
// the server's time), the request is refused. A user's click brings a fresh time with it; here a
// zero-length append to a property of our own window does: the server answers with a property
// notification stamped with its time, which Qt takes as its time before the request is made.
class FreshActivation final : public QAbstractNativeEventFilter {
 public:
  explicit FreshActivation(QWidget& window) : window_(window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    connection_ = x11 ? x11->connection() : nullptr;
    if (!connection_) return;
    static constexpr char name[] = "_MURLA_TEXT_TARGET_TIME";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr),
        &std::free);
    if (reply) atom_ = reply->atom;
    qApp->installNativeEventFilter(this);
  }

  // Brings the window to the front and asks for the activation; `activated` runs once it was asked for.
  void request(std::function<void()> activated) {
    window_.raise();
    if (!connection_ || atom_ == XCB_ATOM_NONE) {  // not on X11: nothing to stamp
      window_.activateWindow();
      activated();
      return;
    }
    pending_.push_back(std::move(activated));
    if (pending_.size() > 1) return;  // the notification under way serves this request too
    xcb_change_property(connection_, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window_.winId()), atom_,
                        XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(connection_);
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->atom != atom_ || notify->window != static_cast<xcb_window_t>(window_.winId())) return false;
    // Filters see an event before Qt handles it: ask once Qt has taken its time.
    QMetaObject::invokeMethod(&window_, [this, waiting = std::exchange(pending_, {})] {
      window_.activateWindow();
      for (const auto& activated : waiting) activated();
    }, Qt::QueuedConnection);
    return false;
  }

 private:
  QWidget& window_;
  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t atom_ = XCB_ATOM_NONE;
  std::vector<std::function<void()>> pending_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList args = app.arguments();
  auto option = [&](const QString& name, int index = 1) -> QString {
    const int at = args.indexOf(name);
    return at >= 0 && at + index < args.size() ? args[at + index] : QString();
  };
  const QString kind = option("--kind").isEmpty() ? "field" : option("--kind");

  QWidget window;
  window.setWindowTitle(option("--title").isEmpty() ? "Murla text target" : option("--title"));
  auto* layout = new QVBoxLayout(&window);
  QWidget* focusTarget = nullptr;
  if (kind == "field") {
    auto* field = new QLineEdit(option("--text"), &window);
    field->setObjectName("field");
    QObject::connect(field, &QLineEdit::textChanged, &window, [](const QString& t) { report("text", t); });
    if (!option("--select").isEmpty()) field->setSelection(option("--select").toInt(), option("--select", 2).toInt());
    focusTarget = field;
  } else if (kind == "area") {
    auto* area = new QPlainTextEdit(option("--text"), &window);
    QObject::connect(area, &QPlainTextEdit::textChanged, &window, [area] { report("text", area->toPlainText()); });
    focusTarget = area;
  } else if (kind == "button") {
    focusTarget = new QPushButton("Not editable", &window);
  } else {
    focusTarget = new PastePanel;
  }
  layout->addWidget(focusTarget);
  window.resize(320, 120);
  window.show();
  FreshActivation activation(window);
  activation.request([] {});
  focusTarget->setFocus();

  QObject::connect(&app, &QApplication::applicationStateChanged, &window, [](Qt::ApplicationState state) {
    report("focus", state == Qt::ApplicationActive ? "in" : "out");
  });
  QTimer::singleShot(0, &window, [&] {
    // Ready once the window manager (or, without one, the X server) has made us active.
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
      if (!window.isActiveWindow()) {
        activation.request([] {});
        return;
      }
      poll->stop();
      focusTarget->setFocus();
      report("ready", QString::number(getpid()));
    });
    poll->start(20);
  });

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    const QByteArray commands(buffer, static_cast<int>(n));
    if (commands.contains("activate")) activation.request([focusTarget] { focusTarget->setFocus(); });
    if (commands.contains("state"))
      report("state", QGuiApplication::applicationState() == Qt::ApplicationActive ? "in" : "out");
  });
  return app.exec();
}
