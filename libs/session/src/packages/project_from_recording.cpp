/*
 * Turns a folder left by the recorder into a saved project package, and brings packages with the
 * foreign extension into the projects folder. Creation has a fixed order: an interrupted session
 * is rescued first because that rewrites the metadata read next, then the length is settled, a
 * package folder is claimed, the recording is moved in, and the project is built and saved.
 * Refusals before the claim need no undoing; after it, one shared failure path puts the recording
 * back and removes the package. Names are cleaned and claimed in separate steps, so two recordings
 * may share a title but not a folder.
 */
#include "cw/session/project_from_recording.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>

#include "cw/core/dates.hpp"
#include "cw/core/files.hpp"
#include "cw/core/unicode.hpp"
#include "cw/engine/auto_zooms.hpp"
#include "cw/engine/device_frames.hpp"
#include "cw/engine/input_log.hpp"
#include "cw/platform/folders.hpp"
#include "cw/project/checks.hpp"
#include "cw/project/files.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/recording_folder.hpp"
#include "cw/session/sources.hpp"
#include "cw/session/wallpapers.hpp"
#include "packages/folders.hpp"
#include "packages/project_from_recording_rescue.hpp"

namespace cw::session {
namespace {

namespace fs = std::filesystem;
using project::ProjectError;

// Counted in Unicode scalars; sanitize_file_name applies a separate byte limit after this one.
constexpr std::size_t max_name_chars = 100;
// Used twice: as the distance a chapter keeps from both ends of the recording, and as the least
// gap between two marker chapters.
constexpr double chapter_margin_ms = 1000;
constexpr double auto_zoom_level = 2.0;
// A name can be taken between the check and the mkdir or rename; try the next one.
constexpr int claim_attempts = 64;

// Characters are removed, not replaced, so "a/b.c" becomes "abc". Without slashes the result stays
// a single path component, and without dots it can be neither ".." nor a hidden name.
bool is_dropped(char32_t c) {
  switch (c) {
    case U'?':
    case U'/':
    case U'\\':
    case U'*':
    case U'"':
    case U'\'':
    case U'`':
    case U'.':
    case U'<':
    case U'>':
    case U'|':
      return true;
    default:
      // Control characters (NUL included) have no place in a file name.
      return c < 0x20 || (c >= 0x7f && c < 0xa0);
  }
}

// Claims a free <name>[ n].clipwright folder with a plain mkdir, so that it
// is ours alone even when another recording of the same name races for it.
project::ProjectResult<fs::path> claim_package_folder(const fs::path& projects, const std::string& name) {
  // Each round asks for a fresh name, since the one that lost the race now exists.
  for (int attempt = 0; attempt < claim_attempts; ++attempt) {
    fs::path candidate = project::unique_package_name(projects, name);
    if (::mkdir(candidate.c_str(), 0777) == 0) return candidate;
    // Only a taken name is worth another try; a refusal such as a missing permission would meet
    // the next name as well.
    if (errno != EEXIST) return std::unexpected(project::io_error(candidate, errno));
  }
  return std::unexpected(project::io_error(projects / name, EEXIST));
}

// The moment `marker_ms` of recording time lies at: within the session that
// was running then, so that pauses are not skipped over.
std::string marker_date(const std::vector<project::Session>& sessions, double marker_ms) {
  // With no sessions to place it in, the marker's own value is taken as the Unix time.
  double unix_ms = marker_ms;
  if (!sessions.empty()) {
    double start = 0;
    std::size_t i = 0;
    // Sessions of 5000 and 3000 ms and a marker at 6000: the loop stops with start 5000 at the
    // second session, and the date is that session's start plus 1000 ms. A marker at exactly 5000
    // also belongs to the second session. The last session is never stepped over, so a marker past
    // the end counts on from its start.
    while (i + 1 < sessions.size() && marker_ms >= start + sessions[i].duration_ms) {
      start += sessions[i].duration_ms;
      ++i;
    }
    unix_ms = sessions[i].unix_start_ms + (marker_ms - start);
  }
  // Far beyond any calendar the store reads back.
  if (!std::isfinite(unix_ms) || std::abs(unix_ms) > 8.0e15) return "";
  // The bound above keeps this value well inside 64 bits, so the cast below is defined.
  double whole_ms = std::floor(unix_ms);
  auto ms = static_cast<std::int64_t>(whole_ms);
  // Seconds round down for times before 1970 too, so that the milliseconds stay within 0 to 999.
  // For ms = -1 this gives second -1 and 999 ms; plain division would give second 0 and -1 ms.
  std::int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  auto millis = static_cast<int>(ms - seconds * 1000);
  std::string text = format_rfc3339(UtcTime{seconds, 0});  // "...:ssZ"
  // Takes off the "Z" so that the fraction can go in front of it.
  text.pop_back();
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", millis);
  return text + fraction;
}

// The first recorder of that type, or null. The pointer leads into `metadata` and lasts only as
// long as its recorder list is left alone.
const project::Recorder* recorder_of_type(const project::RecordingMetadata& metadata, std::string_view type) {
  for (const auto& recorder : metadata.recorders)
    if (recorder.type == type) return &recorder;
  return nullptr;
}

// The bounds stored with the first session win over the crop rectangle; the result is empty when
// neither is known.
std::optional<project::Rect> screen_rect(const project::Recorder& screen) {
  if (!screen.sessions.empty() && screen.sessions.front().bounds) return screen.sessions.front().bounds;
  return project::recording_crop_rect(screen);
}

// Zooms are an extra: missing input, missing sessions or an unreadable input log give an empty
// list, and the project is still created. `recording` must be the folder where the files lie at
// the time of the call.
std::vector<project::Zoom> automatic_zooms(const project::RecordingMetadata& metadata,
                                           const project::Recorder& screen, const fs::path& recording,
                                           const project::Config& config, double length_ms) {
  const project::Recorder* input = recorder_of_type(metadata, "input");
  if (!input || input->sessions.empty() || screen.sessions.empty()) return {};
  // A unit rectangle stands in when the screen's place is unknown, so that the log can still be
  // built.
  project::Rect bounds = screen_rect(screen).value_or(project::Rect{0, 0, 1, 1});
  auto built = recording_input_log(recording, *input, bounds, project::recording_bounds_moves(screen),
                                   config.cursor.remove_shake_treshold);
  if (!built) {
    spdlog::info("no automatic zooms: {}", project::to_string(built.error()));
    return {};
  }
  const engine::InputLog& log = *built;
  // A config that does not say counts as on.
  auto typing =
      config.zooms.cw_zoom_on_typing.value_or(true) ? engine::TypingZooms::on : engine::TypingZooms::off;
  return engine::auto_zooms(log, length_ms, auto_zoom_level, typing);
}

// The recording's length, the sum of its sessions': each the metadata's
// where it is one the program takes, else as long as the session's screen
// file plays (the metadata stays as it is). Fails naming the bound when the
// file tells no length, or when the whole is longer than the program takes.
project::ProjectResult<double> recorded_length(const project::RecordingMetadata& metadata,
                                               const fs::path& recording) {
  auto refuse = [&](std::string why) -> project::ProjectResult<double> {
    return std::unexpected(project::io_error_message(recording, std::move(why), EINVAL));
  };
  double total = 0;
  for (std::size_t i = 0; i < metadata.sessions.size(); ++i) {
    // Kept apart from `length` so that the messages can quote what the metadata said even when
    // another length is used.
    const double claimed = metadata.sessions[i].duration_ms;
    double length = claimed;
    if (!is_session_length(claimed)) {
      const std::string claim =
          fmt::format("sessions[{}].durationMs is {} ms, not a length the program takes (0 to {} ms)", i,
                      claimed, project::longest_time_ms);
      auto probed = screen_file_length(metadata, i, recording);
      if (!probed) return refuse(claim + ", and " + probed.error());
      spdlog::warn("{}: {}; the screen file's {} ms are taken", project::display_path(recording), claim,
                   *probed);
      length = *probed;
    }
    total += length;
  }
  // Sessions that each pass on their own can still add up to more than the limit.
  if (total > project::longest_time_ms)
    return refuse(fmt::format("the recording is {} ms long, past the longest time the program takes ({} ms)",
                              total, project::longest_time_ms));
  return total;
}

// Builds the project in memory only; saving is the caller's step. The recording must already be at
// `recording`, because the automatic zooms read its input log from there.
project::Project new_project(const project::RecordingMetadata& metadata,
                             const RecordingProjectOptions& options, const std::string& name,
                             const fs::path& recording, double length_ms) {
  project::Project p;
  p.version = std::string(project::current_project_version);
  p.id = project::new_id();
  p.name = name;
  p.created_at = UtcTime::now();
  p.updated_at = p.created_at;
  p.data.push_back("recordingFlags", json::Value(json::Array{}));

  project::Config& config = p.config;
  const project::Recorder* screen = metadata.screen_recorder();
  // Without a crop rectangle the picture gets no padding and square corners. This has to run
  // before the device frame block, which sets its own padding over the 0 written here.
  if (!screen || !project::recording_crop_rect(*screen)) {
    config.styles.screen_border_radius = 0;
    config.output.padding_ratio01 = 0;
  }
  config.styles.background.system_name = default_system_wallpaper().value_or(default_wallpaper_name());
  if (options.device_frame) {
    if (screen) {
      if (auto rect = screen_rect(*screen)) {
        // Comparing the longer side with the shorter makes the choice independent of orientation.
        // A 1170 x 2532 screen gives 2.16 and counts as a phone; 2048 x 2732 gives 1.33 and counts
        // as a tablet. The floor of 1 keeps a zero-sized side from dividing by zero.
        double longer = std::max(rect->width, rect->height);
        double shorter = std::max(std::min(rect->width, rect->height), 1.0);
        engine::DeviceKind kind =
            longer / shorter >= 1.6 ? engine::DeviceKind::phone : engine::DeviceKind::tablet;
        config.device.frame_key = engine::device_frame_key({kind, engine::DeviceColour::black});
        config.device.enable_mockup = true;
      }
    }
    // Applied even when no rectangle was found and therefore no frame was chosen.
    config.output.padding_ratio01 = 0.08;
    config.styles.screen_border_radius = 0;
  }

  project::Scene scene = project::new_recording_scene("Default", 0);
  project::Slice slice;
  slice.id = project::new_id();
  // One slice reaches to the end of the recording, so the new project starts out uncut.
  slice.source_end_ms = length_ms;
  scene.slices.push_back(std::move(slice));
  if (options.auto_zoom && screen)
    scene.zooms = automatic_zooms(metadata, *screen, recording, config, length_ms);
  if (auto chapters = chapters_from_markers(options.markers_ms, length_ms); !chapters.empty()) {
    // A new scene holds no stored list that could be kept, so replacing cannot fail.
    (void)scene.set_chapters(std::move(chapters), project::UnreadableList::Replace);
  }
  p.scenes.push_back(std::move(scene));
  return p;
}

// Every marker gets an entry here, even those too close to an end or to each other to become
// chapters. A marker whose time cannot be dated keeps an empty date.
std::vector<json::Value> recording_markers(const project::RecordingMetadata& metadata,
                                           const std::vector<double>& markers_ms) {
  std::vector<json::Value> markers;
  for (double m : markers_ms) {
    json::Object marker;
    marker.push_back("id", json::Value(project::new_id()));
    marker.push_back("date", json::Value(marker_date(metadata.sessions, m)));
    markers.emplace_back(std::move(marker));
  }
  return markers;
}

}  // namespace

// Without a home folder the projects folder is looked for under the current directory.
fs::path projects_dir() {
  return platform::home_folder().value_or(fs::path(".")) / std::string(projects_folder_name);
}

// The order matters: invalid bytes are repaired before the text is split into characters, and
// white space is trimmed after the drop, which can expose it at the ends. " Demo: 1/2. " becomes
// "Demo: 12", while "..." has nothing left and becomes "Recording". The byte limit comes after the
// character limit because 100 characters can take up to 400 bytes.
std::string sanitize_file_name(std::string_view name) {
  std::string valid = unicode::to_valid_utf8(name);
  std::string kept;
  std::string_view rest = valid;
  while (!rest.empty()) {
    char32_t c = unicode::pop_front(rest);
    if (!is_dropped(c)) unicode::append_utf8(kept, c);
  }
  std::string_view trimmed = unicode::trim_white_space(kept);
  if (trimmed.empty()) return "Recording";
  return std::string(
      unicode::first_bytes(unicode::first_scalars(trimmed, max_name_chars), project::max_name_bytes));
}

std::string default_wallpaper_name() {
  return "Neon/dracula.jpg";
}

// The number in the title comes from the list's size, so chapters must be pushed in time order for
// the titles to count upwards.
void push_chapter(std::vector<project::Chapter>& chapters, double source_ms) {
  project::Chapter chapter;
  chapter.id = project::new_id();
  chapter.title = "Chapter " + std::to_string(chapters.size() + 1);
  chapter.source_ms = source_ms;
  chapters.push_back(std::move(chapter));
}

// With a length of 10000 ms and markers at 500, 3000, 3400 and 9500, the first and last lie within
// 1000 ms of an end and 3400 is too close to 3000. What remains is "Chapter 1" at 0 and "Chapter
// 2" at 3000.
std::vector<project::Chapter> chapters_from_markers(const std::vector<double>& markers_ms, double length_ms) {
  std::vector<double> kept;
  for (double m : markers_ms)
    if (std::isfinite(m) && m >= chapter_margin_ms && m <= length_ms - chapter_margin_ms) kept.push_back(m);
  std::vector<project::Chapter> chapters;
  // No usable marker means no chapters at all, rather than a lone one at 0.
  if (kept.empty()) return chapters;
  // The gap test below compares neighbours, and markers may arrive in any order.
  std::ranges::sort(kept);
  push_chapter(chapters, 0);
  std::optional<double> last;
  for (double m : kept) {
    // The gap is measured from the last chapter made, not from the last marker seen: of 3000, 3900
    // and 4800 only 3900 is skipped.
    if (last && m - *last < chapter_margin_ms) continue;
    push_chapter(chapters, m);
    last = m;
  }
  return chapters;
}

// Tries a rename first and copies only across file systems. The source is removed after the copy
// has succeeded, so a failed copy leaves it whole. A source that cannot be removed is only logged,
// and the move still counts as done.
project::ProjectResult<void> move_dir(const fs::path& source, const fs::path& destination,
                                      const Progress& progress) {
  auto renamed = cw::rename_no_replace(source, destination);
  if (renamed) return {};
  // Only another file system calls for a copy; any other refusal (the
  // destination taken, no permission, no source) would fail the copy too.
  if (renamed.error().errno_value() != EXDEV)
    return std::unexpected(project::io_error(destination, renamed.error()));
  std::error_code ec;
  // The mkdir below makes only the last folder of the path, so its parents must be there first.
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return std::unexpected(project::io_error(destination.parent_path(), ec));
  // A plain mkdir: a folder already there is never merged into.
  if (::mkdir(destination.c_str(), 0777) != 0) return std::unexpected(project::io_error(destination, errno));
  if (auto copied = project::copy_package_tree(source, destination, progress); !copied) return copied;
  // Everything is at the destination; what is left of the source is a spare copy.
  if (auto removed = cw::remove_tree(source); !removed)
    spdlog::warn("moved {} but cannot remove it: {}", project::display_path(source),
                 removed.error().to_string());
  return {};
}

Result<project::ProjectPackage> create_project_from_recording(const fs::path& recording_folder,
                                                              const RecordingProjectOptions& options) {
  return create_project_from_recording(recording_folder, options, Progress{});
}

Result<project::ProjectPackage> create_project_from_recording(const fs::path& recording_folder,
                                                              const RecordingProjectOptions& options,
                                                              const Progress& progress) {
  // A recorder killed during a session left that session's segments but
  // neither its playlist nor its place in the metadata.
  if (auto rescued = detail::rescue_killed_session(recording_folder); !rescued)
    return std::unexpected(
        Error::project("keeping the session a crash interrupted", std::move(rescued.error())));
  // Read after the rescue, which may have just added a session to this metadata.
  auto metadata = project::read_recording_metadata(recording_folder);
  if (!metadata)
    return std::unexpected(Error::project("reading recording metadata", std::move(metadata.error())));
  auto recorded = recorded_length(*metadata, recording_folder);
  if (!recorded)
    return std::unexpected(Error::project("reading recording metadata", std::move(recorded.error())));
  const double recorded_ms = *recorded;
  // A total of 0 means that there are no sessions or only empty ones. Checking before the claim
  // below keeps such a recording from getting a package folder.
  if (!(recorded_ms > 0))
    return std::unexpected(Error::project(
        "reading recording metadata",
        project::io_error_message(recording_folder, "the recording holds no saved session", EINVAL)));

  std::error_code ec;
  fs::create_directories(options.projects_dir, ec);
  if (ec)
    return std::unexpected(Error::project("creating " + project::display_path(options.projects_dir),
                                          project::io_error(options.projects_dir, ec)));

  std::string name = sanitize_file_name(options.name);
  auto claimed = claim_package_folder(options.projects_dir, name);
  if (!claimed) return std::unexpected(Error::project(std::move(claimed.error())));
  const fs::path package = std::move(*claimed);

  fs::path recording = package / std::string(project::recording_folder_name);
  // Set only once the move has succeeded, so that `fail` does not try to bring back a recording
  // that never left.
  bool moved = false;
  // From here on a failure leaves nothing behind: the recording goes back to
  // where it was and the package folder is removed.
  auto fail = [&](Error error) -> Result<project::ProjectPackage> {
    if (moved) {
      // The recording must be out before the package is removed, or it would be deleted along with
      // it. When it cannot be put back, the package is therefore left in place.
      if (auto restored = move_dir(recording, recording_folder, Progress{}); !restored) {
        spdlog::error("cannot put the recording back to {} ({}); it stays in {}",
                      project::display_path(recording_folder), project::to_string(restored.error()),
                      project::display_path(package));
        return std::unexpected(std::move(error));
      }
    }
    // Already on the way out with an error: a folder that cannot go is only logged.
    if (auto removed = cw::remove_tree(package); !removed)
      spdlog::warn("cannot remove {}: {}", project::display_path(package), removed.error().to_string());
    return std::unexpected(std::move(error));
  };

  // The recording's own folder is not made here: move_dir refuses a destination that exists.
  for (const char* folder : {"data", "QuickLook", "assets"}) {
    fs::create_directories(package / folder, ec);
    if (ec) return fail(Error::project(project::io_error(package / folder, ec)));
  }
  if (auto ok = move_dir(recording_folder, recording, progress); !ok)
    return fail(Error::project("moving the recording into the package", std::move(ok.error())));
  moved = true;

  project::ProjectPackage result;
  // The project keeps the cleaned name itself, even when the folder had to take a numbered one.
  result.project = new_project(*metadata, options, name, recording, recorded_ms);
  result.folder = package;
  result.meta = project::PackageMeta::make_default();
  result.markers = recording_markers(*metadata, options.markers_ms);
  // Moved from last, because new_project and recording_markers above still read the metadata.
  result.recording_metadata = std::move(*metadata);
  // The caller's hook gets the filled package and can change it before anything of the project is
  // saved; its failure is undone like any other.
  if (options.before_first_save)
    if (auto changed = options.before_first_save(result); !changed) return fail(std::move(changed.error()));
  if (auto saved = project::save_project(result); !saved)
    return fail(Error::project(std::move(saved.error())));
  return result;
}

Result<fs::path> import_package(const fs::path& path, const Progress& progress) {
  return import_package(path, projects_dir(), progress);
}

// Three ways through: a path without the foreign extension is returned untouched, a project
// already directly in the projects folder is renamed in place, and anything else goes through the
// importer. The returned path is the one to open.
Result<fs::path> import_package(const fs::path& path, const fs::path& projects_folder,
                                const Progress& progress) {
  if (path.extension().string() != "." + std::string(foreign_package_extension)) return path;
  // The two paths are compared as written; links are not resolved.
  if (path.parent_path() == projects_folder && project::is_project_dir(path)) {
    std::string stem = unicode::to_valid_utf8(path.stem().string());
    if (stem.empty()) stem = "Recording";
    // Starts out as "taken" so that the loop runs its first round. Later rounds follow only while
    // the destination is still taken; any other error ends the loop and is reported.
    FileResult<void> renamed = std::unexpected(sys_error("rename", path, EEXIST));
    for (int attempt = 0; attempt < claim_attempts && detail::is_taken(renamed.error()); ++attempt) {
      fs::path destination = project::unique_package_name(projects_folder, stem);
      renamed = cw::rename_no_replace(path, destination);
      if (renamed) return destination;
    }
    return std::unexpected(Error::project("renaming " + project::display_path(path) + " to .clipwright",
                                          project::io_error(path, renamed.error().errno_value())));
  }
  auto imported = project::import_project_package(path, projects_folder, progress);
  if (!imported)
    return std::unexpected(
        Error::project("importing " + project::display_path(path), std::move(imported.error())));
  return *imported;
}

}  // namespace cw::session
