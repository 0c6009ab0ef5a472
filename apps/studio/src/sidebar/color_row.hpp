// Colours the project keeps as "#rrggbb" text: a labelled colour button
// bound to such a text, and a random mid-tone colour. UI thread only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "cw/ui/ui.hpp"

namespace cw::studio {

// The row's response: `changed` when the user picked a colour this frame;
// `color` then holds it as "#rrggbb" (lower case). A text that does not read
// shows as black and is left as it is until a colour is picked. A drag of a
// picker slider is `dragged` from press to release (one gesture).
ui::Response color_row(ui::Ui& ui, std::string_view label, std::string& color);

// The colour of hue h at 60 % saturation and 50 % lightness, h drawn from
// the nanoseconds since 1970 (none, for a clock before 1970: hue 14).
std::string random_color_at(std::optional<std::uint64_t> nanoseconds);
std::string random_color();

// The nanoseconds since 1970 of the system clock; none before 1970.
std::optional<std::uint64_t> unix_nanoseconds(std::chrono::system_clock::time_point at);

// Red, green and blue (0 … 1) as "#rrggbb": each byte the whole part of
// channel × 255, limited to 0 … 255.
std::string hex_of(float r, float g, float b);

}  // namespace cw::studio
