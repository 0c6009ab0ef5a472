/*
 * Turns a Loom share link into a video id, asks Loom for that video's details and finds an address
 * its media can be downloaded from. Both fetches take an id in the form parse_loom_link returns
 * and send their requests through loom_post_json. Reading is kept apart from fetching: the read
 * functions take parsed JSON and touch no network, and the GraphQL source reply is reshaped so
 * that one reader serves both kinds of reply. Missing details leave fields unset, whereas a
 * missing source is an error.
 */
#include "cw/recording/import/loom.hpp"

#include <sys/random.h>

#include <array>
#include <charconv>
#include <cstdint>

#include "cw/core/unicode.hpp"
#include "cw/net/http.hpp"
#include "loom_requests.hpp"

namespace cw::recording {
namespace {

constexpr std::string_view transcoded = "transcoded-url";
constexpr std::string_view raw = "raw-url";

// The fields selected here are the ones read_loom_video looks up by name, so the two must change
// together.
constexpr std::string_view get_video_query =
    "query GetVideo($videoId: ID!, $password: String) { getVideo(id: $videoId, password: $password) { "
    "... on RegularUserVideo { id name createdAt downloadable download_enabled } __typename } }";

constexpr std::string_view get_video_source_query =
    "query GetVideoSource($videoId: ID!, $password: String, $acceptableMimes: "
    "[CloudfrontVideoAcceptableMime]) { getVideo(id: $videoId, password: $password) { ... on "
    "RegularUserVideo { id nullableRawCdnUrl(acceptableMimes: $acceptableMimes, password: $password) { "
    "url credentials { Policy Signature KeyPairId } } } __typename } }";

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Touches ASCII letters alone: 'A' (65) becomes 'a' (97), and bytes of multi-byte characters pass
// through unchanged.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = lower(c);
  return out;
}

// A missing level reads as null.
const json::Value* path_of(const json::Value& root, std::initializer_list<std::string_view> keys) {
  const json::Value* at = &root;
  for (auto key : keys) {
    // A level that is not an object counts as missing too. A JSON null at the last key is still
    // returned as a value, so callers check its kind.
    if (!at->is_object()) return nullptr;
    at = at->get(key);
    if (!at) return nullptr;
  }
  return at;
}

// The pointer borrows from `object` and must not outlive it.
const std::string* text_member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto* v = object.get(key);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

// Takes an unsigned number or decimal text with at most one leading plus: "+1700" gives 1700.
// "12a" fails because the parse stops before the end, and text too large for 64 bits fails through
// the error code.
std::optional<std::uint64_t> expires_of(const json::Value* v) {
  if (!v) return std::nullopt;
  if (v->kind() == json::Kind::UInt) return v->as_uint();
  if (v->is_string()) {
    std::string_view digits = v->as_string();
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return n;
  }
  return std::nullopt;
}

json::Value graphql_body(std::string_view operation, json::Object variables, std::string_view query) {
  return json::Object{{"operationName", std::string(operation)},
                      {"variables", std::move(variables)},
                      {"query", std::string(query)}};
}

enum class SessionsOutcome { Next, Source, Busy, Transport };

}  // namespace

// The settings are built on the first call and live until the program ends, so callers may hold
// the reference.
const LoomSettings& default_loom_settings() {
  static const LoomSettings settings;
  return settings;
}

// Takes the id from a pasted link. On the site's domain, "share/My-Talk-" followed by 32 hex
// digits and "?t=5" yields just the 32 digits in lower case. Anything that does not fit gives
// nothing.
std::optional<std::string> parse_loom_link(std::string_view text, const LoomSettings& settings) {
  auto rest = unicode::trim_white_space(text);
  if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  }
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const auto host = lower_ascii(rest.substr(0, slash));
  const auto domain = lower_ascii(settings.site_domain);
  // The host must be the domain itself or a subdomain. The dot keeps out a longer name that merely
  // ends in the same letters, and the size check demands at least one character before that dot.
  if (host != domain && !(host.size() > domain.size() + 1 && host.ends_with("." + domain))) {
    return std::nullopt;
  }
  auto path = rest.substr(slash + 1);
  // The query and fragment go before the path is split, so a slash inside them is not taken for a
  // path separator.
  path = path.substr(0, path.find_first_of("?#"));
  const auto second_slash = path.find('/');
  if (second_slash == std::string_view::npos) return std::nullopt;
  const auto first = path.substr(0, second_slash);
  if (first != "share" && first != "embed" && first != "v") return std::nullopt;
  auto segment = path.substr(second_slash + 1);
  segment = segment.substr(0, segment.find('/'));
  // A title may stand before the id, joined by dashes; the id is what follows the last dash, or
  // the whole segment when there is none.
  const auto dash = segment.rfind('-');
  const auto candidate = dash == std::string_view::npos ? segment : segment.substr(dash + 1);
  if (candidate.size() < 16 || candidate.size() > 64) return std::nullopt;
  for (char c : candidate) {
    if (!is_hex(c)) return std::nullopt;
  }
  return lower_ascii(candidate);
}

// Never fails: a reply without a video gives an empty LoomVideo, and a field of the wrong type is
// treated as absent.
LoomVideo read_loom_video(const json::Value& reply) {
  LoomVideo video;
  const auto* v = path_of(reply, {"data", "getVideo"});
  if (!v || !v->is_object()) return video;
  if (const auto* name = text_member(*v, "name")) {
    auto trimmed = unicode::trim_white_space(*name);
    if (!trimmed.empty()) video.name = std::string(trimmed);
  }
  const auto* downloadable = v->get("downloadable");
  const auto* enabled = v->get("download_enabled");
  if (downloadable && downloadable->is_bool()) video.downloadable = downloadable->as_bool();
  if (enabled && enabled->is_bool()) {
    // When both flags are present both must be true, so true and false give false. One flag alone
    // decides, and with neither the field stays unset.
    video.downloadable =
        video.downloadable ? (*video.downloadable && enabled->as_bool()) : enabled->as_bool();
  }
  if (const auto* created = text_member(*v, "createdAt")) video.created_at = *created;
  return video;
}

namespace {

// A failed request, an error status and unreadable JSON all give an empty LoomVideo, so the caller
// cannot tell them from a video without details.
LoomVideo fetch_video(std::string_view id, const LoomSettings& settings, const Progress& job) {
  const auto body = graphql_body(
      "GetVideo", json::Object{{"videoId", std::string(id)}, {"password", nullptr}}, get_video_query);
  auto reply = loom_post_json(settings, settings.graphql_origin + "/graphql", json::to_compact(body), job);
  if (!reply || reply->head.status >= 400) return {};
  auto parsed = json::parse(reply->body);
  if (!parsed) return {};
  return read_loom_video(*parsed);
}

}  // namespace

LoomVideo fetch_loom_video(std::string_view id, const Progress& job, const LoomSettings& settings) {
  return fetch_video(id, settings, job);
}

// Makes a title usable as a file name: "Q1: plan?" becomes "Q1 plan". The order matters, since
// trimming comes after the forbidden characters are dropped and may then find new spaces or dots
// at the end.
std::string loom_file_name(const std::optional<std::string>& title) {
  constexpr std::string_view fallback = "Loom video";
  if (!title || title->empty()) return std::string(fallback);
  std::string kept;
  std::string_view rest = *title;
  while (!rest.empty()) {
    const auto d = unicode::decode_first(rest);
    const auto bytes = rest.substr(0, d.length);
    rest.remove_prefix(d.length);
    const char32_t c = d.scalar;
    // Drops control characters, among them tab and newline, without putting a space in their
    // place: a tab between "a" and "b" leaves "ab".
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) continue;
    if (std::u32string_view(U"?/\\*\"'`<>|:").find(c) != std::u32string_view::npos) continue;
    // A byte that is no UTF-8 becomes U+FFFD: names must be valid text.
    if (d.well_formed) {
      kept.append(bytes);
    } else {
      unicode::append_utf8(kept, unicode::replacement_character);
    }
  }
  // Trailing dots and spaces go together until neither ends the name, so
  // ". ." leaves nothing rather than ".".
  std::string_view trimmed = unicode::trim_white_space(kept);
  while (trimmed.ends_with('.')) {
    while (trimmed.ends_with('.')) trimmed.remove_suffix(1);
    trimmed = unicode::trim_white_space(trimmed);
  }
  auto cut = unicode::first_scalars(trimmed, 100);
  // File systems take at most 255 bytes a name; keep room for ".mp4.part".
  constexpr std::size_t max_bytes = 240;
  // Whole characters are removed, so the cut never splits a UTF-8 sequence. A hundred characters
  // of four bytes each make 400 bytes and are cut down to 60, which is 240 bytes.
  while (cut.size() > max_bytes) {
    cut.remove_suffix(unicode::decode_last(cut).length);
  }
  // Nothing left, or only dots: "." and ".." name folders, and any other
  // dots-only name is hidden and unusable.
  if (cut.find_first_not_of('.') == std::string_view::npos) return std::string(fallback);
  return std::string(cut);
}

std::optional<LoomSource> read_loom_source(const json::Value& reply) {
  const auto* url_text = text_member(reply, "url");
  if (!url_text || !url_text->starts_with("https://")) return std::nullopt;
  std::string url = *url_text;

  const auto* creds = reply.is_object() ? reply.get("part_credentials") : nullptr;
  if (creds && creds->is_object()) {
    const auto* signature = text_member(*creds, "Signature");
    const auto* key_pair = text_member(*creds, "Key-Pair-Id");
    // Signature and key pair are useful only together; if either is missing or empty, the address
    // keeps the query it came with.
    if (signature && !signature->empty() && key_pair && !key_pair->empty()) {
      std::string query;
      const auto* policy = text_member(*creds, "Policy");
      // A policy takes precedence over an expiry time, and the expiry is not even read when there
      // is one.
      if (policy && !policy->empty()) {
        query = "Policy=" + *policy + "&";
      } else if (auto expires = expires_of(creds->get("Expires"))) {
        query = "Expires=" + std::to_string(*expires) + "&";
      }
      query += "Signature=" + *signature + "&Key-Pair-Id=" + *key_pair;
      url = url.substr(0, url.find('?')) + "?" + query;
    }
  }

  LoomSource source;
  source.url = url;
  // The kind comes from the path's ending without the query, in any letter case. An unknown ending
  // counts as Mp4.
  const auto path = lower_ascii(std::string_view(url).substr(0, url.find('?')));
  source.kind = path.ends_with(".m3u8")  ? LoomSourceKind::M3u8
                : path.ends_with(".mpd") ? LoomSourceKind::Mpd
                                         : LoomSourceKind::Mp4;
  return source;
}

// Builds a random version 4 UUID in its usual text form.
std::string new_anonymous_id() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const auto n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    // A short or interrupted read adds only what arrived, and the loop asks for the rest.
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  // Sets the UUID's version to 4 and its variant bits to binary 10: 0xab in byte 6 becomes 0x4b,
  // and 0xff in byte 8 becomes 0xbf.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static constexpr char digits[] = "0123456789abcdef";
  std::string id;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += digits[bytes[i] >> 4];
    id += digits[bytes[i] & 0x0f];
  }
  return id;
}

namespace {

// Asks GraphQL for the raw address in one format and rebuilds the answer in the shape of a session
// reply, so read_loom_source can apply its usual checks.
std::optional<LoomSource> fetch_loom_raw_source(std::string_view id, std::string_view mime,
                                                const LoomSettings& settings, const Progress& job) {
  json::Array mimes;
  mimes.emplace_back(std::string(mime));
  const auto body = graphql_body(
      "GetVideoSource",
      json::Object{
          {"videoId", std::string(id)}, {"password", nullptr}, {"acceptableMimes", std::move(mimes)}},
      get_video_source_query);
  auto reply = loom_post_json(settings, settings.graphql_origin + "/graphql", json::to_compact(body), job);
  if (!reply || reply->head.status >= 400) return std::nullopt;
  auto parsed = json::parse(reply->body);
  if (!parsed) return std::nullopt;
  const auto* raw_url = path_of(*parsed, {"data", "getVideo", "nullableRawCdnUrl"});
  if (!raw_url) return std::nullopt;
  json::Object form;
  const json::Value* url = raw_url->is_object() ? raw_url->get("url") : nullptr;
  // A missing url is passed on as null, which read_loom_source turns into no source.
  form.push_back("url", url ? *url : json::Value());
  const json::Value* creds = raw_url->is_object() ? raw_url->get("credentials") : nullptr;
  if (creds && creds->is_object()) {
    auto member = [&](std::string_view key) {
      const auto* v = creds->get(key);
      return v ? *v : json::Value();
    };
    // GraphQL spells the last key "KeyPairId", while read_loom_source expects "Key-Pair-Id".
    form.push_back("part_credentials", json::Object{{"Policy", member("Policy")},
                                                    {"Signature", member("Signature")},
                                                    {"Key-Pair-Id", member("KeyPairId")}});
  } else {
    form.push_back("part_credentials", nullptr);
  }
  return read_loom_source(json::Value(std::move(form)));
}

// Prefers a single MP4 over a playlist: four session requests, then the raw MP4 query, then a
// playlist remembered on the way, and last the raw M3U8 query.
Result<LoomSource> find_source(std::string_view id, const LoomSettings& settings, const Progress& job) {
  const auto cancelled = [] { return std::unexpected(RecordingError::capture("cancelled")); };
  struct Attempt {
    std::string_view endpoint;
    bool with_body;
  };
  // Both endpoints are tried with a body first and then again without one.
  constexpr Attempt attempts[] = {{transcoded, true}, {raw, true}, {transcoded, false}, {raw, false}};
  std::optional<LoomSource> playlist;
  for (const auto& attempt : attempts) {
    if (job.cancelled()) return cancelled();
    const std::string url = settings.api_origin + "/api/campaigns/sessions/" + std::string(id) + "/" +
                            std::string(attempt.endpoint);
    std::optional<std::string> body;
    if (attempt.with_body) {
      body = json::to_compact(json::Object{{"anonID", new_anonymous_id()},
                                           {"deviceID", nullptr},
                                           {"force_original", false},
                                           {"password", nullptr}});
    }
    auto reply = loom_post_json(settings, url, body, job);
    // A transport failure is fatal while nothing has been found. With a playlist in hand it only
    // ends the session requests, and the raw MP4 query still gets its turn.
    if (!reply) {
      if (job.cancelled()) return cancelled();
      if (!playlist) return std::unexpected(RecordingError::capture(loom_transport_message(reply.error())));
      break;
    }
    // Being told to slow down ends the whole search, even if a playlist was already found, rather
    // than sending more requests.
    if (reply->head.status == 429)
      return std::unexpected(RecordingError::capture(std::string(loom_busy_message)));
    if (reply->head.status >= 400 || reply->head.status == 204) continue;
    auto parsed = json::parse(reply->body);
    if (!parsed) continue;
    auto source = read_loom_source(*parsed);
    if (!source) continue;
    // An MP4 ends the search at once. The first M3U8 is remembered while later attempts may still
    // find an MP4, and an Mpd source is passed over.
    if (source->kind == LoomSourceKind::Mp4) return *source;
    if (source->kind == LoomSourceKind::M3u8 && !playlist) playlist = std::move(source);
  }
  if (job.cancelled()) return cancelled();
  // The kind is checked again because it comes from the returned address, not from the format that
  // was asked for.
  if (auto mp4 = fetch_loom_raw_source(id, "MP4", settings, job); mp4 && mp4->kind == LoomSourceKind::Mp4) {
    return *mp4;
  }
  if (playlist) return *playlist;
  if (job.cancelled()) return cancelled();
  if (auto m3u8 = fetch_loom_raw_source(id, "M3U8", settings, job);
      m3u8 && m3u8->kind == LoomSourceKind::M3u8) {
    return *m3u8;
  }
  // The raw query gives nothing both when cancelled and when the video has no such source, so this
  // check comes before the message about a missing video.
  if (job.cancelled()) return cancelled();
  return std::unexpected(RecordingError::capture(std::string(loom_no_public_video_message)));
}

}  // namespace

Result<LoomSource> fetch_loom_source(std::string_view id, const Progress& job, const LoomSettings& settings) {
  return find_source(id, settings, job);
}

}  // namespace cw::recording
