#pragma once
// A fake Hugging Face hub for tests: a real HTTP server on 127.0.0.1 (cpp-httplib, link Murla::httplib)
// answering the two requests HuggingFaceHub makes:
//   GET /api/models/{owner}/{name}/tree/main?recursive=1  -> JSON array of {"type","oid","size","path"},
//       with "lfs": {"oid": <sha256 of the content>, "size", "pointerSize"} for files kept in LFS
//   GET /{owner}/{name}/resolve/main/{path}               -> the file, with byte ranges honoured and an
//       ETag (the quoted sha256 of the content); a Range whose If-Range names another ETag gets the
//       whole file with 200
// Files are added per repository; each can be made to fail with a status, to break off after a number
// of bytes (the connection closes mid-body), to hold each download after a number of bytes until the
// next release() (a download caught mid-file), or to ignore byte ranges. Every request is recorded.
//
//   FakeHuggingFaceHub hub;
//   hub.addFile("owner/model", "config.json", "{}");
//   HuggingFaceHub::Config config;
//   config.endpoint = hub.endpoint();
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Murla/Platform/Http/Sha256.h"
#include "TestSupport/LoopbackHttpServer.h"

class FakeHuggingFaceHub {
 public:
  struct File {
    std::string content;
    std::optional<std::int64_t> listedSize;  // default: content size; set to lie in the listing
    long status = 200;                       // anything else is answered with an empty body
    size_t breakAfterBytes = 0;              // non-zero: close the connection after that many bytes
    size_t holdAfterBytes = 0;               // non-zero: each download waits there for the next release()
    bool ignoreRanges = false;               // answer 200 with the whole file even for a Range
    size_t chunkBytes = 16'384;              // bytes per write to the socket
    size_t breakAfterResponseBytes = 0;      // non-zero: close each response after that many of its bytes
    bool lfs = true;                         // listed with an "lfs" object (sha256 and size)
    std::optional<std::string> listedSha256; // default: the content's; set to lie in the listing
    bool sendsEtag = true;
    bool ignoresIfRange = false;             // answers a Range even when If-Range names another ETag
  };

  struct RecordedRequest {
    std::string path;   // as received, percent-decoded by the server
    std::string target; // raw request target
    std::string range;  // the Range header, empty when none
    std::string ifRange;  // the If-Range header, empty when none
  };

  FakeHuggingFaceHub() {
    http_.routes().Get(R"(/api/models/([^/]+)/([^/]+)/tree/main)", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      const std::string repo = req.matches[1].str() + "/" + req.matches[2].str();
      std::lock_guard lock(mutex_);
      if (auto it = listingOverride_.find(repo); it != listingOverride_.end()) {
        res.status = it->second.first;
        res.set_content(it->second.second, "application/json");
        return;
      }
      auto repoIt = repos_.find(repo);
      if (repoIt == repos_.end()) {
        res.status = 404;
        res.set_content(R"({"error":"Repository not found"})", "application/json");
        return;
      }
      nlohmann::json listing = nlohmann::json::array();
      for (const auto& entry : repoIt->second.extraEntries) listing.push_back(entry);
      for (const auto& path : repoIt->second.order) {
        const File& f = repoIt->second.files.at(path);
        const auto size = f.listedSize.value_or(static_cast<std::int64_t>(f.content.size()));
        nlohmann::json entry = {{"type", "file"}, {"oid", "0000000000000000000000000000000000000000"}, {"size", size}, {"path", path}};
        if (f.lfs) entry["lfs"] = {{"oid", f.listedSha256.value_or(repoIt->second.digests.at(path))}, {"size", size}, {"pointerSize", 134}};
        listing.push_back(std::move(entry));
      }
      res.set_content(listing.dump(), "application/json");
    });
    http_.routes().Get(R"(/([^/]+)/([^/]+)/resolve/main/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      record(req);
      const std::string repo = req.matches[1].str() + "/" + req.matches[2].str();
      File file;
      std::string digest;
      std::shared_ptr<const std::string> body;
      {
        std::lock_guard lock(mutex_);
        auto repoIt = repos_.find(repo);
        auto fileIt = repoIt == repos_.end() ? decltype(repoIt->second.files.end()){} : repoIt->second.files.find(req.matches[3].str());
        if (repoIt == repos_.end() || fileIt == repoIt->second.files.end()) {
          res.status = 404;
          return;
        }
        // Everything but the content, which is shared rather than copied (benchmarks serve large files).
        File& stored = fileIt->second;
        std::string content = std::exchange(stored.content, {});
        file = stored;
        stored.content = std::move(content);
        digest = repoIt->second.digests.at(fileIt->first);
        body = repoIt->second.bodies.at(fileIt->first);
      }
      if (file.status != 200) {
        res.status = static_cast<int>(file.status);
        return;
      }
      const std::string etag = "\"" + digest + "\"";
      if (file.sendsEtag) res.set_header("ETag", etag);
      const std::string ifRange = req.get_header_value("If-Range");
      const bool whole = file.ignoreRanges || (!ifRange.empty() && ifRange != etag && !file.ignoresIfRange);
      size_t breakAt = file.breakAfterBytes;
      if (file.breakAfterResponseBytes) {
        const bool ranged = !whole && req.ranges.size() == 1 && req.ranges[0].first >= 0;
        const size_t from = ranged ? static_cast<size_t>(req.ranges[0].first) : 0;
        breakAt = breakAt ? std::min(breakAt, from + file.breakAfterResponseBytes) : from + file.breakAfterResponseBytes;
      }
      const size_t holdAt = file.holdAfterBytes;
      const size_t chunk = file.chunkBytes;
      // Writes from an absolute offset of the file, breaking off at breakAt and waiting at holdAt when set.
      auto passedHold = std::make_shared<bool>(false);
      auto provide = [this, body, breakAt, holdAt, chunk, passedHold](size_t offset, size_t length,
                                                                      httplib::DataSink& sink) {
        if (breakAt && offset >= breakAt) return false;
        if (holdAt && offset >= holdAt && !std::exchange(*passedHold, true)) waitForRelease();
        if (holdAt && offset < holdAt) length = std::min(length, holdAt - offset);
        size_t n = std::min({chunk, length, body->size() - offset});
        if (breakAt) n = std::min(n, breakAt - offset);
        return sink.write(body->data() + offset, n);
      };
      if (whole) {
        // A chunked reply is never ranged by the server: the whole file with status 200.
        res.status = 200;
        res.set_chunked_content_provider("application/octet-stream", [body, provide](size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          return provide(offset, body->size() - offset, sink);
        });
        return;
      }
      if (req.ranges.size() == 1 && req.ranges[0].first >= static_cast<ssize_t>(body->size())) {
        res.status = 416;
        return;
      }
      // With a known length the server answers a single byte range itself (206 and Content-Range).
      res.set_content_provider(body->size(), "application/octet-stream", provide);
    });
    http_.start();
  }

  ~FakeHuggingFaceHub() {
    {
      std::lock_guard lock(holdMutex_);
      stopping_ = true;
      holdChanged_.notify_all();
    }
    http_.stop();
  }

  FakeHuggingFaceHub(const FakeHuggingFaceHub&) = delete;
  FakeHuggingFaceHub& operator=(const FakeHuggingFaceHub&) = delete;

  std::string endpoint() const { return http_.base(); }

  File& addFile(const std::string& repo, const std::string& path, std::string content) {
    std::lock_guard lock(mutex_);
    Repo& r = repos_[repo];
    if (!r.files.contains(path)) r.order.push_back(path);
    File& f = r.files[path];
    f = File{};
    f.content = std::move(content);
    r.digests[path] = Sha256::of(f.content).value();
    r.bodies[path] = std::make_shared<const std::string>(f.content);
    return f;
  }

  // Changes a file already added (under the lock).
  template <class Edit>
  void editFile(const std::string& repo, const std::string& path, Edit edit) {
    std::lock_guard lock(mutex_);
    Repo& r = repos_.at(repo);
    edit(r.files.at(path));
    const std::string& content = r.files.at(path).content;
    if (*r.bodies.at(path) != content) {
      r.digests[path] = Sha256::of(content).value();
      r.bodies[path] = std::make_shared<const std::string>(content);
    }
  }

  // Takes a file out of the repository: no longer listed, and not found when asked for.
  void removeFile(const std::string& repo, const std::string& path) {
    std::lock_guard lock(mutex_);
    Repo& r = repos_.at(repo);
    r.files.erase(path);
    r.digests.erase(path);
    r.bodies.erase(path);
    std::erase(r.order, path);
  }

  // An extra raw listing entry (a folder, another type, an unsafe path), placed before the files.
  void addListingEntry(const std::string& repo, nlohmann::json entry) {
    std::lock_guard lock(mutex_);
    repos_[repo].extraEntries.push_back(std::move(entry));
  }

  // Answers the listing of `repo` with this status and body instead of the generated one.
  void overrideListing(const std::string& repo, int status, std::string body) {
    std::lock_guard lock(mutex_);
    listingOverride_[repo] = {status, std::move(body)};
  }

  // Waits (up to timeout) until `downloads` downloads wait at their files' holdAfterBytes.
  bool waitUntilHeld(std::chrono::milliseconds timeout = std::chrono::seconds(30), int downloads = 1) {
    std::unique_lock lock(holdMutex_);
    return holdChanged_.wait_for(lock, timeout, [this, downloads] { return held_ >= downloads; });
  }

  // Lets the downloads waiting now go on; later ones wait at their hold again.
  void release() {
    std::lock_guard lock(holdMutex_);
    ++releases_;
    holdChanged_.notify_all();
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  size_t fileRequestCount() const {
    size_t n = 0;
    for (const auto& r : requests()) n += r.path.find("/resolve/main/") != std::string::npos;
    return n;
  }

 private:
  struct Repo {
    std::vector<std::string> order;
    std::map<std::string, File> files;
    std::vector<nlohmann::json> extraEntries;
    std::map<std::string, std::string> digests;  // path -> sha256 of the content
    std::map<std::string, std::shared_ptr<const std::string>> bodies;  // path -> the content as served
  };

  void record(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    requests_.push_back({req.path, req.target, req.get_header_value("Range"), req.get_header_value("If-Range")});
  }

  void waitForRelease() {
    std::unique_lock lock(holdMutex_);
    const int release = releases_;
    ++held_;
    holdChanged_.notify_all();
    holdChanged_.wait(lock, [&] { return releases_ != release || stopping_; });
    --held_;
  }

  std::mutex holdMutex_;
  std::condition_variable holdChanged_;
  int held_ = 0;       // downloads waiting at their hold now
  int releases_ = 0;
  bool stopping_ = false;
  mutable std::mutex mutex_;
  std::map<std::string, Repo> repos_;
  std::map<std::string, std::pair<int, std::string>> listingOverride_;
  std::vector<RecordedRequest> requests_;
  LoopbackHttpServer http_;  // last: stopped first
};
