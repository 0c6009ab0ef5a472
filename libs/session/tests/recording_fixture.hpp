// Recording folders for the tests, as the recorder leaves them: metadata.json
// and the input event files written here, media made by ffmpeg.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/testing/env.hpp"
#include "cw/testing/files.hpp"

namespace cw::session::testing {

namespace fs = std::filesystem;
using cw::testing::ScopedEnv;
using cw::testing::TempFolder;

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One session of the recording: its length and when it started.
struct SessionPlan {
  double duration_ms = 6000;
  double unix_start_ms = 1'800'000'000'000;
  double process_start_ms = 100;
};

struct RecordingPlan {
  std::vector<SessionPlan> sessions{SessionPlan{}};
  std::optional<std::string> crop_rect = "[0, 0, 1280, 720]";  // JSON, or none
  std::optional<std::string> bounds{};                         // first display session's, JSON
  bool input_recorder = true;
  bool input_sessions = true;
  // Events of the input session; an absent text leaves the file out.
  std::optional<std::string> clicks{};
  std::optional<std::string> keystrokes{};
  // A microphone recorder whose one session is this file of the folder
  // (the caller writes it).
  std::optional<std::string> microphone_file{};
  // A system-audio recorder likewise.
  std::optional<std::string> system_audio_file{};
};

inline std::string session_json(const SessionPlan& s, std::string_view more = "") {
  return "{\"durationMs\": " + std::to_string(s.duration_ms) +
         ", \"processTimeStartMs\": " + std::to_string(s.process_start_ms) +
         ", \"processTimeEndMs\": " + std::to_string(s.process_start_ms + s.duration_ms) +
         ", \"unixStartMs\": " + std::to_string(s.unix_start_ms) +
         ", \"unixEndMs\": " + std::to_string(s.unix_start_ms + s.duration_ms) + std::string(more) + "}";
}

// A mouse press and release at (x, y) at process time t.
inline std::string click_events(double t, double x, double y) {
  auto event = [&](const char* type, double at) {
    return "{\"activeModifiers\":[],\"button\":\"left\",\"cursorId\":\"arrow\",\"processTimeMs\":" +
           std::to_string(at) + ",\"type\":\"" + type + "\",\"unixTimeMs\":" + std::to_string(at) +
           ",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
  };
  return "[\n" + event("mouseDown", t) + ",\n" + event("mouseUp", t + 80) + "\n]";
}

// Writes the recording folder `folder` (created) as the plan gives it.
inline void write_recording(const fs::path& folder, const RecordingPlan& plan) {
  std::string display_config = plan.crop_rect ? "{\"cropRect\": " + *plan.crop_rect + "}" : "{}";
  std::string display_sessions, input_sessions, sessions;
  for (std::size_t i = 0; i < plan.sessions.size(); ++i) {
    std::string sep = i == 0 ? "" : ", ";
    std::string n = std::to_string(i);
    std::string bounds = i == 0 && plan.bounds ? ", \"bounds\": " + *plan.bounds : "";
    display_sessions += sep + session_json(plan.sessions[i], ", \"outputFilename\": \"channel-1-display-" +
                                                                 n + ".mp4\"" + bounds);
    input_sessions +=
        sep + session_json(plan.sessions[i], ", \"keyStrokesFilename\": \"keystrokes-" + n +
                                                 ".json\", \"mouseClicksFilename\": \"mouseclicks-" + n +
                                                 ".json\"");
    sessions += sep + session_json(plan.sessions[i]);
  }
  std::string recorders =
      "{\"id\": \"display-1\", \"type\": \"display\", \"configuration\": " + display_config +
      ", \"sessions\": [" + display_sessions + "]}";
  if (plan.microphone_file)
    recorders +=
        ", {\"id\": \"microphone-1\", \"type\": \"microphone\", \"sessions\": [" +
        session_json(plan.sessions.front(), ", \"outputFilename\": \"" + *plan.microphone_file + "\"") + "]}";
  if (plan.system_audio_file)
    recorders +=
        ", {\"id\": \"system-audio-1\", \"type\": \"systemAudio\", \"sessions\": [" +
        session_json(plan.sessions.front(), ", \"outputFilename\": \"" + *plan.system_audio_file + "\"") +
        "]}";
  if (plan.input_recorder)
    recorders += ", {\"id\": \"input-1\", \"type\": \"input\", \"sessions\": [" +
                 (plan.input_sessions ? input_sessions : std::string()) + "]}";
  write_text(folder / "metadata.json",
             "{\n  \"omnirecorderVersion\": \"1.0.0\",\n  \"state\": \"complete\",\n"
             "  \"recorders\": [" +
                 recorders + "],\n  \"sessions\": [" + sessions + "]\n}");
  if (plan.clicks) write_text(folder / "mouseclicks-0.json", *plan.clicks);
  if (plan.keystrokes) write_text(folder / "keystrokes-0.json", *plan.keystrokes);
}

// A short test video made by ffmpeg.
inline void write_test_video(const fs::path& path) {
  const auto& ffmpeg = media::ffmpeg_path();
  ASSERT_TRUE(ffmpeg) << "ffmpeg not found";
  Command command{*ffmpeg,
                  {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                   "testsrc2=size=160x90:rate=10:duration=1", "-pix_fmt", "yuv420p", path.string()}};
  auto status = run_status(command);
  ASSERT_TRUE(status && status->success()) << "ffmpeg could not make " << path;
}

// A sine tone of `seconds` encoded as AAC, as the recorder leaves a
// microphone or system-audio file (.m4a).
inline void write_test_tone(const fs::path& path, double seconds, int frequency = 440) {
  const auto& ffmpeg = media::ffmpeg_path();
  ASSERT_TRUE(ffmpeg) << "ffmpeg not found";
  Command command{*ffmpeg,
                  {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                   "sine=frequency=" + std::to_string(frequency) +
                       ":sample_rate=48000:duration=" + std::to_string(seconds),
                   "-ac", "2", "-c:a", "aac", "-b:a", "96k", path.string()}};
  auto status = run_status(command);
  ASSERT_TRUE(status && status->success()) << "ffmpeg could not make " << path;
}

// A test with a projects folder and a data folder of its own, so that no
// system wallpaper of the machine's user becomes a background.
class PackageTest : public ::testing::Test {
 protected:
  TempFolder temp;
  ScopedEnv data_home{"XDG_DATA_HOME", (temp / "data").string()};
  fs::path projects = temp / "Projects";
};

}  // namespace cw::session::testing
