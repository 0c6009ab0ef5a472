/*
 * Turns loosely typed recording metadata into typed lists and finds a recorder's files in the
 * recording folder. The list readers are lenient: a missing or ill-formed configuration value
 * gives an empty result, not an error. The file functions are strict, passing each name from the
 * metadata through recording_file first, and they tell an absent file from a refused one.
 * unused_appended_start compares the appended ranges with the source ranges the scenes use, to
 * find where an unused tail begins.
 */
#include "cw/project/recording_folder.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>

#include "cw/core/float_order.hpp"
#include "cw/core/records.hpp"
#include "cw/project/files.hpp"
#include "cw/project/input_event_files.hpp"

namespace cw::project {
namespace fs = std::filesystem;

namespace {

// The value read whole as T, or none.
template <typename T>
std::optional<T> value_as(const json::Value* v) {
  // A null pointer stands for a missing key, so callers can pass the result of find straight in.
  // The read is all or nothing: one bad element in a list loses the whole list.
  if (!v) return std::nullopt;
  auto t = json::deserialize<T>(*v);
  if (!t) return std::nullopt;
  return std::move(*t);
}

// The configuration value under `key` read whole as T, or none.
template <typename T>
std::optional<T> configuration_value(const Recorder& recorder, std::string_view key) {
  return value_as<T>(recorder.configuration.find(key));
}

}  // namespace

std::optional<Rect> recording_crop_rect(const Recorder& recorder) {
  return configuration_value<Rect>(recorder, "cropRect");
}

std::vector<BoundsMove> bounds_moves_from(const json::Value* cw_bounds_moves) {
  std::vector<BoundsMove> moves;
  // value_or returns the vector by value, so the range-for keeps it alive for the whole loop. A
  // reference into the temporary optional would dangle here.
  for (const auto& [t, x, y] : value_as<std::vector<std::array<double, 3>>>(cw_bounds_moves)
                                   .value_or(std::vector<std::array<double, 3>>{}))
    moves.push_back({t, x, y});
  // The sort needs a strict weak ordering, which plain < on doubles does not give once a NaN is
  // present. Being stable, it keeps moves with equal times in stored order.
  std::stable_sort(moves.begin(), moves.end(),
                   [](const auto& a, const auto& b) { return total_less(a.t, b.t); });
  return moves;
}

std::vector<Part> parts_from(const json::Value* cw_parts) {
  auto parts = value_as<std::vector<Part>>(cw_parts).value_or(std::vector<Part>{});
  std::stable_sort(parts.begin(), parts.end(),
                   [](const auto& a, const auto& b) { return total_less(a.start_ms, b.start_ms); });
  return parts;
}

std::vector<BoundsMove> recording_bounds_moves(const Recorder& recorder) {
  return bounds_moves_from(recorder.configuration.find("cwBoundsMoves"));
}

std::vector<Part> recording_parts(const Recorder& recorder) {
  return parts_from(recorder.configuration.find("cwParts"));
}

// The ranges come back in stored order, unlike the moves and parts above; unused_appended_start
// sorts its own copy.
std::vector<AppendedRange> recording_appended_ranges(const Recorder& recorder) {
  std::vector<AppendedRange> ranges;
  for (const auto& [start, length] :
       configuration_value<std::vector<std::array<double, 2>>>(recorder, "cwAppended")
           .value_or(std::vector<std::array<double, 2>>{}))
    ranges.push_back({start, length});
  return ranges;
}

namespace {

// A file of the recording folder itself (a folder of segments counts too),
// never a link to elsewhere nor a pipe.
bool is_recording_media(const fs::path& path) {
  EntryKind kind = entry_kind(path, Links::NoFollow);
  return kind == EntryKind::File || kind == EntryKind::Folder;
}

}  // namespace

// This checks the folder and the form of the name, not whether the file exists; callers look for
// that themselves.
ProjectResult<fs::path> recording_file(const fs::path& recording_folder, std::string_view name) {
  // A recording folder that is a link is no folder of the package.
  if (entry_kind(recording_folder, Links::NoFollow) == EntryKind::Link)
    return std::unexpected(io_error(file_error("", recording_folder, FileErrc::symbolic_link)));
  if (!is_plain_file_name(name))
    return std::unexpected(io_error_message(
        recording_folder,
        fmt::format("the recording's metadata names the file \"{}\", which is not a plain file name in the "
                    "recording folder",
                    name),
        EINVAL));
  return recording_folder / name;
}

ProjectResult<std::optional<fs::path>> find_recording_media(const RecorderSession& session,
                                                            const fs::path& recording_folder) {
  // An empty optional means no media was named or none was found, while an error means the name or
  // the folder was refused.
  if (!session.output_filename) return std::nullopt;
  const std::string& name = *session.output_filename;
  auto path = recording_file(recording_folder, name);
  if (!path) return std::unexpected(std::move(path.error()));
  if (is_recording_media(*path)) return std::optional(std::move(*path));
  std::string_view stem = name;
  // Cuts at the last dot, so "take.1.mp4" gives "take.1" and the first candidate is "take.1.m3u8".
  // A name without a dot is used whole.
  if (auto dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
  // The order is the preference: when several of these exist, the first in the list wins.
  for (std::string_view ext : {".m3u8", ".mp4", ".m4a", ".mov"}) {
    fs::path candidate = recording_folder / (std::string(stem) + std::string(ext));
    if (is_recording_media(candidate)) return std::optional(std::move(candidate));
  }
  return std::nullopt;
}

ProjectResult<SessionInputEvents> read_input_events(const fs::path& recording_folder,
                                                    const RecorderSession& session) {
  SessionInputEvents events;
  // Pairs each optional file name with the list it fills, so the three kinds share one loop. The
  // pointers lead into session and the local events. A kind with no name or no file keeps an empty
  // list, but one failed read fails them all.
  const std::pair<const std::optional<std::string>*, std::vector<InputEvent>*> files[] = {
      {&session.mouse_moves_filename, &events.mouse_moves},
      {&session.mouse_clicks_filename, &events.mouse_clicks},
      {&session.key_strokes_filename, &events.keystrokes},
  };
  for (const auto& [name, list] : files) {
    if (!*name) continue;
    auto path = recording_file(recording_folder, **name);
    if (!path) return std::unexpected(std::move(path.error()));
    // Anything there is read, so that a link or a pipe is refused with its error.
    if (entry_kind(*path, Links::NoFollow) == EntryKind::None) continue;
    auto read = parse_input_events(*path);
    if (!read) return std::unexpected(std::move(read.error()));
    *list = std::move(*read);
  }
  return events;
}

std::optional<double> unused_appended_start(const ProjectPackage& package, double frame_ms) {
  if (!package.recording_metadata) return std::nullopt;
  const Recorder* recorder = package.recording_metadata->screen_recorder();
  if (!recorder) return std::nullopt;

  struct Range {
    double start, end;
  };
  std::vector<Range> used;
  for (const auto& scene : package.project.scenes) {
    for (const auto& slice : scene.slices) used.push_back({slice.source_start_ms, slice.source_end_ms});
    if (auto clips = scene.audio_clips())
      for (const auto& clip : *clips) used.push_back({clip.source_start_ms, clip.source_end_ms});
  }

  auto parts = recording_appended_ranges(*recorder);
  if (parts.empty()) return std::nullopt;
  std::stable_sort(parts.begin(), parts.end(),
                   [](const auto& a, const auto& b) { return total_less(a.start_ms, b.start_ms); });

  // The margins let ranges that only touch a part leave it unused. Slices end on the sessions'
  // clock and parts start at a file's measured end, which differ by up to a frame, so a range
  // that reaches less than a frame into a part only touches it.
  const double margin = std::isfinite(frame_ms) ? std::max(1.0, frame_ms) : 1.0;
  // A range counts as using a part when it reaches more than the margin into it from either side.
  // An infinite margin would make both comparisons false and every part unused, hence the finite
  // check above.
  auto is_used = [&](const AppendedRange& p) {
    return std::any_of(used.begin(), used.end(), [&](const Range& r) {
      return r.end > p.start_ms + margin && r.start < p.start_ms + p.length_ms - margin;
    });
  };
  // Walks back from the last part and stops at the first used one, so an unused part with a used
  // one after it is not reported. With parts 1000 to 1500 and 1500 to 2000, a 16 ms margin and a
  // slice from 0 to 1200, the first part is used and the result is 1500. If the slice ended at
  // 1010, the result would be 1000.
  std::size_t first_unused = parts.size();
  while (first_unused > 0 && !is_used(parts[first_unused - 1])) --first_unused;
  if (first_unused == parts.size()) return std::nullopt;
  double candidate = parts[first_unused].start_ms;
  // Overlap alone misses ranges in a gap between parts or past the last one. Any range that ends
  // beyond the candidate by more than the margin means the tail from there is still in use.
  if (std::any_of(used.begin(), used.end(), [&](const Range& r) { return r.end > candidate + margin; }))
    return std::nullopt;
  return candidate;
}

}  // namespace cw::project
