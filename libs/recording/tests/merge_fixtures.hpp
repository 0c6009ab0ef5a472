// Recordings made at test time with ffmpeg's lavfi sources, and the readings
// the join tests take of the results (probes, decoded colours, tone power).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <numbers>
#include <stop_token>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/process.hpp"
#include "cw/core/progress.hpp"
#include "cw/recording/capture/encode.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "cw/recording/import/import.hpp"

namespace cw::recording::fixtures {

namespace fs = std::filesystem;

// Runs ffmpeg (quiet, overwriting) with the arguments in `dir`; its standard output.
inline std::string ffmpeg(const fs::path& dir, std::vector<std::string> args) {
  auto exe = cw::media::ffmpeg_path();
  EXPECT_TRUE(exe) << "ffmpeg is needed";
  if (!exe) return {};
  std::vector<std::string> all{"-v", "error", "-y", "-nostdin"};
  all.insert(all.end(), args.begin(), args.end());
  Command command(*exe, all);
  command.working_dir = dir;
  auto out = run_capture(command);
  EXPECT_TRUE(out && out->status.success())
      << fmt::format("ffmpeg {}: {}", fmt::join(all, " "), out ? out->stderr_bytes : out.error().to_string());
  return out ? out->stdout_bytes : std::string();
}

inline std::vector<std::string> x264() {
  return {"-c:v", "libx264", "-preset", "ultrafast", "-g", "15", "-pix_fmt", "yuv420p"};
}

// A solid-colour screen as the recorder writes it (HLS, fMP4 segments).
inline void make_screen(const fs::path& dir, const std::string& base, const std::string& colour, int w, int h,
                        double fps, double seconds) {
  std::vector<std::string> args{"-f", "lavfi", "-i",
                                fmt::format("color=c={}:s={}x{}:r={}:d={}", colour, w, h, fps, seconds)};
  for (auto& a : x264()) args.push_back(a);
  for (auto& a : hls_output_args(base)) args.push_back(a);
  ffmpeg(dir, args);
}

// A single-file video (mp4/mov) of a test picture, optionally with a tone.
inline void make_video(const fs::path& dir, const std::string& name, int w, int h, double fps, double seconds,
                       std::vector<std::string> codec, double tone_hz = 0) {
  std::vector<std::string> args{"-f", "lavfi", "-i",
                                fmt::format("testsrc2=s={}x{}:r={}:d={}", w, h, fps, seconds)};
  if (tone_hz > 0) {
    args.insert(args.end(),
                {"-f", "lavfi", "-i",
                 fmt::format("sine=frequency={}:sample_rate=48000:duration={}", tone_hz, seconds)});
  }
  args.insert(args.end(), codec.begin(), codec.end());
  if (tone_hz > 0) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
  args.push_back(name);
  ffmpeg(dir, args);
}

// A tone as an AAC file (channels 1 or 2).
inline void make_tone(const fs::path& dir, const std::string& name, double hz, double seconds,
                      int channels = 1) {
  ffmpeg(dir,
         {"-f", "lavfi", "-i", fmt::format("sine=frequency={}:sample_rate=48000:duration={}", hz, seconds),
          "-ac", std::to_string(channels), "-c:a", "aac", "-b:a", "96k", name});
}

// Runs `work` on a thread of its own and tells whether it ended within the
// limit; when it has not, `unblock` is run so that it can end (a test that a
// call never waits on a named pipe fails instead of hanging).
inline bool ends_within(std::chrono::seconds limit, const std::function<void()>& work,
                        const std::function<void()>& unblock) {
  auto done = std::async(std::launch::async, work);
  if (done.wait_for(limit) == std::future_status::ready) return true;
  unblock();
  done.wait();
  return false;
}

inline json::Value session(const std::string& file, double start_ms, double duration_ms,
                           double unix_start_ms) {
  json::Object s;
  if (!file.empty()) s.push_back("outputFilename", file);
  s.push_back("durationMs", duration_ms);
  s.push_back("processTimeStartMs", start_ms);
  s.push_back("processTimeEndMs", start_ms + duration_ms);
  s.push_back("unixStartMs", unix_start_ms);
  s.push_back("unixEndMs", unix_start_ms + duration_ms);
  return json::Value(std::move(s));
}

inline json::Value recorder(const std::string& type, const std::string& id, json::Array sessions,
                            json::Object configuration = {}) {
  return json::Object{{"configuration", std::move(configuration)},
                      {"id", id},
                      {"sessions", std::move(sessions)},
                      {"type", type}};
}

inline void write_text(const fs::path& path, std::string_view text) {
  auto r = write_file_atomic(path, text);
  ASSERT_TRUE(r) << r.error().to_string();
}

inline std::string file_bytes(const fs::path& path) {
  auto r = read_file(path, Links::NoFollow);
  return r ? *r : std::string("<missing>");
}

// Every file under the folder with its bytes (links as their target text).
inline std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  (void)walk_folder(dir, [&](const fs::path& rel, EntryKind kind) {
    if (kind == EntryKind::File) files[rel.string()] = file_bytes(dir / rel);
    if (kind == EntryKind::Folder) files[rel.string() + "/"] = "";
    if (kind == EntryKind::Link) files[rel.string()] = "link:" + fs::read_symlink(dir / rel).string();
    return true;
  });
  return files;
}

// Rewrites the movie header of an MP4 that ffmpeg wrote so that it claims the
// longest length its 32-bit field holds (about 50 days at ffmpeg's 1 ms
// scale); the samples stay as they were.
inline void claim_longest_duration(const fs::path& file) {
  std::string bytes = file_bytes(file);
  auto at = bytes.find("mvhd");
  ASSERT_NE(at, std::string::npos) << file;
  ASSERT_EQ(bytes[at + 4], 0) << "a version 0 header";
  bytes.replace(at + 20, 4, "\xff\xff\xff\xff");
  write_text(file, bytes);
}

// A job around a join: its stop, and the last output time it was told.
struct JoinJob {
  std::stop_source stop;
  std::atomic<std::uint64_t> done{0};
  Progress progress{stop.get_token(), [this](std::uint64_t d, std::uint64_t) { done.store(d); }};
};

inline VideoProbe probe(const fs::path& path) {
  auto p = probe_video(path);
  EXPECT_TRUE(p) << path << ": " << (p ? "" : p.error().to_string());
  return p ? *p : VideoProbe{};
}

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// The mean colour of a rectangle of every decoded frame ("w:h:x:y" of the picture).
inline std::vector<Rgb> frame_colours(const fs::path& video, const std::string& crop) {
  auto raw = ffmpeg(video.parent_path(), {"-protocol_whitelist", "file", "-i", video.string(), "-map",
                                          "0:v:0", "-vf", "crop=" + crop + ",scale=1:1:flags=area",
                                          "-pix_fmt", "rgb24", "-f", "rawvideo", "pipe:1"});
  std::vector<Rgb> out;
  for (std::size_t i = 0; i + 2 < raw.size(); i += 3) {
    out.push_back({static_cast<unsigned char>(raw[i]), static_cast<unsigned char>(raw[i + 1]),
                   static_cast<unsigned char>(raw[i + 2])});
  }
  return out;
}

inline bool near(const Rgb& c, int r, int g, int b, int tolerance = 48) {
  return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// The first audio stream as mono float samples at 48 kHz.
inline std::vector<float> decode_pcm(const fs::path& file) {
  auto raw = ffmpeg(file.parent_path(), {"-protocol_whitelist", "file", "-i", file.string(), "-map", "0:a:0",
                                         "-ac", "1", "-ar", "48000", "-f", "f32le", "pipe:1"});
  std::vector<float> samples(raw.size() / 4);
  std::memcpy(samples.data(), raw.data(), samples.size() * 4);
  return samples;
}

// Power of one frequency over samples [from, from + n) (Goertzel).
inline double tone_power(const std::vector<float>& s, std::size_t from, std::size_t n, double hz) {
  if (from + n > s.size()) return 0;
  double w = 2 * std::numbers::pi * hz / 48000.0;
  double coeff = 2 * std::cos(w);
  double q1 = 0, q2 = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    double q0 = coeff * q1 - q2 + s[i];
    q2 = q1;
    q1 = q0;
  }
  return (q1 * q1 + q2 * q2 - q1 * q2 * coeff) / (static_cast<double>(n) * n);
}

// Which of the two frequencies (or silence, 0) dominates the window.
inline double pitch_at(const std::vector<float>& s, double at_seconds, double f1, double f2) {
  auto from = static_cast<std::size_t>(at_seconds * 48000);
  double p1 = tone_power(s, from, 1024, f1);
  double p2 = tone_power(s, from, 1024, f2);
  if (std::max(p1, p2) < 1e-4) return 0;
  return p1 > p2 ? f1 : f2;
}

inline json::Value parse_file(const fs::path& path) {
  auto v = json::parse(file_bytes(path));
  EXPECT_TRUE(v) << path;
  return v ? *v : json::Value();
}

}  // namespace cw::recording::fixtures
