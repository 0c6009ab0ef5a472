// The output frame of an open session at a timeline time: composed as a
// ComposedFrame (backdrop, layers in paint order, hold and transition
// requests) and drawn on a compositor. Runs on the session's thread; the
// session's animation state moves with every call, so consecutive frames
// move smoothly and a jump snaps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "cw/media/error.hpp"
#include "cw/render/error.hpp"
#include "cw/render/frame.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/errors.hpp"
#include "cw/session/session.hpp"

namespace cw::session {

// Fails only when the screen picture cannot be decoded.
media::Result<render::ComposedFrame> compose_frame(ProjectSession& session, double timeline_ms,
                                                   std::uint32_t width, std::uint32_t height);

// (revision << 20) | clip index.
std::uint64_t held_frame_key(const ProjectSession& session, std::uint64_t clip_index);

struct TransitionHead {
  std::optional<std::uint64_t> hold_key;
  std::optional<render::TransitionRequest> transition;
};
TransitionHead frame_transition_request(const ProjectSession& session, double timeline_ms);

// Composes and draws; when a transition needs the previous clip's last
// frame and the compositor does not hold it, that frame is drawn first.
Result<void> render_frame(ProjectSession& session, render::Compositor& compositor, double timeline_ms,
                          std::uint32_t width, std::uint32_t height);

// render_frame's drawing half, for a frame compose_frame made at
// `timeline_ms`: a caller may compose the next frame (decoding, uploads)
// while the GPU still draws this one, and draw it once that one is read
// back. The fallback of render_frame (the previous clip's last frame drawn
// first) composes again, as render_frame does.
Result<void> draw_composed_frame(ProjectSession& session, render::Compositor& compositor,
                                 render::ComposedFrame frame, double timeline_ms);

// Starts the screen's decoder at the frame of `timeline_ms` without reading
// (start_video_decoder), so that ffmpeg starts up while the caller makes
// other things (an editor opening its compositor); a render_frame at that
// time then reads from it.
media::Result<void> start_screen_decoder(ProjectSession& session, double timeline_ms);

// The whole recorded picture of the part in effect, unstyled (crop tools).
media::Result<render::ComposedFrame> raw_screen_frame(ProjectSession& session, double timeline_ms,
                                                      std::uint32_t width, std::uint32_t height);

}  // namespace cw::session
