// The templates tab of the recent strip: the user's templates (their cards
// are project cards) and then the nine built-in ones, drawn as miniatures
// of their colours.
//
// Threads: UI thread only. A user template's preview is read once, on the
// UI thread, within a small pixel budget.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "cw/session/builtin_templates.hpp"
#include "cw/ui/ui.hpp"
#include "start/start_screen.hpp"
#include "start/thumbnails.hpp"

namespace cw::studio {

// "#rrggbb" (every leading '#' dropped, one '+' allowed) at `alpha`,
// premultiplied; black for a text that is not a 32-bit hexadecimal number.
ui::Color hex_color(std::string_view text, std::uint8_t alpha);

// A built-in template's card: its miniature, title and "No recording needed".
ui::Response builtin_template_card(ui::Ui& ui, const session::BuiltinTemplate& t);

// Every card in one row, the user's (from `templates_folder`, when there is
// one) first; writes UseTemplateFile, TrashTemplate or UseTemplate.
void template_chooser(ui::Ui& ui, const std::optional<std::filesystem::path>& templates_folder,
                      std::unique_ptr<TemplateTextures>& textures, std::optional<StartAction>& action);

}  // namespace cw::studio
