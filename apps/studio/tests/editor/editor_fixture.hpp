// Editors over packages of the session tests' maker: a screen red for 1 s,
// then blue for 1 s, with a microphone recorder holding a 440 Hz sine;
// opened on the test's headless GPU device and driven by harness frames.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "cw/ui/harness.hpp"
#include "cw/ui/window.hpp"
#include "editor/editor.hpp"
#include "editor_screen/editor_frame.hpp"
#include "session_fixture.hpp"

namespace cw::studio::testing {

namespace fs = std::filesystem;

// The red-then-blue screen with a 440 Hz microphone beside it.
inline session::testing::VideoMaker red_blue_with_tone(double seconds = 1) {
  return [seconds](const fs::path& file) -> std::expected<void, std::string> {
    if (auto made = session::testing::red_then_blue(seconds, seconds)(file); !made) return made;
    return media::testing::ffmpeg(
        {"-f", "lavfi", "-i", fmt::format("sine=frequency=440:sample_rate=48000:duration={}", 2 * seconds),
         (file.parent_path() / "mic.wav").string()});
  };
}

class EditorTest : public session::testing::SessionTest {
 protected:
  // A package of `duration_ms` with the microphone; `edit` changes its project.
  fs::path package(const std::string& name, const std::function<void(project::Project&)>& edit = {},
                   double duration_ms = 2000) {
    session::testing::RecordingPlan plan;
    plan.microphone_file = "mic.wav";
    return SessionTest::package(name, red_blue_with_tone(), duration_ms, edit, plan);
  }

  // Without a sound output unless one is asked for.
  std::unique_ptr<Editor> open_editor(const fs::path& folder, EditorOptions options = silent()) {
    return Editor::open(folder, open(folder), gpu.device, gpu.queue, std::move(options));
  }

  static EditorOptions silent() {
    EditorOptions o;
    o.audio.open_output = false;
    return o;
  }

  // One frame at the harness's time.
  ui::testing::FrameRecord frame(Editor& e) {
    return harness.frame([&](ui::Ui& root) { leave = e.update(root, window); });
  }
  // Frames at `t` seconds of the harness clock.
  ui::testing::FrameRecord frame_at(Editor& e, double t) {
    harness.advance(t - harness.time());
    return frame(e);
  }
  // Editor frames until the assistant's answer has been drained (false
  // when it is still running after half a minute).
  bool answer_ends(Editor& e) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
      harness.advance(0.02);
      frame(e);
      if (!e.assistant.job) return true;
      std::this_thread::yield();
    }
    return false;
  }
  // Ctrl goes down a frame before Z; Z is released in a later frame.
  void press_ctrl_z(Editor& e) {
    harness.set_ctrl(true);
    frame_at(e, harness.time() + 0.05);
    harness.key(ui::Key::Z, true);
    frame_at(e, harness.time() + 0.05);
    harness.key(ui::Key::Z, false);
    frame_at(e, harness.time() + 0.05);
    harness.set_ctrl(false);
    frame_at(e, harness.time() + 0.05);
  }

  ui::testing::Harness harness{{1440, 900}};
  ui::WindowFrame window;
  bool leave = false;
};

// The slices of a project, each a source range at speed 1.
inline std::vector<project::Slice> slices_of(std::initializer_list<std::pair<double, double>> ranges) {
  std::vector<project::Slice> out;
  int n = 0;
  for (auto [start, end] : ranges) {
    project::Slice s;
    s.id = "s" + std::to_string(n++);
    s.source_start_ms = start;
    s.source_end_ms = end;
    out.push_back(s);
  }
  return out;
}

}  // namespace cw::studio::testing
