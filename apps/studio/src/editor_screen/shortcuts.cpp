/*
 * Turns one frame's key presses into editor actions. The presses are matched and taken out first;
 * apart from Escape, playhead moves and timeline zoom, which act at once, they are kept as flags
 * and carried out afterwards in a fixed order. Because a combination without Shift or Alt also
 * accepts them held, the stricter combination on the same key has to be read first. At the end a
 * paused editor passes the playhead on to the preview's sound.
 */
#include "editor_screen/shortcuts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "cw/ui/popup.hpp"
#include "editor/add_at_playhead.hpp"
#include "editor_screen/timeline_host.hpp"
#include "export/export_window.hpp"
#include "timeline/timeline.hpp"

namespace cw::studio {

using ui::Key;

namespace {

constexpr double shift_step_ms = 1000;
// About 16.7 ms, one frame at 60 per second whatever the rate of the project.
constexpr double frame_step_ms = 1000.0 / 60.0;
constexpr float zoom_factor = 1.25f;

// ⌘1 … ⌘0 in rising priority: the last that fires wins (⌘6 has none).
constexpr std::array<std::pair<Key, SidebarSection>, 9> section_keys = {{
    {Key::Num1, SidebarSection::agent},
    {Key::Num2, SidebarSection::general},
    {Key::Num3, SidebarSection::cursor},
    {Key::Num4, SidebarSection::camera_layout},
    {Key::Num5, SidebarSection::camera_style},
    {Key::Num7, SidebarSection::captions},
    {Key::Num8, SidebarSection::audio},
    {Key::Num9, SidebarSection::narration},
    {Key::Num0, SidebarSection::shortcuts},
}};

// Down to 0, never below; up to the end, unless the end is not a number.
double back_to(double v) {
  // NaN fails the comparison and so becomes 0 as well.
  return v > 0 ? v : 0;
}
double forward_to(double v, double end) {
  return std::isnan(end) ? v : std::min(v, end);
}

}  // namespace

bool take_shortcut(ui::Context& ctx, KeyCombo combo) {
  if (!ctx.key_pressed(combo.key)) return false;
  const ui::FrameInput& in = ctx.input();
  // A press with the wrong modifiers is left in the frame, so a later combination on the same key
  // can still match.
  if (in.ctrl != combo.ctrl || (combo.shift && !in.shift) || (combo.alt && !in.alt)) return false;
  ctx.take_key_press(combo.key);
  return true;
}

void editor_shortcuts(Editor& e, ui::Context& ctx, EditorTime now, bool behind_modal) {
  if (ctx.wants_keyboard() || export_window_shown(e.export_dialog)) return;
  auto take = [&](KeyCombo c) { return take_shortcut(ctx, c); };

  // Both keys end the take through the same call, so Escape does not discard it. Returning here
  // leaves the other keys unread.
  if (e.voice_recording) {
    const bool stop = take({Key::Space});
    if (stop || take({Key::Escape})) e.add_voice_over_take(now);
    return;
  }
  // Comes before the selection's Escape, so the press that closes the bar does not also clear the
  // selection.
  if (e.voice_bar_open && take({Key::Escape})) e.voice_bar_open = false;
  // Escape belongs to whatever is open over the editor first (a dialog, a
  // popup, the crop frame, a title's inline edit); else it drops the selection.
  const bool escape_free = !behind_modal && !ui::any_popup_open(ctx) && !e.crop_dialog && !e.preset_dialog &&
                           !e.inline_title_edit && !e.title_edit;
  if (escape_free && take({Key::Escape})) e.selection = Selection{};

  const double end = e.timeline_end_ms();
  const bool assistant = take({Key::L, true});
  const bool layer_down = take({Key::Down, false, false, true});
  const bool layer_up = take({Key::Up, false, false, true});
  const bool play = take({Key::Space});
  const bool record = take({Key::R});
  const bool title = take({Key::T});
  const bool media = take({Key::I});
  const bool mask = take({Key::M});
  // The Shift rows must precede the plain ones, which would also accept Shift+Left and move by a
  // frame instead of a second. From 400 ms, Shift+Left stops at 0.
  if (take({Key::Left, false, true})) e.playhead_ms = back_to(e.playhead_ms - shift_step_ms);
  if (take({Key::Right, false, true})) e.playhead_ms = forward_to(e.playhead_ms + shift_step_ms, end);
  if (take({Key::Left})) e.playhead_ms = back_to(e.playhead_ms - frame_step_ms);
  if (take({Key::Right})) e.playhead_ms = forward_to(e.playhead_ms + frame_step_ms, end);
  // The single bar evaluates both sides, so both presses are taken out; a short-circuiting test
  // would leave the second one in the frame.
  if (take({Key::Left, true}) | take({Key::Home})) e.playhead_ms = 0;
  if (take({Key::Right, true}) | take({Key::End})) e.playhead_ms = end;
  const bool split = take({Key::S}) | take({Key::C}) | take({Key::B, true});
  const bool remove = take({Key::Delete}) | take({Key::Backspace});
  // Read before undo, whose combination also accepts Shift and would take the redo press.
  const bool redo = take({Key::Z, true, true});
  const bool undo = take({Key::Z, true});
  const bool save = take({Key::S, true});
  const bool open_export = take({Key::E, true, true}) | take({Key::E, true});
  const bool jump_back = take({Key::LeftBracket});
  const bool jump_forward = take({Key::RightBracket});
  const bool toggle_sidebar = take({Key::Backslash, true});
  // The scale is changed in place through the reference: 100 points per second becomes 125, and
  // zooming out brings it back to 100. The limits hold for NaN too.
  if (take({Key::Equal, true})) {
    float& px = timeline_state(e).px_per_second;
    const float zoomed = px * zoom_factor;
    px = std::isnan(zoomed) ? kMaxPxPerSecond : std::min(zoomed, kMaxPxPerSecond);
  }
  if (take({Key::Minus, true})) {
    float& px = timeline_state(e).px_per_second;
    const float zoomed = px / zoom_factor;
    px = std::isnan(zoomed) ? kMinPxPerSecond : std::max(zoomed, kMinPxPerSecond);
  }
  std::optional<SidebarSection> section;
  // Runs through the whole table without stopping, so each matching press is taken out and the
  // last match decides.
  for (const auto& [key, s] : section_keys)
    if (take({key, true})) section = s;

  if (play) e.toggle_playback();
  if (record && !e.voice_recording) e.start_voice_over_take(now);
  // At most one item is added per frame: a mask goes before media, and media before a title.
  if (mask) {
    add_at_playhead(e, AddKind::BlurMask, now);
  } else if (media) {
    add_at_playhead(e, AddKind::ImageOrVideo, now);
  } else if (title) {
    add_at_playhead(e, AddKind::Title, now);
  }
  if (split) e.split_at_playhead(now);
  if (remove) e.delete_selection(now);
  if (undo) e.undo(now);
  if (redo) e.redo(now);
  if (save) start_full_save(e, now);
  if (open_export) e.export_dialog.settings_open = true;
  if (jump_back) e.jump_to_clip_boundary(false);
  if (jump_forward) e.jump_to_clip_boundary(true);
  if (toggle_sidebar) e.sidebar_visible = !e.sidebar_visible;
  if (layer_up || layer_down) {
    // Lane keys: a take's and a music clip's are prefixed.
    const Selection& s = e.selection;
    // The first one set wins: audio clip, then voice-over, then music. A take with id 7 is
    // addressed as "vo:7", while an audio clip's id goes without a prefix.
    std::optional<std::string> key = s.audio_clip;
    if (!key && s.voice_over) key = "vo:" + *s.voice_over;
    if (!key && s.music_clip) key = "mu:" + *s.music_clip;
    if (key) e.move_clip_to_layer(std::move(*key), layer_up ? -1 : 1, now);
  }
  if (section) {
    e.section = *section;
    e.sidebar_visible = true;
  }
  // Comes after the numbered sections, so the assistant wins when both were pressed.
  if (assistant) {
    e.section = SidebarSection::agent;
    e.sidebar_visible = true;
    // The chat panel gives its prompt the keys when it next draws.
    e.assistant.focus_prompt = true;
  }
  // The sound stays at the playhead that the keys and the timeline moved.
  if (!e.playing) seek_playhead(e, e.playhead_ms);
}

}  // namespace cw::studio
