/*
 * Draws the speed chips, the backdrop kind with its editor, and the sliders for the frame around
 * the screen. Controls read the editor's project and write back through commits or the shared
 * slider helpers, so the project stays the one source of truth. A speed change also moves the
 * playhead: the source moment is read before the edit and found again in the new segments
 * afterwards. Between frames, the chosen wallpaper category lives in the UI context's memory and a
 * refused picture's reason in the editor.
 */
#include "sidebar/background_panel.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "cw/engine/slices.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/session/assets.hpp"
#include "cw/studio/panels.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/section.hpp"
#include "cw/ui/widgets.hpp"
#include "fmt/format.h"
#include "sidebar/asset_import.hpp"
#include "sidebar/background_look.hpp"
#include "sidebar/color_row.hpp"
#include "sidebar/edit_patterns.hpp"
#include "sidebar/panel_edits.hpp"
#include "sidebar/panel_tiles.hpp"
#include "sidebar/photo_search.hpp"

namespace cw::studio {

namespace {

using project::Project;

// The kind choice's options and the stored types they write, in order.
const std::array<std::string, 5> kind_options{"Wallpaper", "Gradient", "Color", "Image", "Unsplash"};
constexpr std::array<std::string_view, 5> kind_types{"system", "gradient", "color", "image", "unsplash"};

constexpr std::array<std::string_view, 14> preferred_categories{
    "Windows", "macOS",   "Aurora", "Dusk",       "Neon",     "Studio",        "Spring",
    "Sunset",  "Radiant", "Energy", "Iridescent", "Midnight", "Glassmorphism", "Raycast"};

// Speeds are derived by division and may miss a round figure by a little, so they are matched
// within a tolerance.
bool same_speed(double a, double b) {
  return std::abs(a - b) < 0.001;
}

// time_scale is timeline time per unit of source time, so speed is its inverse: 0.5 gives 2. The
// floor avoids dividing by zero.
double slice_speed(const project::Slice& s) {
  return 1 / std::max(s.time_scale, 0.000001);
}

// Works on the selected clip when there is one, otherwise on each slice of the first scene
// together with its audio clips. A project with no scenes draws nothing, which also makes the
// later front() calls valid.
void speed_section(Editor& e, ui::Ui& ui) {
  const Project& p = e.project();
  if (p.scenes.empty()) return;
  const std::vector<project::Slice>& slices = p.scenes.front().slices;
  ui::field_heading(ui, "Speed");
  std::vector<std::string> labels;
  for (double v : speed_choices) labels.push_back(speed_chip_label(v));
  // A selection index past the end of the slices is treated as no selection, so a click then
  // applies to the whole recording.
  const std::optional<std::size_t> clip =
      e.selection.clip && *e.selection.clip < slices.size() ? e.selection.clip : std::nullopt;
  // Without a selected clip a speed is shown only if all slices share it. Slices at 1 and 2 leave
  // this empty and no chip lights up.
  std::optional<double> current;
  if (clip) {
    current = slice_speed(slices[*clip]);
  } else if (!slices.empty() && std::ranges::all_of(slices, [&](const project::Slice& s) {
               return same_speed(slice_speed(s), slice_speed(slices.front()));
             })) {
    current = slice_speed(slices.front());
  }
  // One past the last chip stands for no highlight, and it stays so when the current speed is not
  // among the choices.
  std::size_t highlighted = speed_choices.size();
  for (std::size_t i = 0; current && i < speed_choices.size(); ++i)
    if (same_speed(*current, speed_choices[i])) highlighted = i;
  const std::optional<std::size_t> chosen = ui::choice_chips(ui, highlighted, labels);
  if (!chosen) return;
  const double v = speed_choices[*chosen];
  const EditorTime now = frame_time(ui);
  // Must be read before the edit: once the slices change length, the same playhead time falls on
  // another source moment.
  const std::optional<double> source = engine::timeline_to_source(e.session->segments(), e.playhead_ms);
  if (clip) {
    e.apply(edits::commit(e.doc,
                          [&](Project& q) {
                            auto& s = q.scenes.front().slices;
                            s = engine::set_slice_speed(s, *clip, v);
                          }),
            frame_time(ui));
    keep_playhead_on(e, source);
    e.set_status(fmt::format("Clip {} speed {}\u00d7", *clip + 1, media::shortest_decimal(v)), now);
    return;
  }
  // The offered speeds run from 1 to 8, so this clamp leaves them as they are; it would bound a
  // choice added outside 0.25 to 16.
  const double speed = std::clamp(v, 0.25, 16.0);
  // Carries a refusal out of the edit's lambda, so that neither the playhead move nor the success
  // message follows a change that was turned down.
  bool failed = false;
  e.apply(edits::commit(e.doc,
                        [&](Project& q) -> project::ProjectResult<void> {
                          project::Scene& scene = q.scenes.front();
                          for (std::size_t i = 0; i < scene.slices.size(); ++i)
                            scene.slices = engine::set_slice_speed(scene.slices, i, speed);
                          // audio_clips returns an optional list that is changed here and handed
                          // back to set_audio_clips, which can refuse it. A scene without a list
                          // skips the step.
                          if (std::optional<std::vector<project::AudioClip>> clips = scene.audio_clips()) {
                            for (project::AudioClip& c : *clips) {
                              // Scales the start by old speed over new, so the clip stays with the
                              // picture as the timeline shrinks or grows. A clip at 6000 ms going
                              // from speed 1 to 2 starts at 3000 ms. This has to come before the
                              // next line, which overwrites the old speed.
                              c.output_start_ms *= c.speed / speed;
                              c.speed = speed;
                            }
                            if (auto stored = scene.set_audio_clips(std::move(clips)); !stored) {
                              failed = true;
                              return stored;
                            }
                          }
                          return {};
                        }),
          now);
  if (failed) return;
  keep_playhead_on(e, source);
  e.set_status(fmt::format("Speed {}\u00d7 for the whole recording", media::shortest_decimal(speed)), now);
}

// A colour row's pick written live, one undo step per gesture (a picker
// slider's press to release), as the panel's sliders keep theirs.
void color_edit(Editor& e, ui::Ui& ui, const ui::Response& row, ui::FunctionRef<void(Project&)> write) {
  slider_edit(e, ui, row, false, false, write);
}

// The search starts at 1 because index 0 is also the fallback: "system" and any unknown text both
// show as the first option.
std::size_t kind_index(std::string_view type) {
  for (std::size_t i = 1; i < kind_types.size(); ++i)
    if (type == kind_types[i]) return i;
  return 0;
}

void gradient_editor(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "Gradient");
  // A copy, so the loop below keeps its count and starting colours even when a preset click or an
  // earlier stop changes the project during this frame.
  const project::Gradient gradient = e.project().config.styles.background.gradient;
  gradient_preset_swatches(ui, gradient, e);
  for (std::size_t i = 0; i < gradient.stops.size(); ++i) {
    std::string color = gradient.stops[i].color;
    color_edit(e, ui, color_row(ui, fmt::format("Stop {}", i + 1), color), [&](Project& p) {
      auto& stops = p.config.styles.background.gradient.stops;
      // The stop count comes from the copy, while this runs on the project being edited, which may
      // hold fewer stops after a preset click.
      if (i < stops.size()) stops[i].color = color;
    });
  }
  if (ui::secondary_button(ui, "Randomize gradient colors").clicked) {
    const std::string first = random_color();
    const std::string second = random_color();
    // Only the first two stops get new colours, later ones keep theirs, and a gradient with fewer
    // than two is left alone.
    if (gradient.stops.size() >= 2)
      e.apply(edits::commit(e.doc,
                            [&](Project& p) {
                              auto& stops = p.config.styles.background.gradient.stops;
                              stops[0].color = first;
                              stops[1].color = second;
                            }),
              frame_time(ui));
  }
}

void color_editor(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "Color");
  std::string color = e.project().config.styles.background.color;
  color_edit(e, ui, color_row(ui, "Background color", color),
             [&](Project& p) { p.config.styles.background.color = color; });
  // Unlike the picker above, which groups a whole gesture, a random colour is committed at once as
  // its own edit.
  if (ui::secondary_button(ui, "Randomize background color").clicked) {
    const std::string next = random_color();
    e.apply(edits::commit(e.doc, [&](Project& p) { p.config.styles.background.color = next; }),
            frame_time(ui));
  }
}

// A picked picture, checked and copied in off the frame; a refusal is said
// under the button and the backdrop stays.
void image_chooser(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "Image");
  if (ui::secondary_button(ui, "Choose image\u2026").clicked) {
    static const std::array<std::string, 3> extensions{"png", "jpg", "jpeg"};
    // Both callbacks capture nothing and receive the editor as an argument, so they hold no
    // reference to this frame's locals when they run later.
    choose_and_import_asset(
        e, "Image", extensions, session::MediaUse::Picture,
        [](Editor& ed, const std::string& name, EditorTime now) {
          // An accepted picture clears the reason left by an earlier refusal, which would
          // otherwise stay under the button.
          ed.backdrop_image_refusal.reset();
          ed.set_background_image(name, now);
        },
        [](Editor& ed, const std::string& why, EditorTime) { ed.backdrop_image_refusal = why; });
  }
  if (e.backdrop_image_refusal)
    ui.label(*e.backdrop_image_refusal, 13, ui::active_palette()[ui::Role::danger]);
}

void kind_editor(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "Background");
  // Taken by value, so a choice made just below changes the project but not the branch followed;
  // the new kind's editor appears on the next frame. A type that matches no branch draws no
  // editor.
  const std::string type = e.project().config.styles.background.type;
  if (auto chosen = ui::segmented_choice(ui, kind_index(type), kind_options))
    e.apply(
        edits::commit(
            e.doc, [&](Project& p) { p.config.styles.background.type = std::string(kind_types[*chosen]); }),
        frame_time(ui));
  ui.add_space(8);
  // The stored value as it was at the frame's start picks the editor.
  if (type == "gradient") {
    gradient_editor(e, ui);
  } else if (type == "unsplash") {
    photo_search_picker(e, ui);
  } else if (type == "system") {
    wallpaper_chooser(e, ui);
  } else if (type == "color") {
    color_editor(e, ui);
  } else if (type == "image") {
    image_chooser(e, ui);
  }
}

void frame_sliders(Editor& e, ui::Ui& ui) {
  const project::Config& c = e.project().config;
  slider_setting(e, ui, "Background blur", c.styles.background.blur, 0, 100, 0, "", 1,
                 [](Project& p, double v) { p.config.styles.background.blur = v; });
  // Padding is stored as a ratio while the range, reset and suffix are in percent; the 100 relates
  // the two, so a stored 0.1 shows as 10%.
  slider_setting(e, ui, "Padding", c.output.padding_ratio01, 0, 40, 10, "%", 100,
                 [](Project& p, double v) { p.config.output.padding_ratio01 = v; });
  slider_setting(e, ui, "Screen rounded corners", c.styles.screen_border_radius, 0, 64, 16, "", 1,
                 [](Project& p, double v) { p.config.styles.screen_border_radius = v; });
  // The inset has no stored switch of its own: a size above 0 means on. Switching on writes 8 and
  // switching off writes 0, so an earlier size is not remembered.
  bool inset = e.project().config.styles.screen_inset.size > 0;
  if (ui::toggle_row(ui, "Inset", "Add inset around the screen.", inset))
    e.apply(edits::commit(e.doc, [&](Project& p) { p.config.styles.screen_inset.size = inset ? 8 : 0; }),
            frame_time(ui));
  // Uses the toggle's value after this frame's click, so the inset rows appear or vanish at once.
  if (inset) {
    const project::ScreenInset& s = e.project().config.styles.screen_inset;
    // The least size is kept above 0 here and again in the write, because 0 would turn the inset
    // off and take this slider away in the middle of a drag.
    slider_setting(e, ui, "Inset size", s.size, 0.125, 24, 8, "", 1,
                   [](Project& p, double v) { p.config.styles.screen_inset.size = std::max(v, 0.125); });
    slider_setting(e, ui, "Inset opacity", e.project().config.styles.screen_inset.alpha, 0, 1, 0.5, "", 1,
                   [](Project& p, double v) { p.config.styles.screen_inset.alpha = v; });
    std::string color = e.project().config.styles.screen_inset.color;
    color_edit(e, ui, color_row(ui, "Inset color", color),
               [&](Project& p) { p.config.styles.screen_inset.color = color; });
  }
  slider_setting(e, ui, "Shadow", e.project().config.styles.shadow.intensity, 0, 0.6, 0.3, "", 1,
                 [](Project& p, double v) { p.config.styles.shadow.intensity = v; });
  static const std::array<std::string, 2> styles{"Classic", "Directional"};
  const bool directional = e.project().config.styles.shadow.is_directional;
  if (auto chosen = ui::segmented_choice(ui, directional ? 1 : 0, styles))
    e.apply(edits::commit(e.doc, [&](Project& p) { p.config.styles.shadow.is_directional = *chosen == 1; }),
            frame_time(ui));
  ui::collapsible_section(ui, "Advanced shadow settings",
                          [&](ui::Ui& body) { advanced_shadow_settings(body, e); });
}

}  // namespace

std::string speed_chip_label(double speed) {
  return media::shortest_decimal(speed) + "\u00d7";
}

// Walks the segments in order and stops at the first that holds the moment. Call it after the
// edit, so that the session's segments already reflect the new speed.
void keep_playhead_on(Editor& e, std::optional<double> source_ms) {
  if (!source_ms) return;
  const auto segments = e.session->segments();
  for (const engine::ClipSegment& s : segments) {
    // The end is exclusive, so a moment exactly on a cut belongs to the segment that starts there.
    if (!(s.source_start_ms <= *source_ms && *source_ms < s.source_end_ms)) continue;
    // With a segment starting at 2000 ms on the timeline and 4000 ms in the source at time_scale
    // 0.5, source moment 5000 lands at 2000 + 1000 × 0.5 = 2500 ms.
    const double at = s.timeline_start_ms + (*source_ms - s.source_start_ms) * s.time_scale;
    e.playhead_ms = std::clamp(at, 0.0, segments.back().timeline_end_ms);
    if (e.preview_audio) {
      PreviewShared& shared = e.preview_audio->shared();
      // The position fields change together under the lock, so whoever else holds it sees the old
      // set or the new, not a mix. The last callback's time is dropped because it belonged to the
      // old position.
      std::lock_guard lock(shared.mutex);
      shared.position_ms = e.playhead_ms;
      shared.position_at_callback_ms = e.playhead_ms;
      shared.last_callback.reset();
      // Only sets the flag; when the editor is not playing, the shared value stays as it was.
      if (e.playing) shared.playing = true;
    }
    return;
  }
}

// A category is the text before the first slash, and names without one add none. Sorting comes
// first because both unique and the binary search rely on it. For "Zen/a", "macOS/b", "Alps/c" and
// "Zen/d" the result is macOS, Alps, Zen.
std::vector<std::string> wallpaper_categories(std::span<const std::string> names) {
  std::vector<std::string> found;
  for (const std::string& n : names)
    if (auto slash = n.find('/'); slash != std::string::npos) found.push_back(n.substr(0, slash));
  std::ranges::sort(found);
  found.erase(std::unique(found.begin(), found.end()), found.end());
  std::vector<std::string> ordered;
  for (std::string_view want : preferred_categories)
    if (std::ranges::binary_search(found, want)) ordered.emplace_back(want);
  for (const std::string& c : found)
    if (std::ranges::find(ordered, c) == ordered.end()) ordered.push_back(c);
  return ordered;
}

// Starts on the folder of the current wallpaper, or the first category. The index is then stored
// each frame and takes precedence, so picking a wallpaper from another folder does not move the
// chips.
void wallpaper_chooser(Editor& e, ui::Ui& ui) {
  ui::field_heading(ui, "Wallpaper");
  const std::vector<std::string> all = session::list_backgrounds(e.session->asset_roots);
  const std::string current = e.project().config.styles.background.system_name.value_or("");
  const std::vector<std::string> categories = wallpaper_categories(all);
  ui::Context& ctx = ui.ctx();
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < categories.size(); ++i)
    if (current.starts_with(categories[i] + "/")) {
      chosen = i;
      break;
    }
  if (const std::size_t* stored = ctx.memory_get<std::size_t>("wp-cat")) chosen = *stored;
  if (!categories.empty()) {
    // The memory holds an index, not a name, and the list may have shrunk since it was stored.
    chosen = std::min(chosen, categories.size() - 1);
    if (auto click = ui::choice_chips(ui, chosen, categories)) chosen = *click;
  } else {
    chosen = 0;
  }
  ctx.memory_put<std::size_t>("wp-cat", chosen);
  std::vector<std::string> shown;
  if (!categories.empty())
    for (const std::string& n : all)
      if (n.starts_with(categories[chosen] + "/")) shown.push_back(n);
  const float width = ui.available_size().x;
  // Draws from all wallpapers, not just the shown category. The empty check also keeps the modulo
  // below from dividing by zero.
  if (ui::secondary_button(ui, "Pick random wallpaper").clicked && !all.empty()) {
    // The clock serves as the random source; if it gives no value, 0 picks the first wallpaper.
    const std::uint64_t n = unix_nanoseconds(std::chrono::system_clock::now()).value_or(0);
    const std::string pick = all[n % all.size()];
    e.apply(edits::commit(e.doc, [&](Project& p) { p.config.styles.background.system_name = pick; }),
            frame_time(ui));
  }
  ui.add_space(6);
  if (all.empty()) ui::hint_label(ui, "No wallpapers found next to the app; the gradient is used meanwhile.");
  // Rounded down to whole points so six tiles fit the width less 40: 340 gives 50.
  const float side = std::floor((width - 40) / 6);
  wallpaper_tiles(ui, shown, current, e, side, 6);
}

void background_panel(Editor& e, ui::Ui& ui) {
  speed_section(e, ui);
  ui.add_space(6);
  kind_editor(e, ui);
  frame_sliders(e, ui);
}

}  // namespace cw::studio
