// A model host for the download tests: the loopback HTTPS server serving
// bytes the test makes, whole or in the ways real hosts fail.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "cw/core/sha256.hpp"
#include "cw/net/http.hpp"
#include "cw/net/test_server.hpp"

namespace cw::speech::testing {

enum class Reply {
  Whole,           // with its "Content-Length"
  NoLength,        // chunked, no "Content-Length"
  Endless,         // chunked, never ends
  NotFound,        // 404
  CutShort,        // announces the body's length, closes after 600 bytes
  Stall,           // sends the first half, then waits for resume() (or the server's end)
  RedirectToHttp,  // 302 to a plain-http address
};

inline std::string sha256_of(std::string_view bytes) {
  Sha256 h;
  h.add(bytes);
  return h.hex().value_or("");
}

// Bytes that differ from file to file.
inline std::string model_bytes(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(((i + seed) * 2654435761u) >> 13);
  return out;
}

class ModelServer {
  // Before the server, which joins its handlers when it goes: they may still wait here.
  std::mutex mutex_;
  std::condition_variable cv_;
  bool go_ = false;

 public:
  ModelServer() = default;
  ModelServer(const ModelServer&) = delete;
  ModelServer& operator=(const ModelServer&) = delete;
  ~ModelServer() { resume(); }

  void serve(const std::string& path, std::string body, Reply reply = Reply::Whole) {
    server.server().Get(
        path, [this, body = std::move(body), reply](const httplib::Request&, httplib::Response& res) {
          switch (reply) {
            case Reply::Whole:
              res.set_content(body, "application/octet-stream");
              break;
            case Reply::NoLength:
              res.set_chunked_content_provider(
                  "application/octet-stream", [body](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < body.size()) return sink.write(body.data() + offset, body.size() - offset);
                    sink.done();
                    return true;
                  });
              break;
            case Reply::Endless:
              res.set_chunked_content_provider(
                  "application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
                    static const std::string chunk(65'536, 'x');
                    return !server.released() && sink.write(chunk.data(), chunk.size());
                  });
              break;
            case Reply::NotFound:
              res.status = 404;
              res.set_content("no such model", "text/plain");
              break;
            case Reply::CutShort:
              res.set_content_provider(body.size(), "application/octet-stream",
                                       [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset == 0) return sink.write(body.data(), 600);
                                         return false;
                                       });
              break;
            case Reply::Stall:
              res.set_content_provider(
                  body.size(), "application/octet-stream",
                  [this, body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    const std::size_t half = body.size() / 2;
                    if (offset == 0) {
                      ++stalled;
                      return sink.write(body.data(), half);
                    }
                    std::unique_lock lock(mutex_);
                    cv_.wait(lock, [&] { return go_; });
                    return !server.released() && sink.write(body.data() + offset, body.size() - offset);
                  });
              break;
            case Reply::RedirectToHttp:
              res.set_redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/plain");
              break;
          }
        });
  }

  // Lets every stalled reply go on.
  void resume() {
    {
      std::lock_guard lock(mutex_);
      go_ = true;
    }
    cv_.notify_all();
  }

  [[nodiscard]] std::size_t requests_for(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path ? 1 : 0;
    return n;
  }
  [[nodiscard]] net::Client client() const {
    net::ClientSettings settings;
    settings.ca_file = server.ca_file();
    return net::Client(settings);
  }

  std::atomic<int> stalled{0};
  net::testing::TestHttpsServer server;
};

}  // namespace cw::speech::testing
