// The style, placement and animation arguments of the title and overlay
// tools, written into the record being built or changed; the rule that keeps
// a title inside a platform format's visible area; and the addition of an
// overlay's media item. Each reader stops at its first error, so the layer
// tools work on a copy and store it only when the whole call succeeds.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "cw/agent/platform_formats.hpp"
#include "cw/agent/tool_args.hpp"
#include "cw/core/json.hpp"
#include "cw/project/media_items.hpp"
#include "cw/project/scene.hpp"
#include "cw/project/tracks.hpp"

namespace cw::agent {

// content, subtitle, font, size_ratio, color, accent_color, align,
// position, shadow.
ArgResult<void> read_text_style_args(const json::Value& input, project::TextStyle& style);
// placement, rect (which makes it "custom"), corner_ratio, shadow,
// backdrop_blur, backdrop_dim.
ArgResult<void> read_placement_args(const json::Value& input, project::Clip& clip);
// anim_in, anim_out, then anim_ms for the animations the clip has.
ArgResult<void> read_animation_args(const json::Value& input, project::Clip& clip);

struct RemoveAnimation {};
// `anim_in` or `anim_out`: absent (unchanged), removal ("none"), or a new one.
using AnimationArg = std::optional<std::variant<RemoveAnimation, project::ClipAnim>>;
ArgResult<AnimationArg> read_anim_arg(const json::Value& input, std::string_view key);

// Shrinks a title too wide for the format's visible area and moves it into
// that area; whether its size or position changed. No format: false.
bool fit_title_to_safe_area(const PlatformFormat* format, project::TextStyle& style);

// Appends `item` to the scene's media unless its id is listed. A stored list
// that does not read is kept: the error says so and nothing is stored.
ArgResult<void> add_media_item(project::Scene& scene, project::MediaItem item);

}  // namespace cw::agent
