// The assistant's chat in the sidebar's Agent section: the conversation
// lines, and a prompt box whose request the editor's answer job runs.
#pragma once

#include <string>

#include "cw/ui/layout.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

void agent_chat_panel(Editor& e, ui::Ui& ui);
// Sends `prompt` (trimmed; nothing when blank or while an answer runs):
// its line joins the conversation and the assistant answers it.
bool send_assistant_prompt(Editor& e, std::string prompt);

}  // namespace cw::studio
