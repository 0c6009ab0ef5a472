/*
 * Decides from the paths' names, and for project packages also from the disk, what dropped files
 * ask for, and words and paints the matching hint while they hover. Sorting and hint share the
 * same tests and take sounds for My voice first, so a change to one usually needs the same change
 * in the other.
 */
#include "shell/drops.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "cw/core/unicode.hpp"
#include "cw/project/store.hpp"
#include "cw/recording/import/import.hpp"
#include "cw/ui/palette.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

// The text after the file name's last dot, unless that dot begins it.
std::string extension_of(const fs::path& path) {
  if (!path.has_filename()) return {};
  const std::string name = path.filename().string();
  // "a.b.mp4" gives "mp4"; ".wav" and "name." both give an empty string.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string lower_extension(const fs::path& path) {
  // A file name may hold bytes that aren't valid UTF-8, so it is repaired before lower-casing.
  return unicode::to_lower(unicode::to_valid_utf8(extension_of(path)));
}

}  // namespace

bool is_audio_file(const fs::path& path) {
  static constexpr std::array<std::string_view, 9> kinds = {"wav", "mp3", "m4a",  "aac", "ogg",
                                                            "aif", "caf", "flac", "aiff"};
  const std::string ext = lower_extension(path);
  return std::find(kinds.begin(), kinds.end(), ext) != kinds.end();
}

bool is_openable_path(const fs::path& path) {
  if (recording::is_video_file(path)) return true;
  const std::string ext = lower_extension(path);
  return ext == "screenstudio" || ext == "clipwright";
}

bool is_project_package(const fs::path& path) {
  // The case counts here: "x.Clipwright" passes is_openable_path but not this test, so sort_drops
  // asks to open it, not to add it.
  return extension_of(path) == "clipwright" && project::is_project_dir(path);
}

DropRequests sort_drops(const std::vector<fs::path>& dropped, bool editor_shown, bool my_voice_open) {
  DropRequests out;
  for (const auto& path : dropped) {
    if (my_voice_open && is_audio_file(path)) {
      out.my_voice.push_back(path);
    } else if (is_openable_path(path)) {
      // Later paths overwrite earlier ones: a.mp4 then b.mp4 over the editor leaves b.mp4 in
      // append. One drop can fill both append and open.
      if (editor_shown && (recording::is_video_file(path) || is_project_package(path)))
        out.append = path;
      else
        out.open = path;
    }
  }
  return out;
}

std::optional<DropHint> drop_hint_for(const std::vector<fs::path>& hovered, bool editor_shown,
                                      bool my_voice_open) {
  if (hovered.empty()) return std::nullopt;
  auto any = [&](auto test) { return std::any_of(hovered.begin(), hovered.end(), test); };
  // A single match among the hovered paths is enough, so a mixed drag shows only the first hint
  // that fits.
  if (my_voice_open && any(is_audio_file)) return DropHint{"Drop to use the recording for My voice", 16};
  if (any(is_openable_path)) {
    if (any([](const fs::path& p) { return recording::is_video_file(p); }))
      return DropHint{editor_shown ? "Drop to add the video to the end of this project"
                                   : "Drop the video to make a project",
                      16};
    if (editor_shown && any(is_project_package))
      return DropHint{"Drop to add the project to the end of this one", 16};
    return DropHint{"Drop to open the project", 16};
  }
  return DropHint{"Only projects and videos (MP4, MOV, M4V) can be opened here", 14};
}

void paint_drop_hint(ui::Ui& root, const DropHint& hint) {
  const auto p = ui::active_palette();
  const ui::Rect r = root.clip_rect();
  root.modal("drop-hint", [&](ui::Ui& layer) {
    ui::Color veil = p[ui::Role::bg];
    auto scale = [](std::uint8_t c) {
      return static_cast<std::uint8_t>(std::clamp(std::lround(c * 0.82), 0L, 255L));
    };
    // Alpha is scaled with the colours, so the screen stays faintly visible: an opaque 255 becomes
    // 209.
    veil = ui::Color{scale(veil.r), scale(veil.g), scale(veil.b), scale(veil.a)};
    const auto& painter = layer.painter();
    painter.rect_filled(r, 0, veil);
    const ui::Rect inset{r.min + ui::Vec2{10, 10}, r.max - ui::Vec2{10, 10}};
    painter.rect_stroke(inset, 10, ui::Stroke{2, p[ui::Role::accent]});
    // Wraps 64 short of the window's width but never below 80: a width of 520 gives 456, a width
    // of 100 gives 80.
    const auto galley = layer.ctx().layout(hint.text, hint.size, ui::FontKind::Proportional,
                                           std::max(r.width() - 64, 80.0f), ui::Wrap::Words);
    painter.text(r.center() - galley.size * 0.5f, galley, p[ui::Role::text]);
  });
}

bool same_folder(const fs::path& a, const fs::path& b) {
  // Settles "/p/a/../b" against "/p/b" without touching the disk. The canonical form needs both
  // paths to exist; if either lookup fails, the folders count as different.
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ea, eb;
  const fs::path ca = fs::canonical(a, ea);
  const fs::path cb = fs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

}  // namespace cw::studio
