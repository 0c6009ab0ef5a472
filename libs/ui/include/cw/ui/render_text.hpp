// Plugs the renderer's title text (cw::render::render_title_text, with the
// held fonts) into a context's shaped labels. Kept apart from cw::ui so that
// users without shaped texts link no text shaper.
#pragma once

#include "cw/render/text/renderers.hpp"
#include "cw/ui/shaped_label.hpp"

namespace cw::ui {

render::TitleTextRequest to_render_request(const TitleTextRequest& request);
void use_render_title_text(Context& ctx);

}  // namespace cw::ui
