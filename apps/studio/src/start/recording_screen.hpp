// The recording screens' state: the request, the camera preview, the
// phase of the control pill and what the pill reports to the shell.
//
// Threads: UI thread only. The camera preview owns the thread that opens
// the camera ("cw-camera-open"); dropping the preview asks it to stop (which
// kills that attempt's ffmpeg) and joins it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "cw/core/channel.hpp"
#include "cw/recording/capture/camera.hpp"
#include "cw/recording/capture/recorder.hpp"
#include "start/recording_request.hpp"
#include "start/start_screen.hpp"

namespace cw::studio {

// The camera thread's one message: the open camera, or the failure's text.
using CameraOpenResult = std::variant<recording::CameraRecorder, std::string>;

struct CameraPreview {
  std::optional<ui::TextureId> texture;  // "camera-bubble", updated in place
  int texture_width = 0;
  int texture_height = 0;
  recording::RgbaImage picture;                       // the last picture converted, its buffer reused
  std::optional<Receiver<CameraOpenResult>> opening;  // until the one answer
  std::optional<std::string> error;                   // a failure not yet reported
  std::optional<recording::CameraRecorder> camera;
  std::uint64_t last_frame = 0;
  std::optional<ui::Vec2> bubble_pos;
  // Last member: joined first, before the channel it sends on goes.
  std::jthread thread;
};

namespace phase {
struct Countdown {
  std::uint64_t total_ms = 0;
  std::chrono::steady_clock::time_point ends_at;
};
struct Recording {
  std::unique_ptr<recording::Recorder> recorder;
};
struct Finishing {};
}  // namespace phase
using RecordingPhase = std::variant<phase::Countdown, phase::Recording, phase::Finishing>;

namespace hud_outcome {
struct Nothing {};
// Opens the package just made.
struct Open {
  std::filesystem::path package;
};
// Back to a new start screen, showing the message when there is one.
struct Back {
  std::optional<std::string> message;
};
}  // namespace hud_outcome
using HudOutcome = std::variant<hud_outcome::Nothing, hud_outcome::Open, hud_outcome::Back>;

struct RecordingState {
  RecordingRequest choice;
  std::optional<CameraPreview> camera;
  RecordingPhase phase;
  std::filesystem::path output_dir;
  std::filesystem::path projects_dir;  // where the finished package goes
  std::deque<float> level_history;     // at most 4, oldest first
  std::optional<std::string> last_error;
  double last_level_at = 0;
  // The pill, rewritten every frame; the shell shapes the window to it.
  ui::Rect bar_rect = kEmptyRect;
  // The failed pause's text box while it shows (part of the window's shape).
  std::optional<ui::Rect> error_rect;
  bool running = false;  // a recorder exists
  // Where the primary button went down on the window, until it is released
  // or a drag of the window has begun.
  std::optional<ui::Vec2> press_at;
};

}  // namespace cw::studio
