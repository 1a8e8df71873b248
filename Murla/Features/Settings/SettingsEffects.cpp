/*
 * Builds the effects that the settings reducer returns. Calling a function here only captures its
 * arguments; the client call happens later, when the store runs the body with a context. A body
 * with something to report sends it back as an action, so the state changes in the reducer and not
 * on the effect's side. The login item, the model listing and the connection test each carry their
 * own cancel ID, which lets a later action stop them without touching the others.
 */
#include "Murla/Features/Settings/SettingsEffects.h"

#include <utility>

#include "Murla/Clients/LLMRefinementClient/LLMRefinementClient.h"
#include "Murla/Clients/LoginItem/LoginItemClient.h"
#include "Murla/Clients/Permissions/PermissionClient.h"
#include "Murla/Clients/Recording/RecordingClient.h"
#include "Murla/Clients/SoundEffects/SoundEffectsClient.h"
#include "Murla/Features/Settings/AccessibilityCoaching.h"
#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Shared/NotificationCenter.h"

namespace SettingsEffects {
namespace {
using F = SettingsFeature;
using Context = EffectContext<F::Action>;

template <class Client>
const Client& client(const Context& context) {
  return context.dependencies().get<Client>();
}
}  // namespace

Effect loginItem(bool registered) {
  // The newest job replaces one still waiting for its turn, so quick toggles end as the last one asked.
  return Effect::run([registered](Context& context) {
           const auto& item = client<LoginItemClient>(context);
           auto done = item.setRegistered(registered, context.stopToken());
           // A cancelled job ends silently even when it failed, because loginItemFailed writes
           // openOnLogin and a late one could overwrite a newer choice.
           if (done || context.isCancelled()) return;
           MurlaLog::settings().error("Failed to %{public}s the login item at %s: %{public}s",
                                      registered ? "register" : "unregister", done.error().path,
                                      done.error().message);
           // Sends what is registered now, not the opposite of the request: if registering fails
           // and isRegistered() is false, the reducer stores openOnLogin as false.
           context.send(F::loginItemFailed{item.isRegistered()});
         })
      .cancellable(F::CancelID::loginItem, true);
}

Effect postUpdateAppMode() {
  // The application shell moves to the main thread itself before it applies the mode.
  return Effect::run([](Context& context) { client<NotificationCenter>(context).post(Notifications::updateAppMode); });
}

Effect warmUpRecorder() {
  return Effect::run([](Context& context) { client<RecordingClient>(context).warmUpRecorder(); });
}

Effect setSoundEffectsEnabled(bool enabled) {
  return Effect::run([enabled](Context& context) { client<SoundEffectsClient>(context).setEnabled(enabled); });
}

Effect loadInputDevices() {
  return Effect::run([](Context& context) {
    const auto& recording = client<RecordingClient>(context);
    auto devices = recording.getAvailableInputDevices();
    auto defaultName = recording.getDefaultInputDeviceName();
    // List and default name travel in one action, so the state takes both in the same reduction.
    context.send(F::availableInputDevicesLoaded{std::move(devices), std::move(defaultName)});
  });
}

Effect listRefineModels(std::string endpoint) {
  return Effect::run([endpoint = std::move(endpoint)](Context& context) {
           auto models = client<LLMRefinementClient>(context).listModels(endpoint, context.stopToken());
           // The two answers exclude each other in the state: a loaded list clears the stored
           // error, a failure empties the stored list.
           if (models) context.send(F::refineModelsLoaded{std::move(*models)});
           else context.send(F::refineModelsFailed{models.error().message()});
         })
      .cancellable(F::CancelID::refineModels);
}

Effect testRefineConnection(std::string endpoint) {
  return Effect::run([endpoint = std::move(endpoint)](Context& context) {
           const bool ok = client<LLMRefinementClient>(context).ping(endpoint, context.stopToken());
           context.send(F::refineConnectionTested{ok});
           // The result goes first, so the connection is marked before the listing is asked for.
           // loadRefineModels carries no endpoint; the reducer reads it from the settings again.
           if (ok) context.send(F::loadRefineModels{});
         })
      .cancellable(F::CancelID::refineConnection);
}

Effect requestMicrophone() {
  // The answer is dropped on purpose by the cast: no action follows, so this effect changes
  // nothing in the feature's state.
  return Effect::run([](Context& context) { (void)client<PermissionClient>(context).requestMicrophone(); });
}

Effect requestAccessibility() {
  return Effect::run([](Context& context) {
    showAccessibilityCoaching(context.dependencies());
    client<PermissionClient>(context).requestAccessibility();
  });
}

Effect requestInputMonitoring() {
  return Effect::run([](Context& context) { (void)client<PermissionClient>(context).requestInputMonitoring(); });
}

}  // namespace SettingsEffects
