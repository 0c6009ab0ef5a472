/*
 * Lets the user pick a file, checks it, copies it into the project's assets folder and passes the
 * resulting name to the panel that asked. choose_and_import_asset sets up the pick and the work
 * that follows, and import_asset does the copying. That work runs off the frame and does not touch
 * the Editor; it returns a function that receives the Editor on the UI thread and reports success
 * or failure there.
 */
#include "sidebar/asset_import.hpp"

#include <system_error>

#include "cw/core/files.hpp"
#include "cw/image/image.hpp"
#include "cw/project/media_import.hpp"
#include "cw/platform/file_chooser.hpp"
#include "cw/project/files.hpp"
#include "cw/session/templates.hpp"
#include "editor/file_import.hpp"
#include "fmt/format.h"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

// Compares sizes first, so files of different length are never read. Any error counts as "not the
// same", which leads to an extra copy and not to reusing a file that could not be compared. Links
// are followed for the chosen file but not for the kept one.
bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const auto size_a = fs::file_size(a, ec);
  if (ec) return false;
  const auto size_b = fs::file_size(b, ec);
  if (ec || size_a != size_b) return false;
  auto bytes_a = read_file(a, Links::Follow);
  auto bytes_b = read_file(b, Links::NoFollow);
  return bytes_a && bytes_b && *bytes_a == *bytes_b;
}

}  // namespace

// Decoding a picture here serves only to find one that is too large: a decode error for which
// too_large_text has no text does not stop the import.
std::expected<std::string, std::string> import_asset(const fs::path& project_folder, const fs::path& chosen) {
  const std::string name = chosen.filename().string();
  const auto fail = [&](const std::string& cause) {
    return std::unexpected(fmt::format("Could not import {}: {}", name, cause));
  };
  if (!is_plain_file_name(name)) return fail("not a file name");
  // A picture the frames cannot draw would be a look that never shows.
  if (project::media_kind_for_path(chosen) == project::MediaKind::Image)
    if (auto picture = image::decode_image_file(chosen, Links::Follow, image::kProjectLimits); !picture)
      if (auto text = image::too_large_text("the picture", picture.error())) return fail(*text);
  // The package's own folder: one that is a link is refused, never written through.
  auto assets = project::package_subfolder(project_folder, "assets", true);
  if (!assets) return fail(project::to_string(assets.error()));
  const fs::path folder = project_folder / "assets";
  std::error_code ec;
  fs::path target = folder / name;
  // Links are not followed, so even a dangling link makes the name count as taken.
  if (entry_kind(target, Links::NoFollow) != EntryKind::None) {
    // Tested before the bytes, so picking a file already in the folder returns its name without
    // reading it. An error here just moves on to the comparison.
    if (fs::equivalent(chosen, target, ec) && !ec) return name;
    if (entry_kind(target, Links::NoFollow) == EntryKind::File && same_bytes(chosen, target)) return name;
    const fs::path stem = chosen.stem();
    // The path's extension carries its dot, which is removed before the free name is built:
    // "sky.png" splits into "sky" and "png" and becomes "sky 2.png" if that is free.
    std::string extension = chosen.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    target = session::unique_named_path(folder, stem.string(), extension);
  }
  // Into the folder opened above, so that nothing swapped in since is followed.
  if (auto copied = assets->copy_file_atomic(chosen, Links::Follow, target.filename().native()); !copied)
    return fail(copied.error().cause_text());
  // The name is returned only after the folder is synced, so the project does not refer to a file
  // whose entry failed to reach the disk.
  if (auto synced = assets->sync(); !synced) return fail(synced.error().cause_text());
  return target.filename().string();
}

// Needs an open session, whose folder is read at the call. The file thus goes into that project,
// whatever the editor holds when the pick ends.
void choose_and_import_asset(Editor& e, std::string_view filter, std::span<const std::string> extensions,
                             std::optional<session::MediaUse> kind, AssetUse use, AssetFailure failed) {
  FilePick pick;
  if (e.pick_file) {
    // The filter and extensions arrive as views and the pick runs later, so the closure keeps its
    // own copies.
    pick = [hook = e.pick_file, filter = std::string(filter),
            extensions = std::vector<std::string>(extensions.begin(), extensions.end())](std::stop_token) {
      return hook(filter, extensions);
    };
  } else {
    platform::FileChooserRequest request;
    request.title = "Choose a file";
    platform::FileFilter f{std::string(filter), {}, {}};
    for (const std::string& ext : extensions) f.patterns.push_back("*." + ext);
    request.filter = std::move(f);
    pick = portal_file_pick(std::move(request), e.own_chooser);
  }
  // From here on `failed` can be called without a test, because an empty one is replaced by the
  // status line.
  if (!failed) failed = [](Editor& ed, const std::string& why, EditorTime now) { ed.set_status(why, now); };
  start_file_import(e, std::move(pick),
                    [folder = e.session->folder(), kind, use = std::move(use),
                     failed = std::move(failed)](const fs::path& chosen) -> FileUse {
                      const auto fail = [&](std::string why) -> FileUse {
                        return [failed, why = std::move(why)](Editor& ed, EditorTime now) {
                          failed(ed, why, now);
                        };
                      };
                      // The check comes before the import because a copy made first would stay in
                      // the assets folder after a refusal.
                      if (kind)
                        if (auto fit = session::check_media_file(chosen, *kind); !fit)
                          return fail(std::move(fit.error()));
                      auto name = import_asset(folder, chosen);
                      if (!name) return fail(std::move(name.error()));
                      return
                          [use, name = std::move(*name)](Editor& ed, EditorTime now) { use(ed, name, now); };
                    });
}

}  // namespace cw::studio
