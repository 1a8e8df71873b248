#pragma once
// Tests of the settings views: a store on the real settings reducer that also records every action the
// views send. set() changes a state field the way a binding would, without recording it. Needs a
// QApplication; GUI thread only. The services the reducer calls answer quietly (no devices, no
// permissions granted, no Refine server, no transcription models, no refine model on disk) unless the test
// sets its own. SettingsViewTest and SettingsViewStoreTest are the fixtures the view tests share.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "Murla/Clients/LLMRefinementClient/LLMRefinementClient.h"
#include "Murla/Clients/Permissions/PermissionClient.h"
#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadClient.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClient.h"
#include "Murla/Clients/Transcription/TranscriptionClient.h"
#include "Murla/Features/Settings/SettingsFeature.h"
#include "Murla/Platform/MainThread/QtMainExecutor.h"
#include "MurlaCore/Keys/Modifiers.h"
#include "MurlaCore/Models/RefineModelCatalog.h"
#include "MurlaCore/Shared/Shared.h"
#include "MurlaCore/Store/Store.h"
#include "TestSupport/TemporaryHome.h"

struct SettingsViewTestStore {
  using F = SettingsFeature;

  explicit SettingsViewTestStore(Dependencies dependencies = {})
      : store(F::State{},
              [this](F::State& state, const F::Action& action) {
                if (!quiet) sent.push_back(action);
                return F::reduce(state, action);
              },
              executor, withQuietServices(std::move(dependencies))) {}

  static Dependencies withQuietServices(Dependencies dependencies) {
    if (!dependencies.has<PermissionClient>()) {
      PermissionClient permissions;
      permissions.requestMicrophone = [] { return false; };
      permissions.requestAccessibility = [] {};
      permissions.requestInputMonitoring = [] { return false; };
      permissions.openMicrophoneSettings = [] {};
      permissions.openAccessibilitySettings = [] {};
      permissions.openInputMonitoringSettings = [] {};
      dependencies.set(permissions);
    }
    if (!dependencies.has<LLMRefinementClient>()) {
      LLMRefinementClient refine;
      refine.ping = [](std::string, std::stop_token) { return false; };
      refine.listModels = [](std::string, std::stop_token) -> std::expected<std::vector<std::string>, RefineError> {
        return std::unexpected(RefineError::network("no server in view tests"));
      };
      dependencies.set(refine);
    }
    if (!dependencies.has<RefineModelDownloadClient>()) {
      // The built-in catalogue, nothing on disk, no hub.
      RefineModelDownloadClient models;
      models.curatedModels = [] { return RefineModelCatalog::all(); };
      models.localURL = [](RefineModel) { return std::optional<std::filesystem::path>{}; };
      dependencies.set(models);
    }
    if (!dependencies.has<SoundEffectsClient>()) {
      SoundEffectsClient sounds;
      sounds.setEnabled = [](bool) {};
      dependencies.set(sounds);
    }
    if (!dependencies.has<RecordingClient>()) {
      RecordingClient recording;
      recording.getAvailableInputDevices = [] { return std::vector<AudioInputDevice>{}; };
      recording.getDefaultInputDeviceName = [] { return std::optional<std::string>{}; };
      dependencies.set(recording);
    }
    if (!dependencies.has<TranscriptionClient>()) {
      TranscriptionClient transcription;  // the model panel's list: nothing offered, nothing downloaded
      transcription.getRecommendedModels = [] { return std::expected<ModelSupport, TranscriptionError>(ModelSupport{}); };
      transcription.getAvailableModels = [] {
        return std::expected<std::vector<std::string>, TranscriptionError>(std::vector<std::string>{});
      };
      transcription.isModelDownloaded = [](const std::string&) { return false; };
      dependencies.set(transcription);
    }
    return dependencies;
  }

  template <class Value>
  void set(Value F::State::*field, Value value, std::string name = "test") {
    quiet = true;
    store.send(F::binding{BindingAction<F::State>::set(field, std::move(value), std::move(name))});
    quiet = false;
  }

  // One change of the shared settings, as another part of the application would make it; the views
  // have followed it on return.
  void editSettings(const std::function<void(MurlaSettings&)>& change) {
    auto settings = store.state().kivSettings;
    settings.withLock(change);
    QCoreApplication::processEvents();
  }

  template <class A>
  std::vector<A> sentOf() const {
    std::vector<A> found;
    for (const auto& action : sent)
      if (const auto* a = std::get_if<A>(&action)) found.push_back(*a);
    return found;
  }

  // What was sent apart from the two model lists' loads (each asks for its list when shown) and their
  // answers.
  std::vector<F::Action> sentBesidesListLoads() const {
    using M = ModelDownloadFeature;
    using R = RefineModelDownloadFeature;
    std::vector<F::Action> found;
    for (const auto& action : sent) {
      const auto* model = std::get_if<F::modelDownload>(&action);
      const auto* refine = std::get_if<F::refineModelDownload>(&action);
      const bool load = (model && (std::holds_alternative<M::fetchModels>(model->action) ||
                                   std::holds_alternative<M::modelsLoaded>(model->action))) ||
                        (refine && (std::holds_alternative<R::task>(refine->action) ||
                                    std::holds_alternative<R::modelsLoaded>(refine->action)));
      if (!load) found.push_back(action);
    }
    return found;
  }

  QtMainExecutor executor;
  bool quiet = false;
  std::vector<F::Action> sent;
  Store<F::State, F::Action> store;
};

// A test of the settings views: its own home folder and shared values, made before any store of the test
// and gone after it. m() writes a modifier in a table of hotkeys.
class SettingsViewTest : public ::testing::Test {
 protected:
  static constexpr Modifier m(Modifier::Kind kind, Modifier::Side side = Modifier::Side::either) {
    return Modifier{kind, side};
  }

  TemporaryHome home;
  SharedRegistry::Scope registry;
};

// The same with one store for the whole test, on the quiet services.
class SettingsViewStoreTest : public SettingsViewTest {
 protected:
  SettingsViewTestStore settings;
};
