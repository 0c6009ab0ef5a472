/*
 * Prepares what the camera picture needs before it is drawn: a colour table (LUT) texture, a crop
 * that fills its box, and grading values. The LUT name is trimmed, checked against a single cached
 * entry on the session, searched for in the project and then in the asset roots, and finally
 * parsed and uploaded. The crop and the grade are computed from their arguments alone and touch no
 * session state.
 */
#include <algorithm>
#include <cmath>

#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/render/grade.hpp"
#include "cw/render/lut.hpp"
#include "cw/session/layers.hpp"
#include "cw/session/session.hpp"
#include "packages/package_files.hpp"

namespace cw::session {
namespace {

// The result is a view into the caller's text, so it must not outlive that text. Text of blanks
// only gives an empty view.
std::string_view trim_blanks(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The last part of a table's name, when it is a plain file name.
std::optional<std::string> plain_last_part(std::string_view name) {
  // For example, "looks/warm.cube" gives "warm.cube", and a name ending in a slash gives nothing.
  auto slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || last.find('\\') != std::string_view::npos ||
      last.find('\0') != std::string_view::npos)
    return std::nullopt;
  return std::string(last);
}

// The flag travels with the path because it decides how the file is read: through the package
// reader with its size limit, or directly from an asset root.
struct FoundLut {
  std::filesystem::path path;
  bool in_package = false;
};

// The project's own table first: a file or a link of that name in its
// assets folder is the project's (a link is refused when read, never
// followed).
std::optional<FoundLut> find_lut(const ProjectSession& session, std::string_view name) {
  if (auto last = plain_last_part(name)) {
    std::filesystem::path in_assets = session.folder() / "assets" / *last;
    EntryKind kind = entry_kind(in_assets, Links::NoFollow);
    if (kind == EntryKind::File || kind == EntryKind::Link) return FoundLut{std::move(in_assets), true};
  }
  // The asset roots are searched with the full name, not just its last part.
  if (auto path = lut_path(session.asset_roots, name)) return FoundLut{std::move(*path), false};
  return std::nullopt;
}

render::Result<render::Lut> load_lut(const ProjectSession& session, const FoundLut& found) {
  if (!found.in_package) return render::load_cube_lut(found.path);
  auto bytes = read_package_file(session.folder(), found.path, render::max_cube_file_bytes);
  if (!bytes)
    return std::unexpected(
        render::RenderError::io("reading " + found.path.string(), refusal_text(bytes.error(), found.path)));
  return render::parse_cube_file(found.path, *bytes);
}

}  // namespace

render::LutRef camera_lut(ProjectSession& session, const std::optional<std::string>& setting) {
  std::string_view name = setting ? trim_blanks(*setting) : std::string_view{};
  if (name.empty()) return nullptr;
  // A cached null counts as a hit, so a LUT that could not be loaded is neither searched for nor
  // warned about again until another name replaces it.
  if (session.lut_cache && session.lut_cache->first == name) return session.lut_cache->second;
  render::LutRef texture;
  if (auto found = find_lut(session, name); !found) {
    log::warn("camera LUT {} not found", name);
  } else if (auto lut = load_lut(session, *found); !lut) {
    log::warn("camera LUT {}: {}", name, lut.error().to_string());
  } else if (auto made =
                 render::create_lut_texture(session.device, *session.queue, *lut, found->path.string());
             !made) {
    log::warn("camera LUT {}: {}", name, made.error().to_string());
  } else {
    texture = std::move(*made);
  }
  session.lut_cache = std::pair{std::string(name), texture};
  return texture;
}

render::Crop camera_fill_crop(const project::Rect& base, double box_aspect, double tw, double th) {
  // This is the aspect of the base crop in pixels, since the crop itself is in fractions of the
  // texture. The small floor avoids dividing by zero.
  double a_f = tw * base.width / std::max(th * base.height, 0.000001);
  if (box_aspect > 0 && a_f > 0) {
    // Too wide for the box, so the sides are trimmed equally. A full 1920 × 1080 picture in a
    // square box has aspect 1.778, which gives width 0.5625 starting at x 0.21875.
    if (a_f > box_aspect) {
      double w = base.width * box_aspect / a_f;
      return {base.x + (base.width - w) / 2, base.y, w, base.height};
    }
    double h = base.height * a_f / box_aspect;
    return {base.x, base.y + (base.height - h) / 2, base.width, h};
  }
  // A box or picture aspect that is zero, negative or NaN leaves the base crop as it is.
  return {base.x, base.y, base.width, base.height};
}

// Without a LUT its intensity is passed as zero, so the setting alone cannot make the grade count
// as non-neutral. The time s feeds only the grain seed.
std::optional<render::CameraGrade> camera_grade(const project::CameraConfig& camera, bool has_lut, double s) {
  render::CameraGrade grade = render::camera_grade_params(project::CameraConfig::color_grade(camera),
                                                          has_lut ? camera.lut_intensity : 0, camera.grain,
                                                          camera.sharpen01, render::grain_seed_at(s));
  // No value means the grading can be skipped. A NaN seed keeps the grade even when it is
  // otherwise neutral.
  if (render::is_neutral(grade) && !std::isnan(grade.grain_seed)) return std::nullopt;
  return grade;
}

}  // namespace cw::session
