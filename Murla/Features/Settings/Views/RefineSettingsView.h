#pragma once
// The "Refine (Local LLM)" section: the switch, the runtime, the in-process model list or the Ollama
// endpoint with its connection test and model choice, the temperature, the fall-back and the system prompt.
//
// Everything below the switch shows only while Refine is on. Text fields are set from the state only
// when their text differs, so typing keeps the cursor where it is; every edit sends the whole text.
// The temperature slider runs over 0 … 20 in steps of 0.05, sent as n / 20.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

#include "Murla/Features/Settings/Views/SettingsForm.h"

// The opening of the Ollama footer for an endpoint: which server it talks to and where transcripts go.
QString refineDestinationSentence(const std::string& endpoint);

class RefineSettingsView : public FormSection {
 public:
  explicit RefineSettingsView(SettingsStore store, QWidget* parent = nullptr);

  QCheckBox* enableToggle() const { return enable_; }
  SegmentedControl* runtimePicker() const { return runtime_; }
  QLineEdit* endpointField() const { return endpoint_; }
  QPushButton* testButton() const { return test_; }
  QLabel* connectionStatus() const { return status_; }
  QLineEdit* modelField() const { return modelField_; }
  QComboBox* modelPicker() const { return modelPicker_; }
  QPushButton* reloadButton() const { return reload_; }
  QLabel* modelsError() const { return modelsError_; }
  QSlider* temperatureSlider() const { return temperature_; }
  QLabel* temperatureValue() const { return temperatureValue_; }
  QCheckBox* fallbackToggle() const { return fallback_; }
  QPushButton* restoreDefaultButton() const { return restore_; }
  QPlainTextEdit* promptEditor() const { return prompt_; }
  // Holds the refine model list (RefineCuratedList) on the settings' refineModelDownload state.
  QWidget* refineModelListSlot() const { return modelListSlot_; }

 private:
  void build();
  void render();

  SettingsStore store_;
  QCheckBox* enable_ = nullptr;
  SegmentedControl* runtime_ = nullptr;
  QLabel* runtimeCaption_ = nullptr;
  QWidget* downloadHintRow_ = nullptr;
  QWidget* modelListRow_ = nullptr;
  QWidget* modelListSlot_ = nullptr;
  QWidget* endpointRow_ = nullptr;
  QLineEdit* endpoint_ = nullptr;
  QPushButton* test_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* modelRow_ = nullptr;
  QLineEdit* modelField_ = nullptr;
  QComboBox* modelPicker_ = nullptr;
  QPushButton* reload_ = nullptr;
  QLabel* modelsError_ = nullptr;
  QSlider* temperature_ = nullptr;
  QLabel* temperatureValue_ = nullptr;
  QCheckBox* fallback_ = nullptr;
  QPushButton* restore_ = nullptr;
  QPlainTextEdit* prompt_ = nullptr;
  std::vector<QWidget*> enabledRows_;
  SettingsFollower follower_;
};
