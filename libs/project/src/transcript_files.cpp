/*
 * Builds transcripts for microphone sessions and voice-over takes, and reads and writes them as
 * JSON files in the project's transcripts folder. The file name follows from the location: the
 * session number, or the take's name without folder and ending. Reading tells a transcript that is
 * not there (an empty result) from one that cannot be read or parsed (an error). Writing checks
 * and converts the numbers before it touches the folder, then replaces the file atomically and
 * syncs the folder.
 */
#include "cw/project/transcript_files.hpp"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "cw/core/log.hpp"
#include "cw/core/records.hpp"
#include "cw/project/envelope.hpp"
#include "cw/project/files.hpp"
#include "cw/project/numbers.hpp"

namespace cw::project {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view transcripts_folder = "transcripts";
// Written into the location by transcript_for_voice_over and compared in write_transcript_file to
// choose the path, so stored files depend on its spelling.
constexpr std::string_view voice_over_type = "voice-over-file";

TranscriptFile new_transcript(Location location, Generator generator, std::vector<TranscriptItem> items) {
  TranscriptFile file;
  file.location = std::move(location);
  file.generated_at = UtcTime::now();
  file.generator = std::move(generator);
  file.transcript = std::move(items);
  return file;
}

// The last component of a take's file name: trailing separators do not
// count; none for an empty name, a root, or a name ending in "..".
std::optional<std::string_view> last_component(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  // Nothing is left after the trailing slashes: the name was empty or a root.
  if (name.empty()) return std::nullopt;
  std::size_t slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last == "..") return std::nullopt;
  // "." components are skipped, as a path reads them.
  if (last == ".") return last_component(name.substr(0, slash == std::string_view::npos ? 0 : slash));
  // "takes/intro.wav/" gives "intro.wav", and "takes/./" gives "takes" by way of the skipped ".".
  return last;
}

// "takes/intro.final.wav" gives "intro.final". A name with no usable last component is taken whole
// instead, so "a/.." becomes "a_..".
std::string voice_over_stem(std::string_view file_name) {
  auto last = last_component(file_name);
  std::string stem;
  if (!last) {
    stem = file_name;
  } else {
    std::size_t dot = last->rfind('.');
    // A dot in first place starts the name and is no ending: ".take" stays ".take".
    stem = dot == std::string_view::npos || dot == 0 ? *last : last->substr(0, dot);
  }
  // Keeps the stem a single path component. A slash can only be left over from the whole-name
  // case, but a zero byte can come from either.
  for (char& c : stem)
    if (c == '/' || c == '\0') c = '_';
  return stem;
}

}  // namespace

TranscriptFile transcript_for_microphone_session(std::uint32_t session_index, Generator generator,
                                                 std::vector<TranscriptItem> items) {
  Location location;
  location.type = "microphone-session";
  location.session_index = session_index;
  return new_transcript(std::move(location), std::move(generator), std::move(items));
}

TranscriptFile transcript_for_voice_over(std::string_view file_name, Generator generator,
                                         std::vector<TranscriptItem> items) {
  Location location;
  location.type = std::string(voice_over_type);
  location.file_name = std::string(file_name);
  return new_transcript(std::move(location), std::move(generator), std::move(items));
}

// Session 2 gives transcripts/microphone-session-2.json.
fs::path microphone_transcript_path(const fs::path& project_folder, std::uint32_t session_index) {
  return project_folder / transcripts_folder /
         ("microphone-session-" + std::to_string(session_index) + ".json");
}

fs::path voice_over_transcript_path(const fs::path& project_folder, std::string_view file_name) {
  return project_folder / transcripts_folder / ("voice-over-" + voice_over_stem(file_name) + ".json");
}

ProjectResult<std::optional<TranscriptFile>> read_transcript_file(const fs::path& path) {
  // Neither the file nor its folder is reached through a link, and only a
  // regular file is read (a named pipe would never end).
  EntryKind folder_kind = entry_kind(path.parent_path(), Links::NoFollow);
  EntryKind kind = entry_kind(path, Links::NoFollow);
  if (folder_kind != EntryKind::Folder || kind != EntryKind::File) {
    // An entry that is simply missing gives an empty result without a warning; only a link or a
    // special file is worth telling.
    if (folder_kind == EntryKind::Link || kind == EntryKind::Link || kind == EntryKind::Other)
      cw::log::warn("transcript {} is not a regular file of the package; it is not read", display_path(path));
    return std::nullopt;
  }
  auto text = read_text_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  // Only the envelope's `json` part is used here; its meta is dropped.
  auto envelope = Envelope::from_json(*text);
  if (!envelope) return std::unexpected(json_error(path, std::move(envelope.error())));
  auto transcript = TranscriptFile::deserialize(std::move(envelope->json));
  if (!transcript) return std::unexpected(json_error(path, std::move(transcript.error())));
  return std::optional(std::move(*transcript));
}

ProjectResult<std::optional<TranscriptFile>> read_voice_over_transcript(const fs::path& project_folder,
                                                                        std::string_view file_name) {
  return read_transcript_file(voice_over_transcript_path(project_folder, file_name));
}

ProjectResult<fs::path> write_transcript_file(const fs::path& project_folder,
                                              const TranscriptFile& transcript) {
  const Location& location = transcript.location;
  fs::path folder = project_folder / transcripts_folder;
  fs::path path;
  if (location.type == voice_over_type) {
    // Without its take's name a voice-over transcript has no file of its own;
    // the microphone transcript's place is not it.
    if (!location.file_name)
      return std::unexpected(io_error_message(
          folder, "a voice-over transcript without the take's file name cannot be stored", EINVAL));
    path = voice_over_transcript_path(project_folder, *location.file_name);
  } else {
    // Any type other than the voice-over one lands here, and a missing session index counts as
    // session 0.
    path = microphone_transcript_path(project_folder, location.session_index.value_or(0));
  }

  json::Value value = json::serialize(transcript);
  // Comes before the folder is opened, so a transcript refused for its numbers leaves the disk
  // untouched.
  if (!all_finite(value))
    return std::unexpected(
        ProjectError(ProjectError::SuperJson{"the transcript holds a number that is not finite"}));
  // A time of 1500.0 is written as 1500.
  integerize_whole_floats(value);

  // A transcripts/ that is a link would have the file written outside the package.
  auto transcripts = package_subfolder(project_folder, transcripts_folder, true);
  if (!transcripts) return std::unexpected(std::move(transcripts.error()));

  Meta meta;
  // The date mark is added only when there is a date to mark. `at` points into `value`, so this
  // has to happen before `value` is moved into the envelope.
  if (const json::Value* at = value.get("generatedAt"); at && !at->is_null())
    meta.values.push_back("generatedAt", date_mark());
  Envelope envelope{std::move(value), std::nullopt};
  if (!meta.values.empty()) envelope.meta = std::move(meta);

  // Writes by file name relative to the folder just opened, not by the full path, so the folder
  // that was checked is the one written to.
  if (auto ok = transcripts->write_file_atomic(path.filename().native(), Envelope::to_pretty_json(envelope));
      !ok)
    return std::unexpected(io_error(ok.error()));
  // A failure here is reported although the new file is already in place.
  if (auto ok = transcripts->sync(); !ok) return std::unexpected(io_error(ok.error()));
  return path;
}

}  // namespace cw::project
