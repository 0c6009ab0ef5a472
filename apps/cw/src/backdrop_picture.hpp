// The pictures a template project is drawn from: the backdrop (the
// background colour with the two glows as soft radial light over it) and
// plain panels in one colour. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "cw/image/image.hpp"
#include "cw/session/builtin_templates.hpp"

namespace cw::tool {

// Each glow lights the background in its colour (a screen blend), most at
// its centre and fading to nothing at its radius (see glow_circle), so the
// background colour is exact wherever no glow reaches.
image::Image backdrop_picture(const session::BuiltinTemplate& record, std::uint32_t width,
                              std::uint32_t height);

// A picture of one opaque colour ("#rrggbb"; black when it does not read).
image::Image solid_picture(std::string_view colour, std::uint32_t width, std::uint32_t height);

}  // namespace cw::tool
