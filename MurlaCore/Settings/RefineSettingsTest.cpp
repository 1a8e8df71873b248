/*
 * Checks the JSON form of the refine settings, the filling of the prompt placeholders and the
 * layout of the default prompt. The decoding cases compare whole RefineSettings values, so a field
 * that changes by accident fails a case as well as the field under test.
 */
#include "MurlaCore/Settings/RefineSettings.h"

#include <gtest/gtest.h>

namespace {

// Counts matches that do not overlap, since the search resumes behind the last one. The part must
// not be empty, or the loop would not move on.
size_t occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

TEST(RefineSettings, DecodingTakesDefaultsForMissingOrNullKeys) {
  struct Case {
    const char* json;
    RefineSettings expected;
  };
  RefineSettings enabled;
  enabled.isEnabled = true;
  RefineSettings ollama;
  ollama.runtimeMode = RefineRuntimeMode::ollama;
  ollama.temperature = 1;
  RefineSettings emptyPrompt;
  emptyPrompt.systemPrompt = "";
  emptyPrompt.endpoint = "";
  // The retired 3B repository reads as this one, while the retired 1.5B repository in the cases
  // below reads as the default model.
  RefineSettings retiredLarge;
  retiredLarge.bundledModelID = "bartowski/Qwen2.5-3B-Instruct-GGUF";
  // This identifier resembles the retired ones but has no current counterpart, so decoding must
  // keep it unchanged.
  RefineSettings custom;
  custom.bundledModelID = "mlx-community/Qwen2.5-7B-Instruct-4bit";
  const Case cases[] = {
      {"{}", RefineSettings{}},
      {R"({"bundledModelID":"mlx-community/Qwen2.5-1.5B-Instruct-4bit"})", RefineSettings{}},
      {R"({"bundledModelID":"mlx-community/Qwen2.5-3B-Instruct-4bit"})", retiredLarge},
      {R"({"bundledModelID":"mlx-community/Qwen2.5-7B-Instruct-4bit"})", custom},
      {R"({"isEnabled":true})", enabled},
      {R"({"isEnabled":null,"model":null,"temperature":null})", RefineSettings{}},
      {R"({"runtimeMode":"ollama","temperature":1,"unknown":[1]})", ollama},
      {R"({"systemPrompt":"","endpoint":""})", emptyPrompt},
  };
  for (const auto& c : cases) {
    auto decoded = RefineSettings::fromJSON(JSON::parse(c.json));
    // The assertion leaves the test on failure, before the next line would dereference a result
    // that holds no value.
    ASSERT_TRUE(decoded) << c.json << ": " << decoded.error().message;
    EXPECT_EQ(*decoded, c.expected) << c.json;
  }
}

TEST(RefineSettings, ValuesOfTheWrongKindFailTheDecoding) {
  // The mode name is case-sensitive, and 1 does not pass for true. A bare null fails although a
  // null under a key is accepted, because the top level must be an object.
  for (const char* json : {R"({"runtimeMode":"cloud"})", R"({"runtimeMode":"Bundled"})", R"({"temperature":"0.2"})",
                           R"({"isEnabled":1})", R"({"model":5})", R"({"fallbackOnError":"true"})", "[]", "null"})
    EXPECT_FALSE(RefineSettings::fromJSON(JSON::parse(json))) << json;
}

TEST(RefineSettings, EncodesAllNineKeysInOrderAndRoundTrips) {
  const RefineSettings defaults;
  const JSON json = defaults.toJSON();
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"isEnabled", "runtimeMode", "bundledModelID", "endpoint", "model",
                                            "systemPrompt", "temperature", "timeoutSeconds", "fallbackOnError"}));
  EXPECT_EQ(json["runtimeMode"], "bundled");
  EXPECT_EQ(json["bundledModelID"], RefineModelCatalog::defaultModelID);
  EXPECT_EQ(json["endpoint"], "http://127.0.0.1:11434");
  EXPECT_EQ(json["model"], "gemma4:e4b");
  // Goes through real text and not just the JSON value, so the long prompt with its quotes, line
  // breaks and accented letters, and the fraction 0.2, must survive serializing and parsing.
  EXPECT_EQ(RefineSettings::fromJSON(JSONCoding::parse(JSONCoding::serialize(json)).value()).value(), defaults);
}

TEST(RefineSettings, ResolvedPromptFillsBothPlaceholders) {
  RefineSettings settings;
  const std::string resolved = settings.resolvedSystemPrompt(std::nullopt, std::nullopt);
  EXPECT_NE(resolved.find("\"an unknown app\" (bundle id unknown)"), std::string::npos);
  EXPECT_EQ(settings.resolvedSystemPrompt("", ""), resolved) << "empty texts count as absent";
  EXPECT_NE(settings.resolvedSystemPrompt("Kate", "org.kde.kate").find("\"Kate\" (bundle id org.kde.kate)"),
            std::string::npos);

  settings.systemPrompt = "{appName}|{bundleID}|{APPNAME}|{appName}";
  // After the first pass the text is "x {bundleID} y|{bundleID}|{APPNAME}|x {bundleID} y"; the
  // second pass then replaces three placeholders and leaves the upper-case one alone.
  EXPECT_EQ(settings.resolvedSystemPrompt("x {bundleID} y", "id"), "x id y|id|{APPNAME}|x id y")
      << "the bundle identifier is filled in after the name, so a name holding the placeholder changes too";
  settings.systemPrompt = "";
  EXPECT_EQ(settings.resolvedSystemPrompt("a", "b"), "");
  settings.systemPrompt = "no placeholders";
  EXPECT_EQ(settings.resolvedSystemPrompt("a", "b"), "no placeholders");
}

TEST(RefineSettings, DefaultPromptHoldsEachPlaceholderOnceAndTheTags) {
  const std::string_view prompt = RefineSettings::defaultSystemPrompt;
  EXPECT_EQ(occurrences(prompt, "{appName}"), 1u);
  EXPECT_EQ(occurrences(prompt, "{bundleID}"), 1u);
  // The "Input: " prefix keeps the sentence that introduces the tags out of the count.
  EXPECT_EQ(occurrences(prompt, "Input: [DICTATION]"), 7u);
  for (const char* label : {"CRITICAL:", "Default mode: CLEANUP.", "Exception: COMMAND mode.", "Examples:"})
    EXPECT_EQ(occurrences(prompt, label), 1u) << label;
  EXPECT_EQ(occurrences(prompt, "\n"), 54u);
  EXPECT_FALSE(prompt.ends_with("\n"));
}

}  // namespace
