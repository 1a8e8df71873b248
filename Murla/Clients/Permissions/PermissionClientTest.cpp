/*
 * Checks that a default-constructed client reports each unset operation by name and still returns
 * a harmless placeholder.
 */
#include "Murla/Clients/Permissions/PermissionClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MurlaCore/Shared/Issue.h"

namespace {

TEST(PermissionClient, UnimplementedOperationsReportTheirNameAndAnswerPlaceholders) {
  std::vector<std::string> issues;
  auto previous = Issue::setHandler([&](const std::string& m) { issues.push_back(m); });
  PermissionClient client;
  EXPECT_EQ(client.microphoneStatus(), PermissionStatus::notDetermined);
  EXPECT_FALSE(client.requestInputMonitoring());
  auto subscription = client.observeAppActivation([](AppActivation) {});
  // The handler captures the local issues vector by reference, so the previous one is put back
  // before that vector goes out of scope.
  Issue::setHandler(previous);
  EXPECT_EQ(issues, (std::vector<std::string>{"Unimplemented: 'PermissionClient.microphoneStatus'",
                                              "Unimplemented: 'PermissionClient.requestInputMonitoring'",
                                              "Unimplemented: 'PermissionClient.observeAppActivation'"}));
}

}  // namespace
