// A loopback model server for the client and turn tests: it answers
// "/functions/v1/agent" with scripted replies, one per call in order (the
// last one again once the script runs out), and the test server logs each
// request.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cw/agent/client.hpp"
#include "cw/net/test_server.hpp"

namespace cw::agent::testing {

struct Reply {
  enum class Mode { Whole, CutShort, Chunked, Stall, ElsewhereRedirect };
  Reply(int status_, std::string body_, std::string retry_after_ = {}, Mode mode_ = Mode::Whole)
      : status(status_), body(std::move(body_)), retry_after(std::move(retry_after_)), mode(mode_) {}
  int status = 200;
  std::string body;
  std::string retry_after;  // empty: no such header
  Mode mode = Mode::Whole;
};

class ModelServer {
 public:
  ModelServer() {
    server.server().Post("/functions/v1/agent", [this](const httplib::Request&, httplib::Response& res) {
      const Reply reply = next();
      if (on_call) on_call();
      res.status = reply.status;
      if (!reply.retry_after.empty()) res.set_header("Retry-After", reply.retry_after);
      switch (reply.mode) {
        case Reply::Mode::Whole:
          res.set_content(reply.body, reply.body.starts_with("<") ? "text/html" : "application/json");
          return;
        case Reply::Mode::CutShort:
          res.set_content_provider(
              reply.body.size() + 100, "application/json",
              [body = reply.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                return offset == 0 && sink.write(body.data(), body.size());
              });
          return;
        case Reply::Mode::Chunked:
          // Many small pieces without a length: the client reads until the end.
          res.set_chunked_content_provider(
              "application/json", [body = reply.body](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                  sink.done();
                  return true;
                }
                return sink.write(body.data() + offset, std::min<std::size_t>(7, body.size() - offset));
              });
          return;
        case Reply::Mode::ElsewhereRedirect:
          // The status given (a 307 or 308 keeps the body) towards another origin.
          res.set_header("Location", "https://localhost:9/functions/v1/agent");
          return;
        case Reply::Mode::Stall:
          server.wait_released(std::chrono::seconds(60));
          ++stalls_ended;
          res.set_content("{}", "application/json");
          return;
      }
    });
  }

  void script(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    replies_ = std::move(replies);
    served_ = 0;
    server.clear_requests();
  }

  // Where the client posts, with the waits it asks for recorded instead of slept.
  AgentConfig config() {
    AgentConfig c;
    c.url = server.url("/functions/v1/agent");
    c.api_key = "eyJ0ZXN0.a2V5.c2lnbg";
    c.device = "0123456789abcdef0123456789abcdef";
    c.ca_file = server.ca_file();
    c.sleep = [this](std::chrono::seconds s, const std::stop_token&) {
      std::lock_guard lock(mutex_);
      waits.push_back(static_cast<int>(s.count()));
    };
    return c;
  }

  // Calls answered or being answered (the server's log holds only finished ones).
  std::size_t served() {
    std::lock_guard lock(mutex_);
    return served_;
  }

  // Runs in the handler of each call before it replies (set before the calls).
  std::function<void()> on_call;
  net::testing::TestHttpsServer server;
  std::vector<int> waits;  // seconds
  // Stalled calls whose wait is over (released, or the minute passed).
  std::atomic<int> stalls_ended{0};

 private:
  Reply next() {
    std::lock_guard lock(mutex_);
    if (replies_.empty()) return Reply{500, R"({"error":"no script"})"};
    const std::size_t i = std::min(served_++, replies_.size() - 1);
    return replies_[i];
  }
  std::mutex mutex_;
  std::vector<Reply> replies_;
  std::size_t served_ = 0;
};

}  // namespace cw::agent::testing
