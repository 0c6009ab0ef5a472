// The sidebar's sections as one table: each row is a section's id, the name
// CW_START_SECTION gives it, its tab's icon and hover text, and the function
// that draws its content. The tabs, the card and the start section all read
// it; a new section is one row here. UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cw/ui/icons.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// Where a section's content sits in the card.
enum class SectionBody : std::uint8_t {
  // In the card's scroll area, below the selected item's inspector.
  below_inspector,
  // The card's whole inside, no scroll area of its own (the chat scrolls
  // its lines and keeps its prompt in view).
  whole_card,
};

struct SidebarSectionRow {
  SidebarSection id;
  std::string_view name;  // as CW_START_SECTION names it
  ui::Icon icon;
  std::string_view tip;  // before the platform's keys are put in
  void (*draw)(Editor&, ui::Ui&);
  SectionBody body = SectionBody::below_inspector;
};

// The sections, top to bottom.
std::span<const SidebarSectionRow> sidebar_sections();
// The row of `id` (every section has one).
const SidebarSectionRow& sidebar_section(SidebarSection id);
// The section named exactly (case-sensitive) as CW_START_SECTION gives it.
std::optional<SidebarSection> sidebar_section_named(std::string_view name);
// Opens the section CW_START_SECTION names (the assistant's for a name no
// section has); leaves the editor's section when it is unset.
void open_start_section(Editor& e);

}  // namespace cw::studio
