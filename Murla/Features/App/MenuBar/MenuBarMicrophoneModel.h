#pragma once
// The input devices the tray's microphone submenu lists, and the system default device's name. Both start
// empty and fill at the first refresh. refresh() asks the recording service on a thread of its own and
// stores the answers on the model's thread; overlapping refreshes each store their own results, the later
// one winning. Storing what is already there signals nothing. GUI thread only.
#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include "Murla/Clients/Recording/RecordingClient.h"

class MenuBarMicrophoneModel : public QObject {
  Q_OBJECT

 public:
  explicit MenuBarMicrophoneModel(RecordingClient recording, QObject* parent = nullptr);
  ~MenuBarMicrophoneModel() override;

  const std::vector<AudioInputDevice>& devices() const { return devices_; }
  const std::optional<std::string>& defaultDeviceName() const { return defaultDeviceName_; }
  void refresh();

 Q_SIGNALS:
  void changed();

 private:
  void store(std::vector<AudioInputDevice> devices, std::optional<std::string> defaultDeviceName);

  RecordingClient recording_;
  std::vector<AudioInputDevice> devices_;
  std::optional<std::string> defaultDeviceName_;
};
