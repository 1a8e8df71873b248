#pragma once
// The CLIPBOARD selection (or, when asked, the PRIMARY selection: the text last selected, which X11
// terminals of the xterm family paste) through Qt's clipboard. Must be created and used on the GUI
// thread, after the QGuiApplication exists.
#include <QClipboard>
#include <QObject>
#include <functional>
#include <memory>

#include "Murla/Platform/Clipboard/Clipboard.h"

class QtClipboard final : public Clipboard {
 public:
  explicit QtClipboard(QClipboard::Mode mode = QClipboard::Clipboard);
  ~QtClipboard() override;
  QtClipboard(const QtClipboard&) = delete;
  QtClipboard& operator=(const QtClipboard&) = delete;

  std::uint64_t changeCount() const override { return changes_; }
  ClipboardSnapshot snapshot() override;
  void restore(const ClipboardSnapshot& snapshot) override;
  void setText(const std::string& text) override;
  std::optional<std::string> text() override;
  void setReadObserver(std::function<void()> observer) override;

 private:
  QClipboard::Mode mode_;
  QObject context_;  // owns the connection to the clipboard's change signal
  std::uint64_t changes_ = 0;
  // Shared with the data we put on the board, which the clipboard may keep after we are gone.
  struct Reads {
    std::function<void()> observer;
    bool ours = false;  // while we read our own data
  };
  std::shared_ptr<Reads> reads_ = std::make_shared<Reads>();
};
