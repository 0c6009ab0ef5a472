// Points kept in the toolkit's window memory (Context::window_memory) under
// ids of the caller's choosing, so a thing the user moved (a floating bar)
// is where they left it after a restart.
//
// Threads: the UI thread, as the Context.
#pragma once

#include <optional>
#include <string_view>

#include "cw/ui/geometry.hpp"

namespace cw::ui {

class Context;

// The point kept under `id`; none when nothing is (or the stored one did
// not read as two finite numbers).
std::optional<Vec2> remembered_point(Context& ctx, std::string_view id);
// Keeps `point` under `id` (ids are one line without "]"); the window
// memory is marked changed only when the value is new.
void remember_point(Context& ctx, std::string_view id, Vec2 point);
void forget_point(Context& ctx, std::string_view id);

}  // namespace cw::ui
