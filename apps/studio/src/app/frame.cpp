// The per-frame update: the shell's steps in their fixed order, the Opening
// screen and its card, the error dialog and the window region.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "cw/recording/import.hpp"
#include "cw/session/builtin_templates.hpp"
#include "cw/studio/app.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::Rect;
using ui::Role;
using ui::Vec2;
using ui::WindowFrame;
namespace wc = ui::window_command;

// Below a minute it rounds to whole seconds and shows at least 1, so 0 and 400 ms both give "1s"
// and 59,700 ms gives "60s". From a minute on it rounds up: 61,000 ms gives "2 min".
std::string duration_text(double ms) {
  const double s = ms / 1000;
  if (s < 60) return fmt::format("{:.0f}s", std::nearbyint(std::max(s, 1.0)));
  return fmt::format("{:.0f} min", std::ceil(s / 60));
}

// Works out the card's texts from plain values and draws nothing. The key has two uses:
// "template:" with a template's key, or the path of a dropped video or project. A template key
// whose lookup gives null is handled like a path.
CardRows opening_card_rows(const CardInput& in) {
  CardRows r;
  // A total of 0 counts as no progress instead of dividing by zero, and a `done` beyond the total
  // stops at 1.
  const double ratio =
      in.total == 0 ? 0 : std::min(1.0, static_cast<double>(in.done) / static_cast<double>(in.total));
  const std::string text = in.key.string();
  const session::BuiltinTemplate* tmpl =
      text.starts_with("template:") ? session::builtin_template(std::string_view(text).substr(9)) : nullptr;
  const bool video = recording::is_video_file(in.key);
  // Also picks the unit of the status row. When this holds, done and total are read as
  // milliseconds, so 30,000 of 120,000 shows "30s of 2 min". Otherwise they are bytes in decimal
  // gigabytes: 1.5e9 of 3e9 shows "1.50 of 3.00 GB".
  const bool import = in.appending || video;
  const std::string file_name = in.key.filename().string();
  const std::string name_of_file = in.key.has_filename() ? file_name : std::string();
  if (tmpl != nullptr) {
    r.title = "Making the video from the template";
    r.name = std::string(tmpl->title);
    r.hint =
        "A new project with stand-in titles and cards: change any of them in the editor. It is saved to "
        "Clipwright Projects.";
    // Chosen by `done` itself, not by the ratio: 24 is still the background, 25 the titles, 90 the
    // saving.
    r.status = in.done < 25   ? "Drawing the background\u2026"
               : in.done < 90 ? "Laying out the titles and cards\u2026"
                              : "Saving the project\u2026";
  } else {
    // Both kinds of appending come first, so the plain `import` branch further down is left with a
    // video that becomes a new project.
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
  r.percent = fmt::format("{:.0f}%", std::nearbyint(ratio * 100));
  const double t = std::max(0.0, in.seconds_since_start);
  if (in.cancel) {
    r.time_left = "Cancelling\u2026";
  } else if (ratio > 0.02 && t > 1) {
    // Assumes the rest goes at the average speed so far. 10 s at a ratio of 0.25 leaves 10 / 0.25
    // - 10 = 30 s; at 0.1 it leaves 90 s, shown as 2 min. The condition above holds the estimate
    // back while it would still jump about, and keeps the ratio in the division above zero.
    const double left = t / ratio - t;
    r.time_left = left < 60 ? fmt::format("About {:.0f}s left", std::nearbyint(std::max(left, 1.0)))
                            : fmt::format("About {:.0f} min left", std::ceil(left / 60));
  } else {
    r.time_left = "Estimating\u2026";
  }
  return r;
}

namespace {

const ui::Palette palette() {
  return ui::active_palette();
}

// A card in the middle of the screen: frame, then the content drawn by `add`.
Rect card(ui::Ui& root, float content_height, ui::AddFn add) {
  const auto p = palette();
  const Rect screen = root.clip_rect();
  // 400 wide inside, with margins of 22 at the sides and 20 above and below, so a content height
  // of 150 gives a frame of 444 by 190. The error dialog wraps its text at the same 400; change
  // the two together.
  const Vec2 size{400 + 44, content_height + 40};
  const Rect r = Rect::from_center_size(screen.center(), size);
  root.painter().rect_filled(r, 10, p[Role::bg]);
  root.painter().rect_stroke(r, 10, ui::Stroke{1, p[Role::border]});
  // The frame is drawn before the content so that it lies behind it. The caller gets the outer
  // rectangle back, for the window region and for telling clicks on the card from clicks beside
  // it.
  root.child(Rect{{r.min.x + 22, r.min.y + 20}, {r.max.x - 22, r.max.y - 20}}, ui::Layout::top_down(), add);
  return r;
}

}  // namespace

// Runs once per frame. The cards drawn on the way add their rectangles to frame_areas, which is
// emptied here and read by the window region at the end, so that step has to stay last.
void App::update(ui::Ui& root, WindowFrame& frame) {
  ui::Context& ctx = root.ctx();
  frame_areas.clear();
  monitor_size = frame.monitor_size;
  reap_jobs();
  // 1.
  std::optional<fs::path> open_request = std::exchange(open_at_start, std::nullopt);
  // 4.
  ui::refresh_palette(ctx);
  // The first frame just starts the clock; a save follows once at least 30 seconds have passed
  // since the last mark.
  if (!window_memory_time) {
    window_memory_time = ctx.input_time();
  } else if (ctx.input_time() - *window_memory_time >= 30) {
    window_memory_time = ctx.input_time();
    save_window_memory();
  }
  // 6.
  if (repaint_frames > 0 && full_window) {
    // Asks for the next frame itself, so the countdown goes on without any input and stops at 0.
    --repaint_frames;
    ctx.request_repaint();
  }
  // 9.
  if (std::holds_alternative<screen::Start>(screen) && !start_window_sized) {
    // Set before the resize so that it is done once. A window with a shape handle is made at least
    // 720 high, and the region cuts away what isn't drawn.
    start_window_sized = true;
    resize_window(frame, monitor_size, 1200,
                  window_shape.has_handle() ? std::max(compact_height, 720.0f) : compact_height);
  }
  // 10. Dispatch.
  std::optional<StartAction> start_action;
  // The screens below note what should happen, and it is done after the dispatch. Switching
  // `screen` in the middle of a branch would destroy the very state that the branch's pointer
  // refers to.
  std::optional<LoaderOutcome> loader_outcome;
  bool leave_editor = false;
  const Rect screen_rect = root.clip_rect();
  if (auto* s = std::get_if<screen::Start>(&screen)) {
    // The start screen is drawn by its own module; meanwhile its source
    // lists are kept up to date here, and a drag on its background moves
    // the compact window.
    if (s->state.scan_running && take_source_scan(s->state)) ctx.request_repaint();
    const auto r = root.interact(screen_rect, root.make_id("start-drag"), ui::Sense::Click);
    // Acts on the press, not on a finished click, because the window has to follow the pointer
    // while the button is down.
    if (r.hovered && ctx.button_pressed(0)) frame.send(wc::StartDrag{});
    const float wanted = s->state.wanted_size.y;
    if (std::abs(wanted - compact_height) > 0.5f) {
      // The wanted height is remembered in any case, but the window is resized only if its real
      // height changes. With a handle, going from 600 to 700 leaves it at 720; going to 800
      // resizes it.
      const float before = window_shape.has_handle() ? std::max(compact_height, 720.0f) : compact_height;
      compact_height = wanted;
      const float after = window_shape.has_handle() ? std::max(compact_height, 720.0f) : compact_height;
      if (std::abs(after - before) > 0.5f) resize_window(frame, monitor_size, 1200, after);
    }
  } else if (auto* e = std::get_if<screen::Editor>(&screen)) {
    if (e->editor->update(root)) {
      // A project just made isn't left straight away: keep_or_trash is set and the editor stays
      // up. The close request below makes the same choice.
      if (e->editor->just_made)
        keep_or_trash = 0;
      else
        leave_editor = true;
    }
    // The exchange empties the field, so one move is recorded once.
    if (auto moved = std::exchange(e->editor->moved_folder, std::nullopt)) {
      drop_missing_recent(prefs);
      add_recent_project(prefs, *moved);
    }
  } else if (auto* o = std::get_if<screen::Opening>(&screen)) {
    const auto p = palette();
    root.painter().rect_filled(screen_rect, 0, p[Role::bg]);
    // Read once per frame, since the loader can change the counters at any time; the texts and the
    // bar then agree with each other.
    const std::uint64_t done = o->state.progress->done.load();
    const std::uint64_t total = o->state.progress->total.load();
    // A total still at 0 goes to the plain "Opening" picture, as does a finished count whose
    // result hasn't arrived yet.
    if (done < total) {
      const std::string mem_key = "opening-start:" + o->state.key.string();
      // Kept in the context's memory because locals don't outlast the frame. The time left is
      // reckoned from this mark, not from the start of the loader.
      double* started = ctx.memory_get<double>(mem_key);
      if (started == nullptr) started = &ctx.memory_put<double>(mem_key, ctx.input_time());
      CardInput in{o->state.key, done,
                   total,        o->state.progress->cancel.load(),
                   appending,    ctx.input_time() - *started};
      const CardRows rows = opening_card_rows(in);
      JobProgress& progress = *o->state.progress;
      Rect r;
      root.modal("opening", [&](ui::Ui& layer) {
        layer.painter().rect_filled(screen_rect, 0, ui::Color{0, 0, 0, 100});
        r = card(layer, 150, [&](ui::Ui& ui) {
          ui.horizontal([&](ui::Ui& row) {
            const Rect badge = row.allocate_exact_size({40, 40}, ui::Sense::Hover).rect;
            row.painter().rect_filled(badge, 7, p[Role::surface]);
            ui::paint_icon(row.painter(), Rect::from_center_size(badge.center(), {18, 18}), ui::Icon{31},
                           p[Role::accent]);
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
          // The total can't be 0 here: an unsigned `done` is below it.
          const double ratio = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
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
            // Cancelling just raises a flag for the loader. The card stays up with a faint bar and
            // "Cancelling…" until a result comes through the channel, and from the next frame on
            // the button and Esc add nothing new.
            row.set_enabled(!in.cancel);
            const auto b = ui::secondary_button(row, "Cancel");
            row.hover_text(b, "Esc");
            if (b.clicked || row.key_pressed(ui::Key::Escape)) progress.cancel.store(true);
          });
        });
      });
      frame_areas.push_back(r);
      // Asks for a frame ten times a second, so the counters and the channel are looked at even
      // when the user does nothing.
      ctx.request_repaint_after(0.1);
    } else {
      const Vec2 c = screen_rect.center();
      root.painter().circle_stroke({c.x, c.y - 22}, 11, ui::Stroke{2, p[Role::text_muted]});
      const auto g = ctx.layout("Opening " + source_display_name(o->state.key), 14);
      root.painter().text({c.x - g.size.x / 2, c.y + 10 - g.size.y / 2}, g, p[Role::text_muted]);
      ctx.request_repaint_after(0.1);
    }
    // Three outcomes: a message is passed on, an empty channel means wait for a later frame, and a
    // closed channel without a message becomes an error. Without that last case the Opening screen
    // would stay up for good if the loader ended silently.
    auto got = o->state.rx.try_recv();
    if (auto* msg = std::get_if<ImportMsg>(&got)) {
      loader_outcome = LoaderOutcome{o->state.key, std::move(*msg)};
    } else if (std::get<RecvError>(got) == RecvError::Disconnected) {
      loader_outcome = LoaderOutcome{
          o->state.key, ImportMsg{std::unexpected(JobError{"the project loader stopped unexpectedly"})}};
    }
  }
  // 12. Close request.
  if (!quitting && frame.close_requested) {
    if (auto* e = std::get_if<screen::Editor>(&screen)) {
      // The window is kept open in any case, since closing on the editor means going back to the
      // start screen. During an export the request has no further effect.
      frame.cancel_close();
      if (e->editor->export_state == ExportState::Idle) {
        if (e->editor->just_made)
          keep_or_trash = 0;
        else
          leave_editor = true;
      }
    } else if (std::holds_alternative<screen::Recording>(screen)) {
      // A running recording is never lost to a close.
      frame.cancel_close();
    } else {
      // The close isn't cancelled here, so the window goes. "other" includes the Opening screen.
      spdlog::info("window closed on the {} screen",
                   std::holds_alternative<screen::Start>(screen) ? "start" : "other");
    }
  }
  // 15.
  if (leave_editor) show_start_screen(ctx, frame);
  // 16.
  if (start_action) apply_start_action(ctx, frame, std::move(*start_action), open_request);
  // 18.
  if (loader_outcome) take_loader_outcome(ctx, frame, std::move(*loader_outcome));
  // 19.
  if (open_request) spawn_project_loader(ctx, frame, *open_request);
  // 20. Error dialog.
  if (error) {
    const auto p = palette();
    const bool on_start = std::holds_alternative<screen::Start>(screen);
    const std::string text = *error;
    // Measured before the card is drawn because the card's height depends on it.
    const auto msg_galley = ctx.layout(text, 13, ui::FontKind::Proportional, 400, ui::Wrap::Words);
    bool close = false;
    Rect r;
    root.modal("error", [&](ui::Ui& layer) {
      layer.painter().rect_filled(screen_rect, 0, on_start ? ui::Color{0, 0, 0, 0} : p[Role::scrim]);
      const auto backdrop = layer.interact(screen_rect, layer.make_id("error-backdrop"), ui::Sense::Click);
      // The sum mirrors the rows below: badge 40, space 14, the text, space 16, button row 32. A
      // text 17 high gives 119, and 159 with the card's margins. A change to a row or a space has
      // to be made here too.
      r = card(layer, 40 + 14 + msg_galley.size.y + 16 + 32, [&](ui::Ui& ui) {
        ui.horizontal([&](ui::Ui& row) {
          const Rect badge = row.allocate_exact_size({40, 40}, ui::Sense::Hover).rect;
          row.painter().rect_filled(badge, 7, p[Role::surface]);
          ui::paint_icon(row.painter(), Rect::from_center_size(badge.center(), {18, 18}), ui::Icon{9},
                         p[Role::danger]);
          row.scope(ui::Layout::top_down(), [&](ui::Ui& col) {
            col.add_space(10);
            col.label("Something went wrong", 16, p[Role::text], ui::Wrap::None, ui::FontKind::Strong);
          });
        });
        ui.add_space(14);
        ui.label(text, 13, p[Role::text_muted], ui::Wrap::Words);
        ui.add_space(16);
        ui.scope(ui::Layout::right_to_left(), [&](ui::Ui& row) {
          if (ui::primary_button(row, "OK").clicked) close = true;
        });
      });
      // The backdrop covers the whole screen, card included, so a click counts as outside only
      // when it misses the card's rectangle.
      if (backdrop.clicked && !r.contains(*ctx.input().pointer)) close = true;
      if (layer.key_pressed(ui::Key::Escape)) close = true;
    });
    frame_areas.push_back(r);
    if (close) {
      spdlog::info("error dialog closed");
      error.reset();
    }
  }
  // 21. Window region.
  if (window_shape.has_handle()) {
    std::vector<RegionRect> rects;
    bool wanted = false;
    if (!full_window) {
      if (auto* s = std::get_if<screen::Start>(&screen)) {
        wanted = true;
        rects.push_back({s->state.bar_rect, 10});
        if (s->state.panel_open) rects.push_back({s->state.panel_rect, 10});
      } else if (auto* rec = std::get_if<screen::Recording>(&screen)) {
        wanted = true;
        rects.push_back({rec->state.bar_rect, 10});
      }
    }
    std::vector<platform::RoundedRect> px;
    if (wanted) {
      // Cards and dialogs drawn in this frame must be part of the region or they would be cut off.
      // Their edges are rounded to 1/32, so 10.01 becomes 10.0 and tiny shifts don't count as a
      // new region.
      for (const Rect& a : frame_areas) {
        auto round32 = [](float v) { return std::round(v * 32) / 32; };
        rects.push_back(
            {Rect{{round32(a.min.x), round32(a.min.y)}, {round32(a.max.x), round32(a.max.y)}}, 0});
      }
      px = region_pixels(rects, ctx.pixels_per_point());
    }
    const bool nothing_yet = std::holds_alternative<WindowShape::NothingApplied>(window_shape.state);
    bool apply = false;
    if (!wanted) {
      // An empty list takes the region away. That is done once: afterwards the state is NoRegion
      // and neither test holds.
      apply = nothing_yet || std::holds_alternative<WindowShape::Applied>(window_shape.state);
    } else if (!px.empty()) {
      // Sets the region again only when its pixels differ from those in force. A wanted region
      // that comes out empty is skipped, since an empty list would mean no region at all.
      const auto* applied = std::get_if<WindowShape::Applied>(&window_shape.state);
      apply = applied == nullptr || *applied != px;
    }
    // The state changes only after set_region reports success, so a failed call is tried again in
    // the next frame.
    if (apply && set_region && set_region(window_shape.window, px)) {
      if (px.empty())
        window_shape.state = WindowShape::NoRegion{};
      else
        window_shape.state = px;
    }
  }
}

}  // namespace cw::studio
