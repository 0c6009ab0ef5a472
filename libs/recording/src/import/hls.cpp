/*
 * Chooses a variant from an HLS master playlist and turns a media playlist into one that ffmpeg
 * can read from local files. Localizing works as a filter: each line is parsed, checked and
 * written anew, dropped, or answered with an HlsRefusal that ends the call. The small is_ and
 * parse_ helpers decide which values may pass. LocalPlaylist::parts collects the URLs in order of
 * first use, and stream_media_playlist relies on that order when it reduces the localized text to
 * a single media segment.
 */
#include "cw/recording/import/hls.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "cw/core/unicode.hpp"

namespace cw::recording {
namespace {

// The playlist's lines, each trimmed of white space (a "\r" included).
std::vector<std::string_view> playlist_lines(std::string_view text) {
  // Holds views into text, so the caller must keep the text alive while it uses them. An empty
  // text still gives one line, itself empty.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    const auto line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    lines.push_back(unicode::trim_white_space(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // A text that ends with a line break has no line after it.
  if (!text.empty() && text.back() == '\n') lines.pop_back();
  return lines;
}

// Returns 0 for a bandwidth that is absent, not a plain number or beyond 64 bits.
// choose_hls_variant compares these values, so such a variant ranks below those with a positive
// bandwidth.
std::uint64_t bandwidth_of(std::string_view attributes) {
  auto value = hls_attribute(attributes, "BANDWIDTH");
  if (!value) return 0;
  std::string_view digits = *value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Comparing end with the end of the digits refuses trailing text: "1200k" gives 0, not 1200.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return n;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Works on the URI as served and falls back to "bin" when there is no ending of one to five ASCII
// letters or digits. "a/seg.m4s?t=9" gives "m4s", "a/seg" gives "bin". The result becomes part of
// a local file name and is written into the playlist, so no slash, quotation mark or space may get
// through.
std::string extension_of(std::string_view uri) {
  const auto cut = uri.find_first_of("?#");
  const auto path = uri.substr(0, cut);
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "bin";
  const auto ext = path.substr(dot + 1);
  if (ext.empty() || ext.size() > 5) return "bin";
  for (char c : ext) {
    if (!is_ascii_alnum(c)) return "bin";
  }
  return std::string(ext);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// No sign, space or empty text. Nineteen digits at most keep the number within an unsigned 64-bit
// integer.
bool is_decimal_integer(std::string_view text) {
  return !text.empty() && text.size() <= 19 && std::all_of(text.begin(), text.end(), is_digit);
}

// Digits with an optional fraction: "4", "4.004".
bool is_decimal_number(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return is_decimal_integer(text);
  const auto fraction = text.substr(dot + 1);
  // The fraction may be empty, so "4." passes, while ".5", "-1", "1e3" and "nan" do not.
  return is_decimal_integer(text.substr(0, dot)) && std::all_of(fraction.begin(), fraction.end(), is_digit) &&
         fraction.size() <= 19;
}

// "<length>" or "<length>@<offset>".
bool is_byte_range(std::string_view text) {
  const auto at = text.find('@');
  if (at == std::string_view::npos) return is_decimal_integer(text);
  // Both sides must be integers: "720@0" passes, "720@" and "@0" do not.
  return is_decimal_integer(text.substr(0, at)) && is_decimal_integer(text.substr(at + 1));
}

// "0x" and 32 hexadecimal digits.
bool is_hex_iv(std::string_view text) {
  // The length of 34 is the two characters of the prefix plus 32 digits, which make 128 bits.
  if (text.size() != 34 || !(text.starts_with("0x") || text.starts_with("0X"))) return false;
  return std::all_of(text.begin() + 2, text.end(),
                     [](char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

// The quoted flag is kept because the callers depend on it: a URI or a map's byte range must be
// quoted, and an IV must not be.
struct Attribute {
  std::string name;
  std::string value;  // without its quotation marks
  bool quoted = false;
};
using Attributes = std::vector<Attribute>;

// An attribute list: NAME=VALUE pairs joined by ",", a value either quoted
// (no quotation mark inside) or running to the next ",". None when it does
// not read so.
std::optional<Attributes> parse_attributes(std::string_view text) {
  // METHOD=AES-128,URI="k,1" gives two attributes, the second with the value k,1, since a comma
  // inside quotation marks does not split. An empty text gives an empty list, and repeated names
  // are all kept.
  Attributes out;
  while (!text.empty()) {
    const auto eq = text.find('=');
    if (eq == 0 || eq == std::string_view::npos) return std::nullopt;
    Attribute a;
    a.name = std::string(text.substr(0, eq));
    // Only capitals, digits and "-" may form a name, so a space after a comma makes the whole list
    // unreadable.
    if (!std::all_of(a.name.begin(), a.name.end(),
                     [](char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || c == '-'; })) {
      return std::nullopt;
    }
    text.remove_prefix(eq + 1);
    if (text.starts_with('"')) {
      const auto close = text.find('"', 1);
      if (close == std::string_view::npos) return std::nullopt;
      a.value = std::string(text.substr(1, close - 1));
      a.quoted = true;
      text.remove_prefix(close + 1);
      // After a closing quotation mark only a comma or the end may follow; otherwise text stuck to
      // the value would be taken for the next name.
      if (!text.empty() && !text.starts_with(',')) return std::nullopt;
    } else {
      a.value = std::string(text.substr(0, text.find(',')));
      text.remove_prefix(a.value.size());
    }
    if (!text.empty()) text.remove_prefix(1);  // the ","
    out.push_back(std::move(a));
  }
  return out;
}

// Returns the first match, or null. The pointer leads into the list and lasts only as long as the
// list is left unchanged.
const Attribute* find_attribute(const Attributes& attributes, std::string_view name) {
  for (const auto& a : attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

}  // namespace

// A plain text search for "NAME=", used where a line is inspected but not rewritten. A missing
// closing quotation mark is tolerated: the value then runs to the end.
std::optional<std::string> hls_attribute(std::string_view attributes, std::string_view name) {
  const std::string needle = std::string(name) + "=";
  const auto at = attributes.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = attributes.substr(at + needle.size());
  if (rest.starts_with('"')) {
    rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find('"')));
  }
  return std::string(rest.substr(0, rest.find(',')));
}

std::string resolve_hls_uri(std::string_view playlist_url, std::string_view uri) {
  if (uri.starts_with("https://") || uri.starts_with("http://")) return std::string(uri);
  // Dropping the query first matters when it contains slashes. "host/v/main.m3u8?k=a/b" with
  // "s1.ts" gives "host/v/s1.ts".
  auto base = playlist_url.substr(0, playlist_url.find('?'));
  const auto slash = base.rfind('/');
  if (slash != std::string_view::npos) base = base.substr(0, slash + 1);
  // A URI that starts with "/" is appended the same way: nothing is simplified.
  std::string out(base);
  out += uri;
  return out;
}

// Returns nullopt when no variant has a URI, as with a media playlist passed in by mistake. The
// views kept during the search point into master.
std::optional<HlsChoice> choose_hls_variant(std::string_view master, std::string_view master_url) {
  const auto lines = playlist_lines(master);
  std::optional<std::string_view> chosen_uri;
  std::optional<std::string> chosen_group;
  std::uint64_t chosen_bandwidth = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    constexpr std::string_view tag = "#EXT-X-STREAM-INF:";
    if (!lines[i].starts_with(tag)) continue;
    const auto attributes = lines[i].substr(tag.size());
    std::optional<std::string_view> uri;
    // Looks past blank lines, comments and other tags for the URI that belongs to this tag.
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      if (!lines[j].empty() && !lines[j].starts_with('#')) {
        uri = lines[j];
        break;
      }
    }
    if (!uri) continue;
    const auto bandwidth = bandwidth_of(attributes);
    // Only a higher bandwidth replaces the choice, so the first of equals stays. The audio group
    // is replaced with it, even by nothing.
    if (!chosen_uri || bandwidth > chosen_bandwidth) {
      chosen_uri = uri;
      chosen_bandwidth = bandwidth;
      chosen_group = hls_attribute(attributes, "AUDIO");
    }
  }
  if (!chosen_uri) return std::nullopt;

  HlsChoice choice;
  choice.video_url = resolve_hls_uri(master_url, *chosen_uri);
  if (chosen_group) {
    std::optional<std::string> first;
    std::optional<std::string> marked;
    for (const auto line : lines) {
      if (!line.starts_with("#EXT-X-MEDIA:") || line.find("TYPE=AUDIO") == std::string_view::npos) continue;
      // An entry without a group compares unequal to the chosen one and is skipped.
      if (hls_attribute(line, "GROUP-ID") != chosen_group) continue;
      auto uri = hls_attribute(line, "URI");
      if (!uri) continue;
      if (!first) first = *uri;
      if (!marked && line.find("DEFAULT=YES") != std::string_view::npos) marked = *uri;
    }
    // The first default entry is preferred over the first entry of the group. With neither,
    // audio_url stays unset.
    if (auto audio = marked ? marked : first) choice.audio_url = resolve_hls_uri(master_url, *audio);
  }
  return choice;
}

std::expected<LocalPlaylist, HlsRefusal> localize_media_playlist(std::string_view text,
                                                                 std::string_view playlist_url,
                                                                 std::string_view prefix) {
  // ffmpeg ends a line also at a lone "\r" or a NUL: a line hidden behind
  // one would reach it unread by us.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return std::unexpected(HlsRefusal::HiddenLine);
    // A "\r" that ends the text is accepted, since no line can hide after it.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] != '\n') {
      return std::unexpected(HlsRefusal::HiddenLine);
    }
  }

  LocalPlaylist out;
  std::unordered_map<std::string, std::size_t> index_of_url;
  bool too_many = false;
  // Parts are keyed by resolved URL, so a file named by several segments is listed once. The
  // lookup comes before the limit, and a known URL therefore still works when the list is full.
  // The number in the name is the part's index: with the prefix "a-", the third distinct URL
  // becomes "a-2.ts".
  auto local_name = [&](std::string_view uri) -> std::string {
    auto url = resolve_hls_uri(playlist_url, uri);
    if (auto it = index_of_url.find(url); it != index_of_url.end()) return out.parts[it->second].local_name;
    if (out.parts.size() >= max_hls_parts) {
      // An empty name with this flag set stands for a refusal. Each path that calls the lambda
      // checks the flag before the next line is read.
      too_many = true;
      return {};
    }
    std::string name = std::string(prefix) + std::to_string(out.parts.size()) + "." + extension_of(uri);
    index_of_url.emplace(url, out.parts.size());
    out.parts.push_back({std::move(url), name});
    return name;
  };
  // A URI attribute's local name; the URI must be quoted.
  auto local_uri = [&](const Attributes& attributes) -> std::expected<std::string, HlsRefusal> {
    const auto* uri = find_attribute(attributes, "URI");
    if (!uri) return std::unexpected(HlsRefusal::Unreadable);
    if (!uri->quoted) return std::unexpected(HlsRefusal::UnquotedUri);
    return "URI=\"" + local_name(uri->value) + "\"";
  };

  // Only what is read here is written out, every value checked and every
  // URI a part of ours: nothing of the served text reaches ffmpeg unread.
  bool ended = false;
  bool first = true;
  for (const auto line : playlist_lines(text)) {
    // True only for the very first line, blank or not.
    const bool at_start = std::exchange(first, false);
    if (line.empty()) continue;
    if (!line.starts_with('#')) {
      out.text += local_name(line);
      out.text += '\n';
      if (too_many) return std::unexpected(HlsRefusal::TooManyParts);
      continue;
    }
    if (!line.starts_with("#EXT")) continue;  // a comment
    const auto colon = line.find(':');
    const auto tag = line.substr(0, colon);
    const auto value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    // Tells a bare tag from one with an empty value. "#EXT-X-ENDLIST:" is not taken as the end
    // tag; it is dropped like an unknown one.
    const bool has_value = colon != std::string_view::npos;
    std::string written;
    if (tag == "#EXTM3U") {
      // A header elsewhere, or one with a value, is dropped and not refused. The output may then
      // lack its header, and stream_media_playlist returns nullopt for it.
      if (!at_start || has_value) continue;
      written = tag;
    } else if (tag == "#EXT-X-VERSION" || tag == "#EXT-X-TARGETDURATION" || tag == "#EXT-X-MEDIA-SEQUENCE" ||
               tag == "#EXT-X-DISCONTINUITY-SEQUENCE") {
      if (!is_decimal_integer(value)) return std::unexpected(HlsRefusal::Unreadable);
      written = std::string(tag) + ":" + std::string(value);
    } else if (tag == "#EXT-X-PLAYLIST-TYPE") {
      // With the value equal to one of two words, the whole line is known and can be copied.
      if (value != "VOD" && value != "EVENT") return std::unexpected(HlsRefusal::Unreadable);
      written = std::string(line);
    } else if ((tag == "#EXT-X-INDEPENDENT-SEGMENTS" || tag == "#EXT-X-DISCONTINUITY" ||
                tag == "#EXT-X-ENDLIST") &&
               !has_value) {
      ended = ended || tag == "#EXT-X-ENDLIST";
      written = tag;
    } else if (tag == "#EXTINF") {
      const auto duration = value.substr(0, value.find(','));
      if (!is_decimal_number(duration)) return std::unexpected(HlsRefusal::Unreadable);
      // The title after the comma is left out: "#EXTINF:4.004,Intro" is written as
      // "#EXTINF:4.004,".
      written = "#EXTINF:" + std::string(duration) + ",";
    } else if (tag == "#EXT-X-BYTERANGE") {
      if (!is_byte_range(value)) return std::unexpected(HlsRefusal::Unreadable);
      written = std::string(line);
    } else if (tag == "#EXT-X-MAP" || tag == "#EXT-X-KEY") {
      auto attributes = parse_attributes(value);
      if (!attributes) return std::unexpected(HlsRefusal::Unreadable);
      // Only the URI and the byte range of a map are carried over; other attributes are dropped.
      if (tag == "#EXT-X-MAP") {
        auto uri = local_uri(*attributes);
        if (!uri) return std::unexpected(uri.error());
        written = "#EXT-X-MAP:" + *uri;
        if (const auto* range = find_attribute(*attributes, "BYTERANGE")) {
          if (!range->quoted || !is_byte_range(range->value)) return std::unexpected(HlsRefusal::Unreadable);
          written += ",BYTERANGE=\"" + range->value + "\"";
        }
      } else {
        const auto* method = find_attribute(*attributes, "METHOD");
        const auto* format = find_attribute(*attributes, "KEYFORMAT");
        // A key format may be absent or "identity"; with any other, the URI need not lead to a
        // plain key file that ffmpeg can use.
        if (!method || (format && format->value != "identity"))
          return std::unexpected(HlsRefusal::Unreadable);
        if (method->value == "NONE") {
          written = "#EXT-X-KEY:METHOD=NONE";
        } else if (method->value == "AES-128") {
          // The key file becomes a part like any segment and takes the next number.
          auto uri = local_uri(*attributes);
          if (!uri) return std::unexpected(uri.error());
          written = "#EXT-X-KEY:METHOD=AES-128," + *uri;
          if (const auto* iv = find_attribute(*attributes, "IV")) {
            // The value is written back without quotation marks, so it must consist of nothing but
            // the checked digits.
            if (iv->quoted || !is_hex_iv(iv->value)) return std::unexpected(HlsRefusal::Unreadable);
            written += ",IV=" + iv->value;
          }
        } else {
          return std::unexpected(HlsRefusal::Unreadable);
        }
      }
    } else if (tag == "#EXT-X-STREAM-INF" || tag == "#EXT-X-I-FRAME-STREAM-INF" || tag == "#EXT-X-MEDIA" ||
               tag == "#EXT-X-SESSION-DATA" || tag == "#EXT-X-SESSION-KEY") {
      // A master playlist's tags: playlists that we would not have fetched.
      return std::unexpected(HlsRefusal::NestedPlaylist);
    } else {
      continue;  // a tag that changes nothing of what is joined
    }
    // Covers the URIs of maps and keys; segment lines have made the same check above.
    if (too_many) return std::unexpected(HlsRefusal::TooManyParts);
    out.text += written;
    out.text += '\n';
  }
  // Without its end tag the playlist is live: ffmpeg would wait for more for good.
  if (!ended) return std::unexpected(HlsRefusal::Live);
  return out;
}

// Accepts only a finished playlist whose parts are an optional map followed by the segments, each
// used once and in order. Nullopt means that the playlist does not have this shape, not that it is
// broken: encryption, byte ranges and discontinuities all lead there through the branch for
// unknown tags.
std::optional<StreamPlaylist> stream_media_playlist(const LocalPlaylist& local, std::string_view prefix) {
  // Tags that say nothing about how the segments are read.
  constexpr std::string_view kept_tags[] = {
      "#EXT-X-VERSION:",       "#EXT-X-TARGETDURATION:", "#EXT-X-MEDIA-SEQUENCE:",
      "#EXT-X-PLAYLIST-TYPE:", "#EXT-X-ALLOW-CACHE:",    "#EXT-X-INDEPENDENT-SEGMENTS"};
  const auto lines = playlist_lines(local.text);
  if (lines.empty() || lines.front() != "#EXTM3U") return std::nullopt;

  // Collects the kept tags from anywhere in the text, so that they end up before the map and the
  // segment.
  std::string head = "#EXTM3U\n";
  std::string map;
  std::size_t next_part = 0;  // the part the next segment must be
  std::size_t segments = 0;
  double seconds = 0;
  bool timed = false;  // an "#EXTINF" waits for its segment
  bool ended = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto line = lines[i];
    if (line.empty() || (line.starts_with('#') && !line.starts_with("#EXT"))) continue;
    if (std::any_of(std::begin(kept_tags), std::end(kept_tags),
                    [&](std::string_view tag) { return line.starts_with(tag); })) {
      head.append(line);
      head += '\n';
    } else if (line.starts_with("#EXT-X-MAP:")) {
      // A map after a segment, or a second one, would apply to only some of the segments, which a
      // single segment cannot express.
      if (segments > 0 || timed || !map.empty() || local.parts.empty()) return std::nullopt;
      if (line.find("BYTERANGE=") != std::string_view::npos) return std::nullopt;
      if (hls_attribute(line, "URI") != local.parts.front().local_name) return std::nullopt;
      map = std::string(line) + "\n";
      next_part = 1;
    } else if (line.starts_with("#EXTINF:")) {
      if (timed) return std::nullopt;
      auto duration = line.substr(8);
      duration = duration.substr(0, duration.find(','));
      double value = 0;
      const auto [end, ec] = std::from_chars(duration.data(), duration.data() + duration.size(), value);
      // The negated test also catches NaN, which would spoil the sum.
      if (ec != std::errc() || end != duration.data() + duration.size() || !(value >= 0)) return std::nullopt;
      seconds += value;
      timed = true;
    } else if (line == "#EXT-X-ENDLIST") {
      ended = true;
    } else if (line.starts_with('#')) {
      return std::nullopt;
    } else {
      // Comparing with the next part's name catches a repeated segment, and also a key file, which
      // would take up a part number of its own.
      if (!timed || next_part >= local.parts.size() || line != local.parts[next_part].local_name) {
        return std::nullopt;
      }
      timed = false;
      ++next_part;
      ++segments;
    }
  }
  // Also refuses an "#EXTINF" left without its segment and parts that no segment used.
  if (!ended || timed || segments == 0 || next_part != local.parts.size()) return std::nullopt;

  StreamPlaylist out;
  out.leading_parts = map.empty() ? 0 : 1;
  // With a map as part 0 and a first segment "v-1.m4s", leading_parts is 1 and the name is
  // "v-stream.m4s". A matched segment guarantees that the index exists.
  out.stream_name = std::string(prefix) + "stream." + extension_of(local.parts[out.leading_parts].local_name);
  out.text = head + map + fmt::format("#EXTINF:{:.6f},\n", seconds) + out.stream_name + "\n#EXT-X-ENDLIST\n";
  return out;
}

}  // namespace cw::recording
