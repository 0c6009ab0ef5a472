// What a recording killed during a session left: the recorder writes a
// session into the metadata only when the session ends, and ffmpeg writes a
// session's playlist only when it finishes. The fragments (video segments,
// sound fragments) on disk are whole as soon as they are there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/project/errors.hpp"

namespace cw::session::detail {

// One whole HLS segment of a fragmented MP4 channel.
struct Segment {
  std::string name;
  double duration_s = 0;
};

// The segments "<base>-0001.m4s", "<base>-0002.m4s", … that lie whole in
// `folder` after the init segment "<base>-0000.mp4", up to the first one
// missing or cut short; each with its length from its fragment boxes. None
// when the init segment does not read. A segment whose boxes claim more than
// the longest time the program takes is no whole segment either.
std::vector<Segment> whole_segments(const std::filesystem::path& folder, std::string_view base);

// The VOD playlist of the segments with "<base>-0000.mp4" as its map, as
// ffmpeg writes one.
std::string vod_playlist(std::string_view base, const std::vector<Segment>& segments);

// The start of session `index` as the recorder's log notes it ("Session n
// started. processTimeStartMs=… unixStartMs=…").
struct LoggedStart {
  double process_ms = 0;
  double unix_ms = 0;
};
std::optional<LoggedStart> logged_session_start(std::string_view log, std::uint64_t index);

// When the recording's metadata lacks the session that was running when the
// recorder was killed, and its screen segments are on disk: writes the
// session's playlists (screen and camera) from their whole segments and
// appends the session to `metadata.json` and `metadata-raw.json` (its
// length the screen's, its start from the log; each recorder's own
// members as its earlier sessions have them, or the logged display plan).
// Does nothing for a complete recording or one with no such segments.
project::ProjectResult<void> rescue_killed_session(const std::filesystem::path& recording_folder);

}  // namespace cw::session::detail
