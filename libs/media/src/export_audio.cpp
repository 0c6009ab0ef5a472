#include "cw/media/export_audio.hpp"

#include <cmath>
#include <map>

#include <fmt/format.h>

#include "cw/media/audio.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/media/probe.hpp"

namespace cw::media {

namespace fs = std::filesystem;

namespace {

std::optional<double> probed_length_ms(const fs::path& path) {
  auto info = probe_media(path);
  if (!info) return std::nullopt;
  return info->duration_ms();
}

bool is_existing_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

void add_recording_parts(const ExportAudioSources& s, std::vector<EncoderAudioInput>& out) {
  for (const auto& part : s.parts) {
    const bool mic = part.channel == RecordingChannel::Microphone;
    const auto& files = mic ? s.microphone_files : s.system_audio_files;
    if (files.empty()) continue;  // the channel is not asked for
    if (part.muted || !(part.volume > 0) || !(part.timeline_end_ms - part.timeline_start_ms > 1.0)) continue;
    auto filter =
        mic ? voice_cleanup_filter(s.microphone_preset, part.boost_db) : boost_filter(part.boost_db);
    for (const auto& file : files) {
      out.push_back(EncoderAudioInput{.start_ms = part.source_start_ms,
                                      .end_ms = part.source_end_ms,
                                      .path = file,
                                      .filter = filter,
                                      .volume = part.volume,
                                      .delay_ms = part.timeline_start_ms,
                                      .tempo = part.rate,
                                      .looped = false});
    }
  }
}

void add_voice_overs(const ExportAudioSources& s, std::vector<EncoderAudioInput>& out) {
  for (const auto& take : s.voice_overs) {
    if (!take.enabled || !(take.volume > 0) || !is_existing_file(take.file)) continue;
    out.push_back(
        EncoderAudioInput{.start_ms = take.file_offset_ms,
                          .end_ms = take.file_offset_ms + (take.timeline_end_ms - take.timeline_start_ms),
                          .path = take.file,
                          .filter = voice_cleanup_filter(s.microphone_preset, take.boost_db),
                          .volume = take.volume,
                          .delay_ms = take.timeline_start_ms,
                          .tempo = 1.0,
                          .looped = false});
  }
}

void add_music(const ExportAudioSources& s, std::vector<EncoderAudioInput>& out) {
  std::map<fs::path, std::optional<double>> lengths;  // each file probed once per call
  for (const auto& clip : s.music) {
    const std::optional<std::string>& name = clip.file_name ? clip.file_name : s.background_audio_file_name;
    if (!name || !s.resolve_audio_asset) continue;
    auto file = s.resolve_audio_asset(*name);
    if (!file) continue;

    double volume = clip.volume.value_or(s.background_audio_volume);
    if (clip.muted || s.mute_background_audio) volume = 0;
    if (!(volume > 0)) continue;

    double length = std::fmin(clip.duration_ms, s.timeline_length_ms - clip.output_start_ms);
    if (!(length > 1.0)) continue;

    auto it = lengths.find(*file);
    if (it == lengths.end()) {
      auto len = s.file_length_ms ? s.file_length_ms(*file) : probed_length_ms(*file);
      if (len && !(*len > 0)) len.reset();
      it = lengths.emplace(*file, len).first;
    }
    double start = 0;
    if (it->second) {
      start = std::fmod(clip.file_offset_ms, *it->second);
      if (start < 0) start += *it->second;
    }

    std::string filter = fmt::format("atrim=duration={}", seconds_text(length));
    if (clip.fade_in_ms > 0) filter += fmt::format(",afade=t=in:st=0:d={}", seconds_text(clip.fade_in_ms));
    if (clip.fade_out_ms > 0) {
      double out_start = std::fmax(clip.duration_ms - clip.fade_out_ms, 0.0);
      filter +=
          fmt::format(",afade=t=out:st={}:d={}", seconds_text(out_start), seconds_text(clip.fade_out_ms));
    }
    out.push_back(EncoderAudioInput{.start_ms = start > 0 ? std::optional<double>(start) : std::nullopt,
                                    .end_ms = std::nullopt,
                                    .path = *file,
                                    .filter = std::move(filter),
                                    .volume = volume,
                                    .delay_ms = clip.output_start_ms,
                                    .tempo = 1.0,
                                    .looped = true});
  }
}

fs::path side_file(const fs::path& video, std::string_view suffix) {
  fs::path name = video.filename();
  std::string stem = name.empty() ? std::string("export") : name.stem().string();
  if (name.empty()) return video / (stem + std::string(suffix));
  return video.parent_path() / (stem + std::string(suffix));
}

}  // namespace

std::vector<EncoderAudioInput> export_audio_inputs(const ExportAudioSources& sources) {
  std::vector<EncoderAudioInput> out;
  add_recording_parts(sources, out);
  add_voice_overs(sources, out);
  add_music(sources, out);
  return out;
}

fs::path details_file_path(const fs::path& video) {
  return side_file(video, ".details.txt");
}

fs::path chapters_file_path(const fs::path& video) {
  return side_file(video, ".chapters.txt");
}

}  // namespace cw::media
