/*
 * Runs HuggingFaceHub against a fake hub in the test process and checks the returned value or
 * error, the files left on disk and the requests the fake recorded. A typical test serves a file
 * with addFile, sets faults on it (a break, a wrong size, ignored ranges), downloads into a
 * temporary folder, then repairs the file with editFile and downloads again. What the first
 * attempt left behind (".partial" and its ".etag") is thus the input of the second. Request counts
 * and Range headers show whether bytes were fetched anew, resumed or not asked for at all. The
 * name and path checks at the top need no server.
 */
#include "Murla/Platform/Http/HuggingFaceHub.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <fstream>
#include <sstream>
#include <thread>

#include "Murla/Platform/Http/SafePath.h"
#include "Murla/Platform/Http/Sha256.h"
#include "TestSupport/CapturedLog.h"
#include "TestSupport/Eventually.h"
#include "TestSupport/FakeHuggingFaceHub.h"
#include "TestSupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string repo = "owner/tiny-model";

// Makes repeatable content that depends on the seed: with seed 1 the first bytes are 7 and 138. As
// 131 is odd, the pattern runs through all 256 byte values before it repeats. Raising the seed by
// one shifts each byte by 7 modulo 256, so neighbouring seeds differ at every position and a mix
// of two versions cannot pass for either.
std::string bytes(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7) & 0xFF);
  return s;
}

// Reads in binary mode so the bytes compare exactly. A file that cannot be opened gives an empty
// string, so a comparison with real content fails instead of throwing.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// GoogleTest builds a new fixture for each TEST_F, so the fake's files, its request log and the
// folder start fresh per test. Tests that loop over cases share one fixture and have to clear the
// folder and take count baselines themselves.
class HubTest : public ::testing::Test {
 protected:
  // Overwrites the endpoint and idle time-out of the given configuration and keeps the rest, such
  // as a test's own clock. A new hub is made per call, so what a second download knows of the
  // first cannot come from a shared HuggingFaceHub object.
  HuggingFaceHub hub(HuggingFaceHub::Config config = {}) {
    config.endpoint = fake.endpoint();
    config.idleTimeout = std::chrono::seconds(5);
    return HuggingFaceHub(std::move(config));
  }

  FakeHuggingFaceHub fake;
  TemporaryFolder folder{"murla-hub"};
  // Has to be declared after `folder`: members are initialised in declaration order, and this one
  // reads it.
  const fs::path root = folder.path();
};

TEST(HuggingFaceHubNames, RepositoryIdentifiersAndFolderNames) {
  struct Case {
    const char* id;
    bool valid;
  };
  // The valid cases cover dots, digits and dashes inside a part as well as the shortest form. The
  // others break one rule or another: no slash, an empty part, a second slash, a leading or
  // trailing "." or "-", "..", or a character such as a space, "%" or "?" that would change the
  // meaning of a URL.
  for (const Case& c : std::vector<Case>{
           {"mlx-community/Qwen2.5-1.5B-Instruct-4bit", true},
           {"Qwen/Qwen2.5-1.5B-Instruct-GGUF", true},
           {"a/b", true},
           {"gpt2", false},
           {"owner/", false},
           {"/name", false},
           {"owner/name/extra", false},
           {"../name", false},
           {"owner/..", false},
           {"owner/a..b", false},
           {"owner/.hidden", false},
           {"owner/name-", false},
           {"own er/name", false},
           {"owner/na%2Fme", false},
           {"owner/name?x=1", false},
           {"", false},
       }) {
    EXPECT_EQ(HuggingFaceHub::isValidRepositoryId(c.id), c.valid) << c.id;
    // folderName must refuse exactly what isValidRepositoryId refuses, so an invalid identifier
    // cannot become a folder.
    EXPECT_EQ(HuggingFaceHub::folderName(c.id).has_value(), c.valid) << c.id;
  }
  EXPECT_EQ(HuggingFaceHub::folderName("mlx-community/Qwen2.5-1.5B-Instruct-4bit"), "mlx-community_Qwen2.5-1.5B-Instruct-4bit");
}

TEST(HuggingFaceHubNames, EndpointComesFromTheEnvironment) {
  ::setenv("HF_ENDPOINT", "http://127.0.0.1:9/mirror//", 1);
  // Both trailing slashes go, not just the last one, while the path "/mirror" stays.
  EXPECT_EQ(HuggingFaceHub::defaultEndpoint(), "http://127.0.0.1:9/mirror");
  ::setenv("HF_ENDPOINT", "", 1);
  // A variable that is set but empty counts as unset; otherwise URLs would start with "/api" and
  // have no host.
  EXPECT_EQ(HuggingFaceHub::defaultEndpoint(), "https://huggingface.co");
  ::unsetenv("HF_ENDPOINT");
  EXPECT_EQ(HuggingFaceHub::defaultEndpoint(), "https://huggingface.co");
}

TEST(SafePathTest, OnlyPlainRelativePathsJoin) {
  // The folder does not exist, so the accepted cases also show that joining works before anything
  // has been created.
  const fs::path root = "/tmp/murla-safe-path-root-that-does-not-exist";
  struct Case {
    const char* path;
    bool joins;
  };
  // Empty segments ("a//b", "a/") and "." are refused along with "..", although they would stay
  // inside the root. Backslashes are refused too, even where the file system treats them as
  // ordinary characters. Spaces and non-ASCII letters are allowed.
  for (const Case& c : std::vector<Case>{
           {"config.json", true},
           {"onnx/model.json", true},
           {"a b/ü.json", true},
           {"..", false},
           {"../escape", false},
           {"a/../../escape", false},
           {"/etc/passwd", false},
           {"a//b", false},
           {"./a", false},
           {"a/", false},
           {"", false},
           {"a\\..\\b", false},
       }) {
    EXPECT_EQ(SafePath::joinInside(root, c.path).has_value(), c.joins) << c.path;
  }
  EXPECT_EQ(SafePath::joinInside(root, "onnx/model.json"), root / "onnx" / "model.json");
}

TEST_F(HubTest, SymbolicLinksInsideTheRootAreNeverFollowed) {
  const fs::path outside = root / "outside";
  fs::create_directories(outside);
  fs::create_directories(root / "model");
  fs::create_directory_symlink(outside, root / "model" / "sub");
  // The text "sub/config.json" is a plain relative path; it is refused because "sub" on disk is a
  // link that leads out of "model".
  EXPECT_FALSE(SafePath::joinInside(root / "model", "sub/config.json"));

  fake.addFile(repo, "sub/config.json", "{}");
  auto result = hub().download(repo, {"sub/config.json", 2}, root / "model", nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HubError::Kind::unsafePath);
  EXPECT_TRUE(fs::is_empty(outside));
  // The path is checked before the request, so a refused file costs no transfer.
  EXPECT_EQ(fake.fileRequestCount(), 0u);
}

TEST_F(HubTest, ListingKeepsFilesInOrderWithSizesAndDigests) {
  fake.addListingEntry(repo, {{"type", "directory"}, {"path", "onnx"}});
  fake.addFile(repo, "config.json", "{}").lfs = false;
  fake.addFile(repo, "onnx/model.onnx", bytes(10));
  // An upper-case digest is accepted and comes back in lower case, which is why the expected value
  // below is Sha256::of("x").
  fake.addFile(repo, "upper.bin", "x").listedSha256 = "2D711642B726B04401627CA9FBAC32F5C8530FB1903CC4DB02258717921A4881";
  // A malformed digest is dropped and the entry kept: the file is listed with its size and without
  // a SHA-256, and the listing as a whole still succeeds.
  fake.addFile(repo, "odd.bin", "y").listedSha256 = "not-a-digest";
  fake.addListingEntry(repo, {{"type", "symlink"}, {"path", "link"}});
  // The entry gives two sizes, 134 at the top and 1 in its "lfs" object. The one in "lfs" wins,
  // since it belongs with the digest of the real content.
  fake.addListingEntry(repo, {{"type", "file"}, {"path", "lfs-size.bin"}, {"size", 134}, {"lfs", {{"oid", Sha256::of("z").value()}, {"size", 1}}}});

  auto files = hub().listFiles(repo);
  ASSERT_TRUE(files) << files.error().message;
  // The directory and the symlink entry are gone. "lfs-size.bin" stands first although it was
  // added last, because the order is the one in which the fake serves the entries, and listFiles
  // keeps it.
  EXPECT_EQ(*files, (std::vector<HubFile>{{"lfs-size.bin", 1, Sha256::of("z").value()},
                                          {"config.json", 2, std::nullopt},
                                          {"onnx/model.onnx", 10, Sha256::of(bytes(10)).value()},
                                          {"upper.bin", 1, Sha256::of("x").value()},
                                          {"odd.bin", 1, std::nullopt}}));
  ASSERT_FALSE(fake.requests().empty());
  EXPECT_EQ(fake.requests().back().target, "/api/models/owner/tiny-model/tree/main?recursive=1");
}

TEST_F(HubTest, ListingFailures) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    HubError::Kind kind;
  };
  // One bad entry fails the whole listing: in the traversal case "config.json" is fine and comes
  // first, yet no partial list is returned.
  for (const Case& c : std::vector<Case>{
           {"404", 404, "{}", HubError::Kind::badStatus},
           {"not JSON", 200, "<html>", HubError::Kind::decoding},
           {"object, not array", 200, R"({"path":"a"})", HubError::Kind::decoding},
           {"entry without path", 200, R"([{"type":"file"}])", HubError::Kind::decoding},
           {"path of wrong type", 200, R"([{"type":"file","path":3}])", HubError::Kind::decoding},
           {"traversal", 200, R"([{"type":"file","path":"config.json"},{"type":"file","path":"../../.bashrc"}])",
            HubError::Kind::unsafePath},
           {"absolute", 200, R"([{"type":"file","path":"/etc/passwd"}])", HubError::Kind::unsafePath},
       }) {
    fake.overrideListing(repo, c.status, c.body);
    auto files = hub().listFiles(repo);
    ASSERT_FALSE(files) << c.name;
    EXPECT_EQ(files.error().kind, c.kind) << c.name << ": " << files.error().message;
    if (c.kind == HubError::Kind::badStatus) {
      EXPECT_EQ(files.error().status, 404);
      EXPECT_EQ(files.error().message, "HuggingFace returned HTTP 404");
    }
  }
  // The request log still holds the listings of the loop above, so the check compares with a count
  // taken here instead of with zero.
  const size_t before = fake.requests().size();
  auto invalid = hub().listFiles("../etc");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind, HubError::Kind::invalidRepository);
  EXPECT_EQ(fake.requests().size(), before) << "an invalid identifier never reaches a URL";
}

TEST_F(HubTest, DownloadWritesTheFileAndReportsBytesAtMostEveryTenthOfASecond) {
  const std::string content = bytes(1'000'000);
  fake.addFile(repo, "model.gguf", content);

  // A clock that moves 40 ms each time it is read: one read per 64 KiB block written.
  auto ticks = std::make_shared<int>(0);
  HuggingFaceHub::Config config;
  // The counter is raised before use, so the first reading is tick 1, at 40 ms. It sits behind a
  // shared_ptr because the function is copied along with the configuration, while the progress
  // callback must see the same counter.
  config.now = [ticks] { return HuggingFaceHub::Clock::time_point(std::chrono::milliseconds(40 * ++*ticks)); };
  std::vector<std::pair<int, std::int64_t>> reports;  // (tick, bytes)
  auto size = hub(config).download(repo, {"model.gguf", 1'000'000}, root, [&](std::int64_t b) { reports.emplace_back(*ticks, b); });

  ASSERT_TRUE(size) << size.error().message;
  EXPECT_EQ(*size, 1'000'000);
  EXPECT_EQ(readFile(root / "model.gguf"), content);
  EXPECT_FALSE(fs::exists(root / "model.gguf.partial"));
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front(), (std::pair<int, std::int64_t>{1, 65'536})) << "the first block always reports";
  EXPECT_EQ(reports.back().second, 1'000'000);
  // The last report is left out because the one for the finished file is sent whatever the
  // interval. Two ticks are 80 ms and three are 120 ms, so reports on the way must be at least
  // three ticks apart.
  for (size_t i = 1; i + 1 < reports.size(); ++i) {
    EXPECT_GT((reports[i].first - reports[i - 1].first) * 40, 100) << "reports closer than 0.1 s at " << i;
    EXPECT_GT(reports[i].second, reports[i - 1].second);
  }
  // 1,000,000 bytes make 16 blocks of 64 KiB, the last one short. Reporting at ticks 1, 4, 7, 10,
  // 13 and 16 gives six reports, plus one for completion; a report per block would exceed the
  // limit.
  EXPECT_LE(reports.size(), 8u);
}

// Without libcrypto a listed digest cannot be checked: that download fails at once with an error naming
// the library, fetching nothing and leaving nothing behind; a file listed without a digest still comes.
TEST_F(HubTest, ADigestThatCannotBeCheckedForWantOfItsLibraryFetchesNothing) {
  const std::string content = bytes(100'000);
  fake.addFile(repo, "model.gguf", content);
  fake.addFile(repo, "config.json", "{}");
  const auto missing = Sha256::replaceLibrary("libmurla-no-such-crypto.so.3");

  // The digest is well formed, 64 hex digits, so the failure must come from the library and not
  // from the check of the digest's form.
  const HubFile listed{"model.gguf", 100'000, std::string(64, 'a')};
  const auto size = hub().download(repo, listed, root, nullptr);
  ASSERT_FALSE(size.has_value());
  EXPECT_EQ(size.error().kind, HubError::Kind::libraryMissing);
  EXPECT_EQ(size.error().message,
            "Downloads cannot be checked: the library libmurla-no-such-crypto.so.3 could not be opened (cannot open "
            "shared object file: No such file or directory)");
  EXPECT_EQ(fake.fileRequestCount(), 0u);
  EXPECT_FALSE(fs::exists(root / "model.gguf"));
  EXPECT_FALSE(fs::exists(root / "model.gguf.partial"));

  // The HubFile carries no digest, so there is nothing to compute and the missing library does not
  // matter.
  const auto plain = hub().download(repo, {"config.json", 2}, root, nullptr);
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  EXPECT_EQ(readFile(root / "config.json"), "{}");
}

TEST_F(HubTest, CompleteFilesAreNotFetchedAgain) {
  fake.addFile(repo, "config.json", "{}");
  ASSERT_TRUE(hub().download(repo, {"config.json", 2}, root, nullptr));
  int reports = 0;
  auto again = hub().download(repo, {"config.json", 2}, root, [&](std::int64_t) { ++reports; });
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 2);
  EXPECT_EQ(reports, 0);
  // One request for both downloads together: the second was answered from the file on disk.
  EXPECT_EQ(fake.fileRequestCount(), 1u);
  EXPECT_TRUE(HuggingFaceHub::isComplete(root, {"config.json", 2}));
  EXPECT_FALSE(HuggingFaceHub::isComplete(root, {"config.json", 3})) << "a size that differs is not complete";
}

TEST_F(HubTest, InterruptedFileIsNeverCompleteAndResumesWithARange) {
  const std::string content = bytes(300'000, 3);
  fake.addFile(repo, "model.gguf", content).breakAfterBytes = 100'000;
  // No digest is given here, so the resume below rests on the ETag kept beside the ".partial".
  const HubFile file{"model.gguf", 300'000};

  auto broken = hub().download(repo, file, root, nullptr);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, HubError::Kind::http);
  EXPECT_FALSE(fs::exists(root / "model.gguf"));
  EXPECT_FALSE(HuggingFaceHub::isComplete(root, file));
  ASSERT_TRUE(fs::exists(root / "model.gguf.partial"));
  const auto kept = fs::file_size(root / "model.gguf.partial");
  EXPECT_GT(kept, 0u);
  EXPECT_LE(kept, 100'000u);

  // The resumed response is held before its first byte: the kept bytes are reported by then.
  fake.editFile(repo, "model.gguf", [&](auto& f) {
    f.breakAfterBytes = 0;
    f.holdAfterBytes = kept;
  });
  // The progress callback runs on the thread of the async download while this one reads `reports`,
  // so both need the lock.
  std::mutex mutex;
  std::vector<std::int64_t> reports;
  auto resuming = std::async(std::launch::async, [&] {
    return hub().download(repo, file, root, [&](std::int64_t b) {
      std::lock_guard lock(mutex);
      reports.push_back(b);
    });
  });
  // The result is stored and asserted only after release(). A failed ASSERT returns at once, and
  // the destructor of a std::async future waits for its task, which would still be held by the
  // fake.
  const bool held = fake.waitUntilHeld();
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(reports, std::vector<std::int64_t>{static_cast<std::int64_t>(kept)}) << "the kept bytes, at once";
  }
  fake.release();
  ASSERT_TRUE(held);
  auto resumed = resuming.get();
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(readFile(root / "model.gguf"), content);
  EXPECT_EQ(fake.requests().back().range, "bytes=" + std::to_string(kept) + "-");
  // No lock is needed any more: resuming.get() has returned, so the callback's thread is done with
  // the vector.
  EXPECT_EQ(reports.back(), 300'000);
}

TEST_F(HubTest, ServerIgnoringTheRangeRestartsTheFile) {
  const std::string content = bytes(150'000, 5);
  fake.addFile(repo, "model.gguf", content).ignoreRanges = true;
  fs::create_directories(root);
  std::ofstream(root / "model.gguf.partial", std::ios::binary) << content.substr(0, 70'000);

  auto result = hub().download(repo, {"model.gguf", 150'000}, root, nullptr);
  ASSERT_TRUE(result) << result.error().message;
  // Appending a full response to the 70,000 bytes already there would give 220,000 bytes, so this
  // comparison holds only if writing started at byte 0.
  EXPECT_EQ(readFile(root / "model.gguf"), content);
}

TEST_F(HubTest, WrongSizeAndBadStatusLeaveNoFinalFile) {
  // The server sends all of its 1,000 bytes without an error; only the comparison with the listed
  // 2,000 shows that the file is wrong.
  fake.addFile(repo, "short.bin", bytes(1000)).listedSize = 2000;
  auto shortFile = hub().download(repo, {"short.bin", 2000}, root, nullptr);
  ASSERT_FALSE(shortFile);
  EXPECT_EQ(shortFile.error().kind, HubError::Kind::sizeMismatch);
  EXPECT_FALSE(fs::exists(root / "short.bin"));

  fake.addFile(repo, "gone.bin", "x").status = 404;
  auto missing = hub().download(repo, {"gone.bin", 1}, root, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, HubError::Kind::badStatus);
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_FALSE(fs::exists(root / "gone.bin"));
  EXPECT_FALSE(fs::exists(root / "gone.bin.partial")) << "nothing of a refused file is written";
}

TEST_F(HubTest, PathsAreRequestedEncodedAndStoredAsListed) {
  const std::string path = "sub dir/m\xC3\xBC model.json";
  fake.addFile(repo, path, "{\"a\":1}");
  auto result = hub().download(repo, {path, std::nullopt}, root, nullptr);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(readFile(root / "sub dir" / "m\xC3\xBC model.json"), "{\"a\":1}");
  // Each segment is encoded on its own, so the "/" between them survives. A space becomes "%20",
  // and the two UTF-8 bytes of "ü" become "%C3%BC". The name on disk stays unencoded.
  EXPECT_EQ(fake.requests().back().target, "/owner/tiny-model/resolve/main/sub%20dir/m%C3%BC%20model.json");
}

TEST_F(HubTest, CancellationKeepsThePartialFile) {
  const std::string content = bytes(2'000'000, 9);
  fake.addFile(repo, "model.gguf", content).chunkBytes = 4096;
  std::stop_source stop;
  auto result = hub().download(repo, {"model.gguf", 2'000'000}, root,
                               [&](std::int64_t b) {
                                 // The stop is requested from inside the progress callback, at the
                                 // first report of 64 KiB or more. Most of the 2,000,000 bytes are
                                 // still to come then, so the download is cut in mid-transfer.
                                 if (b >= 65'536) stop.request_stop();
                               },
                               stop.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HubError::Kind::http);
  EXPECT_EQ(result.error().httpKind, HttpError::Kind::cancelled);
  EXPECT_FALSE(fs::exists(root / "model.gguf"));
  EXPECT_TRUE(fs::exists(root / "model.gguf.partial"));
}

// A second download of a file waits while the first still writes it. The first is held inside its
// progress report (so, without the wait, the second would fetch and finish the file meanwhile), then
// cancelled or let finish; or the waiting one is cancelled itself.
TEST_F(HubTest, ASecondDownloadOfTheSameFileWaitsForTheFirst) {
  enum class Ending { firstCancelled, firstFinishes, secondCancelled };
  for (Ending ending : {Ending::firstCancelled, Ending::firstFinishes, Ending::secondCancelled}) {
    SCOPED_TRACE(static_cast<int>(ending));
    // The endings share one fixture. Without this the finished file of the previous round would
    // count as complete and nothing would be fetched. The seed also changes per round, so old
    // content could not pass the comparison.
    fs::remove_all(root);
    const std::string content = bytes(1'000'000, 5 + static_cast<unsigned>(ending));
    fake.addFile(repo, "model.gguf", content).chunkBytes = 4096;
    const HubFile file{"model.gguf", 1'000'000};
    const size_t requestsBefore = fake.fileRequestCount();
    CapturedLog log;

    std::mutex mutex;
    std::condition_variable changed;
    bool firstHeld = false, release = false;
    std::stop_source stopFirst, stopSecond;
    auto first = std::async(std::launch::async, [&] {
      return hub().download(repo, file, root, [&](std::int64_t) {
        std::unique_lock lock(mutex);
        firstHeld = true;
        changed.notify_all();
        // Holds the first download inside its own progress call, since onBytes runs on the
        // downloading thread. Once `release` is true the predicate lets later reports straight
        // through.
        changed.wait(lock, [&] { return release; });
      }, stopFirst.get_token());
    });
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return firstHeld; }));
    }
    auto second = std::async(std::launch::async, [&] { return hub().download(repo, file, root, nullptr, stopSecond.get_token()); });
    // Kept in a variable and asserted after the release, so that both downloads can end even when
    // the wait was not seen.
    const bool waited = eventually([&] { return log.countContaining("Waiting for another download of model.gguf.partial") > 0; });
    // The stop comes before the release, so the first download finds it as soon as its progress
    // call returns and cannot run on to the end.
    if (ending == Ending::firstCancelled) stopFirst.request_stop();
    if (ending == Ending::secondCancelled) stopSecond.request_stop();
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(waited) << "the second download did not wait";
    const auto firstResult = first.get();
    const auto secondResult = second.get();

    EXPECT_EQ(firstResult.has_value(), ending != Ending::firstCancelled);
    EXPECT_EQ(secondResult.has_value(), ending != Ending::secondCancelled);
    if (!secondResult) {
      EXPECT_EQ(secondResult.error().httpKind, HttpError::Kind::cancelled);
    }
    // Holds for all three endings: the file was completed by the first download, or by the second
    // after the first was cancelled.
    EXPECT_EQ(readFile(root / "model.gguf"), content);
    EXPECT_FALSE(fs::exists(root / "model.gguf.partial"));
    const auto requests = fake.requests();
    if (ending == Ending::firstCancelled) {
      // The second carried on from where the first stopped.
      ASSERT_EQ(fake.fileRequestCount() - requestsBefore, 2u);
      EXPECT_TRUE(requests.back().range.starts_with("bytes=")) << requests.back().range;
      EXPECT_NE(requests.back().range, "bytes=0-");
    } else {
      // When the first finishes, the second answers the completed file; when the second is
      // cancelled, it stops while waiting. Neither sends a request of its own.
      EXPECT_EQ(fake.fileRequestCount() - requestsBefore, 1u);
    }
  }
}

// Two attempts at one file through the shared downloader, the file served one way for the first and
// another way for the second, each attempt with what the listing says at that moment.
TEST_F(HubTest, DownloadsEndWithTheServedBytesOrAClearError) {
  using File = FakeHuggingFaceHub::File;
  const std::string first = bytes(200'000, 11);
  const std::string changed = bytes(200'000, 12);  // same size, other bytes everywhere
  struct Case {
    const char* name;
    std::function<void(File&)> firstAttempt;
    std::function<void(File&)> secondAttempt;
    std::optional<HubError::Kind> firstError;
    bool servesChangedFile;
    std::optional<bool> resumes;  // whether the second attempt asks for the rest only (a Range)
  };
  const auto breaks = [](File& f) { f.breakAfterBytes = 100'000; };
  // Both versions have 200,000 bytes, so 100,000 old bytes followed by 100,000 new ones would pass
  // a size check. Only an ETag, a digest or the byte comparison at the end can tell such a
  // mixture.
  const auto change = [&](File& f) {
    f.breakAfterBytes = 0;
    f.content = changed;
  };
  for (const Case& c : std::vector<Case>{
           {"digest differs: nothing kept, the next attempt starts from zero",
            [](File& f) { f.listedSha256 = Sha256::of("another file").value(); },
            [](File& f) { f.listedSha256.reset(); }, HubError::Kind::checksumMismatch, false},
           {"file changed between attempts: If-Range gets the whole new file", breaks, change, HubError::Kind::http,
            true},
           {"file changed, server ignores If-Range: a 206 of another ETag restarts", breaks,
            [&](File& f) {
              // Here the fake answers the range of the new file although the If-Range tag names
              // the old one. The hub has to notice the different ETag in the response itself.
              change(f);
              f.ignoresIfRange = true;
            },
            HubError::Kind::http, true},
           {"file changed, listing without digests: the ETag still restarts",
            [&](File& f) {
              // Without LFS the listing gives no digest, which leaves the ETag as the only proof
              // that the rest belongs to the kept part.
              breaks(f);
              f.lfs = false;
            },
            change, HubError::Kind::http, true},
           {"server ignores Range: 200 is written from byte 0", breaks,
            [](File& f) {
              f.breakAfterBytes = 0;
              f.ignoreRanges = true;
            },
            HubError::Kind::http, false},
           {"file changed, neither ETag nor digest: nothing proves the kept part, so it starts again from 0",
            [&](File& f) {
              breaks(f);
              f.lfs = false;
              f.sendsEtag = false;
            },
            change, HubError::Kind::http, true, false},
           {"neither ETag nor digest, file unchanged: starts again from 0 all the same",
            [&](File& f) {
              breaks(f);
              f.lfs = false;
              f.sendsEtag = false;
            },
            [](File& f) { f.breakAfterBytes = 0; }, HubError::Kind::http, false, false},
           {"no ETag, but the listed digest proves the whole: resumed",
            [&](File& f) {
              breaks(f);
              // The digest stays in the listing, so the kept part may be resumed without a tag: a
              // wrong mixture would be found when the whole file is checked.
              f.sendsEtag = false;
            },
            [](File& f) { f.breakAfterBytes = 0; }, HubError::Kind::http, false, true},
           {"listing without digests keeps the size rule",
            [](File& f) {
              f.lfs = false;
              // One byte more than is served, so the first attempt fails on size alone; the second
              // sees the corrected listing.
              f.listedSize = 200'001;
            },
            [](File& f) { f.listedSize.reset(); }, HubError::Kind::sizeMismatch, false},
       }) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fake.addFile(repo, "model.bin", first);
    fake.editFile(repo, "model.bin", c.firstAttempt);
    // Called anew before each attempt, because the edits also change the listed size and digest.
    // If the listing fails, the empty HubFile has an empty path, which cannot be joined to the
    // root, so the download fails instead of reading a missing element.
    const auto listed = [&] {
      auto files = hub().listFiles(repo);
      EXPECT_TRUE(files);
      return files && !files->empty() ? files->front() : HubFile{};
    };

    auto attempt = hub().download(repo, listed(), root, nullptr);
    ASSERT_EQ(attempt.has_value(), !c.firstError);
    if (c.firstError) {
      EXPECT_EQ(attempt.error().kind, *c.firstError) << attempt.error().message;
    }
    EXPECT_FALSE(fs::exists(root / "model.bin"));
    if (c.firstError == HubError::Kind::checksumMismatch) {
      EXPECT_NE(attempt.error().message.find("checksum mismatch"), std::string::npos) << attempt.error().message;
      EXPECT_FALSE(fs::exists(root / "model.bin.partial"));
    }

    fake.editFile(repo, "model.bin", c.secondAttempt);
    auto again = hub().download(repo, listed(), root, nullptr);
    ASSERT_TRUE(again) << again.error().message;
    const std::string& served = c.servesChangedFile ? changed : first;
    // Compared inside EXPECT_TRUE so that a failure does not print 200,000 bytes of binary content
    // twice.
    EXPECT_TRUE(readFile(root / "model.bin") == served);
    EXPECT_FALSE(fs::exists(root / "model.bin.partial"));
    EXPECT_FALSE(fs::exists(root / "model.bin.partial.etag"));
    const auto requests = fake.requests();
    // The log also holds the listing requests, so the search runs from the end to the latest file
    // download. `requests` is a local variable because the iterators must stay valid through the
    // checks below.
    const auto lastFileRequest = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) {
      return r.path.find("/resolve/main/") != std::string::npos;
    });
    ASSERT_NE(lastFileRequest, requests.rend());
    if (c.firstError == HubError::Kind::checksumMismatch) {
      EXPECT_EQ(lastFileRequest->range, "");
    }
    // Checked only where the case sets it: true demands a Range header, false demands that there
    // is none.
    if (c.resumes) {
      EXPECT_EQ(!lastFileRequest->range.empty(), *c.resumes) << lastFileRequest->range;
    }
  }
}

TEST_F(HubTest, ResumeNamesTheETagOfTheFirstResponse) {
  const std::string content = bytes(150'000, 4);
  fake.addFile(repo, "model.bin", content).breakAfterBytes = 70'000;
  const HubFile file = hub().listFiles(repo)->front();
  ASSERT_FALSE(hub().download(repo, file, root, nullptr));
  // The tag is stored exactly as received, with its quotes, because If-Range must send it back in
  // that form.
  EXPECT_EQ(readFile(root / "model.bin.partial.etag"), "\"" + Sha256::of(content).value() + "\"");

  fake.editFile(repo, "model.bin", [](auto& f) { f.breakAfterBytes = 0; });
  ASSERT_TRUE(hub().download(repo, file, root, nullptr));
  // Exactly the 70,000 bytes before the break were kept, so the next one wanted has offset 70,000;
  // the range is left open at its end.
  EXPECT_EQ(fake.requests().back().range, "bytes=70000-");
  EXPECT_EQ(fake.requests().back().ifRange, "\"" + Sha256::of(content).value() + "\"");
  EXPECT_TRUE(readFile(root / "model.bin") == content);
}

// A connection that always breaks shortly after the point it resumed from still gets the file, because
// every byte that arrived is kept, not only whole blocks.
TEST_F(HubTest, ABreakShortlyAfterTheResumePointStillAdvances) {
  const std::string content = bytes(100'000, 6);
  // This limit counts the bytes of each response, not the position in the file, so a resumed
  // transfer breaks again after another 10,000 bytes.
  fake.addFile(repo, "model.bin", content).breakAfterResponseBytes = 10'000;
  const HubFile file = hub().listFiles(repo)->front();
  for (int attempt = 1; attempt <= 5; ++attempt) {
    ASSERT_FALSE(hub().download(repo, file, root, nullptr));
    // The part grows 10,000, 20,000 and so on to 50,000. Each response is far shorter than a 64
    // KiB block, so keeping whole blocks only would leave the file at zero after every attempt.
    EXPECT_EQ(fs::file_size(root / "model.bin.partial"), attempt * 10'000u) << "attempt " << attempt;
  }
  fake.editFile(repo, "model.bin", [](auto& f) { f.breakAfterResponseBytes = 0; });
  ASSERT_TRUE(hub().download(repo, file, root, nullptr));
  EXPECT_TRUE(readFile(root / "model.bin") == content);
}

TEST_F(HubTest, AKeptPartThatIsAlreadyWholeIsCheckedBeforeItIsRenamed) {
  const std::string content = bytes(80'000, 8);
  fake.addFile(repo, "model.bin", content);
  const HubFile file = hub().listFiles(repo)->front();
  std::string damaged = content;
  // Flips a single bit, so the part has the right size and only the digest can show the damage.
  damaged[40'000] ^= 1;
  std::ofstream(root / "model.bin.partial", std::ios::binary) << damaged;

  auto result = hub().download(repo, file, root, nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, HubError::Kind::checksumMismatch) << result.error().message;
  EXPECT_FALSE(fs::exists(root / "model.bin"));
  EXPECT_FALSE(fs::exists(root / "model.bin.partial"));
  // The part already has the listed 80,000 bytes, so there is nothing left to ask for and the
  // verdict comes from the local check alone.
  EXPECT_EQ(fake.fileRequestCount(), 0u);

  // The failed check removed the damaged part, so the same call now fetches the file from the
  // start.
  ASSERT_TRUE(hub().download(repo, file, root, nullptr));
  EXPECT_TRUE(readFile(root / "model.bin") == content);
  // Uses another folder because the complete file under `root` would otherwise be there to answer
  // the call.
  EXPECT_FALSE(hub().download(repo, {"model.bin", 80'000, "xyz"}, root / "other", nullptr)) << "a malformed digest";
}

}  // namespace
