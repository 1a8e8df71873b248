#pragma once
// A fake update server for tests and previews: a real HTTP server on 127.0.0.1 (cpp-httplib, link
// Murla::httplib). "GET /feed.json" answers the reply set last; every other request gets 404. Every
// request is recorded as "<method> <path>", so a test can tell that nothing but the feed was fetched.
// holdReplies() makes the feed wait until releaseReplies() (or the server's end), for Cancel tests.
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

class FakeUpdateFeed {
 public:
  FakeUpdateFeed() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~FakeUpdateFeed() {
    releaseReplies();
    server_.stop();
    thread_.join();
  }
  FakeUpdateFeed(const FakeUpdateFeed&) = delete;
  FakeUpdateFeed& operator=(const FakeUpdateFeed&) = delete;

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string feedUrl() const { return base() + "/feed.json"; }

  void setReply(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  // A well-formed feed naming a release whose page is on this server (which must never be fetched).
  void setRelease(const std::string& version, const std::string& notes = "") {
    setReply(200, nlohmann::json{{"version", version}, {"url", base() + "/download"}, {"notes", notes}}.dump());
  }

  void holdReplies() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void releaseReplies() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  // Blocks the calling thread: only for checks started without the event loop.
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ > 0; });
  }
  bool isHolding() const {
    std::lock_guard lock(mutex_);
    return held_ > 0;
  }

  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    requests_.push_back(req.method + " " + req.path);
    if (req.path != "/feed.json") {
      res.status = 404;
      return;
    }
    if (hold_) {
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !hold_; });
      --held_;
    }
    res.status = status_;
    res.set_content(body_, "application/json");
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = 200;
  std::string body_ = R"({"version":"0.0.1","url":"https://murla.example/"})";
  bool hold_ = false;
  int held_ = 0;
  std::vector<std::string> requests_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};
