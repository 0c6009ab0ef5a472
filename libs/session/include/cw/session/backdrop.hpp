// What fills the frame under all layers, from the configuration's
// background: a colour, a gradient, or a picture decoded once per change of
// the setting and kept in the session's cache.
#pragma once

#include <optional>
#include <string>

#include "cw/project/geometry.hpp"
#include "cw/render/frame.hpp"

namespace cw::session {

struct ProjectSession;

struct BackdropCache {
  std::string key;  // "image:<path>" or "system:<name>"
  render::TextureRef texture;
  // The setting it was made from (type and text), so that a frame with the
  // same setting finds it without building paths.
  std::string type;
  std::string text;
};

render::Backdrop gradient_backdrop(const project::Gradient& gradient);
// Never fails: a picture that cannot be found or loaded gives the gradient
// (and empties the cache). Pictures named by the document stay inside the
// package: a relative path without "..".
render::Backdrop resolve_backdrop(ProjectSession& session);

}  // namespace cw::session
