/*
 * Maps onboarding actions to a settings change or to an effect that asks for a system permission.
 * The reducer itself never waits: requests run inside effects, which report back by sending
 * checkPermissions. That action does nothing here and is left to the root feature, so a
 * permission's outcome is not stored by this reducer.
 */
#include "Murla/Features/Onboarding/OnboardingFeature.h"

#include <chrono>

#include "Murla/Clients/Permissions/PermissionClient.h"
#include "Murla/Features/Settings/AccessibilityCoaching.h"
#include "MurlaCore/Store/Store.h"

using namespace std::chrono_literals;

namespace {

using F = OnboardingFeature;
using FEffect = Effect<F::Action>;
using Context = EffectContext<F::Action>;

// The follow-up checks after an Accessibility or Input Monitoring request: ten, one second apart.
constexpr int followUpChecks = 10;
constexpr auto followUpInterval = 1s;

const PermissionClient& permissions(const Context& ctx) { return ctx.dependencies().get<PermissionClient>(); }

// Checks again every second, ten times, after a request the user answers elsewhere.
void followUpChecksAfterRequest(Context& ctx) {
  // The wait comes before the send, so checks go out about 1, 2 and so on up to 10 seconds after
  // the request, with none at once.
  for (int i = 0; i < followUpChecks; ++i) {
    if (!ctx.sleep(followUpInterval)) return;  // cancelled: nothing more is sent
    ctx.send(F::checkPermissions{});
  }
}

}  // namespace

Effect<OnboardingFeature::Action> OnboardingFeature::reduce(State& state, const Action& action) {
  return std::visit(
      [&](const auto& a) -> FEffect {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, completeFirstRun>) {
          state.kivSettings.withLock([](MurlaSettings& s) { s.hasCompletedFirstRun = true; });
          return FEffect::none();
        } else if constexpr (std::is_same_v<A, requestMicrophone>) {
          // The result is dropped, and a single check follows once the request returns.
          return FEffect::run([](Context& ctx) {
            (void)permissions(ctx).requestMicrophone();
            ctx.send(checkPermissions{});
          });
        } else if constexpr (std::is_same_v<A, requestAccessibility>) {
          return FEffect::run([](Context& ctx) {
            // The coaching is called before the request is made, and the follow-up checks start
            // only after both calls return.
            showAccessibilityCoaching(ctx.dependencies());
            permissions(ctx).requestAccessibility();
            followUpChecksAfterRequest(ctx);
          });
        } else if constexpr (std::is_same_v<A, requestInputMonitoring>) {
          return FEffect::run([](Context& ctx) {
            (void)permissions(ctx).requestInputMonitoring();
            followUpChecksAfterRequest(ctx);
          });
        } else {
          // enableRefine, checkPermissions: answered by the root feature.
          return FEffect::none();
        }
      },
      action);
}
