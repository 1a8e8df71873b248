#pragma once
// A fake update server for tests and previews: a real HTTP server on 127.0.0.1 (cpp-httplib, link
// Murla::httplib). "GET /feed.json" answers the reply set last; every other request gets 404. Every
// request is recorded as "<method> <path>", so a test can tell that nothing but the feed was fetched.
// holdReplies() makes the feed wait until releaseReplies() (or the server's end), for Cancel tests.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestSupport/LoopbackHttpServer.h"

class FakeUpdateFeed {
 public:
  FakeUpdateFeed() {
    http_.routes().Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
    http_.start();
  }
  ~FakeUpdateFeed() {
    gate_.release();
    http_.stop();
  }
  FakeUpdateFeed(const FakeUpdateFeed&) = delete;
  FakeUpdateFeed& operator=(const FakeUpdateFeed&) = delete;

  std::string base() const { return http_.base(); }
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

  void holdReplies() { gate_.hold(); }
  void releaseReplies() { gate_.release(); }
  // Blocks the calling thread: only for checks started without the event loop.
  void waitUntilHeld() { gate_.waitUntilHeld(); }
  bool isHolding() const { return gate_.isHolding(); }

  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(req.method + " " + req.path);
    }
    if (req.path != "/feed.json") {
      res.status = 404;
      return;
    }
    gate_.pass();
    std::lock_guard lock(mutex_);
    res.status = status_;
    res.set_content(body_, "application/json");
  }

  mutable std::mutex mutex_;
  int status_ = 200;
  std::string body_ = R"({"version":"0.0.1","url":"https://murla.example/"})";
  std::vector<std::string> requests_;
  ReplyGate gate_;
  LoopbackHttpServer http_;  // last: stopped first
};
