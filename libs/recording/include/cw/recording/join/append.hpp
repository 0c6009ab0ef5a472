// Appending another recording or a video file to a recording folder's end
// (see swap.hpp for how the new files are put in place).
//
// Threads: runs on the calling job's thread and blocks it while ffmpeg runs;
// `progress_ms` is written and `cancel` read atomically, so the UI thread may
// watch and set them meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "cw/project/geometry.hpp"
#include "cw/project/join.hpp"
#include "cw/recording/error.hpp"

namespace cw::recording {

// One entry of cwAppended: [start_ms, duration_ms].
struct AppendedSpan {
  double start_ms = 0;
  double duration_ms = 0;
  friend bool operator==(const AppendedSpan&, const AppendedSpan&) = default;
};

// The unit rectangles of each recording's picture that the joined picture keeps.
struct Crops {
  project::Rect target{0, 0, 1, 1};
  project::Rect appended{0, 0, 1, 1};
};

// Appends the recording at `appended_dir` to the one at `target_dir`. The
// caller sets the progress total (both lengths) beforehand.
Result<project::AppendedRecording> append_recording(const std::filesystem::path& target_dir,
                                                    const std::filesystem::path& appended_dir,
                                                    const Crops& crops,
                                                    std::atomic<std::uint64_t>& progress_ms,
                                                    const std::atomic<bool>& cancel);

// Appends a video file to the recording at `target_dir`.
Result<AppendedSpan> append_video_to_recording(const std::filesystem::path& target_dir,
                                               const std::filesystem::path& video_path,
                                               std::atomic<std::uint64_t>& progress_ms,
                                               const std::atomic<bool>& cancel);

}  // namespace cw::recording
