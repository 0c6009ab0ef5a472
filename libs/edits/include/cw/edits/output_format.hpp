// The output format: the seven choices of the format menu and the command
// that stores one with one undo step, keeping template layers in place on
// screen.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "cw/edits/document.hpp"
#include "cw/project/config.hpp"

namespace cw::edits {

struct OutputFormat {
  std::string_view label;
  std::optional<double> ratio;  // width ÷ height; none: automatic
};

inline constexpr std::array<OutputFormat, 7> OUTPUT_FORMATS = {{
    {"Auto", std::nullopt},
    {"Wide 16:9", 16.0 / 9.0},
    {"Square 1:1", 1.0},
    {"Classic 4:3", 4.0 / 3.0},
    {"Vertical 9:16", 9.0 / 16.0},
    {"Tall 3:4", 3.0 / 4.0},
    {"Portrait 4:5", 4.0 / 5.0},
}};

// The aspect template layers are designed for, and the stand-in for an
// automatic or unusable ratio.
inline constexpr double TEMPLATE_DESIGN_ASPECT = 0.5625;

// Whether row `format` shows checked for the stored aspect (exact equality).
bool format_checked(const OutputFormat& format, const project::OutputAspect& current);

// Stores the format of row `index` of OUTPUT_FORMATS: one undo step (also
// for the current row), the template layers rescaled, `cwFormat` dropped
// unless the new format is 9:16 or automatic.
Result set_output_format(Document& doc, std::size_t index);

}  // namespace cw::edits
