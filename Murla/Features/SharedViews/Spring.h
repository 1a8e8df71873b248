#pragma once
// A critically or under-damped spring from 0 to 1, as the views' animations use it: response is the
// period of the undamped oscillation in seconds, damping the damping fraction (1 = no overshoot).
// progress() is 0 at 0 s and settles at 1; settled() answers when it is within 0.001 of 1 and nearly still.
#include <cmath>
#include <numbers>

struct Spring {
  double response = 0.4;
  double damping = 0.85;

  double progress(double seconds) const {
    if (seconds <= 0) return 0;
    const double omega = 2 * std::numbers::pi / response;
    const double decay = std::exp(-damping * omega * seconds);
    if (damping >= 1) return 1 - decay * (1 + omega * seconds);
    const double omegaD = omega * std::sqrt(1 - damping * damping);
    return 1 - decay * (std::cos(omegaD * seconds) + damping * omega / omegaD * std::sin(omegaD * seconds));
  }

  bool settled(double seconds) const {
    const double omega = 2 * std::numbers::pi / response;
    return seconds > 0 && std::exp(-damping * omega * seconds) * (1 + omega) < 0.001;
  }
};
