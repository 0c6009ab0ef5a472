// add_narration reads a script aloud into a new take; update_narration reads
// a narration take again. The editor's host does the reading and writes the
// file; the tools change their copy only once it is there.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "cw/agent/narration_voices.hpp"
#include "cw/agent/tool_host.hpp"
#include "cw/core/unicode.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/project/files.hpp"
#include "item_tools.hpp"

namespace cw::agent::items {
namespace {

// The voice, language and speed of one reading.
struct Reading {
  std::string voice;
  // Empty stands for English, which is how `narration_result` reports it.
  std::optional<std::string> language;
  double speed = 1;
};

// A missing key, a null and a value of another type all count as not given, so callers need only
// test for a value.
std::optional<std::string> text_arg(const json::Value& input, std::string_view key) {
  const auto* v = input.get(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

// The reading's language and speed once its voice is settled.
ArgResult<Reading> reading_with(const ToolContext& context, const json::Value& catalogue,
                                const json::Value& input, std::string voice) {
  // The voice has to be settled first, because a catalogue voice can bring its own language.
  auto language = narration_language(context, catalogue, input, voice);
  if (!language) return std::unexpected(std::move(language.error()));
  auto speed = narration_speed(context, input);
  if (!speed) return std::unexpected(std::move(speed.error()));
  // The voice is moved only here, after both lookups that could fail and the one that reads it.
  return Reading{std::move(voice), std::move(*language), *speed};
}

// What the host read, as long as its file is a plain name of a regular file
// in the package's voiceovers folder: nothing else becomes a take's file.
ArgResult<SpokenTake> speak(const ToolContext& context, const std::string& script, const Reading& reading) {
  // A missing host is turned into an error here; the callers get this far without one, working
  // with a null catalogue.
  auto host = require_host(context);
  if (!host) return std::unexpected(std::move(host.error()));
  // A view into `reading`, which outlives the call to the host.
  const std::optional<std::string_view> language =
      reading.language ? std::optional<std::string_view>(*reading.language) : std::nullopt;
  auto spoken = host->get().speak(script, reading.voice, reading.speed, language);
  if (!spoken) return std::unexpected(std::move(spoken.error()));
  // The name is checked before it is looked up in the folder, so a name with a path in it never
  // reaches the file system. A project without a folder cannot hold the file either.
  const auto reached = [&] {
    if (!is_plain_file_name(spoken->file_name) || context.folder.empty()) return false;
    auto folder = project::package_subfolder(context.folder, "voiceovers");
    return folder && folder->entry_kind(spoken->file_name) == EntryKind::File;
  };
  // The length is checked as well, since it goes straight into the take and its end time: NaN,
  // infinity and negative values are refused, zero is allowed.
  if (!std::isfinite(spoken->duration_ms) || spoken->duration_ms < 0 || !reached())
    return std::unexpected(std::string("the narration file did not reach the project"));
  return std::move(*spoken);
}

// The last segment's end is the video's length, which relies on the segments being in timeline
// order; no segments means 0.
double video_length(const std::vector<engine::ClipSegment>& segments) {
  return segments.empty() ? 0 : segments.back().timeline_end_ms;
}

// `end` is reported as it falls, even past the end of the video; the callers add a note in that
// case.
json::Object narration_result(const std::string& id, double start, double end, const Reading& reading) {
  return json::Object{{"id", id},
                      {"startMs", rounded_ms(start)},
                      {"endMs", rounded_ms(end)},
                      {"voice", reading.voice},
                      {"language", reading.language.value_or("en")}};
}

// resolve_voice(), where a voice the host's catalogue lacks may be on the
// voice service's list, which may not have come yet: the host is asked for
// it (and waits) before the voice is refused. `catalogue` becomes the one
// with that list.
ArgResult<std::string> narration_voice(const ToolContext& context, json::Value& catalogue,
                                       const std::optional<std::string>& asked) {
  auto voice = resolve_voice(context, catalogue, asked);
  // Asking for the longer list helps only a named voice that was not found. With no host, no name,
  // or plain "my_voice", which is answered from the user's own voices, the first result stands.
  if (voice || !context.host || !asked || *asked == "my_voice") return voice;
  auto fuller = context.host->catalogue_with_voice_list();
  if (!fuller) return std::unexpected(std::move(fuller.error()));
  // The caller's catalogue is replaced before the second try, so the later language lookup sees
  // the same list the voice came from.
  catalogue = std::move(*fuller);
  return resolve_voice(context, catalogue, asked);
}

}  // namespace

ToolResult add_narration(ToolContext& context, const json::Value& input) {
  const auto given = text_arg(input, "text");
  // Text of nothing but white space ends up empty and is refused like a missing one.
  const std::string text = given ? std::string(unicode::trim_white_space(*given)) : std::string();
  if (text.empty()) return std::unexpected(std::string("`text` is required"));
  auto start = arg_required_number(input, "start_ms");
  if (!start) return std::unexpected(std::move(start.error()));

  json::Value catalogue = context.host ? context.host->catalogue() : json::Value();
  // May be empty even when a voice was passed; the stored or default voice then reads the text.
  const auto asked = requested_voice(context, catalogue, input);
  auto voice = narration_voice(context, catalogue, asked);
  if (!voice) return std::unexpected(std::move(voice.error()));
  auto reading = reading_with(context, catalogue, input, std::move(*voice));
  if (!reading) return std::unexpected(std::move(reading.error()));

  auto& scene = context.project.scenes.front();
  const auto segments = engine::build_timeline_segments(scene.slices);
  const double length = video_length(segments);
  // The start must lie before the end: on a 10000 ms video 9999 is accepted and 10000 is not. An
  // empty timeline has length 0 and refuses every start.
  if (*start < 0 || *start >= length) {
    return std::unexpected(fmt::format("{} is not on the timeline (it is {} long)", format_time_ms(*start),
                                       format_time_ms(length)));
  }
  // The take is anchored in recording time, so the asked timeline position is converted before it
  // is stored.
  const auto source = engine::timeline_to_source(segments, *start);
  if (!source) return std::unexpected(not_on_timeline_text(*start));

  // Left until every argument has passed, because the host writes a file here. If it fails, the
  // scene has not been touched.
  auto spoken = speak(context, text, *reading);
  if (!spoken) return std::unexpected(std::move(spoken.error()));
  project::VoiceOver take =
      new_narration_take(*source, spoken->duration_ms, std::move(spoken->file_name), text, reading->voice);
  const double end = *start + take.voiceover_duration_ms;
  json::Object result = narration_result(take.id, *start, end, *reading);
  // A take too long for the video is still added. Starting at 8000 and lasting 3500 on a 10000 ms
  // video, it ends at 11500 and the note says 1.5 s.
  if (end > length) {
    result.push_back("note", fmt::format("The narration runs {:.1f} s past the end of the video and is cut "
                                         "there; shorten the text, speed it up, or start it earlier.",
                                         (end - length) / 1000));
  }
  scene.voice_overs.push_back(std::move(take));
  // The summary stops at the end of the video, while `endMs` in the result keeps the full length.
  return ToolOutcome::changed(
      result, "Narration " + format_time_ms(*start) + " – " + format_time_ms(std::min(end, length)));
}

ToolResult update_narration(ToolContext& context, const json::Value& input) {
  auto id = read_id(input, "`id` is required (a voice-over from get_project)");
  if (!id) return std::unexpected(std::move(id.error()));
  auto& scene = context.project.scenes.front();
  // The take is edited in place through this iterator, which holds because nothing here adds to or
  // removes from the list.
  const auto take = std::ranges::find(scene.voice_overs, *id, &project::VoiceOver::id);
  if (take == scene.voice_overs.end()) return std::unexpected("no voice-over " + *id);
  // Only a take with a reading voice can be read again; that voice is also the default for the new
  // reading.
  const auto own_voice = take->kokoro_voice();
  if (!own_voice) {
    return std::unexpected(
        std::string("that take was recorded with a microphone, not read by an AI voice; only narration "
                    "takes can be read again"));
  }
  // Text that is missing or not a string becomes empty, which matters only if no new text is
  // given.
  const json::Value* stored_text = take->source.get("text");
  const std::string old_text = stored_text && stored_text->is_string() ? stored_text->as_string() : "";

  const auto given_text = text_arg(input, "text");
  const std::string new_text =
      given_text ? std::string(unicode::trim_white_space(*given_text)) : std::string();
  // Counts a voice as given even if `requested_voice` later sets it aside, in which case the take
  // is read again in its own voice.
  const bool voice_given = text_arg(input, "voice").has_value();
  auto speed = arg_number(input, "speed");
  if (!speed) return std::unexpected(std::move(speed.error()));
  if (new_text.empty() && !*speed && !voice_given && !input.get("language"))
    return std::unexpected(std::string("give the new text, voice, speed or language"));

  json::Value catalogue = context.host ? context.host->catalogue() : json::Value();
  // A voice the user's words do not ask for keeps the take's own: the model
  // may not switch a reading's voice on its own.
  std::string voice = *own_voice;
  if (const auto asked = requested_voice(context, catalogue, input)) {
    auto resolved = narration_voice(context, catalogue, asked);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    voice = std::move(*resolved);
  }
  auto reading = reading_with(context, catalogue, input, std::move(voice));
  if (!reading) return std::unexpected(std::move(reading.error()));
  // With no `text`, the old script is reused, so the speed, voice or language can change alone.
  const std::string script = given_text ? new_text : old_text;
  if (script.empty()) return std::unexpected(std::string("this take has no text to read; give `text`"));

  // The take's fields change only after this succeeds, so a failed reading leaves the old file and
  // length in place together.
  auto spoken = speak(context, script, *reading);
  if (!spoken) return std::unexpected(std::move(spoken.error()));
  take->file_name = std::move(spoken->file_name);
  take->voiceover_duration_ms = spoken->duration_ms;
  // The new file is played from its beginning; an offset into the old one would mean nothing in
  // it. The start in the recording is kept, so the take stays where it was.
  take->cw_file_offset_ms = 0;
  // Only the `source` of this temporary take is used, so both tools write the same keys. Its new
  // id, zero start and zero length are thrown away, and the edited take keeps its id.
  take->source = new_narration_take(0, 0, {}, script, reading->voice).source;

  const auto segments = engine::build_timeline_segments(scene.slices);
  const double length = video_length(segments);
  // The stored recording time is mapped back to the timeline for the answer; if it no longer falls
  // on any segment, 0 is reported.
  const double start = engine::source_to_timeline(segments, take->source_start_ms).value_or(0);
  const double end = start + take->voiceover_duration_ms;
  json::Object result = narration_result(take->id, start, end, *reading);
  if (end > length) {
    result.push_back(
        "note", fmt::format("The narration now runs {:.1f} s past the end of the video and is cut there.",
                            (end - length) / 1000));
  }
  return ToolOutcome::changed(result, "Narration at " + format_time_ms(start) + " read again");
}

}  // namespace cw::agent::items
