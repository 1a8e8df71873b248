/*
 * Builds the live client: one shared monitor over this session's key back end, behind a record of
 * closures.
 */
#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClient.h"

#include "Murla/Clients/KeyEventMonitor/KeyEventMonitorClientLive.h"
#include "Murla/Platform/Keys/KeyMonitorFactory.h"

KeyEventMonitorClient KeyEventMonitorClient::live() {
  return std::make_shared<KeyEventMonitorClientLive>(makeKeyMonitor(), Clock::live())->record();
}
