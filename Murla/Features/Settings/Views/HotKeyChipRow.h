#pragma once
// The tap target around a hotkey chip: the chip stretched across the row, with an optional note laid
// over its middle ("Not set"). A click calls onTap, and so do Space and Return while no recording runs.
//
// While a recording runs the row holds the keyboard focus and takes every key press and release, so no
// key reaches another control: no Tab, no shortcut, nothing typed elsewhere. The keys reach the recording
// through the settings feature's global key stream instead. Keys start a recording on their release, once
// the key stream has seen their press, so that the key that started a recording is never recorded.
//
// The key stream and the window's own key events travel separately, and the window's may come late (the
// accessibility bridge holds each key event until the accessibility registry has answered), so a recording
// may end long before the window has seen the keys that ended it (Ctrl+Q, still to come, would quit). The
// row therefore keeps swallowing the recorded keys, and the keys pressed at it while it recorded, until
// each of them has been released at the row, or for two seconds at most. Other keys go their usual ways
// meanwhile. Screen readers see the row as a button (named by its owner) that tells the hotkey it shows.
// GUI thread only.
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "Murla/Features/Settings/Views/HotKeyView.h"

class HotKeyChipRow : public QWidget {
 public:
  explicit HotKeyChipRow(std::function<void()> onTap, QWidget* parent = nullptr);

  HotKeyView* chip() const { return chip_; }
  QLabel* note() const { return note_; }

  // From the state; calls nothing. Taking up a recording takes the keyboard focus.
  void setHotKey(const Modifiers& modifiers, std::optional<KeyboardKey> key, bool recording);
  // The note over the chip; an empty text hides it.
  void setNote(const QString& text);
  bool isRecording() const { return recording_; }
  // What a screen reader says of the row besides its name (the owner's accessible name): the note while
  // one shows, else the keys ("Right Alt+Ctrl+K"), or the prompt while a recording has none yet.
  QString spokenText() const;
  // As a click would; nothing while recording.
  void tap();
  // While recording no key goes beyond the row; after a recording, until its keys are up, its keys do not.
  bool holdsKeyboard() const { return recording_ || draining_; }

  // How long the row waits at most for the recorded keys' releases.
  static constexpr int drainCapMs = 2000;

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Whether the row takes this key event: any while recording, after it the recording's keys.
  bool swallows(const QKeyEvent* event) const;
  // Keeps count of the keys down at the row while it holds the keyboard, and of the recorded keys still
  // to be released.
  void noteKey(const QKeyEvent* event);
  void release();
  void announceIfChanged(const QString& spokenBefore);

  // Before the children: making them sends the row events that read these.
  bool recording_ = false;
  bool draining_ = false;  // a recording has ended; its keys may still be down or on their way
  std::vector<quint32> held_;  // X key codes (Qt keys for events without one) pressed at the row
  std::vector<Modifier::Kind> awaitedModifiers_;  // the recorded modifiers whose release is still to come
  std::optional<KeyboardKey> awaitedKey_;         // the recorded key, until its release has come
  // Keys released at the row during the recording: their release is not awaited after it.
  struct SeenKey {
    quint32 code;    // X key code, 0 for events made up in the application
    quint32 keysym;
    int qtKey;
  };
  std::vector<SeenKey> releasedWhileRecording_;
  QTimer drainCap_;
  bool pressed_ = false;  // a click began on the row
  int armedKey_ = 0;      // Space or Return pressed on the row, waiting for its release
  std::function<void()> onTap_;
  QString spokenKeys_;
  HotKeyView* chip_;
  QLabel* note_;
};
