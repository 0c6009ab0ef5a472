// Ids of a project's items and the initial values of new items.
//
// Every item of a project carries an id of exactly ten characters, each one
// of the 62 digits and ASCII letters; new_id() makes them (imported media
// items take an id made from their content instead). The new_* functions
// give a new record of the document its initial values; they check nothing
// (a start after the end or an unknown type text is stored as given), apart
// from the rules each one states.
//
// All functions may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cw/project/geometry.hpp"
#include "cw/project/media_items.hpp"
#include "cw/project/scene.hpp"
#include "cw/project/tracks.hpp"

namespace cw::project {

// The characters of an id, in this order.
inline constexpr std::string_view id_alphabet =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A new id from the operating system's secure random source. It does not
// look at the ids already in use (62^10 ids make a clash improbable).
std::string new_id();

// A scene made from a recording: type "recording", empty lists.
Scene new_recording_scene(std::string name, std::uint32_t index);

// A zoom of type "follow-click-groups"; both times rounded down to a whole
// millisecond.
Zoom new_zoom(double start_ms, double end_ms, double zoom_level);
// As new_zoom(), of type "manual", aimed at (x, y).
Zoom new_manual_zoom(double start_ms, double end_ms, double zoom_level, double x, double y);

// A camera-layout range of `type` ("camera-overlay", "split-screen", ...),
// with its times as given and the settings of a fresh range.
Layout new_layout(double start_ms, double end_ms, std::string type);

// A mask of `type` ("sensitive-data" or "highlight") over `bounds`.
Mask new_mask(double start_ms, double end_ms, std::string type, std::vector<Rect> bounds);

// A title clip lasting `duration_ms`, at least 200 ms (200 when not a number).
Clip new_title_clip(double output_start_ms, double duration_ms, std::string text);
// A muted overlay clip of `media`, lasting `duration_ms` but no longer than a
// video of known length, and at least 200 ms.
Clip new_overlay_clip(const MediaItem& media, double output_start_ms, double duration_ms);

// The style of a new title.
TextStyle new_text_style(std::string content);

}  // namespace cw::project
