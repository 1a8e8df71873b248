#pragma once
// Four tabs of the settings window, each one scrolling form of sections over the settings store:
//
//   GeneralSettingsView         Permissions (unless all three are granted), General, Sound, History
//   TranscriptionSettingsView   Transcription Model (highlighted while the state asks), Output Language
//                               (unless a Parakeet TDT model is selected), Microphone Selection (only with
//                               microphone access), Transcript Preview
//   ShortcutsSettingsView       Hot Key
//   RefineTabView               Refine
//
// The statuses are those given at construction; the window builds a tab anew when they change. The
// tabs send nothing themselves. The wheel scrolls a tab past its sliders and pickers unless one of them
// has the keyboard focus (ScrollPastControls.h). GUI thread only.
#include <QScrollArea>
#include <vector>

#include "Murla/Features/Settings/Views/SettingsForm.h"
#include "MurlaCore/Permissions/PermissionStatus.h"

class ModelSectionView;
class LanguageSectionView;

class SettingsTab : public QScrollArea {
 public:
  explicit SettingsTab(QWidget* parent = nullptr);
  // The sections shown, top to bottom.
  std::vector<QWidget*> visibleSections() const;

 protected:
  void addSection(QWidget* section);

 private:
  QWidget* content_;
  std::vector<QWidget*> sections_;
};

class GeneralSettingsView : public SettingsTab {
 public:
  GeneralSettingsView(SettingsStore store, PermissionStatus microphonePermission,
                      PermissionStatus accessibilityPermission, PermissionStatus inputMonitoringPermission,
                      QWidget* parent = nullptr);
};

class TranscriptionSettingsView : public SettingsTab {
 public:
  TranscriptionSettingsView(SettingsStore store, PermissionStatus microphonePermission, QWidget* parent = nullptr);

 private:
  void render();

  SettingsStore store_;
  ModelSectionView* model_;
  LanguageSectionView* language_;
  SettingsFollower follower_;
};

class ShortcutsSettingsView : public SettingsTab {
 public:
  explicit ShortcutsSettingsView(SettingsStore store, QWidget* parent = nullptr);
};

class RefineTabView : public SettingsTab {
 public:
  explicit RefineTabView(SettingsStore store, QWidget* parent = nullptr);
};
