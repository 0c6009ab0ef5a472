// The assistant's chat in the sidebar's Agent section: the header with Clear
// chat, the conversation (suggestions while it is empty), the working row,
// the prompt box with the model menu and the send/stop button, and the
// chat's tokens and cost. The editor's answer job runs each request.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "cw/ui/layout.hpp"
#include "cw/ui/palette.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

void agent_chat_panel(Editor& e, ui::Ui& ui);
// Sends `prompt` (trimmed; nothing when blank or while an answer runs):
// its line joins the conversation and the assistant answers it.
bool send_assistant_prompt(Editor& e, std::string prompt);

inline constexpr std::array<std::string_view, 5> kAgentSuggestions = {
    "Auto edit: tighten the whole video",
    "Remove the long pauses and filler words",
    "Speed up the parts where nothing happens to 2\u00d7",
    "Find a calm Unsplash photo of mountains for the background",
    "Use a dark gradient background with more padding",
};
inline constexpr std::string_view kStoppingAfterThisStep = "Stopping after this step";

// Empties the conversation, the answers' snapshots and the lines, and zeroes
// the usage; the prompt and the model choice stay.
void clear_chat(AssistantState& a);

// The usage line: "{tokens} tokens · {cost} this chat" and its hover text.
std::string usage_tokens_text(std::uint64_t tokens);
std::string usage_cost_text(double dollars);
std::string usage_line_text(const UsageTotals& usage);
std::string usage_hover_text(const UsageTotals& usage);

// One of the working row's three dots at input time `t`: its centre from the
// slot's left edge and vertical centre, and its colour.
struct WorkingDot {
  ui::Vec2 offset;
  ui::Color color;
};
WorkingDot working_dot(double t, int k, ui::Color faint, ui::Color text);

// ---- the model menu

// The model choice shown for a setting: one of the three choosable ids
// (trimmed, case kept), else "auto".
std::string_view model_choice(std::string_view setting);
// "Auto", or the model's label without "Claude ".
std::string model_choice_label(std::string_view choice);
// The chat's setting, read from agent.json on first need.
const std::string& agent_model_setting(Editor& e);
// Makes `setting` the chat's choice and stores it in agent.json; a failed
// save adds an Error line ("Could not save the model choice: …").
void choose_agent_model(Editor& e, std::string setting);

// The model button with its popup, then the send/stop button at the right.
// Gives whether the send button was clicked.
bool agent_model_menu(Editor& e, ui::Ui& row);
// The popup's four rows; the setting of the row clicked in this frame.
std::optional<std::string> model_menu_items(std::string_view current, ui::Ui& popup);

}  // namespace cw::studio
