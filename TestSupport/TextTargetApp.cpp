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
// Standard input: "activate" brings the window to the front again; "state" asks whether it is active (a
// change of activation is reported only when it happens, and a window may get the keyboard without one).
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
#include <unistd.h>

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
  window.activateWindow();
  focusTarget->setFocus();

  QObject::connect(&app, &QApplication::applicationStateChanged, &window, [](Qt::ApplicationState state) {
    report("focus", state == Qt::ApplicationActive ? "in" : "out");
  });
  QTimer::singleShot(0, &window, [&] {
    // Ready once the window manager (or, without one, the X server) has made us active.
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&, poll] {
      if (!window.isActiveWindow()) {
        window.activateWindow();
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
    if (commands.contains("activate")) {
      window.raise();
      window.activateWindow();
      focusTarget->setFocus();
    }
    if (commands.contains("state"))
      report("state", QGuiApplication::applicationState() == Qt::ApplicationActive ? "in" : "out");
  });
  return app.exec();
}
