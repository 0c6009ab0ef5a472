/*
 * Saves projects as templates, lists them and makes new projects from them. Both copying
 * directions work alike: the tree is copied to a hidden folder in the destination, its backups are
 * dropped, and rename_into_place gives it the first free name, so a half-made copy never appears
 * under its final name. On failure the hidden copy is removed before the error is returned. A new
 * project is also loaded, given a new id and saved under its final name while still hidden.
 */
#include "cw/session/templates.hpp"

#include "cw/session/preview.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"
#include "cw/project/files.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/presets.hpp"
#include "cw/project/store.hpp"
#include "cw/session/project_from_recording.hpp"
#include "packages/folders.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;
using project::ProjectError;

// Counted in Unicode scalars, not bytes; template_file_name applies the byte limit after it.
constexpr std::size_t max_stem_chars = 60;
// Another copy may take the free name between the check and the rename.
constexpr int rename_attempts = 64;

using TextResult = Result<fs::path>;

// Removes every "project.json.bak" below `folder` (links are not followed).
project::ProjectResult<void> drop_backups(const fs::path& folder) {
  // Collected first and removed after the walk, so the folder does not change while it is being
  // walked.
  std::vector<fs::path> backups;
  auto walked = cw::walk_folder(folder, [&](const fs::path& rel, EntryKind kind) {
    if (kind == EntryKind::File && rel.filename() == project::backup_file_name)
      backups.push_back(folder / rel);
    return true;
  });
  if (!walked) return std::unexpected(project::io_error(folder, walked.error().code));
  std::error_code ec;
  for (const auto& backup : backups)
    if (!fs::remove(backup, ec) && ec) return std::unexpected(project::io_error(backup, ec));
  return {};
}

// The package copy of templates: no links followed, no backups taken.
project::ProjectResult<void> copy_template_tree(const fs::path& source, const fs::path& target,
                                                const Progress& progress) {
  if (auto copied = project::copy_package_tree(source, target, progress); !copied) return copied;
  return drop_backups(target);
}

// Moves the finished hidden folder to the first free <name>[ n].<extension>;
// `before_rename` gets each candidate first and may fail the move.
template <typename BeforeRename>
std::expected<fs::path, ProjectError> rename_into_place(const fs::path& hidden, const fs::path& folder,
                                                        std::string_view name, std::string_view extension,
                                                        BeforeRename before_rename) {
  // Holds a "taken" error from the start, so there is an error to report whatever the loop does.
  FileResult<void> renamed = std::unexpected(sys_error("rename", hidden, EEXIST));
  fs::path target;
  for (int attempt = 0; attempt < rename_attempts; ++attempt) {
    // Looked up anew on each attempt, since the name found before may be taken by now.
    target = unique_named_path(folder, name, extension);
    // Runs before the rename so that the folder's contents already fit the name when it appears
    // there.
    if (auto ready = before_rename(target); !ready) return std::unexpected(std::move(ready.error()));
    renamed = cw::rename_no_replace(hidden, target);
    if (renamed) return target;
    // Only a taken name is worth another attempt; any other error would come back each time.
    if (!detail::is_taken(renamed.error())) break;
  }
  return std::unexpected(project::io_error(target, renamed.error().errno_value()));
}

// A failed operation removes its hidden copy; one that cannot go is logged
// (the caller already has its error to give).
void remove_hidden_copy(const fs::path& hidden) {
  if (auto removed = cw::remove_tree(hidden); !removed)
    spdlog::warn("cannot remove {}: {}", project::display_path(hidden), removed.error().to_string());
}

// Errors about the hidden copy's files name the template's own files.
ProjectError rebased(ProjectError error, const fs::path& from, const fs::path& to) {
  auto rebase = [&](fs::path& path) {
    // With `from` /p/hidden and `to` /t/Demo, /p/hidden/project.json becomes /t/Demo/project.json.
    // A path that leads out of `from` starts with ".." and is left alone.
    fs::path rel = path.lexically_relative(from);
    if (!rel.empty() && *rel.begin() != "..") path = to / rel;
  };
  if (auto* io = std::get_if<ProjectError::Io>(&error.value)) rebase(io->path);
  if (auto* json = std::get_if<ProjectError::Json>(&error.value)) rebase(json->path);
  if (auto* not_package = std::get_if<ProjectError::NotAPackage>(&error.value)) rebase(not_package->path);
  return error;
}

std::string stem_text(const fs::path& folder, std::string_view fallback) {
  std::string stem = unicode::to_valid_utf8(path_name(folder).stem().string());
  return stem.empty() ? std::string(fallback) : stem;
}

}  // namespace

// The templates folder lies beside the presets folder, under the same parent; without a presets
// folder there is none.
std::optional<fs::path> templates_dir() {
  auto presets = project::presets_dir();
  if (!presets || !presets->has_parent_path()) return std::nullopt;
  return presets->parent_path() / std::string(templates_folder_name);
}

// A folder that is missing or cannot be read gives an empty list, not an error.
std::vector<TemplateEntry> list_templates(const fs::path& folder) {
  std::vector<TemplateEntry> entries;
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return entries;
  for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    fs::path name = it->path().filename();
    if (name.extension().string() != "." + std::string(template_extension)) continue;
    // A matching name is not enough: the entry must hold a project file, and a link in its place
    // does not count.
    if (cw::entry_kind(it->path() / std::string(project::project_file_name), cw::Links::NoFollow) !=
        cw::EntryKind::File)
      continue;
    entries.push_back(TemplateEntry{unicode::to_valid_utf8(name.stem().string()), it->path()});
  }
  std::vector<std::pair<std::string, TemplateEntry>> keyed;
  // Sorted by the lower-case name so that case does not split the list; the stable sort leaves
  // names that differ only in case in listing order.
  for (auto& entry : entries) keyed.emplace_back(unicode::to_lower(entry.name), std::move(entry));
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, TemplateEntry>::first);
  entries.clear();
  for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
  return entries;
}

fs::path template_preview_path(const TemplateEntry& entry) {
  return entry.path / "QuickLook" / "Preview.png";
}

// Makes a file name from free text: "A/B: test" becomes "A B test", because the slash and the
// colon turn into blanks and runs of blanks are joined. Letters and digits of any script are kept.
std::string template_file_name(std::string_view name) {
  std::string valid = unicode::to_valid_utf8(name);
  std::string mapped;
  std::string_view rest = unicode::trim_white_space(valid);
  while (!rest.empty()) {
    char32_t c = unicode::pop_front(rest);
    bool keep = unicode::is_alphabetic(c) || unicode::is_numeric(c) || c == U' ' || c == U'-' || c == U'_' ||
                c == U'.';
    unicode::append_utf8(mapped, keep ? c : U' ');
  }
  // Collapse runs of white space into single blanks.
  std::string joined;
  std::string_view words = mapped;
  while (!words.empty()) {
    std::string_view piece = words;
    std::size_t taken = 0;
    while (taken < piece.size()) {
      unicode::Decoded d = unicode::decode_first(piece.substr(taken));
      if (unicode::is_white_space(d.scalar)) break;
      taken += d.length;
    }
    // Nothing is taken when the text starts with white space, as between two blanks in a row, so
    // no empty word is added.
    if (taken > 0) {
      if (!joined.empty()) joined += ' ';
      joined.append(piece.substr(0, taken));
    }
    words.remove_prefix(taken);
    // Removes just one white space character; the loop deals with the rest of a run, and ends
    // because each pass removes something.
    if (!words.empty()) words.remove_prefix(unicode::decode_first(words).length);
  }
  // Reached when the name is empty or held no character that is kept.
  if (joined.empty()) return "Template video";
  return std::string(
      unicode::first_bytes(unicode::first_scalars(joined, max_stem_chars), project::max_name_bytes));
}

// Tries "Demo.ext", then "Demo 2.ext", "Demo 3.ext" and so on. The number goes into the suffix
// given to name_within_limit, so shortening a long name does not cut it off. The result is free
// only at the time of the look, which is why rename_into_place must not replace.
fs::path unique_named_path(const fs::path& folder, std::string_view name, std::string_view extension) {
  auto taken = [](const fs::path& p) {
    std::error_code ec;
    // Looks at the entry itself, so a link that leads nowhere still counts as taken.
    return fs::exists(fs::symlink_status(p, ec));
  };
  std::string ext(extension);
  fs::path candidate = folder / project::name_within_limit(name, "." + ext);
  for (std::uint32_t n = 2; taken(candidate) && n != 0; ++n)
    candidate = folder / project::name_within_limit(name, " " + std::to_string(n) + "." + ext);
  return candidate;
}

TextResult save_as_template(const fs::path& project_folder, std::string_view name,
                            const fs::path& templates_folder) {
  return save_as_template(project_folder, name, templates_folder, Progress{});
}

TextResult save_as_template(const fs::path& project_folder, std::string_view name,
                            const fs::path& templates_folder, const Progress& progress) {
  if (cw::entry_kind(project_folder / std::string(project::project_file_name), cw::Links::NoFollow) !=
      cw::EntryKind::File)
    return std::unexpected(Error::not_a_project(project_folder));
  std::error_code ec;
  fs::create_directories(templates_folder, ec);
  if (ec)
    return std::unexpected(
        Error::project("could not make the templates folder", project::io_error(templates_folder, ec)));

  // Made in the destination folder, so the final step is a rename within one folder and not
  // another copy.
  fs::path hidden = detail::hidden_folder_in(templates_folder, "template");
  auto fail = [&](const ProjectError& error) -> TextResult {
    remove_hidden_copy(hidden);
    return std::unexpected(Error::project("could not save the template", error));
  };
  {
    // A picture writer may still be at work on the project (the editor's
    // save starts one).
    const PreviewPictureHold picture = hold_preview_picture(project_folder);
    if (auto copied = copy_template_tree(project_folder, hidden, progress); !copied)
      return fail(copied.error());
  }
  // The template's contents do not depend on its name, so there is nothing to do before each
  // attempt.
  auto placed = rename_into_place(hidden, templates_folder, template_file_name(name), template_extension,
                                  [](const fs::path&) -> project::ProjectResult<void> { return {}; });
  if (!placed) return fail(placed.error());
  return *placed;
}

TextResult create_project_from_template(const fs::path& template_folder, const fs::path& projects_folder) {
  return create_project_from_template(template_folder, projects_folder, Progress{});
}

TextResult create_project_from_template(const fs::path& template_folder, const fs::path& projects_folder,
                                        const Progress& progress) {
  if (cw::entry_kind(template_folder / std::string(project::project_file_name), cw::Links::NoFollow) !=
      cw::EntryKind::File)
    return std::unexpected(Error::not_a_template(template_folder));
  std::error_code ec;
  fs::create_directories(projects_folder, ec);
  if (ec)
    return std::unexpected(
        Error::project("could not make the projects folder", project::io_error(projects_folder, ec)));

  fs::path hidden = detail::hidden_folder_in(projects_folder, "template");
  auto fail = [&](const ProjectError& error) -> TextResult {
    remove_hidden_copy(hidden);
    return std::unexpected(Error::project("could not make a project from the template", error));
  };
  // Errors of the copy are passed on as they are; only errors from loading the hidden copy are
  // turned back to the template's paths.
  if (auto copied = copy_template_tree(template_folder, hidden, progress); !copied)
    return fail(copied.error());
  // The store reads the copy as it reads any package (data/ files through
  // their envelope), so saving it back writes each file in its own form.
  auto package = project::load_project_folder(hidden);
  if (!package) return fail(rebased(std::move(package.error()), hidden, template_folder));
  package->project.id = project::new_id();

  // Saved before the rename with the name the rename will give; saved again
  // when another package took that name meanwhile.
  auto save_as = [&](const fs::path& target) -> project::ProjectResult<void> {
    package->project.name = stem_text(target, "Template");
    // Backups were dropped after the copy, but a save may leave a new one, so it is removed each
    // time. A failure to remove it is ignored.
    if (auto saved = project::save_project(*package); !saved) return saved;
    std::error_code remove_ec;
    fs::remove(hidden / std::string(project::backup_file_name), remove_ec);
    return {};
  };
  // The name comes from the template folder's stem, and save_as takes the project's name from the
  // final target: if "Demo" is taken, the project is called "Demo 2" like its folder.
  auto placed = rename_into_place(hidden, projects_folder, stem_text(template_folder, "Template"),
                                  package_extension, save_as);
  if (!placed) return fail(placed.error());
  return *placed;
}

}  // namespace cw::session
