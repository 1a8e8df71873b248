#pragma once
// The paste-last-transcript shortcut in the History section: a title, the shortcut on a chip that
// records a new one when clicked, and below it either the recording's hint or "Clear shortcut".
//
//   Not set    empty chip with "Not set" over it      nothing below
//   Set        the saved modifiers and key            "Clear shortcut"
//   Recording  tinted chip, the modifiers held so far "Use at least one modifier (Super, Alt, Shift, Ctrl) plus a key."
//
// GUI thread only.
#include <QLabel>
#include <QToolButton>

#include "Murla/Features/Settings/Views/HotKeyChipRow.h"
#include "Murla/Features/Settings/Views/SettingsForm.h"

class PasteLastTranscriptHotkeyRow : public QWidget {
 public:
  explicit PasteLastTranscriptHotkeyRow(SettingsStore store, QWidget* parent = nullptr);

  HotKeyChipRow* chipRow() const { return chipRow_; }
  HotKeyView* chip() const { return chipRow_->chip(); }
  QLabel* hint() const { return hint_; }
  QToolButton* clearButton() const { return clear_; }

  // Draws the state; the History section calls it on each of its own redraws.
  void render();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void tintClearButton();

  SettingsStore store_;
  HotKeyChipRow* chipRow_;
  QLabel* hint_;
  QToolButton* clear_;
};
