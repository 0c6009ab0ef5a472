/*
 * Draws a framed box that fits its content, a script editor inside such a box, and the status and
 * failure lines of a narration job. framed_card paints with the height remembered from the last
 * frame, then measures the content and stores the new height for the next. narration_job_look
 * works out the words and the bar from the job's state without drawing, and narration_job_row
 * draws them.
 */
#include "sidebar/script_card.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "cw/ui/palette.hpp"
#include "cw/ui/scroll.hpp"
#include "cw/ui/spinner.hpp"
#include "cw/ui/widgets.hpp"
#include "editor/editor.hpp"
#include "sidebar/framed_text_field.hpp"

namespace cw::studio {

using ui::Role;

namespace {

constexpr float kMargin = 8;

}  // namespace

ui::Rect framed_card(ui::Ui& ui, std::string_view key, ui::Color fill, float margin, float least,
                     ui::FunctionRef<void(ui::Ui&)> add) {
  const ui::Palette p = ui::active_palette();
  ui::Context& ctx = ui.ctx();
  const float* last = ctx.memory_get<float>(key);
  // `least` is applied again on reading, as it may have grown since the height was stored.
  const float inner = std::max(last ? *last : least, least);
  // Leaves the content a width of 1 when there is hardly any room: a margin of 8 and 10 available
  // give a box 17 wide.
  const float width = std::max(ui.available_size().x, 2 * margin + 1);
  const ui::Vec2 at = ui.cursor();
  const ui::Rect outer{at, {at.x + width, at.y + inner + 2 * margin}};
  ui::Painter painter = ui.painter();
  painter.rect_filled(outer, 2, fill);
  painter.rect_stroke(outer, 2, {1, p[Role::border]});
  float used = inner;
  ui.child(outer, ui::Layout::top_down(), [&](ui::Ui& card) {
    const ui::Rect content{{outer.min.x + margin, outer.min.y + margin},
                           {outer.max.x - margin, outer.max.y - margin}};
    card.child(content, ui::Layout::top_down(), [&](ui::Ui& in) {
      add(in);
      used = in.min_rect().height();
    });
  });
  // The box on screen still has the old height, so a frame is asked for at once; otherwise the
  // wrong size would stay until something else caused a repaint.
  if (used != inner) {
    ctx.memory_put(key, std::max(used, least));
    ctx.request_repaint();
  }
  return outer;
}

void script_card(ui::Ui& ui, std::string& text, std::string_view hint) {
  const ui::Palette p = ui::active_palette();
  // The key is built from the automatic id at this place in the panel, so that several cards do
  // not share one height.
  const std::string key = fmt::format("script_card/{}", ui.peek_auto_id());
  const float least = ui.text_row_height(14) * static_cast<float>(framed_text_field_rows);
  (void)framed_card(ui, key, p[Role::bg], kMargin, least, [&](ui::Ui& in) {
    framed_text_field_body(in, text, hint, p[Role::text], p[Role::text_faint]);
  });
}

JobRowLook narration_job_look(const NarrationState& job) {
  JobRowLook look;
  const auto& pr = job.progress;
  const bool percent_known = pr && pr->kind == 0 && pr->has_total;
  // A known, unfinished download goes before the stage, so one that runs in a later stage still
  // shows as a download. 50 of 200 reads 25%, and as done < total the total cannot be zero.
  const bool below = percent_known && pr->done < pr->total;
  if (below) {
    look.text = fmt::format("Downloading the voice model… {:.0f}%",
                            static_cast<double>(pr->done) * 100.0 / static_cast<double>(pr->total));
  } else if (job.stage == 0) {
    look.text = "Downloading the voice model…";
  } else if (job.stage == 1) {
    look.text = "Preparing the preview…";
  } else if (job.count != 1) {
    // Any count but 1 takes this wording, 0 included.
    look.text = job.all_cloud ? fmt::format("ElevenLabs is reading {} takes…", job.count)
                              : fmt::format("Reading {} takes…", job.count);
  } else {
    look.text = job.all_cloud ? "ElevenLabs is reading the narration…" : "Reading the narration…";
  }
  // A finished download keeps its full bar while stage 0 lasts; in later stages the spinner takes
  // over.
  look.bar = percent_known && (job.stage == 0 || below);
  if (look.bar)
    look.fraction = static_cast<float>(std::min(
        static_cast<double>(pr->done) / static_cast<double>(std::max<std::uint64_t>(pr->total, 1)), 1.0));
  return look;
}

void narration_job_row(Editor& e, ui::Ui& ui) {
  narration_job_row(e.narration_state, ui);
}

void narration_job_row(NarrationState& job, ui::Ui& ui) {
  if (!job.job) return;
  const ui::Palette p = ui::active_palette();
  const JobRowLook look = narration_job_look(job);
  ui.add_space(4);
  ui.horizontal([&](ui::Ui& row) {
    if (!look.bar) ui::spinner(row);
    ui::hint_label(row, look.text);
  });
  if (look.bar) {
    const ui::Response bar = ui.allocate_exact_size({ui.available_size().x, 6}, ui::Sense::Hover);
    ui::Painter painter = ui.painter();
    painter.rect_filled(bar.rect, 2, p[Role::surface]);
    ui::Rect done = bar.rect;
    done.max.x = done.min.x + bar.rect.width() * look.fraction;
    if (look.fraction > 0) painter.rect_filled(done, 2, p[Role::accent]);
  }
  // Only asks the job to stop: the row stays until job.job is emptied, which does not happen here.
  if (ui::secondary_button(ui, "Cancel").clicked) job.job->stop();
}

void narration_failure_line(NarrationState& job, ui::Ui& ui, NarrationControl control,
                            std::string_view take) {
  const std::string* text = narration_error_at(job, control, take);
  if (text == nullptr) return;
  ui.add_space(4);
  const ui::Response line = ui.label(*text, 13, ui::active_palette()[ui::Role::danger]);
  // Scrolls once per failure; without the flag the sidebar would jump back here every frame and
  // the user could not scroll away. A new failure is scrolled to only if the flag has been lowered
  // again.
  if (std::exchange(job.error_in_view, true)) return;
  if (auto** view = ui.ctx().memory_get<ui::ScrollView*>(kSidebarScrollKey); view && *view)
    (*view)->scroll_into_view(line.rect);
}

}  // namespace cw::studio
