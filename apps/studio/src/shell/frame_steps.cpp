// The per-frame update: the shell's steps in their fixed order. The screens
// draw and hand back their actions; the shell applies them after they have
// all drawn, then takes the jobs' outcomes and opens what the frame asked.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include <unistd.h>

#include "cw/core/files.hpp"
#include "cw/platform/app_folders.hpp"
#include "cw/platform/folders.hpp"
#include "cw/ui/frame_areas.hpp"
#include "cw/ui/palette.hpp"
#include "editor_screen/editor_frame.hpp"
#include "export/export_window.hpp"
#include "settings/settings_window.hpp"
#include "settings/update/self_update.hpp"
#include "shell/app.hpp"
#include "shell/error_dialog.hpp"
#include "start/recorder.hpp"
#include "start/recording_hud.hpp"

namespace cw::studio {

namespace fs = std::filesystem;
using ui::WindowFrame;
namespace wc = ui::window_command;

void App::update(ui::Ui& root, WindowFrame& frame) {
  ui::Context& ctx = root.ctx();
  window.frame_areas.clear();
  window.monitor_size = frame.monitor_size;
  FrameActions actions;
  actions.open_request = std::exchange(requests.open_at_start, std::nullopt);
  actions.loader_outcome = reap_jobs();
  poll_update_check(update_job);
  keep_theme_and_window_memory(ctx);
  keep_window(ctx, frame);
  tray_step(ctx, frame);
  drop_step(root, frame, actions);
  chooser_keys_step(ctx);
  draw_screen(root, frame, actions);
  // The permissions window asked for at start, in an OS window of its own.
  if (permissions) {
    const PermissionsHostFrame shown = show_permissions_window(frame, *permissions);
    if (shown.done || shown.quit_and_reopen) {
      close_permissions_window(ctx, *permissions);
      permissions.reset();
      // What was granted meanwhile shows in the source lists.
      if (auto* s = std::get_if<screen::Start>(&screen)) refresh_capture_sources(s->state);
    }
    // The new process starts first; this one then quits the usual way, so
    // its window memory is saved and its jobs are joined.
    if (shown.quit_and_reopen) {
      if (auto again = start_program_again())
        actions.start = start_action::Quit{};
      else
        set_error(std::move(again.error()));
    }
  }
  // A started installer hand-off waits for the program to end.
  if (take_quit_for_update()) actions.start = start_action::Quit{};
  handle_close(frame, actions);
  apply_actions(ctx, frame, actions);
  new_project_step(ctx, frame, actions);
  file_dialog_step(ctx, actions);
  share_step(ctx);
  if (actions.loader_outcome) take_loader_outcome(ctx, frame, std::move(*actions.loader_outcome));
  if (std::holds_alternative<screen::Start>(screen)) {
    if (auto picked = run_pickers(pickers, ctx, frame)) begin_recording(frame, std::move(*picked));
  }
  if (actions.open_request) spawn_project_loader(ctx, frame, *actions.open_request);
  keep_or_trash_step(root, frame);
  chooser_step(root);
  draw_error_dialog(root);
  apply_window_region(ctx);
}

void App::keep_theme_and_window_memory(ui::Context& ctx) {
  ui::refresh_palette(ctx);
  if (!window.memory_time) {
    window.memory_time = ctx.input_time();
  } else if (ctx.input_time() - *window.memory_time >= 30) {
    window.memory_time = ctx.input_time();
    save_window_memory();
  }
}

namespace {

// The compact window's height for the start screen's wanted height: at
// least 720 with a native window, whose region hides what the bar leaves;
// taller only as far as the monitor leaves room above the bar's place.
float compact_window_height(const WindowShape& shape, float wanted, std::optional<ui::Vec2> monitor) {
  const float h = shape.has_handle() ? std::max(wanted, 720.0f) : wanted;
  if (monitor && h > 720.0f) return std::max(720.0f, std::min(h, monitor->y - kCompactWindowLift));
  return h;
}

}  // namespace

void App::keep_window(ui::Context& ctx, WindowFrame& frame) {
  // The switch to the full window takes a few frames to settle.
  if (window.repaint_frames > 0 && window.full) {
    --window.repaint_frames;
    ctx.request_repaint();
  }
  if (std::holds_alternative<screen::Start>(screen) && !window.start_sized) {
    window.start_sized = true;
    resize_window(frame, window.monitor_size, 1200,
                  compact_window_height(window.shape, window.compact_height, window.monitor_size));
  }
}

void App::draw_screen(ui::Ui& root, WindowFrame& frame, FrameActions& actions) {
  if (auto* s = std::get_if<screen::Start>(&screen)) {
    const UpdateStatus update = update_status();
    const auto settings = [&](ui::Ui& body, SettingsPopupSlots& slots) {
      settings_popup(body, slots, prefs, update, default_agent_registration());
    };
    actions.start = draw_start(root, s->state, StartView{prefs, settings, start_screen_update_badge(update)});
    if (keep_recording_choices(s->state, prefs)) save_prefs(prefs);
    const float wanted = s->state.wanted_size.y;
    if (std::abs(wanted - window.compact_height) > 0.5f) {
      const float before = compact_window_height(window.shape, window.compact_height, window.monitor_size);
      window.compact_height = wanted;
      const float after = compact_window_height(window.shape, window.compact_height, window.monitor_size);
      if (std::abs(after - before) > 0.5f) resize_window(frame, window.monitor_size, 1200, after);
    }
  } else if (auto* rec = std::get_if<screen::Recording>(&screen)) {
    // A drag on the pill's background moves the compact window; a press
    // alone stays a click for the pill's buttons, drawn over it.
    const auto r = root.interact(root.clip_rect(), root.make_id("recording-drag"), ui::Sense::Click, true);
    const auto& in = root.ctx().input();
    auto& press_at = rec->state.press_at;
    if (r.hovered && root.ctx().button_pressed(0) && in.pointer) press_at = in.pointer;
    if (!in.buttons[0]) press_at.reset();
    if (press_at && in.pointer &&
        std::hypot(in.pointer->x - press_at->x, in.pointer->y - press_at->y) >= kDragThreshold) {
      press_at.reset();
      frame.send(wc::StartDrag{});
    }
    actions.hud = recording_hud(rec->state, root, frame);
  } else if (auto* e = std::get_if<screen::Editor>(&screen)) {
    if (e->editor->update(root, frame)) leave_or_ask(*e->editor, actions);
    if (auto moved = std::exchange(e->editor->new_folder, std::nullopt))
      actions.editor_moved = std::move(moved);
  } else if (std::holds_alternative<screen::NewProject>(screen)) {
    actions.new_project = new_project_screen(root);
  } else if (auto* o = std::get_if<screen::Opening>(&screen)) {
    const OpeningActions opening = draw_opening(root, o->state);
    actions.cancel_opening = opening.cancel;
    if (opening.card) window.frame_areas.push_back(*opening.card);
  }
}

void App::handle_close(WindowFrame& frame, FrameActions& actions) {
  if (window.quitting || !frame.close_requested) return;
  // A close while the program's own chooser is open closes the chooser, as
  // it would a dialog window of its own.
  if (chooser) {
    frame.cancel_close();
    close_chooser(std::nullopt);
    return;
  }
  if (auto* e = std::get_if<screen::Editor>(&screen)) {
    frame.cancel_close();
    // A close while an export runs or its dialog is open waits for it; a
    // just-made project asks first whether to keep it.
    if (!export_window_shown(e->editor->export_dialog)) leave_or_ask(*e->editor, actions);
  } else if (std::holds_alternative<screen::Recording>(screen)) {
    // A running recording is never lost to a close.
    frame.cancel_close();
  } else {
    spdlog::info("window closed on the {} screen",
                 std::holds_alternative<screen::Start>(screen) ? "start" : "other");
  }
}

void App::apply_actions(ui::Context& ctx, WindowFrame& frame, FrameActions& actions) {
  // A just-made project is left as any other until the keep-or-trash
  // question can be asked; nothing would show it yet.
  if (actions.editor_moved) {
    drop_missing_recent(prefs);
    add_recent_project(prefs, *actions.editor_moved);
  }
  if (actions.cancel_opening) {
    if (auto* o = std::get_if<screen::Opening>(&screen))
      for (auto& job : jobs)
        if (job.id() == o->state.job) job.cancel();
  }
  if (actions.leave_editor) show_start_screen(ctx, frame);
  if (auto* back = std::get_if<hud_outcome::Back>(&actions.hud)) {
    std::optional<std::string> message = std::move(back->message);
    show_start_screen(ctx, frame);
    if (message) set_error(std::move(*message));
  } else if (auto* open = std::get_if<hud_outcome::Open>(&actions.hud)) {
    requests.just_made_key = source::ProjectFolder{open->package};
    actions.open_request = requests.just_made_key;
  }
  if (actions.start) apply_start_action(ctx, frame, std::move(*actions.start), actions.open_request);
}

void App::leave_or_ask(const Editor& editor, FrameActions& actions) {
  if (editor.fresh_project)
    keep_or_trash = true;
  else
    actions.leave_editor = true;
}

void App::apply_start_action(ui::Context& ctx, WindowFrame& frame, StartAction action,
                             std::optional<SourceKey>& open_request) {
  std::visit(
      [&](auto& a) {
        using T = std::decay_t<decltype(a)>;
        namespace sa = start_action;
        if constexpr (std::is_same_v<T, sa::OpenRecent>) {
          open_request = source::ProjectFolder{a.path};
        } else if constexpr (std::is_same_v<T, sa::OpenProject>) {
          open_project_dialog();
        } else if constexpr (std::is_same_v<T, sa::NewProject>) {
          set_screen(screen::NewProject{});
          set_full_window(ctx, frame, true);
          frame.send(wc::Title{"New project"});
        } else if constexpr (std::is_same_v<T, sa::UseTemplate>) {
          requests.just_made_key = source::BuiltinTemplate{a.key};
          open_request = requests.just_made_key;
        } else if constexpr (std::is_same_v<T, sa::UseTemplateFile>) {
          requests.just_made_key = source::TemplateFile{a.path};
          open_request = requests.just_made_key;
        } else if constexpr (std::is_same_v<T, sa::SetAppearance>) {
          prefs.appearance = a.appearance;
          save_prefs(prefs);
          ui::set_theme_palette(a.appearance, ctx);
        } else if constexpr (std::is_same_v<T, sa::SetCheckUpdates>) {
          prefs.check_updates = a.on;
          save_prefs(prefs);
        } else if constexpr (std::is_same_v<T, sa::CheckForUpdates>) {
          start_update_check();
        } else if constexpr (std::is_same_v<T, sa::Quit>) {
          window.quitting = true;
          frame.send(wc::Close{});
        } else if constexpr (std::is_same_v<T, sa::Record>) {
          if (a.request.kind == SourceKind::Device) {
            a.request.system_audio = false;
            a.request.capture_input = false;
          }
          begin_recording(frame, std::move(a.request));
        } else if constexpr (std::is_same_v<T, sa::PickArea>) {
          start_area_picking(pickers, ctx, std::move(a.request), start_displays());
        } else if constexpr (std::is_same_v<T, sa::PickWindow>) {
          start_window_picking(pickers, ctx, std::move(a.request), start_displays());
        } else if constexpr (std::is_same_v<T, sa::MoveWindow>) {
          frame.send(wc::StartDrag{});
        } else if constexpr (std::is_same_v<T, sa::MakeProjectFromRecording>) {
          open_request = source::ProjectFolder{a.path};
        } else if constexpr (std::is_same_v<T, sa::TrashRecording>) {
          start_trash(TrashOutcome{a.path, path_name(a.path).string(), TrashReason::CutShortRecording, {}});
        } else if constexpr (std::is_same_v<T, sa::TrashRecent> || std::is_same_v<T, sa::TrashTemplate>) {
          const TrashReason reason =
              std::is_same_v<T, sa::TrashRecent> ? TrashReason::RecentProject : TrashReason::Template;
          start_trash(TrashOutcome{a.path, path_name(a.path).stem().string(), reason, {}});
        } else {
          spdlog::warn("not available yet");
        }
      },
      action);
}

std::span<const platform::DisplayInfo> App::start_displays() const {
  if (const auto* s = std::get_if<screen::Start>(&screen)) return s->state.displays;
  return {};
}

void App::open_project_dialog() {
  start_file_dialog(ShellFileDialog::For::ProjectFolder);
}

void App::start_file_dialog(ShellFileDialog::For what) {
  if (file_dialog) return;  // its dialog is open: no second one
  const std::uint64_t x11 = window.shape.window;
  FilePick pick;
  platform::ChooserFallback own = chooser_fallback(chooser_desk);
  if (what == ShellFileDialog::For::Video)
    pick = choose_video ? hook_file_pick(choose_video) : FilePick([x11, own](std::stop_token stop) {
      return choose_video_file(x11, std::move(stop), own);
    });
  else
    pick = choose_folder ? hook_file_pick(choose_folder) : FilePick([x11, own](std::stop_token stop) {
      return pick_project_folder(x11, std::move(stop), own);
    });
  file_dialog = ShellFileDialog{what, tasks->run(
                                          "file-dialog",
                                          [pick = std::move(pick)](std::stop_token stop) {
                                            // A chooser that throws is said as the dialog's failure.
                                            try {
                                              return pick(std::move(stop));
                                            } catch (...) {
                                              return MediaChoice(std::unexpected(current_exception_text()));
                                            }
                                          },
                                          window.repaint)};
}

void App::file_dialog_step(ui::Context& ctx, FrameActions& actions) {
  if (!file_dialog) return;
  auto got = file_dialog->done.try_recv();
  if (std::holds_alternative<RecvError>(got) && std::get<RecvError>(got) == RecvError::Empty) {
    if (!window.repaint) ctx.request_repaint_after(0.05);  // a task without a wake is looked at
    return;
  }
  const ShellFileDialog::For what = file_dialog->what;
  file_dialog.reset();
  MediaChoice* chosen = received(got);
  if (chosen == nullptr) {
    set_error("The file dialog stopped unexpectedly");
  } else if (!*chosen) {
    set_error(chosen->error());
  } else if (!**chosen) {
    // Cancelled.
  } else if (std::holds_alternative<screen::Recording>(screen)) {
    // A recording begun while the dialog was open is never left for its choice.
    spdlog::info("file dialog: the choice is dropped while recording");
  } else if (what == ShellFileDialog::For::Video) {
    actions.open_request = source_from_path(***chosen);
  } else {
    actions.open_request = source::ProjectFolder{***chosen};
  }
}

void App::chooser_keys_step(ui::Context& ctx) {
  if (chooser) hold_chooser_keys(ctx, *chooser);
}

void App::chooser_step(ui::Ui& root) {
  // A dialog whose asker stopped waiting (its editor or the program going) closes.
  if (chooser && !chooser_desk->waiting(chooser->question)) close_chooser(std::nullopt);
  std::optional<ChooserDesk::Question> question;
  if (!chooser && !(question = chooser_desk->take_question())) return;
  // The home folder only while a dialog shows, not on every frame.
  const std::optional<fs::path> home = platform::home_folder();
  const ChooserView view{prefs.recent_folders, home, tasks.get(), window.repaint};
  if (question) {
    spdlog::info("the program's own file chooser opens: {}", question->ask.title);
    chooser = open_chooser_dialog(std::move(*question), view);
  }
  ChooserFrame shown = draw_chooser_dialog(root, *chooser, view);
  window.frame_areas.push_back(shown.card);
  if (shown.done) close_chooser(std::move(*shown.done));
}

void App::close_chooser(std::optional<fs::path> chosen) {
  if (!chooser) return;
  spdlog::info("the program's own file chooser closes: {}", chosen ? chosen->string() : "cancelled");
  if (chosen && chosen->has_parent_path()) add_recent_folder(prefs, chosen->parent_path());
  chooser_desk->answer(chooser->question, std::move(chosen));
  chooser.reset();
}

void App::begin_recording(WindowFrame& frame, RecordingRequest request) {
  auto recordings = platform::recordings_folder();
  if (!recordings) {
    set_error("Cannot record: " + recordings.error().to_string());
    return;
  }
  resize_window(frame, window.monitor_size, 520, 110);
  set_screen(screen::Recording{start_recording(std::move(request), *recordings)});
  // The recording screens draw from the next frame, which nothing else may ask for.
  if (window.repaint) window.repaint();
}

void App::draw_error_dialog(ui::Ui& root) {
  if (!requests.error) return;
  const auto dialog =
      studio::draw_error_dialog(root, *requests.error, std::holds_alternative<screen::Start>(screen));
  window.frame_areas.push_back(dialog.card);
  if (dialog.close) {
    spdlog::info("error dialog closed");
    requests.error.reset();
  }
}

void App::apply_window_region(ui::Context& ctx) {
  std::optional<std::vector<RegionRect>> bars;
  if (!window.full) {
    if (auto* s = std::get_if<screen::Start>(&screen)) {
      bars = std::vector<RegionRect>{{s->state.bar_rect, 10}};
      if (s->state.panel_open) bars->push_back({s->state.panel_rect, 10});
      // Popups, tooltips and the notice are drawn outside the bar and strip.
      for (const auto& r : start_overlay_areas(ctx, s->state)) window.frame_areas.push_back(r);
    } else if (auto* rec = std::get_if<screen::Recording>(&screen)) {
      bars = std::vector<RegionRect>{{rec->state.bar_rect, 10}};
      // A failed pause's text above the pill shows only inside the region,
      // and so do the tooltips of the pill's buttons.
      if (rec->state.error_rect) bars->push_back({*rec->state.error_rect, 0});
      for (const auto& r : ui::tooltip_areas(ctx)) window.frame_areas.push_back(r);
    }
  }
  studio::apply_window_region(window.shape, window.set_region, std::move(bars), window.frame_areas,
                              ctx.pixels_per_point());
}

}  // namespace cw::studio
