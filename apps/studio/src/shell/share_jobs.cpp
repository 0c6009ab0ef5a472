/*
 * Runs share requests as background jobs and turns their messages into what the editor shows. In a
 * frame, take_from_editor stops or replaces jobs and starts a new one, poll then drains the
 * channels, and progress_for reads the stage and fraction that poll stored. A job sits in jobs_
 * while it is shown and moves to retired_ once it has ended or been replaced; there it waits for
 * its channel to end, so dropping it does not hold up the UI thread.
 */
#include "shell/share_jobs.hpp"

#include <fmt/format.h>

#include "shell/drops.hpp"
#include "shell/source.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStoppedUnexpectedly = "the share job stopped unexpectedly";

// A trailing separator does not make a project's folder another.
fs::path without_trailing_separator(const fs::path& p) {
  // "/a/b/" has no filename and becomes "/a/b"; the root "/" has no relative path either and stays
  // as it is.
  return !p.has_filename() && p.has_relative_path() ? p.parent_path() : p;
}

bool same_project(const fs::path& a, const fs::path& b) {
  return same_folder(without_trailing_separator(a), without_trailing_separator(b));
}

}  // namespace

void unavailable_share_body(ShareJobInputs inputs) {
  inputs.sender.send(share_msg::Done{std::unexpected(std::string(kShareUnavailable))});
  // Sent first, repainted second: the frame this wakes finds the Done already waiting.
  if (inputs.repaint) inputs.repaint();
}

// An empty body falls back to unavailable_share_body, so a started job can always call one. An
// empty notify is allowed, since poll tests it before use.
ShareJobs::ShareJobs(ShareJobBody body, Notify notify, std::function<void()> repaint)
    : body_(body ? std::move(body) : ShareJobBody(unavailable_share_body)),
      notify_(std::move(notify)),
      repaint_(std::move(repaint)) {}

ShareJobs::~ShareJobs() {
  // All jobs are asked to stop before the first join, so they wind down side by side instead of
  // one after another.
  for (auto& job : jobs_) job.job.stop();
  for (auto& job : retired_) job.stop();
  jobs_.clear();  // each job joins
  retired_.clear();
}

// Takes only the Job out of the entry; the caller must then erase what is left from jobs_.
void ShareJobs::retire(ShareJob& job) {
  job.job.stop();
  retired_.push_back(std::move(job.job));
}

std::expected<void, std::string> ShareJobs::take_from_editor(ExportDialog& dialog, const fs::path& folder,
                                                             const std::function<void()>& save) {
  // The exchange clears the flag, so one click stops once. This comes before the request is
  // handled, so a stop never hits the job started below.
  if (std::exchange(dialog.stop_upload, false))
    for (auto& job : jobs_)
      if (same_project(job.folder, folder)) job.job.stop();
  if (!dialog.share_request) return {};
  ShareRequest request = std::move(*dialog.share_request);
  // Moving out of an optional leaves it engaged; without the reset the next frame would start the
  // same share again.
  dialog.share_request.reset();
  std::optional<engine::VideoDetails> details = std::move(request.details);
  if (save) save();
  // A newer request replaces the project's running job; its end is never shown.
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (same_project(it->folder, folder)) {
      retire(*it);
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  std::string title, description;
  std::vector<std::string> tags;
  if (details) {
    title = details->title;
    description = details->description;
    tags = details->tags;
  } else {
    title = source_display_name(source::ProjectFolder{without_trailing_separator(folder)});
  }
  // Read now, because the request is moved into the job below. With a finished file the job starts
  // at stage 1, otherwise at stage 0.
  const bool file = !request.output_path.empty();
  auto job = Job<ShareMsg>::start(
      "share-link",
      [body = body_, folder, title, description = std::move(description), tags = std::move(tags),
       request = std::move(request),
       repaint = repaint_](Sender<ShareMsg> tx, const Progress& progress) mutable {
        body(ShareJobInputs{std::move(tx), folder, std::move(title), std::move(description), std::move(tags),
                            std::move(request), progress.stop_token(), std::move(repaint)});
      },
      [](const ShareMsg& msg) { return std::holds_alternative<share_msg::Done>(msg); });
  // By now the request is used up and any earlier job of the project is retired, so a failed start
  // leaves the project with no job.
  if (!job) return std::unexpected("spawn share job: " + job.error().to_string());
  jobs_.push_back(
      ShareJob{folder, std::move(title), std::nullopt, std::uint8_t(file ? 1 : 0), 0, std::move(*job)});
  return {};
}

ShareReport ShareJobs::poll(const std::optional<fs::path>& open_folder,
                            const std::function<void(std::string)>& copy) {
  ShareReport report;
  for (auto& job : jobs_) {
    bool finished = false;
    if (!job.result) {
      while (auto msg = job.job.try_take()) {
        if (auto* p = std::get_if<share_msg::Progress>(&*msg)) {
          job.stage = p->stage;
          job.fraction = p->fraction;
        } else {
          job.result = std::move(std::get<share_msg::Done>(*msg).result);
          finished = true;
          break;
        }
      }
      // A body that ends without its result would show "Uploading…" for ever.
      if (!finished && job.job.lost()) {
        job.result = std::unexpected(job.job.lost_cause(kStoppedUnexpectedly));
        finished = true;
      }
    }
    if (!finished) continue;
    const bool same = open_folder && same_project(*open_folder, job.folder);
    if (!*job.result) {
      const std::string& error = job.result->error();
      // A body must end with exactly this text after a stop for the end to stay silent. The result
      // is set, so the entry is still removed below.
      if (error == "cancelled") continue;
      if (notify_) notify_("Share link failed", fmt::format("“{}”: {}", job.title, error));
      if (same) {
        report.status = "Share link failed: " + error;
        report.outcome = ShareFailed{error};
      }
    } else {
      const ShareLink& link = **job.result;
      if (copy) copy(link.page_url);
      if (notify_)
        notify_("Your share link is ready",
                fmt::format("“{}” is uploaded. The link is on your clipboard: {}", job.title, link.page_url));
      if (same) {
        report.status = "Share link copied: " + link.page_url;
        report.outcome = link;
      }
    }
  }
  // Removal has its own pass because erasing inside the range-for above would invalidate its
  // iterator.
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->result) {
      retire(*it);
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  // A retired job whose channel has ended has sent its last: it joins at once.
  for (auto& job : retired_)
    while (job.try_take()) {
    }
  retired_.remove_if([](const Job<ShareMsg>& job) { return job.ended(); });
  return report;
}

std::optional<ShareProgress> ShareJobs::progress_for(const fs::path& folder) const {
  for (const auto& job : jobs_) {
    if (job.result || !same_project(job.folder, folder)) continue;
    // Rendering fills the first 0.6 of the bar and uploading the rest: half an upload gives 0.6 +
    // 0.4 × 0.5 = 0.8. A job that began with a finished file therefore starts at 0.6.
    if (job.stage == 0) return ShareProgress{0.6 * job.fraction, "Rendering the video…"};
    return ShareProgress{0.6 + 0.4 * job.fraction, "Uploading…"};
  }
  return std::nullopt;
}

}  // namespace cw::studio
