#include "editor/template_job.hpp"

#include <cmath>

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

namespace {

// The copy of the saved package into the templates folder, on its job.
void start_template_copy(Editor& e, EditorTime now) {
  if (e.template_job) return;  // asked again while the save was written: one copy
  const auto templates = session::templates_dir();
  if (!templates) {
    fail(e, "there is no Documents folder to keep templates in", now);
    return;
  }
  using Saved = std::expected<fs::path, std::string>;
  auto job = Job<Saved>::start("template", [folder = e.folder, name = e.project().name, to = *templates](
                                               Sender<Saved> tx, const Progress& progress) {
    if (auto written = session::write_preview_image(folder); !written)
      spdlog::warn("template preview image not written: {}", written.error().to_string());
    auto saved = session::save_as_template(folder, name, to, progress);
    tx.send(saved ? Saved(*saved) : Saved(std::unexpected(saved.error().to_string())));
  });
  if (!job) {
    fail(e, job.error().to_string(), now);
    return;
  }
  e.template_job = std::make_unique<TemplateJob>(TemplateJob{e.project().name, std::move(*job)});
  e.set_status(template_job_text(*e.template_job), now);
}

}  // namespace

void start_template_save(Editor& e, EditorTime now) {
  if (e.template_job) return;
  if (!(e.dirty || e.preview_stale || e.save_writes.busy())) {
    start_template_copy(e, now);
    return;
  }
  // The copy is of the package as saved: it starts once the save (and any
  // under way) has landed. A package no longer there is not written; its
  // copy says why.
  start_full_save(
      e, now, [](Editor& saved, const SaveOutcome&, EditorTime at) { start_template_copy(saved, at); },
      IfFolderGone::Skip);
}

namespace {

// The job's end in the status line; the job is dropped.
void report_template(Editor& e, const std::expected<fs::path, std::string>& result, EditorTime now) {
  const std::string name = e.template_job->name;
  e.template_job.reset();
  if (!result) {
    fail(e, result.error(), now);
    return;
  }
  const std::string stem = result->has_filename() ? result->stem().string() : name;
  e.set_status(
      fmt::format("Saved as template \u201c{}\u201d: it is under Templates on the start panel", stem), now);
}

}  // namespace

bool poll_template_job(Editor& e, EditorTime now) {
  if (!e.template_job) return false;
  Job<std::expected<fs::path, std::string>>& job = e.template_job->job;
  if (auto result = job.try_take()) {
    report_template(e, *result, now);
    return false;
  }
  if (job.lost()) {
    report_template(e, std::unexpected(job.lost_cause("the copy ended without a result")), now);
    return false;
  }
  e.set_status(template_job_text(*e.template_job), now);
  return true;
}

void cancel_template_job(Editor& e, EditorTime now) {
  if (!e.template_job) return;
  Job<std::expected<fs::path, std::string>>& job = e.template_job->job;
  job.stop();
  // The copy stops between files and removes what it wrote; one that had
  // already finished is reported as saved.
  job.join();
  if (auto result = job.try_take(); result && *result) {
    report_template(e, *result, now);
    return;
  }
  e.template_job.reset();
  e.set_status("Template not saved", now);
}

std::string template_job_text(const TemplateJob& job) {
  const auto fraction = job.job.progress().fraction();
  if (!fraction) return "Saving as template\u2026";
  return fmt::format("Saving as template\u2026 {}%", static_cast<int>(std::floor(*fraction * 100)));
}

}  // namespace cw::studio
