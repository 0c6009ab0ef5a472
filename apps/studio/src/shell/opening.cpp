/*
 * Shows how far an opening or appending job has come, with the wording kept apart from the
 * drawing. Each frame draw_opening reads the job's counts into a CardInput, opening_card_rows
 * turns that into text, and progress_card paints both. The card only reports that Cancel was asked
 * for; the caller has to stop the job. The counts carry no unit of their own, so the kind of
 * source decides whether they are read as steps, milliseconds or bytes.
 */
#include "shell/opening.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"
#include "cw/session/builtin_templates.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"
#include "pieces/card.hpp"
#include "shell/import_job.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::Rect;
using ui::Role;
using ui::Vec2;

std::string duration_text(double ms) {
  // Under a minute it gives whole seconds, at least 1, and from 60 s on minutes rounded up. So 0
  // ms is "1s", 42,400 ms is "42s" and 61,000 ms is "2 min".
  const double s = ms / 1000;
  if (s < 60) return fmt::format("{:.0f}s", std::nearbyint(std::max(s, 1.0)));
  return fmt::format("{:.0f} min", std::ceil(s / 60));
}

CardRows opening_card_rows(const CardInput& in) {
  CardRows r;
  // A total of 0 counts as no progress instead of dividing by zero, and a count past the total
  // stays at 100%.
  const double ratio =
      in.total == 0 ? 0 : std::min(1.0, static_cast<double>(in.done) / static_cast<double>(in.total));
  // `tmpl` is null for other sources and also for a template key that isn't found; such a key
  // falls through to the branches below.
  const auto* builtin = std::get_if<source::BuiltinTemplate>(&in.key);
  const session::BuiltinTemplate* tmpl =
      builtin != nullptr ? session::builtin_template(builtin->key) : nullptr;
  const bool video = std::holds_alternative<source::VideoFile>(in.key);
  // Also picks the unit of the status line: for a video and for anything appended the counts are
  // milliseconds, otherwise bytes shown as GB.
  const bool import = in.appending || video;
  const fs::path path = source_text(in.key);
  const std::string name_of_file = path_name(path).string();
  if (tmpl != nullptr) {
    r.title = "Making the video from the template";
    r.name = std::string(tmpl->title);
    r.hint =
        "A new project with stand-in titles and cards: change any of them in the editor. It is saved to "
        "Clipwright Projects.";
    // The stage comes from the raw count, not from the percentage. A template job that counts on
    // another scale needs other limits here, and the same holds for the 500 of a Loom import.
    r.status = in.done < 25   ? "Drawing the background\u2026"
               : in.done < 90 ? "Laying out the titles and cards\u2026"
                              : "Saving the project\u2026";
  } else if (as_loom_link(path)) {
    r.title = "Importing from Loom";
    r.name = unicode::to_valid_utf8(path.native());
    r.hint = "Your Loom video stays as it is. The new project is saved to Clipwright Projects.";
    r.status = in.done < 500 ? "Downloading the video\u2026" : "Making the project\u2026";
  } else {
    if (in.appending && video) {
      r.title = "Adding video to project";
      r.hint = "The video goes after the last clip on the timeline. Your video file stays as it is.";
    } else if (in.appending) {
      r.title = "Adding project to the end";
      r.hint =
          "Its clips go after the last one on the timeline, in this project's background and style. The "
          "project you dropped stays as it is.";
    } else if (import) {
      r.title = "Importing video";
      r.hint = "Your video stays as it is. The new project is saved to Clipwright Projects.";
    } else {
      r.title = "Importing project";
      r.hint = "Your original project stays as it is. The copy is saved to Clipwright Projects.";
    }
    r.name = name_of_file;
    if (import)
      r.status =
          duration_text(static_cast<double>(in.done)) + " of " + duration_text(static_cast<double>(in.total));
    else
      r.status = fmt::format("{:.2f} of {:.2f} GB", static_cast<double>(in.done) / 1e9,
                             static_cast<double>(in.total) / 1e9);
  }
  // Rounded to the nearest whole number, so 99.6% already reads "100%" while the job still runs.
  r.percent = fmt::format("{:.0f}%", std::nearbyint(ratio * 100));
  const double t = std::max(0.0, in.seconds_since_start);
  // A cancel hides the estimate at once, though the job may need a while to stop.
  if (in.cancel) {
    r.time_left = "Cancelling\u2026";
  } else if (ratio > 0.02 && t > 1) {
    // Assumes the rest goes at the average speed so far: 10 s for a quarter gives 10 / 0.25 - 10 =
    // 30 s left. The limits of 2% and one second above keep out the wild guesses of the first
    // moments.
    const double left = t / ratio - t;
    r.time_left = left < 60 ? fmt::format("About {:.0f}s left", std::nearbyint(std::max(left, 1.0)))
                            : fmt::format("About {:.0f} min left", std::ceil(left / 60));
  } else {
    r.time_left = "Estimating\u2026";
  }
  return r;
}

namespace {

// The card while the job reports its progress; its Cancel button and Esc
// ask for the job's end.
Rect progress_card(ui::Ui& root, const CardInput& in, const CardRows& rows, bool& cancel) {
  const auto p = ui::active_palette();
  const Rect screen_rect = root.clip_rect();
  Rect r;
  // The layer dims the whole window behind the card. The card's rectangle and the cancel request
  // leave the nested callbacks through `r` and `cancel`.
  root.modal("opening", [&](ui::Ui& layer) {
    layer.painter().rect_filled(screen_rect, 0, ui::Color{0, 0, 0, 100});
    r = card(layer, [&](ui::Ui& ui) {
      ui.horizontal([&](ui::Ui& row) {
        card_badge(row, ui::Icon{31}, p[Role::accent]);
        row.scope(
            ui::Layout::top_down(),
            [&](ui::Ui& col) {
              col.add_space(2);
              col.label(rows.title, 15, p[Role::text], ui::Wrap::None, ui::FontKind::Strong);
              col.add_space(3);
              col.label(rows.name, 12.5f, p[Role::text_muted], ui::Wrap::OneRowElided);
            },
            260);
        row.label(rows.percent, 15, p[Role::text], ui::Wrap::None, ui::FontKind::Strong);
      });
      ui.add_space(18);
      const Rect bar = ui.allocate_exact_size({ui.available_size().x, 6}, ui::Sense::Hover).rect;
      ui.painter().rect_filled(bar, 2, p[Role::surface_hover]);
      // No test for a zero total is needed, because draw_opening shows the card only while done <
      // total.
      const double ratio = std::min(1.0, static_cast<double>(in.done) / static_cast<double>(in.total));
      ui.painter().rect_filled(
          Rect{bar.min, {bar.min.x + bar.width() * static_cast<float>(ratio), bar.max.y}}, 2,
          in.cancel ? p[Role::text_faint] : p[Role::accent]);
      ui.add_space(10);
      ui.horizontal([&](ui::Ui& row) {
        row.label(rows.status, 12.5f, p[Role::text_muted], ui::Wrap::None);
        row.label(rows.time_left, 12.5f, p[Role::text_muted], ui::Wrap::None);
      });
      ui.add_space(16);
      ui.add_space(14);
      ui.horizontal([&](ui::Ui& row) {
        row.scope(
            ui::Layout::top_down(), [&](ui::Ui& col) { ui::hint_label(col, rows.hint); },
            std::max(0.0f, row.available_size().x - 100));
        // Once a cancel is under way the button is disabled and the bar turns grey, so the user
        // sees that the request has arrived.
        row.set_enabled(!in.cancel);
        const auto b = ui::secondary_button(row, "Cancel");
        row.hover_text(b, "Esc");
        if (b.clicked || row.key_pressed(ui::Key::Escape)) cancel = true;
      });
    });
  });
  return r;
}

}  // namespace

OpeningActions draw_opening(ui::Ui& root, OpeningState& state) {
  ui::Context& ctx = root.ctx();
  const auto p = ui::active_palette();
  const Rect screen_rect = root.clip_rect();
  root.painter().rect_filled(screen_rect, 0, p[Role::bg]);
  OpeningActions out;
  const std::uint64_t done = state.progress.done();
  const std::uint64_t total = state.progress.total();
  // False both before the job has reported a total (0 < 0) and once all is done while its message
  // is still to come. Both cases get the circle and the name, and `card` stays empty.
  if (done < total) {
    const std::string mem_key = "opening-start:" + source_text(state.key);
    double* started = ctx.memory_get<double>(mem_key);
    if (started == nullptr) started = &ctx.memory_put<double>(mem_key, ctx.input_time());
    // Rows and bar work from this one snapshot, so the percentage and the bar agree even if the
    // job moves on meanwhile.
    const CardInput in{
        state.key, done, total, state.progress.cancelled(), state.appending, ctx.input_time() - *started};
    out.card = progress_card(root, in, opening_card_rows(in), out.cancel);
  } else {
    const Vec2 c = screen_rect.center();
    root.painter().circle_stroke({c.x, c.y - 22}, 11, ui::Stroke{2, p[Role::text_muted]});
    const auto g = ctx.layout("Opening " + source_display_name(state.key), 14);
    root.painter().text({c.x - g.size.x / 2, c.y + 10 - g.size.y / 2}, g, p[Role::text_muted]);
  }
  // Progress comes from the job and not from user input, so the screen asks for its own next
  // frame, about ten times a second.
  ctx.request_repaint_after(0.1);
  return out;
}

}  // namespace cw::studio
