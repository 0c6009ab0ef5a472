// Packages for the session tests: a recording made by ffmpeg turned into a
// package the way a finished recording becomes one, opened on a headless
// GPU device of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <string>

#include "cw/image/image.hpp"
#include "cw/project/store.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/preview.hpp"
#include "cw/session/project_from_recording.hpp"
#include "cw/session/session.hpp"
#include "cw/testing/log_capture.hpp"
#include "cw/testing/records.hpp"
#include "fixtures.hpp"
#include "recording_fixture.hpp"

namespace cw::session::testing {

// The screen video of a fixture recording.
using VideoMaker = std::function<std::expected<void, std::string>(const fs::path&)>;

// Frame n carries its index in red and green (the media tests' clip).
inline VideoMaker indexed_video(int width, int height, int fps, double seconds) {
  return [=](const fs::path& file) {
    return media::testing::make_indexed_clip(file, width, height, fps, seconds);
  };
}

// Red for `red_s` seconds, then blue for `blue_s` seconds.
inline VideoMaker red_then_blue(double red_s, double blue_s) {
  return [=](const fs::path& file) -> std::expected<void, std::string> {
    auto colour = [](const char* c, double d) { return fmt::format("color=c={}:s=64x36:r=30:d={}", c, d); };
    return media::testing::ffmpeg(std::vector<std::string>{
        "-filter_complex", colour("red", red_s) + "[a];" + colour("blue", blue_s) + "[b];[a][b]concat=n=2",
        "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv444p", file.string()});
  };
}

class SessionTest : public PackageTest {
 protected:
  // A closed editor or session leaves its package's picture to a writer of
  // its own; it finishes before the package goes, and never runs on into
  // the process's exit, where the GPU driver's statics are going.
  ~SessionTest() override { join_preview_writers(); }

  void SetUp() override {
    auto made = render::create_gpu_device();
    ASSERT_TRUE(made) << "no EGL surfaceless device (Mesa): " << made.error().to_string();
    gpu = std::move(*made);
  }

  // A package from a recording of `duration_ms` whose screen video `video`
  // makes; `edit` changes the project before it is saved.
  fs::path package(const std::string& name, const VideoMaker& video, double duration_ms = 6000,
                   const std::function<void(project::Project&)>& edit = {}, RecordingPlan plan = {}) {
    fs::path recording = temp / "recordings" / name;
    plan.sessions = {SessionPlan{duration_ms}};
    write_recording(recording, plan);
    auto made = video(recording / "channel-1-display-0.mp4");
    EXPECT_TRUE(made) << made.error();
    RecordingProjectOptions options;
    options.name = name;
    options.projects_dir = projects;
    auto p = create_project_from_recording(recording, options);
    EXPECT_TRUE(p) << (p ? "" : p.error().to_string());
    if (!p) return {};
    if (edit) {
      edit(p->project);
      auto saved = project::save_project(*p);
      EXPECT_TRUE(saved);
    }
    return p->folder;
  }

  // A package whose only speech is a voice-over take "take.wav" of a
  // `seconds`-long 440 Hz sine (no microphone), for the transcription tests.
  fs::path voice_over_package(const std::string& name, double seconds = 3) {
    const fs::path folder = package(name, red_then_blue(1, 1), 2000, [&](project::Project& p) {
      auto take = cw::testing::voice_over_take("take", std::nullopt);
      take.voiceover_duration_ms = seconds * 1000;
      p.scenes.front().voice_overs = {take};
    });
    if (folder.empty()) return {};
    fs::create_directories(folder / "voiceovers");
    auto sine = media::testing::ffmpeg(
        {"-f", "lavfi", "-i", fmt::format("sine=frequency=440:sample_rate=48000:duration={}", seconds),
         (folder / "voiceovers" / "take.wav").string()});
    EXPECT_TRUE(sine) << sine.error();
    return sine ? folder : fs::path();
  }

  // Loads, edits and saves the package's project.
  void edit(const fs::path& folder, const std::function<void(project::Project&)>& change) {
    auto p = project::load_project_folder(folder);
    ASSERT_TRUE(p);
    change(p->project);
    ASSERT_TRUE(project::save_project(*p));
  }

  ProjectSession open(const fs::path& folder) {
    auto s = open_project_package(folder, gpu.device, gpu.queue);
    EXPECT_TRUE(s) << (s ? "" : s.error().to_string());
    return s ? std::move(*s) : ProjectSession{};
  }

  render::Compositor compositor() {
    auto c = render::create_composite_pipeline(gpu.device, gpu.queue);
    EXPECT_TRUE(c) << c.error().to_string();
    return std::move(*c);
  }

  render::GpuDevice gpu;
};

// A configuration whose screen fills the frame: no padding, corners or
// shadow, over black.
inline void plain_full_frame(project::Project& p) {
  p.config.output.padding_ratio01 = 0;
  p.config.styles.screen_border_radius = 0;
  p.config.styles.shadow.intensity = 0;
  p.config.styles.background.type = "color";
  p.config.styles.background.color = "#000000";
}

// A PNG of one colour.
inline std::vector<std::uint8_t> png_bytes(std::uint32_t w, std::uint32_t h,
                                           std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t i = 0; i < w * h; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  return *image::encode_png({w, h, pixels});
}

using cw::testing::LogCapture;

}  // namespace cw::session::testing
