// The share job's body: an exported video, or one rendered here for the
// purpose, uploaded as a share link (cw/services/share.hpp), with its
// progress and its one result sent to the shell over the job's channel.
//
// Threads: run_share_job runs on the "share-link" thread that ShareJobs
// starts, and owns everything it is given; it reaches the UI only through
// the channel (a send nobody receives is ignored) and the repaint. A render
// uses a GPU device of its own. The rendered video lives in the cache
// folder's "shares" (mode 0700) under the clock's nanoseconds and is
// removed at the end whatever the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "cw/core/progress.hpp"
#include "cw/services/settings.hpp"
#include "shell/share_jobs.hpp"

namespace cw::studio {

// What the program binds the body to.
struct ShareJobSettings {
  services::ServiceSettings services;
  // The user's Clipwright cache folder; none: a render fails with "no cache folder".
  std::optional<std::filesystem::path> cache_folder;
  // Where a device id is kept when the machine id cannot be read.
  std::optional<std::filesystem::path> data_folder;
};

// The settings of this build over the user's folders.
ShareJobSettings program_share_job_settings();

// Sends Progress{stage, fraction} (a failed send is ignored) and asks for a repaint.
void report_share_progress(ShareJobInputs& inputs, std::uint8_t stage, float fraction);

// The upload's Progress: the job's stop, and its bytes done of the total
// reported as stage 1.
Progress staged_share_progress(ShareJobInputs& inputs);

// For a download reported as fractions: stores span × fraction, cut to an
// integer (0 below, the largest value above the range), into `out`.
std::function<void(double)> scaled_progress(std::uint64_t span, std::atomic<std::uint64_t>& out);

// The body: sends exactly one Done. An empty output path in the request
// renders the project first (stage 0), else the exported file is uploaded
// as it is and kept.
void run_share_job(const ShareJobSettings& settings, ShareJobInputs inputs);

}  // namespace cw::studio
