#pragma once
// A fake Ollama server for tests and benchmarks: a real HTTP server on 127.0.0.1 (cpp-httplib, link
// Murla::httplib) answering "POST <prefix>/api/chat" and "GET <prefix>/api/tags" under any path prefix.
//
//   FakeOllamaServer ollama;
//   ollama.setChatReply(200, R"({"message":{"role":"assistant","content":"Hello."}})");
//   settings.endpoint = ollama.endpoint();
//
// Replies are set per path; every request is recorded. holdReplies() makes the handlers wait until
// releaseReplies() (or the server's end), for time-out and cancellation tests without fixed sleeps.
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestSupport/LoopbackHttpServer.h"

class FakeOllamaServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
  };
  struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;  // raw, without "?"
    std::string contentType;
    std::string body;
  };

  // On 127.0.0.1, or another loopback address (127.0.0.2) for a second host.
  explicit FakeOllamaServer(std::string host = "127.0.0.1") {
    http_.routes().Post(R"((.*)/api/chat)", [this](const httplib::Request& req, httplib::Response& res) {
      answer(req, res, chat_);
    });
    http_.routes().Get(R"((.*)/api/tags)", [this](const httplib::Request& req, httplib::Response& res) {
      answer(req, res, tags_);
    });
    http_.start(std::move(host));
  }

  ~FakeOllamaServer() {
    gate_.release();
    http_.stop();
  }

  FakeOllamaServer(const FakeOllamaServer&) = delete;
  FakeOllamaServer& operator=(const FakeOllamaServer&) = delete;

  std::string endpoint() const { return http_.base(); }
  int port() const { return http_.port(); }

  void setChatReply(int status, std::string body) {
    std::lock_guard lock(mutex_);
    chat_ = {status, std::move(body)};
  }
  // A reply whose message content is `content` (JSON-escaped here).
  void setChatContent(const std::string& content) {
    setChatReply(200, nlohmann::json{{"model", "m"}, {"message", {{"role", "assistant"}, {"content", content}}}, {"done", true}}.dump());
  }
  void setTagsReply(int status, std::string body) {
    std::lock_guard lock(mutex_);
    tags_ = {status, std::move(body)};
  }

  void holdReplies() { gate_.hold(); }
  void releaseReplies() { gate_.release(); }
  // Waits until `count` requests are being held.
  void waitUntilHeld(int count = 1) { gate_.waitUntilHeld(count); }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res, const Reply& which) {
    {
      std::lock_guard lock(mutex_);
      const auto question = req.target.find('?');
      requests_.push_back({req.method, req.path, question == std::string::npos ? "" : req.target.substr(question + 1),
                           req.get_header_value("Content-Type"), req.body});
    }
    gate_.pass();
    std::lock_guard lock(mutex_);
    res.status = which.status;
    res.set_content(which.body, "application/json");
  }

  mutable std::mutex mutex_;
  Reply chat_{200, R"({"message":{"role":"assistant","content":"OK"}})"};
  Reply tags_{200, R"({"models":[]})"};
  std::vector<RecordedRequest> requests_;
  ReplyGate gate_;
  LoopbackHttpServer http_;  // last: stopped first
};
