/*
 * Collects what the assistant learns about the editor, in two forms: a short text about the
 * playhead, selection and narrator, and a ToolContext with the data its tools read. The Editor
 * overload of editor_context_text feeds the pure one, which formats times with format_clock and
 * appends narrator_sentence. Nothing here changes the editor, and both forms also work without an
 * open session.
 */
#include "sidebar/agent_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "cw/agent/activity.hpp"
#include "cw/engine/auto_zooms.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::studio {

// Negative times count as 0. There is no hours field, so minutes run on past 59: 3,725,000 ms is
// 3725 s, which gives "62:05.00".
std::string format_clock(double ms) {
  const double s = std::max(ms / 1000, 0.0);
  const double whole = std::floor(s / 60);
  // Casting NaN or a value beyond uint32 would be undefined, hence the NaN test and the clamp
  // before the cast.
  const auto minutes = static_cast<std::uint32_t>(
      std::clamp(std::isnan(whole) ? 0.0 : whole, 0.0, double{std::numeric_limits<std::uint32_t>::max()}));
  return fmt::format("{:02}:{:05.2f}", minutes, s - 60.0 * minutes);
}

std::string editor_context_text(double playhead_ms, std::span<const engine::ClipSegment> segments,
                                const Selection& selection, std::string_view narrator) {
  const double length = segments.empty() ? 0 : segments.back().timeline_end_ms;
  std::string selected = "nothing";
  // Looks the clip up by its slice_index, not by its position in the span. A selected index that
  // no segment carries ends up at end(), and the text falls through to the other kinds of
  // selection.
  const auto clip = selection.clip
                        ? std::ranges::find(segments, *selection.clip, &engine::ClipSegment::slice_index)
                        : segments.end();
  if (clip != segments.end())
    selected = fmt::format("clip {} ({} \u2013 {})", clip->slice_index, format_clock(clip->timeline_start_ms),
                           format_clock(clip->timeline_end_ms));
  else if (selection.zoom)
    selected = "zoom " + *selection.zoom;
  else if (selection.mask)
    selected = "mask " + *selection.mask;
  else if (selection.voice_over)
    selected = "voice-over " + *selection.voice_over;
  else if (selection.audio_clip)
    selected = "audio clip " + *selection.audio_clip;
  else if (selection.music_clip)
    selected = "audio clip " + *selection.music_clip;
  // The narrator follows the full stop directly, which is why narrator_sentence starts with a
  // space and is empty when there is no voice.
  return fmt::format("Playhead at {} ({} ms) of {}. Selected: {}.{}", format_clock(playhead_ms),
                     static_cast<std::int64_t>(std::round(playhead_ms)), format_clock(length), selected,
                     narrator);
}

std::string narrator_sentence(const project::AudioConfig& audio, const services::VoiceCatalog& voices) {
  if (!audio.cw_narration_voice) return {};
  const std::string& id = *audio.cw_narration_voice;
  const auto cloud = voices.find_cloud_voice(id);
  // The id stands in as the name when no lookup below knows the voice. The user's own voices are
  // tested first, then the local ones, then the cloud ones.
  std::string name = id;
  if (id == "my_voice" || id.starts_with("my_voice:"))
    name = voices.voice_display_name(id);
  else if (const auto local = speech::find_kokoro_voice(id))
    name = std::string(local->name);
  else if (cloud)
    name = cloud->name;
  // A cloud voice's own language wins over the project's narration language. A code without a
  // known name is written as it is, and no code at all means English.
  const std::optional<std::string> code =
      cloud && cloud->language ? cloud->language : project::AudioConfig::narration_language(audio);
  std::string language = "English";
  if (code) {
    const auto known = services::find_narration_language(*code);
    language = known ? std::string(known->name) : *code;
  }
  return fmt::format(
      " Narration panel narrator: {} ({}), narrating in {}; add_narration uses it when no voice is given. "
      "Write narration text in {}.",
      name, id, language, language);
}

std::string editor_context_text(const Editor& e) {
  return editor_context_text(e.playhead_ms,
                             e.session ? e.session->segments() : std::span<const engine::ClipSegment>{},
                             e.selection, narrator_sentence(e.project().config.audio, *e.services.voices));
}

agent::ToolContext assistant_tool_context(const Editor& e) {
  agent::ToolContext c;
  c.answer_snapshots = e.assistant.snapshots;
  c.folder = e.folder;
  // Without a session, the snapshots and the folder are all the tools get; everything below reads
  // the session.
  if (!e.session) return c;
  const session::ProjectSession& s = *e.session;
  for (const engine::CaptionLine& line : s.captions.lines)
    c.transcript.insert(c.transcript.end(), line.words.begin(), line.words.end());

  const engine::InputLog& log = s.input_log;
  const double duration = e.recording_length_ms();
  // An unset switch counts as on. The animations section shows it with the same fallback, so the
  // two must change together or the assistant would see other zooms than the toggle suggests.
  const bool typing = e.project().config.zooms.cw_zoom_on_typing.value_or(true);
  c.auto_zooms =
      engine::auto_zooms(log, duration, 2.0, typing ? engine::TypingZooms::on : engine::TypingZooms::off);
  std::vector<double> clicks, moves;
  // Only presses are kept, so a press and its release count as one click.
  for (const engine::Click& click : log.clicks)
    if (click.is_down) clicks.push_back(click.t_ms);
  for (const engine::CursorMove& move : log.moves) moves.push_back(move.t_ms);
  // With no clicks, moves or keys the activity stays unset, which differs from an activity built
  // from a recording that was merely quiet.
  if (!clicks.empty() || !moves.empty() || !log.key_down_times.empty())
    c.activity = agent::build_activity(log.key_down_times, clicks, moves, duration);

  const auto [width, height] = session::recording_size_at(s, e.playhead_ms);
  c.recording_width = width;
  c.recording_height = height;
  if (!s.sources.microphone_paths.empty()) c.recorded_audio.push_back(agent::RecordedAudioKind::Microphone);
  if (!s.sources.system_audio_paths.empty())
    c.recorded_audio.push_back(agent::RecordedAudioKind::SystemAudio);
  return c;
}

}  // namespace cw::studio
