// The first scene's zooms and masks: removing them, the automatic zooms,
// a new blur mask. Each command takes one undo step or none.
#pragma once

#include <string_view>
#include <vector>

#include "cw/edits/document.hpp"

namespace cw::edits {

// The first scene's item with `id`, or null.
project::Zoom* find_zoom(project::Project& p, std::string_view id);
project::Mask* find_mask(project::Project& p, std::string_view id);

// Every zoom (mask) with the id goes; one step even when none has it.
Result remove_zoom(Document& doc, std::string_view id);
Result remove_mask(Document& doc, std::string_view id);

// The zooms made from the recording's clicks and typing replace the stored
// ones, "Generated automatic zooms"; none made: no step, "No clicks to zoom on"
// (an imported video has no input log).
Result set_automatic_zooms(Document& doc, std::vector<project::Zoom> zooms);

// Where a new blur mask goes: the recording time under the playhead, the
// recording's length (NaN: unknown) and its frame size in pixels.
struct MaskPlace {
  double source_ms = 0;
  double recording_length_ms = 0;
  double width = 0;
  double height = 0;
};
// A blur mask for up to 3 s from `place`, over the middle of the frame,
// when there is at least 500 ms of room before the next mask and the end:
// one step, `added` its id. Otherwise no step and the status says why.
Result add_blur_mask(Document& doc, const MaskPlace& place);

}  // namespace cw::edits
