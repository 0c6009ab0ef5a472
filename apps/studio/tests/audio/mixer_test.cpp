// The mixer on small hand-made states: the exact samples it writes, how it
// moves the position, and that a whole callback allocates nothing.
#include "audio/mixer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "counting_alloc.hpp"
#include "cw/project/voice_overs.hpp"

namespace cw::studio {
namespace {

using cw::testing::allocations;
using cw::testing::counting;

// `samples` exactly (no spare room behind them).
DecodedAudio pcm(std::vector<float> samples, std::uint16_t channels, std::uint32_t rate) {
  DecodedAudio a;
  // A block of exactly this size lets a memory checker catch a read even one sample past the end,
  // which a vector's spare capacity could hide.
  auto* data = new float[samples.size()];
  std::copy(samples.begin(), samples.end(), data);
  a.data = std::shared_ptr<const float[]>(data, std::default_delete<const float[]>());
  // Counts samples, not frames: two samples in two channels are one frame.
  a.sample_count = samples.size();
  a.channels = channels;
  a.sample_rate = rate;
  return a;
}

// A take finds its audio by a key made of file and boost together. At 0 dB the key is the bare
// file name, which is why the cases below can store buffers under "a.wav".
PreviewVoiceOver take(std::string file, double start_ms, double end_ms, double boost_db = 0,
                      double volume = 1) {
  PreviewVoiceOver vo;
  vo.take.id = file;
  vo.take.file_name = file;
  vo.take.timeline_start_ms = start_ms;
  vo.take.timeline_end_ms = end_ms;
  vo.take.volume = volume;
  vo.take.boost_db = boost_db;
  vo.key = voice_over_key(file, boost_db);
  return vo;
}

engine::LaneItem recording_part(double start_ms, double end_ms, double source_start_ms, double rate,
                                double volume, double boost_db) {
  engine::LaneItem item;
  item.timeline_start_ms = start_ms;
  item.timeline_end_ms = end_ms;
  item.source_start_ms = source_start_ms;
  item.rate = rate;
  item.volume = volume;
  item.boost_db = boost_db;
  return item;
}

MusicItem music(std::string key, double start_ms, double duration_ms, double offset_ms, double fade_in_ms) {
  MusicItem m;
  m.clip.id = key;
  m.clip.output_start_ms = start_ms;
  m.clip.duration_ms = duration_ms;
  m.clip.file_offset_ms = offset_ms;
  // Moved only after clip.id has been copied from it; the other order would leave the id without
  // its text.
  m.key = std::move(key);
  m.fade_in_ms = fade_in_ms;
  m.gain = 1;
  return m;
}

// The project's fade gain of a clip at `t`, as the mixer applies it.
float fade_of(double start_ms, double duration_ms, double fade_in_ms, double fade_out_ms, double t) {
  project::MusicClip clip;
  clip.output_start_ms = start_ms;
  clip.duration_ms = duration_ms;
  // Narrowed to float here because the probes compare exactly, so the expected gain has to be
  // rounded before it is multiplied by the sample.
  return static_cast<float>(project::music_fade_gain(clip, fade_in_ms, fade_out_ms, t));
}

using StateSetup = std::function<void(PreviewShared&)>;

// The end time is set before the setup so that a case can override it; 100 s lies beyond the
// probes. The reserve comes last, when the setup has filled the lists the mixer will read.
void prepare(PreviewShared& s, const StateSetup& setup) {
  s.end_ms = 100'000;
  setup(s);
  s.reserve_mix_sources();
}

struct Probe {
  double t;
  float left;
  float right;
};

// One frame at each time. Sample rates of a few frames per second keep the
// frame arithmetic exact.
struct ProbeCase {
  const char* name;
  StateSetup setup;
  std::vector<Probe> probes;
};

TEST(Mixer, FramesAtTimes) {
  const std::vector<ProbeCase> cases = {
      {"an item is heard at its start, not at its end",
       [](PreviewShared& s) {
         // One frame at one frame per second lasts 1000 ms, so the silence at 20 ms comes from the
         // item's end and not from the end of its audio.
         s.voice_over_audio["a.wav"] = pcm({0.5f}, 1, 1);
         s.voice_overs = {take("a.wav", 10, 20)};
       },
       {{9.99, 0, 0}, {10, 0.5f, 0.5f}, {19.999, 0.5f, 0.5f}, {20, 0, 0}}},
      {"two loud items give exactly plus and minus one",
       [](PreviewShared& s) {
         // The two takes add up to 1.5 and -1.5, which the mixer limits to 1 and -1.
         s.voice_over_audio["a.wav"] = pcm({0.75f, -0.75f}, 2, 1);
         s.voice_overs = {take("a.wav", 0, 50), take("a.wav", 0, 50)};
       },
       {{1, 1.0f, -1.0f}}},
      {"music shorter than its clip loops from the file's start, with its fades",
       [](PreviewShared& s) {
         s.music_audio["song.mp3"] = pcm({0.1f, 0.2f, 0.4f}, 1, 4);
         // At 600 ms the file time is 0.75 s, frame 3, which wraps to frame 0: sample 0.1 at fade
         // 500 / 1000 = 0.5. At 1600 ms it is 1.75 s, frame 7, which wraps to frame 1, with the
         // fade complete. The clip ends at 100 + 2000, so 2100 is silent.
         s.music = {music("song.mp3", 100, 2000, 250, 1000)};
       },
       // seconds = (t - 100 + 250) / 1000; frame = seconds x 4, mod 3.
       {{100, 0, 0},
        {350, 0.4f * 0.25f, 0.4f * 0.25f},
        {600, 0.1f * 0.5f, 0.1f * 0.5f},
        {1600, 0.2f, 0.2f},
        {2100, 0, 0}}},
      {"music fades in and out by the project's fade gain, the smaller ramp where they overlap",
       [](PreviewShared& s) {
         s.music_audio["song.mp3"] = pcm({0.5f}, 1, 4);
         // The single frame loops, so only the fades change the output. The fade in runs to 800 ms
         // and the fade out starts at 1000 - 600 = 400 ms, so the probe at 700 falls where both
         // apply.
         s.music = {music("song.mp3", 0, 1000, 0, 800)};
         s.music[0].fade_out_ms = 600;
       },
       {{200, 0.5f * fade_of(0, 1000, 800, 600, 200), 0.5f * fade_of(0, 1000, 800, 600, 200)},
        {700, 0.5f * fade_of(0, 1000, 800, 600, 700), 0.5f * fade_of(0, 1000, 800, 600, 700)},
        {900, 0.5f * fade_of(0, 1000, 800, 600, 900), 0.5f * fade_of(0, 1000, 800, 600, 900)},
        {999.5, 0.5f * fade_of(0, 1000, 800, 600, 999.5), 0.5f * fade_of(0, 1000, 800, 600, 999.5)}}},
      {"a take falls silent after its file ends",
       [](PreviewShared& s) {
         // Two frames at two per second last 1000 ms, half of the take. Unlike music, a take does
         // not loop to fill the rest.
         s.voice_over_audio["a.wav"] = pcm({0.25f, 0.5f}, 1, 2);
         s.voice_overs = {take("a.wav", 0, 2000)};
       },
       {{0, 0.25f, 0.25f}, {500, 0.5f, 0.5f}, {1000, 0, 0}, {1500, 0, 0}}},
      {"a 6 dB take decoded only at 0 dB is silent",
       [](PreviewShared& s) {
         // Stored under the 0 dB key while the take asks for the 6 dB one. Takes have no fallback
         // to another boost, as recording items do in the next case.
         s.voice_over_audio["a.wav"] = pcm({0.5f}, 1, 1);
         s.voice_overs = {take("a.wav", 0, 50, 6)};
       },
       {{1, 0, 0}}},
      {"a recording item plays its old boost until a buffer of the new one is stored",
       [](PreviewShared& s) {
         s.recording_audio = {{pcm({0.25f}, 1, 1), 0, 0}};
         s.recording_items = {recording_part(0, 50, 0, 1, 1, 6)};
       },
       {{1, 0.25f, 0.25f}}},
      {"then it plays the new boost only",
       [](PreviewShared& s) {
         // The buffer at 6.02 dB serves an item asking for 6, so the match is not exact equality.
         // Adding the old 0 dB buffer as well would give 0.75, and adding the one whose last
         // number is 1 would give 0.625.
         s.recording_audio = {
             {pcm({0.25f}, 1, 1), 0, 0}, {pcm({0.5f}, 1, 1), 6.02, 0}, {pcm({0.125f}, 1, 1), 0, 1}};
         s.recording_items = {recording_part(0, 50, 0, 1, 1, 6)};
       },
       {{1, 0.5f, 0.5f}}},
      {"each session's file of a paused recording plays at its place, and only for its session",
       [](PreviewShared& s) {
         // Session 1 holds 0..1000 ms (its file runs on past that), session 2 starts at 1000 ms.
         s.recording_audio = {{pcm({0.25f, 0.25f, 0.25f}, 1, 2), 0, 0, 0, 1000.0},
                              {pcm({0.5f, 0.75f}, 1, 2), 0, 0, 1000, std::nullopt}};
         // If session 1 were not cut at 1000 ms, its third frame would add 0.25 to the 0.5
         // expected there. At 2000 ms the item still runs, but session 2's two frames are used up.
         s.recording_items = {recording_part(0, 3000, 0, 1, 1, 0)};
       },
       {{500, 0.25f, 0.25f}, {1000, 0.5f, 0.5f}, {1500, 0.75f, 0.75f}, {2000, 0, 0}}},
      {"a recording part maps through its rate and source start, times its volume and the master gain",
       [](PreviewShared& s) {
         // Only frame 4 is not zero, so a wrong time mapping reads as silence.
         s.recording_audio = {{pcm({0, 0, 0, 0, 0.5f, 0, 0, 0}, 1, 4), 0, 0}};
         s.recording_items = {recording_part(1000, 2000, 500, 2, 0.5, 0)};
         s.master_gain = 0.5f;
       },
       // ((1250 - 1000) x 2 + 500) / 1000 = 1 s: frame 4.
       {{1250, 0.5f * (0.5f * 0.5f), 0.5f * (0.5f * 0.5f)}}},
      {"mono feeds both sides",
       [](PreviewShared& s) {
         s.voice_over_audio["a.wav"] = pcm({0.25f}, 1, 1);
         s.voice_overs = {take("a.wav", 0, 50)};
       },
       {{1, 0.25f, 0.25f}}},
      {"more than two channels give the first two",
       [](PreviewShared& s) {
         s.voice_over_audio["a.wav"] = pcm({0.1f, 0.2f, 0.3f}, 3, 1);
         s.voice_overs = {take("a.wav", 0, 50)};
       },
       {{1, 0.1f, 0.2f}}},
      {"a channel count of 0 reads as mono, never past the end",
       [](PreviewShared& s) {
         s.voice_over_audio["a.wav"] = pcm({0.25f}, 0, 1);
         // The take outlasts its one-second buffer, so the probe at 1000 ms asks for a frame
         // beyond the last sample and must get silence.
         s.voice_overs = {take("a.wav", 0, 5000)};
       },
       {{1, 0.25f, 0.25f}, {1000, 0, 0}}},
      {"muted items and music of gain 0 add nothing",
       [](PreviewShared& s) {
         s.voice_over_audio["a.wav"] = pcm({0.25f}, 1, 1);
         s.voice_overs = {take("a.wav", 0, 50)};
         s.voice_overs[0].take.disabled = true;
         s.recording_audio = {{pcm({0.25f}, 1, 1), 0, 0}};
         s.recording_items = {recording_part(0, 50, 0, 1, 1, 0)};
         s.recording_items[0].muted = true;
         s.music_audio["song.mp3"] = pcm({0.25f}, 1, 1);
         s.music = {music("song.mp3", 0, 50, 0, 0)};
         s.music[0].gain = 0;
       },
       {{1, 0, 0}}},
  };
  for (const auto& c : cases) {
    PreviewShared s;
    prepare(s, c.setup);
    for (const auto& p : c.probes) {
      // Set again for each probe, since mixing moves the position and may stop playback.
      s.position_ms = p.t;
      s.playing = true;
      // A value the mixer never gives, so a sample it failed to write shows up.
      float out[2] = {9, 9};
      mix_playback_output(s, out);
      EXPECT_EQ(out[0], p.left) << c.name << " at " << p.t;
      EXPECT_EQ(out[1], p.right) << c.name << " at " << p.t;
    }
  }
}

struct BufferCase {
  const char* name;
  StateSetup setup;
  std::size_t samples;
  std::vector<float> output;
  bool playing;
  double position_ms;
};

TEST(Mixer, BuffersAndThePosition) {
  const StateSetup loud = [](PreviewShared& s) {
    s.voice_over_audio["a.wav"] = pcm({0.25f, 0.5f}, 2, 1);
    s.voice_overs = {take("a.wav", 0, 200)};
    s.playing = true;
  };
  // One output frame in ms, 1000 / 48000. The expected positions add it repeatedly and do not
  // multiply, because the mixer adds it frame by frame and the comparison is exact, rounding
  // included.
  const double step = 0.020833333333333332;
  const std::vector<BufferCase> cases = {
      {"a buffer that starts at the end is silent, stops and leaves the position",
       [&](PreviewShared& s) {
         // Leaves playing true, so the false expected below is the mixer's own doing.
         loud(s);
         s.end_ms = s.position_ms = 100;
       },
       4,
       {0, 0, 0, 0},
       false,
       100},
      {"the end reached inside a buffer silences the rest",
       [&](PreviewShared& s) {
         loud(s);
         s.end_ms = 100;
         // Frames fall 1.5 and 0.5 steps before the end and are heard; the third would fall half a
         // step after it, so it is silent and playback stops. The position keeps the two steps
         // made and rests just past the end.
         s.position_ms = 100 - 1.5 * step;
       },
       6,
       {0.25f, 0.5f, 0.25f, 0.5f, 0, 0},
       false,
       100 - 1.5 * step + step + step},
      {"master gain 0 is silent while the position moves one frame step per frame",
       [&](PreviewShared& s) {
         loud(s);
         s.master_gain = 0;
       },
       8,
       {0, 0, 0, 0, 0, 0, 0, 0},
       true,
       step + step + step + step},
      {"an odd-length buffer gets its last sample", loud, 3, {0.25f, 0.5f, 0.25f}, true, step + step},
      {"not playing: silence and nothing moves",
       [&](PreviewShared& s) {
         loud(s);
         s.playing = false;
         s.position_ms = 7;
       },
       4,
       {0, 0, 0, 0},
       false,
       7},
  };
  for (const auto& c : cases) {
    PreviewShared s;
    prepare(s, c.setup);
    // Both are read before the mix, which may change them.
    const double start = s.position_ms;
    const bool was_playing = s.playing;
    std::vector<float> out(c.samples, 9.0f);
    mix_playback_output(s, out);
    EXPECT_EQ(out, c.output) << c.name;
    EXPECT_EQ(s.playing, c.playing) << c.name;
    EXPECT_EQ(s.position_ms, c.position_ms) << c.name;
    // The callback is recorded whenever playback was on at entry, even if this same buffer then
    // stops it at the end.
    EXPECT_EQ(s.last_callback.has_value(), was_playing) << c.name;
    if (was_playing) {
      // The recorded position is the one at the start of the buffer, not the one it moved on to.
      EXPECT_EQ(s.position_at_callback_ms, start) << c.name;
    }
  }
}

// The callback of a busy project: every kind of item sounding.
TEST(Mixer, AFullCallbackAllocatesNothing) {
  PreviewShared s;
  prepare(s, [](PreviewShared& st) {
    // One second of stereo at 48000 frames per second.
    std::vector<float> second(96'000, 0.01f);
    st.recording_audio = {{pcm(second, 2, 48000), 0, 0}, {pcm(second, 2, 48000), 0, 1}};
    st.recording_items = {recording_part(0, 1000, 0, 1, 1, 0), recording_part(0, 1000, 0, 1, 1, 0)};
    // Sends the second part to the second recording buffer.
    st.recording_items[1].channel = engine::AudioChannel::system_audio;
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
      // The boost of 3 must be the same here and in take() below; with different keys the takes
      // would be silent and the test would cover less.
      st.voice_over_audio[voice_over_key(name, 3)] = pcm(second, 2, 48000);
      st.voice_overs.push_back(take(name, 0, 1000, 3));
    }
    st.music_audio["song.mp3"] = pcm(second, 2, 48000);
    for (int i = 0; i < 3; ++i) st.music.push_back(music("song.mp3", i * 300, 400, 0, 100));
    st.playing = true;
  });
  std::vector<float> out(2048);
  // Counting covers the mix alone: the output buffer is allocated before it, and the checks, which
  // may allocate, run after it.
  counting = true;
  allocations = 0;
  mix_playback_output(s, out);
  counting = false;
  EXPECT_EQ(allocations, 0u);
  // Five sources of 0.01 each. The float sum carries rounding error, so this check allows a small
  // tolerance.
  EXPECT_FLOAT_EQ(out[0], 0.05f);  // two parts and three takes; the music fades in from 0
}

}  // namespace
}  // namespace cw::studio
