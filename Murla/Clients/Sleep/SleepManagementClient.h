#pragma once
// Keeps the display and the machine awake while the user dictates. At most one inhibition is held:
// preventSleep replaces the one held (released before the new one is taken), allowSleep releases it.
// Blocking calls from any thread, run one at a time. A refused inhibition is not reported: the caller
// goes on with sleep allowed.
#include <string>

#include "MurlaCore/Shared/Operation.h"

struct SleepManagementClient {
  Operation<void(std::string reason)> preventSleep{"SleepManagementClient.preventSleep"};
  Operation<void()> allowSleep{"SleepManagementClient.allowSleep"};
};
