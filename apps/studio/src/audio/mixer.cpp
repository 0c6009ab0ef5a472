#include "audio/mixer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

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

// The buffer is mixed in blocks of frames: their play times first, then for
// each sounding source the sample each frame reads and its gain, then groups
// of sources summed frame by frame with the sums in registers. Sources are
// added in their order, so every frame's sum is formed as one frame at a
// time would form it.
constexpr std::size_t block_frames = 128;
constexpr std::size_t group_sources = 8;

// Marks of a source's frame code: the frame adds nothing; the frame is found
// again with frame_at (beyond the range of the fast conversion).
constexpr std::int32_t silent = -1;
constexpr std::int32_t look_again = -2;
constexpr double int32_limit = 2147483647.0;

// What a frame that adds nothing reads, at gain 0.
constexpr float zero_frame[2] = {0.0f, 0.0f};

// One source over one block: the frame each output frame reads (its first
// sample) and the gain it is read at.
struct Lane {
  std::array<const float*, block_frames> at;
  std::array<float, block_frames> gain;
  std::size_t right = 1;  // the right sample's offset from the left one: 0 for mono
};

struct Block {
  std::array<double, block_frames> t;  // play time of each sounding frame
  std::array<float, block_frames> left;
  std::array<float, block_frames> right;
  std::array<std::int32_t, block_frames> code;  // one source's frame of each, or a mark
  std::array<Lane, group_sources> lanes;
  std::size_t sounding = 0;  // frames that play; the rest of the block is silent
  std::size_t lanes_used = 0;
};

// frame_at's truncation of `x` (seconds x sample_rate) while it is below
// `limit` (at most 2^31 - 1, so the 32-bit conversion is exact), else
// `beyond`. Written without branches so the loops that call it run on
// several frames at once.
double frame_code(double x, double limit, double beyond) {
  const double v = x > 0 ? x : 0.0;  // negative and not-a-number: frame 0
  return v < limit ? v : beyond;
}

// A take's or music's seconds into its file at play time `t`, times its rate.
double file_x(const MixSource& s, double t) {
  return (t - s.start_ms + s.offset_ms) / 1000.0 * s.sample_rate;
}

// Frames outside [from, to) read silence.
void silence_outside(Lane& lane, std::size_t from, std::size_t to, std::size_t sounding) {
  std::fill_n(lane.at.begin(), from, zero_frame);
  std::fill_n(lane.gain.begin(), from, 0.0f);
  std::fill(lane.at.begin() + static_cast<std::ptrdiff_t>(to),
            lane.at.begin() + static_cast<std::ptrdiff_t>(sounding), zero_frame);
  std::fill(lane.gain.begin() + static_cast<std::ptrdiff_t>(to),
            lane.gain.begin() + static_cast<std::ptrdiff_t>(sounding), 0.0f);
}

// The lane of a recording or voice-over source from b.code over [from, to):
// frames at or past the source's end add nothing; `x_at(k)` gives a frame
// beyond the fast conversion's range its seconds x sample_rate again.
template <class X>
void read_frames(const MixSource& s, Block& b, Lane& lane, std::size_t from, std::size_t to, const X& x_at) {
  // In locals: the stores below could alias the source's fields.
  const float* const samples = s.samples;
  const std::size_t channels = s.channels;
  const float gain = s.gain;
  for (std::size_t k = from; k < to; ++k) {
    const std::int32_t f = b.code[k];
    const bool heard = f >= 0;
    const float* const frame = samples + static_cast<std::size_t>(heard ? f : 0) * channels;
    lane.at[k] = heard ? frame : zero_frame;
    lane.gain[k] = heard ? gain : 0.0f;
  }
  if (s.frames <= static_cast<std::uint64_t>(int32_limit)) return;  // every frame has its code
  for (std::size_t k = from; k < to; ++k) {
    if (b.code[k] != look_again) continue;
    const std::uint64_t n = frame_at(x_at(k), 1);
    if (n >= s.frames) continue;
    lane.at[k] = s.samples + static_cast<std::size_t>(n) * s.channels;
    lane.gain[k] = s.gain;
  }
}

// A fade's ramps over frames [from, to): each one either computed or 1.
struct FadeRun {
  double start;
  double end;
  double fade_in;
  double fade_out;
  float gain;
};

template <bool RampIn, bool RampOut>
void fade_run(const FadeRun& r, const Block& b, Lane& lane, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) {
    const double t = b.t[k];
    const double in = RampIn ? std::clamp((t - r.start) / r.fade_in, 0.0, 1.0) : 1.0;
    const double out = RampOut ? std::clamp((r.end - t) / r.fade_out, 0.0, 1.0) : 1.0;
    const double fade = std::min(in, out);
    lane.gain[k] = static_cast<float>(std::isnan(fade) ? 0.0 : fade) * r.gain;
  }
}

// The gains of frames [from, to) of a music item: project::music_fade_gain
// (linear ramps in and out, the smaller of the two, 0 when not a number)
// times `gain`, written out so that several frames are found at once.
void fade_gains(const MusicItem& m, float gain, const Block& b, Lane& lane, std::size_t from,
                std::size_t to) {
  if (from == to) return;
  const FadeRun r{m.clip.output_start_ms, m.clip.output_start_ms + m.clip.duration_ms, m.fade_in_ms,
                  m.fade_out_ms, gain};
  // A ramp is 1 over all the frames when the first frame is past the
  // fade-in's end, or the last one before the fade-out's start.
  const bool ramp_in = r.fade_in > 0 && !(b.t[from] - r.start >= r.fade_in);
  const bool ramp_out = r.fade_out > 0 && !(r.end - b.t[to - 1] >= r.fade_out);
  if (ramp_in && ramp_out) return fade_run<true, true>(r, b, lane, from, to);
  if (ramp_in) return fade_run<true, false>(r, b, lane, from, to);
  if (ramp_out) return fade_run<false, true>(r, b, lane, from, to);
  fade_run<false, false>(r, b, lane, from, to);
}

void music_lane(const MixSource& s, Block& b, Lane& lane, std::size_t from, std::size_t to) {
  // Before the file's start the frame is negative, read as frame 0.
  const auto x_at = [&](std::size_t k) { return file_x(s, b.t[k]); };
  for (std::size_t k = from; k < to; ++k)
    b.code[k] = static_cast<std::int32_t>(frame_code(x_at(k), int32_limit, look_again));
  // The music loops over the whole file, from its start. While the block's
  // frames lie within two turns of the file from the first one's turn, each
  // is that turn's frame or the next's, found without dividing; else (a
  // file shorter than a block's steps, or frames beyond the fast range)
  // every frame is divided.
  const float* const samples = s.samples;
  const std::size_t channels = s.channels;
  const std::uint64_t frames = s.frames;
  const auto first = static_cast<std::uint64_t>(std::max(b.code[from], 0));
  const std::uint64_t turn = first - first % frames;
  bool in_turns = true;
  for (std::size_t k = from; k < to; ++k) {
    // A mark, or a frame before the turn, wraps to a number past both turns.
    const std::uint64_t n = static_cast<std::uint64_t>(std::int64_t{b.code[k]}) - turn;
    const std::uint64_t looped = n >= frames ? n - frames : n;
    const bool fits = looped < frames;
    in_turns &= fits;
    lane.at[k] = samples + static_cast<std::size_t>(fits ? looped : 0) * channels;
  }
  if (!in_turns) {
    for (std::size_t k = from; k < to; ++k) {
      const std::int32_t f = b.code[k];
      const std::uint64_t n = f >= 0 ? static_cast<std::uint64_t>(f) : frame_at(x_at(k), 1);
      lane.at[k] = samples + static_cast<std::size_t>(n % frames) * channels;
    }
  }
  const MusicItem& m = *s.music;
  const auto full = [&](std::size_t k) {
    return project::music_fade_gain(m.clip, m.fade_in_ms, m.fade_out_ms, b.t[k]) == 1;
  };
  // The fade-in ramp never falls and the fade-out ramp never rises, so the
  // frames at full gain (a fade of exactly 1) are one run: from the first
  // frame when it is at 1, else up to the last when that one is.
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
  fade_gains(m, s.gain, b, lane, from, full_from);
  std::fill(lane.gain.begin() + static_cast<std::ptrdiff_t>(full_from),
            lane.gain.begin() + static_cast<std::ptrdiff_t>(full_to), s.gain);
  fade_gains(m, s.gain, b, lane, full_to, to);
}

// Fills the block's next lane with the source; a source silent over the
// whole block takes none.
void source_lane(const MixSource& s, Block& b) {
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
  Lane& lane = b.lanes[b.lanes_used++];
  lane.right = s.channels == 1 ? 0 : 1;
  silence_outside(lane, from, to, b.sounding);
  if (s.kind == MixSource::Kind::Music) return music_lane(s, b, lane, from, to);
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
      const double code = frame_code(x_at(k), limit, beyond);  // found either way: no branch
      b.code[k] = static_cast<std::int32_t>(heard ? code : silent);
    }
    read_frames(s, b, lane, from, to, x_at);
  } else {
    const auto x_at = [&](std::size_t k) { return file_x(s, b.t[k]); };
    for (std::size_t k = from; k < to; ++k)
      b.code[k] = static_cast<std::int32_t>(frame_code(x_at(k), limit, beyond));
    read_frames(s, b, lane, from, to, x_at);
  }
}

// Four frames' values of one side, worked on together.
using Quad = float __attribute__((vector_size(16)));

// Adds the first N lanes to the block's sums, in order: four frames at a
// time, then one at a time.
template <std::size_t N>
void add_lanes(Block& b) {
  std::size_t k = 0;
  for (; k + 4 <= b.sounding; k += 4) {
    Quad left;
    Quad right;
    std::memcpy(&left, &b.left[k], sizeof left);
    std::memcpy(&right, &b.right[k], sizeof right);
    for (std::size_t j = 0; j < N; ++j) {
      const Lane& lane = b.lanes[j];
      const float* const* at = &lane.at[k];
      const std::size_t r = lane.right;
      Quad gain;
      std::memcpy(&gain, &lane.gain[k], sizeof gain);
      left += Quad{at[0][0], at[1][0], at[2][0], at[3][0]} * gain;
      right += Quad{at[0][r], at[1][r], at[2][r], at[3][r]} * gain;
    }
    std::memcpy(&b.left[k], &left, sizeof left);
    std::memcpy(&b.right[k], &right, sizeof right);
  }
  for (; k < b.sounding; ++k) {
    float left = b.left[k];
    float right = b.right[k];
    for (std::size_t j = 0; j < N; ++j) {
      const Lane& lane = b.lanes[j];
      const float* frame = lane.at[k];
      left += frame[0] * lane.gain[k];
      right += frame[lane.right] * lane.gain[k];
    }
    b.left[k] = left;
    b.right[k] = right;
  }
}

// add_lanes for the group's size (direct calls, so they are inlined).
template <std::size_t... N>
void add_lanes_for(Block& b, std::index_sequence<N...>) {
  ((b.lanes_used == N + 1 ? add_lanes<N + 1>(b) : void()), ...);
}

void add_used_lanes(Block& b) {
  add_lanes_for(b, std::make_index_sequence<group_sources>());
  b.lanes_used = 0;
}

void mix_sources(const std::vector<MixSource>& sources, Block& b) {
  for (const auto& s : sources) {
    source_lane(s, b);
    if (b.lanes_used == group_sources) add_used_lanes(b);
  }
  add_used_lanes(b);
}

}  // namespace

// Where the processor has 256-bit vectors the whole mix (every helper
// above, inlined) is made a second time for them and chosen at load: the same
// operations on more frames at once, so the same samples (not fused
// multiply-adds, which round differently).
#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
#define CW_MIX_TARGETS [[gnu::flatten, gnu::target_clones("avx2", "default")]]
#else
#define CW_MIX_TARGETS
#endif

CW_MIX_TARGETS void mix_playback_output(PreviewShared& shared, std::span<float> buffer) {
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
      std::size_t sounding = 0;
      while (sounding < count && !(position >= shared.end_ms)) {
        b.t[sounding++] = position;
        position += preview_frame_ms;
      }
      b.sounding = sounding;
      if (sounding < count) shared.playing = false;
      shared.position_ms = position;
    }
    std::fill_n(b.left.begin(), b.sounding, 0.0f);
    std::fill_n(b.right.begin(), b.sounding, 0.0f);
    if (b.sounding > 0) mix_sources(shared.mix_sources, b);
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
