/*
 * Turns JSON arguments into fields of a text style or a clip, and shrinks or moves a title so that
 * it fits a platform's format. The readers share one pattern: an absent argument leaves the field
 * as it was, a bad one returns the error text, and a number out of range is clamped, not refused.
 * Fields are written as they are read, so an error can come back with earlier fields already
 * changed. The last function adds a media item to a scene unless its id is there already.
 */
#include "cw/agent/title_args.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "cw/agent/tool_values.hpp"
#include "cw/core/unicode.hpp"

namespace cw::agent {
namespace {

constexpr double min_size_ratio = 0.02;
constexpr double max_size_ratio = 0.2;
constexpr double char_width = 0.5;  // of the font size
constexpr double line_height = 1.25;
constexpr double subtitle_lines = 0.7;
constexpr double side_margins = 0.04;
constexpr double min_move = 0.000001;
constexpr double min_rect = 0.02;
constexpr double shadow_for_true = 0.5;

constexpr std::array<std::string_view, 4> fonts{"sans-serif", "heavy", "serif", "mono"};
constexpr std::array<std::string_view, 3> aligns{"left", "center", "right"};
constexpr std::array<std::string_view, 7> placements{"full",   "center", "pip-br", "pip-bl",
                                                     "pip-tr", "pip-tl", "custom"};

double clamp01(double v) {
  return std::min(1.0, std::max(0.0, v));
}

// Reads an optional number and, when given, stores it clamped.
ArgResult<void> clamped_number(const json::Value& input, std::string_view key, double lo, double hi,
                               double& out) {
  // The expected carries a wrong type as an error, and the optional inside says whether the key
  // was given; `**v` is the number. A size_ratio of 0.5 with bounds 0.02 and 0.2 is stored as 0.2.
  auto v = arg_number(input, key);
  if (!v) return std::unexpected(std::move(v.error()));
  if (*v) out = std::min(hi, std::max(lo, **v));
  return {};
}

ArgResult<void> choice_into(const json::Value& input, std::string_view key,
                            std::span<const std::string_view> allowed, auto& out) {
  auto v = arg_choice(input, key, allowed);
  if (!v) return std::unexpected(std::move(v.error()));
  if (*v) out = std::move(**v);
  return {};
}

// x, y and a side of the overlay rectangle: kept inside the frame and at
// least min_rect wide, also where the corner leaves less room than that.
double fitted_side(double side, double corner) {
  // With the corner at 0.9 a side of 0.5 becomes 0.1; with the corner at 0.99 the room is 0.01,
  // and the outer max still gives 0.02.
  return std::max(min_rect, std::min(std::max(side, min_rect), 1 - corner));
}

// The lines are views into `content`, which must outlive them. A final line feed opens no further
// line: "a\nb\n" gives two lines, "a\n\nb" three, and empty content none.
std::vector<std::string_view> content_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t lf = content.find('\n', pos);
    std::string_view line = content.substr(pos, lf == std::string_view::npos ? content.npos : lf - pos);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return lines;
}

std::size_t scalar_count_without_asterisks(std::string_view line) {
  std::size_t n = 0;
  for (unsigned char c : line) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "*é*", four bytes long,
    // counts as 1.
    if ((c & 0xC0) != 0x80 && c != '*') ++n;  // lead bytes only
  }
  return n;
}

}  // namespace

ArgResult<void> read_text_style_args(const json::Value& input, project::TextStyle& style) {
  if (const json::Value* v = input.get("content"); v != nullptr && v->is_string()) {
    if (unicode::trim_white_space(v->as_string()).empty())
      return std::unexpected(std::string("`content` is empty"));
    style.content = v->as_string();
  }
  if (const json::Value* v = input.get("subtitle"); v != nullptr && v->is_string())
    style.subtitle = v->as_string();
  if (auto r = choice_into(input, "font", fonts, style.font); !r) return r;
  if (auto r = clamped_number(input, "size_ratio", min_size_ratio, max_size_ratio, style.size_ratio); !r)
    return r;
  auto color = arg_color(input, "color");
  if (!color) return std::unexpected(std::move(color.error()));
  if (*color) style.color = std::move(**color);
  auto accent = arg_color(input, "accent_color");
  if (!accent) return std::unexpected(std::move(accent.error()));
  if (*accent) style.accent_color = std::move(**accent);
  if (auto r = choice_into(input, "align", aligns, style.align); !r) return r;
  if (const json::Value* p = input.get("position"); p != nullptr && !p->is_null()) {
    auto point = read_target_point(*p);  // x then y, each kept in the frame
    if (!point) return std::unexpected(std::move(point.error()));
    style.position01 = *point;
  }
  // A text shadow is on or off: true or a number above 0 turns it on, and any other value that is
  // present, null included, turns it off.
  if (const json::Value* s = input.get("shadow")) {
    style.shadow = (s->is_bool() && s->as_bool()) || (s->is_number() && s->as_number() > 0);
  }
  return {};
}

ArgResult<void> read_placement_args(const json::Value& input, project::Clip& clip) {
  // The rectangle is read after the placement and sets "custom", so it wins when a call gives
  // both.
  if (auto r = choice_into(input, "placement", placements, clip.placement); !r) return r;
  if (const json::Value* rect = input.get("rect"); rect != nullptr && !rect->is_null()) {
    auto corner = read_target_point(*rect);
    if (!corner) return std::unexpected(std::move(corner.error()));
    auto width = arg_required_number(*rect, "width");
    if (!width) return std::unexpected(std::move(width.error()));
    auto height = arg_required_number(*rect, "height");
    if (!height) return std::unexpected(std::move(height.error()));
    // A corner too near the far edge is moved in, so the sides keep their minimum inside the frame.
    const double x = std::min(corner->x, 1 - min_rect);
    const double y = std::min(corner->y, 1 - min_rect);
    clip.rect01 = project::Rect{x, y, fitted_side(*width, x), fitted_side(*height, y)};
    clip.placement = "custom";
  }
  if (auto r = clamped_number(input, "corner_ratio", 0, 0.5, clip.corner_ratio); !r) return r;
  if (const json::Value* s = input.get("shadow")) {
    // Here the shadow is a strength from 0 to 1: 3 is stored as 1, true as 0.5, and false, null or
    // text as 0.
    if (s->is_number() && std::isfinite(s->as_number())) {
      clip.shadow = clamp01(s->as_number());
    } else {
      clip.shadow = s->is_bool() && s->as_bool() ? shadow_for_true : 0;
    }
  }
  if (auto r = clamped_number(input, "backdrop_blur", 0, 1, clip.backdrop_blur); !r) return r;
  return clamped_number(input, "backdrop_dim", 0, 1, clip.backdrop_dim);
}

// Three outcomes besides an error: an empty value for no change, RemoveAnimation for "none", or
// the named animation with the default duration. arg_choice runs first, so "none" passes only if
// text_animation_names lists it.
ArgResult<AnimationArg> read_anim_arg(const json::Value& input, std::string_view key) {
  const auto names = text_animation_names();
  const std::vector<std::string_view> allowed(names.begin(), names.end());
  auto v = arg_choice(input, key, allowed);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!*v) return AnimationArg();
  if (**v == "none") return AnimationArg(RemoveAnimation{});
  return AnimationArg(project::ClipAnim{std::move(**v), project::ClipAnim::default_duration_ms});
}

ArgResult<void> read_animation_args(const json::Value& input, project::Clip& clip) {
  for (auto [key, slot] : {std::pair{"anim_in", &clip.anim_in}, std::pair{"anim_out", &clip.anim_out}}) {
    auto arg = read_anim_arg(input, key);
    if (!arg) return std::unexpected(std::move(arg.error()));
    if (!*arg) continue;
    if (std::holds_alternative<RemoveAnimation>(**arg)) {
      slot->reset();
    } else {
      *slot = std::get<project::ClipAnim>(**arg);
    }
  }
  // Applied after both slots are settled, so it also retimes an animation the clip already had; a
  // clip with neither is unchanged. 50 becomes 100 and 5000 becomes 2000.
  auto ms = arg_number(input, "anim_ms");
  if (!ms) return std::unexpected(std::move(ms.error()));
  if (*ms) {
    const double d = std::min(2000.0, std::max(100.0, **ms));
    if (clip.anim_in) clip.anim_in->duration_ms = d;
    if (clip.anim_out) clip.anim_out->duration_ms = d;
  }
  return {};
}

bool fit_title_to_safe_area(const PlatformFormat* format, project::TextStyle& style) {
  if (format == nullptr) return false;
  const auto lines_of = content_lines(style.content);
  double lines = static_cast<double>(std::max<std::size_t>(lines_of.size(), 1));
  if (!unicode::trim_white_space(style.subtitle).empty()) lines += subtitle_lines;
  std::size_t widest = 0;
  for (auto line : lines_of) widest = std::max(widest, scalar_count_without_asterisks(line));
  const double aspect = platform_height_px / platform_width_px;
  const double old_size = style.size_ratio;
  // size_ratio is taken against the frame height, and the aspect turns it into a fraction of the
  // width. In a frame 16/9 as high as wide, 20 characters at 0.1 need 20 × 0.1 × 0.5 × 1.78 = 1.78
  // frame widths.
  double width = static_cast<double>(widest) * old_size * char_width * aspect;
  const double room = 1 - format->covered_right_px / platform_width_px -
                      format->covered_left_px / platform_width_px - side_margins;
  double size = old_size;
  if (width > room) {
    // Width grows in step with size, so scaling by room / width fits the widest line: a room of
    // 0.8 turns that 0.1 into 0.045. The minimum of 0.02 wins, and a very long line may then stay
    // wider than the room.
    size = std::max(room * old_size / width, min_size_ratio);
    style.size_ratio = size;
    width = static_cast<double>(widest) * size * char_width * aspect;
  }
  const double height = lines * line_height * size;
  const auto old = style.position01;
  const auto [x, y] = fit_title_position(*format, style.align, old.x, old.y, width, height);
  style.position01 = project::Point{x, y};
  // Tells the caller whether anything changed. Shifts of up to min_move are taken as rounding and
  // not reported, although the new position is stored either way.
  return size != old_size || std::abs(x - old.x) > min_move || std::abs(y - old.y) > min_move;
}

ArgResult<void> add_media_item(project::Scene& scene, project::MediaItem item) {
  auto lists = scene.read_lists(project::SceneLists::media_list);
  if (!lists) return std::unexpected(lists.error().to_string());
  auto& media = lists->media;
  // An id already in the list counts as success: the stored item is kept and the new one dropped.
  if (std::any_of(media.begin(), media.end(), [&](const auto& m) { return m.id == item.id; })) return {};
  media.push_back(std::move(item));
  if (auto stored = scene.set_media(std::move(media)); !stored)
    return std::unexpected(stored.error().to_string());
  return {};
}

}  // namespace cw::agent
