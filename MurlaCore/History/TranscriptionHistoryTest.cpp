/*
 * Checks the history first as a plain value, then through its file. The value tests decode a
 * fixture, compare the rewritten text, damage one entry at a time and trim to a maximum. The file
 * tests bind a shared history inside a temporary home and follow it through creation, reopening,
 * an undecodable file and the takeover from the documents folder. They set up the home and a
 * registry scope before making the key, and flush the file writer before reading what a change has
 * written.
 */
#include "MurlaCore/History/TranscriptionHistory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "MurlaCore/Storage/FileWriter.h"
#include "TestSupport/TemporaryHome.h"
#include "TestSupport/TestFiles.h"

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

using TestFiles::readText;
using TestFiles::writeText;
using TestFiles::setAsideFiles;

// A history file as other writers of this format produce it: escaped slashes, lower-case UUID text,
// 2001-based dates, percent-encoded file URLs and entries without a source application.
constexpr const char* fixture =
    R"({"history":[{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","timestamp":787000000.25,"text":"Caf\u00e9 at 3pm.",)"
    R"("audioPath":"file:\/\/\/home\/ann\/My%20Files\/Recordings\/1765307200.25.wav","duration":2.5,)"
    R"("sourceAppBundleID":"org.kde.kate","sourceAppName":"Kate"},)"
    R"({"id":"0F2C9B3A-1111-4222-8333-944445555666","timestamp":0,"text":"second","audioPath":"file:///tmp/a.wav",)"
    R"("duration":1,"sourceAppName":null}]})";

TEST(TranscriptionHistory, ReadsTheFileFormOfOtherWriters) {
  auto history = TranscriptionHistory::fromJSON(JSONCoding::parse(fixture).value());
  ASSERT_TRUE(history) << history.error().message;
  ASSERT_EQ(history->history.size(), 2u);
  const Transcript& first = history->history[0];
  EXPECT_EQ(first.id.uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  // 787000000 s is 9108 days and 68800 s: the days lead from 2001-01-01 to 2025-12-09, the rest is
  // 19:06:40. A quarter second is exact in binary, so the times can be compared for equality.
  EXPECT_EQ(first.timestamp, sys_days{year{2025} / 12 / 9} + hours{19} + minutes{6} + seconds{40} + milliseconds{250});
  EXPECT_EQ(first.text, "Caf\xC3\xA9 at 3pm.");
  EXPECT_EQ(first.audioPath, fs::path("/home/ann/My Files/Recordings/1765307200.25.wav"));
  EXPECT_EQ(first.duration, 2.5);
  EXPECT_EQ(first.sourceAppBundleID, "org.kde.kate");
  EXPECT_EQ(first.sourceAppName, "Kate");
  const Transcript& second = history->history[1];
  EXPECT_EQ(second.timestamp, sys_days{year{2001} / 1 / 1}) << "timestamps count from 2001, not 1970";
  EXPECT_EQ(second.sourceAppBundleID, std::nullopt);
  EXPECT_EQ(second.sourceAppName, std::nullopt);

  // Our form of it: declaration order, upper-case identifiers, absent sources left out, escaped slashes.
  const std::string ours = JSONCoding::serialize(history->toJSON());
  // The space stays %20 and the slashes are escaped, so this URL comes out just as the fixture had
  // it.
  EXPECT_NE(ours.find(R"("audioPath":"file:\/\/\/home\/ann\/My%20Files\/Recordings\/1765307200.25.wav")"),
            std::string::npos)
      << ours;
  // The fixture gives this entry whole numbers, plain slashes and a null source name. The numbers
  // are read as double and come back as 0.0 and 1.0, and the brace right after the duration shows
  // that no source key was written.
  EXPECT_NE(ours.find(R"({"id":"0F2C9B3A-1111-4222-8333-944445555666","timestamp":0.0,"text":"second",)"
                      R"("audioPath":"file:\/\/\/tmp\/a.wav","duration":1.0})"),
            std::string::npos)
      << ours;
  // Compared with our first output rather than the fixture, since the first write already changes
  // the case of an id and drops the null.
  EXPECT_EQ(JSONCoding::serialize(TranscriptionHistory::fromJSON(JSONCoding::parse(ours).value())->toJSON()), ours)
      << "a second write gives the same bytes";
}

TEST(TranscriptionHistory, OneMalformedEntryFailsTheWholeFile) {
  // This entry has both source keys and decodes on its own, so each case below fails for its one
  // damage alone.
  const JSON good = JSONCoding::parse(fixture).value()["history"][0];
  struct Case {
    const char* name;
    std::function<void(JSON&)> damage;
  };
  const Case cases[] = {
      {"missing id", [](JSON& e) { e.erase("id"); }},
      {"id not a UUID", [](JSON& e) { e["id"] = "E621E1F8"; }},
      {"timestamp as text", [](JSON& e) { e["timestamp"] = "787000000"; }},
      {"missing text", [](JSON& e) { e.erase("text"); }},
      {"null text", [](JSON& e) { e["text"] = nullptr; }},
      {"audio path not a file URL", [](JSON& e) { e["audioPath"] = "https://example.com/a.wav"; }},
      {"audio path a bare path", [](JSON& e) { e["audioPath"] = "/tmp/a.wav"; }},
      {"missing duration", [](JSON& e) { e.erase("duration"); }},
      {"source name a number", [](JSON& e) { e["sourceAppName"] = 3; }},
  };
  for (const auto& c : cases) {
    JSON bad = good;
    c.damage(bad);
    // The good entry comes first, so the decoder has already accepted one when it meets the bad
    // one, and must still give up the whole list.
    JSON file = {{"history", {good, bad}}};
    EXPECT_FALSE(TranscriptionHistory::fromJSON(file)) << c.name;
  }
  // The key must be there and hold an array; an empty array is enough, and unknown keys beside it
  // are ignored.
  EXPECT_FALSE(TranscriptionHistory::fromJSON(JSON::object()));
  EXPECT_FALSE(TranscriptionHistory::fromJSON(JSON{{"history", nullptr}}));
  EXPECT_TRUE(TranscriptionHistory::fromJSON(JSON{{"history", JSON::array()}, {"extra", 1}}));
}

TEST(TranscriptionHistory, InsertNewestTrimsTheOldestBeyondTheMaximum) {
  auto entry = [](const char* text) { return Transcript{Uuid::random(), {}, text, "/r.wav", 1, {}, {}}; };
  struct Case {
    std::optional<std::int64_t> maximum;
    std::vector<std::string> kept;
    std::vector<std::string> dropped;
  };
  // Each case starts from b, c, d and puts new in front, making four. A maximum of 4 is met but
  // not exceeded, so nothing goes; 2 removes d and then c, in that order.
  const Case cases[] = {
      {std::nullopt, {"new", "b", "c", "d"}, {}},
      {0, {"new", "b", "c", "d"}, {}},
      {-3, {"new", "b", "c", "d"}, {}},
      {4, {"new", "b", "c", "d"}, {}},
      {2, {"new", "b"}, {"d", "c"}},
      {1, {"new"}, {"d", "c", "b"}},
  };
  for (const auto& c : cases) {
    TranscriptionHistory history{{entry("b"), entry("c"), entry("d")}};
    auto dropped = history.insertNewest(entry("new"), c.maximum);
    std::vector<std::string> kept, droppedTexts;
    for (const auto& t : history.history) kept.push_back(t.text);
    for (const auto& t : dropped) droppedTexts.push_back(t.text);
    // The -99 only labels the case without a maximum in a failure message.
    EXPECT_EQ(kept, c.kept) << (c.maximum ? *c.maximum : -99);
    EXPECT_EQ(droppedTexts, c.dropped) << (c.maximum ? *c.maximum : -99);
  }
}

TEST(HistoryFileKey, StartsEmptyAndTheFirstChangeCreatesTheFile) {
  TemporaryHome home;
  SharedRegistry::Scope scope;
  Shared<TranscriptionHistory> history(historyFileKey());
  EXPECT_TRUE(history.get().history.empty());
  const fs::path file = home.appFolder() / "transcription_history.json";
  // Loading alone must not create a file; only a change does.
  EXPECT_FALSE(fs::exists(file));
  history.withLock([](TranscriptionHistory& h) {
    h.insertNewest(Transcript{Uuid::random(), system_clock::now(), "hello", "/x/a b.wav", 1.5, {}, {}}, 10);
  });
  // The write happens off this thread, so it has to be finished before the file is read.
  Storage::FileWriter::flushAll();
  const std::string written = readText(file);
  EXPECT_TRUE(written.starts_with(R"({"history":[{"id":")")) << written;
  EXPECT_NE(written.find(R"("audioPath":"file:\/\/\/x\/a%20b.wav","duration":1.5})"), std::string::npos) << written;

  // Stands for the next start of the program: within the first scope the same key would refer to
  // the value already in memory, and the file would not be read.
  SharedRegistry::Scope nextRun;
  Shared<TranscriptionHistory> reopened(historyFileKey());
  ASSERT_EQ(reopened.get().history.size(), 1u);
  // Ids are random, so a match can only have come through the file.
  EXPECT_EQ(reopened.get().history[0].id, history.get().history[0].id);
  EXPECT_EQ(JSONCoding::serialize(reopened.get().toJSON()), written) << "a second write gives the same bytes";
}

TEST(HistoryFileKey, AnUndecodableFileIsKeptAsideNotOverwritten) {
  TemporaryHome home;
  SharedRegistry::Scope scope;
  const fs::path file = home.appFolder() / "transcription_history.json";
  // Well-formed JSON whose entry has no timestamp, so it is the decoding that fails, not the
  // parsing.
  const std::string damaged = R"({"history":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"precious"}]})";
  writeText(file, damaged);

  Shared<TranscriptionHistory> history(historyFileKey());
  EXPECT_TRUE(history.get().history.empty());
  // The copy must exist before the change below, which writes to the original path.
  auto aside = setAsideFiles(home.appFolder());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(readText(aside[0]), damaged);

  // Even an entry with an empty path must leave a readable file behind.
  history.withLock([](TranscriptionHistory& h) { h.insertNewest(Transcript{}, std::nullopt); });
  Storage::FileWriter::flushAll();
  EXPECT_EQ(readText(aside[0]), damaged) << "the kept file is never written";
  // fromJSON accepts only an absolute file URL as audioPath, so this also checks that the default
  // entry's path was written as one.
  EXPECT_TRUE(TranscriptionHistory::fromJSON(JSONCoding::parse(readText(file)).value()));
}

TEST(HistoryFileKey, AnOlderCopyInDocumentsIsTakenOverOnce) {
  TemporaryHome home;
  SharedRegistry::Scope scope;
  // Has to be there before the key is made, because making the key is what looks for it and copies
  // it.
  writeText(home.documents() / "transcription_history.json", fixture);
  Shared<TranscriptionHistory> history(historyFileKey());
  EXPECT_EQ(history.get().history.size(), 2u);
  // Equal to the fixture to the byte, not in our own form: the file is copied, not decoded and
  // written again. The documents copy stays as it was.
  EXPECT_EQ(readText(home.appFolder() / "transcription_history.json"), fixture);
  EXPECT_EQ(readText(home.documents() / "transcription_history.json"), fixture);
}

}  // namespace
