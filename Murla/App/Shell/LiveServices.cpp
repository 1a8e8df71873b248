#include "Murla/App/Shell/LiveServices.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "Murla/Clients/AudioEnvironment/LiveRecordingEnvironment.h"
#include "Murla/Clients/AudioPlayer/AudioPlayerClient.h"
#include "Murla/Clients/BundledRefine/BundledRefine.h"
#include "Murla/Clients/FileViewer/FileViewer.h"
#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClientLive.h"
#include "Murla/Clients/LoginItem/XdgAutostartLoginItem.h"
#include "Murla/Clients/Pasteboard/PasteboardClientLive.h"
#include "Murla/Clients/Permissions/PermissionClientLive.h"
#include "Murla/Clients/Recording/RecordingClientLive.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"
#include "Murla/Clients/Relaunch/RelaunchClientLive.h"
#include "Murla/Clients/SettingsEnvironment/SettingsEnvironmentClient.h"
#include "Murla/Clients/Sleep/SleepManagementClientLive.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClientLive.h"
#include "Murla/Clients/TranscriptPersistence/TranscriptPersistenceClient.h"
#include "Murla/Clients/Transcription/Parakeet/ParakeetClient.h"
#include "Murla/Clients/Transcription/TranscriptionClientLive.h"
#include "Murla/Clients/Transcription/WhisperBackendLive.h"
#include "Murla/Clients/Workspace/Workspace.h"
#include "Murla/Features/About/CheckForUpdatesViewModel.h"
#include "Murla/Features/App/AppFeature.h"
#include "Murla/Features/Settings/Views/AccessibilityCoachMarkController.h"
#include "Murla/Platform/AppIcons/DesktopApplicationIcons.h"
#include "Murla/Platform/KeyPost/HeldKeys.h"
#include "Murla/Platform/MainThread/BackgroundJobs.h"
#include "Murla/Platform/Keys/KeyMonitorFactory.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Shared/NotificationCenter.h"
#include "MurlaCore/Store/Clock.h"

LiveServices makeLiveServices(const QProcessEnvironment& userEnvironment) {
  LiveServices services;
  auto& deps = services.dependencies;
  deps.set(Clock::live());
  deps.set(NotificationCenter{});
  deps.set(DesktopApplicationIcons::live());
  deps.set(UpdateCheckModelSource::live(LinkOpener::live(userEnvironment)));
  // The focused window's application is asked at each recording's start, on the GUI thread.
  const auto focusWindows = Workspace::focusWindowsOnFirstUse();
  deps.set(Workspace::live(focusWindows));
  deps.set(FileViewer::live());
  const auto permissionService = PermissionClientLive::live();
  const PermissionClient permissions = PermissionClientLive::record(permissionService);
  deps.set(permissions);
  // Every Typing Access request shows the coaching panel, which closes itself once keys can be posted.
  deps.set(AccessibilityCoachMarkController::presenter(AccessibilityCoachMarkController::live(
      [permissions] { return permissions.accessibilityStatus() == PermissionStatus::granted; })));
  const auto sleepService = SleepManagementClientLive::live();
  deps.set(SleepManagementClientLive::record(sleepService));
  deps.set(SoundEffectsClient::live(std::make_shared<SoundEffectsClientLive>(SoundEffectsClientLive::Configuration{})));
  // Where no system call tells which keys are down (uinput), the key tap tells the paste.
  const auto heldKeys = std::make_shared<HeldKeys>();
  services.keyMonitor = std::make_shared<KeyEventMonitorClientLive>(makeKeyMonitor(true, heldKeys), Clock::live());
  deps.set(services.keyMonitor->record());

  RecordingClientLive::Configuration recording;
  recording.environment = makeLiveRecordingEnvironment();
  const auto recordingService =
      RecordingClientLive::make(std::move(recording), RecordingClientLive::EnvironmentWatch::whenAsked);
  deps.set(RecordingClient::live(recordingService));

  // Whisper, Parakeet and the built-in recogniser.
  deps.set(TranscriptionClient::live(std::make_shared<TranscriptionClientLive>(
      std::make_shared<WhisperBackendLive>(), std::make_shared<ParakeetClient>(), nullptr)));
  deps.set(TranscriptPersistenceClient::live());
  const auto pasteboard = PasteboardClientLive::onFirstUse({}, heldKeys);
  deps.set(PasteboardClientLive::record(pasteboard));
  deps.set(AudioPlayerClient::live());
  const auto refineModels = RefineModelDownloadClient::live();
  deps.set(refineModels);
  // One runner keeps the refine model loaded between dictations.
  deps.set(BundledRefine::liveClient(refineModels, std::make_shared<RefineRunner>()));
  deps.set(liveRelaunch(userEnvironment, QCoreApplication::applicationFilePath(), [] {
    QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }));
  deps.set(XdgAutostartLoginItem::record(
      std::make_shared<XdgAutostartLoginItem>(QCoreApplication::applicationFilePath().toStdString())));
  deps.set(SettingsEnvironmentClient::live());

  // Nothing is missed until then: a microphone status asks the audio server itself until it is followed,
  // the recording service checks what it armed against the devices of then, and the paste service, the
  // focused window's connection and the sleep holds are made at their first use if that comes first.
  services.startOnceTheHotkeyIsLive = [permissionService, recordingService, sleepService, pasteboard, focusWindows] {
    permissionService->followMicrophone();
    recordingService->watchEnvironment();
    sleepService->connect();
    runInBackground([pasteboard, focusWindows] {
      focusWindows->make();
      pasteboard->make();
    });
  };
  return services;
}
