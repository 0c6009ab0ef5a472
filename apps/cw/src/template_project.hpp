// `cw template <key>`: a built-in template made into a project package.
//
// The package is made the way every other project is made: a recording of
// the template's own (its backdrop as a still clip, encoded by ffmpeg, with
// the recorder's metadata files) becomes a package through
// create_project_from_recording, which saves it once with the template's
// cards, titles and backdrop already designed in. ffmpeg's start is most of
// the time a template takes, so it starts first and everything else
// (pictures, metadata, the package's save) is done while it runs, in a
// folder of ffmpeg's own whose files join the package's recording when it
// is done; the clip and the drawn pictures then go to the per-user cache
// (clip_cache.hpp), and the next project with the same ones copies them from
// there instead. All of it happens in a hidden folder inside the projects
// folder, and every file in it is on the disk before the finished package is
// renamed to the first free "<title>[ n].clipwright" there, without ever
// replacing or following anything at that name: the final name only ever
// holds a whole package. A failure removes the hidden folder.
//
// The package's preview picture is drawn on a thread of its own too: its
// GPU device is made at the start, and the picture as soon as the package is
// saved, while ffmpeg still encodes (the cards show no frame of the clip).
//
// Runs on its caller's thread (it waits for ffmpeg and the picture; the
// pictures are drawn on threads of their own meanwhile); keeps no state but
// the cache.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cw/core/process.hpp"
#include "cw/core/progress.hpp"
#include "cw/session/builtin_templates.hpp"

namespace cw::tool {

// Progress goes to `progress` as done of template_progress_total, rising
// through the stages canvas, background, titles and cards, and package.
inline constexpr std::uint64_t template_progress_total = 100;

// The package's folder, or one line saying why it could not be made.
// `clip_cache` is the folder of the clip cache (template_clips_folder() for
// the command); none: every clip is encoded and none is kept.
std::expected<std::filesystem::path, std::string> make_template_project(
    const session::BuiltinTemplate& record, const std::filesystem::path& projects_folder,
    const Progress& progress = {}, const std::optional<std::filesystem::path>& clip_cache = std::nullopt);

// The ffmpeg run that encodes a template's still clip of `background`
// ("#rrggbb") into `folder` (made when missing), in the recorder's channel
// form: the playlist is its last argument.
std::expected<Command, std::string> template_clip_command(const std::filesystem::path& folder,
                                                          std::string_view background);

// The folder to make projects in: `out` (made absolute) or projects_dir(),
// made with its parents when missing. Fails when it is something other than
// a folder or cannot be made.
std::expected<std::filesystem::path, std::string> projects_folder_for(
    const std::optional<std::filesystem::path>& out);

}  // namespace cw::tool
