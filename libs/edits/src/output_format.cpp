/*
 * Switches the project between the entries of OUTPUT_FORMATS and tells whether an entry is the
 * current one. A switch rescales the template layers from the old aspect to the new, drops
 * cwFormat when the new shape is too far from the design aspect, and stores the new aspect last,
 * all within one commit.
 */
#include "cw/edits/output_format.hpp"

#include <cmath>

#include "cw/engine/cards.hpp"
#include "spdlog/spdlog.h"

namespace cw::edits {

namespace {

// A vertical platform format only holds at 9:16.
constexpr double vertical_tolerance = 0.01;

// Automatic output holds no ratio, and a stored one may be NaN, infinite, zero or negative; the
// design aspect replaces all of these before the rescaling divides up the frame.
double usable_or_design(const project::OutputAspect& aspect) {
  const auto* r = std::get_if<project::OutputAspect::Ratio>(&aspect.value);
  return r && std::isfinite(r->value) && r->value > 0 ? r->value : TEMPLATE_DESIGN_ASPECT;
}

}  // namespace

bool format_checked(const OutputFormat& format, const project::OutputAspect& current) {
  const auto* r = std::get_if<project::OutputAspect::Ratio>(&current.value);
  if (!format.ratio) return r == nullptr;
  // Exact comparison: a ratio merely close to the entry's does not check it.
  return r != nullptr && r->value == *format.ratio;
}

Result set_output_format(Document& doc, std::size_t index) {
  if (index >= OUTPUT_FORMATS.size()) return {};
  const OutputFormat& format = OUTPUT_FORMATS[index];
  return commit(doc, [&](project::Project& p) {
    project::OutputConfig& output = p.config.output;
    // Has to be read before the assignment at the end of this lambda overwrites it.
    const double old_aspect = usable_or_design(output.aspect_ratio);
    const double new_aspect = format.ratio.value_or(TEMPLATE_DESIGN_ASPECT);
    // Layers that do not read stay as they are; the format changes all the same.
    if (output.extras.contains("cwTemplate")) {
      if (auto scaled = engine::rescale_layers_for_aspect(p.scenes.front(), TEMPLATE_DESIGN_ASPECT,
                                                          old_aspect, new_aspect);
          !scaled)
        spdlog::warn("template layers not rescaled: {}", project::to_string(scaled.error()));
    }
    if (std::abs(new_aspect - TEMPLATE_DESIGN_ASPECT) > vertical_tolerance)
      output.extras.swap_remove("cwFormat");
    output.aspect_ratio =
        format.ratio ? project::OutputAspect::ratio(*format.ratio) : project::OutputAspect::automatic();
  });
}

}  // namespace cw::edits
