// Controls of the look sections bound to one field of the project's
// configuration: a toggle or a choice is one setting edit, a slider follows
// the slider edit pattern. UI thread only.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cw/project/config.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

using ConfigBool = void (*)(project::Config&, bool);
using ConfigNumber = void (*)(project::Config&, double);
using ConfigIndex = void (*)(project::Config&, std::size_t);

void config_toggle(Editor& e, ui::Ui& ui, std::string_view label, std::string_view hint, bool value,
                   ConfigBool write);
// `reset` < `min` means no "Reset" link.
void config_slider(Editor& e, ui::Ui& ui, std::string_view label, double value, double min, double max,
                   double reset, std::string_view suffix, ConfigNumber write);
// A pick other than `shown` (options.size() shows none) writes its index.
void config_choice(Editor& e, ui::Ui& ui, std::size_t shown, std::span<const std::string> options,
                   ConfigIndex write);

}  // namespace cw::studio
