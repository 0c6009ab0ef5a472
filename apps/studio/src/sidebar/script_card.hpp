// The pieces the narration and voice-over panels share: the framed editor
// of a script, the row of the editor's running narration job with its
// progress and "Cancel", and a failed job's line under its control. Neither keeps state of its own beyond the
// card's last height in the toolkit's memory. UI thread only.
#pragma once

#include <string>
#include <string_view>

#include "audio/narration.hpp"
#include "cw/ui/ui.hpp"

namespace cw::studio {

struct Editor;

// A box filled with `fill` and outlined in the border colour (corner radius
// 2) around what `add` draws inside `margin`. The box is painted before its
// content, so it takes the height the content had last frame, kept in the
// toolkit's memory under `key`, never below `least`.
// Gives the box's rectangle.
ui::Rect framed_card(ui::Ui& ui, std::string_view key, ui::Color fill, float margin, float least,
                     ui::FunctionRef<void(ui::Ui&)> add);

// A framed multi-line editor of `text` (at least five rows, growing with
// it); the caller compares the text with its copy to see a change.
void script_card(ui::Ui& ui, std::string& text, std::string_view hint);

// What the job row shows for a running job.
struct JobRowLook {
  std::string text;
  bool bar = false;
  float fraction = 0;  // of the bar, 0 … 1
};
JobRowLook narration_job_look(const NarrationState& job);

// The running narration job's status, its spinner or bar, and "Cancel",
// which raises the job's cancel flag. Nothing at all without a job.
void narration_job_row(Editor& e, ui::Ui& ui);
void narration_job_row(NarrationState& job, ui::Ui& ui);

// The failure of the job `control` started (for ReadAgain, take `take`'s),
// in red where it is called; the sidebar scrolls it into view the first
// time it shows.
void narration_failure_line(NarrationState& job, ui::Ui& ui, NarrationControl control,
                            std::string_view take = {});

}  // namespace cw::studio
