/*
 * Draws the sidebar blocks for the current timeline selection and turns changes in their controls
 * into edits of the project. A block looks its item up, copies it, draws from the copy and, when a
 * control reports a change, hands edits::commit or slider_edit a callback that finds the item
 * again and writes the one value. Zooms, masks and audio clips are found by id, title cards and
 * transitions by the index of their slice. Within a frame the copy stays as it was, so an edit
 * shows in the controls drawn from it on the next frame. A block whose zoom, mask or audio clip is
 * gone clears that part of the selection instead of drawing.
 */
#include "sidebar/inspector.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "cw/edits/effects.hpp"
#include "cw/engine/cards.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/session/session.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/plain_widgets.hpp"
#include "cw/ui/section.hpp"
#include "cw/ui/widgets.hpp"
#include "sidebar/audio_clip_rows.hpp"
#include "sidebar/edit_patterns.hpp"
#include "sidebar/layer_inspector.hpp"
#include "sidebar/sound/boost_control.hpp"
#include "sidebar/sound/voice_over_panel.hpp"
#include "sidebar/transitions.hpp"

namespace cw::studio {

namespace {

// The speed chips in the order shown. audio_clip_inspector falls back to index 2, which is 1×, so
// a speed inserted before it moves that index.
constexpr std::array<double, 11> audio_speeds = {0.5, 0.75, 1, 1.2, 1.4, 1.6, 1.8, 2, 3, 4, 8};
// Both the slider's default and the length committed on a reset, so the two stay equal.
constexpr double default_card_seconds = 3;
// Caps only the project's microphone boost when a clip inherits it; a boost stored on the clip
// itself is passed on as it is.
constexpr double max_boost_db = 24;

// One option of the card's fill row. No colour means the card's own background is removed, which
// is how the project's background comes to be used.
struct Fill {
  std::string_view label;
  std::optional<std::string_view> color;
};
// The order is shared with card_fill_shown, which returns indexes into this table: 0 Night, 1
// Black, 2 White, 3 Wallpaper. Reordering one means changing the other.
constexpr std::array<Fill, 4> card_fills = {
    {{"Night", "#0f1220"}, {"Black", "#000000"}, {"White", "#ffffff"}, {"Wallpaper", std::nullopt}}};

// Whole hundredths first, so a time never reads as 60 seconds.
std::pair<std::uint64_t, double> minutes_seconds(double ms) {
  // Zero, negative, NaN and infinite times become 0 here, because the cast to an unsigned integer
  // below needs a finite value that is not negative.
  const double t = std::isfinite(ms) && ms > 0 ? ms / 1000.0 : 0.0;
  // 59996 ms is 5999.6 hundredths and rounds to 6000, which gives 1 minute and 0.00 seconds;
  // splitting before rounding would print 60.00 seconds. The cap is 4294967295 minutes and 59.99
  // seconds, so the cast stays in range.
  const double hundredths = std::min(std::round(t * 100), 4294967295.0 * 6000 + 5999);
  const auto minutes = static_cast<std::uint64_t>(std::floor(hundredths / 6000));
  // The remainder is taken from the rounded hundredths, so it is at most 59.99 and prints with two
  // decimals without rounding up again.
  return {minutes, (hundredths - static_cast<double>(minutes) * 6000) / 100};
}

void block_end(ui::Ui& ui) {
  ui.add_space(12);
  ui::separator(ui);
}

void muted(ui::Ui& ui, std::string_view text) {
  ui.label(text, 14, ui::active_palette()[ui::Role::text_muted]);
}

// The timeline time of recording time t: the first segment holding it.
std::optional<double> on_timeline(std::span<const engine::ClipSegment> segments, double t) {
  // Stills are passed over, and the end of a segment is exclusive, so a time on the border of two
  // adjoining segments belongs to the later one. With source 1000 to 3000 placed at 500 and a time
  // scale of 0.5, t = 2000 gives 500 + 1000 × 0.5 = 1000.
  for (const engine::ClipSegment& s : segments)
    if (!s.is_still && s.source_start_ms <= t && t < s.source_end_ms)
      return s.timeline_start_ms + (t - s.source_start_ms) * s.time_scale;
  // No moving segment holds this moment, as when it was cut out.
  return std::nullopt;
}

// Keeps the order of the items, so the index a control returns can be used on the items
// themselves.
std::vector<std::string> labels_of(auto&& items, auto&& label) {
  std::vector<std::string> out;
  for (const auto& i : items) out.emplace_back(label(i));
  return out;
}

// The result points into the caller's list and is valid only while that list lives and is not
// resized. A missing list and an unknown id both give null.
project::AudioClip* clip_in(std::optional<std::vector<project::AudioClip>>& clips, std::string_view id) {
  if (!clips) return nullptr;
  auto it =
      std::find_if(clips->begin(), clips->end(), [&](const project::AudioClip& c) { return c.id == id; });
  return it == clips->end() ? nullptr : &*it;
}

// Changes the audio clip `id` in the stored list (nothing when it is gone).
project::ProjectResult<void> edit_audio_clip(project::Project& p, std::string_view id,
                                             const std::function<void(project::AudioClip&)>& change) {
  project::Scene& scene = p.scenes.front();
  // This is a local copy of the list: changing a clip in it does nothing to the project until the
  // whole list is handed back to the scene below.
  std::optional<std::vector<project::AudioClip>> clips = scene.audio_clips();
  project::AudioClip* clip = clip_in(clips, id);
  // A clip that is gone counts as success with nothing written.
  if (clip == nullptr) return {};
  change(*clip);
  // The setter's result is returned, so a list it refuses reaches the caller as an error.
  return scene.set_audio_clips(std::move(clips));
}

}  // namespace

std::string zoom_time_text(double ms) {
  const auto [m, s] = minutes_seconds(ms);
  // The width of 5 counts the point and both decimals, so 5.25 becomes 05.25 and the seconds keep
  // two digits before the point.
  return fmt::format("{:02}:{:05.2f}", m, s);
}

std::string clip_time_text(double ms) {
  const auto [m, s] = minutes_seconds(ms);
  return fmt::format("{}:{:05.2f}", m, s);
}

ui::Response inline_slider_row(ui::Ui& ui, std::string_view label, double& value, double min, double max,
                               std::string_view suffix) {
  // Filled inside the nested layout callbacks and returned after them, so the caller gets the
  // slider's response and not the row's.
  ui::Response out;
  ui.horizontal([&](ui::Ui& row) {
    row.label(label, 14, ui::active_palette()[ui::Role::text], ui::Wrap::None);
    // The label is placed first, then the rest of the row is laid out from the right, so the
    // slider can take whatever width the label left. It is held to at least 80 points, even where
    // the row has less room.
    row.scope(ui::Layout::right_to_left(), [&](ui::Ui& rest) {
      out = rest.slider(
          value,
          {.min = min, .max = max, .suffix = suffix, .width = std::max(rest.available_size().x, 80.0f)});
    });
  });
  return out;
}

void zoom_type_row(ui::Ui& ui, const project::Zoom& zoom, const std::string& id, Editor& e) {
  // Any type other than "manual" is shown as Auto.
  const bool manual = zoom.type == "manual";
  ui.horizontal([&](ui::Ui& row) {
    row.label("Type", 14, ui::active_palette()[ui::Role::text], ui::Wrap::None);
    // A click on the option already selected is dropped here, so it commits no edit. Since one
    // flag needs manual and the other its opposite, both cannot be set in the same frame.
    const bool to_auto = ui::selectable_button(row, !manual, "Auto").clicked && manual;
    const bool to_manual = ui::selectable_button(row, manual, "Manual").clicked && !manual;
    if (!to_auto && !to_manual) return;
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) -> project::ProjectResult<void> {
                            // The zoom is looked up in the project handed to the callback, because
                            // the one passed to this row is only for display. If it is gone,
                            // nothing is changed.
                            project::Zoom* z = edits::find_zoom(p, id);
                            if (z == nullptr) return {};
                            if (to_auto) {
                              // The manual target stays stored, so going back to Manual later
                              // brings the old point back.
                              z->type = "follow-click-groups";
                            } else {
                              z->type = "manual";
                              // A zoom without a target starts at the centre; an existing one is
                              // kept.
                              if (!z->manual_target_point) z->manual_target_point = project::Point{0.5, 0.5};
                            }
                            return {};
                          }),
            frame_time(ui));
  });
}

// Display only: the row takes plain numbers and has no way to write them back. The fixed-width
// font keeps the digits from shifting as they change.
void zoom_range_row(ui::Ui& ui, double start_ms, double end_ms) {
  const ui::Palette p = ui::active_palette();
  ui.horizontal([&](ui::Ui& row) {
    row.label("Start", 14, p[ui::Role::text], ui::Wrap::None);
    row.label(fmt::format("{:.0f} ms", start_ms), 13, p[ui::Role::text], ui::Wrap::None,
              ui::FontKind::Monospace);
    row.label("End", 14, p[ui::Role::text], ui::Wrap::None);
    row.label(fmt::format("{:.0f} ms", end_ms), 13, p[ui::Role::text], ui::Wrap::None,
              ui::FontKind::Monospace);
  });
}

void mask_areas_row(ui::Ui& ui, const project::Mask& mask, Editor& e, const std::string& id) {
  ui.horizontal([&](ui::Ui& row) {
    // Counted from the mask as the caller copied it, so an added area is counted on the next
    // frame.
    const std::size_t n = mask.bounds.size();
    row.label(n == 1 ? std::string("1 area") : fmt::format("{} areas", n), 14,
              ui::active_palette()[ui::Role::text_muted], ui::Wrap::None);
    if (ui::secondary_button(row, "Add area").clicked) {
      // The new area is a centred box in proportion to the recording's size at the playhead. At
      // 1920 × 1080 it starts at 672, 432 and is 576 wide and 216 high.
      const auto [w, h] = session::recording_size_at(*e.session, e.playhead_ms);
      const project::Rect area{std::round(0.35 * w), std::round(0.4 * h), std::round(0.3 * w),
                               std::round(0.2 * h)};
      e.apply(edits::commit(e.doc,
                            [&](project::Project& p) -> project::ProjectResult<void> {
                              if (project::Mask* m = edits::find_mask(p, id)) m->bounds.push_back(area);
                              return {};
                            }),
              frame_time(ui));
    }
    // The button needs at least two areas, so this row does not take away the last one.
    if (n > 1 && ui::secondary_button(row, "Remove last").clicked)
      e.apply(edits::commit(e.doc,
                            [&](project::Project& p) -> project::ProjectResult<void> {
                              // The list is checked again in the project being edited, since
                              // pop_back on an empty vector is undefined.
                              if (project::Mask* m = edits::find_mask(p, id); m && !m->bounds.empty())
                                m->bounds.pop_back();
                              return {};
                            }),
              frame_time(ui));
  });
}

void zoom_inspector(Editor& e, ui::Ui& ui, const std::string& id) {
  const project::Zoom* found = edits::find_zoom(e.project(), id);
  if (found == nullptr) {
    // The zoom no longer exists, so its selection is dropped and later frames do not look for it.
    e.selection.zoom.reset();
    return;
  }
  // A copy, because the rows below can change the project while the block is still being drawn; a
  // pointer into it could go stale halfway down.
  const project::Zoom zoom = *found;
  const EditorTime now = frame_time(ui);
  ui::field_heading(ui, "Zoom");
  // The length is held at 0 or more, so a zoom whose end lies before its start does not show a
  // negative duration.
  muted(ui, fmt::format("Source {} \u2013 {} ({:.2f}s)", zoom_time_text(zoom.source_start_ms),
                        zoom_time_text(zoom.source_end_ms),
                        std::max(zoom.source_end_ms - zoom.source_start_ms, 0.0) / 1000));
  const auto segments = e.session->segments();
  const auto start = on_timeline(segments, zoom.source_start_ms);
  // Segment ends are exclusive in on_timeline, so an end that falls exactly on one would not be
  // found. For a segment of 1000 to 3000 and a zoom ending at 3000, looking up 2999.999 finds it.
  // The timeline range is shown only when both edges are found.
  const auto end = on_timeline(segments, zoom.source_end_ms - 0.001);
  if (start && end)
    muted(ui, fmt::format("Timeline {} \u2013 {}", zoom_time_text(*start), zoom_time_text(*end)));
  else
    muted(ui, "Partly inside a cut region");

  // The slider moves this local value; the callback then writes it to the stored zoom.
  double level = zoom.zoom;
  const ui::Response lr = inline_slider_row(ui, "Level", level, 1, 4, "\u00d7");
  // inline_slider_row hands back no reset, so false stands where the rows built on slider_row pass
  // theirs.
  slider_edit(e, ui, lr, false, false, [&](project::Project& p) {
    if (project::Zoom* z = edits::find_zoom(p, id)) z->zoom = level;
  });

  zoom_type_row(ui, zoom, id, e);
  // Decided by the copy, so the target sliders come and go on the frame after the type is
  // switched.
  if (zoom.type == "manual") {
    // A manual zoom with no stored target shows the centre, the same point zoom_type_row would
    // write.
    const project::Point point = zoom.manual_target_point.value_or(project::Point{0.5, 0.5});
    double x = point.x;
    double y = point.y;
    const ui::Response xr = inline_slider_row(ui, "Target X", x, 0, 1, "");
    const ui::Response yr = inline_slider_row(ui, "Target Y", y, 0, 1, "");
    // The target is stored as one point, so the X slider writes the Y of the frame's copy along
    // with it, and the Y slider does the same with X. Using the point that was read leaves the
    // other axis unchanged.
    slider_edit(e, ui, xr, false, false, [&](project::Project& p) {
      if (project::Zoom* z = edits::find_zoom(p, id)) z->manual_target_point = project::Point{x, point.y};
    });
    slider_edit(e, ui, yr, false, false, [&](project::Project& p) {
      if (project::Zoom* z = edits::find_zoom(p, id)) z->manual_target_point = project::Point{point.x, y};
    });
  }

  // The checkboxes flip these locals, and the edits store the flipped value and not a toggle, so
  // the project ends up with what the box shows.
  bool disabled = zoom.is_disabled;
  bool instant = zoom.has_instant_animation;
  if (ui::checkbox(ui, disabled, "Disabled").changed)
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) -> project::ProjectResult<void> {
                            if (project::Zoom* z = edits::find_zoom(p, id)) z->is_disabled = disabled;
                            return {};
                          }),
            now);
  if (ui::checkbox(ui, instant, "Instant animation").changed)
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) -> project::ProjectResult<void> {
                            if (project::Zoom* z = edits::find_zoom(p, id))
                              z->has_instant_animation = instant;
                            return {};
                          }),
            now);
  zoom_range_row(ui, zoom.source_start_ms, zoom.source_end_ms);
  if (ui::standard_button(ui, "Remove zoom").clicked) e.delete_selection(now);
}

void mask_inspector(Editor& e, ui::Ui& ui, const std::string& id) {
  const project::Mask* found = edits::find_mask(e.project(), id);
  if (found == nullptr) {
    e.selection.mask.reset();
    return;
  }
  // Copied for the same reason as in zoom_inspector: the controls below edit the project while
  // this block still reads the mask.
  const project::Mask mask = *found;
  const EditorTime now = frame_time(ui);
  ui::field_heading(ui, "Mask");
  ui::hint_label(ui, "Drag the frame on the preview to move or resize it.");
  // Any type other than "highlight" is treated as a blur, both in the choice and in the slider
  // shown.
  const bool highlight = mask.type == "highlight";
  const std::array<std::string, 2> kinds = {"Blur", "Highlight"};
  if (const auto chosen = ui::segmented_choice(ui, highlight ? 1 : 0, kinds))
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) -> project::ProjectResult<void> {
                            // Only the type changes. Blur and dimming are separate fields, so the
                            // amount set for one kind survives a switch to the other and back.
                            if (project::Mask* m = edits::find_mask(p, id))
                              m->type = *chosen == 1 ? "highlight" : "sensitive-data";
                            return {};
                          }),
            now);
  // Each kind has its own slider, since the two amounts have different ranges: 4 to 100 for the
  // blur and 0 to 1 for the dimming.
  if (!highlight) {
    ui::hint_label(ui, "The areas are blurred, for passwords, emails and other private details.");
    double blur = mask.blur;
    const ui::SliderRowResult r = ui::slider_row(ui, "Blur amount", blur, 4, 100, 32, "");
    slider_edit(e, ui, r.response, r.reset, true, [&](project::Project& p) {
      if (project::Mask* m = edits::find_mask(p, id)) m->blur = blur;
    });
  } else {
    ui::hint_label(ui, "Everything outside the areas is dimmed.");
    double dim = mask.highlight_mask_opacity;
    const ui::SliderRowResult r = ui::slider_row(ui, "Dim surroundings", dim, 0, 1, 0.5, "");
    slider_edit(e, ui, r.response, r.reset, true, [&](project::Project& p) {
      if (project::Mask* m = edits::find_mask(p, id)) m->highlight_mask_opacity = dim;
    });
  }
  mask_areas_row(ui, mask, e, id);
  bool disabled = mask.is_disabled;
  if (ui::checkbox(ui, disabled, "Disabled").changed)
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) -> project::ProjectResult<void> {
                            if (project::Mask* m = edits::find_mask(p, id)) m->is_disabled = disabled;
                            return {};
                          }),
            now);
  if (ui::standard_button(ui, "Remove mask").clicked) e.delete_selection(now);
}

// Returns an index into card_fills. No colour is Wallpaper, and a colour other than the two
// compared here, "#0f1220" as well as one not in the table, shows as Night.
std::size_t card_fill_shown(const std::optional<std::string>& background) {
  if (!background) return 3;
  if (*background == "#000000") return 1;
  if (*background == "#ffffff") return 2;
  return 0;
}

namespace {

// Compares without regard to the case of ASCII letters, so "#0F1220" equals "#0f1220". The lengths
// are compared first, because std::equal reads as many characters from b as a has.
bool same_colour(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

void title_card_inspector(Editor& e, ui::Ui& ui, std::size_t index, const project::Card& card) {
  const EditorTime now = frame_time(ui);
  ui::field_heading(ui, "Title card");
  ui::hint_label(
      ui,
      "A clip with only a background and its titles. Click its title on the timeline to write the words.");

  // The length is committed once per gesture: while dragging, only the
  // slider shows the new value.
  const std::string pending_key = fmt::format(
      "sidebar\x1f"
      "card-length\x1f{}",
      index);
  // The length being dragged lives in the context's memory under a key holding the clip's index,
  // because locals do not last from one frame to the next.
  ui::Context& ctx = ui.ctx();
  const double* pending = ctx.memory_get<double>(pending_key);
  // During a drag the remembered value wins over the stored one; otherwise the slider would jump
  // back to the old length on each frame.
  double seconds = pending ? *pending : card.duration_ms / 1000;
  const ui::SliderRowResult r = ui::slider_row(ui, "Length", seconds, 1, 10, default_card_seconds, " s");
  std::optional<double> commit;
  // The order of the cases matters: a reset wins over everything, and a change made while dragging
  // is only remembered. Dragging from 3 to 5 seconds leaves 3000 ms in the project until the
  // release, which commits 5000 ms once.
  if (r.reset) {
    commit = default_card_seconds;
  } else if (r.response.dragged) {
    if (r.response.changed) ctx.memory_put<double>(pending_key, seconds);
  } else if (r.response.drag_stopped || r.response.lost_focus) {
    // Losing focus without an earlier drag finds nothing remembered and commits nothing.
    if (pending) commit = *pending;
  } else if (r.response.changed) {
    // A change that comes without a drag has no release to wait for, so it is committed at once.
    commit = seconds;
  }
  // Must come after the commit value was copied, as pending points into this memory. Erasing on
  // every frame without a drag keeps an old value from hiding the stored length.
  if (!r.response.dragged) ctx.memory_erase(pending_key);
  if (commit)
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) {
                            // The length goes through the engine, in milliseconds, and the
                            // engine's result is passed to the commit.
                            return engine::set_title_card_duration(p.scenes.front(), index, *commit * 1000);
                          }),
            now);

  ui::field_heading(ui, "Fill");
  ui::hint_label(ui, "Wallpaper uses the project's background (wallpaper, gradient or colour).");
  // The labels come from the same table as the colours, so the chosen index can be used on
  // card_fills directly.
  const auto labels = labels_of(card_fills, [](const Fill& f) { return f.label; });
  if (const auto chosen = ui::segmented_choice(ui, card_fill_shown(card.background), labels))
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) -> project::ProjectResult<void> {
                            auto& slices = p.scenes.front().slices;
                            // The slice is checked again in the project being edited: an index
                            // past the end or a clip that is no title card is left alone.
                            if (index < slices.size() && slices[index].cw_card) {
                              const auto color = card_fills[*chosen].color;
                              slices[index].cw_card->background =
                                  color ? std::optional<std::string>(std::string(*color)) : std::nullopt;
                            }
                            return {};
                          }),
            now);
  // A card without its own fill already uses the project's background, so there is nothing to
  // offer.
  if (!card.background) return;
  ui.add_space(4);
  const project::Background& bg = e.project().config.styles.background;
  // The type must be checked too, since a stored colour counts only while the background is of the
  // colour type.
  if (bg.type == "color" && same_colour(bg.color, *card.background)) {
    ui::hint_label(ui, "The video uses this fill behind the recording too.");
    return;
  }
  const ui::Response use = ui::secondary_button(ui, "Use behind the whole video");
  ui.hover_text(use, "Set the project's background to this fill, so the card and the video share it");
  // The status message appears only when apply reports success.
  if (use.clicked && e.apply(edits::commit(e.doc,
                                           [&](project::Project& p) -> project::ProjectResult<void> {
                                             p.config.styles.background.type = "color";
                                             p.config.styles.background.color = *card.background;
                                             return {};
                                           }),
                             now))
    e.set_status("The video's background now matches the title card", now);
}

void transition_inspector(Editor& e, ui::Ui& ui, std::size_t index,
                          const std::optional<project::Transition>& transition) {
  // The first clip has none before it to blend from, so its transition is presented as a fade in.
  if (index > 0) {
    ui::field_heading(ui, "Transition into this clip");
    ui::hint_label(ui,
                   "How the clip before hands over to this one. The last frame before the cut blends into "
                   "this clip, so the video keeps its length.");
  } else {
    ui::field_heading(ui, "Fade in");
    ui::hint_label(ui, "How the video starts.");
  }
  // The kinds offered depend on the position, so labels, shown option and chosen index all have to
  // come from this one list.
  const std::vector<TransitionChoice> choices = cut_transition_kinds(index);
  const auto labels = labels_of(choices, [](const TransitionChoice& c) { return c.label; });
  // No transition, or one that matches none of the choices, shows the first option.
  const std::size_t shown = matching_transition(choices, transition).value_or(0);
  if (const auto chosen = ui::segmented_choice(ui, shown, labels))
    choose_transition(e, index, choices[*chosen], frame_time(ui));
  // Uses the transition from the start of the frame, so the duration slider appears the frame
  // after one is chosen.
  if (!transition) return;
  double seconds = transition->duration_ms / 1000;
  const ui::SliderRowResult r = ui::slider_row(ui, "Duration", seconds, 0.1, 2, 0.5, " s");
  slider_edit(e, ui, r.response, r.reset, true, [&](project::Project& p) {
    auto& slices = p.scenes.front().slices;
    // The transition may be gone from the project being edited; the duration is written only to
    // one that exists and does not create one.
    if (index < slices.size() && slices[index].cw_transition)
      slices[index].cw_transition->duration_ms = seconds * 1000;
  });
}

}  // namespace

void clip_inspector(Editor& e, ui::Ui& ui, std::size_t index) {
  const auto& slices = e.project().scenes.front().slices;
  // An index past the end draws nothing and leaves the selection as it is.
  if (index >= slices.size()) return;
  // Card and transition are passed on by reference, so they must belong to this copy: the title
  // card's controls can edit the slices before the transition block reads its part.
  const project::Slice slice = slices[index];
  if (slice.cw_card) title_card_inspector(e, ui, index, *slice.cw_card);
  transition_inspector(e, ui, index, slice.cw_transition);
}

double audio_clip_boost_db(const project::AudioClip& clip, const project::AudioConfig& audio) {
  // A clip's own boost comes first, even when it is 0, so a clip can opt out of the project's
  // microphone boost.
  if (clip.cw_boost_db) return *clip.cw_boost_db;
  // The finite check is needed because std::clamp lets a NaN through. A project boost of 30 gives
  // a microphone clip 24, while a system audio clip gets 0.
  if (clip.track == project::AudioClipTrack::Microphone && audio.cw_microphone_boost_db &&
      std::isfinite(*audio.cw_microphone_boost_db))
    return std::clamp(*audio.cw_microphone_boost_db, 0.0, max_boost_db);
  return 0;
}

void audio_clip_inspector(Editor& e, ui::Ui& ui, const std::string& id) {
  // Kept in a local because found points into it.
  std::optional<std::vector<project::AudioClip>> clips = e.project().scenes.front().audio_clips();
  const project::AudioClip* found = clip_in(clips, id);
  if (found == nullptr) {
    e.selection.audio_clip.reset();
    return;
  }
  const project::AudioClip clip = *found;
  const EditorTime now = frame_time(ui);
  ui::field_heading(ui, "Audio clip");
  // The time the clip takes on the timeline: 8000 ms of source at 2× lasts 4000 ms.
  const double length = std::max(clip.source_end_ms - clip.source_start_ms, 0.0) / clip.speed;
  ui::hint_label(
      ui, fmt::format("{} \u00b7 {} \u2013 {} on the timeline",
                      clip.track == project::AudioClipTrack::Microphone ? "Microphone" : "System audio",
                      clip_time_text(clip.output_start_ms), clip_time_text(clip.output_start_ms + length)));
  double volume = clip.volume;
  const ui::SliderRowResult vr = ui::slider_row(ui, "Volume", volume, 0, 2, 1, "");
  slider_edit(e, ui, vr.response, vr.reset, true, [&](project::Project& p) {
    (void)edit_audio_clip(p, id, [&](project::AudioClip& c) { c.volume = volume; });
  });

  ui::field_heading(ui, "Speed");
  const auto labels = labels_of(audio_speeds, [](double s) { return media::shortest_decimal(s) + "\u00d7"; });
  // Index 2 is 1×, shown when the clip's speed matches none of the chips.
  std::size_t shown = 2;
  // Compared with a small tolerance, so a speed that differs only by rounding still lights its
  // chip.
  for (std::size_t i = 0; i < audio_speeds.size(); ++i)
    if (std::abs(audio_speeds[i] - clip.speed) <= 1e-6) {
      shown = i;
      break;
    }
  if (const auto chosen = ui::choice_chips(ui, shown, labels))
    e.set_clip_speed(id, audio_speeds[*chosen], now);
  ui::hint_label(ui, "Audio speed is independent of the video clip below it; pitch is preserved.");

  if (const auto boost = boost_control(ui, audio_clip_boost_db(clip, e.project().config.audio))) {
    // The order counts: the preview audio is reloaded only after the edit was applied, so it is
    // given the project with the new boost, and only if there is a preview to reload.
    if (e.apply(edits::commit(e.doc,
                              [&](project::Project& p) {
                                return edit_audio_clip(
                                    p, id, [&](project::AudioClip& c) { c.cw_boost_db = *boost; });
                              }),
                now) &&
        e.preview_audio)
      e.preview_audio->reload(PreviewProject{e.project(), *e.session, e.session->folder()});
  }
  bool mute = clip.muted;
  if (ui::toggle_row(ui, "Mute", "", mute))
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) {
                            return edit_audio_clip(p, id, [&](project::AudioClip& c) { c.muted = mute; });
                          }),
            now);
  audio_clip_edit_row(e, id, ui);
  // Layers are stored from 0 and shown from 1.
  ui::field_heading(ui, fmt::format("Layer {}", clip.layer + 1));
  audio_clip_layer_row(clip.layer, e, id, ui);
  ui::hint_label(
      ui, with_platform_keys(
              "Clips on one layer never overlap; clips on different layers can, and play together. Drag a "
              "clip down onto the empty lane to start a new layer (\u2325\u2191 / \u2325\u2193)."));
}

void selection_inspector(Editor& e, ui::Ui& ui) {
  // The selection as the frame began: a block that clears its own leaves
  // its gap and separator for this frame.
  const Selection s = e.selection;
  // Separate tests and not a chain, so several selected kinds are drawn one below the other in
  // this fixed order. The ids passed on are references into the copy; they stay valid when a block
  // resets its part of the live selection.
  if (s.zoom) {
    zoom_inspector(e, ui, *s.zoom);
    block_end(ui);
  }
  if (s.mask) {
    mask_inspector(e, ui, *s.mask);
    block_end(ui);
  }
  // layer_inspector takes no id, as it reads the selection itself.
  if (s.layer_item) {
    layer_inspector(e, ui);
    block_end(ui);
  }
  if (s.clip) {
    clip_inspector(e, ui, *s.clip);
    block_end(ui);
  }
  if (s.audio_clip) {
    audio_clip_inspector(e, ui, *s.audio_clip);
    block_end(ui);
  }
  if (s.voice_over) {
    voice_over_panel(e, ui);
    block_end(ui);
  }
}

}  // namespace cw::studio
