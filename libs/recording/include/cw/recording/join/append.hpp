// Appending another recording or a video file to a recording folder's end
// (see swap.hpp for how the new files are put in place).
//
// Threads: runs on the calling job's thread and blocks it while ffmpeg runs;
// `progress` is told ffmpeg's output time in ms (of the total of both lengths)
// and asked whether to stop at each of its progress lines, so the job's owner
// may watch and stop it meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>

#include "cw/core/progress.hpp"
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

// Appends the recording at `appended_dir` to the one at `target_dir`.
Result<project::AppendedRecording> append_recording(const std::filesystem::path& target_dir,
                                                    const std::filesystem::path& appended_dir,
                                                    const Crops& crops, const Progress& progress);

// Appends a video file to the recording at `target_dir`.
Result<AppendedSpan> append_video_to_recording(const std::filesystem::path& target_dir,
                                               const std::filesystem::path& video_path,
                                               const Progress& progress);

}  // namespace cw::recording
