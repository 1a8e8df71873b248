#pragma once
// The application coming to the front or leaving it; permissions are re-checked when it becomes active,
// since the user may have changed them while away.
enum class AppActivation { didBecomeActive, willResignActive };
