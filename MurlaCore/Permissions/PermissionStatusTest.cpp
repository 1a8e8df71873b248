/*
 * Pins the JSON form of a permission status, an object whose one key is the case name and whose
 * value is an empty object. Both ways of reading are covered: decodePermissionStatus reports a
 * failure in its result, while the nlohmann-json conversion throws.
 */
#include "MurlaCore/Permissions/PermissionStatus.h"

#include <gtest/gtest.h>

namespace {

TEST(PermissionStatus, EncodesAsOneKeyObjectAndRoundTrips) {
  for (auto status : {PermissionStatus::notDetermined, PermissionStatus::granted, PermissionStatus::denied}) {
    const auto json = encodePermissionStatus(status);
    // For granted this is {"granted":{}}.
    EXPECT_EQ(json.dump(), "{\"" + std::string(toString(status)) + "\":{}}");
    EXPECT_EQ(decodePermissionStatus(json), status);
    EXPECT_EQ(nlohmann::json(status).get<PermissionStatus>(), status);
  }
}

struct DecodeCase {
  const char* name;
  const char* json;
  std::optional<PermissionStatus> expected;  // none: fails with the key-count message
};

TEST(PermissionStatus, DecodingNeedsExactlyOneRecognisedKey) {
  const DecodeCase cases[] = {
      {"contents ignored", R"({"denied":{"x":1}})", PermissionStatus::denied},
      {"unknown keys not counted", R"({"granted":{},"other":1})", PermissionStatus::granted},
      {"two case keys", R"({"granted":{},"denied":{}})", std::nullopt},
      {"no key", R"({})", std::nullopt},
      {"only an unrecognised key", R"({"allowed":{}})", std::nullopt},
  };
  // The key count covers recognised names only: "granted" beside "other" counts as one and
  // decodes, "granted" beside "denied" counts as two, and "allowed" alone counts as none.
  for (const auto& c : cases) {
    auto decoded = decodePermissionStatus(nlohmann::json::parse(c.json));
    if (c.expected) {
      EXPECT_EQ(decoded, *c.expected) << c.name;
    } else {
      // Asserted, because error() is read on the next line.
      ASSERT_FALSE(decoded) << c.name;
      EXPECT_EQ(decoded.error().description, "Invalid number of keys found, expected one.") << c.name;
      EXPECT_THROW(nlohmann::json::parse(c.json).get<PermissionStatus>(), nlohmann::json::type_error) << c.name;
    }
  }
}

TEST(PermissionStatus, ValueOfTheCaseKeyMustBeAnObject) {
  EXPECT_FALSE(decodePermissionStatus(nlohmann::json::parse(R"({"granted":true})")));
  // A bare case name is no object, so it has no key to count.
  EXPECT_FALSE(decodePermissionStatus(nlohmann::json::parse(R"("granted")")));
}

}  // namespace
