/*
 * Decides whether the cursor shows at a source time, chooses its picture, and places that picture
 * and the click rings in pixels. The move in force at that time, found by move_at, settles both
 * the typing test and the kind of cursor. The kind then leads to a sprite, which cursor_layer
 * scales and sets with its hot spot on the tip.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "cw/session/layers.hpp"
#include "cw/session/session.hpp"

namespace cw::session {

const engine::CursorMove* move_at(const engine::InputLog& log, double s) {
  const auto& moves = log.moves;
  if (moves.empty()) return nullptr;
  // Needs moves sorted by time. A time before the first move yields that first move, so null means
  // an empty log.
  auto after = std::upper_bound(moves.begin(), moves.end(), s,
                                [](double v, const engine::CursorMove& m) { return v < m.t_ms; });
  return after == moves.begin() ? &moves.front() : &*(after - 1);
}

bool cursor_visible(const engine::InputLog& log, double s, bool pose_present, const CursorVisibility& v) {
  if (v.hide_cursor || !v.screen_drawn || v.hide) return false;
  const auto& moves = log.moves;
  if (v.hide_not_moving_after_ms) {
    double h = *v.hide_not_moving_after_ms;
    // With a limit of 2000 and a time of 5000, some move must lie between 3000 and 5000, both
    // included.
    auto first = std::lower_bound(moves.begin(), moves.end(), s - h,
                                  [](const engine::CursorMove& m, double at) { return m.t_ms < at; });
    if (first == moves.end() || first->t_ms > s) return false;
  }
  if (!pose_present) return false;
  // Typing hides the cursor until it moves again.
  std::optional<double> last_key;
  // Every key time is checked, so the list need not be sorted.
  for (double k : log.key_down_times)
    if (k <= s && (!last_key || k > *last_key)) last_key = k;
  // For a key at 4000 and a time of 4500, a last move at 3500 hides the cursor and one at 4200
  // shows it. After 5000 the key no longer counts.
  if (last_key && s - *last_key <= 1000) {
    const engine::CursorMove* move = move_at(log, s);
    if (!move || *last_key > move->t_ms) return false;
  }
  return true;
}

std::string cursor_kind_at(const engine::InputLog& log, double s, bool always_use_default) {
  if (always_use_default) return "arrow";
  const engine::CursorMove* move = move_at(log, s);
  // An index beyond the recorded ids falls through to the default kind.
  if (move && move->cursor < log.cursor_ids.size()) return log.cursor_ids[move->cursor];
  return default_cursor_kind();
}

// Tries the set's picture, the recorded one, the set's arrow, then the recorded arrow; null if all
// are missing. One set uses recorded pictures only.
const CursorSprite* cursor_picture(ProjectSession& session, std::string_view set, std::string_view kind) {
  const bool recorded_only = set == "macos-tahoe";
  auto recorded = [&](std::string_view id) -> const CursorSprite* {
    auto found = session.cursor_sprites.find(std::string(id));
    return found == session.cursor_sprites.end() ? nullptr : &found->second;
  };
  if (!recorded_only)
    if (auto sprite = cursor_sprite(session, set, kind)) return sprite.get();
  if (auto image = recorded(kind)) return image;
  if (!recorded_only)
    if (auto sprite = cursor_sprite(session, set, "arrow")) return sprite.get();
  return recorded("arrow");
}

render::DrawLayer::Sprite cursor_layer(const CursorSprite& picture, const engine::CursorPose& pose,
                                       project::Point tip_px, double zoom_x, double k, double size) {
  // Scales by height: a picture 32 high at size 64, other factors 1, gives 2. A hot spot at (4, 4)
  // then puts the corner 8 px up and left of the tip.
  double f = pose.scale * zoom_x * k * size / std::max(picture.size.height, 1.0);
  return {picture.texture,
          {tip_px.x - picture.hot_spot.x * f, tip_px.y - picture.hot_spot.y * f, picture.size.width * f,
           picture.size.height * f},
          {static_cast<float>(tip_px.x), static_cast<float>(tip_px.y)},
          static_cast<float>(pose.rotation * std::numbers::pi / 180),
          1.0f};
}

render::DrawLayer::ClickRing click_ring(const project::ClickEffect& effect, double age_ms, double c,
                                        project::Point centre) {
  // The age must lie within 0 to 420. At 210, p and f are 0.5 and e is 0.75, so growth is fast at
  // first while the opacity fades.
  float p = static_cast<float>(age_ms / 420), f = 1 - p, e = 1 - f * f;
  float cf = static_cast<float>(c);
  render::Vec2 at{static_cast<float>(centre.x), static_cast<float>(centre.y)};
  if (const auto* ripple = std::get_if<project::ClickEffect::Ripple>(&effect.effect)) {
    // A pull size of 0.04 gives 0.8 + 0.6 = 1.4, the same as when none is set.
    float q = ripple->pull_size01 ? static_cast<float>(0.8 + 15 * *ripple->pull_size01) : 1.4f;
    return {{0, 0, 0, 0}, {1, 1, 1, 0.4f * f * f}, at, e * q * cf, std::clamp(0.06f * cf, 1.5f, 4.0f)};
  }
  return {{1, 1, 1, 0.16f * f},
          {1, 1, 1, 0.45f * f * f},
          at,
          (0.32f + 0.22f * e) * cf,
          std::clamp(0.025f * cf, 1.0f, 2.5f)};
}

}  // namespace cw::session
