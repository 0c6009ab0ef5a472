// An HTTPS server on 127.0.0.1 for tests of the HTTP client and what is
// built on it: a certificate for 127.0.0.1 and localhost made at start,
// which clients trust through ClientSettings::ca_file, and a log of every
// request it answered.
//
// Handlers are cpp-httplib's and run on the server's own threads. The server
// stops (and waits for its handlers) when the object goes; a handler that
// waits for something must also wake on released().
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cw::net::testing {

struct LoggedRequest {
  std::string method;
  std::string path;                                 // with its query
  std::string host;                                 // the Host header
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  int status = 0;
  [[nodiscard]] std::string header(const std::string& lower_name) const;
};

class TestHttpsServer {
 public:
  TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;
  ~TestHttpsServer();

  httplib::SSLServer& server() { return *server_; }
  [[nodiscard]] int port() const { return port_; }
  // "https://<host>:<port><path>"
  [[nodiscard]] std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
  [[nodiscard]] const std::filesystem::path& ca_file() const;
  // The certificate's private key, for a test's own TLS peer.
  [[nodiscard]] const std::filesystem::path& key_file() const;

  [[nodiscard]] std::vector<LoggedRequest> requests() const;
  void clear_requests();

  // Set when the server is going: handlers that wait should return.
  [[nodiscard]] bool released() const { return released_.load(); }
  // Waits until released() or the timeout; for handlers that stall on purpose.
  void wait_released(std::chrono::milliseconds timeout);

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  std::atomic<bool> released_{false};
  std::vector<LoggedRequest> log_;
};

// An HTTP proxy on 127.0.0.1 that answers every request (a CONNECT, say)
// with `status_line` and closes the connection; for the proxy failures.
// Point a client at it through https_proxy (url()).
class RefusingProxy {
 public:
  explicit RefusingProxy(std::string status_line);
  RefusingProxy(const RefusingProxy&) = delete;
  RefusingProxy& operator=(const RefusingProxy&) = delete;
  ~RefusingProxy();
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // How many CONNECT requests it answered.
  [[nodiscard]] int connects() const { return connects_; }

 private:
  void serve();
  std::string status_line_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> connects_{0};
  std::thread thread_;
};

// Calls `call` with https_proxy naming each failing proxy in turn (one that
// answers 407, one that answers 502, a setting that does not parse, a host
// that does not resolve) and the kind name a client reports for it; the
// environment's other proxy variables are cleared meanwhile and everything
// is put back afterwards. Not while other threads read the environment.
void for_each_failing_proxy(const std::function<void(const std::string& proxy, std::string_view kind)>& call);

}  // namespace cw::net::testing
