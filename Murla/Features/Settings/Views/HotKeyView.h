#pragma once
// The hotkey chip: a hotkey shown as a row of key caps, one for each modifier and one for the key. While
// its owner records a hotkey the chip is active: tinted and outlined in the brand blue, showing the
// modifiers held so far, or the prompt "Enter a key combination" while none are.
//
// The chip holds no state of its own beyond its animations and takes no input: its owner sets what it
// shows and handles taps. A cap that comes or goes fades with a slight scale, caps that stay slide to
// their new places, and the tint and the prompt fade, each on a spring; a chip that is not visible jumps
// straight to what it is given. GUI thread only.
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Murla/Features/SharedViews/Spring.h"
#include "MurlaCore/Keys/KeyboardKey.h"
#include "MurlaCore/Keys/Modifiers.h"

class QPainter;

// One key cap: its text, verbatim, bold and white on a dark rounded key with a soft bevel.
struct KeyView {
  QString text;

  // At least 48 × 48; wider where the text needs it ("Shift", "BACKSPACE").
  QSizeF size(const QFont& base) const;
  // On a surface of the given palette: where the dark key would hardly stand out from it (the dark
  // appearance's cards), the key gets an edge that does.
  void paint(QPainter& painter, const QRectF& rect, const QFont& base, const QPalette& surface) const;
  // The colour of the key's edge on that surface; none where the key stands out by itself.
  static std::optional<QColor> edgeColor(const QPalette& surface);
  static QColor fillColor();
};

class HotKeyView : public QWidget {
 public:
  // One cap of the chip: id tells caps apart across changes (a modifier's kind and side, "hyperkey",
  // "key"), so a modifier that changes side is replaced although its text stays.
  struct Cap {
    std::string id;
    QString text;
    friend bool operator==(const Cap&, const Cap&) = default;
  };
  // The caps for a hotkey, left to right: one per modifier in modifier order (or the single "✦" where
  // Super, Alt, Shift and Ctrl are all held; fn is then not shown either), then the key's.
  static std::vector<Cap> caps(const Modifiers& modifiers, const std::optional<KeyboardKey>& key);

  explicit HotKeyView(QWidget* parent = nullptr);

  void set(const Modifiers& modifiers, std::optional<KeyboardKey> key, bool isActive);

  // What the chip shows once its animations have run.
  QStringList capTexts() const;
  bool showsPrompt() const { return prompt_.target > 0; }
  bool isHighlighted() const { return highlight_.target > 0; }

  // The caps drawn at this moment, those still fading out after the others.
  std::vector<std::string> drawnCapIds() const;

  // For tests and screenshots: a clock in seconds instead of the steady clock.
  void setClock(std::function<double()> now);
  bool isAnimating() const { return timer_.isActive(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // A value fading between 0 and 1.
  struct Fade {
    double from = 0;
    double target = 0;
    double changedAt = -1e9;
  };
  struct Item {
    Cap cap;
    double width = 0;
    double fromX = 0;  // the centre's offset from the chip's centre where the last move began
    double targetX = 0;
    double movedAt = -1e9;
    Fade presence;
  };

  double now() const { return now_(); }
  double progress(double since) const;
  double valueOf(const Fade& fade) const;
  double xOf(const Item& item) const;
  void fadeTo(Fade& fade, double target, bool animated);
  void updateTimer();
  double rowWidth() const;

  std::vector<Item> items_;  // shown caps in order, then caps still fading out
  Fade highlight_;
  Fade prompt_;
  Spring spring_{0.3, 0.7};
  std::function<double()> now_;
  QTimer timer_;
};
