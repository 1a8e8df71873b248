#pragma once
// The CLIPBOARD selection through Qt's clipboard (X11 and Wayland alike). Must be created and used on
// the GUI thread, after the QGuiApplication exists.
#include <QObject>

#include "Murla/Platform/Clipboard/Clipboard.h"

class QtClipboard final : public Clipboard {
 public:
  QtClipboard();
  ~QtClipboard() override;
  QtClipboard(const QtClipboard&) = delete;
  QtClipboard& operator=(const QtClipboard&) = delete;

  std::uint64_t changeCount() const override { return changes_; }
  ClipboardSnapshot snapshot() override;
  void restore(const ClipboardSnapshot& snapshot) override;
  void setText(const std::string& text) override;
  std::optional<std::string> text() override;

 private:
  QObject context_;  // owns the connection to the clipboard's change signal
  std::uint64_t changes_ = 0;
};
