// The project's look as a whole: the crop, the background image and a
// style preset. Each command takes one undo step or none.
#pragma once

#include <filesystem>
#include <string>

#include "cw/edits/document.hpp"
#include "cw/project/geometry.hpp"
#include "cw/project/presets.hpp"

namespace cw::edits {

// Stores the crop `rect` (0 … 1 units), clamped: "Cropped", or "Crop
// removed" for the whole frame; no step when it equals the stored crop.
Result set_crop(Document& doc, project::Rect rect);

// The background image is the asset `name`; one step, no status.
Result set_background_image(Document& doc, std::string name);

// The preset's configuration (the project's crop kept) and its assets,
// copied into `project_folder`: "Applied preset {name}"; a preset that
// cannot be applied leaves the project as it was, its error the status.
Result apply_preset(Document& doc, const project::StylePreset& preset,
                    const std::filesystem::path& project_folder);
// The same once project::copy_preset_assets has copied its assets (off the
// UI thread): the configuration alone, no file touched.
Result apply_copied_preset(Document& doc, const project::StylePreset& preset);

}  // namespace cw::edits
