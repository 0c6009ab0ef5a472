// The display recorder: the picture of one display, or an area of it, as
// the video channel "channel-1-display" of a recording, one ffmpeg capture
// process per session writing an H.264 HLS channel into the recording folder.
//
// On X11 the screen is grabbed with ffmpeg's x11grab device from DISPLAY.
// The cursor is never drawn into the picture (it is recorded on its own).
// X11 cannot hide windows from capture: the excluded windows of the options
// are only written to the metadata by the recorder.
//
// Threads: the recording control calls start, start_session, end_session
// and stop on one thread; last_error() may be read from any thread. Each
// capture process has its error-output thread (see ffmpeg.hpp). Dropping the
// recorder stops it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cw/recording/error.hpp"
#include "cw/recording/log.hpp"
#include "cw/recording/options.hpp"

namespace cw::recording {

// How the screen is grabbed. Dda and Gdi are the Windows choices, kept as
// data with their command lines; X11grab is the one this build records with.
struct CaptureBackend {
  struct Dda {
    std::uint32_t output_idx = 0;
    friend bool operator==(const Dda&, const Dda&) = default;
  };
  struct Gdi {
    friend bool operator==(const Gdi&, const Gdi&) = default;
  };
  struct X11grab {
    friend bool operator==(const X11grab&, const X11grab&) = default;
  };
  using Case = std::variant<Dda, Gdi, X11grab>;
  Case value = X11grab{};

  CaptureBackend() = default;
  template <typename C>
  requires std::constructible_from<Case, C&&> CaptureBackend(C&& c) : value(std::forward<C>(c)) {}
  // Dda { output_idx: 0 }, Gdi, X11grab
  [[nodiscard]] std::string debug_string() const;
  friend bool operator==(const CaptureBackend&, const CaptureBackend&) = default;
};

// The backend of this build: x11grab when ffmpeg's devices listing names it,
// else Capture "this ffmpeg has no x11grab".
Result<CaptureBackend> choose_capture_backend(bool ffmpeg_has_x11grab);

// The Windows build's data: the ddagrab probe's arguments (after ffmpeg's
// base arguments and "-nostdin"), and its error when neither grabber works.
std::vector<std::string> ddagrab_probe_args(std::uint32_t output_idx);
inline constexpr std::string_view no_windows_grabber_text = "this ffmpeg has neither ddagrab nor gdigrab";

// The captured area in desktop pixels; width and height even, at least 2.
struct CaptureRegion {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint32_t width = 2;
  std::uint32_t height = 2;
  friend bool operator==(const CaptureRegion&, const CaptureRegion&) = default;
};

// The region of `bounds` (points) at `scale`: each edge rounded half away
// from zero (saturating, NaN as 0), the size made even and at least 2.
CaptureRegion capture_region(const Rect& bounds, double scale);

// The whole ffmpeg argument list of one session (without the base arguments
// of spawn_ffmpeg): input by backend, the optional filters, the encoder and
// HLS output. `display` is the X display name (":0") for x11grab;
// `start_unix_ms` the session's start, from which the first picture is held
// (x11grab only; see DisplayRecorder::start_session).
struct SessionInput {
  CaptureBackend backend;
  CaptureRegion region;
  std::int64_t offset_x = 0;  // the region's origin relative to its monitor (ddagrab)
  std::int64_t offset_y = 0;
  std::uint32_t output_width = 2;   // the plan's width_px
  std::uint32_t output_height = 2;  // the plan's height_px
  std::uint32_t frame_rate = 1;
  std::string display;
  std::optional<double> start_unix_ms;
};
std::vector<std::string> display_session_args(const SessionInput& input, double quality,
                                              std::string_view encoder, std::uint64_t session);

// Frames a session of `elapsed` should hold at `frame_rate`: r x seconds, the fraction dropped.
std::uint64_t expected_frames(std::uint32_t frame_rate, std::chrono::nanoseconds elapsed);

// Cuts the HLS files of one session (`base`.m3u8 and its segments in
// `folder`, as the capture writes them) to their first `frames` pictures (at
// least 1): the segment holding the last of them is cut, later ones are
// dropped from the playlist and removed. The pictures the files hold
// afterwards (fewer when they held fewer), or why they could not be read or
// cut; a segment of a shape the capture does not write is refused unchanged.
std::expected<std::uint64_t, std::string> cut_display_files(const std::filesystem::path& folder,
                                                            std::string_view base, std::uint64_t frames);

class DisplayRecorder {
 public:
  // Finds the plan's display among the monitors ("display <id> not found"),
  // works out the region from the plan's bounds, checks that ffmpeg has
  // x11grab ("this ffmpeg has no x11grab") and logs its setup. Starts nothing.
  static Result<DisplayRecorder> start(const RecorderOptions& options, const DisplayPlan& plan,
                                       RecorderLog log);

  DisplayRecorder(DisplayRecorder&&) noexcept;
  DisplayRecorder& operator=(DisplayRecorder&&) noexcept;
  ~DisplayRecorder();

  // Starts the session's capture process in `folder`. A capture still
  // running from an earlier session is ended first. `start_unix_ms` is the
  // session's start (wall-clock ms): the picture is stamped from it, the
  // first picture held until x11grab's first grab, so the video lines up
  // with the sound and input of the session. A failed start stores nothing
  // and leaves no process.
  Result<void> start_session(std::uint64_t session, const std::filesystem::path& folder,
                             std::optional<double> start_unix_ms = std::nullopt);
  // Ends the running capture and gives the frames the session should hold
  // (0 when none ran): `duration_ms` of the session as the recording
  // control measured it, else the time since the start. It first waits, at
  // most 5 s, until ffmpeg has encoded those frames (at least one, so a
  // session shorter than x11grab's start still holds its first picture),
  // then sends "q" (then termination after 8 s), and cuts the files back to
  // those frames (cut_display_files; a failed cut is a warning in the log).
  // A capture that gave no picture at all is a Capture "the display capture
  // gave no picture". A failed capture's error text is also kept as
  // last_error().
  Result<std::uint64_t> end_session(std::optional<double> duration_ms = std::nullopt);
  // Ends any running capture, ignoring its result. Repeatable.
  void stop();

  // The display text of the last failed end of a session; any thread.
  [[nodiscard]] std::optional<std::string> last_error() const;
  [[nodiscard]] const CaptureBackend& backend() const;
  [[nodiscard]] const CaptureRegion& region() const;

 private:
  struct State;
  explicit DisplayRecorder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace cw::recording
