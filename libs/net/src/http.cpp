/*
 * Runs HTTP requests over a libcurl that is loaded on first use. send() and stream() both end in
 * transfer(), which loops over the hops: each hop gets a new easy handle and a new Transfer, and
 * this loop, not libcurl, decides whether a redirect is followed. While curl_easy_perform() runs,
 * the callbacks fill that Transfer with headers, counts and the reason for an early end.
 * transfer() then reads its flags in a fixed order, because libcurl's result code alone does not
 * tell a wanted stop from a failure. The URL helpers supply the origins by which private headers
 * and bodies are held back.
 */
#include "cw/net/http.hpp"

// The calls go through the table below, not through curl's checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <stop_token>
#include <variant>

#include "cw/core/library_table.hpp"

namespace cw::net {
namespace {

// libcurl is opened at the first use, not with the program: it pulls in some
// thirty libraries (TLS, Kerberos, LDAP, SSH...) that a start without network
// work does not need, and opened local they stay out of the program's scope.
// Its entry points below shadow the global ones, and fail as libcurl does
// without memory while it does not load.
struct CurlLib {
  // open_curl() fills all of these entries or leaves all of them null, so one entry that is not
  // null vouches for the rest.
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_share_init) share_init = nullptr;
  decltype(&::curl_share_setopt) share_setopt = nullptr;
  decltype(&::curl_share_cleanup) share_cleanup = nullptr;
};

CurlLib open_curl() {
  CurlLib lib;
  LibraryTable table("libcurl.so.4");
  const auto get = [&](auto*& entry, const char* name) { table.get(entry, name); };
  get(lib.global_init, "curl_global_init");
  get(lib.url, "curl_url");
  get(lib.url_cleanup, "curl_url_cleanup");
  get(lib.url_get, "curl_url_get");
  get(lib.url_set, "curl_url_set");
  get(lib.free, "curl_free");
  get(lib.easy_init, "curl_easy_init");
  get(lib.easy_cleanup, "curl_easy_cleanup");
  get(lib.easy_setopt, "curl_easy_setopt");
  get(lib.easy_getinfo, "curl_easy_getinfo");
  get(lib.easy_perform, "curl_easy_perform");
  get(lib.easy_strerror, "curl_easy_strerror");
  get(lib.slist_append, "curl_slist_append");
  get(lib.slist_free_all, "curl_slist_free_all");
  get(lib.share_init, "curl_share_init");
  get(lib.share_setopt, "curl_share_setopt");
  get(lib.share_cleanup, "curl_share_cleanup");
  // All or nothing: a libcurl without one of them is not used.
  return table.complete() ? lib : CurlLib{};
}

const CurlLib& curl_lib() {
  // Initialised once, also when several threads come first together. A failed load is kept too:
  // later calls see the empty table and do not try again.
  static const CurlLib lib = open_curl();
  return lib;
}

// Called qualified: an unqualified call would find libcurl's own by its arguments.
namespace lib {

CURLcode curl_global_init(long flags) {
  // The functions that start something test their entry and report failure when the library is
  // absent. Those that take a handle need no such test, since a handle that is not null can only
  // have come from a loaded library.
  return curl_lib().global_init ? curl_lib().global_init(flags) : CURLE_FAILED_INIT;
}
CURLU* curl_url() {
  return curl_lib().url ? curl_lib().url() : nullptr;
}
void curl_url_cleanup(CURLU* url) {
  if (url != nullptr) curl_lib().url_cleanup(url);
}
CURLUcode curl_url_get(const CURLU* url, CURLUPart part, char** out, unsigned flags) {
  // With a null handle this reports an error and leaves `out` alone, so UrlHandle::get() gives
  // none when no handle could be made.
  return url != nullptr ? curl_lib().url_get(const_cast<CURLU*>(url), part, out, flags)
                        : CURLUE_OUT_OF_MEMORY;
}
CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned flags) {
  return url != nullptr ? curl_lib().url_set(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}
void curl_free(void* p) {
  if (p != nullptr) curl_lib().free(p);
}
CURL* curl_easy_init() {
  return curl_lib().easy_init ? curl_lib().easy_init() : nullptr;
}
void curl_easy_cleanup(CURL* c) {
  curl_lib().easy_cleanup(c);
}
template <typename T>
CURLcode curl_easy_setopt(CURL* c, CURLoption option, T value) {
  // libcurl's function is variadic, so the value arrives with exactly the type the caller gave it.
  // Numeric options therefore need a long (1L, not 1), and the _LARGE ones a curl_off_t; an int
  // would be read with the wrong width where the sizes differ.
  return curl_lib().easy_setopt(c, option, value);
}
template <typename T>
CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, T out) {
  return curl_lib().easy_getinfo(c, info, out);
}
CURLcode curl_easy_perform(CURL* c) {
  return curl_lib().easy_perform(c);
}
const char* curl_easy_strerror(CURLcode code) {
  return curl_lib().easy_strerror(code);
}
curl_slist* curl_slist_append(curl_slist* list, const char* line) {
  return curl_lib().slist_append ? curl_lib().slist_append(list, line) : nullptr;
}
void curl_slist_free_all(curl_slist* list) {
  if (list != nullptr) curl_lib().slist_free_all(list);
}
CURLSH* curl_share_init() {
  return curl_lib().share_init ? curl_lib().share_init() : nullptr;
}
template <typename T>
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, T value) {
  return curl_lib().share_setopt(share, option, value);
}
void curl_share_cleanup(CURLSH* share) {
  curl_lib().share_cleanup(share);
}

}  // namespace lib

void global_init() {
  // Reached from every Client and ConnectionPool constructor, on whatever thread; the flag lets
  // the first one do the set-up while the others wait for it.
  static std::once_flag once;
  std::call_once(once, [] { lib::curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only A to Z are folded, whatever the locale: 'A' (65) becomes 'a' (97), and bytes
           // outside ASCII must match exactly.
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

bool has_control_or_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would count
    // as control characters.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
  });
}

struct UrlHandle {
  // Null when libcurl does not load or has no memory. Callers test it before they set a URL.
  CURLU* url = lib::curl_url();
  UrlHandle() = default;
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;
  ~UrlHandle() { lib::curl_url_cleanup(url); }

  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (lib::curl_url_get(url, part, &out, flags) != CURLUE_OK) return std::nullopt;
    // libcurl allocated the text, so it is copied and then released with libcurl's own function.
    std::string text(out);
    lib::curl_free(out);
    return text;
  }
};

std::string lower_ascii(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// The value of every "Content-Length" header (each may list several, joined
// by ","): all must be the same number. Absent: none; disagreeing or not a
// number: an error.
std::expected<std::optional<std::uint64_t>, std::monostate> content_length_of(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  // Kept across all headers, so two separate lines are compared just like two items of one line.
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : headers) {
    if (!ascii_iequal(name, "Content-Length")) continue;
    std::string_view rest = value;
    for (;;) {
      const auto comma = rest.find(',');
      // Without a comma the position is npos and substr() takes all that is left. "42, 42" gives
      // the items "42" and " 42", which agree on 42 once trimmed; "42, 43" is an error.
      auto item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      std::uint64_t n = 0;
      const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
      // The whole item must be digits: "12x" stops before its end, "-1" and "+1" do not start with
      // a digit, and a number over 64 bits sets ec. An empty item, as after the comma in "42,", is
      // refused as well.
      if (item.empty() || ec != std::errc() || end != item.data() + item.size()) {
        return std::unexpected(std::monostate{});
      }
      if (length && *length != n) return std::unexpected(std::monostate{});
      length = n;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return length;
}

bool is_redirect(long status) {
  // Other 3xx replies, such as 304, are not followed and reach the caller as the answer.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

using Clock = std::chrono::steady_clock;

// State of one hop, shared with libcurl's callbacks.
struct Transfer {
  // The pointers are borrowed from the running transfer() call. The flags below start afresh with
  // each hop, so nothing of a redirect's reply leaks into the next one.
  const HeadHandler* on_head = nullptr;
  const BodyHandler* on_body = nullptr;
  const std::stop_token* stop = nullptr;
  const Request* request = nullptr;
  Clock::time_point started;  // of the whole call
  CURL* curl = nullptr;
  ResponseHead head;
  std::uint64_t announced = 0;  // the final reply's Content-Length, 0 when none
  std::uint64_t received = 0;   // body bytes of the final reply
  bool head_done = false;       // the final reply's head was handed on
  bool redirecting = false;     // this hop's reply is a redirect: its body is dropped
  bool stopped = false;         // a handler asked to stop
  bool head_seen = false;       // a status line arrived
  bool bad_length = false;      // the reply's lengths disagree
  bool too_large = false;
  bool timed_out = false;
  std::optional<std::string> read_error;  // the streamed body's reader failed

  [[nodiscard]] bool cancelled() const { return stop && stop->stop_requested(); }

  // Whether the call is past its deadline; then it is ended.
  bool past_deadline() {
    // A deadline of zero or less sets no limit, and min_bytes_per_s then has no effect either.
    if (request->deadline.count() <= 0) return false;
    auto allowed = std::chrono::duration<double>(request->deadline);
    if (request->min_bytes_per_s > 0) {
      // The allowance can grow while the body arrives. With a deadline of 10 s, 1000 bytes per
      // second and 50000 bytes announced, the call may take 10 + 50 = 60 s.
      const auto length = std::max(announced, received);
      allowed += std::chrono::duration<double>(static_cast<double>(length) /
                                               static_cast<double>(request->min_bytes_per_s));
    }
    // The flag stays set, because transfer() reads it later to report TimedOut instead of the code
    // that libcurl gives for an ended callback.
    if (Clock::now() - started > allowed) timed_out = true;
    return timed_out;
  }

  // Judges the reply once its headers are complete. The first piece of body triggers it, or
  // transfer() after a reply without a body; head_done keeps the second call from telling the
  // handler twice.
  void finish_head() {
    if (head_done) return;
    head_done = true;
    // The status comes from libcurl rather than from the status line, which on_header_line() only
    // uses as the mark of a new reply.
    lib::curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    // A streamed body cannot be sent again: its redirect is the answer.
    redirecting = !request->upload && is_redirect(head.status) && head.header("Location").has_value();
    // The handlers hear nothing of a redirect that is followed, and its lengths are not checked,
    // as its body is dropped anyway.
    if (redirecting) return;
    // Two lengths leave open where the body ends: such a reply is refused.
    const auto length = content_length_of(head.headers);
    if (!length) {
      // `stopped` makes on_body_bytes() end the transfer; the flag beside it keeps transfer() from
      // taking that end for a success.
      bad_length = stopped = true;
      return;
    }
    announced = length->value_or(0);
    // Refused on the announcement alone, before a byte is handed on. A body without an announced
    // length is caught by the count in on_body_bytes().
    if (request->max_body_bytes > 0 && announced > request->max_body_bytes) {
      too_large = stopped = true;
      return;
    }
    // send() passes an empty handler, so the function is tested before it is called.
    if (on_head && *on_head && (*on_head)(head) == BodyAction::Stop) stopped = true;
  }
};

// Called by libcurl with one header line at a time, which is not null-terminated. Any return other
// than the full size would end the transfer as a write error.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new reply (after "100 Continue", say): its headers replace the old.
    t.head.headers.clear();
    // Lets transfer() tell a time-out before any reply from one in the middle of it.
    t.head_seen = true;
    return size * count;
  }
  // Split at the first colon, so a value with colons of its own, such as an absolute Location,
  // stays whole. The blank line that ends the headers has no colon and is skipped.
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    t.head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * count;
}

// Returning less than the given size makes libcurl end the transfer with CURLE_WRITE_ERROR; the
// flags in Transfer say why it was done.
std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const auto bytes = size * count;
  // Must come first: it decides whether this body is wanted, dropped or refused.
  t.finish_head();
  if (t.stopped) return 0;
  // Reported as taken, so that libcurl reads the redirect's reply to its end and does not fail the
  // hop.
  if (t.redirecting) return bytes;
  // Tested before the piece is counted or handed on. With a limit of 100 and 90 received, a piece
  // of 10 passes, while one of 20 ends the call and the handler sees none of it.
  if (t.request->max_body_bytes > 0 && t.received + bytes > t.request->max_body_bytes) {
    t.too_large = t.stopped = true;
    return 0;
  }
  t.received += bytes;
  // Checked here as well as in on_progress(), after the count, so that the new bytes already add
  // to the allowed time.
  if (t.past_deadline()) return 0;
  if (t.on_body && *t.on_body &&
      (*t.on_body)(std::span(reinterpret_cast<const std::byte*>(data), bytes)) == BodyAction::Stop) {
    t.stopped = true;
    return 0;
  }
  return bytes;
}

std::size_t on_upload_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  // The abort surfaces as CURLE_ABORTED_BY_CALLBACK for a stop, a deadline and a failed reader
  // alike; transfer() tells them apart by the state of the Transfer.
  if (t.cancelled() || t.past_deadline()) return CURL_READFUNC_ABORT;
  const std::size_t room = size * count;
  auto n = t.request->upload->read(std::span(reinterpret_cast<std::byte*>(data), room));
  // A count larger than the buffer is treated as a failed read, since libcurl may send no more
  // than `room` bytes from it.
  if (!n || *n > room) {
    t.read_error = n ? "the reader gave more than it was asked for" : n.error();
    return CURL_READFUNC_ABORT;
  }
  return *n;
}

// libcurl calls this about once a second even while nothing moves, which is what ends a silent
// transfer. The byte counts it passes are not used; any return but 0 aborts.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  return t.cancelled() || t.past_deadline() ? 1 : 0;
}

// A failure of the proxy rather than of the peer: libcurl words a proxy
// setting it cannot parse as "Unsupported proxy ...", and keeps the status
// of a CONNECT the proxy refused.
std::optional<TransportError> proxy_failure(CURL* c, CURLcode code, std::string_view message,
                                            const TransportError::Cause& cause) {
  // The result code is shared with ordinary failures to resolve or connect, so only the message
  // tells a setting that does not parse.
  if ((code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT) &&
      message.starts_with("Unsupported proxy"))
    return TransportError::MalformedProxy{cause};
  // Stays 0 when no CONNECT was answered, as without a proxy. A 2xx means that the tunnel stood
  // and the failure lies beyond it; 502, say, gives ProxyConnect.
  long connect_status = 0;
  lib::curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connect_status);
  if (connect_status == 407) return TransportError::ProxyAuth{cause};
  if (connect_status != 0 && (connect_status < 200 || connect_status >= 300))
    return TransportError::ProxyConnect{cause};
  return std::nullopt;
}

struct EasyDeleter {
  void operator()(CURL* c) const { lib::curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { lib::curl_slist_free_all(l); }
};

}  // namespace

struct ConnectionPool::Locks {
  // One mutex for each kind of shared data, indexed by libcurl's own number for it.
  std::mutex mutexes[CURL_LOCK_DATA_LAST];
};

ConnectionPool::ConnectionPool() : locks_(std::make_unique<Locks>()) {
  global_init();
  CURLSH* share = lib::curl_share_init();
  share_ = share;
  // Without a share the pool stays usable but empty: transfer() sees a null handle and makes its
  // requests unshared.
  if (!share) return;
  // The locks live on the heap and the pool cannot be copied, so this address holds for as long as
  // the share does.
  lib::curl_share_setopt(share, CURLSHOPT_USERDATA, locks_.get());
  // The unary plus turns the lambda into a plain function pointer; a closure object cannot go
  // through libcurl's variadic call. The access mode is ignored, so readers exclude each other
  // too.
  lib::curl_share_setopt(
      share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Locks*>(user)->mutexes[data].lock();
      });
  lib::curl_share_setopt(
      share, CURLSHOPT_UNLOCKFUNC,
      +[](CURL*, curl_lock_data data, void* user) { static_cast<Locks*>(user)->mutexes[data].unlock(); });
  lib::curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  lib::curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  lib::curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

ConnectionPool::~ConnectionPool() {
  // Runs before the members are destroyed, as it must: libcurl still takes the locks while it
  // cleans up the share.
  if (share_) lib::curl_share_cleanup(static_cast<CURLSH*>(share_));
}

std::string_view TransportError::kind_name() const {
  // `c` is a reference to const, so its type is decayed to the case itself before the static name
  // is looked up.
  return std::visit([](const auto& c) { return std::decay_t<decltype(c)>::name; }, value);
}

std::string TransportError::to_string() const {
  const auto& detail = cause().detail;
  return detail.empty() ? std::string(kind_name()) : std::string(kind_name()) + ": " + detail;
}

const TransportError::Cause& TransportError::cause() const {
  // Each case derives from Cause, so one lambda serves them all. The reference points into this
  // error and lasts no longer than the case it holds.
  return std::visit([](const Cause& c) -> const Cause& { return c; }, value);
}

TransportError TransportError::of_curl_code(int curl_code) {
  return of_curl_code(curl_code, Cause{});
}

TransportError TransportError::of_curl_code(int curl_code, Cause cause) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return DnsFailed{std::move(cause)};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ProxyConnect{std::move(cause)};
    case CURLE_COULDNT_CONNECT:
    // A failed TLS handshake, a certificate that does not verify and an unusable certificate file
    // count as no connection.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return ConnectionFailed{std::move(cause)};
    case CURLE_TOO_MANY_REDIRECTS:
      return TooManyRedirects{std::move(cause)};
    case CURLE_URL_MALFORMAT:
      return BadUrl{std::move(cause)};
    case CURLE_UNSUPPORTED_PROTOCOL:
      return UnknownScheme{std::move(cause)};
    case CURLE_WEIRD_SERVER_REPLY:
      return BadStatus{std::move(cause)};
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
      return BadHeader{std::move(cause)};
    case CURLE_ABORTED_BY_CALLBACK:
      return Cancelled{std::move(cause)};
    // Takes in CURLE_OPERATION_TIMEDOUT too, though transfer() turns that into ConnectionFailed
    // beforehand when no status line had come.
    default:
      return NetworkError{std::move(cause)};
  }
}

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The view points into `headers`, so it must not outlive this head or a change to its list.
    if (ascii_iequal(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
  // Lengths that conflict read as none here, the same as an absent header.
  return content_length_of(headers).value_or(std::nullopt);
}

std::string ParsedUrl::origin() const {
  std::string p = port;
  // Filling in the default makes origins comparable as text: https without a port equals https
  // with 443 written out. A scheme other than these two gets no port unless one was given.
  if (p.empty()) p = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
  return scheme + "://" + host + (p.empty() ? "" : ":" + p);
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
  if (url.empty() || has_control_or_space(url)) return std::nullopt;
  UrlHandle h;
  // The copy supplies the terminating null that libcurl needs, and the check above has already
  // refused a null inside the text that would cut it short. With no flags set, libcurl guesses no
  // scheme, so a bare host name is refused.
  if (!h.url || lib::curl_url_set(h.url, CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = h.get(CURLUPART_SCHEME);
  auto host = h.get(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  ParsedUrl parsed;
  parsed.scheme = lower_ascii(*scheme);
  parsed.host = lower_ascii(*host);
  parsed.port = h.get(CURLUPART_PORT).value_or("");
  return parsed;
}

bool is_https_address_on(std::string_view url, std::string_view origin) {
  // Both texts go through the same parser, so the host's letter case or a written-out default port
  // makes no difference. As origins include the scheme, `origin` must be https as well.
  const auto parsed = parse_url(url);
  const auto expected = parse_url(origin);
  if (!parsed || !expected || parsed->scheme != "https" || parsed->origin() != expected->origin())
    return false;
  const std::size_t host_at = url.find("://") + 3;
  const std::string_view authority = url.substr(host_at, url.find_first_of("/?#", host_at) - host_at);
  return authority.find('@') == std::string_view::npos && url.size() > host_at + authority.size() &&
         url[host_at + authority.size()] == '/';
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  if (has_control_or_space(base) || has_control_or_space(reference)) return std::nullopt;
  UrlHandle h;
  // Setting a URL on a handle that already holds one resolves the new text against it, so the base
  // must go first. For the base path /a/b, the reference "c" gives /a/c, and an absolute reference
  // replaces the base.
  if (!h.url || lib::curl_url_set(h.url, CURLUPART_URL, std::string(base).c_str(), 0) != CURLUE_OK ||
      lib::curl_url_set(h.url, CURLUPART_URL, std::string(reference).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return h.get(CURLUPART_URL);
}

Client::Client(ClientSettings settings) : settings_(std::move(settings)) {
  global_init();
}

namespace {

// Keeps the pieces in a local string while `run` is under way. On an error the part already
// received is discarded with it; the size is bounded only by the request's max_body_bytes.
Result<Response> collect(const std::function<Result<ResponseHead>(const BodyHandler&)>& run) {
  std::string body;
  auto head = run([&](std::span<const std::byte> bytes) {
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return BodyAction::Continue;
  });
  if (!head) return std::unexpected(head.error());
  return Response{std::move(*head), std::move(body)};
}

}  // namespace

Result<Response> Client::send(const Request& request, const Progress& job) const {
  return collect([&](const BodyHandler& on_body) { return stream(request, {}, on_body, job); });
}

Result<ResponseHead> Client::stream(const Request& request, const HeadHandler& on_head,
                                    const BodyHandler& on_body, const Progress& job) const {
  return transfer(request, on_head, on_body, job.stop_token());
}

Result<ResponseHead> Client::transfer(const Request& request, const HeadHandler& on_head,
                                      const BodyHandler& on_body, const std::stop_token& stop) const {
  // Taken once, before the loop, so that the deadline covers the redirects together rather than
  // each hop anew.
  const auto started = Clock::now();
  auto first = parse_url(request.url);
  if (!first) return std::unexpected(TransportError::bad_url("unusable URL"));
  const std::string first_origin = first->origin();

  std::string url = request.url;
  // Working copies, because a redirect may change the method and drop the body while `request`
  // stays as the caller gave it.
  std::string method = request.method;
  std::optional<std::string> body = request.body;
  for (long hop = 0;; ++hop) {
    auto parsed = parse_url(url);
    if (!parsed) return std::unexpected(TransportError::bad_url("unusable URL"));
    // Inside the loop, so a redirect's target passes the same test as the first URL. Plain http
    // needs https_only to be off, and other schemes are refused either way.
    if (parsed->scheme != "https" && (settings_.https_only || parsed->scheme != "http")) {
      return std::unexpected(TransportError::unknown_scheme("scheme " + parsed->scheme + " not allowed"));
    }
    // Compared with the first origin, not with the previous hop: a chain that leaves and comes
    // back gets the private headers again on its return.
    const bool same_origin = parsed->origin() == first_origin;

    // A new handle for each hop, so no option such as POST carries over from the one before.
    std::unique_ptr<CURL, EasyDeleter> curl(lib::curl_easy_init());
    if (!curl)
      return std::unexpected(TransportError::network_error(
          curl_lib().easy_init ? "no HTTP handle" : "libcurl.so.4 does not load"));
    CURL* c = curl.get();
    Transfer t;
    t.on_head = &on_head;
    t.on_body = &on_body;
    t.stop = &stop;
    t.request = &request;
    t.started = started;
    t.curl = c;

    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto add_header = [&](const std::string& line) {
      // Appending returns the head of the list, which may be new, so ownership is released for the
      // call and taken back from its result.
      headers.reset(lib::curl_slist_append(headers.release(), line.c_str()));
    };
    for (const auto& h : request.headers) {
      if (h.private_to_origin && !same_origin) continue;
      // Refused before anything is sent: a line break in a value would start a header of its own.
      // Spaces are allowed in values but not in names.
      if (has_control_or_space(h.name) || h.value.find_first_of("\r\n") != std::string::npos) {
        return std::unexpected(TransportError::bad_header("header holds a line break"));
      }
      add_header(h.name + ": " + h.value);
    }
    // libcurl would otherwise ask for "100 Continue" before larger bodies,
    // and give a POST a form content type of its own.
    add_header("Expect:");
    const bool typed = std::any_of(request.headers.begin(), request.headers.end(),
                                   [](const Header& h) { return ascii_iequal(h.name, "Content-Type"); });
    // A name with nothing after the colon tells libcurl to leave that header out.
    if (!typed) add_header("Content-Type:");

    lib::curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    if (settings_.pool && settings_.pool->handle())
      lib::curl_easy_setopt(c, CURLOPT_SHARE, settings_.pool->handle());
    // Holds libcurl itself to the schemes that were checked above.
    lib::curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, settings_.https_only ? "https" : "http,https");
    // libcurl must not follow redirects on its own, or the origin checks at the end of the loop
    // would be bypassed.
    lib::curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its time-outs, which does not work in a program with
    // several threads.
    lib::curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (!settings_.user_agent.empty())
      lib::curl_easy_setopt(c, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    char curl_message[CURL_ERROR_SIZE] = {};
    // Receives the detailed message that proxy_failure() examines; the generic text for the code
    // does not name the proxy setting.
    lib::curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curl_message);
    lib::curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings_.connect_timeout_s);
    // Together these form the read time-out: less than 1 byte per second over read_timeout_s
    // seconds fails, and a time of 0 turns the check off.
    lib::curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib::curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings_.read_timeout_s);
    lib::curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host of the URL, beyond being signed by a trusted
    // authority.
    lib::curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string ca = settings_.ca_file.string();
    if (!ca.empty()) lib::curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    lib::curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    lib::curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header_line);
    lib::curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    lib::curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body_bytes);
    lib::curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // The progress callback is off by default; without this line neither a stop nor the deadline
    // would be noticed while no data moves.
    lib::curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    lib::curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    lib::curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    if (request.upload) {
      lib::curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      lib::curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.upload->length));
      lib::curl_easy_setopt(c, CURLOPT_READFUNCTION, &on_upload_bytes);
      lib::curl_easy_setopt(c, CURLOPT_READDATA, &t);
      // The upload option already makes the request a PUT; another method only replaces the word
      // in the request line.
      if (method != "PUT") lib::curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "POST") {
      lib::curl_easy_setopt(c, CURLOPT_POST, 1L);
      // libcurl keeps this pointer and copies nothing, so `body` must not change until the
      // transfer ends. An empty string stands for no body, because a null pointer would make
      // libcurl ask a read callback for the data.
      lib::curl_easy_setopt(c, CURLOPT_POSTFIELDS, body ? body->data() : "");
      // The explicit size lets the body contain null bytes, at which libcurl would otherwise stop
      // counting.
      lib::curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
    } else if (method == "HEAD") {
      // A reply to HEAD may announce a length but brings no body; without this libcurl would wait
      // for one.
      lib::curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
      lib::curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // The callbacks run inside this call, so `t` is complete and no longer written to by them once
    // it returns.
    const CURLcode code = lib::curl_easy_perform(c);
    // A reply without a body never reaches on_body_bytes(), so its head is judged here. This must
    // come before the flags are read, as it can set them.
    if (code == CURLE_OK) t.finish_head();
    // These three tests come before the result code. The first two causes also set `stopped` and
    // would pass for a wanted stop below, and a passed deadline would appear as Cancelled or
    // NetworkError.
    if (t.bad_length) {
      return std::unexpected(TransportError::bad_header("conflicting Content-Length"));
    }
    if (t.too_large) {
      return std::unexpected(TransportError::too_large("body over the limit"));
    }
    if (t.timed_out) {
      return std::unexpected(TransportError::timed_out("deadline passed"));
    }
    // A write error with `stopped` set means that a handler returned Stop, which counts as
    // success.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.stopped)) {
      TransportError::Cause cause{lib::curl_easy_strerror(code), t.head_done, code == CURLE_PARTIAL_FILE};
      // Asked before the other causes, so a stop takes precedence when the transfer also failed in
      // another way.
      if (t.cancelled()) return std::unexpected(TransportError::Cancelled{std::move(cause)});
      // Must precede the mapping of codes, where the reader's abort would come out as Cancelled.
      if (t.read_error) {
        cause.detail = "reading the body: " + *t.read_error;
        return std::unexpected(TransportError::NetworkError{std::move(cause)});
      }
      if (auto proxy = proxy_failure(c, code, curl_message, cause)) return std::unexpected(std::move(*proxy));
      // libcurl uses one code for the connect and the read time-out. Without a status line there
      // was no reply at all, so it is reported as a failed connection.
      if (code == CURLE_OPERATION_TIMEDOUT && !t.head_seen) {
        return std::unexpected(TransportError::ConnectionFailed{std::move(cause)});
      }
      return std::unexpected(TransportError::of_curl_code(code, std::move(cause)));
    }
    t.finish_head();
    char* effective = nullptr;
    lib::curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    t.head.url = effective ? effective : url;
    if (!t.redirecting) return std::move(t.head);

    // Counted from 0: with a limit of 5, hops 0 to 4 may redirect and a redirect on hop 5 fails. A
    // limit of 0 refuses the first one.
    if (hop + 1 > settings_.max_redirects) {
      return std::unexpected(TransportError::too_many_redirects("too many redirects"));
    }
    // Location is present, as `redirecting` requires it. It is resolved against the URL of this
    // hop, not the first one.
    auto next = resolve_url(url, *t.head.header("Location"));
    if (!next) return std::unexpected(TransportError::bad_url("unusable redirect"));
    // A POST answered with 302 continues as a GET without its body, while 307 and 308 repeat the
    // method and the body. This comes before the origin test, so a body dropped here does not keep
    // the redirect from leading elsewhere.
    if (t.head.status == 303 || ((t.head.status == 301 || t.head.status == 302) && method == "POST")) {
      method = "GET";
      body.reset();
    }
    // A body (a conversation, a project's summary) is sent only to the
    // origin it was written for.
    if (const auto target = parse_url(*next); body && (!target || target->origin() != first_origin)) {
      // Scheme and port are part of the origin, so a 307 to another port of the same host ends the
      // call as well.
      return std::unexpected(TransportError::make<TransportError::RedirectRefused>(
          "a request body is not sent to another host"));
    }
    url = std::move(*next);
  }
}

}  // namespace cw::net
