// Loom share links become MP4 files: the link reduced to a video id, the video
// service asked for the title and a download source, and the source
// downloaded as one file or as HLS parts that ffmpeg joins.
//
// Every call blocks and runs on the import job's thread; the calls share no
// state. Each request uses a new HTTP client with the service's request
// profile (cw::net::Client: 15 s connect, 60 s without data, five redirects,
// "User-Agent: Clipwright"), held to the limits in LoomSettings. The stop of
// the job's Progress also ends a transfer under way and any ffmpeg the
// download runs, within about a second; a default Progress never stops.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cw/core/json.hpp"
#include "cw/core/progress.hpp"
#include "cw/recording/error.hpp"

namespace cw::recording {

// Where the video service is. Tests point these at their own server.
struct LoomSettings {
  // Share links name this domain or a subdomain of it.
  std::string site_domain = "loom.com";
  // Origins that the API and GraphQL paths are appended to.
  std::string api_origin = "https://www.loom.com";
  std::string graphql_origin = "https://www.loom.com";
  // Certificates to trust instead of the system's; empty for the system's.
  std::filesystem::path ca_file;

  // Bounds against a server that never ends a reply or barely moves one.
  // A JSON reply's size and the longest any JSON call or playlist fetch takes.
  std::uint64_t max_reply_bytes = std::uint64_t{4} << 20;
  std::chrono::milliseconds request_deadline = std::chrono::minutes(2);
  // A download (one file, or all parts of a playlist together) may take this
  // long plus its length at the minimum rate, and hold at most this much.
  std::chrono::milliseconds download_grace = std::chrono::minutes(1);
  std::uint64_t min_download_bytes_per_s = 16 * 1024;
  std::uint64_t max_download_bytes = std::uint64_t{16} << 30;
};
const LoomSettings& default_loom_settings();

// The video id (lower-case hex) of a Loom video link, or none.
std::optional<std::string> parse_loom_link(std::string_view text,
                                           const LoomSettings& settings = default_loom_settings());

struct LoomVideo {
  std::optional<std::string> name;
  std::optional<std::string> created_at;
  std::optional<bool> downloadable;
  friend bool operator==(const LoomVideo&, const LoomVideo&) = default;
};

// The video's title and download permission; every failure, and the job's
// stop, gives an empty record.
LoomVideo fetch_loom_video(std::string_view id, const Progress& job,
                           const LoomSettings& settings = default_loom_settings());
// Reads GetVideo's reply object ("data" → "getVideo"); public for tests.
LoomVideo read_loom_video(const json::Value& reply);

// A file-name stem for the title ("Loom video" when nothing usable is left),
// at most 100 characters and 240 bytes, cut at a character boundary.
std::string loom_file_name(const std::optional<std::string>& title);

enum class LoomSourceKind { Mp4, M3u8, Mpd };

struct LoomSource {
  LoomSourceKind kind = LoomSourceKind::Mp4;
  std::string url;
  friend bool operator==(const LoomSource&, const LoomSource&) = default;
};

// Tries the service's download doors in order and gives an MP4 file or an
// HLS playlist, or `Capture` with the transport, busy or no-public-video text.
// The job's stop gives `Capture` "cancelled" once it is requested.
Result<LoomSource> fetch_loom_source(std::string_view id, const Progress& job,
                                     const LoomSettings& settings = default_loom_settings());
// One reply of the sessions endpoint read as a source; none without an https URL.
std::optional<LoomSource> read_loom_source(const json::Value& reply);
// A new random version-4 UUID ("xxxxxxxx-xxxx-4xxx-[89ab]xxx-xxxxxxxxxxxx").
std::string new_anonymous_id();

// The first value of `name` in the URL's query, unchanged; none when absent.
std::optional<std::string> url_query_param(std::string_view url, std::string_view name);
// The CloudFront signed-cookie header value made from the URL's query, or none.
std::optional<std::string> loom_cookie_header(std::string_view url);

// Downloads one file to `destination` (created or emptied; left behind on
// failure for the caller to delete). Progress: bytes received of the
// announced length (nothing without one). A body longer than the limit, or
// announced so, fails before it fills the disk; so does a server too slow
// for the download's deadline.
Result<void> download_loom_file(std::string_view url, const std::filesystem::path& destination,
                                const Progress& job, const LoomSettings& settings = default_loom_settings());

// Fetches an HLS playlist's parts into a folder beside `destination` (named
// as it with its last extension replaced by "parts") and joins them with
// ffmpeg into an MP4 file at `destination`. The parts folder is gone
// afterwards, whatever the outcome. A live playlist (no end tag) is refused
// before any part is fetched. ffmpeg reads only the rewritten playlists and
// the part files in that folder. Progress: 19 × parts done of 20 × parts
// (0.95 at the end of the parts; the join has the rest).
Result<void> download_loom_hls(std::string_view playlist_url, const std::filesystem::path& destination,
                               const Progress& job, const LoomSettings& settings = default_loom_settings());

}  // namespace cw::recording
