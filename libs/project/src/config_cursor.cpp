/*
 * Reads and writes the cursor section, whose click effect needs code of its own because it is a
 * variant told apart by a tag. The section's record table lists the effect as an ordinary field,
 * and the ClickEffect codec passes it on to deserialize() and serialize() here. Reading takes an
 * object or an array and picks the case before looking at its data; writing gives just the object
 * form.
 */
#include <array>

#include "config_codecs.hpp"
#include "cw/project/config.hpp"

namespace cw::project {
namespace {

// Handed to the unknown-variant error as the accepted names; keep it in step with the comparisons
// in effect_case().
constexpr std::array<std::string_view, 2> effect_names{"ripple", "circle"};

// The case named by the value of "type" (or the array's first element).
json::Result<ClickEffect> effect_case(const json::Value& tag) {
  if (!tag.is_string()) return std::unexpected(json::invalid_type(tag, "variant identifier"));
  const std::string& name = tag.as_string();
  if (name == "ripple") return ClickEffect{ClickEffect::Ripple{}};
  if (name == "circle") return ClickEffect{ClickEffect::Circle{}};
  return std::unexpected(json::unknown_variant(name, effect_names));
}

// Null gives an empty optional, the same result as leaving the size out. A number is taken as it
// is, with no range check.
json::Result<std::optional<double>> pull_size(const json::Value& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number()) return v.as_number();
  return std::unexpected(json::invalid_type(v, "f64"));
}

}  // namespace

json::Result<ClickEffect> ClickEffect::deserialize(json::Value& v) {
  if (v.is_object()) {
    const auto& o = v.as_object();
    const json::Value* tag = o.find("type");
    if (!tag) return std::unexpected(json::missing_field("type"));
    auto effect = effect_case(*tag);
    if (!effect) return effect;
    // A pull_size01 beside "circle" is ignored, not refused, and other unknown keys are dropped as
    // well, since serialize() has nowhere to take them from.
    if (auto* ripple = std::get_if<Ripple>(&effect->effect)) {
      if (const json::Value* pull = o.find("pull_size01")) {
        auto p = pull_size(*pull);
        if (!p) return std::unexpected(std::move(p.error()));
        ripple->pull_size01 = *p;
      }
    }
    return effect;
  }
  if (v.is_array()) {
    const auto& a = v.as_array();
    if (a.empty()) return std::unexpected(json::missing_field("type"));
    auto effect = effect_case(a[0]);
    if (!effect) return effect;
    // Counts the elements after the tag: ["ripple", 0.5] has 1 and is accepted, ["ripple", 0.5, 2]
    // has 2 and is refused, and ["circle", 0.5] has 1 where none is allowed. A wrong type in the
    // size is reported before a wrong length.
    std::size_t rest = a.size() - 1;
    if (auto* ripple = std::get_if<Ripple>(&effect->effect)) {
      if (rest >= 1) {
        auto p = pull_size(a[1]);
        if (!p) return std::unexpected(std::move(p.error()));
        ripple->pull_size01 = *p;
      }
      if (rest > 1) return std::unexpected(json::invalid_length(rest, "1 element in sequence"));
    } else if (rest > 0) {
      return std::unexpected(json::invalid_length(rest, "0 elements in sequence"));
    }
    return effect;
  }
  return std::unexpected(json::invalid_type(v, json::Codec<ClickEffect>::expected()));
}

json::Value ClickEffect::serialize(const ClickEffect& e) {
  json::Object out;
  std::visit(
      [&out](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Ripple>) {
          out.push_back("type", json::Value("ripple"));
          // An empty size leaves the key out, so a null that was read is not written back as null.
          if (c.pull_size01) out.push_back("pull_size01", json::Value(*c.pull_size01));
        } else {
          // Each alternative other than Ripple lands here, so a new case needs its own branch or
          // it would be written as a circle.
          out.push_back("type", json::Value("circle"));
        }
      },
      e.effect);
  return json::Value(std::move(out));
}

const json::Record<CursorConfig>& CursorConfig::record() {
  using C = CursorConfig;
  static const json::Record<C> r{
      "CursorConfig",
      {
          json::field("hide", &C::hide),
          json::field("size", &C::size),
          json::field("stopMovementInLastPartMs", &C::stop_movement_in_last_part_ms),
          json::field("set", &C::set),
          json::field("rotationMode", &C::rotation_mode),
          json::field("rotateOnXMovementRatio", &C::rotate_on_x_movement_ratio),
          json::field("baseRotation", &C::base_rotation),
          json::field("useDefaultIfAppHasLowResolution", &C::use_default_if_app_has_low_resolution),
          json::field("alwaysUseDefault", &C::always_use_default),
          json::field("hideNotMovingAfterMs", &C::hide_not_moving_after_ms, json::null_if_absent),
          json::field("loopPositionBeforeEndMs", &C::loop_position_before_end_ms, json::null_if_absent),
          json::field("removeShakeTreshold", &C::remove_shake_treshold),
          json::field("optimizeOriginalTypes", &C::optimize_original_types),
          json::field("clickEffect", &C::click_effect, json::null_if_absent),
      },
      {.extras = &C::extras}};
  return r;
}

}  // namespace cw::project
