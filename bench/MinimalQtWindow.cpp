// The reference for the launch benchmark: the least a Qt Widgets program does to put a window on the
// screen. It shows an empty 300 × 200 window and writes "Mapped" on standard error when the window's
// first paint has happened (Qt paints once the window is mapped and exposed), then keeps running until
// it is ended. With "--tray" it also puts an icon in the system tray (the idle benchmark's reference).
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdio>

namespace {
class Window : public QWidget {
 protected:
  bool event(QEvent* event) override {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && !reported_) {
      reported_ = true;
      std::fputs("Mapped\n", stderr);
      std::fflush(stderr);
    }
    return handled;
  }

 private:
  bool reported_ = false;
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Window window;
  window.resize(300, 200);
  window.show();
  QSystemTrayIcon tray;
  if (QApplication::arguments().contains("--tray")) {
    QPixmap icon(22, 22);
    icon.fill(Qt::darkMagenta);
    tray.setIcon(QIcon(icon));
    tray.show();
  }
  return QApplication::exec();
}
