/*
 * Turns changes of look, namely the crop, the background image and style presets, into edits of
 * the project, each made by a lambda handed to commit. Where a status is set here, it is written
 * only after the Result reports a step, so an edit that took none gets no success message.
 */
#include "cw/edits/look.hpp"

#include <cmath>
#include <utility>

#include "cw/edits/geometry.hpp"
#include "fmt/format.h"

namespace cw::edits {

Result set_crop(Document& doc, project::Rect rect) {
  const project::Rect r = clamp_unit_rect(rect);
  // Compares the clamped rectangle, so a request that clamps to the stored crop ends here without
  // a commit.
  if (r == doc.project().config.crop.rect01) return {};
  Result out = commit(doc, [&](project::Project& p) { p.config.crop.rect01 = r; });
  if (!out.stepped) return out;
  // Each side may be off by less than 0.0001, so a width of 0.99995 still counts as the full
  // frame.
  const bool whole = std::abs(r.x) < 1e-4 && std::abs(r.y) < 1e-4 && std::abs(r.width - 1) < 1e-4 &&
                     std::abs(r.height - 1) < 1e-4;
  out.status = whole ? "Crop removed" : "Cropped";
  return out;
}

Result set_background_image(Document& doc, std::string name) {
  return commit(
      doc, [&](project::Project& p) { p.config.styles.background.image = json::Value(std::move(name)); });
}

namespace {

Result preset_applied(Result r, const project::StylePreset& preset) {
  if (r.stepped) r.status = fmt::format("Applied preset {}", project::preset_display_name(preset));
  return r;
}

}  // namespace

Result apply_preset(Document& doc, const project::StylePreset& preset,
                    const std::filesystem::path& project_folder) {
  // A copy: the preset may be one of the project's own lists' rows.
  const project::StylePreset copy = preset;
  return preset_applied(
      commit(doc, [&](project::Project& p) { return project::apply_preset(copy, p, project_folder); }), copy);
}

Result apply_copied_preset(Document& doc, const project::StylePreset& preset) {
  const project::StylePreset copy = preset;
  return preset_applied(commit(doc, [&](project::Project& p) { project::apply_preset_config(copy, p); }),
                        copy);
}

}  // namespace cw::edits
