// What a project must hold to be taken: times within the longest the
// program works with, names of package files that stay in the package, and,
// for an edit made from outside (the assistant's tools), items in the order
// and ranges the editor itself keeps them.
//
// Reading refuses a project whose times are out of range (its lanes and the
// engine's arithmetic are made for no more) and clears names that would
// leave the package; an edit is refused with its first new problem, so an
// odd value that a project already held does not block every later edit.
//
// Places are written as first_non_finite writes them: "scenes[0].slices[2]".
// Pure functions over the records; they read no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/project/project.hpp"

namespace cw::project {

// The longest time the program takes, in milliseconds: 10^9 ms, about 11
// days and 14 hours. Every stored time (a source time, a timeline time, a
// length) lies within ±longest_time_ms, and so does each scene's timeline.
inline constexpr double longest_time_ms = 1e9;

// The largest project.json that opens: 64 MiB, some 280,000 slices. Opened,
// a document takes about 6 times its size in memory and an editor more
// (undo, lanes, the preview's sound), so 222 MB of 1,000,000 slices
// would peak past 5 GB; a refusal at open loses nothing.
inline constexpr std::uintmax_t max_project_json_bytes = std::uintmax_t{64} << 20;

// What a project.json is like as far as the bounds of its open go: its size,
// how deep its text nests (the envelope's own object counted, as the reader
// counts towards json::max_depth) and the document it holds. What is not
// given is not looked at.
struct ProjectFileShape {
  std::optional<std::uintmax_t> bytes{};
  std::optional<int> depth{};
  const Project* project = nullptr;
};

// A bound of the open that a project.json is past, and a sentence naming it.
struct OpenBoundProblem {
  enum class Bound : std::uint8_t { Size, Depth, Time };
  Bound bound = Bound::Size;
  std::string text;
};

// The first bound of the open that `shape` is past; none when it keeps them
// all. The open refuses such a file, and a save does not write one (it could
// never be opened again to mend it):
//   Size   larger than max_project_json_bytes, "the project is 81 MB;
//          projects up to 64 MB open" (MB of 2^20 bytes, rounded up);
//   Depth  nested deeper than json::max_depth, "the project nests 130 levels
//          deep; projects up to 127 levels open";
//   Time   a time past longest_time_ms, as time_out_of_range tells it.
[[nodiscard]] std::optional<OpenBoundProblem> open_bound_problem(const ProjectFileShape& shape);

// The slowest and fastest clip speeds an edit may give a slice (`timeScale`
// is the inverse of the speed).
inline constexpr double slowest_clip_speed = 0.01;
inline constexpr double fastest_clip_speed = 100;

// The first time of the project's scenes (slices, cards, transitions, zooms,
// layouts, masks, voice-over takes, and each scene's whole timeline) that is
// past longest_time_ms, as a sentence naming its place; none when all are
// within it. The scenes' program lists are not read here.
[[nodiscard]] std::optional<std::string> time_out_of_range(const Project& project);

// A name that a package file is looked up by: a plain file name, or plain
// names joined by "/" where the program also looks among its own assets
// (background image, music, camera look). Empty counts as no file.
[[nodiscard]] bool is_package_file_name(std::string_view name);
[[nodiscard]] bool is_package_asset_name(std::string_view name);

// Clears every stored name of a package file that would lead out of the
// package (background image and photo, music, camera look, voice-over
// takes): such a file is never read, and a later save must not keep the
// name. Gives the places cleared.
std::vector<std::string> drop_unsafe_file_names(Project& project);

// Everything wrong with a project as an edit leaves it: the checks above
// (the scenes' program lists included), slices that end before they start
// or play at a speed out of range, zooms, layouts and masks that end before
// they start, and program lists that no longer read. One sentence each, in
// the order the project holds them.
[[nodiscard]] std::vector<std::string> edit_problems(const Project& project);

// The first problem of `edited` that `before` does not have; none when the
// edit made nothing worse.
[[nodiscard]] std::optional<std::string> new_edit_problem(const Project& before, const Project& edited);

}  // namespace cw::project
