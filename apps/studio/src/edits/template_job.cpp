/*
 * Saves the open project as a template on a separate thread, one job at a time.
 * start_template_save brings the project folder up to date and starts the copy; poll_template_job
 * then has to be called repeatedly to show progress and to collect the result. cancel_template_job
 * asks the copy to stop and waits for it. The worker leaves its result in the job's outcome under
 * a mutex, while progress carries the stop request one way and the fraction done the other.
 */
#include "edits/template_job.hpp"

#include <cmath>

#include "cw/core/threads.hpp"
#include "cw/session/preview.hpp"
#include "cw/session/templates.hpp"
#include "editor/editor.hpp"
#include "fmt/format.h"
#include "spdlog/spdlog.h"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

void fail(Editor& e, std::string_view why, EditorTime now) {
  e.set_status(fmt::format("Could not save the template: {}", why), now);
}

}  // namespace

void start_template_save(Editor& e, EditorTime now) {
  if (e.template_job) return;
  std::error_code ec;
  const bool folder_there = fs::is_directory(e.folder, ec);
  // The template is copied from the folder on disk, so unsaved changes have to be written before
  // the copy starts.
  if ((e.dirty || e.preview_stale) && folder_there) (void)e.save(true, now);
  if (auto written = session::write_preview_image(e.folder); !written)
    spdlog::warn("template preview image not written: {}", written.error().to_string());
  const auto templates = session::templates_dir();
  if (!templates) {
    fail(e, "there is no Documents folder to keep templates in", now);
    return;
  }
  auto job = std::make_unique<TemplateJob>();
  job->name = e.project().name;
  // Built on the job's stop token, so request_stop reaches the worker through the progress it was
  // given.
  job->progress = Progress(job->stop.get_token());
  auto started = start_thread(
      "template",
      [folder = e.folder, name = job->name, to = *templates, progress = job->progress,
       outcome = job->outcome] {
        auto saved = session::save_as_template(folder, name, to, progress);
        std::lock_guard lock(outcome->mutex);
        if (saved) {
          outcome->result = *saved;
        } else {
          outcome->result = std::unexpected(saved.error().to_string());
        }
      },
      [outcome = job->outcome](std::string what) {
        std::lock_guard lock(outcome->mutex);
        outcome->result = std::unexpected(std::move(what));
      });
  if (!started) {
    fail(e, started.error().to_string(), now);
    return;
  }
  job->thread = std::move(*started);
  e.template_job = std::move(job);
  e.set_status(template_job_text(*e.template_job), now);
}

// Returns true while the copy runs; false means there is no job, or it has just been reported and
// removed.
bool poll_template_job(Editor& e, EditorTime now) {
  if (!e.template_job) return false;
  TemplateJob& job = *e.template_job;
  std::optional<std::expected<fs::path, std::string>> result;
  {
    std::lock_guard lock(job.outcome->mutex);
    result = std::move(job.outcome->result);
  }
  if (!result) {
    e.set_status(template_job_text(job), now);
    return true;
  }
  // Copied out because the reset below destroys the job that the reference names.
  const std::string name = job.name;
  e.template_job.reset();  // joins the finished thread
  if (!*result) {
    fail(e, result->error(), now);
  } else {
    const fs::path& path = **result;
    const std::string stem = path.has_filename() ? path.stem().string() : name;
    e.set_status(
        fmt::format("Saved as template \u201c{}\u201d: it is under Templates on the start panel", stem), now);
  }
  return false;
}

void cancel_template_job(Editor& e, EditorTime now) {
  if (!e.template_job) return;
  e.template_job->stop.request_stop();
  // The copy stops between files and removes what it wrote; one that had
  // already finished is reported as saved.
  if (e.template_job->thread.joinable()) e.template_job->thread.join();
  bool stopped = false;
  {
    std::lock_guard lock(e.template_job->outcome->mutex);
    // No result and a failed result both count as stopped.
    stopped = !e.template_job->outcome->result || !*e.template_job->outcome->result;
  }
  if (!stopped) {
    poll_template_job(e, now);
    return;
  }
  e.template_job.reset();
  e.set_status("Template not saved", now);
}

std::string template_job_text(const TemplateJob& job) {
  const auto fraction = job.progress.fraction();
  if (!fraction) return "Saving as template\u2026";
  // Rounded down, so 0.996 shows 99% and 100% appears only at the full fraction.
  return fmt::format("Saving as template\u2026 {}%", static_cast<int>(std::floor(*fraction * 100)));
}

}  // namespace cw::studio
