/*
 * Chooses a variant from an HLS master playlist and rewrites a media playlist to name local files.
 * choose_hls_variant gives the URLs of the video and, where there is one, the separate audio
 * playlist. localize_media_playlist swaps the URIs of such a playlist for local names and records
 * the URL behind each name. stream_media_playlist can then reduce that result to a playlist with a
 * single media segment. The order of LocalPlaylist::parts ties the last two together: a part's
 * index is in its name, and segments must follow that order.
 */
#include "cw/recording/hls.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <unordered_map>

#include <fmt/format.h>

#include "cw/core/unicode.hpp"

namespace cw::recording {
namespace {

// The playlist's lines, each trimmed of white space (a "\r" included).
std::vector<std::string_view> playlist_lines(std::string_view text) {
  // The views point into text, which must outlive them. "a\nb\n" gives two lines, but an empty
  // text gives one empty line.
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

// An attribute that is absent, malformed or too large for 64 bits counts as 0, so its variant
// loses to one with a readable bandwidth but can still be chosen when there is no better.
std::uint64_t bandwidth_of(std::string_view attributes) {
  auto value = hls_attribute(attributes, "BANDWIDTH");
  if (!value) return 0;
  std::string_view digits = *value;
  // std::from_chars does not accept a leading "+", so it is taken off first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
  return n;
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The query and fragment are cut first, so "seg.ts?v=1.2" gives "ts". The dot is searched in the
// whole path: "v1.2/seg" yields "2/seg", which the character check turns into "bin". That check
// also keeps separators and quotation marks out of the local file names.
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

}  // namespace

// Finds the first "NAME=" in the text and reads up to the closing quotation mark, or up to the
// next comma when the value is not quoted. A value with no such end runs to the end of the text.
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
  // The query goes before the search for the last slash, since it may hold slashes itself.
  // "host/a/b.m3u8?p=x/y" with "c.ts" gives "host/a/c.ts".
  auto base = playlist_url.substr(0, playlist_url.find('?'));
  const auto slash = base.rfind('/');
  if (slash != std::string_view::npos) base = base.substr(0, slash + 1);
  // A URI that starts with "/" is appended the same way: nothing is simplified.
  std::string out(base);
  out += uri;
  return out;
}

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
    // The variant's URI is the next line that is neither blank nor a tag or comment. A tag with no
    // such line after it is skipped.
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      if (!lines[j].empty() && !lines[j].starts_with('#')) {
        uri = lines[j];
        break;
      }
    }
    if (!uri) continue;
    const auto bandwidth = bandwidth_of(attributes);
    // The strict comparison lets the earlier variant win a tie. The first one is taken whatever
    // its bandwidth, even 0.
    if (!chosen_uri || bandwidth > chosen_bandwidth) {
      chosen_uri = uri;
      chosen_bandwidth = bandwidth;
      // Replaced along with the URI, also by nothing, so that the group belongs to the variant
      // chosen.
      chosen_group = hls_attribute(attributes, "AUDIO");
    }
  }
  if (!chosen_uri) return std::nullopt;

  HlsChoice choice;
  choice.video_url = resolve_hls_uri(master_url, *chosen_uri);
  // Within the variant's audio group, the first entry marked as default wins, or else the first
  // entry. Entries without a URI are passed over; if none is left, audio_url stays unset.
  if (chosen_group) {
    std::optional<std::string> first;
    std::optional<std::string> marked;
    for (const auto line : lines) {
      if (!line.starts_with("#EXT-X-MEDIA:") || line.find("TYPE=AUDIO") == std::string_view::npos) continue;
      if (hls_attribute(line, "GROUP-ID") != chosen_group) continue;
      auto uri = hls_attribute(line, "URI");
      if (!uri) continue;
      if (!first) first = *uri;
      if (!marked && line.find("DEFAULT=YES") != std::string_view::npos) marked = *uri;
    }
    if (auto audio = marked ? marked : first) choice.audio_url = resolve_hls_uri(master_url, *audio);
  }
  return choice;
}

std::expected<LocalPlaylist, HlsRefusal> localize_media_playlist(std::string_view text,
                                                                 std::string_view playlist_url,
                                                                 std::string_view prefix) {
  LocalPlaylist out;
  std::unordered_map<std::string, std::size_t> index_of_url;
  bool too_many = false;
  // Gives a URI its local name and adds a part when its resolved URL is new. With the prefix "v-",
  // the first two distinct URLs become "v-0.mp4" and "v-1.m4s"; a repeated URL gets its earlier
  // name and uses up no number, so it is still accepted at the limit.
  auto local_name = [&](std::string_view uri) -> std::string {
    auto url = resolve_hls_uri(playlist_url, uri);
    if (auto it = index_of_url.find(url); it != index_of_url.end()) return out.parts[it->second].local_name;
    if (out.parts.size() >= max_hls_parts) {
      // The lambda returns a plain string, so the refusal travels through this flag. The loop
      // checks it after each line, before the empty name can be returned to the caller.
      too_many = true;
      return {};
    }
    std::string name = std::string(prefix) + std::to_string(out.parts.size()) + "." + extension_of(uri);
    index_of_url.emplace(url, out.parts.size());
    out.parts.push_back({std::move(url), name});
    return name;
  };

  for (const auto line : playlist_lines(text)) {
    // Blank lines are kept, so the output has the same number of lines as the input.
    if (line.empty()) {
      out.text += '\n';
      continue;
    }
    if (line.starts_with("#EXT-X-MAP:") || line.starts_with("#EXT-X-KEY:")) {
      constexpr std::string_view quoted = "URI=\"";
      const auto at = line.find(quoted);
      if (at == std::string_view::npos) {
        // A URI that is not quoted would reach ffmpeg as the playlist wrote it.
        if (line.find("URI=") != std::string_view::npos) return std::unexpected(HlsRefusal::UnquotedUri);
        out.text.append(line);
      } else {
        // Only the text between the quotation marks is replaced. URI="init.mp4",BYTERANGE="720@0"
        // becomes URI="v-0.mp4",BYTERANGE="720@0".
        const auto start = at + quoted.size();
        const auto close = line.find('"', start);
        const auto end = close == std::string_view::npos ? line.size() : close;
        out.text.append(line.substr(0, start));
        out.text += local_name(line.substr(start, end - start));
        out.text.append(line.substr(end));
      }
    } else if (line.starts_with('#')) {
      out.text.append(line);
    } else {
      out.text += local_name(line);
    }
    if (too_many) return std::unexpected(HlsRefusal::TooManyParts);
    out.text += '\n';
  }
  return out;
}

// Succeeds only when the segments are the parts in order, each used whole and once. Key, byte
// range and discontinuity tags reach the branch for unknown tags and give nullopt, as does a
// repeated segment, whose name is not that of the next part.
std::optional<StreamPlaylist> stream_media_playlist(const LocalPlaylist& local, std::string_view prefix) {
  // Tags that say nothing about how the segments are read.
  constexpr std::string_view kept_tags[] = {
      "#EXT-X-VERSION:",       "#EXT-X-TARGETDURATION:", "#EXT-X-MEDIA-SEQUENCE:",
      "#EXT-X-PLAYLIST-TYPE:", "#EXT-X-ALLOW-CACHE:",    "#EXT-X-INDEPENDENT-SEGMENTS"};
  const auto lines = playlist_lines(local.text);
  if (lines.empty() || lines.front() != "#EXTM3U") return std::nullopt;

  // Kept tags are gathered here wherever they stood, so they are written ahead of the map.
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
      // The map must come once, before any segment, and be part 0 as a whole; segments then start
      // at part 1.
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
      // Written as a negation so that NaN is refused along with negative durations.
      if (ec != std::errc() || end != duration.data() + duration.size() || !(value >= 0)) return std::nullopt;
      seconds += value;
      timed = true;
    } else if (line == "#EXT-X-ENDLIST") {
      ended = true;
    } else if (line.starts_with('#')) {
      return std::nullopt;
    } else {
      if (!timed || next_part >= local.parts.size() || line != local.parts[next_part].local_name) {
        return std::nullopt;
      }
      timed = false;
      ++next_part;
      ++segments;
    }
  }
  // The last test refuses a playlist that leaves a part unused.
  if (!ended || timed || segments == 0 || next_part != local.parts.size()) return std::nullopt;

  StreamPlaylist out;
  out.leading_parts = map.empty() ? 0 : 1;
  // The index is in range: at least one segment was matched after the leading part.
  out.stream_name = std::string(prefix) + "stream." + extension_of(local.parts[out.leading_parts].local_name);
  // Segments of 4.004, 4.004 and 2 seconds become one with "#EXTINF:10.008000,".
  out.text = head + map + fmt::format("#EXTINF:{:.6f},\n", seconds) + out.stream_name + "\n#EXT-X-ENDLIST\n";
  return out;
}

}  // namespace cw::recording
