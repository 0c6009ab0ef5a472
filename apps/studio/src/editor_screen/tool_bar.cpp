/*
 * Draws the column of add buttons over the preview and reports which kind of thing was picked,
 * without adding anything itself. The area's height gives the slots, and the slots decide how many
 * groups get a button of their own and how many move into the "More tools" menu. Buttons and menu
 * rows write into one optional that tool_bar returns, empty when nothing was clicked. Labels,
 * icons and hover texts come from one table indexed by kind.
 */
#include "editor_screen/tool_bar.hpp"

#include <algorithm>
#include <cmath>

#include "cw/ui/drop_down.hpp"
#include "cw/ui/icons.hpp"
#include "cw/ui/palette.hpp"
#include "cw/ui/widgets.hpp"

namespace cw::studio {

using ui::Role;

namespace {

// Indexed by the AddKind's number with no range check, so the rows must stand in the enum's order.
constexpr std::array<AddEntry, 7> entries = {{
    {"Title card", 52, "A blank clip with a title, before the clip at the playhead"},
    {"Automatic zooms", 19, "Automatic zooms from clicks"},
    {"Blur mask", 20, "Add blur mask at playhead (M)"},
    {"Title over the video", 51, "A title over the video at the playhead (T)"},
    {"Image or video", 53, "Add image or video over the recording (I)"},
    {"Transition", 54, "Add transition at the nearest cut"},
    {"Voice-over", 11, "Voice-over (R)"},
}};

// The first kind of a group supplies its button on the bar, so the order inside a group matters:
// here Title's icon shows.
constexpr std::array<AddKind, 2> text_group = {AddKind::Title, AddKind::TitleCard};
constexpr std::array<AddKind, 1> media_group = {AddKind::ImageOrVideo};
constexpr std::array<AddKind, 1> transition_group = {AddKind::Transition};
constexpr std::array<AddKind, 1> blur_group = {AddKind::BlurMask};
constexpr std::array<AddKind, 1> zooms_group = {AddKind::AutoZooms};
constexpr std::array<AddKind, 1> voice_group = {AddKind::VoiceOver};
constexpr std::array<std::span<const AddKind>, tool_group_count> groups = {
    text_group, media_group, transition_group, blur_group, zooms_group, voice_group};

constexpr float slot_pitch = 48;

// Writes only on a click, so an earlier choice survives rows that were not clicked.
void menu_rows(std::span<const AddKind> kinds, const Editor& e, std::optional<AddKind>& choice, ui::Ui& ui) {
  for (const AddKind k : kinds) {
    const AddEntry& entry = add_entry(k);
    const ui::Response r = ui::toolbar_button(ui, static_cast<ui::Icon>(entry.icon), entry.label, false);
    ui.hover_text(r, add_hover_text(e, k));
    if (r.clicked) choice = k;
  }
}

}  // namespace

const AddEntry& add_entry(AddKind kind) {
  return entries[static_cast<std::size_t>(kind)];
}

std::string_view add_hover_text(const Editor& e, AddKind kind) {
  if (kind == AddKind::VoiceOver && e.voice_recording) return "Stop voice-over (Space)";
  return add_entry(kind).hover;
}

std::span<const AddKind> tool_group(std::size_t position) {
  return groups[position];
}

// A height of 308 gives 288 / 48 = 6 slots, 307 gives 5. The test for more than 0 also turns a
// negative or NaN result into 0, and the cap at 1000 keeps the cast within int's range.
int tool_slots(float height) {
  const float slots = std::floor((height - 20) / slot_pitch);
  return slots > 0 ? static_cast<int>(std::min(slots, 1000.0f)) : 0;
}

// Six slots make 48 × 6 + 12 = 300 points, which leaves 4 above and below in an area 308 high. If
// `slots` is more than the area holds, the bar still starts 4 below the area's top.
std::optional<ui::Rect> tool_bar_rect(const ui::Rect& area, int slots) {
  if (slots <= 0) return std::nullopt;
  const int n = std::min(slots, 6);
  const float h = slot_pitch * static_cast<float>(n) + 12;
  const float top = std::max(area.center().y - h / 2, area.min.y + 4);
  return ui::Rect::from_min_size({area.min.x + 4, top}, {56, h});
}

void more_tools_menu(std::size_t first_group, const Editor& e, std::optional<AddKind>& choice, ui::Ui& ui) {
  for (std::size_t g = first_group; g < groups.size(); ++g) menu_rows(groups[g], e, choice, ui);
}

void text_tool_menu(const Editor& e, std::optional<AddKind>& choice, ui::Ui& ui) {
  menu_rows(text_group, e, choice, ui);
}

std::optional<AddKind> tool_bar(ui::Ui& ui, Editor& e, const ui::Rect& area) {
  std::optional<AddKind> choice;
  const int slots = tool_slots(area.height());
  const auto bar = tool_bar_rect(area, slots);
  if (!bar) return choice;
  // Below six slots the last one goes to the menu button: 5 slots show groups 0 to 3 and leave
  // zooms and voice-over to the menu; 1 slot shows the menu button alone.
  const std::size_t shown = slots >= 6 ? 6 : static_cast<std::size_t>(slots - 1);
  const ui::Palette p = ui::active_palette();
  ui::Painter painter = ui.painter();
  painter.rect_filled(*bar, 14, p[Role::panel]);
  painter.rect_stroke({{bar->min.x + 0.5f, bar->min.y + 0.5f}, {bar->max.x - 0.5f, bar->max.y - 0.5f}}, 14,
                      ui::Stroke{1, p[Role::border]});
  const ui::Rect inner{{bar->min.x + 8, bar->min.y + 10}, {bar->max.x - 8, bar->max.y - 10}};
  ui.child(inner, ui::Layout::top_down(), [&](ui::Ui& column) {
    for (std::size_t g = 0; g < shown; ++g) {
      const AddKind kind = groups[g].front();
      const AddEntry& entry = add_entry(kind);
      const bool active = kind == AddKind::VoiceOver && (e.voice_recording || e.voice_bar_open);
      const std::string_view tip =
          kind == AddKind::Title ? std::string_view("Text (T)") : add_hover_text(e, kind);
      const ui::Response r = ui::tool_toggle_button(column, static_cast<ui::Icon>(entry.icon), active, tip);
      if (kind == AddKind::Title) {
        ui::drop_down(column, "text-tools", r, [&](ui::Ui& menu) { text_tool_menu(e, choice, menu); });
      } else if (r.clicked) {
        choice = kind;
      }
      // Lines after Image or video and after Automatic zooms, unless that button ends the bar.
      if ((g == 1 || g == 4) && g + 1 < shown) {
        // The middle of the 8-point gap under the button.
        const float y = r.rect.max.y + 4;
        column.painter().line({r.rect.min.x + 8, y}, {r.rect.max.x - 8, y}, ui::Stroke{1, p[Role::border]});
      }
      // The layout adds its own item spacing as well, so only the remainder up to 8 is added here.
      column.add_space(8 - column.style().item_spacing.y);
    }
    if (shown < 6) {
      const ui::Response more = ui::tool_toggle_button(column, static_cast<ui::Icon>(8), false, "More tools");
      ui::drop_down(column, "more-tools", more,
                    [&](ui::Ui& menu) { more_tools_menu(shown, e, choice, menu); });
    }
    // A chosen row is done with its menu.
    if (choice) {
      // The choice does not tell which menu it came from (Title can come from either, depending on
      // the bar's height), so both are closed.
      ui::close_popup(column, "text-tools");
      ui::close_popup(column, "more-tools");
    }
  });
  return choice;
}

// An open bar or a running recording still needs the monitor, so either one keeps it.
void voice_over_hand_off(Editor& e) {
  if (e.voice_bar_open || e.voice_recording) return;
  e.mic_monitor.reset();
  e.mic_levels = {0, 0};
}

}  // namespace cw::studio
