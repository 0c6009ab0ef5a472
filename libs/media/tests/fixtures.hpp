// Media made at test time with the real ffmpeg, in a folder of the test's own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/testing/files.hpp"

namespace cw::media::testing {

// A fresh folder under the temporary folder, removed with everything in it.
using TempDir = cw::testing::TempFolder;

// Runs the located ffmpeg with "-hide_banner -loglevel error -y" and the arguments;
// the error is ffmpeg's error output.
std::expected<void, std::string> ffmpeg(const std::vector<std::string>& args);

// ffprobe's JSON for the file with the extra "-show_…" arguments.
std::expected<json::Value, std::string> ffprobe_json(const std::filesystem::path& file,
                                                     const std::vector<std::string>& shows);

// The command line of a running child (pid), program first. ffmpeg is
// still running while frames it has sent wait unread in the pipe; only
// while it is still finishing its exec is its command line empty.
std::vector<std::string> command_line_of(pid_t pid);

// A clip whose frame n has red 16 + 32 (n mod 8) and green 16 + 32 (n div 8)
// (64 frames can be told apart through lossy coding), blue 128; 4:4:4 unless
// another pixel format is asked for.
std::expected<void, std::string> make_indexed_clip(const std::filesystem::path& file, int width, int height,
                                                   int fps, double seconds, const char* pix_fmt = "yuv444p");
// The frame index read back from a pixel.
int frame_index_of(std::uint8_t red, std::uint8_t green);

// ffmpeg with `args` (its input and encoder) writing a recording's playlist
// `folder`/`base`.m3u8 of fMP4 segments of `segment_s` seconds.
std::expected<void, std::string> ffmpeg_to_playlist(std::vector<std::string> args,
                                                    const std::filesystem::path& folder,
                                                    const std::string& base, int segment_s);

// A recording's screen playlist as the recorder writes it (fragmented-MP4
// HLS: `<base>.m3u8`, the init section `<base>-0000.mp4`, segments
// `<base>-0001.m4s` … of `segment_s` seconds) in `folder`, 4:2:0 like the
// recorder's. Frame n shows red 16 + 32 (n mod 8), green 16 + 32 (n div 8
// mod 8) and blue 16 + 32 (n div 64 mod 8): 512 frames told apart.
std::expected<void, std::string> make_indexed_playlist(const std::filesystem::path& folder,
                                                       const std::string& base, int fps, double seconds,
                                                       int segment_s);
// The frame index of such a playlist's pixel.
int frame_index_of(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// Overwrites bytes through the file (past its first kilobyte) with seeded noise.
void damage_file(const std::filesystem::path& file, std::size_t every);

// Power of a frequency in a stretch of mono samples (Goertzel), normalised
// so that a full-scale sine gives about 0.25 whatever the stretch's length.
double tone_power(std::span<const float> samples, double sample_rate, double frequency);

}  // namespace cw::media::testing
