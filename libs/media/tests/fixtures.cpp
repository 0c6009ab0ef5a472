/*
 * Makes test media with the real ffmpeg and offers ways to inspect or spoil it. The clip makers
 * write each frame's number into its colour, and frame_index_of turns a decoded colour back into
 * that number, so the colour formulas and the decoder must change together. Helpers that run a
 * tool return the failure as text.
 */
#include "fixtures.hpp"

#include <stdlib.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <thread>

#include <fmt/format.h>

#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"

namespace cw::media::testing {

namespace fs = std::filesystem;

std::expected<void, std::string> ffmpeg(const std::vector<std::string>& args) {
  const auto& path = ffmpeg_path();
  if (!path) return std::unexpected("no ffmpeg");
  Command c(*path, {"-hide_banner", "-nostdin", "-loglevel", "error", "-y"});
  for (const auto& a : args) c.arg(a);
  auto out = run_capture(c);
  // A failed run_capture has no exit status to report; a tool that ran and failed is handled next,
  // with its stderr as the reason.
  if (!out) return std::unexpected(out.error().to_string());
  if (!out->status.success()) return std::unexpected(out->status.to_string() + ": " + out->stderr_bytes);
  return {};
}

std::vector<std::string> command_line_of(pid_t pid) {
  std::string all;
  // The file can be empty or unreadable for a moment while a process starts, so the read is
  // repeated. After 100000 empty tries the result is an empty list.
  for (int tries = 0; all.empty() && tries < 100000; ++tries) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    all.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (all.empty()) std::this_thread::yield();
  }
  std::vector<std::string> args;
  // Arguments are separated by NUL bytes. "ls\0-l\0" gives "ls" from 0 to 2 and "-l" from 3 to 5,
  // then stops at 6, so the last NUL adds no empty argument.
  for (std::size_t at = 0; at < all.size();) {
    std::size_t end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

std::expected<json::Value, std::string> ffprobe_json(const fs::path& file,
                                                     const std::vector<std::string>& shows) {
  const auto& path = ffprobe_path();
  if (!path) return std::unexpected("no ffprobe");
  Command c(*path, {"-v", "error", "-print_format", "json"});
  for (const auto& s : shows) c.arg(s);
  // An absolute path cannot be mistaken for an option, even if the file name starts with a dash.
  c.arg(fs::absolute(file).string());
  auto out = run_capture(c);
  if (!out) return std::unexpected(out.error().to_string());
  if (!out->status.success()) return std::unexpected(out->stderr_bytes);
  auto v = json::parse(out->stdout_bytes);
  if (!v) return std::unexpected(v.error().to_string());
  return std::move(*v);
}

// Red holds the frame number modulo 8 and green the number divided by 8, in steps of 32 from 16.
// Frame 13 gets red 176 and green 48. Green passes 255 from frame 64 on, so keep fps times seconds
// at 64 or less. Coding with qp 0 keeps the colours close enough to decode.
std::expected<void, std::string> make_indexed_clip(const fs::path& file, int width, int height, int fps,
                                                   double seconds, const char* pix_fmt) {
  return ffmpeg({"-f", "lavfi", "-i",
                 fmt::format("color=c=black:s={}x{}:r={}:d={},format=gbrp,"
                             "geq=r='16+32*mod(N\\,8)':g='16+32*floor(N/8)':b='128'",
                             width, height, fps, seconds),
                 "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-g", "10", "-pix_fmt", pix_fmt,
                 file.string()});
}

std::expected<void, std::string> ffmpeg_to_playlist(std::vector<std::string> args, const fs::path& folder,
                                                    const std::string& base, int segment_s) {
  // Numbering starts at 1 because 0000 is used for the init file. That name has no folder, as
  // ffmpeg places it beside the playlist. The folder itself must already exist.
  args.insert(args.end(),
              {"-f", "hls", "-hls_time", std::to_string(segment_s), "-hls_playlist_type", "vod",
               "-hls_segment_type", "fmp4", "-hls_flags", "independent_segments", "-hls_list_size", "0",
               "-start_number", "1", "-hls_fmp4_init_filename", base + "-0000.mp4", "-hls_segment_filename",
               (folder / (base + "-%04d.m4s")).string(), (folder / (base + ".m3u8")).string()});
  return ffmpeg(args);
}

std::expected<void, std::string> make_indexed_playlist(const fs::path& folder, const std::string& base,
                                                       int fps, double seconds, int segment_s) {
  // Blue adds a third base-8 digit, so numbers repeat only after 512 frames. The key frame
  // interval equals one segment, for example 60 frames at 30 fps and 2 seconds, so segments can be
  // cut at the requested length.
  return ffmpeg_to_playlist({"-f", "lavfi", "-i",
                             fmt::format("color=c=black:s=64x48:r={}:d={},format=gbrp,"
                                         "geq=r='16+32*mod(N\\,8)':g='16+32*mod(floor(N/8)\\,8)':"
                                         "b='16+32*mod(floor(N/64)\\,8)'",
                                         fps, seconds),
                             "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-g",
                             std::to_string(fps * segment_s), "-pix_fmt", "yuv420p"},
                            folder, base, segment_s);
}

// Only for clips from make_indexed_playlist: the constant blue of 128 in make_indexed_clip would
// add 256. Green 16 stands for digit zero, so blue alone is decoded. Colour (144, 144, 48) gives 4
// + 32 + 64 = 100.
int frame_index_of(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return frame_index_of(red, green) + 64 * frame_index_of(blue, 16);
}

int frame_index_of(std::uint8_t red, std::uint8_t green) {
  // Rounding absorbs colour errors of up to 15 either way: 186 still gives 5, as 176 does. A value
  // of 0 gives -1, so pure black does not decode to frame 0.
  auto step = [](std::uint8_t v) { return static_cast<int>(std::lround((double(v) - 16.0) / 32.0)); };
  return step(red) + 8 * step(green);
}

void damage_file(const fs::path& file, std::size_t every) {
  std::string bytes;
  {
    // The inner block closes the input before the same file is opened again and truncated.
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The fixed seed makes the damage the same on every run.
  std::uint32_t state = 12345;
  // The first 1024 bytes stay intact, and a file no longer than that is unchanged. The step must
  // be above zero or the loop would not end. With 3000 bytes and a step of 1000, offsets 1024 and
  // 2024 are overwritten.
  for (std::size_t i = 1024; i < bytes.size(); i += every) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<char>(state & 0xff);
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Uses the Goertzel recurrence to measure one frequency without a full transform. Samples must not
// be empty, since the final division would then be 0 by 0.
double tone_power(std::span<const float> samples, double sample_rate, double frequency) {
  const double w = 2.0 * std::numbers::pi * frequency / sample_rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (float x : samples) {
    double s = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  double n = static_cast<double>(samples.size());
  // Dividing by n squared makes results comparable between lengths: a sine of amplitude 1 over
  // whole periods gives about 0.25.
  return power / (n * n);
}

}  // namespace cw::media::testing
