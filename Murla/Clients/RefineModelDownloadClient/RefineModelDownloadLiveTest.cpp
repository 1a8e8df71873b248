/*
 * Runs the download service against a fake hub and a temporary home, and checks both the answers
 * and what is left on disk. All tests but the last share a fixture, whose service() builds a new
 * service from a copy of config, so a test has to change config before that call. Because presence
 * is read from the disk, a later service sees what an earlier one wrote. The last test covers a
 * client whose operations were left unset.
 */
#include "Murla/Clients/RefineModelDownloadClient/RefineModelDownloadLive.h"

#include <gtest/gtest.h>

#include <fstream>

#include "MurlaCore/Logging/MurlaLog.h"
#include "MurlaCore/Models/RefineModelCatalog.h"
#include "MurlaCore/Shared/Issue.h"
#include "TestSupport/FakeHuggingFaceHub.h"
#include "TestSupport/TemporaryHome.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* repo = "owner/tiny-GGUF";
constexpr const char* ggufName = "tiny-Q4_K_M.gguf";

// With the default size of 0 the service falls back to its budget of 10,000,000 bytes as the
// total.
RefineModel tinyModel(std::int64_t sizeBytes = 0) {
  RefineModel model;
  model.displayName = "Tiny";
  model.huggingFaceRepo = repo;
  model.sizeBytes = sizeBytes;
  model.ggufFile = ggufName;
  return model;
}

// Repeats every 23 bytes, running from 'a' to 'w' for the default seed. The pattern lets a
// comparison notice most pieces written at a wrong offset, which a constant fill would hide.
std::string bytes(size_t n, char seed = 'a') {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A refine models folder in a temporary home, a fake hub, a clock the test moves, and a file viewer that
// records what it is asked to show.
class RefineModelDownload : public testing::Test {
 protected:
  RefineModelDownload() {
    root = home.home() / "refine-models";
    // Assigned as a whole first; the endpoint and clock set below would be lost if this came after
    // them.
    config.hub = RefineModelDownloadLive::defaultHubConfig();
    config.hub.endpoint = hub.endpoint();
    // The lambdas capture the fixture, not values, so moving now also affects services that were
    // already built.
    config.hub.now = [this] { return now; };
    config.modelsFolder = [this]() -> std::expected<fs::path, std::error_code> {
      fs::create_directories(root);
      return root;
    };
    // Replaces the default places beside the executable, so a list lying there cannot influence
    // the tests.
    config.catalogueCandidates = {home.home() / "refine-models.json"};
    config.fileViewer.showFolder = [this](fs::path folder) { shown.push_back(folder); };
  }

  RefineModelDownloadLive service() const { return RefineModelDownloadLive(config); }
  fs::path modelFolder() const { return root / "owner_tiny-GGUF"; }

  TemporaryHome home;
  FakeHuggingFaceHub hub;
  fs::path root;
  // Stands still unless a test moves it, so throttling does not depend on how fast the machine is.
  HuggingFaceHub::Clock::time_point now{};
  RefineModelDownloadLive::Config config;
  std::vector<fs::path> shown;
};

// Builds the folder up in steps under one service object, which shows that the answer is worked
// out afresh on each call.
TEST_F(RefineModelDownload, LocalURLNeedsTheCompleteModelFile) {
  const auto live = service();
  EXPECT_EQ(live.localURL(tinyModel()), std::nullopt);
  fs::create_directories(modelFolder());
  std::ofstream(modelFolder() / "config.json") << "{}";  // a marker file alone is not a model
  // Has content, so it is turned down for its name and not for being empty.
  std::ofstream(modelFolder() / (std::string(ggufName) + ".partial")) << "GGUF";
  EXPECT_EQ(live.localURL(tinyModel()), std::nullopt);
  std::ofstream(modelFolder() / ggufName) << "GGUF";
  EXPECT_EQ(live.localURL(tinyModel()), modelFolder());
  EXPECT_EQ(RefineModelDownloadLive::modelFile(modelFolder(), tinyModel()), modelFolder() / ggufName);

  // An entry naming no file (a custom repository) takes the folder's GGUF file.
  RefineModel custom = tinyModel();
  custom.ggufFile.reset();
  EXPECT_EQ(RefineModelDownloadLive::modelFile(modelFolder(), custom), modelFolder() / ggufName);
}

TEST_F(RefineModelDownload, DownloadsOnlyTheFileTheRuntimeLoads) {
  hub.addListingEntry(repo, {{"type", "directory"}, {"path", "sub"}});
  // "tiny-Q2_K.gguf" stands before the named file, so choosing by suffix alone would fetch the
  // wrong one in the first half. The same order makes it the expected choice in the second half.
  for (const char* path : {"README.md", ".gitattributes", "config.json", "tiny-Q2_K.gguf", ggufName, "sub/tiny-Q8_0.gguf"}) {
    hub.addFile(repo, path, std::string(path) + " contents");
  }
  std::vector<RefineDownloadProgress> reports;
  auto folder = service().download(tinyModel(), [&](const RefineDownloadProgress& p) { reports.push_back(p); });
  ASSERT_TRUE(folder.has_value()) << folder.error().message();
  EXPECT_EQ(*folder, modelFolder());
  EXPECT_EQ(readFile(modelFolder() / ggufName), std::string(ggufName) + " contents");
  EXPECT_EQ(hub.fileRequestCount(), 1u);
  // A single entry means that neither a temporary file nor another repository file was left in the
  // folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(modelFolder()), fs::directory_iterator()), 1);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().completedUnitCount, 0);
  EXPECT_EQ(reports.back().totalUnitCount, 10'000'000);  // size unknown: one file's budget
  EXPECT_EQ(reports.back().completedUnitCount, reports.back().totalUnitCount);

  // Without a named file: the first GGUF file of the listing.
  RefineModel custom = tinyModel();
  custom.ggufFile.reset();
  // Clears the first download, so that the checks below can only be met by the second one.
  fs::remove_all(modelFolder());
  ASSERT_TRUE(service().download(custom, {}).has_value());
  EXPECT_TRUE(fs::exists(modelFolder() / "tiny-Q2_K.gguf"));
  EXPECT_FALSE(fs::exists(modelFolder() / ggufName));
}

TEST_F(RefineModelDownload, ListingFailures) {
  // The named file is missing from the repository.
  hub.addFile(repo, "README.md", "read me");
  auto noFiles = service().download(tinyModel(), {});
  ASSERT_FALSE(noFiles.has_value());
  EXPECT_EQ(noFiles.error().message(), "No model files found in owner/tiny-GGUF");
  // The folder exists because it is created before the repository is listed.
  EXPECT_TRUE(fs::is_empty(modelFolder()));

  hub.overrideListing(repo, 404, R"({"error":"not found"})");
  auto missing = service().download(tinyModel(), {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), RefineDownloadError::badStatus(404));
  EXPECT_EQ(missing.error().message(), "HuggingFace returned HTTP 404");
  // Covers both failures so far: neither led to a request for a file.
  EXPECT_EQ(hub.fileRequestCount(), 0u);

  // A good status with JSON of the wrong shape has to be told apart from an HTTP failure.
  hub.overrideListing(repo, 200, R"({"not":"a list"})");
  EXPECT_EQ(service().download(tinyModel(), {}).error().kind, RefineDownloadError::Kind::decoding);
}

TEST_F(RefineModelDownload, AListedPathLeavingTheFolderIsRefused) {
  hub.addFile(repo, ggufName, "model");
  // The model's own file is listed and fine, yet this one entry makes the whole download fail.
  // Seen from the model folder, two levels up is the home folder, so the file would land there;
  // the check on root covers a climb of one level.
  hub.addListingEntry(repo, {{"type", "file"}, {"path", "../../escaped.gguf"}, {"size", 1}});
  auto result = service().download(tinyModel(), {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, RefineDownloadError::Kind::unsafePath);
  EXPECT_FALSE(fs::exists(root / "escaped.gguf"));
  EXPECT_FALSE(fs::exists(home.home() / "escaped.gguf"));
  EXPECT_EQ(hub.fileRequestCount(), 0u);
}

TEST_F(RefineModelDownload, RepositoryIdentifiersAreCheckedBeforeBecomingFoldersOrURLs) {
  fs::create_directories(root);
  fs::create_directories(home.home() / "keep");
  std::ofstream(home.home() / "keep" / "file") << "x";
  // Joined unchecked, ".." would name the parent of the models folder and an empty name the models
  // folder itself, which a delete would then wipe. "owner/name?x=1" would add a query to the URL.
  for (const char* id : {"..", "owner/..", "../keep", "a/b/c", "owner/name?x=1", "", "owner/", "/etc"}) {
    RefineModel model = tinyModel();
    model.huggingFaceRepo = id;
    EXPECT_EQ(service().download(model, {}).error(), RefineDownloadError::invalidRepo(id)) << id;
    EXPECT_EQ(service().deleteModel(model).error(), RefineDownloadError::invalidRepo(id)) << id;
    EXPECT_EQ(service().localURL(model), std::nullopt) << id;
  }
  // Twenty-four calls were made, three for each of eight identifiers, and none got as far as the
  // network.
  EXPECT_TRUE(hub.requests().empty());
  EXPECT_TRUE(fs::exists(home.home() / "keep" / "file"));
  EXPECT_TRUE(fs::exists(root));
}

TEST_F(RefineModelDownload, ProgressIsThrottledAndCappedAtTheTotal) {
  hub.addFile(repo, ggufName, bytes(1'000'000));
  std::vector<std::pair<RefineDownloadProgress, HuggingFaceHub::Clock::time_point>> reports;
  // Each reading moves the clock, so time passes without sleeping. Three steps make 90 ms and four
  // make 120 ms, so a gap of more than 100 ms takes four readings.
  config.hub.now = [this] { return now += std::chrono::milliseconds(30); };  // 30 ms per 64 KiB block
  // The stated size is far below the real 1,000,000 bytes, so the cap is reached as soon as one
  // full block is counted.
  auto folder = service().download(tinyModel(1'000), [&](const RefineDownloadProgress& p) { reports.push_back({p, now}); });
  ASSERT_TRUE(folder.has_value()) << folder.error().message();
  ASSERT_GE(reports.size(), 4u);
  // Between the first report (0 at the start) and the two final ones, at most one report per 0.1 s.
  for (size_t i = 2; i + 2 < reports.size(); ++i) {
    EXPECT_GT(reports[i].second - reports[i - 1].second, std::chrono::milliseconds(100)) << "report " << i;
  }
  // 1,000,000 / 65,536 is about 15.3, hence 16 blocks. The integer division 16 / 3 gives 5, so the
  // bound is 9 and at most 8 reports pass.
  EXPECT_LT(reports.size(), 16u / 3 + 4);  // 16 blocks of 64 KiB at 30 ms each
  std::int64_t previous = 0;
  for (const auto& [p, at] : reports) {
    EXPECT_EQ(p.totalUnitCount, 1'000);
    EXPECT_LE(p.completedUnitCount, 1'000);
    // Equal values are allowed, because reports made after the cap is reached repeat 1,000.
    EXPECT_GE(p.completedUnitCount, previous);
    previous = p.completedUnitCount;
  }
  EXPECT_EQ(reports.back().first.completedUnitCount, 1'000);
}

TEST_F(RefineModelDownload, AnInterruptedFileIsNeverCountedAndIsFetchedAgain) {
  const std::string content = bytes(300'000, 'k');
  // The setting is made on the entry that addFile returns, so the connection breaks after a third
  // of the 300,000 bytes.
  hub.addFile(repo, ggufName, content).breakAfterBytes = 100'000;
  auto broken = service().download(tinyModel(), {});
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, RefineDownloadError::Kind::http);
  EXPECT_FALSE(fs::exists(modelFolder() / ggufName));
  EXPECT_EQ(service().localURL(tinyModel()), std::nullopt);

  // Zero switches the break off. The folder is left as it was, so the second attempt can build on
  // the part already fetched.
  hub.editFile(repo, ggufName, [](FakeHuggingFaceHub::File& f) { f.breakAfterBytes = 0; });
  auto folder = service().download(tinyModel(), {});
  ASSERT_TRUE(folder.has_value()) << folder.error().message();
  EXPECT_EQ(readFile(modelFolder() / ggufName), content);
  EXPECT_EQ(service().localURL(tinyModel()), modelFolder());
  // The listing is asked for first, so the last request is the one for the file.
  EXPECT_FALSE(hub.requests().back().range.empty());  // resumed where it stopped
}

TEST_F(RefineModelDownload, APresentModelFetchesOnlyTheListing) {
  hub.addFile(repo, ggufName, "GGUF model");
  ASSERT_TRUE(service().download(tinyModel(), {}).has_value());
  const size_t requestsBefore = hub.requests().size();
  std::vector<std::int64_t> completed;
  // The stated size of 5,000 differs from the 10 bytes on disk, so the expected values can only
  // come from the service's own first and last report, with none from the hub between them.
  auto again = service().download(tinyModel(5'000), [&](const RefineDownloadProgress& p) { completed.push_back(p.completedUnitCount); });
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(completed, (std::vector<std::int64_t>{0, 5'000}));
  // The one extra request is the listing, which is needed even now to choose the file.
  EXPECT_EQ(hub.requests().size(), requestsBefore + 1);
  EXPECT_EQ(hub.fileRequestCount(), 1u);
}

TEST_F(RefineModelDownload, DeleteRemovesOnlyTheModelsFolder) {
  EXPECT_TRUE(service().deleteModel(tinyModel()).has_value());  // never downloaded: nothing to do
  fs::create_directories(modelFolder() / "sub");
  std::ofstream(modelFolder() / ggufName) << "GGUF";
  // A neighbour that would vanish as well if the delete reached the root.
  fs::create_directories(root / "other_model");
  EXPECT_TRUE(service().deleteModel(tinyModel()).has_value());
  EXPECT_FALSE(fs::exists(modelFolder()));
  EXPECT_TRUE(fs::exists(root / "other_model"));

  // A model folder that is a link to elsewhere is refused, and what it points at stays.
  fs::create_directories(home.home() / "elsewhere");
  std::ofstream(home.home() / "elsewhere" / "precious") << "x";
  // The delete above freed this name, so the link can take the exact place of the model folder.
  fs::create_directory_symlink(home.home() / "elsewhere", modelFolder());
  EXPECT_FALSE(service().deleteModel(tinyModel()).has_value());
  EXPECT_TRUE(fs::exists(home.home() / "elsewhere" / "precious"));
}

TEST_F(RefineModelDownload, RevealShowsTheModelsFolderOrTheRefineModelsFolder) {
  const auto live = service();
  live.revealInFinder(std::nullopt);
  live.revealInFinder(tinyModel());  // not downloaded
  fs::create_directories(modelFolder());
  live.revealInFinder(tinyModel());
  // The first root answers the call without a model, the second the call made before the model's
  // folder existed.
  EXPECT_EQ(shown, (std::vector<fs::path>{root, root, modelFolder()}));
}

TEST_F(RefineModelDownload, CatalogueComesFromTheShippedListOrTheBuiltInOne) {
  EXPECT_EQ(service().curatedModels(), RefineModelCatalog::all());  // nothing shipped

  // An empty list that parses is respected and does not bring back the built-in one.
  std::ofstream(home.home() / "refine-models.json") << "[]";
  EXPECT_TRUE(service().curatedModels().empty());

  // Opening the stream truncates the file, so each write replaces the earlier list.
  std::ofstream(home.home() / "refine-models.json")
      << R"([{"displayName":"X","huggingFaceRepo":"a/b","accuracyStars":1,"speedStars":2,"storageSize":"1 MB","sizeBytes":5}])";
  ASSERT_EQ(service().curatedModels().size(), 1u);
  EXPECT_EQ(service().curatedModels()[0].huggingFaceRepo, "a/b");

  std::vector<LogRecord> logs;
  auto previous = Logging::setSink([&](const LogRecord& r) { logs.push_back(r); });
  // The entry from before without sizeBytes: one missing field is enough to reject the file.
  std::ofstream(home.home() / "refine-models.json")
      << R"([{"displayName":"X","huggingFaceRepo":"a/b","accuracyStars":1,"speedStars":2,"storageSize":"1 MB"}])";
  const auto fallback = service().curatedModels();
  // Put back before the checks, since the sink refers to the local logs.
  Logging::setSink(std::move(previous));
  EXPECT_EQ(fallback, RefineModelCatalog::all());
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].level, LogLevel::error);
  EXPECT_TRUE(logs[0].message.starts_with("Failed to decode refine-models.json: ")) << logs[0].message;
}

TEST(RefineModelDownloadClient, UnsetOperationsReportTheirIssue) {
  std::vector<std::string> issues;
  auto previous = Issue::setHandler([&](const std::string& m) { issues.push_back(m); });
  RefineModelDownloadClient client;
  const auto download = client.download(RefineModel{}, {}, {});
  const auto removed = client.deleteModel(RefineModel{});
  client.revealInFinder(std::nullopt);
  Issue::setHandler(std::move(previous));
  ASSERT_FALSE(download.has_value());
  EXPECT_EQ(download.error().kind, RefineDownloadError::Kind::unimplemented);
  EXPECT_FALSE(removed.has_value());
  // The texts come from the names given to the operations, so deleteModel shows up as "delete".
  EXPECT_EQ(issues, (std::vector<std::string>{"Unimplemented: 'RefineModelDownloadClient.download'",
                                              "Unimplemented: 'RefineModelDownloadClient.delete'",
                                              "Unimplemented: 'RefineModelDownloadClient.revealInFinder'"}));
}

}  // namespace
