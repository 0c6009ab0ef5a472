// What the assistant sees of the screen recording: pictures at given times
// (768 pixels wide, JPEG, never written to disk) and where the screen is
// still or moving (two grey pictures a second, each compared with the one
// a second before), the latter kept for the process per file state.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "cw/agent/frame_change.hpp"
#include "cw/agent/tool_host.hpp"
#include "cw/core/process.hpp"
#include "cw/media/placed_file.hpp"
#include "cw/media/probe.hpp"

namespace cw::studio {

// A command for the located ffmpeg with no arguments, or the recorder's
// not-found text.
std::expected<Command, std::string> tool_ffmpeg_command();

// The recording's pictures: its files on its time, and its pixel size.
struct ScreenMedia {
  std::filesystem::path path;            // the first session's file
  std::vector<media::PlacedFile> files;  // empty: `path` alone from 0
  std::pair<std::uint32_t, std::uint32_t> size{1, 1};
  // The session's probe of `path`, which spares an ffprobe run per read.
  std::optional<media::MediaInfo> probe{};
};

// One JPEG per time, in order; the first failure alone ("no frame at 12.3 s").
// The pictures are drawn on a headless GPU device made for the call (this
// thread's current context while it runs).
// A stop ends the ffmpeg run under way: "cancelled".
std::expected<std::vector<std::vector<std::uint8_t>>, std::string> grab_frames(
    const ScreenMedia& screen, const std::vector<double>& times_ms, std::stop_token stop);

// 2 × round(640 × height ÷ width ÷ 2), at least 2.
std::uint32_t motion_height(std::uint32_t width, std::uint32_t height);
// The spans of the comparison levels, in order (a comparison every 500 ms).
std::vector<agent::MotionSegment> motion_spans(std::span<const agent::MotionLevel> levels);
// The motion of the whole recording, from the process's cache when the
// file is as it was. A stop ends the decode under way: "cancelled".
std::expected<std::vector<agent::MotionSegment>, std::string> recording_motion(const ScreenMedia& screen,
                                                                               std::stop_token stop);
// How many analyses ran ffmpeg in this process.
std::uint64_t motion_analyses();

}  // namespace cw::studio
