#include "start/recorder.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "cw/core/files.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/platform/windows.hpp"
#include "cw/session/preview.hpp"
#include "cw/session/project_from_recording.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

CameraOpener default_camera_opener() {
  return [](const std::string& name, const recording::RecorderLog& log, std::stop_token stop) {
    return recording::CameraRecorder::start(name, log, "/sys/class/video4linux", std::move(stop));
  };
}

std::string_view source_label(SourceKind kind) {
  switch (kind) {
    case SourceKind::Window:
      return "Window";
    case SourceKind::Area:
      return "Area";
    case SourceKind::Device:
      return "iPhone";
    default:
      return "Display";
  }
}

std::string recording_name(SourceKind kind, const std::tm& local) {
  char when[32];
  const std::size_t n = std::strftime(when, sizeof when, "%Y-%m-%d %H.%M.%S", &local);
  return std::string(source_label(kind)) + " " + std::string(when, n);
}

std::optional<std::string> folder_name_text(const fs::path& path) {
  const fs::path name = path_name(path);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return unicode::to_valid_utf8(name.string());
}

std::string default_recording_name() {
  return "Recording";
}

void open_camera_thread(Sender<CameraOpenResult> tx, std::string name, const CameraOpener& opener,
                        std::stop_token stop) {
  // The recording folder does not exist yet: the lines go to the log only.
  const auto log = recording::RecorderLog::without_file();
  auto opened = opener(name, log, stop);
  if (opened)
    (void)tx.send(CameraOpenResult(std::move(*opened)));  // a screen that went drops the camera
  else
    (void)tx.send(CameraOpenResult(opened.error().to_string()));
}

RecordingState start_recording(RecordingRequest choice, const fs::path& recordings,
                               const CameraOpener& opener) {
  RecordingState s;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  s.output_dir = recordings / recording_name(choice.kind, local);
  s.projects_dir = session::projects_dir();
  if (choice.camera) {
    auto [tx, rx] = make_channel<CameraOpenResult>(std::nullopt);
    CameraPreview preview;
    preview.opening = std::move(rx);
    auto thread = start_thread(
        "camera-open", [tx = std::move(tx), name = *choice.camera, opener](std::stop_token stop) mutable {
          open_camera_thread(std::move(tx), std::move(name), opener, std::move(stop));
        });
    // A refused thread drops its sender: the preview sees the channel close
    // and reports that the camera could not be opened.
    if (thread)
      preview.thread = std::move(*thread);
    else
      spdlog::error("camera: {}", thread.error().to_string());
    s.camera = std::move(preview);
  }
  s.phase =
      phase::Countdown{choice.countdown_ms, Clock::now() + std::chrono::milliseconds(choice.countdown_ms)};
  s.choice = std::move(choice);
  return s;
}

recording::Rect clip_area(const RequestRegion& r, const platform::DisplayInfo& d) {
  const double left = std::max(r.x, d.x);
  const double top = std::max(r.y, d.y);
  const double right = std::min(r.x + r.width, d.x + d.width);
  const double bottom = std::min(r.y + r.height, d.y + d.height);
  auto even = [](double extent) { return std::floor(std::max(extent, 32.0) / 2) * 2; };
  return recording::Rect{std::round(left), std::round(top), even(right - left), even(bottom - top)};
}

std::optional<std::uint32_t> parse_window_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

const platform::DisplayInfo* choose_display(const std::vector<platform::DisplayInfo>& displays,
                                            const std::optional<std::string>& wanted) {
  if (wanted)
    for (const auto& d : displays)
      if (std::to_string(d.id) == *wanted) return &d;
  for (const auto& d : displays)
    if (d.is_primary) return &d;
  return displays.empty() ? nullptr : &displays.front();
}

std::expected<recording::RecorderOptions, std::string> recorder_options(
    const RecordingState& screen, const std::vector<platform::DisplayInfo>& displays,
    std::vector<std::uint32_t> own_windows) {
  const RecordingRequest& c = screen.choice;
  const platform::DisplayInfo* display = choose_display(displays, c.display);
  if (display == nullptr) return std::unexpected("no display found");
  recording::RecorderOptions o;
  o.output_dir = screen.output_dir;
  o.excluded_window_ids = std::move(own_windows);
  o.version = kRecorderVersion;
  o.microphone = c.microphone;
  o.camera = c.camera;
  o.camera_quality = 0.85;
  o.fps = 60;
  o.system_audio = c.system_audio;
  o.track_input = c.capture_input;
  o.capture_keystrokes = c.capture_input;
  if ((c.kind == SourceKind::Window || c.kind == SourceKind::Area) && c.region) {
    o.target = recording::CaptureTarget::Area{display->id, clip_area(*c.region, *display)};
  } else if (c.kind == SourceKind::Device) {
    if (!c.device) return std::unexpected("no iPhone or iPad chosen");
    o.target = recording::CaptureTarget::Device{*c.device};
  } else {
    o.target = recording::CaptureTarget::Display{display->id};
  }
  if (c.kind == SourceKind::Window) {
    // The options have no window id: the area above is what is recorded.
    const auto id = c.window ? parse_window_id(*c.window) : std::nullopt;
    spdlog::info("recording window {}", id ? std::to_string(*id) : std::string("(none)"));
  }
  return o;
}

namespace {

std::string kept_in(const fs::path& folder) {
  return "\nThe recording is kept in " + folder.string();
}

// Takes the recorder out of the phase, leaving Finishing.
std::unique_ptr<recording::Recorder> take_recorder(RecordingState& s) {
  std::unique_ptr<recording::Recorder> r;
  if (auto* rec = std::get_if<phase::Recording>(&s.phase)) r = std::move(rec->recorder);
  s.phase = phase::Finishing{};
  s.running = false;
  return r;
}

}  // namespace

std::optional<std::string> start_recorder(RecordingState& s) {
  std::vector<std::uint32_t> own;
  platform::collect_process_windows(static_cast<std::uint32_t>(::getpid()), own);
  auto options = recorder_options(s, platform::list_displays(), std::move(own));
  if (!options) return options.error();
  std::optional<recording::CameraRecorder> camera;
  if (s.camera && s.camera->camera) camera = *s.camera->camera;
  auto started = recording::Recorder::start(std::move(*options), std::move(camera));
  if (!started) return "starting the recorder: " + started.error().to_string();
  s.phase = phase::Recording{std::make_unique<recording::Recorder>(std::move(*started))};
  s.running = true;
  return std::nullopt;
}

HudOutcome finish_recording(RecordingState& s) {
  auto recorder = take_recorder(s);
  if (!recorder) return hud_outcome::Nothing{};
  session::RecordingProjectOptions options;
  options.markers_ms = recorder->markers();
  auto finished = recorder->finish();
  recorder.reset();
  if (!finished)
    return hud_outcome::Back{"Finishing the recording failed: " + finished.error().to_string() +
                             kept_in(s.output_dir)};
  options.name = folder_name_text(s.output_dir).value_or(default_recording_name());
  options.projects_dir = s.projects_dir;
  options.auto_zoom = true;
  options.device_frame = s.choice.kind == SourceKind::Device;
  auto package = session::create_project_from_recording(s.output_dir, options);
  if (!package)
    return hud_outcome::Back{"Could not create the project: " + package.error().to_string() +
                             kept_in(s.output_dir)};
  session::spawn_preview_writer(package->folder);
  return hud_outcome::Open{package->folder};
}

void start_over(RecordingState& s) {
  if (auto recorder = take_recorder(s)) recorder->cancel();
  // Only the recording's own folder, never through a link; what is gone already is no failure.
  if (auto removed = remove_tree(s.output_dir); !removed)
    spdlog::warn("start over: {}", removed.error().to_string());
  s.level_history.clear();
  s.phase = phase::Countdown{3000, Clock::now() + std::chrono::seconds(3)};
}

void delete_recording(RecordingState& s) {
  if (auto recorder = take_recorder(s)) recorder->cancel();
}

}  // namespace cw::studio
