// The start and the end of a recording: the recording's name and folder,
// the camera thread, and the recorder's start, finish, start over and
// delete as the control pill asks for them.
//
// Threads: everything here runs on the UI thread except the camera thread
// (`open_camera_thread`), which the preview owns (recording_screen.hpp).
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "cw/platform/displays.hpp"
#include "cw/recording/capture/camera.hpp"
#include "cw/recording/options.hpp"
#include "start/recording_screen.hpp"

namespace cw::studio {

inline constexpr std::string_view kRecorderVersion = "clipwright-0.1.70";

// Opens the named camera; a stop request ends the attempt under way.
using CameraOpener = std::function<recording::Result<recording::CameraRecorder>(
    const std::string& name, const recording::RecorderLog& log, std::stop_token stop)>;
// The listed v4l2 node of that name.
CameraOpener default_camera_opener();

// "Display", "Window", "Area", "iPhone".
std::string_view source_label(SourceKind kind);
// The label, a space and the local time as "%Y-%m-%d %H.%M.%S".
std::string recording_name(SourceKind kind, const std::tm& local);
std::optional<std::string> folder_name_text(const std::filesystem::path& path);
std::string default_recording_name();

// The recording screens for `choice`: names the folder inside
// `recordings`, starts the countdown and, with a camera, the camera thread.
RecordingState start_recording(RecordingRequest choice, const std::filesystem::path& recordings,
                               const CameraOpener& opener = default_camera_opener());
// The body of the camera thread: opens and sends one answer.
void open_camera_thread(Sender<CameraOpenResult> tx, std::string name, const CameraOpener& opener,
                        std::stop_token stop);

// The region clipped to the display, at least 32 points and even on each
// side, its corner rounded to whole points.
recording::Rect clip_area(const RequestRegion& region, const platform::DisplayInfo& display);
// An optional "+", then decimal digits within 32 bits; anything else is none.
std::optional<std::uint32_t> parse_window_id(std::string_view text);
// The display named by `wanted` (decimal), else the primary, else the first.
const platform::DisplayInfo* choose_display(const std::vector<platform::DisplayInfo>& displays,
                                            const std::optional<std::string>& wanted);
// The recorder's options for the choice; a message when it cannot record.
std::expected<recording::RecorderOptions, std::string> recorder_options(
    const RecordingState& screen, const std::vector<platform::DisplayInfo>& displays,
    std::vector<std::uint32_t> own_windows);

// The pill's operations. Start leaves `Recording` or gives the message.
std::optional<std::string> start_recorder(RecordingState& screen);
HudOutcome finish_recording(RecordingState& screen);
void start_over(RecordingState& screen);
void delete_recording(RecordingState& screen);

}  // namespace cw::studio
