// Pieces shared by the import, join, append and shortening code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/progress.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/recording/error.hpp"

namespace cw::recording {

// A path as ffmpeg and ffprobe must see it (absolute, normal, never an option
// or a protocol; a regular file; a playlist naming only files beside it), or
// InvalidConfig.
Result<std::string> tool_input(const std::filesystem::path& path);

// The containers a recording's channels and an imported video come in. Kept
// to these, an input cannot be read as a manifest or script that names other
// files (DASH, concat, SDP).
inline constexpr const char* input_formats = "mov,mp4,m4a,3gp,3g2,mj2,hls,mpegts,matroska,webm";

// "-protocol_whitelist" "file" "-format_whitelist" <input_formats> "-i" <text>.
void add_input_args(std::vector<std::string>& args, std::string text);
// add_input_args() of tool_input() of the path.
Result<void> add_file_input(std::vector<std::string>& args, const std::filesystem::path& path);

// Bytes as UTF-8 (invalid bytes replaced), white space trimmed at both ends.
std::string trimmed_text(std::string_view bytes);

// width x height x 16943358 / 4320000, clamped to 1.5 … 80 Mb/s, truncated.
std::uint64_t join_bit_rate(std::uint32_t width, std::uint32_t height);

// n + 1 when n is odd.
std::uint32_t round_up_even(std::uint32_t n);

// Frame rate rounded (halves away from zero) and held to 1 … 120.
long clamped_fps(double fps);

// A number as a JSON float, null when not finite.
json::Value float_value(double v);

// Runs ffmpeg with `args` in `working_dir`, reading its progress lines from
// standard output (its error output drained meanwhile). Each
// out_time_us=/out_time_ms= line reports min(value / 1000, cap_ms) of cap_ms
// to `progress`; whether to stop is asked once per line, and when so ffmpeg
// is killed and Capture "cancelled" returned. A non-zero exit is Capture
// "ffmpeg could not <action>: <error output>". Start and wait failures are Io
// at `working_dir`.
Result<void> run_ffmpeg_job(std::vector<std::string> args, const std::filesystem::path& working_dir,
                            std::string_view action, double cap_ms, const Progress& progress);

// The value of one progress line for `progress_ms`, or nothing for a line
// that carries none.
std::optional<std::uint64_t> progress_of_line(std::string_view line, double cap_ms);

}  // namespace cw::recording
