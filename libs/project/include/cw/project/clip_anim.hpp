// The entrance or exit animation of an overlay clip, held by a clip under
// `animIn` and `animOut`. Keeps no unknown keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"

namespace cw::project {

struct ClipAnim {
  static constexpr double default_duration_ms = 450;

  // Name of the animation ("fade", "words", "blur", ...); any text is kept.
  std::string kind;
  double duration_ms = default_duration_ms;

  friend bool operator==(const ClipAnim&, const ClipAnim&) = default;
  static const json::Record<ClipAnim>& record();

  // Reads the value of `animIn` or `animOut`: null gives no animation.
  static json::Result<std::optional<ClipAnim>> deserialize(json::Value v);
  // Inserts `key` with the animation's object into the clip's object (an
  // existing key keeps its place). The caller skips absent animations.
  static void serialize(json::Object& clip, std::string_view key, const ClipAnim& anim);
};

}  // namespace cw::project
