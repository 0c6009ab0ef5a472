/*
 * Gathers what an export needs besides the picture: the audio inputs with their cuts, filters,
 * volumes and delays, the chapters, and the title and texts for the details. Audio inputs come in
 * a fixed order, recordings, then voice-overs, then music, and a piece that is switched off or has
 * no volume adds none. Only the project's first scene is read. In an input, start_ms and end_ms
 * count within the file while delay_ms counts on the finished timeline. Files that cannot be
 * resolved are left out without an error.
 */
#include "cw/media/export_audio.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "cw/core/unicode.hpp"
#include "cw/engine/lanes.hpp"
#include "cw/media/audio.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/probe.hpp"
#include "cw/project/files.hpp"
#include "cw/project/voice_overs.hpp"

namespace cw::media {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view voiceovers_folder = "voiceovers";
constexpr std::string_view assets_folder = "assets";

// A stretch this short or shorter is not worth an input.
constexpr double min_audible_ms = 1.0;

const project::Scene* first_scene(const ExportSource& s) {
  return s.project.scenes.empty() ? nullptr : &s.project.scenes.front();
}

// When the source brings its own measuring callback, its answer is final: an empty one does not
// lead to a probe. Zero, negative, infinite and NaN lengths become empty, so add_music may use a
// present length as a divisor.
std::optional<double> measured_length_ms(const ExportSource& s, const fs::path& file) {
  std::optional<double> length;
  if (s.media_length_ms) {
    length = s.media_length_ms(file);
  } else if (auto info = probe_media(file)) {
    length = info->duration_ms();
  }
  if (length && !(*length > 0 && std::isfinite(*length))) length.reset();
  return length;
}

std::span<const PlacedFile> channel_files(const ExportSource& s, engine::AudioChannel channel) {
  switch (channel) {
    case engine::AudioChannel::microphone:
      return s.microphone_files;
    case engine::AudioChannel::system_audio:
      return s.system_audio_files;
    case engine::AudioChannel::external_device:
      return {};
  }
  return {};
}

void add_recording_parts(const ExportSource& s, const project::Scene& scene,
                         std::vector<EncoderAudioInput>& out) {
  std::vector<engine::AudioChannel> channels;
  if (!s.microphone_files.empty()) channels.push_back(engine::AudioChannel::microphone);
  if (!s.system_audio_files.empty()) channels.push_back(engine::AudioChannel::system_audio);
  if (channels.empty()) return;

  const auto& audio = s.project.config.audio;
  for (const auto& part : engine::recording_audio_parts(scene, channels, audio)) {
    // The comparisons are negated so that a NaN volume or length also skips the part.
    if (part.muted || !(part.volume > 0) || !(part.timeline_end_ms - part.timeline_start_ms > min_audible_ms))
      continue;
    auto filter = part.channel == engine::AudioChannel::microphone
                      ? voice_cleanup_filter(audio.microphone_audio_preset, part.boost_db)
                      : boost_filter(part.boost_db);
    // Used to turn source time into timeline time below; a zero, negative or non-finite rate
    // counts as 1, which keeps the division finite.
    const double rate = part.rate > 0 && std::isfinite(part.rate) ? part.rate : 1.0;
    for (const auto& file : channel_files(s, part.channel)) {
      // The stretch of the part that this file (one session) covers.
      const double from = std::fmax(part.source_start_ms, file.start_ms);
      // A file without a known duration is taken to reach the end of the part.
      const double to = file.duration_ms ? std::fmin(part.source_end_ms, file.start_ms + *file.duration_ms)
                                         : part.source_end_ms;
      // Also drops a file that lies wholly outside the part, as the difference is then negative.
      if (!(to - from > min_audible_ms)) continue;
      // A part of source 10000 to 20000 at rate 2, placed at 3000, with a file starting at 12000
      // and lasting 5000: the stretch is 12000 to 17000, so the file is read from 0 to 5000 and
      // delayed by 3000 + 2000 / 2 = 4000.
      out.push_back(
          EncoderAudioInput{.start_ms = from - file.start_ms,
                            .end_ms = to - file.start_ms,
                            .path = file.path,
                            .filter = filter,
                            .volume = part.volume,
                            .delay_ms = part.timeline_start_ms + (from - part.source_start_ms) / rate,
                            .tempo = part.rate,
                            .looped = false});
    }
  }
}

void add_voice_overs(const ExportSource& s, const project::Scene& scene,
                     std::vector<EncoderAudioInput>& out) {
  const auto& preset = s.project.config.audio.microphone_audio_preset;
  for (const auto& take : engine::placed_voice_overs(scene, s.timeline)) {
    if (take.disabled || !(take.volume > 0)) continue;
    auto file = voice_over_path(s.project_folder, take.file_name);
    // Links are not followed: a take whose file is a link, a folder or missing is left out.
    if (!file || entry_kind(*file, Links::NoFollow) != EntryKind::File) continue;
    // With tempo 1 the take's length on the timeline is also the length read: one placed at 4000
    // to 7000 with an offset of 500 reads 500 to 3500 of its file.
    out.push_back(
        EncoderAudioInput{.start_ms = take.file_offset_ms,
                          .end_ms = take.file_offset_ms + (take.timeline_end_ms - take.timeline_start_ms),
                          .path = std::move(*file),
                          .filter = voice_cleanup_filter(preset, take.boost_db),
                          .volume = take.volume,
                          .delay_ms = take.timeline_start_ms,
                          .tempo = 1.0,
                          .looped = false});
  }
}

// The cut comes first, and the fades count from the clip's start. A length of 8000 out of 10000
// with a 3000 fade-out gives "atrim=duration=8.000,afade=t=out:st=7.000:d=3.000", so just the
// first second of the fade is heard. A fade-out longer than the clip starts at 0.
std::string music_filter(double length_ms, double duration_ms, const project::MusicFades& fades) {
  std::string filter = fmt::format("atrim=duration={}", seconds_text(length_ms));
  if (fades.fade_in_ms > 0) filter += fmt::format(",afade=t=in:st=0:d={}", seconds_text(fades.fade_in_ms));
  if (fades.fade_out_ms > 0) {
    // Placed from the clip's own end, so a clip cut short by the timeline's
    // end stops before its fade-out.
    double out_start = std::fmax(duration_ms - fades.fade_out_ms, 0.0);
    filter +=
        fmt::format(",afade=t=out:st={}:d={}", seconds_text(out_start), seconds_text(fades.fade_out_ms));
  }
  return filter;
}

void add_music(const ExportSource& s, const project::Scene& scene, std::vector<EncoderAudioInput>& out) {
  const auto& audio = s.project.config.audio;
  const auto clips = engine::music_clips(scene, audio, s.timeline);
  // The loop reads fades[i] for clips[i], so the two lists must keep the same order and length.
  const auto fades = project::music_clip_fades(clips);
  const double timeline_ms = s.timeline.length_ms();
  std::map<fs::path, std::optional<double>> lengths;  // each file measured once per call

  for (std::size_t i = 0; i < clips.size(); ++i) {
    const auto& clip = clips[i];
    // The clip's own file wins over the project-wide one.
    const auto& name = clip.file_name ? clip.file_name : audio.background_audio_file_name;
    if (!name) continue;
    auto file = resolve_audio_asset(s, *name);
    if (!file) continue;

    double volume = clip.volume.value_or(audio.background_audio_volume);
    if (clip.muted || audio.mute_background_audio) volume = 0;
    if (!(volume > 0)) continue;

    // fmin takes the clip's own length when the room left is not a number.
    double length = std::fmin(clip.duration_ms, timeline_ms - clip.output_start_ms);
    if (!(length > min_audible_ms) || !std::isfinite(length)) continue;

    auto it = lengths.find(*file);
    // An unknown length is stored too, as an empty value, so a file that cannot be measured is not
    // tried again for the next clip.
    if (it == lengths.end()) it = lengths.emplace(*file, measured_length_ms(s, *file)).first;
    double start = 0;
    if (const auto& file_ms = it->second) {
      // The input loops, so the offset wraps around the file: with 60000 ms of music, 150000
      // starts at 30000 and -10000 at 50000. With no known length the clip starts at the file's
      // beginning.
      start = std::fmod(clip.file_offset_ms, *file_ms);
      if (start < 0) start += *file_ms;
    }

    // No end is given because the file repeats; the atrim in the filter is what ends the clip.
    out.push_back(EncoderAudioInput{.start_ms = start > 0 ? std::optional<double>(start) : std::nullopt,
                                    .end_ms = std::nullopt,
                                    .path = std::move(*file),
                                    .filter = music_filter(length, clip.duration_ms, fades[i]),
                                    .volume = volume,
                                    .delay_ms = clip.output_start_ms,
                                    .tempo = 1.0,
                                    .looped = true});
  }
}

// The suffix replaces the last extension only: "a/clip.final.mp4" gives
// "a/clip.final.details.txt". A path with no file name, such as "out/", gets
// "out/export.details.txt".
fs::path side_file(const fs::path& video, std::string_view suffix) {
  const fs::path name = video.filename();
  if (name.empty() || name == "." || name == "..") return video / fmt::format("export{}", suffix);
  return video.parent_path() / (unicode::to_valid_utf8(name.stem().string()) + std::string(suffix));
}

}  // namespace

std::vector<EncoderAudioInput> export_audio_inputs(const ExportSource& source) {
  std::vector<EncoderAudioInput> out;
  const project::Scene* scene = first_scene(source);
  if (!scene) return out;
  add_recording_parts(source, *scene, out);
  add_voice_overs(source, *scene, out);
  add_music(source, *scene, out);
  return out;
}

// The chapters are placed on the timeline first and cut to the range after, so start_ms and end_ms
// are timeline times.
std::vector<engine::TimelineChapter> export_chapters(const ExportSource& source, double start_ms,
                                                     double end_ms) {
  const project::Scene* scene = first_scene(source);
  if (!scene) return {};
  auto on_timeline = engine::chapters_on_timeline(*scene, source.timeline.segments());
  return engine::chapters_from(on_timeline, start_ms, end_ms);
}

engine::DetailsInput export_details_input(const ExportSource& source, std::optional<ExportRange> range) {
  const double timeline_ms = source.timeline.length_ms();
  double start = 0;
  double end = timeline_ms;
  if (range) {
    start = std::isnan(range->start_ms) ? 0.0 : std::fmax(range->start_ms, 0.0);
    end = std::fmin(range->end_ms, timeline_ms);  // the given end when the length is not a number
    // A reversed range holds nothing; its length is 0, not negative.
    if (!(end >= start)) end = start;
  }
  double duration = end - start;
  if (!(duration > 0)) duration = 0;

  std::vector<engine::CaptionWord> words;
  for (const auto& line : source.caption_lines)
    words.insert(words.end(), line.words.begin(), line.words.end());

  engine::DetailsInput details;
  details.title = source.project.name;
  details.text = engine::transcript_text_in_range(words, source.timeline.segments(), start, end);
  auto chapters = export_chapters(source, start, end);
  if (!chapters.empty()) {
    details.chapters_text = engine::chapters_text(chapters, duration).text;
    for (const auto& c : chapters) details.chapter_titles.emplace_back(unicode::trim_white_space(c.title));
  }
  details.duration_ms = duration;
  return details;
}

// Only builds the path; whether a file is there is for the caller to check, as add_voice_overs
// does.
std::optional<fs::path> voice_over_path(const fs::path& project_folder, std::string_view file_name) {
  if (!is_plain_file_name(file_name)) return std::nullopt;
  // A voiceovers/ that is a link is no folder of the package.
  if (entry_kind(project_folder / voiceovers_folder, Links::NoFollow) == EntryKind::Link) return std::nullopt;
  return project_folder / voiceovers_folder / file_name;
}

// Only the last part of the name, after either kind of slash, is looked up in the assets folder,
// so "music/a.mp3" and "music\a.mp3" both find assets/a.mp3. The fallback callback gets the whole
// name.
std::optional<fs::path> resolve_audio_asset(const ExportSource& source, std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\");
  const std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (is_plain_file_name(last) &&
      entry_kind(source.project_folder / assets_folder, Links::NoFollow) == EntryKind::Folder) {
    fs::path path = source.project_folder / assets_folder / last;
    if (entry_kind(path, Links::NoFollow) == EntryKind::File) return path;
  }
  if (source.find_background_audio) return source.find_background_audio(name);
  return std::nullopt;
}

fs::path details_file_path(const fs::path& video) {
  return side_file(video, ".details.txt");
}

fs::path chapters_file_path(const fs::path& video) {
  return side_file(video, ".chapters.txt");
}

}  // namespace cw::media
