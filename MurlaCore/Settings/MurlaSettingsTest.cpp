/*
 * Checks the settings on three levels: the rules of the record in memory, its JSON form, and the
 * file behind settingsFileKey(). The JSON tests state an expected record as a change to the
 * defaults, so a field that moves by accident shows up too. Each file test works in a temporary
 * home and its own registry scope, and a second scope plays the next start of the application.
 * Writes happen off the changing thread, so the tests call flushAll before they read a file they
 * have just changed.
 */
#include "MurlaCore/Settings/MurlaSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "MurlaCore/Settings/MurlaSettingsCoding.h"
#include "MurlaCore/Storage/FileWriter.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using TestFiles::readText;
using TestFiles::writeText;
using TestFiles::setAsideFiles;

// For text that is expected to decode. On failure it records the error and goes on with the
// default record, so the caller's own comparison still runs.
MurlaSettings decoded(const std::string& text) {
  auto settings = MurlaSettings::fromJSON(JSONCoding::parse(text).value());
  // The streamed part is evaluated only when the check fails, which is when error() may be read.
  EXPECT_TRUE(settings) << text << ": " << settings.error().message;
  return settings ? *settings : MurlaSettings();
}

// Reduces rules to their match texts, so that lists can be compared without regard to identifiers.
std::vector<std::string> matches(const std::vector<WordRemapping>& rules) {
  std::vector<std::string> result;
  for (const auto& rule : rules) result.push_back(rule.match);
  return result;
}

// Written out here in the defaults' order instead of being taken from DefaultWordRules, so that a
// change to that list is noticed.
const std::vector<std::string> defaultMatches{
    "comma",      "period",     "full stop",  "question mark", "exclamation mark", "exclamation point",
    "colon",      "semicolon",  "new line",   "new paragraph", "open paren",       "close paren",
    "open quote", "close quote", "ellipsis"};

TEST(MurlaSettings, DefaultRecord) {
  const MurlaSettings settings;
  EXPECT_EQ(settings, MurlaSettings::defaultSettings());
  EXPECT_EQ(matches(settings.wordRemappings), defaultMatches);
  ASSERT_EQ(settings.wordRemovals.size(), 4u);
  for (const auto& rule : settings.wordRemovals) EXPECT_TRUE(rule.isEnabled);
  for (const auto& rule : settings.wordRemappings) EXPECT_TRUE(rule.isEnabled);
  EXPECT_EQ(settings.hotkey, (HotKey{std::nullopt, Modifiers{Modifier::option}}));
  EXPECT_EQ(settings.pasteLastTranscriptHotkey,
            (HotKey{KeyboardKey::v, Modifiers{Modifier::option, Modifier::shift}}));
  EXPECT_EQ(settings.selectedModel, "parakeet-tdt-0.6b-v3-coreml");
  EXPECT_EQ(settings.refine, RefineSettings{});
  EXPECT_FALSE(settings.hasSeededDefaultWordRemappings);

  MurlaSettings otherIdentifier = settings;
  // Index 3 is "question mark"; nothing but its identifier changes.
  otherIdentifier.wordRemappings[3].id = Uuid::random();
  EXPECT_NE(otherIdentifier, settings) << "rule identifiers take part in equality";
}

TEST(MurlaSettings, DoubleTapOnlyNeedsTheDoubleTapLock) {
  struct Case {
    bool only, lock, storedOnly;
  };
  for (auto [only, lock, storedOnly] : {Case{true, false, false}, Case{true, true, true}, Case{false, true, false},
                                        Case{false, false, false}}) {
    // The lock is itself stored as given: the rule only ever clears useDoubleTapOnly and never
    // turns the lock on.
    MurlaSettings settings({.useDoubleTapOnly = only, .doubleTapLockEnabled = lock});
    EXPECT_EQ(settings.useDoubleTapOnly, storedOnly) << only << lock;
    EXPECT_EQ(settings.doubleTapLockEnabled, lock);
  }
}

TEST(MurlaSettings, SeedingDefaultRemappings) {
  const auto& defaults = MurlaSettings::defaultWordRemappings();
  // The default matches, in order, minus the given ones.
  auto without = [&](std::initializer_list<const char*> dropped) {
    std::vector<std::string> kept;
    for (const auto& match : defaultMatches)
      if (std::find(dropped.begin(), dropped.end(), match) == dropped.end()) kept.push_back(match);
    return kept;
  };
  // Disabled and capitalised at once: neither may bring the default "comma" back.
  const WordRemapping disabledComma{Uuid::random(), false, "Comma", "、"};
  const WordRemapping userRule{Uuid::random(), true, "at sign", "@"};
  // Differs from the default "ellipsis" in case only, so together with userRule the seeded list
  // has 2 + 14 = 16 rules.
  const WordRemapping shoutedEllipsis{Uuid::random(), true, "ELLIPSIS", "..."};
  struct Case {
    const char* name;
    bool flag;
    std::vector<WordRemapping> before;
    std::vector<std::string> after;
  };
  // The expected lists keep the user's rules in front, because seeding appends. In the last case
  // the set flag stands for a user who deleted the defaults, and the list stays empty.
  const Case cases[] = {
      {"empty list", false, {}, defaultMatches},
      {"fresh default record", false, defaults, defaultMatches},
      {"disabled rule with capitals", false, {disabledComma}, [&] {
         auto m = without({"comma"});
         m.insert(m.begin(), "Comma");
         return m;
       }()},
      {"user rule kept first", false, {userRule, shoutedEllipsis}, [&] {
         auto m = without({"ellipsis"});
         m.insert(m.begin(), {"at sign", "ELLIPSIS"});
         return m;
       }()},
      {"flag already set", true, {}, {}},
  };
  for (const auto& c : cases) {
    MurlaSettings settings;
    settings.hasSeededDefaultWordRemappings = c.flag;
    settings.wordRemappings = c.before;
    settings.seedDefaultWordRemappings();
    EXPECT_EQ(matches(settings.wordRemappings), c.after) << c.name;
    EXPECT_TRUE(settings.hasSeededDefaultWordRemappings) << c.name;
    // The rules that were there are untouched, and the appended ones carry the defaults' identifiers.
    for (std::size_t i = 0; i < c.before.size(); ++i) EXPECT_EQ(settings.wordRemappings[i], c.before[i]) << c.name;
    for (std::size_t i = c.before.size(); i < settings.wordRemappings.size(); ++i) {
      const auto& appended = settings.wordRemappings[i];
      auto original = std::find_if(defaults.begin(), defaults.end(), [&](auto& d) { return d.match == appended.match; });
      ASSERT_NE(original, defaults.end());
      // Compares whole rules, identifiers included; this works because seeding copies from the
      // same list that defaults refers to.
      EXPECT_EQ(appended, *original) << c.name;
    }
    const MurlaSettings once = settings;
    // The flag set by the first call stops this one.
    settings.seedDefaultWordRemappings();
    EXPECT_EQ(settings, once) << c.name << ": seeding twice changes nothing";
  }
}

TEST(MurlaSettingsCoding, EmptyObjectGivesTheDefaults) {
  // Also shows that missing rule lists take the default record's identifiers, since those count in
  // equality.
  EXPECT_EQ(decoded("{}"), MurlaSettings::defaultSettings());
}

TEST(MurlaSettingsCoding, TolerantReadingOfMissingNullAndRetiredKeys) {
  struct Case {
    const char* json;
    std::function<void(MurlaSettings&)> expect;  // applied to the defaults gives the expected record
  };
  using R = RecordingAudioBehavior;
  // The pair with "bad" passes because a usable current key ends the lookup before the retired one
  // is read. With the lock turned off, the expected record differs from the defaults in the lock
  // alone, as useDoubleTapOnly is cleared again. Without a lock key the default, true, applies and
  // useDoubleTapOnly stays.
  const Case cases[] = {
      {R"({"pauseMediaOnRecord":true})", [](auto& s) { s.recordingAudioBehavior = R::pauseMedia; }},
      {R"({"pauseMediaOnRecord":false})", [](auto& s) { s.recordingAudioBehavior = R::doNothing; }},
      {R"({"recordingAudioBehavior":"mute","pauseMediaOnRecord":true})", [](auto& s) { s.recordingAudioBehavior = R::mute; }},
      {R"({"recordingAudioBehavior":null,"pauseMediaOnRecord":true})", [](auto& s) { s.recordingAudioBehavior = R::pauseMedia; }},
      {R"({"recordingAudioBehavior":"doNothing","pauseMediaOnRecord":"bad"})", [](auto&) {}},
      {R"({"useDoubleTapOnly":true,"doubleTapLockEnabled":false})", [](auto& s) { s.doubleTapLockEnabled = false; }},
      {R"({"useDoubleTapOnly":true})", [](auto& s) { s.useDoubleTapOnly = true; }},
      {R"({"maxHistoryEntries":null})", [](auto&) {}},
      {R"({"maxHistoryEntries":50})", [](auto& s) { s.maxHistoryEntries = 50; }},
      {R"({"outputLanguage":"de","selectedMicrophoneID":"alsa_input.usb-mic"})",
       [](auto& s) { s.outputLanguage = "de", s.selectedMicrophoneID = "alsa_input.usb-mic"; }},
      {R"({"pasteLastTranscriptHotkey":null})", [](auto& s) { s.pasteLastTranscriptHotkey = std::nullopt; }},
      {R"({"pasteLastTranscriptHotkey":{"key":"p","modifiers":{"modifiers":[{"kind":"control","side":"left"}]}}})",
       [](auto& s) { s.pasteLastTranscriptHotkey = HotKey{KeyboardKey::p, Modifiers{{Modifier::Kind::control, Modifier::Side::left}}}; }},
      {R"({"wordRemappings":[],"wordRemovals":[]})", [](auto& s) { s.wordRemappings.clear(), s.wordRemovals.clear(); }},
      {R"({"soundEffectsVolume":0.1,"appAppearance":"dark","transcriptPreviewTextSize":"large","refine":{"isEnabled":true}})",
       [](auto& s) {
         s.soundEffectsVolume = 0.1, s.appAppearance = AppAppearance::dark;
         s.transcriptPreviewTextSize = TranscriptPreviewTextSize::large, s.refine.isEnabled = true;
       }},
      {R"({"selectedModel":null,"someFutureKey":[1,2,3]})", [](auto&) {}},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that changes do not add up.
    MurlaSettings expected = MurlaSettings::defaultSettings();
    c.expect(expected);
    EXPECT_EQ(decoded(c.json), expected) << c.json;
  }
}

TEST(MurlaSettingsCoding, OneBadValueFailsTheWholeFile) {
  // The first two are no objects; the others each hold one bad value. Nothing is converted to fit:
  // 1 is no Boolean, 1.5 is not cut to 1, and "50" is not read as a number. Hotkeys and rules also
  // fail when a member is missing or cannot be parsed.
  const char* cases[] = {
      R"([])",
      R"("settings")",
      R"({"soundEffectsVolume":"0.2"})",
      R"({"selectedModel":3})",
      R"({"openOnLogin":1})",
      R"({"appAppearance":"sepia"})",
      R"({"recordingAudioBehavior":"loud"})",
      R"({"pauseMediaOnRecord":"yes"})",
      R"({"maxHistoryEntries":1.5})",
      R"({"maxHistoryEntries":"50"})",
      R"({"outputLanguage":false})",
      R"({"hotkey":{"key":"v"}})",
      R"({"hotkey":{"key":"notAKey","modifiers":{"modifiers":[]}}})",
      R"({"pasteLastTranscriptHotkey":"v"})",
      R"({"wordRemappings":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","isEnabled":true,"match":"a"}]})",
      R"({"wordRemovals":[{"id":"nope","isEnabled":true,"pattern":"a"}]})",
      R"({"wordRemovals":{}})",
      R"({"refine":{"runtimeMode":"cloud"}})",
      R"({"refine":{"temperature":"warm"}})",
  };
  for (const char* text : cases) {
    auto json = JSONCoding::parse(text);
    // Shows that the text is valid JSON, so the failure below comes from the settings decoder and
    // not from the parser.
    ASSERT_TRUE(json) << text;
    EXPECT_FALSE(MurlaSettings::fromJSON(*json)) << text;
  }
}

TEST(MurlaSettingsCoding, WritesTheKeysInTableOrderAndRoundTrips) {
  const JSON json = MurlaSettings::defaultSettings().toJSON();
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  std::vector<std::string> expected;
  for (auto key : MurlaSettingsCoding::allKeys()) {
    using K = MurlaSettingKey;
    // The retired key is never written, and the three optionals are unset in the default record:
    // 34 keys less 4 leaves the 30 checked below. The paste hotkey remains, as its default is set.
    if (key == K::pauseMediaOnRecord || key == K::outputLanguage || key == K::selectedMicrophoneID ||
        key == K::maxHistoryEntries)
      continue;
    expected.emplace_back(MurlaSettingsCoding::rawValue(key));
  }
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(keys.size(), 30u);
  EXPECT_EQ(json["recordingAudioBehavior"], "doNothing");
  EXPECT_EQ(MurlaSettings::fromJSON(json), MurlaSettings::defaultSettings());

  MurlaSettings changed;
  changed.outputLanguage = "fr";
  changed.maxHistoryEntries = 7;
  changed.pasteLastTranscriptHotkey = std::nullopt;
  changed.recordingAudioBehavior = RecordingAudioBehavior::pauseMedia;
  // Slash, quotes and a backslash followed by n have to survive escaping and parsing.
  changed.wordRemappings.push_back({Uuid::random(), false, "smiley", ":-) / \"quoted\" \\n"});
  const std::string text = JSONCoding::serialize(changed.toJSON());
  // These two are neighbours in the text only if the retired key, which stands between them in the
  // key list, was left out.
  EXPECT_NE(text.find(R"("recordingAudioBehavior":"pauseMedia","minimumKeyTime":0.2,)"), std::string::npos) << text;
  // The unset selectedMicrophoneID is skipped between the first two, while the cleared hotkey
  // appears as null.
  EXPECT_NE(text.find(R"("outputLanguage":"fr","saveTranscriptionHistory":true,"maxHistoryEntries":7,)"
                      R"("pasteLastTranscriptHotkey":null,)"),
            std::string::npos)
      << text;
  // The default hotkey has no main key, and its JSON starts with the modifiers.
  EXPECT_TRUE(text.starts_with(R"({"soundEffectsEnabled":true,"soundEffectsVolume":0.2,"hotkey":{"modifiers":)")) << text;
  EXPECT_EQ(text.find("pauseMediaOnRecord"), std::string::npos);
  const MurlaSettings reread = decoded(text);
  EXPECT_EQ(reread, changed);
  EXPECT_EQ(JSONCoding::serialize(reread.toJSON()), text) << "a second write gives the same bytes";
}

TEST(MurlaSettingsCoding, EveryKeyHasARowExceptTheRetiredOne) {
  const auto& table = MurlaSettingsCoding::fieldTable();
  // Asserted, because the loop below indexes the table without a bounds check.
  ASSERT_EQ(table.size(), 33u);
  std::size_t row = 0;
  for (auto key : MurlaSettingsCoding::allKeys()) {
    if (key == MurlaSettingKey::pauseMediaOnRecord) continue;
    // The row advances only for keys that are compared, so after the retired key the table runs
    // one position behind the key list.
    EXPECT_EQ(table[row++].key, key) << MurlaSettingsCoding::rawValue(key);
  }
}

TEST(SettingsFileKey, StartsFromDefaultsAndTheFirstChangeCreatesTheFile) {
  TemporaryHome home;
  SharedRegistry::Scope scope;
  const fs::path file = home.appFolder() / "kiv_settings.json";
  Shared<MurlaSettings> settings(settingsFileKey());
  EXPECT_EQ(settings.get(), MurlaSettings());
  // Loading alone writes nothing.
  EXPECT_FALSE(fs::exists(file));
  // On a default record seeding appends no rule, but it sets the flag, and that is change enough
  // to be saved.
  settings.withLock([](MurlaSettings& s) { s.seedDefaultWordRemappings(); });
  Storage::FileWriter::flushAll();
  const std::string written = readText(file);
  EXPECT_NE(written.find(R"("hasSeededDefaultWordRemappings":true)"), std::string::npos) << written;

  Shared<MurlaSettings> sameValue(settingsFileKey());
  EXPECT_TRUE(sameValue.get().hasSeededDefaultWordRemappings) << "every opening refers to one value";

  // From here on the key opens a new value that has to come from the file, not from the one still
  // held by settings.
  SharedRegistry::Scope nextRun;
  Shared<MurlaSettings> reopened(settingsFileKey());
  EXPECT_EQ(reopened.get(), settings.get());
  reopened.withLock([](MurlaSettings& s) { s.minimumKeyTime = 0.35; });
  // Goes back to the default 0.2 after a real change, so the final file must match the first one
  // byte for byte.
  reopened.withLock([](MurlaSettings& s) { s.minimumKeyTime = 0.2; });
  Storage::FileWriter::flushAll();
  EXPECT_EQ(readText(file), written) << "the same value writes the same bytes";
}

TEST(SettingsFileKey, AFileWithABadValueIsKeptAsideNotOverwritten) {
  TemporaryHome home;
  SharedRegistry::Scope scope;
  const fs::path file = home.appFolder() / "kiv_settings.json";
  // The model is readable and only the volume is bad. The model must not survive on its own: the
  // record below equals the defaults.
  const std::string damaged = R"({"selectedModel":"ggml-large-v3","soundEffectsVolume":"loud"})";
  writeText(file, damaged);

  Shared<MurlaSettings> settings(settingsFileKey());
  EXPECT_EQ(settings.get(), MurlaSettings());
  auto aside = setAsideFiles(home.appFolder());
  // Asserted, because the first entry is used from here on.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_TRUE(aside[0].filename().string().starts_with("kiv_settings.json.corrupt-")) << aside[0];
  EXPECT_EQ(readText(aside[0]), damaged);

  settings.withLock([](MurlaSettings& s) { s.openOnLogin = true; });
  Storage::FileWriter::flushAll();
  EXPECT_EQ(readText(aside[0]), damaged) << "the kept file is never written";
  // openOnLogin is false by default, so true proves that the change went into a new file under the
  // usual name.
  EXPECT_TRUE(decoded(readText(file)).openOnLogin);
}

TEST(SettingsFileKey, AnOlderCopyInDocumentsIsTakenOverOnce) {
  TemporaryHome home;
  // Uses the retired key, so taking the file over also goes through its translation to pauseMedia.
  const std::string older = R"({"selectedModel":"ggml-small","pauseMediaOnRecord":true})";
  writeText(home.documents() / "kiv_settings.json", older);
  {
    SharedRegistry::Scope scope;
    Shared<MurlaSettings> settings(settingsFileKey());
    EXPECT_EQ(settings.get().selectedModel, "ggml-small");
    EXPECT_EQ(settings.get().recordingAudioBehavior, RecordingAudioBehavior::pauseMedia);
    // There is no flushAll before the next scope opens the settings, so the test also expects this
    // change to arrive without one.
    settings.withLock([](MurlaSettings& s) { s.selectedModel = "ggml-base"; });
  }
  EXPECT_EQ(readText(home.documents() / "kiv_settings.json"), older) << "the older copy stays as it was";
  SharedRegistry::Scope nextRun;
  Shared<MurlaSettings> settings(settingsFileKey());
  // The copy in the documents folder still says "ggml-small", so taking it over a second time
  // would show here.
  EXPECT_EQ(settings.get().selectedModel, "ggml-base") << "the older copy is not taken over again";
}

}  // namespace
