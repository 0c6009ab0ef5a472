/*
 * Appends one recorded project to the end of another. merge_recording_into_project() works on a
 * copy of the target package: it carries over voice-over takes, media files and the microphone
 * transcript, shifts the markers, merges the first scenes and only then replaces the target. Files
 * it writes are noted in a Journal first, whose destructor undoes them unless the join was
 * committed, so an early error return needs no cleanup of its own. Source times move by the first
 * recording's length, output times by the length of the target's edited timeline.
 */
#include "cw/project/join.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "cw/core/dates.hpp"
#include "cw/core/float_order.hpp"
#include "cw/core/log.hpp"
#include "cw/core/unicode.hpp"
#include "cw/project/audio_lanes.hpp"
#include "cw/project/files.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/overlay_tracks.hpp"
#include "cw/project/transcript_files.hpp"
#include "package_files.hpp"

namespace cw::project {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view voiceovers_folder = "voiceovers";
// Gaps of the camera this short get no layout of their own.
constexpr double min_camera_gap_ms = 1;

// Looks at the entry itself and not through a link, so a name held by a symbolic link counts as
// taken.
bool anything_at(const fs::path& path) {
  return entry_kind(path, Links::NoFollow) != EntryKind::None;
}

// The files and folders the join makes in the target, undone when it fails.
class Journal {
 public:
  Journal() = default;
  // Two copies of a journal would each try to undo the same changes.
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal() {
    if (committed_) return;
    if (auto undone = files_.rollback(); !undone)
      cw::log::error("join: cannot undo every change: {}", undone.error().to_string());
  }

  // The folder `relative` of the target package, made where it is missing
  // (never through a link); call before a file is written into it.
  ProjectResult<fs::path> folder(const fs::path& package, const fs::path& relative) {
    return detail::folders_inside(package, relative, &files_);
  }
  // Call before `path` is written. Fails, before anything is written, when
  // the file there cannot be kept.
  ProjectResult<void> before_write(const fs::path& path) {
    // Registering comes before writing because a rollback can only restore what was noted while
    // the old state was still there.
    if (auto ok = files_.replacing(path); !ok) return std::unexpected(io_error(ok.error()));
    return {};
  }

  void commit() {
    files_.commit();
    committed_ = true;
  }

 private:
  FileJournal files_;
  bool committed_ = false;
};

// The name of a copied take when `name` is taken: "<stem>-<n><.ext>".
std::string numbered_name(const fs::path& name, unsigned long long n) {
  // For "take.m4a" and 2 this gives "take-2.m4a". A stem that is not valid UTF-8 is replaced by
  // the whole name, and such an extension is dropped.
  std::string stem = name.stem().string();
  std::string extension = name.extension().string();  // with its dot
  if (!unicode::is_valid_utf8(stem)) stem = name.string();
  if (!unicode::is_valid_utf8(extension)) extension.clear();
  return stem + "-" + std::to_string(n) + extension;
}

// Copies one take and its transcript into the target and records the name it got. A name already
// in `renames` was copied earlier, so takes that share a file share one copy. A take whose file is
// missing, or is a link, is passed over without an error and gets no entry.
ProjectResult<void> carry_take_file(const fs::path& target_folder, const fs::path& added_folder,
                                    const std::string& name, TakeRenames& renames, Journal& journal) {
  if (renames.contains(name)) return {};
  if (!is_plain_file_name(name)) {
    cw::log::warn(
        "join: the added project's voice-over file \"{}\" is not a plain file name; it is not copied",
        unicode::to_valid_utf8(name));
    return {};
  }
  fs::path added_takes = added_folder / voiceovers_folder;
  fs::path source = added_takes / name;
  if (entry_kind(added_takes, Links::NoFollow) != EntryKind::Folder ||
      entry_kind(source, Links::NoFollow) != EntryKind::File)
    return {};

  auto takes = journal.folder(target_folder, voiceovers_folder);
  if (!takes) return std::unexpected(std::move(takes.error()));
  std::string new_name = name;
  // Each try starts again from the original name, so a taken "take.m4a" leads to "take-2.m4a" and
  // then "take-3.m4a", not to "take-2-3.m4a".
  for (unsigned long long n = 2; anything_at(*takes / new_name); ++n) new_name = numbered_name(name, n);
  fs::path dest = *takes / new_name;
  if (auto ok = journal.before_write(dest); !ok) return ok;
  if (auto ok = copy_package_file(source, dest); !ok) return ok;

  auto transcript = read_voice_over_transcript(added_folder, name);
  if (!transcript) return std::unexpected(std::move(transcript.error()));
  if (*transcript) {
    TranscriptFile& t = **transcript;
    t.location.type = "voice-over-file";  // so that it is stored as this take's transcript
    t.location.file_name = new_name;
    if (auto made = journal.folder(target_folder, "transcripts"); !made)
      return std::unexpected(std::move(made.error()));
    if (auto ok = journal.before_write(voice_over_transcript_path(target_folder, new_name)); !ok) return ok;
    if (auto written = write_transcript_file(target_folder, t); !written)
      return std::unexpected(std::move(written.error()));
  }
  // Entered even when the name did not change, because the entry also marks the file as done.
  // `new_name` is moved from here, so this has to stay the last use.
  renames.emplace(name, std::move(new_name));
  return {};
}

ProjectResult<void> carry_media_file(const fs::path& target_folder, const fs::path& added_folder,
                                     const MediaItem& item, Journal& journal) {
  if (!is_package_relative_path(item.path)) {
    cw::log::warn("join: the added project's media path \"{}\" leaves its folder; it is not copied",
                  unicode::to_valid_utf8(item.path));
    return {};
  }
  // Only the item's text was checked so far; this looks up the actual file, and an item without
  // one is no error.
  auto source = detail::real_file_inside(added_folder, item.path);
  if (!source) return {};
  auto folder = journal.folder(target_folder, fs::path(item.path).parent_path());
  if (!folder) return std::unexpected(std::move(folder.error()));
  fs::path dest = *folder / fs::path(item.path).filename();
  if (anything_at(dest)) return {};  // never overwritten
  if (auto ok = journal.before_write(dest); !ok) return ok;
  return copy_package_file(*source, dest);
}

ProjectResult<void> merge_microphone_transcript(const fs::path& target_folder, const fs::path& added_folder,
                                                double offset, Journal& journal) {
  auto added = read_transcript_file(microphone_transcript_path(added_folder, 0));
  if (!added) return std::unexpected(std::move(added.error()));
  if (!*added) return {};
  fs::path path = microphone_transcript_path(target_folder, 0);
  auto own = read_transcript_file(path);
  if (!own) return std::unexpected(std::move(own.error()));
  TranscriptFile merged =
      *own ? std::move(**own) : transcript_for_microphone_session(0, (*added)->generator, {});

  std::vector<TranscriptItem> items;
  for (auto& item : merged.transcript) {
    // The target's own text is cut at the point where the added recording begins. With an offset
    // of 10000, an item from 9500 to 10400 now ends at 10000, one starting at 10000 is dropped,
    // and an added item from 200 to 900 lands at 10200 to 10900.
    if (!(item.start_ms < offset)) continue;
    item.end_ms = std::min(item.end_ms, offset);
    items.push_back(std::move(item));
  }
  for (TranscriptItem item : (*added)->transcript) {
    item.start_ms += offset;
    item.end_ms += offset;
    items.push_back(std::move(item));
  }
  // Items were dropped and appended, so their stored indexes are rewritten to match their
  // positions, from 0 without gaps.
  for (std::size_t i = 0; i < items.size(); ++i) items[i].index = static_cast<std::uint32_t>(i);
  merged.transcript = std::move(items);
  // Stored back where it was read, whatever its location said.
  merged.location.type = "microphone-session";
  merged.location.session_index = 0;

  if (auto made = journal.folder(target_folder, "transcripts"); !made)
    return std::unexpected(std::move(made.error()));
  if (auto ok = journal.before_write(path); !ok) return ok;
  if (auto written = write_transcript_file(target_folder, merged); !written)
    return std::unexpected(std::move(written.error()));
  return {};
}

// Markers are raw JSON, so each part is changed only if it has the expected form: a date that
// cannot be shifted stays as it is, and an id is renewed only where one exists.
json::Value shifted_marker(json::Value marker, double shift_ms) {
  if (!marker.is_object()) return marker;
  json::Object& o = marker.as_object();
  if (json::Value* date = o.find("date"); date && date->is_string())
    if (auto moved = shifted_marker_date(date->as_string(), shift_ms)) *date = json::Value(std::move(*moved));
  if (json::Value* id = o.find("id")) *id = json::Value(new_id());
  return marker;
}

// Copies items with `id`, `source_start_ms` and `source_end_ms` behind those in `into`. Fresh ids
// keep them from clashing with the target's, as they would when a project is joined with a copy of
// itself.
template <typename T>
void append_shifted(std::vector<T>& into, const std::vector<T>& from, double shift_ms) {
  for (T item : from) {
    item.id = new_id();
    item.source_start_ms += shift_ms;
    item.source_end_ms += shift_ms;
    into.push_back(std::move(item));
  }
}

template <typename T>
void sort_by_source_start(std::vector<T>& items) {
  // A sort needs a strict weak ordering, which plain `<` does not give once a NaN is among the
  // values. Being stable, it leaves layouts with equal starts in their earlier order.
  std::stable_sort(items.begin(), items.end(),
                   [](const T& a, const T& b) { return total_less(a.source_start_ms, b.source_start_ms); });
}

// Fills the parts of a camera gap that no layout covers with "screen-only" layouts. For a gap from
// 0 to 10000 and a layout from 2000 to 4000, it adds 0 to 2000 and 4000 to 10000. Existing layouts
// are not changed, even where they overlap the gap.
void add_camera_gap_layouts(Scene& scene, const RecordingRange& gap) {
  std::vector<RecordingRange> covered;
  for (const auto& layout : scene.layouts)
    if (layout.source_end_ms > gap.start_ms && layout.source_start_ms < gap.end_ms)
      covered.push_back({layout.source_start_ms, layout.source_end_ms});
  std::stable_sort(covered.begin(), covered.end(), [](const RecordingRange& a, const RecordingRange& b) {
    return total_less(a.start_ms, b.start_ms);
  });
  std::vector<RecordingRange> gaps;
  double cursor = gap.start_ms;
  for (const auto& c : covered) {
    if (c.start_ms > cursor + min_camera_gap_ms) gaps.push_back({cursor, c.start_ms});
    // The maximum matters when a long layout contains a shorter one: the cursor must not move back
    // to the shorter one's end. A NaN end would make later comparisons false, so it is passed
    // over.
    if (!std::isnan(c.end_ms)) cursor = std::max(cursor, c.end_ms);
  }
  if (gap.end_ms > cursor + min_camera_gap_ms) gaps.push_back({cursor, gap.end_ms});
  for (const auto& g : gaps) scene.layouts.push_back(new_layout(g.start_ms, g.end_ms, "screen-only"));
}

}  // namespace

// Checks the path part by part: "media/a.png" is tested as "media" and then "a.png". A leading,
// doubled or trailing slash yields an empty part, which is tested like the others. Only the text
// is examined, not the disk.
bool is_package_relative_path(std::string_view path) {
  if (path.empty()) return false;
  for (;;) {
    std::size_t slash = path.find('/');
    if (!is_plain_file_name(path.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

std::optional<std::string> shifted_marker_date(std::string_view date, double shift_ms) {
  auto instant = parse_rfc3339(date);
  if (!instant || !std::isfinite(shift_ms)) return std::nullopt;
  // Whole milliseconds of the instant stay integers; the rest is rounded once.
  constexpr double max_shift_ms = 1e15;  // far beyond the years a date can hold
  // Besides being pointless, a larger shift could leave the range of long long, where the result
  // of llround is unspecified.
  if (std::abs(shift_ms) > max_shift_ms) return std::nullopt;
  double rest = static_cast<double>(instant->nanos) / 1e6 + shift_ms;
  long long ms = instant->unix_seconds * 1000 + std::llround(rest);
  constexpr long long first_ms = -62135596800000LL;  // 0001-01-01T00:00:00Z
  constexpr long long last_ms = 253402300799999LL;   // 9999-12-31T23:59:59.999Z
  if (ms < first_ms || ms > last_ms) return std::nullopt;
  long long seconds = ms / 1000;
  long long millis = ms % 1000;
  // Division truncates towards zero, so an instant before 1970 leaves a negative remainder. For ms
  // = -1 this turns 0 s and -1 ms into -1 s and 999 ms.
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::string text = format_rfc3339(UtcTime{seconds, 0});  // "...:ssZ"
  // Adding 1000 keeps the leading zeros: 7 ms becomes "1007" and then ".007", which goes in before
  // the final Z.
  std::string fraction = std::to_string(1000 + millis);    // "1mmm"
  fraction[0] = '.';
  text.insert(text.size() - 1, fraction);
  return text;
}

// Adds up how long the slices last in the output. A card counts with its own duration in place of
// its source range, and a negative or NaN length adds nothing. A slice from 1000 to 3000 with a
// time scale of 2 counts 4000; a scale that is not above zero counts as 1.
double scene_timeline_length_ms(const Scene& scene) {
  double total = 0;
  for (const auto& slice : scene.slices) {
    if (slice.cw_card) {
      if (slice.cw_card->duration_ms > 0) total += slice.cw_card->duration_ms;
      continue;
    }
    double source = slice.source_end_ms - slice.source_start_ms;
    if (!(source > 0)) continue;
    total += source * (slice.time_scale > 0 ? slice.time_scale : 1);
  }
  return total;
}

ProjectResult<void> copy_package_file(const fs::path& source, const fs::path& dest) {
  fs::path folder = dest.parent_path();
  std::error_code ec;
  // A destination without a folder part skips this step and leaves `ec` clear. Folders that
  // already exist are no error.
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) return std::unexpected(io_error(folder, ec));
  if (auto copied = copy_file_atomic(source, dest, Links::NoFollow); !copied)
    return std::unexpected(io_error(dest, copied.error()));
  return {};
}

// Appends the `added` scene to `target`. It may fail after some lists have already been changed,
// so callers should pass a scene they can throw away, as merge_recording_into_project() does with
// its copy.
ProjectResult<void> merge_appended_scene(Scene& target, const Scene& added, const AppendedRecording& appended,
                                         const TakeRenames& renames) {
  // Every list is read before anything changes: one that does not read
  // fails the merge instead of losing its items.
  constexpr unsigned used = SceneLists::tracks_list | SceneLists::media_list | SceneLists::audio_clips_list;
  auto own = target.read_lists(used);
  if (!own) return std::unexpected(std::move(own.error()));
  auto theirs = added.read_lists(used);
  if (!theirs) return std::unexpected(std::move(theirs.error()));
  const double shift = appended.first_duration_ms;
  // Measured before the added slices go in, or it would include them. If 10000 ms were recorded
  // and edited down to 8000, an added clip at source 500 and output 500 moves to source 10500 and
  // output 8500.
  const double timeline_end = scene_timeline_length_ms(target);

  std::vector<Slice> slices = added.slices;
  // A scene without slices stands for its whole recording. It gets one explicit slice, as
  // otherwise nothing of it would follow the target's slices.
  if (slices.empty()) {
    Slice whole;
    whole.id = new_id();
    whole.time_scale = 1;
    whole.source_start_ms = 0;
    whole.source_end_ms = appended.second_duration_ms;
    slices.push_back(std::move(whole));
  }

  auto& own_clips = own->audio_clips;
  auto& added_clips = theirs->audio_clips;
  // Audio clips are either listed separately or implied by the slices. As soon as one side lists
  // them, the other side's are derived from its slices so that both end up in one list; when
  // neither does, nothing is stored. The target's are derived here, before the added slices are
  // appended below.
  if (own_clips || added_clips) {
    std::vector<AudioClipTrack> tracks;
    if (appended.has_microphone) tracks.push_back(AudioClipTrack::Microphone);
    if (appended.has_system_audio) tracks.push_back(AudioClipTrack::SystemAudio);
    std::vector<AudioClip> clips = own_clips ? std::move(*own_clips) : detach_audio_clips(target, tracks);
    for (AudioClip clip : added_clips ? std::move(*added_clips) : detach_audio_clips(slices, tracks)) {
      clip.id = new_id();
      clip.output_start_ms += timeline_end;
      clip.source_start_ms += shift;
      clip.source_end_ms += shift;
      clips.push_back(std::move(clip));
    }
    if (auto ok = target.set_audio_clips(std::move(clips), UnreadableList::Replace); !ok) return ok;
  }

  append_shifted(target.slices, slices, shift);
  append_shifted(target.zooms, added.zooms, shift);
  append_shifted(target.layouts, added.layouts, shift);
  append_shifted(target.masks, added.masks, shift);

  for (VoiceOver take : added.voice_overs) {
    take.id = new_id();
    take.source_start_ms += shift;
    // Names are looked up as the added project spelled them, for the take's file and for the
    // original it was made from. A file that was not copied has no entry and keeps its name.
    if (auto it = renames.find(take.file_name); it != renames.end()) take.file_name = it->second;
    if (json::Value* original = take.source.get("cwOriginal"); original && original->is_string())
      if (auto it = renames.find(original->as_string()); it != renames.end())
        *original = json::Value(it->second);
    target.voice_overs.push_back(std::move(take));
  }

  // Runs after both sets of layouts are in place and shifted, so the gaps must be given in the
  // joined source time, and a layout from either scene counts as cover.
  for (const auto& gap : appended.camera_gaps) add_camera_gap_layouts(target, gap);
  if (target.layouts.size() >= 2) sort_by_source_start(target.layouts);

  std::vector<Track> tracks = std::move(own->tracks);
  for (Track track : theirs->tracks) {
    for (Clip& clip : track.clips) {
      clip.id = new_id();
      clip.output_start_ms += timeline_end;
      if (clip.link) clip.link->source_ms += shift;
    }
    // Clips of text and overlay tracks are placed one by one among the target's tracks; any other
    // track is taken over whole with a new id.
    if (is_text_track(track) || is_overlay_track(track)) {
      for (Clip& clip : track.clips) add_clip_to_tracks(tracks, std::move(clip));
    } else {
      track.id = new_id();
      tracks.push_back(std::move(track));
    }
  }
  if (auto ok = target.set_tracks(std::move(tracks), UnreadableList::Replace); !ok) return ok;

  std::vector<MediaItem> media = std::move(own->media);
  // An item whose id the target already lists is dropped and the target's entry stands, so the
  // media ids that clips refer to are left unchanged.
  for (const MediaItem& item : theirs->media)
    if (std::none_of(media.begin(), media.end(), [&](const MediaItem& m) { return m.id == item.id; }))
      media.push_back(item);
  return target.set_media(std::move(media), UnreadableList::Replace);
}

ProjectResult<void> merge_recording_into_project(ProjectPackage& target, const ProjectPackage& added,
                                                 const AppendedRecording& appended) {
  // With no scene on either side there is nothing to join, and this counts as success with the
  // target untouched.
  if (target.project.scenes.empty() || added.project.scenes.empty()) return {};
  // Changes go to a copy, so that a failed join leaves the caller's package as it was.
  ProjectPackage work = target;
  Journal journal;
  const Scene& added_scene = added.project.scenes.front();
  // The added media list is read before any file is copied.
  auto added_media = added_scene.read_lists(SceneLists::media_list);
  if (!added_media) return std::unexpected(std::move(added_media.error()));

  TakeRenames renames;
  // The file in use and its original are both carried over; `renames` collects the new names that
  // the scene merge needs, so this must come first.
  for (const VoiceOver& take : added_scene.voice_overs)
    for (const std::string& name : {take.file_name, take.original_file()})
      if (auto ok = carry_take_file(work.folder, added.folder, name, renames, journal); !ok) return ok;

  for (const MediaItem& item : added_media->media)
    if (auto ok = carry_media_file(work.folder, added.folder, item, journal); !ok) return ok;

  if (appended.microphone_offset_ms)
    if (auto ok =
            merge_microphone_transcript(work.folder, added.folder, *appended.microphone_offset_ms, journal);
        !ok)
      return ok;

  for (const json::Value& marker : added.markers)
    work.markers.push_back(shifted_marker(marker, appended.date_shift_ms));

  if (auto ok = merge_appended_scene(work.project.scenes.front(), added_scene, appended, renames); !ok)
    return ok;

  if (appended.layout_changed) work.project.config.crop.rect01 = Rect{0, 0, 1, 1};

  // Nothing here writes to the recording folder, so it has to hold the joined recording before the
  // call. The metadata is read afresh from there and replaces the target's, and a failed read
  // still undoes the join.
  auto metadata = read_recording_metadata(work.folder / recording_folder_name);
  if (!metadata) return std::unexpected(std::move(metadata.error()));
  work.recording_metadata = std::move(*metadata);

  // Nothing after this point returns an error. Any step that can fail belongs above this line, as
  // files are no longer undone once the journal is committed.
  journal.commit();
  target = std::move(work);
  return {};
}

}  // namespace cw::project
