// A TLS peer on 127.0.0.1 for one connection, for what an HTTP server
// library hides: the request's head as its bytes came (header order), and a
// connection reset in the middle of a body. It uses the loopback server's
// certificate, which the clients under test already trust.
#pragma once

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "cw/net/test_server.hpp"

namespace cw::services::testing {

class OneRequestTlsPeer {
 public:
  // Reads the head, then answers `reply`; with `cut_after`, reads that many
  // body bytes instead and resets the connection.
  OneRequestTlsPeer(const net::testing::TestHttpsServer& credentials, std::string reply,
                    std::optional<std::size_t> cut_after = std::nullopt)
      : reply_(std::move(reply)), cut_after_(cut_after) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (SSL_CTX_use_certificate_file(ctx_, credentials.ca_file().c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, credentials.key_file().c_str(), SSL_FILETYPE_PEM) != 1)
      std::abort();
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  OneRequestTlsPeer(const OneRequestTlsPeer&) = delete;
  OneRequestTlsPeer& operator=(const OneRequestTlsPeer&) = delete;
  ~OneRequestTlsPeer() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes an accept that never came
    join();
    ::close(listener_);
    SSL_CTX_free(ctx_);
  }

  [[nodiscard]] std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The request's head (without the blank line), once the peer is done.
  const std::string& head() {
    join();
    return head_;
  }

 private:
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  void serve() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, client);
    if (SSL_accept(ssl) == 1) {
      std::string bytes;
      char buffer[16384];
      std::size_t end = std::string::npos;
      while ((end = bytes.find("\r\n\r\n")) == std::string::npos ||
             (cut_after_ && bytes.size() < end + 4 + *cut_after_)) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
      }
      head_ = bytes.substr(0, end);
      if (cut_after_) {
        // A reset, not an orderly close: the client sees the connection cut.
        linger hard{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      } else {
        SSL_write(ssl, reply_.data(), static_cast<int>(reply_.size()));
        SSL_shutdown(ssl);
      }
    }
    SSL_free(ssl);
    ::close(client);
  }

  std::string reply_;
  std::optional<std::size_t> cut_after_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::string head_;
  std::thread thread_;
};

}  // namespace cw::services::testing
