// "Save project as template" as a job: the package is copied on a thread of
// its own (the recording can be large), the status line shows its share
// with a Cancel beside it, and a cancelled or failed copy leaves no partial
// template (the session's copy renames a finished hidden folder into place).
//
// Threads: started, polled and cancelled on the UI thread; the copy runs on
// "cw-template" and sends its one result.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "cw/core/job.hpp"

namespace cw::studio {

struct Editor;
using EditorTime = double;

struct TemplateJob {
  std::string name;  // the project's name, the template's
  // Its one message is the template's folder or why there is none. Closing
  // the editor stops the copy and joins it.
  Job<std::expected<std::filesystem::path, std::string>> job;
};

// Saves unsaved edits, renews the preview image and starts the copy into
// the templates folder; the status says why when it cannot start. A job
// already running is left as it is.
void start_template_save(Editor& e, EditorTime now);
// Reads the job's end into the status line and drops it; true while it runs.
bool poll_template_job(Editor& e, EditorTime now);
// Stops the copy and waits for it: nothing is left behind.
void cancel_template_job(Editor& e, EditorTime now);
// "Saving as template… 42%" while the job runs.
std::string template_job_text(const TemplateJob& job);

}  // namespace cw::studio
