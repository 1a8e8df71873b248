#pragma once
// Starting this application afresh: a new instance is started, then this one quits; when the new one
// cannot be started, this one keeps running. Returns once both are under way.
#include "MurlaCore/Shared/Operation.h"

struct RelaunchClient {
  Operation<void()> relaunch{"RelaunchClient.relaunch"};
};
