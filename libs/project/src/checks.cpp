/*
 * Checks a project's times, file names and edits and describes what it finds as plain text. The
 * checks walk the scenes and hand each value to a ProblemList, which formats the messages and can
 * stop after the first one. Opening a project uses the narrow path, which looks at size, depth and
 * scene times, while edit_problems runs all the scene checks and the name checks to their end.
 * new_edit_problem compares two such full runs, and drop_unsafe_file_names applies the same name
 * rules but clears what fails.
 */
#include "cw/project/checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"
#include "cw/project/join.hpp"

namespace cw::project {
namespace {

std::string place_of(std::string_view list, std::size_t scene, std::size_t i) {
  return fmt::format("scenes[{}].{}[{}]", scene, list, i);
}

// An element of a scene's list, spelled out (as place_of) only for a
// problem: the checks of every save and open look at every element.
struct ListPlace {
  // This is a view, so the name must outlive the place; the callers pass string literals or views
  // of them.
  std::string_view list;
  std::size_t scene = 0;
  std::size_t i = 0;
};

// The name comes from project data, so bytes that are not valid UTF-8 are replaced before they
// reach a message.
std::string quoted_name(std::string_view text) {
  return "\u201c" + unicode::to_valid_utf8(text) + "\u201d";
}

// Collects the problems of one project in the order it holds them.
class ProblemList {
 public:
  // Keeps a reference to the caller's vector, which must outlive this object. Pass it in empty:
  // done() takes anything already in it for a found problem.
  explicit ProblemList(std::vector<std::string>& out, bool stop_at_first) : out_(out), stop_(stop_at_first) {}

  // Without stop_at_first this stays false, so the loops that test it run to their end.
  [[nodiscard]] bool done() const { return stop_ && !out_.empty(); }

  // The limit itself passes, and fabs applies it to negative times too. NaN fails the comparison
  // and is therefore reported.
  void time(const std::string& place, std::string_view key, double ms) {
    if (done() || std::fabs(ms) <= longest_time_ms) return;
    out_.push_back(fmt::format("{}.{} is {} ms, past the longest time the program takes ({} ms)", place, key,
                               ms, longest_time_ms));
  }
  // Repeats the test of the other overload so that the place string is built just for a time that
  // will be reported.
  void time(const ListPlace& at, std::string_view key, double ms) {
    if (done() || std::fabs(ms) <= longest_time_ms) return;
    time(place_of(at.list, at.scene, at.i), key, ms);
  }
  // With may_be_empty a range from 500 to 500 passes; without it the same range is a problem. A
  // NaN at either end is reported in both cases, as neither comparison holds.
  void order(const std::string& place, double start_ms, double end_ms, bool may_be_empty) {
    if (done() || end_ms > start_ms || (may_be_empty && end_ms == start_ms)) return;
    out_.push_back(
        fmt::format("{} ends before it starts (sourceStartMs {}, sourceEndMs {})", place, start_ms, end_ms));
  }
  // A missing or empty name means no file and passes. The asset flag picks the rule: a path
  // relative to the package, or a plain file name.
  void file_name(const std::string& place, const std::optional<std::string>& name, bool asset) {
    if (done() || !name || name->empty()) return;
    if (asset ? is_package_asset_name(*name) : is_package_file_name(*name)) return;
    out_.push_back(fmt::format("{} {} is not the name of a file in the project", place, quoted_name(*name)));
  }
  void add(std::string problem) {
    if (!done()) out_.push_back(std::move(problem));
  }

 private:
  std::vector<std::string>& out_;
  bool stop_;
};

// A slice's length on the timeline, as the engine counts it.
double slice_length_ms(const Slice& s) {
  // A card's own duration replaces the source range. Otherwise the range is multiplied by
  // time_scale, so 1000 to 3000 at 0.5 lasts 1000 ms. A backwards range counts as 0, and a scale
  // that is zero, negative or NaN counts as 1, which keeps one bad slice from shortening the sum.
  if (s.cw_card) return std::max(s.cw_card->duration_ms, 0.0);
  return std::max(s.source_end_ms - s.source_start_ms, 0.0) * (s.time_scale > 0 ? s.time_scale : 1);
}

// Looks at the single times first and then at their sum, because many slices within the limit can
// still add up to a scene that is too long.
void check_scene_times(ProblemList& c, const Scene& scene, std::size_t n) {
  double length = 0;
  for (std::size_t i = 0; i < scene.slices.size() && !c.done(); ++i) {
    const Slice& s = scene.slices[i];
    const ListPlace place{"slices", n, i};
    c.time(place, "sourceStartMs", s.source_start_ms);
    c.time(place, "sourceEndMs", s.source_end_ms);
    if (s.cw_card) c.time(place, "cwCard.durationMs", s.cw_card->duration_ms);
    if (s.cw_transition) c.time(place, "cwTransition.durationMs", s.cw_transition->duration_ms);
    length += slice_length_ms(s);
  }
  // Written as a negated <= so that a NaN sum is reported too; a plain > would let it through.
  if (!c.done() && !(length <= longest_time_ms))
    c.add(fmt::format("scenes[{}] plays for {} ms, past the longest time the program takes ({} ms)", n,
                      length, longest_time_ms));
  // Generic because zooms, layouts and masks are separate lists whose items share these two field
  // names.
  auto ranges = [&](std::string_view list, const auto& items) {
    for (std::size_t i = 0; i < items.size() && !c.done(); ++i) {
      c.time(ListPlace{list, n, i}, "sourceStartMs", items[i].source_start_ms);
      c.time(ListPlace{list, n, i}, "sourceEndMs", items[i].source_end_ms);
    }
  };
  ranges("zooms", scene.zooms);
  ranges("layouts", scene.layouts);
  ranges("masks", scene.masks);
  for (std::size_t i = 0; i < scene.voice_overs.size() && !c.done(); ++i) {
    const VoiceOver& v = scene.voice_overs[i];
    const ListPlace place{"voiceOvers", n, i};
    c.time(place, "sourceStartMs", v.source_start_ms);
    c.time(place, "voiceoverDurationMs", v.voiceover_duration_ms);
    c.time(place, "cwFileOffsetMs", v.cw_file_offset_ms);
  }
}

// The times and names in the scene's program lists that read.
void check_scene_lists(ProblemList& c, const Scene& scene, std::size_t n) {
  const auto tracks = scene.tracks();
  for (std::size_t t = 0; t < tracks.size() && !c.done(); ++t)
    for (std::size_t i = 0; i < tracks[t].clips.size() && !c.done(); ++i) {
      const Clip& clip = tracks[t].clips[i];
      const std::string place = fmt::format("scenes[{}].cwTracks[{}].clips[{}]", n, t, i);
      c.time(place, "outputStartMs", clip.output_start_ms);
      c.time(place, "sourceStartMs", clip.source_start_ms);
      c.time(place, "sourceEndMs", clip.source_end_ms);
    }
  const auto media = scene.media();
  for (std::size_t i = 0; i < media.size() && !c.done(); ++i) {
    c.file_name(place_of("cwMedia", n, i) + ".path", media[i].path, true);
    if (media[i].duration_ms) c.time(place_of("cwMedia", n, i), "durationMs", *media[i].duration_ms);
  }
  // The clip list may be absent, in which case there is nothing to check here. The music clips
  // below work the same way.
  if (const auto clips = scene.audio_clips())
    for (std::size_t i = 0; i < clips->size() && !c.done(); ++i) {
      const AudioClip& clip = (*clips)[i];
      c.time(place_of("cwAudioClips", n, i), "outputStartMs", clip.output_start_ms);
      c.time(place_of("cwAudioClips", n, i), "sourceStartMs", clip.source_start_ms);
      c.time(place_of("cwAudioClips", n, i), "sourceEndMs", clip.source_end_ms);
    }
  if (const auto clips = scene.music_clips())
    for (std::size_t i = 0; i < clips->size() && !c.done(); ++i) {
      const MusicClip& clip = (*clips)[i];
      const std::string place = place_of("cwMusicClips", n, i);
      c.time(place, "outputStartMs", clip.output_start_ms);
      c.time(place, "durationMs", clip.duration_ms);
      c.time(place, "fileOffsetMs", clip.file_offset_ms);
      c.time(place, "fadeInMs", clip.fade_in_ms);
      c.time(place, "fadeOutMs", clip.fade_out_ms);
      c.file_name(place + ".fileName", clip.file_name, true);
    }
  const auto chapters = scene.chapters();
  for (std::size_t i = 0; i < chapters.size() && !c.done(); ++i)
    c.time(place_of("cwChapters", n, i), "sourceMs", chapters[i].source_ms);
}

// Returns a pointer into the background, not a copy, so it must not be used after the image is
// changed or reset. Null stands for an absent image or one that is not a string.
const std::string* background_image(const Background& b) {
  return b.image && b.image->is_string() ? &b.image->as_string() : nullptr;
}

// Each level is tested before it is entered: unsplash must be present and an object, and its image
// must exist and be a string. Anything else gives null rather than an error.
const std::string* photo_image(const Background& b) {
  if (!b.unsplash || !b.unsplash->is_object()) return nullptr;
  const json::Value* image = b.unsplash->as_object().find("image");
  return image && image->is_string() ? &image->as_string() : nullptr;
}

// Turns a null pointer into nullopt, the form in which file_name expects a missing name.
std::optional<std::string> text_of(const std::string* text) {
  return text ? std::optional(*text) : std::nullopt;
}

// The places and asset flags here match those in drop_unsafe_file_names. Keep the two in step, or
// a name could be reported here and yet never be dropped there.
void check_file_names(ProblemList& c, const Project& p) {
  const Background& background = p.config.styles.background;
  c.file_name("config.styles.background.image", text_of(background_image(background)), true);
  c.file_name("config.styles.background.unsplash.image", text_of(photo_image(background)), false);
  c.file_name("config.audio.backgroundAudioFileName", p.config.audio.background_audio_file_name, true);
  c.file_name("config.camera.lut", p.config.camera.lut, true);
  for (std::size_t n = 0; n < p.scenes.size(); ++n)
    for (std::size_t i = 0; i < p.scenes[n].voice_overs.size(); ++i)
      c.file_name(place_of("voiceOvers", n, i) + ".fileName", p.scenes[n].voice_overs[i].file_name, false);
}

void check_scene_edits(ProblemList& c, const Scene& scene, std::size_t n) {
  for (std::size_t i = 0; i < scene.slices.size() && !c.done(); ++i) {
    const Slice& s = scene.slices[i];
    const std::string place = place_of("slices", n, i);
    // A card is measured by its own duration, so the source range and time scale checks below are
    // skipped for it. The negated test also reports a NaN duration.
    if (s.cw_card) {
      if (!(s.cw_card->duration_ms > 0)) c.add(place + " is a title card of no length");
      continue;
    }
    if (!(s.source_start_ms >= 0))
      c.add(fmt::format("{} starts before the recording ({} ms)", place, s.source_start_ms));
    c.order(place, s.source_start_ms, s.source_end_ms, false);
    // time_scale multiplies length, so it is the inverse of speed and the limits swap: the fastest
    // speed gives the lowest scale. A top speed of 4, for example, would give a lower bound of
    // 0.25.
    if (!(s.time_scale >= 1 / fastest_clip_speed && s.time_scale <= 1 / slowest_clip_speed))
      c.add(fmt::format("{}.timeScale is {}; it must be from {} to {}", place, s.time_scale,
                        1 / fastest_clip_speed, 1 / slowest_clip_speed));
  }
  // Unlike slices, these items may start and end at the same time.
  auto ordered = [&](std::string_view list, const auto& items) {
    for (std::size_t i = 0; i < items.size() && !c.done(); ++i)
      c.order(place_of(list, n, i), items[i].source_start_ms, items[i].source_end_ms, true);
  };
  ordered("zooms", scene.zooms);
  ordered("layouts", scene.layouts);
  ordered("masks", scene.masks);
  // check_scene_lists sees just the lists that could be read; this reports the others, with the
  // reason.
  for (const ListProblem& problem : scene.unreadable_lists())
    c.add(fmt::format("scenes[{}].{} cannot be read: {}", n, problem.key, problem.error.to_string()));
}

}  // namespace

// A backslash separates folders on Windows, so a name holding one could mean a path there and a
// plain name elsewhere. It is refused on all platforms.
bool is_package_file_name(std::string_view name) {
  return is_plain_file_name(name) && name.find('\\') == std::string_view::npos;
}

bool is_package_asset_name(std::string_view name) {
  return is_package_relative_path(name) && name.find('\\') == std::string_view::npos;
}

// Stops at the first problem, so a bad project costs no more than the walk up to it. It covers
// what check_scene_times covers, not the scene's program lists.
std::optional<std::string> time_out_of_range(const Project& project) {
  std::vector<std::string> found;
  ProblemList c(found, true);
  for (std::size_t n = 0; n < project.scenes.size() && !c.done(); ++n)
    check_scene_times(c, project.scenes[n], n);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

// Each part of the shape is optional and an absent one is skipped, so a caller can ask with just
// the parts it knows. Size is tested before depth and depth before times, and the first bound
// passed is the one returned.
std::optional<OpenBoundProblem> open_bound_problem(const ProjectFileShape& shape) {
  using Bound = OpenBoundProblem::Bound;
  constexpr std::uintmax_t mb = std::uintmax_t{1} << 20;
  // The shown size is rounded up: 5 MB and one byte reads as 6 MB.
  if (shape.bytes && *shape.bytes > max_project_json_bytes)
    return OpenBoundProblem{Bound::Size, fmt::format("the project is {} MB; projects up to {} MB open",
                                                     *shape.bytes / mb + (*shape.bytes % mb != 0),
                                                     max_project_json_bytes / mb)};
  if (shape.depth && *shape.depth > json::max_depth)
    return OpenBoundProblem{Bound::Depth,
                            fmt::format("the project nests {} levels deep; projects up to {} levels open",
                                        *shape.depth, json::max_depth)};
  if (shape.project)
    if (auto problem = time_out_of_range(*shape.project))
      return OpenBoundProblem{Bound::Time, std::move(*problem)};
  return std::nullopt;
}

// Returns the places whose names were cleared, in the order they were checked. Absent and empty
// names are left alone and not listed.
std::vector<std::string> drop_unsafe_file_names(Project& project) {
  std::vector<std::string> dropped;
  // clear runs after a name was found and refused, so the callbacks may use the optional or object
  // that held it without testing again. name may dangle once clear has run and must not be read
  // after it.
  auto drop = [&](std::string place, const std::string* name, bool asset, auto&& clear) {
    if (!name || name->empty() || (asset ? is_package_asset_name(*name) : is_package_file_name(*name)))
      return;
    dropped.push_back(std::move(place));
    clear();
  };
  Background& background = project.config.styles.background;
  drop("config.styles.background.image", background_image(background), true,
       [&] { background.image.reset(); });
  drop("config.styles.background.unsplash.image", photo_image(background), false,
       [&] { background.unsplash->as_object().insert("image", json::Value()); });
  auto& audio = project.config.audio;
  drop("config.audio.backgroundAudioFileName",
       audio.background_audio_file_name ? &*audio.background_audio_file_name : nullptr, true,
       [&] { audio.background_audio_file_name.reset(); });
  auto& camera = project.config.camera;
  drop("config.camera.lut", camera.lut ? &*camera.lut : nullptr, true, [&] { camera.lut.reset(); });
  for (std::size_t n = 0; n < project.scenes.size(); ++n)
    for (std::size_t i = 0; i < project.scenes[n].voice_overs.size(); ++i) {
      VoiceOver& take = project.scenes[n].voice_overs[i];
      // This name is a plain string rather than an optional, so it is emptied; an empty name
      // passes the checks as no file.
      drop(place_of("voiceOvers", n, i) + ".fileName", &take.file_name, false,
           [&] { take.file_name.clear(); });
    }
  return dropped;
}

// Collects all problems rather than the first. Times and lists of all scenes come first, then file
// names, then edits, and new_edit_problem relies on this order when it picks which problem to
// return.
std::vector<std::string> edit_problems(const Project& project) {
  std::vector<std::string> found;
  ProblemList c(found, false);
  for (std::size_t n = 0; n < project.scenes.size(); ++n) {
    check_scene_times(c, project.scenes[n], n);
    check_scene_lists(c, project.scenes[n], n);
  }
  check_file_names(c, project);
  for (std::size_t n = 0; n < project.scenes.size(); ++n) check_scene_edits(c, project.scenes[n], n);
  return found;
}

// Lets a project that already had problems still be edited: a problem counts when the project
// before the edit did not have it. Messages are compared whole, with place and values, so changing
// a time of 9e15 ms to another one past the limit counts as new.
std::optional<std::string> new_edit_problem(const Project& before, const Project& edited) {
  std::vector<std::string> now = edit_problems(edited);
  // A clean result needs no comparison, which saves checking the earlier project.
  if (now.empty()) return std::nullopt;
  const std::vector<std::string> had = edit_problems(before);
  const std::unordered_set<std::string> known(had.begin(), had.end());
  for (std::string& problem : now)
    if (!known.contains(problem)) return std::move(problem);
  return std::nullopt;
}

}  // namespace cw::project
