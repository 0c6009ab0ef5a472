// The preview's first picture, drawn where the project is opened (a loader
// job's thread, on its context that shares the window's objects) so that
// the editor shows it in its first frame: the screen's decoder starts there
// as the preview reads it, and the compositor is made and draws there.
//
// Threads: draw_first_picture runs on the thread whose context is current
// for `session`'s device; the picture is handed to the UI thread with its
// compositor's unshared objects released (Compositor::release_unshared_objects)
// and is taken over there by Editor::open.
#pragma once

#include <expected>
#include <string>

#include "cw/render/gpu/compositor.hpp"
#include "cw/session/session.hpp"

namespace cw::studio {

struct FirstPicture {
  render::Compositor compositor;  // its target holds the picture
  double playhead_ms = 0;         // the time it shows
};

// The preview's sources read as the editor reads them (ahead, keeping the
// frames read); takes effect at each source's next decoder.
void set_preview_reading(session::ProjectSession& session);

// The frame at the playhead the editor opens at, drawn at the preview's
// size; submitted, not waited for. The error text says what failed.
std::expected<FirstPicture, std::string> draw_first_picture(session::ProjectSession& session,
                                                            render::gpu::DeviceHandle device,
                                                            render::gpu::QueueHandle queue);

}  // namespace cw::studio
