/*
 * Draws the inspector of the selected layer clip, a title or a picture or video over the
 * recording, and writes its changes back to the project. layer_inspector takes the clip from a
 * cache of the tracks that is renewed when the session's revision moves, copies it and passes the
 * copy to the groups of controls. Choices and toggles are committed at once, while sliders and
 * text fields edit live under a gesture that becomes one undo step. The cache must be refreshed
 * first in a frame, because the media list used further down is dropped along with it.
 */
#include "sidebar/layer_inspector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "cw/ui/palette.hpp"
#include "cw/ui/pointer.hpp"
#include "cw/ui/widgets.hpp"
#include "editor/layers.hpp"
#include "sidebar/edit_patterns.hpp"
#include "sidebar/text_animations.hpp"

namespace cw::studio {

// A text value of the clip's extras; none when absent, empty or not a text.
std::optional<std::string> clip_extra_text(const project::Clip& c, std::string_view key) {
  // The three failures give the same answer, so callers can treat an empty text as if the key were
  // not there.
  const json::Value* v = c.extras.find(key);
  if (!v || !v->is_string() || v->as_string().empty()) return std::nullopt;
  return v->as_string();
}

namespace {

// In these tables the first text is the value stored in the clip and the second the label shown,
// so a label can change freely but a value cannot without affecting stored projects.
constexpr std::array<LayerOption, 4> fonts{
    {{"sans-serif", "Sans"}, {"heavy", "Bold"}, {"serif", "Serif"}, {"mono", "Mono"}}};
constexpr std::array<LayerOption, 2> text_colours{{{"#ffffff", "White"}, {"#0f0f14", "Black"}}};
constexpr std::array<LayerOption, 5> accent_colours{{{"#8ea2ff", "Blue"},
                                                     {"#c084fc", "Purple"},
                                                     {"#fa4a32", "Red"},
                                                     {"#ffd60a", "Yellow"},
                                                     {"#32d74b", "Green"}}};
constexpr std::array<LayerOption, 3> aligns{{{"left", "Left"}, {"center", "Center"}, {"right", "Right"}}};
// "pip-br" stands here for all four corners; the exact one is picked from the corners table.
constexpr std::array<LayerOption, 4> placements{
    {{"full", "Full"}, {"center", "Center"}, {"pip-br", "Corner"}, {"custom", "Free"}}};
constexpr std::array<LayerOption, 4> corners{
    {{"pip-tl", "Top left"}, {"pip-tr", "Top right"}, {"pip-bl", "Bottom left"}, {"pip-br", "Bottom right"}}};

// Heights as fractions of the frame, in the order of the Top, Middle and Bottom labels in
// title_controls. title_position_choice searches the same table.
constexpr std::array<double, 3> position_ys{0.15, 0.5, 0.82};

// The horizontal position that goes with an alignment, as a fraction of the width. A value other
// than "center" and "right" is treated as left.
double align_x(std::string_view align) {
  if (align == "center") return 0.5;
  if (align == "right") return 0.94;
  return 0.06;
}

void group_line(Editor& e, ui::Ui& ui, const project::Clip& clip, EditorTime now) {
  // A current group is looked at before a former one, so a clip that carries both offers Ungroup.
  if (auto group = clip_extra_text(clip, "cwGroup")) {
    ui::hint_label(
        ui, "Part of a group: dragging it moves the whole group. Ungroup to move this part on its own.");
    if (ui::secondary_button(ui, "Ungroup").clicked) e.set_layer_group(*group, false, now);
  } else if (auto was = clip_extra_text(clip, "cwWasGroup")) {
    ui::hint_label(ui, "Drag it on the preview to move it. It was part of a group.");
    if (ui::secondary_button(ui, "Group again").clicked) e.set_layer_group(*was, true, now);
  } else {
    ui::hint_label(ui, "Drag it on the preview to move it.");
  }
}

void title_words(Editor& e, ui::Ui& ui, const project::Clip& clip, EditorTime now) {
  const ui::Palette p = ui::active_palette();
  // The caller must have checked that the clip has text. The fields edit these copies, and both
  // are written together when either changes.
  std::string words = clip.text->content;
  std::string subtitle = clip.text->subtitle;
  ui.label("Words", 15, p[ui::Role::text]);
  const ui::Response a = ui::text_area(ui, words, "Wrap words in * to colour them", 2);
  ui.label("Subtitle", 15, p[ui::Role::text]);
  ui.add_space(6);
  const ui::Response b = ui::text_area(ui, subtitle, "Optional smaller line", 1);
  // The gesture is opened before the first live edit, so that it begins from the document as it
  // was before the typing.
  if (a.changed || b.changed) {
    e.title_text.press_once(e.doc);
    live_edit_layer_clip(e, now, clip.id, [&](project::Clip& c) {
      // The clip in the project may no longer be a title, in which case nothing is written.
      if (!c.text) return;
      c.text->content = words;
      c.text->subtitle = subtitle;
    });
  }
  // The undo step is recorded once neither field has focus, not per key press; while one of them
  // still has it, the gesture stays open.
  if (!a.has_focus && !b.has_focus && e.title_text.active()) record_layer_gesture(e, e.title_text, now);
}

void title_controls(Editor& e, ui::Ui& ui, const project::Clip& clip, EditorTime now) {
  const project::TextStyle& style = *clip.text;
  const std::string id = clip.id;
  title_words(e, ui, clip, now);
  ui::hint_label(ui, "Words between * are drawn in the accent colour, like *this*.");
  if (auto v = layer_choice_row(ui, "Font", fonts, style.font))
    e.edit_title_style(
        id, [&](project::TextStyle& s) { s.font = *v; }, now);
  // Stored as a ratio and shown in hundredths: 0.06 appears as 6, and a slider value of 8 is
  // written as 0.08.
  e.layer_slider_row(
      ui, id, "Size", [](const project::Clip& c) { return c.text ? c.text->size_ratio * 100 : 6.0; },
      [](project::Clip& c, double v) {
        if (c.text) c.text->size_ratio = v / 100;
      },
      2, 20, 6, "", &clip);
  if (auto v = layer_choice_row(ui, "Text colour", text_colours, style.color))
    e.edit_title_style(
        id, [&](project::TextStyle& s) { s.color = *v; }, now);
  if (auto v = layer_choice_row(ui, "Accent colour", accent_colours, style.accent_color))
    e.edit_title_style(
        id, [&](project::TextStyle& s) { s.accent_color = *v; }, now);
  if (auto v = layer_choice_row(ui, "Align", aligns, style.align))
    e.edit_title_style(
        id,
        [&](project::TextStyle& s) {
          // The alignment also moves the title to the matching side, so Right puts x at 0.94. Its
          // height is not touched.
          s.align = *v;
          s.position01.x = align_x(*v);
        },
        now);
  ui::field_heading(ui, "Position");
  static const std::array<std::string, 3> positions{"Top", "Middle", "Bottom"};
  // Empty when the title was placed freely. An empty value differs from any index, so a click on
  // any of the three then counts as a change.
  const std::optional<std::size_t> at = title_position_choice(style.position01.y);
  // No option lit: an index past the options.
  if (auto chosen = ui::segmented_choice(ui, at.value_or(positions.size()), positions);
      chosen && chosen != at)
    e.edit_title_style(
        id, [&](project::TextStyle& s) { s.position01.y = position_ys[*chosen]; }, now);
  bool shadow = style.shadow;
  if (ui::toggle_row(ui, "Shadow", "A soft shadow under the letters, for busy footage.", shadow))
    e.edit_title_style(
        id, [&](project::TextStyle& s) { s.shadow = shadow; }, now);
}

void overlay_controls(Editor& e, ui::Ui& ui, const project::Clip& clip, EditorTime now) {
  const std::string id = clip.id;
  // A clip with no stored placement is shown as centred.
  const std::string placement = clip.placement.value_or("center");
  // All corner placements light the one Corner option. A clip at "pip-tl" therefore counts as
  // already selected there, and clicking Corner does not move it to the bottom right.
  const bool corner = placement.starts_with("pip-");
  if (auto v = layer_choice_row(ui, "Placement", placements, corner ? std::string("pip-br") : placement)) {
    const auto& bounds = e.session->media_cache.layer_bounds;
    const auto drawn = bounds.find(id);
    // A preview without a size yet gives 1, which avoids a division by zero.
    const double w = e.preview_size.first ? e.preview_size.first : 1;
    const double h = e.preview_size.second ? e.preview_size.second : 1;
    edit_layer_clip(e, now, id, [&](project::Clip& c) {
      c.placement = *v;
      // The first switch to Free takes over the rectangle where the clip was drawn, so it does not
      // jump. It is stored as fractions of the preview: 320 wide in a preview of 1280 becomes
      // 0.25. A rectangle stored earlier is kept, and without drawn bounds none is written.
      if (*v == "custom" && !c.rect01 && drawn != bounds.end())
        c.rect01 = project::Rect{drawn->second.x / w, drawn->second.y / h, drawn->second.width / w,
                                 drawn->second.height / h};
    });
  }
  if (corner)
    if (auto v = layer_choice_row(ui, "Corner", corners, placement))
      edit_layer_clip(e, now, id, [&](project::Clip& c) { c.placement = *v; });
  // A clip that fills the frame gets no controls for rounded corners or a shadow.
  if (placement == "full") return;
  e.layer_slider_row(
      ui, id, "Rounded corners", [](const project::Clip& c) { return c.corner_ratio * 100; },
      [](project::Clip& c, double v) { c.corner_ratio = v / 100; }, 0, 20, 3, "", &clip);
  e.layer_slider_row(
      ui, id, "Shadow", [](const project::Clip& c) { return c.shadow; },
      [](project::Clip& c, double v) { c.shadow = v; }, 0, 1, 0.5, "", &clip);
}

void animation_row(Editor& e, ui::Ui& ui, const project::Clip& clip, bool entrance, EditorTime now) {
  ui::field_heading(ui, entrance ? "Comes in with" : "Leaves with");
  // One function serves both ends; the flag picks the field here and again in the edit.
  const std::optional<project::ClipAnim>& current = entrance ? clip.anim_in : clip.anim_out;
  const AnimationChoice choice =
      text_animation_kinds(ui, clip.id + (entrance ? "-in" : "-out"), current, clip.text.has_value());
  // Monostate means nothing was picked in this frame, which has to be told apart from picking no
  // animation.
  if (std::holds_alternative<std::monostate>(choice)) return;
  std::optional<project::ClipAnim> next;
  // If the choice holds no animation, next stays empty and the edit removes the stored one.
  if (const auto* anim = std::get_if<project::ClipAnim>(&choice)) next = *anim;
  edit_layer_clip(e, now, clip.id, [&](project::Clip& c) { (entrance ? c.anim_in : c.anim_out) = next; });
}

bool shows_length_slider(Editor& e, const project::Clip& clip) {
  // Titles and clips without media have no footage that limits their length, so they can be given
  // any.
  if (clip.text || !clip.media) return true;
  std::optional<std::vector<project::MediaItem>>& read = e.layer_ui.inspected_media;
  // Read on first use and kept until inspected_tracks drops it, so the media are not read again on
  // each frame.
  if (!read) read = e.project().scenes.front().media();
  const std::vector<project::MediaItem>& media = *read;
  const auto m = std::find_if(media.begin(), media.end(),
                              [&](const project::MediaItem& i) { return i.id == *clip.media; });
  // Among clips with media only images qualify; media that cannot be found counts as no.
  return m != media.end() && m->kind == project::MediaKind::Image;
}

void pin_toggle(Editor& e, ui::Ui& ui, const project::Clip& clip, EditorTime now) {
  bool pinned = clip.link.has_value();
  if (!ui::toggle_row(ui, "Pinned to the recording", "Moves with its moment when earlier footage is cut.",
                      pinned))
    return;
  const auto segments = e.session->segments();
  // Worked out while the clip still has its old link, since the edit below replaces it.
  const double t = effective_start_ms(clip, segments);
  edit_layer_clip(e, now, clip.id, [&](project::Clip& c) {
    // Storing the effective start keeps the clip where it is now shown when the link goes away.
    c.output_start_ms = t;
    if (pinned) {
      const std::optional<double> source = engine::timeline_to_source(segments, t);
      // If no source moment lies under this time, no link is made and the clip stays unpinned.
      c.link = source ? std::optional<project::Link>(project::Link{*source}) : std::nullopt;
    } else {
      c.link.reset();
    }
  });
}

// The first scene's tracks, read again only when the session's revision
// moved (every edit refreshes it); the media then read afresh when asked.
const project::ProjectResult<std::vector<project::Track>>& inspected_tracks(Editor& e) {
  LayerUiState& st = e.layer_ui;
  // Without this test the tracks would be read on every frame. A failed read is kept in the same
  // way, so its error is shown until the revision moves.
  if (st.inspected_revision != e.session->revision) {
    const project::Scene& scene = e.project().scenes.front();
    auto lists = scene.read_lists(project::SceneLists::tracks_list);
    st.inspected_tracks = lists
                              ? project::ProjectResult<std::vector<project::Track>>(std::move(lists->tracks))
                              : std::unexpected(std::move(lists.error()));
    // Dropped together with the tracks, so shows_length_slider cannot judge a new clip by an older
    // media list.
    st.inspected_media.reset();
    st.inspected_revision = e.session->revision;
  }
  // A reference into the editor's state, which the next refresh overwrites; callers copy what they
  // need beyond that.
  return st.inspected_tracks;
}

}  // namespace

std::span<const LayerOption> font_options() {
  return fonts;
}
std::span<const LayerOption> text_colour_options() {
  return text_colours;
}
std::span<const LayerOption> accent_colour_options() {
  return accent_colours;
}
std::span<const LayerOption> align_options() {
  return aligns;
}
std::span<const LayerOption> placement_options() {
  return placements;
}
std::span<const LayerOption> corner_options() {
  return corners;
}

std::optional<std::string> layer_choice_row(ui::Ui& ui, std::string_view label,
                                            std::span<const LayerOption> options, std::string_view current) {
  ui::field_heading(ui, label);
  std::vector<std::string> labels;
  labels.reserve(options.size());
  // A value that matches no option shows the first one as selected.
  std::size_t selected = 0;
  for (std::size_t i = 0; i < options.size(); ++i) labels.emplace_back(options[i].label);
  for (std::size_t i = 0; i < options.size(); ++i)
    if (options[i].value == current) {
      selected = i;
      break;
    }
  const std::optional<std::size_t> chosen = ui::segmented_choice(ui, selected, labels);
  // Returns a value only for a real change, so callers can commit whatever they get.
  if (!chosen || *chosen == selected || *chosen >= options.size()) return std::nullopt;
  return std::string(options[*chosen].value);
}

std::optional<std::size_t> title_position_choice(double y) {
  // A title dragged close to a preset still lights it: 0.83 is within 0.02 of 0.82 and counts as
  // Bottom, while 0.3 matches nothing.
  for (std::size_t i = 0; i < position_ys.size(); ++i)
    if (std::abs(y - position_ys[i]) < 0.02) return i;
  return std::nullopt;
}

void Editor::layer_slider_row(ui::Ui& ui, std::string_view id, std::string_view label,
                              const std::function<double(const project::Clip&)>& get,
                              const std::function<void(project::Clip&, double)>& set, double min, double max,
                              double default_value, std::string_view suffix, const project::Clip* shown) {
  const EditorTime now = ui.ctx().input_time();
  const std::string item(id);
  double value = default_value;
  // The clip passed in saves reading the tracks for each slider. Without it they are read from the
  // project, and a clip that is not found shows the default.
  if (shown) {
    value = get(*shown);
  } else {
    const std::vector<project::Track> tracks = project().scenes.front().tracks();
    if (const project::Clip* c = project::find_track_clip(tracks, item)) value = get(*c);
  }
  const ui::SliderRowResult r = ui::slider_row(ui, label, value, min, max, default_value, suffix);
  const ui::Id control = r.response.id;
  if (r.response.changed || r.reset) {
    // The press to the release is one step; over lists that do not read
    // nothing is written.
    const bool under_way = control_gesture.gesture.active() && control_gesture.control == control;
    if (!under_way && !readable_layer_lists(*this, now)) return;
    control_gesture_write(*this, control);
    // The preview audio is brought up to date only if the edit was written and there is a preview.
    if (live_edit_layer_clip(*this, now, item, [&](project::Clip& c) { set(c, value); }) && preview_audio)
      preview_audio->sync_with_project(PreviewProject{project(), *session, session->folder()});
  }
  // Reached on frames without a change too, so the gesture can end on the frame where the button
  // is up and the value rests.
  control_gesture_frame(*this, control, ui::button_down(ui, 0) || r.response.changed || r.reset);
}

void layer_inspector(Editor& e, ui::Ui& ui) {
  // Also guards scenes.front(), which is undefined on an empty list and is used further down.
  if (!e.selection.layer_item || e.project().scenes.empty()) return;
  const EditorTime now = ui.ctx().input_time();
  // Copied, because the selection it comes from may be reset below while the id is still needed.
  const std::string id = *e.selection.layer_item;
  const project::ProjectResult<std::vector<project::Track>>& tracks = inspected_tracks(e);
  if (!tracks) {
    // Nothing can be shown or written over tracks that do not read.
    ui::hint_label(ui, tracks.error().to_string());
    return;
  }
  const project::Clip* found = project::find_track_clip(*tracks, id);
  if (!found) {
    // The clip is gone, so the selection is cleared and later frames draw nothing for it.
    e.selection.layer_item.reset();
    return;
  }
  // The controls below edit the project while this clip is still being read, and found points into
  // a cache that can be replaced.
  const project::Clip clip = *found;
  ui::field_heading(ui, clip.text ? "Title" : "Over the recording");
  group_line(e, ui, clip, now);
  if (clip.text) {
    title_controls(e, ui, clip, now);
  } else {
    overlay_controls(e, ui, clip, now);
  }
  ui::field_heading(ui, "Behind it");
  ui::hint_label(ui, "Blur and darken the recording while this shows, like a camera focusing on it.");
  e.layer_slider_row(
      ui, id, "Blur the recording", [](const project::Clip& c) { return c.backdrop_blur; },
      [](project::Clip& c, double v) { c.backdrop_blur = v; }, 0, 1, 0, "", &clip);
  e.layer_slider_row(
      ui, id, "Darken the recording", [](const project::Clip& c) { return c.backdrop_dim; },
      [](project::Clip& c, double v) { c.backdrop_dim = v; }, 0, 1, 0, "", &clip);
  animation_row(e, ui, clip, true, now);
  animation_row(e, ui, clip, false, now);
  // One slider for both animations, offered only when there is at least one. It shows the
  // entrance's length if there is one, else the exit's.
  if (clip.anim_in || clip.anim_out)
    e.layer_slider_row(
        ui, id, "Animation length",
        [](const project::Clip& c) {
          if (c.anim_in) return c.anim_in->duration_ms / 1000;
          if (c.anim_out) return c.anim_out->duration_ms / 1000;
          return project::ClipAnim::default_duration_ms / 1000;
        },
        [](project::Clip& c, double v) {
          // Both lengths are written, so an entrance of 0.3 and an exit of 0.6 seconds become
          // equal at the first move.
          if (c.anim_in) c.anim_in->duration_ms = v * 1000;
          if (c.anim_out) c.anim_out->duration_ms = v * 1000;
        },
        0.1, 2, 0.45, " s", &clip);
  if (shows_length_slider(e, clip))
    e.layer_slider_row(
        ui, id, "Shows for", [](const project::Clip& c) { return project::track_clip_length(c) / 1000; },
        [](project::Clip& c, double v) {
          // The slider is in shown time, so the source range is scaled by the speed: 3 seconds at
          // 2× needs 6000 ms of source. The length is held to at least 200 ms and the speed to its
          // minimum, so the range cannot collapse to nothing.
          c.source_end_ms =
              c.source_start_ms + std::max(v * 1000, 200.0) *
                                      (c.speed > project::min_clip_speed ? c.speed : project::min_clip_speed);
        },
        0.5, 30, 3, " s", &clip);
  pin_toggle(e, ui, clip, now);
  ui.add_space(8);
  if (ui::secondary_button(ui, "Delete").clicked) e.delete_layer(id, now);
}

}  // namespace cw::studio
