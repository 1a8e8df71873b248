#pragma once
// The "Permissions" section: a card for the microphone and one for Typing Access, each with a check mark
// once granted and "Grant" otherwise, and a warning with help while Hotkey Access is missing.
//
// The cards follow the statuses the host passes in; the warning follows the shared key-permission state
// that the key monitor keeps, so the two can disagree for a while. The Typing Access card asks for both
// key permissions, so it shows granted only when both are.
#include <QAbstractButton>
#include <QLabel>

#include "Murla/Features/Settings/Views/SettingsForm.h"
#include "MurlaCore/Permissions/PermissionStatus.h"

PermissionStatus accessibilityRowStatus(PermissionStatus accessibility, PermissionStatus inputMonitoring);

class PermissionsSectionView : public FormSection {
 public:
  PermissionsSectionView(SettingsStore store, PermissionStatus microphonePermission,
                         PermissionStatus accessibilityPermission, PermissionStatus inputMonitoringPermission,
                         QWidget* parent = nullptr);

  // Null where the card shows its check mark.
  QAbstractButton* microphoneGrantButton() const { return micGrant_; }
  QAbstractButton* typingAccessGrantButton() const { return typingGrant_; }
  QWidget* hotkeyWarning() const { return warning_; }
  QAbstractButton* hotkeyHelpButton() const { return help_; }

 private:
  QWidget* card(Glyph glyph, const QString& title, PermissionStatus status, QAbstractButton** grant,
                const char* name);
  void render();

  SettingsStore store_;
  QAbstractButton* micGrant_ = nullptr;
  QAbstractButton* typingGrant_ = nullptr;
  QWidget* warning_ = nullptr;
  QAbstractButton* help_ = nullptr;
  SettingsFollower follower_;
};
