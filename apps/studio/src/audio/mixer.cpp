#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "cw/project/voice_overs.hpp"

namespace cw::studio {

namespace {

using detail::MixSource;

// Boosts this close are the same buffer.
constexpr double boost_match_db = 0.05;

MixSource source_of(const DecodedAudio& audio, MixSource::Kind kind) {
  MixSource s;
  s.kind = kind;
  s.samples = audio.data.get();
  s.channels = std::max<std::uint16_t>(audio.channels, 1);
  s.frames = audio.sample_count / s.channels;
  s.sample_rate = audio.sample_rate;
  return s;
}

// The recording's buffers an item plays: those of its channel at its own
// boost, or, while that one is still being decoded, at the first boost the
// channel has.
void add_recording_item(PreviewShared& shared, const engine::LaneItem& item) {
  const auto channel = static_cast<std::uint8_t>(item.channel);
  const RecordingBuffer* first = nullptr;
  bool own = false;
  for (const auto& entry : shared.recording_audio) {
    if (entry.channel != channel) continue;
    if (first == nullptr) first = &entry;
    if (std::fabs(entry.boost_db - item.boost_db) < boost_match_db) own = true;
  }
  if (first == nullptr) return;
  const double boost = own ? item.boost_db : first->boost_db;
  const float gain = static_cast<float>(item.volume) * shared.master_gain;
  for (const auto& entry : shared.recording_audio) {
    if (entry.channel != channel || !(std::fabs(entry.boost_db - boost) < boost_match_db)) continue;
    if (shared.mix_sources.size() == shared.mix_sources.capacity()) return;  // never: reserved for all
    MixSource s = source_of(entry.audio, MixSource::Kind::Recording);
    s.start_ms = item.timeline_start_ms;
    s.end_ms = item.timeline_end_ms;
    s.rate = item.rate;
    s.offset_ms = item.source_start_ms;
    s.file_start_ms = entry.file_start_ms;
    if (entry.file_duration_ms) s.file_end_ms = entry.file_start_ms + *entry.file_duration_ms;
    s.gain = gain;
    shared.mix_sources.push_back(s);
  }
}

// The sounding buffers in mixing order: recording, voice-overs, music.
void collect_sources(PreviewShared& shared) {
  shared.mix_sources.clear();
  for (const auto& item : shared.recording_items)
    if (!item.muted) add_recording_item(shared, item);
  for (const auto& vo : shared.voice_overs) {
    if (vo.take.disabled || shared.mix_sources.size() == shared.mix_sources.capacity()) continue;
    auto found = shared.voice_over_audio.find(vo.key);
    if (found == shared.voice_over_audio.end()) continue;
    MixSource s = source_of(found->second, MixSource::Kind::VoiceOver);
    s.start_ms = vo.take.timeline_start_ms;
    s.end_ms = vo.take.timeline_end_ms;
    s.offset_ms = vo.take.file_offset_ms;
    s.gain = static_cast<float>(vo.take.volume) * shared.master_gain;
    shared.mix_sources.push_back(s);
  }
  for (const auto& item : shared.music) {
    if (!(item.gain > 0) || shared.mix_sources.size() == shared.mix_sources.capacity()) continue;
    auto found = shared.music_audio.find(item.key);
    if (found == shared.music_audio.end()) continue;
    MixSource s = source_of(found->second, MixSource::Kind::Music);
    if (s.frames == 0) continue;
    s.start_ms = item.clip.output_start_ms;
    s.end_ms = item.clip.output_start_ms + item.clip.duration_ms;
    s.offset_ms = item.clip.file_offset_ms;
    s.gain = item.gain * shared.master_gain;
    s.music = &item;
    shared.mix_sources.push_back(s);
  }
}

// The frame at `seconds`: negative and not-a-number count as 0, beyond the
// integer range as its largest value.
std::uint64_t frame_at(double seconds, double sample_rate) {
  const double n = seconds * sample_rate;
  if (!(n > 0)) return 0;
  if (n >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(n);
}

void add_frame(const MixSource& s, std::uint64_t n, float gain, float& left, float& right) {
  if (n >= s.frames) return;  // beyond the decoded sound
  const std::size_t i = static_cast<std::size_t>(n) * s.channels;
  const std::size_t j = s.channels == 1 ? i : i + 1;
  left += s.samples[i] * gain;
  right += s.samples[j] * gain;
}

void mix_frame(const PreviewShared& shared, double t, float& left, float& right) {
  for (const auto& s : shared.mix_sources) {
    if (!(s.start_ms <= t && t < s.end_ms)) continue;
    switch (s.kind) {
      case MixSource::Kind::Recording: {
        // The recording's time, then the time in the file of the session that holds it.
        const double source_ms = (t - s.start_ms) * s.rate + s.offset_ms;
        if (source_ms < s.file_start_ms && s.file_start_ms > 0) break;
        if (!(source_ms < s.file_end_ms)) break;
        const double seconds = (source_ms - s.file_start_ms) / 1000.0;
        add_frame(s, frame_at(seconds, s.sample_rate), s.gain, left, right);
        break;
      }
      case MixSource::Kind::VoiceOver: {
        const double seconds = (t - s.start_ms + s.offset_ms) / 1000.0;
        add_frame(s, frame_at(seconds, s.sample_rate), s.gain, left, right);
        break;
      }
      case MixSource::Kind::Music: {
        const double fade =
            project::music_fade_gain(s.music->clip, s.music->fade_in_ms, s.music->fade_out_ms, t);
        const double seconds = std::max(t - s.start_ms + s.offset_ms, 0.0) / 1000.0;
        // The music loops over the whole file, from its start.
        const std::uint64_t n = frame_at(seconds, s.sample_rate) % s.frames;
        add_frame(s, n, static_cast<float>(fade) * s.gain, left, right);
        break;
      }
    }
  }
}

}  // namespace

void mix_playback_output(PreviewShared& shared, std::span<float> buffer) {
  std::lock_guard lock(shared.mutex);
  if (shared.playing) {
    shared.last_callback = std::chrono::steady_clock::now();
    shared.position_at_callback_ms = shared.position_ms;
    collect_sources(shared);
  }
  for (std::size_t at = 0; at < buffer.size(); at += 2) {
    const bool pair = at + 1 < buffer.size();
    float left = 0;
    float right = 0;
    if (shared.playing && shared.position_ms >= shared.end_ms) shared.playing = false;
    if (shared.playing) {
      mix_frame(shared, shared.position_ms, left, right);
      shared.position_ms += preview_frame_ms;
      left = std::clamp(left, -1.0f, 1.0f);
      right = std::clamp(right, -1.0f, 1.0f);
    }
    buffer[at] = left;
    if (pair) buffer[at + 1] = right;
  }
}

}  // namespace cw::studio
