#pragma once
// The system clipboard (the X11 CLIPBOARD selection) as our own values: a snapshot of every format it
// holds, a way to put it back, plain text, and a change count for telling our own writes from
// someone else's.
//
// Thread-safety: a Clipboard is used on the thread that owns the GUI (Qt's clipboard lives there).
// Reading another program's clipboard is a round trip to that program; a hung owner can hold a read
// up to the toolkit's selection time-out.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One clipboard item: each format (a MIME type such as "text/plain") whose data could be read, with its
// bytes, in the order the owner offered them. An item none of whose data could be read is kept empty.
struct ClipboardItem {
  std::vector<std::pair<std::string, std::string>> formats;
  friend bool operator==(const ClipboardItem&, const ClipboardItem&) = default;
};

// The clipboard's items in order; empty when the clipboard held nothing.
using ClipboardSnapshot = std::vector<ClipboardItem>;

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Counts every change of the clipboard's contents or owner, our writes included. Only grows.
  virtual std::uint64_t changeCount() const = 0;

  virtual ClipboardSnapshot snapshot() = 0;

  // Replaces the contents with the snapshot's items; an empty snapshot clears the clipboard. Where the
  // system holds a single item (X11), the items' formats are merged into one, the first item winning.
  virtual void restore(const ClipboardSnapshot& snapshot) = 0;

  // Replaces the contents with UTF-8 text as plain text.
  virtual void setText(const std::string& text) = 0;

  // The plain-text contents, when there are any.
  virtual std::optional<std::string> text() = 0;

  // Called on the GUI thread each time a reader takes data from a text put there by setText: another
  // program converting the selection, or a reader in this process. Our own snapshot() and text() do not
  // count, and neither does a reader asking only which formats there are. Replaces an earlier observer.
  virtual void setReadObserver(std::function<void()> observer) = 0;
};
