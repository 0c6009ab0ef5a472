/*
 * Runs a local HTTPS server and a refusing HTTP proxy on loopback ports the system picks, so tests
 * need no fixed port or outside network. Each object binds its socket and starts its thread in the
 * constructor, then stops and joins that thread in the destructor. HTTPS requests pass through a
 * post-routing hook into a log guarded by a mutex, which also serves the wait for release. Setup
 * failures abort the program instead of being reported to the caller. The last function sets
 * environment variables around a callback and uses two of the proxies as its targets.
 */
#include "cw/net/test_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include <string>
#include "cw/core/process.hpp"

namespace cw::net::testing {
namespace {

struct Credentials {
  std::filesystem::path folder;
  std::filesystem::path cert;
  std::filesystem::path key;
};

// One key and certificate per test program, made with the openssl tool.
const Credentials& credentials() {
  // A function-local static is initialised once even when several threads arrive together, so
  // every server in the program shares one key pair and later calls skip the openssl run.
  static const Credentials made = [] {
    Credentials c;
    // mkdtemp overwrites the six X characters in place, so after the call this string holds the
    // real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "cw-https-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    c.folder = pattern;
    c.cert = c.folder / "cert.pem";
    c.key = c.folder / "key.pem";
    // The certificate is self-signed, and -nodes leaves the key unencrypted so it loads without a
    // passphrase. The subjectAltName entries are what clients match, so a test that uses another
    // host name fails verification.
    Command command(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout",
         c.key.string(), "-out", c.cert.string()});
    command.stdin_mode = Stdio::Null;
    command.stdout_mode = Stdio::Null;
    command.stderr_mode = Stdio::Null;
    auto child = Process::start(command);
    if (!child) std::abort();
    auto status = child->wait();
    if (!status || !status->success()) std::abort();
    return c;
  }();
  return made;
}

}  // namespace

std::string LoggedRequest::header(const std::string& lower_name) const {
  // Names are stored lower-cased, so "Content-Type" finds nothing while "content-type" does. A
  // missing header and an empty one both give an empty string.
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

TestHttpsServer::TestHttpsServer() {
  const auto& c = credentials();
  server_ = std::make_unique<httplib::SSLServer>(c.cert.c_str(), c.key.c_str());
  if (!server_->is_valid()) std::abort();
  // Logged before the reply goes out, so a client that has its reply finds
  // its request in the log.
  server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    LoggedRequest logged;
    logged.method = req.method;
    logged.path = req.target;
    logged.host = req.get_header_value("Host");
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      logged.headers.emplace(lower, value);
    }
    logged.body = req.body;
    logged.status = res.status;
    // The entry is built before the lock is taken, so handler threads hold the mutex only for the
    // append.
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(logged));
  });
  // Replies go out as they are written. With Nagle's rule left on, a small
  // write (a TLS 1.3 session ticket, a reply's head) waits for the client's
  // delayed acknowledgement, 40 ms on a random share of requests.
  server_->set_tcp_nodelay(true);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) std::abort();
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // The socket listens from bind on, so connections queue until the loop
  // accepts them. A stop before the loop runs would be lost (and the join
  // would wait for ever), so the loop is waited for.
  while (!server_->is_running()) std::this_thread::yield();
}

TestHttpsServer::~TestHttpsServer() {
  {
    // The flag is set under the mutex so that a waiter cannot test it, find it false and then miss
    // the notify before it sleeps. Release comes before stop and join because the join waits for
    // handlers still running.
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string TestHttpsServer::url(const std::string& path, const std::string& host) const {
  return "https://" + host + ":" + std::to_string(port_) + path;
}

const std::filesystem::path& TestHttpsServer::ca_file() const {
  // Being self-signed, the certificate the server presents is also the authority that clients
  // load.
  return credentials().cert;
}

const std::filesystem::path& TestHttpsServer::key_file() const {
  return credentials().key;
}

std::vector<LoggedRequest> TestHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void TestHttpsServer::clear_requests() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

void TestHttpsServer::wait_released(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The mutex is released while waiting, so other requests can still be logged. If release has
  // already happened, this returns at once.
  released_cv_.wait_for(lock, timeout, [this] { return released_.load(); });
}

RefusingProxy::RefusingProxy(std::string status_line) : status_line_(std::move(status_line)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks the system for a free one, which getsockname reads back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    std::abort();
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RefusingProxy::~RefusingProxy() {
  // Wakes the accept below, which then fails and ends the thread.
  ::shutdown(fd_, SHUT_RDWR);
  thread_.join();
  ::close(fd_);
}

void RefusingProxy::serve() {
  for (;;) {
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string head;
    char buffer[512];
    // The request head may arrive in several reads, so the search covers all the text gathered so
    // far. End of input or an error ends the loop early, and the reply is still attempted.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    // A plain "GET " request gets the same reply but is not counted.
    if (head.starts_with("CONNECT ")) ++connects_;
    const std::string reply = status_line_ + "\r\nContent-Length: 0\r\n\r\n";
    (void)!::write(client, reply.data(), reply.size());
    ::close(client);
  }
}

void for_each_failing_proxy(
    const std::function<void(const std::string& proxy, std::string_view kind)>& call) {
  const char* const names[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                               "ALL_PROXY",   "no_proxy",    "NO_PROXY"};
  // An empty optional marks a variable that was unset, which the restore keeps apart from one set
  // to an empty string.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const char* name : names) {
    const char* value = std::getenv(name);
    saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    ::unsetenv(name);
  }
  {
    // The proxies live in this inner block, so they keep listening through every call and are gone
    // before the environment is restored.
    RefusingProxy needs_login("HTTP/1.1 407 Proxy Authentication Required");
    RefusingProxy bad_gateway("HTTP/1.1 502 Bad Gateway");
    // The third address never closes its bracket, so it cannot be parsed. The fourth uses the
    // reserved .invalid domain, which does not resolve.
    const std::pair<std::string, std::string_view> rows[] = {
        {needs_login.url(), "Provided proxy credentials are incorrect"},
        {bad_gateway.url(), "Proxy failed to connect"},
        {"http://[::1", "Malformed proxy"},
        {"http://proxy.invalid:8080", "Proxy failed to connect"},
    };
    for (const auto& [proxy, kind] : rows) {
      ::setenv("https_proxy", proxy.c_str(), 1);
      call(proxy, kind);
    }
  }
  for (const auto& [name, value] : saved) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

}  // namespace cw::net::testing
