/*
 * Keeps the sidebar's sections in one constant table that ties each id to its name, icon, title
 * and drawing function. The lookups by id and by name both walk this table, and the start section
 * is chosen through the name lookup.
 */
#include "sidebar/sections.hpp"

#include <array>
#include <cstdlib>

#include "cw/studio/panels.hpp"
#include "sidebar/agent_chat.hpp"
#include "sidebar/animations_section.hpp"
#include "sidebar/camera_layout_section.hpp"
#include "sidebar/chapters.hpp"
#include "sidebar/cursor_section.hpp"
#include "sidebar/device_section.hpp"
#include "sidebar/shortcuts_section.hpp"

namespace cw::studio {

namespace {

using enum SidebarSection;
using ui::Icon;

// Rows are handed out in this order. The names are what CW_START_SECTION is matched against, so
// they have to stay unique, and renaming one breaks settings that use it.
constexpr std::array<SidebarSectionRow, 12> rows = {{
    {agent, "agent", Icon::Agent, "Agent (\u2318L)", agent_chat_panel, SectionBody::whole_card},
    {general, "general", Icon::General, "General", background_panel},
    {cursor, "cursor", Icon::Cursor, "Cursor", cursor_section},
    {camera_layout, "camera-layout", Icon::CameraLayout, "Camera Layout", camera_layout_section},
    {camera_style, "camera-style", Icon::CameraStyle, "Camera Style", camera_panel},
    {captions, "captions", Icon::Captions, "Captions", captions_panel},
    {audio, "audio", Icon::Audio, "Audio", audio_panel},
    {narration, "narration", Icon::Narration, "Narration", narration_panel},
    {shortcuts, "shortcuts", Icon::Keyboard, "Keyboard Shortcuts", shortcuts_section},
    {animations, "animations", Icon::Animations, "Animations", animations_section},
    {device, "device", Icon::DeviceFrame, "Device frame", device_section},
    {chapters, "chapters", Icon::Chapters, "Chapters", chapters_section},
}};

}  // namespace

// The span views constant data that lasts as long as the program, so callers may keep it.
std::span<const SidebarSectionRow> sidebar_sections() {
  return rows;
}

const SidebarSectionRow& sidebar_section(SidebarSection id) {
  for (const SidebarSectionRow& row : rows)
    if (row.id == id) return row;
  // Unreachable while every section has its row (the table's test checks).
  return rows.front();
}

// The match is exact: "camera-layout" is found, while the title "Camera Layout" gives none.
std::optional<SidebarSection> sidebar_section_named(std::string_view name) {
  for (const SidebarSectionRow& row : rows)
    if (row.name == name) return row.id;
  return std::nullopt;
}

// Without the variable the editor's section stays as it is; a name that no row has opens the agent
// section.
void open_start_section(Editor& e) {
  if (const char* name = std::getenv("CW_START_SECTION"))
    e.section = sidebar_section_named(name).value_or(SidebarSection::agent);
}

}  // namespace cw::studio
