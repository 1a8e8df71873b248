#pragma once
// The onboarding's second page: the three permissions with their statuses from the store, and "Grant"
// for each one not granted. Each time the page comes on screen it asks for a fresh check, so access
// granted meanwhile elsewhere shows when the user comes back. GUI thread only.
#include <QAbstractButton>
#include <QLabel>
#include <QWidget>
#include <array>

#include "Murla/Features/Onboarding/Views/OnboardingParts.h"
#include "Murla/Platform/Permissions/PermissionHelp.h"
#include "MurlaCore/Permissions/PermissionStatus.h"

class PermissionsStep : public QWidget {
 public:
  explicit PermissionsStep(OnboardingStore store, QWidget* parent = nullptr);

  // The row of a permission: its "Grant" button (hidden once granted), its "Granted" text and its badge.
  QAbstractButton* grantButton(PermissionKind kind) const;
  QLabel* grantedLabel(PermissionKind kind) const;
  QWidget* badge(PermissionKind kind) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Row {
    QWidget* badge = nullptr;
    QAbstractButton* grant = nullptr;
    QLabel* granted = nullptr;
  };
  QWidget* row(PermissionKind kind, const QString& detail, OnboardingFeature::Action request);
  void render();

  OnboardingStore store_;
  std::array<Row, 3> rows_;
  OnboardingFollower follower_;
};
