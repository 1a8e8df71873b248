#pragma once
// Accessibility over AT-SPI 2 (libatspi). libatspi is not thread-safe: every call runs on one worker
// thread of our own, whose private GLib context receives the bus traffic (drained on every call and once
// a second), so the GUI thread's GLib loop never dispatches into it. Caching is switched off per
// application, so states and texts are always read live.
#include <memory>

#include "Murla/Platform/Accessibility/Accessibility.h"

class SerialExecutor;

class AtspiAccessibility final : public Accessibility {
 public:
  AtspiAccessibility();
  ~AtspiAccessibility() override;
  AtspiAccessibility(const AtspiAccessibility&) = delete;
  AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

  bool isAvailable() override;
  std::optional<FocusedElement> focusedElement(std::optional<int> pidHint) override;
  bool focus(const AccessibleElement& element) override;
  InsertionResult insertText(const AccessibleElement& element, const std::string& text) override;
  std::optional<std::string> text(const AccessibleElement& element) override;

  struct Worker;  // the one thread that talks to libatspi

 private:
  std::shared_ptr<Worker> worker_;
};
