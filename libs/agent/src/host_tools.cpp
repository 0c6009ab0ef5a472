/*
 * Carries out the tools that depend on the host program, such as searches, downloads, presets,
 * imports and views of the recording. They share one path: read the arguments, get the host with
 * require_host, pass the host's answer through checked, and only then touch the project. A failed
 * or stopped host call thus leaves the project unchanged. Transcribing and exporting are not run
 * here but queued in the context's editor_requests. Wherever an answer is both stored and
 * described, the description is taken from it before it is moved.
 */
#include "host_tools.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "cw/agent/tool_args.hpp"
#include "cw/agent/tool_host.hpp"
#include "cw/agent/tool_values.hpp"
#include "cw/agent/transcript_tools.hpp"
#include "cw/core/unicode.hpp"
#include "cw/engine/timeline.hpp"

namespace cw::agent {

// One label per time, in the order given; view_frames relies on that to match labels with images.
std::vector<std::string> frame_time_labels(std::span<const double> times_ms) {
  std::vector<std::string> labels;
  labels.reserve(times_ms.size());
  for (double t : times_ms) labels.push_back(format_time_ms(t));
  return labels;
}

namespace host_tools {
namespace {

ToolResult error(std::string text) {
  return std::unexpected(std::move(text));
}

// A host call the user's Stop ended answers "cancelled", whatever it gave.
template <typename T>
HostResult<T> checked(const ToolContext& context, HostResult<T> result) {
  // The host call is an argument of this function, so it has already run by now. Even a good
  // result is dropped after a stop, which keeps the callers from writing it to the project.
  if (context.stop.stop_requested()) return std::unexpected(std::string("cancelled"));
  return result;
}

// Null stands for a missing key as well as for a value of another type, so callers treat both as
// not given. The pointer leads into `input`.
const std::string* text_arg(const json::Value& input, std::string_view key) {
  const json::Value* v = input.get(key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

std::string in_quotes(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

// A host answer that is not a list counts as 0 in the summary, yet is still handed on as it came.
std::size_t count_of(const json::Value& list) {
  return list.is_array() ? list.as_array().size() : 0;
}

// Returns a copy, which stays usable after `v` is moved from. A missing member gives null, so a
// key such as "credit" is present in the result either way.
json::Value member_or_null(const json::Value& v, std::string_view key) {
  const json::Value* m = v.is_object() ? v.get(key) : nullptr;
  return m != nullptr ? *m : json::Value();
}

// A file name the host gives is stored in the project and later opened in
// its assets folder: only one plain path component is accepted.
bool plain_file_name(std::string_view name) {
  // The length 3 is spelled out because the set ends in a NUL, which a view made from the bare
  // literal would leave out. "song.mp3" passes, while "a/song.mp3" and ".." do not.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// A search of `site` for `query` (the empty text when not given): the host's
// list under `key`, counted in the summary.
template <typename Search>
ToolResult run_search(ToolContext& context, const json::Value& input, const char* key, const char* site,
                      Search search) {
  const std::string* given = text_arg(input, "query");
  const std::string query = given != nullptr ? *given : std::string();
  auto host = require_host(context);
  if (!host) return error(std::move(host.error()));
  auto found = checked(context, search(host->get(), query));
  if (!found) return error(std::move(found.error()));
  // Counted before the list is moved into the result.
  const std::size_t n = count_of(*found);
  // `key` serves twice, as the name of the list in the result and as the noun in the summary, as
  // in "3 tracks".
  std::string summary = std::string("Searched ") + site + " for " + in_quotes(query) + " (" +
                        std::to_string(n) + " " + key + ")";
  return ToolOutcome::unchanged(json::Object{{key, std::move(*found)}}, std::move(summary));
}

}  // namespace

// Only queues a request. The host is not called, but its absence is reported at once instead of
// after a promise that transcribing has started.
ToolResult transcribe(ToolContext& context, const json::Value& input) {
  if (auto host = require_host(context); !host) return error(std::move(host.error()));
  std::optional<std::string> language;
  if (const std::string* given = text_arg(input, "language")) {
    // A blank language is the same as none, and the request then carries no language at all.
    const auto trimmed = unicode::trim_white_space(*given);
    if (!trimmed.empty()) language = std::string(trimmed);
  }
  context.editor_requests.emplace_back(Transcribe{std::move(language)});
  return ToolOutcome::unchanged(
      json::Object{
          {"started", true},
          {"note", "Transcribing runs in the background; the transcript is not available in this turn."}},
      "Started transcribing");
}

ToolResult open_export(ToolContext& context, const json::Value&) {
  if (auto host = require_host(context); !host) return error(std::move(host.error()));
  // Queued like a transcription: the dialog is not opened from within this call.
  context.editor_requests.emplace_back(OpenExport{});
  return ToolOutcome::unchanged(json::Object{{"ok", true}}, "Opened the export dialog");
}

ToolResult apply_preset(ToolContext& context, const json::Value& input) {
  const std::string* name = text_arg(input, "name");
  if (name == nullptr) return error("`name` is required");
  auto host = require_host(context);
  if (!host) return error(std::move(host.error()));
  // The host works on a copy, since it may fail or be stopped after changing part of it. The
  // project is replaced in one step, once the call has succeeded.
  project::Project copy = context.project;
  if (auto ok = checked(context, host->get().apply_preset(*name, copy)); !ok)
    return error(std::move(ok.error()));
  context.project = std::move(copy);
  return ToolOutcome::changed(json::Object{{"ok", true}}, "Applied preset " + *name);
}

ToolResult search_photos(ToolContext& context, const json::Value& input) {
  return run_search(context, input, "photos", "Unsplash",
                    [](ToolHost& host, const std::string& query) { return host.search_photos(query); });
}

ToolResult use_photo(ToolContext& context, const json::Value& input) {
  const std::string* id = text_arg(input, "id");
  if (id == nullptr) return error("`id` is required");
  auto host = require_host(context);
  if (!host) return error(std::move(host.error()));
  auto photo = checked(context, host->get().use_photo(*id));
  if (!photo) return error(std::move(photo.error()));
  // Credit and author are copied out first, because the photo is moved into the background
  // settings below.
  json::Value credit = member_or_null(*photo, "credit");
  const json::Value author = member_or_null(*photo, "author");
  const std::string by = author.is_string() ? author.as_string() : std::string("Unsplash");
  auto& background = context.project.config.styles.background;
  background.type = "unsplash";
  background.unsplash = std::move(*photo);
  return ToolOutcome::changed(json::Object{{"ok", true}, {"credit", std::move(credit)}},
                              "Background: photo by " + by);
}

ToolResult search_music(ToolContext& context, const json::Value& input) {
  const json::Value* flag = input.get("instrumental");
  // Instrumental music is the default. Only the JSON value false turns it off; the text "false"
  // counts as not given.
  const bool instrumental = flag != nullptr && flag->is_bool() ? flag->as_bool() : true;
  return run_search(context, input, "tracks", "Jamendo",
                    [instrumental](ToolHost& host, const std::string& query) {
                      return host.search_music(query, instrumental);
                    });
}

ToolResult use_music(ToolContext& context, const json::Value& input) {
  const std::string* id = text_arg(input, "id");
  if (id == nullptr) return error("`id` is required");
  auto host = require_host(context);
  if (!host) return error(std::move(host.error()));
  auto music = checked(context, host->get().use_music(*id));
  if (!music) return error(std::move(music.error()));
  const json::Value file = member_or_null(*music, "fileName");
  // Tested before the name reaches set_music, so a download without a usable name changes no
  // setting.
  if (!file.is_string() || !plain_file_name(file.as_string())) return error("the download gave no file");
  // The track is set through the same item tool the model can call, so its rules apply to the
  // volume too, which is passed on unread.
  json::Object set{{"track", file}};
  if (const json::Value* volume = input.get("volume")) set.push_back("volume", *volume);
  auto set_music = run_item_tool(context, "set_music", json::Value(std::move(set)));
  // Two layers of result: the outer one is empty if no tool of that name took the call, the inner
  // one holds the error of the tool itself.
  if (!set_music) return error("no music setting");
  if (!*set_music) return error(std::move(set_music->error()));
  const json::Value name = member_or_null(*music, "name");
  const json::Value artist = member_or_null(*music, "artist");
  // Title and artist are named only when both are texts; otherwise the file name has to do.
  const std::string label = name.is_string() && artist.is_string()
                                ? in_quotes(name.as_string()) + " by " + artist.as_string()
                                : file.as_string();
  return ToolOutcome::changed(
      json::Object{{"ok", true}, {"track", file}, {"credit", member_or_null(*music, "credit")}},
      "Music: " + label);
}

ToolResult favorite_music(ToolContext& context, const json::Value& input) {
  const json::Value* flag = input.get("favorite");
  const bool favorite = flag != nullptr && flag->is_bool() ? flag->as_bool() : true;
  std::string track;
  // The track is the one named, or else the background music now set in the project. A blank name
  // counts as none.
  if (const std::string* given = text_arg(input, "track");
      given != nullptr && !unicode::trim_white_space(*given).empty()) {
    track = std::string(unicode::trim_white_space(*given));
  } else if (const auto& playing = context.project.config.audio.background_audio_file_name) {
    track = *playing;
  } else {
    return error("no background music is playing: name the track");
  }
  auto host = require_host(context);
  if (!host) return error(std::move(host.error()));
  auto v = checked(context, host->get().favorite_music(track, favorite));
  if (!v) return error(std::move(v.error()));
  const json::Value given_name = member_or_null(*v, "name");
  const std::string name = given_name.is_string() ? given_name.as_string() : track;
  std::string summary = favorite ? "Added " + in_quotes(name) + " to favorites"
                                 : "Removed " + in_quotes(name) + " from favorites";
  // Favorites are kept by the host, not in the project, so there is no project change to report.
  return ToolOutcome::unchanged(json::Object{{"ok", true}, {"name", name}, {"favorite", favorite}},
                                std::move(summary));
}

ToolResult import_file(ToolContext& context, const json::Value& input) {
  const std::string* path = text_arg(input, "path");
  if (path == nullptr) return error("`path` is required");
  const std::string* use_as = text_arg(input, "use_as");
  if (use_as == nullptr) return error("`use_as` is required");
  // The final else below relies on this list: whatever is neither background nor music is taken
  // for camera_look. A new use has to be added in both places.
  if (*use_as != "background" && *use_as != "music" && *use_as != "camera_look") {
    return error("unknown use_as " + *use_as);
  }
  // The trimmed form serves to recognize a link and to download it. A local path goes to the host
  // as given, because spaces can be part of a file name.
  const std::string_view trimmed = unicode::trim_white_space(*path);
  const bool https = trimmed.starts_with("https://");
  const bool link = https || trimmed.starts_with("http://");
  // Comes before the https test, so an http link for a background is told that links are for music
  // and not merely asked for https.
  if (link && *use_as != "music") {
    return error("only music can be imported from a link; for a background photo use search_photos");
  }
  if (link && !https) return error("only https links can be downloaded");
  auto host = require_host(context);
  if (!host) return error(std::move(host.error()));
  // The link goes out trimmed: with its white space the downloader could not read it.
  auto file = checked(
      context, link ? host->get().import_music_link(trimmed) : host->get().import_file_as(*path, *use_as));
  if (!file) return error(std::move(file.error()));
  // The last check before the settings change; all three uses below store this name.
  if (!plain_file_name(*file)) return error("the import gave no file");
  auto& config = context.project.config;
  if (*use_as == "background") {
    config.styles.background.type = "image";
    config.styles.background.image = json::Value(*file);
  } else if (*use_as == "music") {
    config.audio.background_audio_file_name = *file;
    // Imported music should be heard at once, so muting is lifted and a volume under 0.2 is raised
    // to 0.3: 0.05 becomes 0.3, while 0.2 stays.
    config.audio.mute_background_audio = false;
    if (config.audio.background_audio_volume < 0.2) config.audio.background_audio_volume = 0.3;
  } else {
    config.camera.lut = *file;
  }
  return ToolOutcome::changed(json::Object{{"fileName", *file}}, "Imported " + *file);
}

ToolResult get_motion(ToolContext& context, const json::Value& input) {
  auto start = arg_number(input, "start_ms");
  if (!start) return error(std::move(start.error()));
  auto end = arg_number(input, "end_ms");
  if (!end) return error(std::move(end.error()));
  // The host's sections are measured without regard to the edit, so the segments are needed to
  // place them on the timeline.
  const auto segments = engine::build_timeline_segments(context.project.scenes.front().slices);
  auto host = require_host(context);
  if (!host) return error(std::move(host.error()));
  auto sections = checked(context, host->get().motion());
  if (!sections) return error(std::move(sections.error()));
  // Without arguments the range runs from 0 without an end, which covers the whole video.
  auto rows = collect_motion_sections(segments, *sections, start->value_or(0.0),
                                      end->value_or(std::numeric_limits<double>::infinity()));
  const std::size_t n = rows.size();
  return ToolOutcome::unchanged(json::Object{{"sections", std::move(rows)}},
                                "Measured motion (" + std::to_string(n) + " sections)");
}

ToolResult view_frames(ToolContext& context, const json::Value& input) {
  const json::Value* at = input.get("at_ms");
  std::vector<double> times;
  // An `at_ms` that is not a list leaves `times` empty and gets the same error as an empty list.
  if (at != nullptr && at->is_array()) times = numbers_from_values(at->as_array());
  if (times.empty()) return error("`at_ms` needs at least one time");
  // Each frame is an image in the model's context: the catalogue's limit holds.
  if (times.size() > 8) return error("`at_ms` takes at most 8 times");
  const auto segments = engine::build_timeline_segments(context.project.scenes.front().slices);
  const double length = engine::timeline_length_ms(segments);
  std::vector<double> source_times;
  for (double t : times) {
    // One time that cannot be placed fails the whole call before the host is asked, so no frame is
    // left out silently and the pairing with the labels holds.
    auto s = next_frame_source_time(json::Value(t), segments, length);
    if (!s) return error(std::move(s.error()));
    source_times.push_back(*s);
  }
  auto host = require_host(context);
  if (!host) return error(std::move(host.error()));
  auto images = checked(context, host->get().frame_at(source_times));
  if (!images) return error(std::move(images.error()));
  json::Array labels;
  // The labels show the timeline times the model asked for, not the source times sent to the host.
  for (auto& label : frame_time_labels(times)) labels.push_back(std::move(label));
  ToolOutcome out = ToolOutcome::unchanged(
      json::Object{{"frames", std::move(labels)}, {"note", "The images follow, in the same order."}},
      "Looked at " + std::to_string(images->size()) + " frames");
  // Moved only now, as the summary above still needs the number of images.
  out.images = std::move(*images);
  return out;
}

}  // namespace host_tools
}  // namespace cw::agent
