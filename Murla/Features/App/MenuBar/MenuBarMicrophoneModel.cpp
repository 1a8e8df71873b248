/*
 * Reads the input devices and the default device's name in the background and passes both to the
 * GUI thread, where store() keeps them and signals a change.
 */
#include "Murla/Features/App/MenuBar/MenuBarMicrophoneModel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "Murla/Platform/MainThread/BackgroundJobs.h"

MenuBarMicrophoneModel::MenuBarMicrophoneModel(RecordingClient recording, QObject* parent)
    : QObject(parent), recording_(std::move(recording)) {}

MenuBarMicrophoneModel::~MenuBarMicrophoneModel() = default;

void MenuBarMicrophoneModel::refresh() {
  QPointer<MenuBarMicrophoneModel> self(this);
  // The device list comes from the sound server, which may be slow: never on the GUI thread.
  runInBackground([self, recording = recording_] {
    // The job works on its own copy of the client, so it may outlast the model.
    auto devices = recording.getAvailableInputDevices();
    auto defaultName = recording.getDefaultInputDeviceName();
    // Posted to the application object because the model may be gone by now; self is tested on the
    // GUI thread, where the model lives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, devices = std::move(devices), defaultName = std::move(defaultName)]() mutable {
          if (self) self->store(std::move(devices), std::move(defaultName));
        },
        Qt::QueuedConnection);
  });
}

void MenuBarMicrophoneModel::store(std::vector<AudioInputDevice> devices, std::optional<std::string> defaultDeviceName) {
  // Without this check each refresh would make listeners rebuild their rows for nothing.
  if (devices == devices_ && defaultDeviceName == defaultDeviceName_) return;
  devices_ = std::move(devices);
  defaultDeviceName_ = std::move(defaultDeviceName);
  Q_EMIT changed();
}
