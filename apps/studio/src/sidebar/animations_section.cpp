/*
 * Draws the cursor and screen spring controls, the motion blur slider and two zoom switches, and
 * writes each change into the project. Preset choices commit a whole spring through edits::commit
 * and e.apply, while sliders change one value of it through slider_edit. No preset name is stored:
 * the highlighted choice is worked out each frame by comparing the spring's numbers with the
 * preset tables.
 */
#include "sidebar/animations_section.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "cw/ui/widgets.hpp"
#include "sidebar/edit_patterns.hpp"
#include "sidebar/look_controls.hpp"

namespace cw::studio {

namespace {

// The numbers are stiffness, damping and mass. The position in the table is also the index of the
// choice on screen, so order and labels belong together.
constexpr std::array<SpringPreset, 3> cursor_presets = {
    {{"Smooth", 470, 70, 3}, {"Medium", 340, 60, 3}, {"Rapid", 530, 40, 1}}};
constexpr std::array<SpringPreset, 2> screen_presets = {{{"Focused", 250, 40, 2.25}, {"Smooth", 170, 50, 3}}};

std::vector<std::string> labels(std::span<const SpringPreset> presets) {
  std::vector<std::string> out;
  for (const SpringPreset& p : presets) out.emplace_back(p.label);
  return out;
}

// The three sliders of a spring; `reset` holds the defaults, or none for
// rows without a "Reset" link.
void spring_sliders(Editor& e, ui::Ui& ui, project::Spring shown, const project::Spring* reset,
                    project::Spring* (*field)(project::Project&)) {
  // Each row points at one member of Spring, which lets a single loop both read and write it. The
  // bounds are the slider's range.
  struct Row {
    std::string_view label;
    double project::Spring::*value;
    double min, max;
  };
  static constexpr std::array<Row, 3> rows = {{{"Rigidity", &project::Spring::stiffness, 5, 600},
                                               {"Smoothness", &project::Spring::damping, 5, 200},
                                               {"Momentum", &project::Spring::mass, 0.1, 15}}};
  for (const Row& row : rows) {
    double value = shown.*row.value;
    // Without defaults the row gets no reset value.
    const std::optional<double> def = reset ? std::optional<double>(reset->*row.value) : std::nullopt;
    const ui::SliderRowResult s = ui::slider_row(ui, row.label, value, row.min, row.max, def, "");
    // The edit looks the spring up in the project it is given and sets this row's member only, so
    // the other two values stay as they are. A null from `field` means there is no spring to
    // change, and nothing is written.
    slider_edit(e, ui, s.response, s.reset, true, [&](project::Project& p) {
      if (project::Spring* spring = field(p)) spring->*row.value = value;
    });
  }
}

}  // namespace

// Mass is left out of the comparison: a screen spring of 250 and 40 still shows as "Focused" after
// Momentum is dragged to 5. Two presets that differ only in mass could therefore not be told
// apart, and the first would win.
std::optional<std::size_t> matching_spring_preset(std::span<const SpringPreset> presets,
                                                  const project::Spring& s) {
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (std::abs(presets[i].stiffness - s.stiffness) <= 1e-6 &&
        std::abs(presets[i].damping - s.damping) <= 1e-6)
      return i;
  return std::nullopt;
}

void animations_section(Editor& e, ui::Ui& ui) {
  // What each choice shows is read at the frame's start.
  const project::AnimationsConfig start = e.project().config.animations;

  ui::field_heading(ui, "Cursor animation style");
  std::vector<std::string> cursor_options = labels(cursor_presets);
  // "None" must come last, because its index is taken as the number of presets, here 3.
  cursor_options.emplace_back("None");
  const std::size_t none = cursor_presets.size();
  // Three outcomes: a matching preset's index, 3 for no spring, or 4 for a spring that matches no
  // preset. The 4 lies past the last option, so it names none of them.
  const std::size_t cursor_shown = start.mouse_movement_spring
                                       ? matching_spring_preset(cursor_presets, *start.mouse_movement_spring)
                                             .value_or(cursor_options.size())
                                       : none;
  if (const std::optional<std::size_t> picked = ui::segmented_choice(ui, cursor_shown, cursor_options)) {
    const bool wrote = e.apply(edits::commit(e.doc,
                                             [&](project::Project& p) -> project::ProjectResult<void> {
                                               // "None" has to be handled before the table is
                                               // indexed, since 3 is past its end.
                                               if (*picked == none)
                                                 p.config.animations.mouse_movement_spring.reset();
                                               else
                                                 p.config.animations.mouse_movement_spring =
                                                     cursor_presets[*picked].spring();
                                               return {};
                                             }),
                               frame_time(ui));
    // Reloads the preview sound with the project as it stands after the edit, and only if the edit
    // was written. This relies on a session existing whenever preview_audio does.
    if (wrote && e.preview_audio)
      e.preview_audio->reload(PreviewProject{e.project(), *e.session, e.session->folder()});
  }
  // `start` is a copy, so the old spring is still drawn in the frame where "None" is picked. The
  // lookup then finds no spring and returns null, which keeps the sliders from bringing it back.
  if (start.mouse_movement_spring)
    spring_sliders(e, ui, *start.mouse_movement_spring, nullptr, [](project::Project& p) {
      auto& s = p.config.animations.mouse_movement_spring;
      return s ? &*s : nullptr;
    });

  ui::field_heading(ui, "Screen animation style");
  const std::vector<std::string> screen_options = labels(screen_presets);
  const std::size_t screen_shown =
      matching_spring_preset(screen_presets, start.screen_movement_spring).value_or(screen_options.size());
  if (const std::optional<std::size_t> picked = ui::segmented_choice(ui, screen_shown, screen_options))
    e.apply(edits::commit(e.doc,
                          [&](project::Project& p) -> project::ProjectResult<void> {
                            p.config.animations.screen_movement_spring = screen_presets[*picked].spring();
                            return {};
                          }),
            frame_time(ui));
  // The reset values match neither screen preset, so after resetting all three sliders no preset
  // is shown as chosen.
  static const project::Spring screen_defaults{125, 12, 1.5, true, project::Spring::default_precision};
  // Reads the project again instead of `start`, so a preset picked just above shows in the sliders
  // in the same frame.
  spring_sliders(e, ui, e.project().config.animations.screen_movement_spring, &screen_defaults,
                 [](project::Project& p) { return &p.config.animations.screen_movement_spring; });

  config_slider(e, ui, "Motion blur", e.project().config.animations.motion_blur_amount, 0, 1, 1, "",
                [](project::Config& c, double v) { c.animations.motion_blur_amount = v; });

  const project::ZoomsConfig& zooms = e.project().config.zooms;
  config_toggle(e, ui, "Start zoom animation early", "", zooms.start_animation_early,
                [](project::Config& c, bool v) { c.zooms.start_animation_early = v; });
  // A project that never set this shows the switch as on; the first change stores an explicit
  // value.
  config_toggle(e, ui, "Zoom while typing", "Automatic zooms also follow keystrokes, not only clicks.",
                e.project().config.zooms.cw_zoom_on_typing.value_or(true),
                [](project::Config& c, bool v) { c.zooms.cw_zoom_on_typing = v; });
}

}  // namespace cw::studio
