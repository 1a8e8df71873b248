#pragma once
// Accessibility over AT-SPI 2, spoken directly over Qt D-Bus on the accessibility bus (no libatspi: it
// is not thread-safe and ties its connections to GLib's default main context, which the GUI thread's
// event loop iterates).
//
// Every call runs on one owner thread of ours (a Qt thread with its own event loop), one at a time, so
// the GUI thread never waits on or dispatches accessibility traffic. Every bus call is bounded by
// callTimeout; the focus search as a whole by searchBudget, and by a depth, a per-element child and a
// visit cap. An application that does not answer in time counts as having no focused element (and is
// passed over for the rest of that search). The focused element comes first from the focus changes the
// toolkits report (we register for them), checked with one call; the tree is searched only when that
// is absent or stale.
//
// Needs a QCoreApplication; without one (or without the bus) isAvailable() is false and every call
// answers at once.
#include <chrono>
#include <memory>

#include "Murla/Platform/Accessibility/Accessibility.h"

class AtspiAccessibility final : public Accessibility {
 public:
  struct Limits {
    std::chrono::milliseconds callTimeout{400};
    std::chrono::milliseconds searchBudget{1200};
    int maxDepth = 40;
    int maxChildren = 400;  // per element: long lists and tables are not searched past this
    int maxVisited = 5000;
  };

  // The process's one owner thread is shared by every instance.
  AtspiAccessibility();
  ~AtspiAccessibility() override;
  AtspiAccessibility(const AtspiAccessibility&) = delete;
  AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

  bool isAvailable() override;
  std::optional<FocusedElement> focusedElement(std::optional<int> pidHint) override;
  bool focus(const AccessibleElement& element) override;
  InsertionResult insertText(const AccessibleElement& element, const std::string& text) override;
  std::optional<std::string> text(const AccessibleElement& element) override;

  struct Owner;

 private:
  std::shared_ptr<Owner> owner_;
};
