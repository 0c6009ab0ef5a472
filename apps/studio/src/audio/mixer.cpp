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

// Marks in Block::frame: the frame adds nothing; the frame is found again
// with frame_at (beyond the range of the fast conversion).
constexpr std::int32_t silent = -1;
constexpr std::int32_t look_again = -2;
constexpr double int32_limit = 2147483647.0;

struct Block {
  std::array<double, block_frames> t;  // play time of each sounding frame
  std::array<float, block_frames> left;
  std::array<float, block_frames> right;
  std::array<std::int32_t, block_frames> frame;  // one source's frame of each, or a mark
  std::size_t sounding = 0;                      // frames that play; the rest of the block is silent
};

// frame_at's truncation of `x` (seconds x sample_rate) while it is below
// `limit` (at most 2^31 - 1, so the 32-bit conversion is exact), else
// `beyond`. Written without branches so the loops that call it run on
// several frames at once.
double frame_code(double x, double limit, double beyond) {
  const double v = x > 0 ? x : 0.0;  // negative and not-a-number: frame 0
  return v < limit ? v : beyond;
}

void add_frame(const MixSource& s, std::uint64_t n, float gain, Block& b, std::size_t k) {
  const std::size_t i = static_cast<std::size_t>(n) * s.channels;
  const std::size_t j = s.channels == 1 ? i : i + 1;
  b.left[k] += s.samples[i] * gain;
  b.right[k] += s.samples[j] * gain;
}

// Adds the frames of b.frame over [from, to) that are below the source's
// end; `x_at(k)` gives a marked frame's seconds x sample_rate again.
template <class X>
void add_frames(const MixSource& s, Block& b, std::size_t from, std::size_t to, const X& x_at) {
  for (std::size_t k = from; k < to; ++k) {
    const std::int32_t f = b.frame[k];
    if (f >= 0) {
      add_frame(s, static_cast<std::uint64_t>(f), s.gain, b, k);
    } else if (f == look_again) {
      const std::uint64_t n = frame_at(x_at(k), 1);
      if (n < s.frames) add_frame(s, n, s.gain, b, k);
    }
  }
}

// The music's frame `n` looped over the file. The frames come in order (time
// never falls within a buffer), so the remainder moves on by the step
// instead of dividing every frame.
class LoopedFrame {
 public:
  explicit LoopedFrame(std::uint64_t frames) : frames_(frames) {}
  std::uint64_t operator()(std::uint64_t n) {
    if (n < frames_) {
      rem_ = n;
    } else if (started_ && n >= last_ && n - last_ < frames_) {
      rem_ += n - last_;
      if (rem_ >= frames_) rem_ -= frames_;
    } else {
      rem_ = n % frames_;
    }
    started_ = true;
    last_ = n;
    return rem_;
  }

 private:
  std::uint64_t frames_;
  std::uint64_t last_ = 0;
  std::uint64_t rem_ = 0;
  bool started_ = false;
};

void mix_music(const MixSource& s, Block& b, std::size_t from, std::size_t to) {
  const auto x_at = [&](std::size_t k) {
    const double ms = b.t[k] - s.start_ms + s.offset_ms;
    return (ms < 0.0 ? 0.0 : ms) / 1000.0 * s.sample_rate;  // as std::max(ms, 0.0)
  };
  for (std::size_t k = from; k < to; ++k)
    b.frame[k] = static_cast<std::int32_t>(frame_code(x_at(k), int32_limit, look_again));
  LoopedFrame looped(s.frames);
  const auto add = [&](std::size_t k, float gain) {
    const std::int32_t f = b.frame[k];
    const std::uint64_t n = f >= 0 ? static_cast<std::uint64_t>(f) : frame_at(x_at(k), 1);
    // The music loops over the whole file, from its start.
    add_frame(s, looped(n), gain, b, k);
  };
  const MusicItem& m = *s.music;
  const auto fade_at = [&](std::size_t k) {
    return project::music_fade_gain(m.clip, m.fade_in_ms, m.fade_out_ms, b.t[k]);
  };
  // The fade-in ramp never falls and the fade-out ramp never rises, so the
  // frames at full gain (a fade of exactly 1) are one run: from the first
  // frame when it is at 1, else up to the last when that one is.
  const auto full = [&](std::size_t k) { return fade_at(k) == 1; };
  std::size_t full_from = to;
  std::size_t full_to = to;
  const auto index = [&](std::size_t k) { return b.t.begin() + static_cast<std::ptrdiff_t>(k); };
  const auto found = [&](auto pred) {
    return static_cast<std::size_t>(
        std::partition_point(index(from), index(to), [&](const double& t) { return pred(&t - b.t.data()); }) -
        b.t.begin());
  };
  if (full(from)) {
    full_from = from;
    full_to = found([&](std::ptrdiff_t k) { return full(static_cast<std::size_t>(k)); });
  } else if (full(to - 1)) {
    full_from = found([&](std::ptrdiff_t k) { return !full(static_cast<std::size_t>(k)); });
  }
  for (std::size_t k = from; k < full_from; ++k) add(k, static_cast<float>(fade_at(k)) * s.gain);
  for (std::size_t k = full_from; k < full_to; ++k) add(k, s.gain);
  for (std::size_t k = full_to; k < to; ++k) add(k, static_cast<float>(fade_at(k)) * s.gain);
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
  if (s.kind == MixSource::Kind::Music) return mix_music(s, b, from, to);
  // Frames at or past the end add nothing; beyond the fast conversion's
  // range they are looked at again.
  const double limit = std::min(static_cast<double>(s.frames), int32_limit);
  const double beyond = static_cast<double>(s.frames) <= int32_limit ? silent : look_again;
  if (s.kind == MixSource::Kind::Recording) {
    // The recording's time, then the time in the file of the session that holds it.
    const auto source_ms = [&](std::size_t k) { return (b.t[k] - s.start_ms) * s.rate + s.offset_ms; };
    const auto x_at = [&](std::size_t k) {
      return (source_ms(k) - s.file_start_ms) / 1000.0 * s.sample_rate;
    };
    for (std::size_t k = from; k < to; ++k) {
      const double ms = source_ms(k);
      // Bitwise, not short-circuit, so the loop has no branch.
      const bool heard = !((ms < s.file_start_ms) & (s.file_start_ms > 0)) & (ms < s.file_end_ms);
      b.frame[k] = static_cast<std::int32_t>(heard ? frame_code(x_at(k), limit, beyond) : silent);
    }
    add_frames(s, b, from, to, x_at);
  } else {
    const auto x_at = [&](std::size_t k) {
      return (b.t[k] - s.start_ms + s.offset_ms) / 1000.0 * s.sample_rate;
    };
    for (std::size_t k = from; k < to; ++k)
      b.frame[k] = static_cast<std::int32_t>(frame_code(x_at(k), limit, beyond));
    add_frames(s, b, from, to, x_at);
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
    // The position in a local, so the frames' times are not a chain of stores.
    double position = shared.position_ms;
    b.sounding = 0;
    if (shared.playing) {
      while (b.sounding < count && !(position >= shared.end_ms)) {
        b.t[b.sounding++] = position;
        position += preview_frame_ms;
      }
      if (b.sounding < count) shared.playing = false;
      shared.position_ms = position;
    }
    std::fill_n(b.left.begin(), b.sounding, 0.0f);
    std::fill_n(b.right.begin(), b.sounding, 0.0f);
    if (b.sounding > 0)
      for (const auto& s : shared.mix_sources) mix_source(s, b);
    // Frames of this block with both samples; an odd last sample gets the left value.
    const std::size_t pairs = std::min(count, buffer.size() / 2 - std::min(buffer.size() / 2, first));
    float* out = buffer.data() + 2 * first;
    const std::size_t mixed = std::min(b.sounding, pairs);
    for (std::size_t k = 0; k < mixed; ++k) {
      out[2 * k] = std::clamp(b.left[k], -1.0f, 1.0f);
      out[2 * k + 1] = std::clamp(b.right[k], -1.0f, 1.0f);
    }
    for (std::size_t k = mixed; k < pairs; ++k) out[2 * k] = out[2 * k + 1] = 0.0f;
    if (pairs < count) out[2 * pairs] = pairs < b.sounding ? std::clamp(b.left[pairs], -1.0f, 1.0f) : 0.0f;
  }
}

}  // namespace cw::studio
