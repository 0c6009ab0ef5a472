// Cutting an unused appended stretch off a recording folder's end.
//
// Threads: runs on the calling job's thread and blocks it while ffmpeg runs.
#pragma once

#include <filesystem>

#include "cw/core/json.hpp"
#include "cw/core/progress.hpp"
#include "cw/recording/error.hpp"

namespace cw::recording {

// Keeps the first keep_ms of every channel (stream copies). keep_ms <= 0 or
// >= the screen's length - 1 changes nothing. `progress` is asked whether to
// stop between the ffmpeg runs (Capture "cancelled", nothing changed).
Result<void> shorten_recording(const std::filesystem::path& recording_dir, double keep_ms,
                               const Progress& progress = Progress{});

// Keeps the cwParts entries that are objects with a numeric startMs below keep_ms.
void keep_parts_before(json::Array& parts, double keep_ms);

}  // namespace cw::recording
