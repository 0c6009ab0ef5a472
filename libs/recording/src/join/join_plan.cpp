// The picture of a recording joined from two.

#include <cmath>

#include "join/ffmpeg_job.hpp"
#include "join/join.hpp"

namespace cw::recording {

// Chooses the size of the joined picture and where each recording sits in it. Two recordings of
// matching shape and crop share A's size and leave parts unset; otherwise the picture is as wide
// as the wider and as high as the higher, and each part's rectangle is a fraction of it.
// parts_to_json writes those parts in their stored form.
JoinPlan plan_join(const JoinSource& a, const JoinSource& b, const Crops& crops) {
  const double aw = a.screen_probe.width;
  const double ah = a.screen_probe.height;
  const double bw = b.screen_probe.width;
  const double bh = b.screen_probe.height;
  JoinPlan plan;
  plan.bounds_per_pixel = {a.bounds.width / aw, a.bounds.height / ah};
  // Shapes may differ by 1 %. An A that already has parts cannot take this way, or they would be
  // lost.
  bool same =
      a.parts.empty() && std::abs((aw / ah) / (bw / bh) - 1) <= 0.01 && crops.target == crops.appended;
  if (same) {
    plan.width = round_up_even(a.screen_probe.width);
    plan.height = round_up_even(a.screen_probe.height);
    plan.appended_size = {static_cast<double>(plan.width), static_cast<double>(plan.height)};
    return plan;
  }
  plan.width = round_up_even(std::max(a.screen_probe.width, b.screen_probe.width));
  plan.height = round_up_even(std::max(a.screen_probe.height, b.screen_probe.height));
  const double W = plan.width;
  const double H = plan.height;
  std::vector<project::Part> parts = a.parts;
  if (parts.empty()) parts.push_back({0, {0, 0, 1, 1}});
  const auto& c = crops.target;
  for (auto& p : parts) {
    auto r = p.rect01;
    // Applies the crop inside the part, then rescales from A's picture to the joined one. A at
    // 1920x1080 joined with 1280x1440 gives 1920x1440, so an uncropped A becomes 0, 0, 1, 0.75.
    p.rect01 = {(c.x * r.width + r.x) * aw / W, (c.y * r.height + r.y) * ah / H, r.width * c.width * aw / W,
                r.height * c.height * ah / H};
  }
  const auto& d = crops.appended;
  // B's part starts where A's video ends, keeping the list in time order.
  parts.push_back({a.screen_probe.duration_ms,
                   {d.x * (bw / W), d.y * (bh / H), d.width * (bw / W), d.height * (bh / H)}});
  plan.parts = std::move(parts);
  plan.appended_size = {bw, bh};
  return plan;
}

json::Value parts_to_json(const std::vector<project::Part>& parts) {
  json::Array out;
  for (const auto& p : parts) {
    json::Object rect{{"x", float_value(p.rect01.x)},
                      {"y", float_value(p.rect01.y)},
                      {"width", float_value(p.rect01.width)},
                      {"height", float_value(p.rect01.height)}};
    out.emplace_back(json::Object{{"startMs", float_value(p.start_ms)}, {"rect01", std::move(rect)}});
  }
  return out;
}

}  // namespace cw::recording
