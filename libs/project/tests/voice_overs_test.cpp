// Voice-over take sources and the music clips' splits, fades and gain.
#include "cw/project/voice_overs.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "test_files.hpp"

namespace cw::project {
namespace {

using fixtures::parse;

TEST(VoiceOverTakes, SourceEdgeCases) {
  VoiceOver take;
  take.file_name = "take.wav";
  // A null source has no object to extend, so enhancing must build one, with the microphone type
  // and the former file name kept as cwOriginal.
  take.source = json::Value();
  take.set_enhanced("take-studio.wav", "studio");
  EXPECT_EQ(json::to_compact(take.source),
            R"({"type":"microphone","cwEnhanced":"studio","cwOriginal":"take.wav"})");

  VoiceOver plain;
  plain.file_name = "a.wav";
  plain.source = parse(R"({"type":"microphone","x":1})");
  // This take was never enhanced, so reverting must leave all of it alone, the unknown key "x"
  // included.
  const VoiceOver before = plain;
  plain.revert_enhancement();
  EXPECT_EQ(plain, before);

  struct Case {
    const char* source;
    std::optional<std::string> voice;
  };
  // A voice is given when the type is exactly "kokoro", in lower case, and voiceId is a string. A
  // number, a missing key or a null source gives no voice.
  for (const Case& c : std::vector<Case>{{R"({"type":"kokoro","voiceId":"af_heart"})", "af_heart"},
                                         {R"({"type":"Kokoro","voiceId":"af_heart"})", std::nullopt},
                                         {R"({"type":"kokoro","voiceId":7})", std::nullopt},
                                         {R"({"type":"kokoro"})", std::nullopt},
                                         {"null", std::nullopt}}) {
    VoiceOver v;
    v.source = parse(c.source);
    EXPECT_EQ(v.kokoro_voice(), c.voice) << c.source;
  }
}

// Both fades default to 1000 ms, so tests that leave them out still have fades to drop or scale.
MusicClip music(std::string id, double start, double duration, double fade_in = 1000,
                double fade_out = 1000) {
  MusicClip m;
  m.id = std::move(id);
  m.output_start_ms = start;
  m.duration_ms = duration;
  m.fade_in_ms = fade_in;
  m.fade_out_ms = fade_out;
  return m;
}

TEST(MusicEdits, SplitLimitsAndParts) {
  struct Case {
    double t;
    bool splits;
  };
  // On a clip of 1000 ms both parts must last at least 200 ms, limits included: 200 leaves 200 and
  // 800, while 199.9 leaves the first part too short. NaN must be refused too, although it
  // compares false with any limit.
  for (const Case& c : std::vector<Case>{{200, true},
                                         {800, true},
                                         {199.9, false},
                                         {800.1, false},
                                         {std::numeric_limits<double>::quiet_NaN(), false}}) {
    MusicClip m = music("m", 0, 1000);
    const MusicClip before = m;
    auto second = split_music_clip(m, c.t);
    EXPECT_EQ(second.has_value(), c.splits) << c.t;
    if (!second) {
      // A refused split must not have changed the clip it was given.
      EXPECT_EQ(m, before) << c.t;
    }
  }

  MusicClip m = music("m", 1000, 10000, 300, 2500);
  m.file_offset_ms = 700;
  m.layer = 2;
  m.file_name = "song.mp3";
  m.volume = 0.4;
  m.muted = true;
  // The cut is a time on the output, not within the clip: 4000 is 3000 ms after the start at 1000.
  // The first part keeps 3000 ms, the second gets the other 7000, and its file offset grows from
  // 700 to 3700.
  auto second = split_music_clip(m, 4000);
  ASSERT_TRUE(second);
  EXPECT_NE(second->id, "m");
  EXPECT_EQ(second->id.size(), 10u);
  // Copied after the split, so layer, file, volume and mute must match in both parts; the fields
  // that differ are set below.
  MusicClip want = m;
  want.id = second->id;
  want.output_start_ms = 4000;
  want.duration_ms = 7000;
  want.file_offset_ms = 3700;
  // The cut gives each part a 1000 ms fade at the new edge, while the outer fades, 300 and 2500,
  // stay where they were.
  want.fade_in_ms = 1000;
  want.fade_out_ms = 2500;
  EXPECT_EQ(*second, want);
  EXPECT_EQ(m.duration_ms, 3000);
  EXPECT_EQ(m.fade_out_ms, 1000);
  EXPECT_EQ(m.fade_in_ms, 300);
  // The fresh cut's two fades drop out where the parts meet.
  std::vector<MusicClip> parts{m, *second};
  EXPECT_EQ(music_clip_fades(parts), (std::vector<MusicFades>{{300, 0}, {0, 2500}}));
}

TEST(MusicEdits, EffectiveFades) {
  struct Case {
    const char* what;
    std::vector<MusicClip> clips;
    std::vector<MusicFades> fades;
  };
  // Clips join when the gap is under 5 ms, and the fades at the seam then become 0. Layers do not
  // matter, but equal ids prevent a join. Fades longer than the clip shrink in proportion: 800 +
  // 600 is 1400, so each is multiplied by 1000/1400 and together they fill the 1000 ms.
  for (const Case& c : std::vector<Case>{
           {"joined",
            {music("a", 0, 10000, 2000, 2000), music("b", 10000, 10000, 2000, 2000)},
            {{2000, 0}, {0, 2000}}},
           {"4.9 ms apart still joins",
            {music("a", 0, 10000, 2000, 2000), music("b", 10004.9, 10000, 2000, 2000)},
            {{2000, 0}, {0, 2000}}},
           {"5 ms apart does not",
            {music("a", 0, 10000, 2000, 2000), music("b", 10005, 10000, 2000, 2000)},
            {{2000, 2000}, {2000, 2000}}},
           {"another lane joins too",
            {music("a", 0, 5000),
             [] {
               MusicClip b = music("b", 5000, 5000);
               b.layer = 3;
               return b;
             }()},
            {{1000, 0}, {0, 1000}}},
           {"same id does not join",
            {music("a", 0, 5000), music("a", 5000, 5000)},
            {{1000, 1000}, {1000, 1000}}},
           {"negative fades count as none", {music("a", 0, 5000, -10, -1)}, {{0, 0}}},
           {"scaled to meet", {music("a", 0, 1000, 800, 600)}, {{1000.0 * 800 / 1400, 1000.0 * 600 / 1400}}},
           {"negative duration", {music("a", 0, -50, 800, 600)}, {{0, 0}}},
       }) {
    auto got = music_clip_fades(c.clips);
    ASSERT_EQ(got.size(), c.fades.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_DOUBLE_EQ(got[i].fade_in_ms, c.fades[i].fade_in_ms) << c.what << " " << i;
      EXPECT_DOUBLE_EQ(got[i].fade_out_ms, c.fades[i].fade_out_ms) << c.what << " " << i;
    }
  }
  // Plain rounded numbers back up the scaled case above, whose expected values are written as a
  // formula.
  auto scaled = music_clip_fades(std::vector<MusicClip>{music("a", 0, 1000, 800, 600)});
  EXPECT_NEAR(scaled[0].fade_in_ms, 571.43, 0.005);
  EXPECT_NEAR(scaled[0].fade_out_ms, 428.57, 0.005);
}

TEST(MusicEdits, FadeGain) {
  // The clip runs from 1000 to 5000 on the output. Its own fades of 1000 ms play no part, since
  // the gain uses the fades passed in.
  const MusicClip m = music("m", 1000, 4000);
  struct Case {
    double fade_in, fade_out, t, gain;
  };
  // A ramp is the distance from its edge divided by the fade: 250/500 at 1250, and (5000 -
  // 4500)/1000 at 4500, both 0.5. With two fades of 3000 the middle gives 2000/3000 on either
  // side, and the result is 2/3, not their product. A zero fade gives full gain right at the edge,
  // and NaN gives silence.
  for (const Case& c : std::vector<Case>{
           {0, 0, 1000, 1},
           {0, 0, 3000, 1},
           {0, 0, 5000, 1},
           {500, 0, 1000, 0},
           {500, 0, 1250, 0.5},
           {500, 0, 900, 0},  // before the clip
           {0, 1000, 4500, 0.5},
           {0, 1000, 6000, 0},  // after it
           {2000, 2000, 3000, 1},
           {3000, 3000, 3000, 2.0 / 3},  // the smaller ramp wins
           {500, 500, std::numeric_limits<double>::quiet_NaN(), 0},
       })
    EXPECT_DOUBLE_EQ(music_fade_gain(m, c.fade_in, c.fade_out, c.t), c.gain)
        << c.fade_in << " " << c.fade_out << " " << c.t;
}

}  // namespace
}  // namespace cw::project
