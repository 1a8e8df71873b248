#pragma once
// The desktop's accessibility tree as far as text insertion needs it: which element has the keyboard
// focus (and its window and process), focusing an element again, and inserting text into an editable
// element with a read-back check.
//
// Thread-safety: every member may be called from any thread; calls block until the accessibility bus
// answers (bounded by a time-out). Do not call from the GUI thread: a query that reaches our own
// process's tree would wait for the GUI thread to answer it.
#include <memory>
#include <optional>
#include <string>

// A reference to an element of another application's tree; copies share it.
struct AccessibleElementHandle;
using AccessibleElement = std::shared_ptr<const AccessibleElementHandle>;

struct FocusedElement {
  AccessibleElement element;
  AccessibleElement window;  // the element's top-level window, when found
  std::optional<int> pid;    // the owning process
};

enum class InsertionResult {
  // The text reads back in place of the selection (or at the caret).
  inserted,
  // Not a text element that takes insertion (a button, a list, a read-only or password field).
  refused,
  // The element did not change, or a change it made was taken back; nothing of ours is left in it.
  notInserted,
  // The element changed, but not into the expected text, and the change could not be taken back.
  unverified,
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Whether the accessibility bus is reachable.
  virtual bool isAvailable() = 0;

  // The element with the keyboard focus; pidHint (the focused window's process) is searched first.
  virtual std::optional<FocusedElement> focusedElement(std::optional<int> pidHint) = 0;

  // Asks the element to take the keyboard focus; answers whether the request was accepted.
  virtual bool focus(const AccessibleElement& element) = 0;

  // Replaces the element's selection (or inserts at its caret) with the UTF-8 text and reads it back.
  virtual InsertionResult insertText(const AccessibleElement& element, const std::string& text) = 0;

  // The element's whole text, when it has a text interface.
  virtual std::optional<std::string> text(const AccessibleElement& element) = 0;
};
