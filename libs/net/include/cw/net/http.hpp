// The HTTP client every online feature shares, over libcurl.
//
// One `Client` call makes one request and follows redirects itself, so that
// each hop is checked: only the schemes the settings allow, at most
// `max_redirects` in a row, headers marked private (cookies, tokens) go
// only to the origin of the first URL, never to another host that a
// redirect names, and neither does a request's body: a redirect that would
// send it elsewhere ends the call (RedirectRefused). TLS peers are always verified; tests trust their own
// server through `ca_file`, never by turning verification off.
//
// Threads: a `Client` holds only its settings; any thread may call it, and
// each call uses a libcurl handle of its own. The body callbacks run on the
// calling thread. A stop of the job's Progress ends a transfer under way
// within about a second, also while the peer sends nothing; so does a
// request's deadline.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cw/core/error_head.hpp"
#include "cw/core/progress.hpp"

namespace cw::net {

// Connections (and TLS sessions) kept open between requests of the clients
// that share it, so that many small requests to one host do not each pay for
// a new connection. Any thread; shared through a shared_ptr.
class ConnectionPool {
 public:
  ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool();
  [[nodiscard]] void* handle() const { return share_; }

 private:
  struct Locks;
  void* share_ = nullptr;
  std::unique_ptr<Locks> locks_;
};

struct ClientSettings {
  // Longest wait for a connection (TCP and TLS), in seconds.
  long connect_timeout_s = 15;
  // A transfer that moves no byte for this long fails (the read time-out);
  // 0: no such limit (a request deadline bounds the call instead).
  long read_timeout_s = 60;
  long max_redirects = 5;
  // Empty: no User-Agent header at all.
  std::string user_agent = "Clipwright";
  // Certificates to trust instead of the system's store; empty for the system's.
  std::filesystem::path ca_file;
  // Only https URLs are requested, the first one and every redirect.
  bool https_only = true;
  // Reuse connections of earlier requests; none opens one per request.
  std::shared_ptr<ConnectionPool> pool;
};

// What every transport failure holds, whatever its kind.
struct TransportCause {
  // libcurl's own words (or the client's), for the log.
  std::string detail;
  // Set when the failure came while the body was being read (the reply's
  // status and headers had arrived): a read failure, not a missing reply.
  bool during_body = false;
  // The body ended before the length its "Content-Length" announced.
  bool cut_short = false;
  friend bool operator==(const TransportCause&, const TransportCause&) = default;
};

// A kind's short name as a template argument.
template <std::size_t N>
struct KindName {
  constexpr KindName(const char (&name)[N]) {  // implicit: a literal names the kind
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  char text[N];
};

// Why no reply came: one case for each kind of failure, each with the short
// name that messages carry (kind_name()). Plain value; any thread.
struct TransportErrorCases {
  // What every case holds.
  using Cause = TransportCause;
  // A case: the cause under its kind's short name.
  template <KindName Name>
  struct Kind : Cause {
    static constexpr std::string_view name{Name.text, sizeof(Name.text) - 1};
  };
  using DnsFailed = Kind<"Dns Failed">;
  using ConnectionFailed = Kind<"Connection Failed">;
  using NetworkError = Kind<"Network Error">;
  using TooManyRedirects = Kind<"Too Many Redirects">;
  // A redirect would have carried the request's body to another origin.
  using RedirectRefused = Kind<"Redirected to another host">;
  using BadStatus = Kind<"Bad Status">;
  using BadHeader = Kind<"Bad Header">;
  using BadUrl = Kind<"Bad URL">;
  using UnknownScheme = Kind<"Unknown Scheme">;
  using Cancelled = Kind<"Cancelled">;
  // The request's deadline passed.
  using TimedOut = Kind<"Timed Out">;
  // The body (or its announced length) is over the request's limit.
  using TooLarge = Kind<"Too Large">;
  // The proxy named by the environment (https_proxy, all_proxy, ...) does not parse.
  using MalformedProxy = Kind<"Malformed proxy">;
  // The proxy could not be found or reached, or refused the tunnel.
  using ProxyConnect = Kind<"Proxy failed to connect">;
  // The proxy answered 407.
  using ProxyAuth = Kind<"Provided proxy credentials are incorrect">;

  using Case = std::variant<DnsFailed, ConnectionFailed, NetworkError, TooManyRedirects, RedirectRefused,
                            BadStatus, BadHeader, BadUrl, UnknownScheme, Cancelled, TimedOut, TooLarge,
                            MalformedProxy, ProxyConnect, ProxyAuth>;
};

struct TransportError : ErrorHead<TransportErrorCases> {
  using ErrorHead::ErrorHead;

  // A case with only its detail.
  template <typename C>
  static TransportError make(std::string detail) {
    C c;
    c.detail = std::move(detail);
    return c;
  }
  static TransportError bad_url(std::string detail) { return make<BadUrl>(std::move(detail)); }
  static TransportError unknown_scheme(std::string detail) { return make<UnknownScheme>(std::move(detail)); }
  static TransportError network_error(std::string detail) { return make<NetworkError>(std::move(detail)); }
  static TransportError bad_header(std::string detail) { return make<BadHeader>(std::move(detail)); }
  static TransportError too_many_redirects(std::string detail) {
    return make<TooManyRedirects>(std::move(detail));
  }
  static TransportError timed_out(std::string detail) { return make<TimedOut>(std::move(detail)); }
  static TransportError too_large(std::string detail) { return make<TooLarge>(std::move(detail)); }
  // The case a libcurl result code stands for, holding `cause`; public for
  // the failure table's test.
  static TransportError of_curl_code(int curl_code, Cause cause);
  static TransportError of_curl_code(int curl_code);

  // "Dns Failed", "Connection Failed", "Network Error", "Too Many Redirects",
  // "Redirected to another host", "Bad Status", "Bad Header", "Bad URL", "Unknown Scheme", "Cancelled",
  // "Timed Out", "Too Large", "Malformed proxy", "Proxy failed to connect",
  // "Provided proxy credentials are incorrect".
  [[nodiscard]] std::string_view kind_name() const;
  // "{kind name}: {detail}", or the kind name alone without a detail.
  [[nodiscard]] std::string to_string() const;
  [[nodiscard]] const Cause& cause() const;

  friend bool operator==(const TransportError&, const TransportError&) = default;
};

template <typename T>
using Result = std::expected<T, TransportError>;

struct Header {
  std::string name;
  std::string value;
  // Sent only to the origin (scheme, host and port) of the request's URL.
  bool private_to_origin = false;
};

// A request body read piece by piece: a file too large to hold, say.
struct BodySource {
  // Exactly this many bytes are sent, announced in "Content-Length" (never chunked).
  std::uint64_t length = 0;
  // Fills the start of the buffer with the next bytes and gives how many;
  // 0 only once `length` bytes were given. An error text ends the request
  // (NetworkError with that text). Called on the calling thread.
  std::function<std::expected<std::size_t, std::string>(std::span<std::byte>)> read;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  // The body of a POST; none sends an empty body.
  std::optional<std::string> body;

  // Limits of the whole call, redirects included; 0 is no limit.
  // A final reply whose body, or whose announced length, is longer fails with TooLarge.
  std::uint64_t max_body_bytes = 0;
  // The call fails with TimedOut once it has taken longer than this, plus
  // the time the body's length (announced, else received so far) takes at
  // min_bytes_per_s: a peer that trickles bytes cannot hold a call for good.
  std::chrono::milliseconds deadline{0};
  std::uint64_t min_bytes_per_s = 0;

  // A streamed body instead, sent with `method` (a PUT, say). Such a request
  // follows no redirect: its body cannot be read twice, so a 3xx reply is
  // the answer.
  std::optional<BodySource> upload{};
};

struct ResponseHead {
  long status = 0;
  // The URL that gave this reply (after redirects).
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // The first header of that name, compared without regard to ASCII case.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
  // The "Content-Length" in bytes; none when absent. A reply whose lengths
  // disagree or do not read as numbers never gets this far (BadHeader).
  [[nodiscard]] std::optional<std::uint64_t> content_length() const;
};

struct Response {
  ResponseHead head;
  std::string body;
};

// What a body consumer tells the transfer.
enum class BodyAction { Continue, Stop };

// Called once with the final reply's status and headers before any body
// byte; returning Stop ends the transfer without reading the body (the call
// then succeeds).
using HeadHandler = std::function<BodyAction(const ResponseHead&)>;
// Called with each piece of the body as it arrives; Stop ends the transfer.
using BodyHandler = std::function<BodyAction(std::span<const std::byte>)>;

// A URL taken apart by libcurl's parser. Refuses control characters and
// white space anywhere in the text, so no header ever carries CR or LF.
struct ParsedUrl {
  std::string scheme;                        // lower case
  std::string host;                          // lower case
  std::string port;                          // empty when none was given
  [[nodiscard]] std::string origin() const;  // "https://host:port" with the default port filled in
};
std::optional<ParsedUrl> parse_url(std::string_view url);

// Whether `url` is an https address on exactly the origin (host and port) of
// `origin`, with no user part before its host and a path ("/…") after it:
// the test of an address a server hands out for one host of ours.
bool is_https_address_on(std::string_view url, std::string_view origin);

// `reference` resolved against `base` (RFC 3986), or none when either does not parse.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

class Client {
 public:
  explicit Client(ClientSettings settings = {});

  // The whole reply in memory. A status of 400 or more is a reply like any
  // other; only a missing reply is an error. The job's stop ends the call
  // with Cancelled; nothing is reported to its progress.
  [[nodiscard]] Result<Response> send(const Request& request, const Progress& job = {}) const;

  // Streams the final reply's body into `on_body` after `on_head`.
  [[nodiscard]] Result<ResponseHead> stream(const Request& request, const HeadHandler& on_head,
                                            const BodyHandler& on_body, const Progress& job = {}) const;

  [[nodiscard]] const ClientSettings& settings() const { return settings_; }

 private:
  Result<ResponseHead> transfer(const Request& request, const HeadHandler& on_head,
                                const BodyHandler& on_body, const std::stop_token& stop) const;
  ClientSettings settings_;
};

}  // namespace cw::net
