// The start screen's settings panel: recording countdown, theme, auto-zoom
// note, outside coding agents, update rows and quit. It keeps no state of
// its own and never writes prefs.json or changes the theme: it leaves a
// StartAction for the shell.
//
// Threads: UI thread only. The update state comes in as the copy the start
// screen took this frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cw/ui/ui.hpp"
#include "pieces/prefs.hpp"
#include "settings/agents.hpp"
#include "settings/update/self_update.hpp"
#include "start/start_screen.hpp"

namespace cw::studio {

// What the start screen lends the panel for one frame.
struct SettingsContext {
  std::uint64_t& countdown_ms;
  std::optional<std::string>& notice;
  double& notice_time;
  AgentSetup& agent_setup;
  const Prefs& prefs;
  std::optional<StartAction>& action;  // the last click of the frame wins
  const UpdateStatus& update_state;
  const AgentRegistration& agents;
  // Opens the release page (http and https only); the toolkit's opener when empty.
  std::function<void(std::string_view)> open_page;
  // Hands over to the installer; install_update() when empty.
  std::function<void()> install;
};

void settings_window(ui::Ui& ui, SettingsContext& cx);
// The panel as the start bar's popup draws it: the slots the start screen
// lends, the program's prefs, update state and agents, the toolkit's page
// opener and the real installer.
void settings_popup(ui::Ui& ui, SettingsPopupSlots& slots, const Prefs& prefs, const UpdateStatus& update,
                    const AgentRegistration& agents);
void countdown_choice(ui::Ui& ui, std::uint64_t& countdown_ms);
void settings_row(ui::Ui& ui, std::string_view title, bool first);
void settings_note(ui::Ui& ui, std::string_view text);
void row_divider(ui::Ui& ui);

}  // namespace cw::studio
