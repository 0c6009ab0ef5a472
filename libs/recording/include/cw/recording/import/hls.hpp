// Reading HLS playlists for a download: choosing the picture variant and its
// sound rendition in a master playlist, resolving the URIs playlists hold,
// and rewriting a media playlist so that it names local part files.
//
// Pure text work, no input or output; any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cw::recording {

// Most parts one media playlist may name.
inline constexpr std::size_t max_hls_parts = 100'000;

struct HlsChoice {
  std::string video_url;
  std::optional<std::string> audio_url;
  friend bool operator==(const HlsChoice&, const HlsChoice&) = default;
};

struct HlsPart {
  std::string url;         // absolute
  std::string local_name;  // "v0.mp4", "v1.m4s", …
  friend bool operator==(const HlsPart&, const HlsPart&) = default;
};

struct LocalPlaylist {
  std::string text;
  std::vector<HlsPart> parts;  // each URL once, in order of first mention
};

// The value of the first "<name>=" in the attribute text: quoted up to the
// next quotation mark, else up to the next ",". The search is a plain
// substring search (AVERAGE-BANDWIDTH matches BANDWIDTH when it comes first).
std::optional<std::string> hls_attribute(std::string_view attributes, std::string_view name);

// An "http://" or "https://" URI unchanged; otherwise the playlist URL without
// its query, cut after its last "/", followed by the URI.
std::string resolve_hls_uri(std::string_view playlist_url, std::string_view uri);

// The variant of highest bandwidth (the first among equals) and the audio
// rendition of its group (the first marked DEFAULT=YES, else the first);
// none when the text names no variant with a URI.
std::optional<HlsChoice> choose_hls_variant(std::string_view master, std::string_view master_url);

// Why a media playlist cannot be used.
enum class HlsRefusal {
  UnquotedUri,     // a MAP or KEY line whose URI is not quoted
  TooManyParts,    // more than max_hls_parts distinct parts
  HiddenLine,      // a NUL, or a carriage return that is not part of a line end
  NestedPlaylist,  // a variant or rendition tag: playlists we would not fetch
  Unreadable,      // a tag we use whose value does not read (a number, a key, a range)
  Live,            // no "#EXT-X-ENDLIST": a live stream
};

// The media playlist rewritten for ffmpeg: only the tags that shape the
// join (version, target duration, sequence numbers, playlist type,
// independent segments, durations, byte ranges, discontinuities, maps, keys
// of METHOD NONE or AES-128, the end tag), each value checked and written
// afresh, and each segment, map and key URI replaced by a local name made of
// `prefix`, a running number and the URI's extension ("bin" when it has none
// of 1 to 5 letters or digits); comments and other tags are left out. Lines
// end at "\n" or "\r\n"; any other "\r", or a NUL, refuses the text, as
// ffmpeg would read a line there. Also gives the list of parts to fetch.
std::expected<LocalPlaylist, HlsRefusal> localize_media_playlist(std::string_view text,
                                                                 std::string_view playlist_url,
                                                                 std::string_view prefix);

// A media playlist whose segments ffmpeg can read as one stream.
struct StreamPlaylist {
  std::string text;               // the playlist, naming `stream_name` as its one segment
  std::string stream_name;        // the prefix, "stream." and the first segment's extension
  std::size_t leading_parts = 0;  // parts fetched into files first (the map), before the streamed ones
};

// The localized playlist with its segments joined into one segment that
// lasts as long as they do, for ffmpeg to read from a pipe while the parts
// arrive. None where ffmpeg could read the joined segment differently from
// the parts one by one: a text that does not start with "#EXTM3U", no end
// tag, a key, a byte range, a discontinuity, any other tag
// it does not know, a segment without its duration or named twice, a map
// after the first segment or a second map, no segment.
std::optional<StreamPlaylist> stream_media_playlist(const LocalPlaylist& local, std::string_view prefix);

}  // namespace cw::recording
