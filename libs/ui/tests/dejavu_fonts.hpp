// Hack with DejaVu Sans as its only fallback, for tests of characters that
// Hack lacks; none when DejaVu Sans is not installed.
#pragma once

#include <optional>
#include <string>

#include "cw/ui/text.hpp"

namespace cw::ui::testing {

inline std::optional<FontFiles> hack_with_dejavu() {
  FontFiles fonts = default_font_files();
  std::string dejavu;
  for (const auto& f : fonts.fallbacks)
    if (f.find("DejaVuSans.ttf") != std::string::npos) dejavu = f;
  if (dejavu.empty()) return std::nullopt;
  fonts.fallbacks = {dejavu};
  fonts.fallback_faces.clear();
  return fonts;
}

}  // namespace cw::ui::testing
