#include "audio/mixer.hpp"

#include <algorithm>
#include <array>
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

// The buffer is mixed in blocks of frames: their play times first, then each
// source added over the frames it sounds in, in the sources' order, so every
// frame's sum is formed in the same order as one frame at a time.
constexpr std::size_t block_frames = 512;

struct Block {
  std::array<double, block_frames> t;  // play time of each sounding frame
  std::array<float, block_frames> left;
  std::array<float, block_frames> right;
  std::size_t sounding = 0;  // frames that play; the rest of the block is silent
};

void add_frame(const MixSource& s, std::uint64_t n, float gain, Block& b, std::size_t k) {
  const std::size_t i = static_cast<std::size_t>(n) * s.channels;
  const std::size_t j = s.channels == 1 ? i : i + 1;
  b.left[k] += s.samples[i] * gain;
  b.right[k] += s.samples[j] * gain;
}

// frame_at(seconds, sample_rate) when it is below `frames`, else none; `x`
// is seconds x sample_rate. Below 2^53 frames (every buffer that fits in
// memory) the count is exact as a double, so the truncated frame is below it
// exactly when x is, and the cheap signed conversion is exact.
struct FrameIndex {
  explicit FrameIndex(std::uint64_t count)
      : frames(count), limit(static_cast<double>(std::min<std::uint64_t>(count, std::uint64_t{1} << 53))) {}
  std::uint64_t frames;
  double limit;
  // Whether `x` gives a frame below `frames`, and which.
  bool below(double x, std::uint64_t& n) const {
    if (!(x > 0)) {
      n = 0;
      return frames > 0;
    }
    if (x < limit) {
      n = static_cast<std::uint64_t>(static_cast<std::int64_t>(x));
      return true;
    }
    if (frames <= (std::uint64_t{1} << 53)) return false;
    n = frame_at(x, 1);
    return n < frames;
  }
};

// The music's frame of `x` (seconds x sample_rate) looped over the file. The
// frames come in order (time never falls within a buffer), so the remainder
// moves on by the step instead of dividing every frame.
class LoopedFrame {
 public:
  explicit LoopedFrame(std::uint64_t frames) : index_(frames) {}
  std::uint64_t operator()(double x) {
    std::uint64_t n = 0;
    std::uint64_t looped = 0;
    if (index_.below(x, n)) {
      looped = n;
    } else {
      n = frame_at(x, 1);
      if (started_ && n >= last_ && n - last_ < index_.frames) {
        looped = rem_ + (n - last_);
        if (looped >= index_.frames) looped -= index_.frames;
      } else {
        looped = n % index_.frames;
      }
    }
    started_ = true;
    last_ = n;
    rem_ = looped;
    return looped;
  }

 private:
  FrameIndex index_;
  std::uint64_t last_ = 0;
  std::uint64_t rem_ = 0;
  bool started_ = false;
};

void mix_music(const MixSource& s, Block& b, std::size_t from, std::size_t to) {
  const MusicItem& m = *s.music;
  const auto fade_at = [&](double t) {
    return project::music_fade_gain(m.clip, m.fade_in_ms, m.fade_out_ms, t);
  };
  LoopedFrame looped(s.frames);
  const auto add = [&](std::size_t k, float gain) {
    const double seconds = std::max(b.t[k] - s.start_ms + s.offset_ms, 0.0) / 1000.0;
    // The music loops over the whole file, from its start.
    add_frame(s, looped(seconds * s.sample_rate), gain, b, k);
  };
  // Each ramp is monotonic in time, so a fade of 1 at the first and the last
  // frame is 1 at every frame between them, and the gain is exactly s.gain.
  if (fade_at(b.t[from]) == 1 && fade_at(b.t[to - 1]) == 1) {
    for (std::size_t k = from; k < to; ++k) add(k, s.gain);
  } else {
    for (std::size_t k = from; k < to; ++k) add(k, static_cast<float>(fade_at(b.t[k])) * s.gain);
  }
}

void mix_source(const MixSource& s, Block& b) {
  if (s.frames == 0) return;  // nothing decoded
  // Play times never fall (or are all not-a-number), so the frames this
  // source sounds in are one run of the block.
  const auto first = b.t.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(b.sounding);
  const auto begin = std::partition_point(first, last, [&](double t) { return !(s.start_ms <= t); });
  const auto end = std::partition_point(begin, last, [&](double t) { return t < s.end_ms; });
  const auto from = static_cast<std::size_t>(begin - first);
  const auto to = static_cast<std::size_t>(end - first);
  if (from == to) return;
  const FrameIndex index(s.frames);
  std::uint64_t n = 0;
  switch (s.kind) {
    case MixSource::Kind::Recording:
      for (std::size_t k = from; k < to; ++k) {
        // The recording's time, then the time in the file of the session that holds it.
        const double source_ms = (b.t[k] - s.start_ms) * s.rate + s.offset_ms;
        if (source_ms < s.file_start_ms && s.file_start_ms > 0) continue;
        if (!(source_ms < s.file_end_ms)) continue;
        const double seconds = (source_ms - s.file_start_ms) / 1000.0;
        if (index.below(seconds * s.sample_rate, n)) add_frame(s, n, s.gain, b, k);
      }
      break;
    case MixSource::Kind::VoiceOver:
      for (std::size_t k = from; k < to; ++k) {
        const double seconds = (b.t[k] - s.start_ms + s.offset_ms) / 1000.0;
        if (index.below(seconds * s.sample_rate, n)) add_frame(s, n, s.gain, b, k);
      }
      break;
    case MixSource::Kind::Music:
      mix_music(s, b, from, to);
      break;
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
  const std::size_t frames = (buffer.size() + 1) / 2;
  Block b;
  for (std::size_t first = 0; first < frames; first += block_frames) {
    const std::size_t count = std::min(block_frames, frames - first);
    b.sounding = 0;
    while (b.sounding < count && shared.playing) {
      if (shared.position_ms >= shared.end_ms) {
        shared.playing = false;
        break;
      }
      b.t[b.sounding++] = shared.position_ms;
      shared.position_ms += preview_frame_ms;
    }
    std::fill_n(b.left.begin(), b.sounding, 0.0f);
    std::fill_n(b.right.begin(), b.sounding, 0.0f);
    if (b.sounding > 0)
      for (const auto& s : shared.mix_sources) mix_source(s, b);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t at = 2 * (first + k);
      const bool sounding = k < b.sounding;
      buffer[at] = sounding ? std::clamp(b.left[k], -1.0f, 1.0f) : 0.0f;
      if (at + 1 < buffer.size()) buffer[at + 1] = sounding ? std::clamp(b.right[k], -1.0f, 1.0f) : 0.0f;
    }
  }
}

}  // namespace cw::studio
