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
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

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

  FakeOllamaServer() {
    server_.Post(R"((.*)/api/chat)", [this](const httplib::Request& req, httplib::Response& res) {
      answer(req, res, chat_);
    });
    server_.Get(R"((.*)/api/tags)", [this](const httplib::Request& req, httplib::Response& res) {
      answer(req, res, tags_);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }

  ~FakeOllamaServer() {
    releaseReplies();
    server_.stop();
    thread_.join();
  }

  FakeOllamaServer(const FakeOllamaServer&) = delete;
  FakeOllamaServer& operator=(const FakeOllamaServer&) = delete;

  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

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

  void holdReplies() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  void releaseReplies() {
    std::lock_guard lock(mutex_);
    hold_ = false;
    changed_.notify_all();
  }
  // Waits until `count` requests are being held.
  void waitUntilHeld(int count = 1) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ >= count; });
  }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void answer(const httplib::Request& req, httplib::Response& res, const Reply& which) {
    std::unique_lock lock(mutex_);
    const auto question = req.target.find('?');
    requests_.push_back({req.method, req.path, question == std::string::npos ? "" : req.target.substr(question + 1),
                         req.get_header_value("Content-Type"), req.body});
    if (hold_) {
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !hold_; });
      --held_;
    }
    res.status = which.status;
    res.set_content(which.body, "application/json");
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Reply chat_{200, R"({"message":{"role":"assistant","content":"OK"}})"};
  Reply tags_{200, R"({"models":[]})"};
  bool hold_ = false;
  int held_ = 0;
  std::vector<RecordedRequest> requests_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};
