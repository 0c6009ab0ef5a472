// The sound items' commands on a plain project: what each removes, cuts or
// moves, what it refuses, its status and the undo step it leaves.
#include "cw/edits/audio.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "plain_project.hpp"

namespace cw::edits {
namespace {

using cw::testing::audio_clip;
using cw::testing::music_clip;
using cw::testing::take;
using testing::plain_project;

project::AudioClip at_speed(project::AudioClip c, double speed) {
  c.speed = speed;
  return c;
}

// A list that cannot be read comes back as an empty one, so a size check after this call fails
// instead of the access.
std::vector<project::AudioClip> audio(const project::Project& p) {
  return p.scenes.front().audio_clips().value_or(std::vector<project::AudioClip>{});
}

// Returns nothing because a fatal googletest assertion needs a void function. On failure it leaves
// only this helper, and the calling test goes on.
void set_audio(project::Project& p, std::vector<project::AudioClip> clips) {
  ASSERT_TRUE(p.scenes.front().set_audio_clips(std::move(clips)));
}

// Passing nullopt stores no list of clips. The file name alone then stands for one default clip,
// which the tests address by the id "music".
void set_music(project::Project& p, std::optional<std::vector<project::MusicClip>> clips) {
  p.config.audio.background_audio_file_name = "music.m4a";
  ASSERT_TRUE(p.scenes.front().set_music_clips(std::move(clips)));
}

// A plain project with a 10 s recording, changed by `edit`.
project::Project with(const std::function<void(project::Project&)>& edit) {
  project::Project p = plain_project();
  // Replaces whatever slices the plain project came with, so times in the tests can be read
  // against a timeline of 0 to 10000. The edit runs afterwards and sees this recording.
  p.scenes.front().slices = {cw::testing::recording("s0", 0, 10000)};
  edit(p);
  return p;
}

// `run` over a document of `p`: its result, and the history checked against
// the project as it was (one step back to it, or none).
struct Outcome {
  Result result;
  project::Project after;
};
Outcome run_on(project::Project p, const std::function<Result(Document&, const engine::Timeline&)>& run) {
  Document doc(std::move(p));
  // Copied from the document once it is built and before the command runs, so the later
  // comparisons show the command's effect alone.
  const project::Project before = doc.project();
  // Built from the slices as they are before the command, which receives it ready-made.
  const engine::Timeline timeline(doc.project().scenes.front().slices);
  Result r = run(doc, timeline);
  EXPECT_EQ(r.changed(), r.stepped);
  if (r.stepped) {
    EXPECT_EQ(doc.history.undo.size(), 1u);
    // EXPECT_EQ does not stop the test, so the size is tested again before back(), which is
    // undefined on an empty container.
    if (!doc.history.undo.empty()) {
      EXPECT_EQ(doc.history.undo.back(), before);
    }
  } else {
    EXPECT_TRUE(doc.history.undo.empty());
    EXPECT_EQ(doc.project(), before);
  }
  return {std::move(r), doc.project()};
}

// The scene's music list stored but unreadable (as a hand edit leaves it).
void spoil(project::Project& p, const char* key) {
  // A string where a list belongs; the key chooses which of the scene's lists is made unreadable.
  p.scenes.front().extras.insert(key, json::Value("not a list"));
}

// Each row pairs a starting scene with one removal and its own check of the result. The loop
// builds a new project for each row, so no row sees what another removed.
TEST(Audio, RemovingTakesItemsOrSaysWhyNot) {
  struct Case {
    const char* what;
    std::function<void(project::Project&)> scene;
    std::function<Result(Document&, const engine::Timeline&)> run;
    const char* status;
    Refresh refresh;
    std::function<void(const project::Project&)> check;
  } cases[] = {
      {"the only music clip takes the music with it",
       [](auto& p) { set_music(p, std::vector{music_clip("m1", 0, 1500)}); },
       [](Document& d, const engine::Timeline& t) { return remove_music_clip(d, t, "m1"); },
       "Removed background music", Refresh::sound,
       [](const project::Project& p) {
         // Both the file name and the stored list have to go: a file name left without a list
         // would still give the default clip, as the next row uses it.
         EXPECT_FALSE(p.config.audio.background_audio_file_name);
         EXPECT_FALSE(p.scenes.front().extras.contains("cwMusicClips"));
       }},
      {"the default music clip is the only one", [](auto& p) { set_music(p, std::nullopt); },
       [](Document& d, const engine::Timeline& t) { return remove_music_clip(d, t, "music"); },
       "Removed background music", Refresh::sound,
       [](const project::Project& p) { EXPECT_FALSE(p.config.audio.background_audio_file_name); }},
      {"one of two music clips",
       [](auto& p) {
         // The clips run from 0 to 900 and from 1000 to 1900. Since one is left, the music file
         // must stay and the refresh is edit, where removing the last clip asks for sound.
         set_music(p, std::vector{music_clip("m1", 0, 900), music_clip("m2", 1000, 900)});
       },
       [](Document& d, const engine::Timeline& t) { return remove_music_clip(d, t, "m1"); },
       "Removed music clip", Refresh::edit,
       [](const project::Project& p) {
         // Fatal, because the next line calls front(), which needs an element.
         ASSERT_EQ(p.scenes.front().music_clips()->size(), 1u);
         EXPECT_EQ(p.scenes.front().music_clips()->front().id, "m2");
         EXPECT_TRUE(p.config.audio.background_audio_file_name);
       }},
      {"a detached audio clip, the lanes closed up",
       [](auto& p) {
         // The last argument is the lane. Clip b starts on lane 1 and must end up on lane 0 once a
         // has gone, as no empty lane is left above it.
         set_audio(p, {audio_clip("a", 0, 500, 0), audio_clip("b", 0, 500, 1)});
       },
       [](Document& d, const engine::Timeline&) { return remove_audio_clip(d, "a"); }, "Removed audio clip",
       Refresh::edit,
       [](const project::Project& p) {
         ASSERT_EQ(audio(p).size(), 1u);
         EXPECT_EQ(audio(p)[0].id, "b");
         EXPECT_EQ(audio(p)[0].layer, 0u);
       }},
      {"a voice-over", [](auto& p) { p.scenes.front().voice_overs = {take("v", 200, 500)}; },
       [](Document& d, const engine::Timeline&) { return remove_voice_over(d, "v"); }, "Removed voice-over",
       Refresh::edit, [](const project::Project& p) { EXPECT_TRUE(p.scenes.front().voice_overs.empty()); }},
      {"the music as a whole",
       [](auto& p) {
         set_music(p, std::vector{music_clip("m1", 0, 600), music_clip("m2", 600, 600),
                                  music_clip("m3", 1200, 600)});
       },
       [](Document& d, const engine::Timeline&) { return remove_background_audio(d); }, "", Refresh::sound,
       [](const project::Project& p) {
         EXPECT_FALSE(p.config.audio.background_audio_file_name);
         EXPECT_FALSE(p.scenes.front().extras.contains("cwMusicClips"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = run_on(with(c.scene), c.run);
    // Compares only the beginning of the status. An empty expected string matches anything, so the
    // row for the whole music leaves its wording open.
    EXPECT_TRUE(r.result.status.starts_with(c.status)) << r.result.status;
    EXPECT_EQ(r.result.refresh, c.refresh);
    c.check(r.after);
  }
}

// Three tables share one Case type, for music, detached audio and takes, because each kind of item
// has its own limit and its own way of refusing. The rows sit right on or just beside those
// limits.
TEST(Audio, SplitsCutOnlyInsideTheirLimits) {
  struct Case {
    const char* what;
    std::function<Result(Document&, const engine::Timeline&)> run;
    // The number of items after the command: 2 for a split, 1 where the item stayed whole.
    std::size_t parts;
    bool stepped;
    const char* status;
  };
  // The clip lasts 10000 ms and the limit itself is allowed: 200 and 9800 split, while 199.9 and
  // 9800.1 do not. A refusal gives a message without a step; an id that is not found gives
  // neither.
  const Case music[] = {
      {"200 ms in",
       [](Document& d, const engine::Timeline& t) { return split_music_clip_at(d, t, "m", 200); }, 2, true,
       "Split music"},
      {"199.9 ms in",
       [](Document& d, const engine::Timeline& t) { return split_music_clip_at(d, t, "m", 199.9); }, 1, false,
       "Move the playhead inside the music clip to split it"},
      {"200 ms before the end",
       [](Document& d, const engine::Timeline& t) { return split_music_clip_at(d, t, "m", 9800); }, 2, true,
       "Split music"},
      {"199.9 ms before the end",
       [](Document& d, const engine::Timeline& t) { return split_music_clip_at(d, t, "m", 9800.1); }, 1,
       false, "Move the playhead inside the music clip to split it"},
      {"a clip that is gone",
       [](Document& d, const engine::Timeline& t) { return split_music_clip_at(d, t, "gone", 5000); }, 1,
       false, ""},
  };
  for (const Case& c : music) {
    SCOPED_TRACE(std::string("music ") + c.what);
    const Outcome r =
        run_on(with([](auto& p) { set_music(p, std::vector{music_clip("m", 0, 10000)}); }), c.run);
    EXPECT_EQ(r.result.status, c.status);
    EXPECT_EQ(r.result.stepped, c.stepped);
    const auto clips = r.after.scenes.front().music_clips();
    // Separates an unreadable list from a wrong count, and has to come before the pointer is used.
    ASSERT_TRUE(clips);
    ASSERT_EQ(clips->size(), c.parts);
    if (c.stepped) {
      // The part right of the cut is stored last when the clip was the only one, so back() is the
      // new clip.
      EXPECT_EQ(r.result.added, clips->back().id) << "the right part, to select";
    }
  }
  // Only the audio split takes its step before it knows.
  const Case audio_cases[] = {
      {"50 ms in",
       [](Document& d, const engine::Timeline&) { return split_audio_clip_at(d, "a", 1050, false); }, 1, true,
       "Too close to the clip edge to split"},
      {"50.5 ms in",
       [](Document& d, const engine::Timeline&) { return split_audio_clip_at(d, "a", 1050.5, false); }, 2,
       true, "Split audio"},
      {"50 ms before the end",
       [](Document& d, const engine::Timeline&) { return split_audio_clip_at(d, "a", 4950, false); }, 1, true,
       "Too close to the clip edge to split"},
  };
  for (const Case& c : audio_cases) {
    SCOPED_TRACE(std::string("audio ") + c.what);
    // The clip runs from 1000 to 5000 and the cut is given in timeline time, so 1050 is 50 ms in
    // and 4950 is 50 ms before the end. Exactly 50 is refused here, unlike the music's 200, and
    // 50.5 passes.
    const Outcome r = run_on(with([](auto& p) { set_audio(p, {audio_clip("a", 1000, 4000)}); }), c.run);
    EXPECT_EQ(r.result.status, c.status);
    // The refused rows expect a step with one part left. For them run_on also checks that this
    // step left one undo entry equal to the project before it.
    EXPECT_EQ(r.result.stepped, c.stepped);
    EXPECT_EQ(audio(r.after).size(), c.parts);
  }
  // A take: each part keeps 200 ms.
  const Case takes[] = {
      {"inside", [](Document& d, const engine::Timeline& t) { return split_voice_over_at(d, t, "v", 1400); },
       2, true, "Split voice-over"},
      {"150 ms in",
       [](Document& d, const engine::Timeline& t) { return split_voice_over_at(d, t, "v", 1350); }, 1, false,
       "Move the playhead inside the voice-over to split it"},
  };
  for (const Case& c : takes) {
    SCOPED_TRACE(std::string("take ") + c.what);
    // The take runs from 1200 to 1800. A cut at 1400 leaves parts of 200 and 400 ms, so the limit
    // itself is allowed; one at 1350 would leave 150 ms on the left and is refused.
    const Outcome r =
        run_on(with([](auto& p) { p.scenes.front().voice_overs = {take("v", 1200, 600)}; }), c.run);
    EXPECT_EQ(r.result.status, c.status);
    EXPECT_EQ(r.result.stepped, c.stepped);
    const auto& vos = r.after.scenes.front().voice_overs;
    ASSERT_EQ(vos.size(), c.parts);
    if (c.stepped) {
      EXPECT_EQ(r.result.added, vos.back().id);
    }
  }
}

// Follows where the right part of a split lands: in the source, on the lanes and in a music list
// that was not stored before.
TEST(Audio, SplitPartsKeepTheirSourceAndLanes) {
  // At speed 2 the right part starts at twice the distance in the source.
  Outcome r =
      run_on(with([](auto& p) { set_audio(p, {at_speed(audio_clip("a", 0, 4000, 0), 2)}); }),
             [](Document& d, const engine::Timeline&) { return split_audio_clip_at(d, "a", 1000, false); });
  ASSERT_EQ(audio(r.after).size(), 2u);
  // The 4000 ms of source last 2000 ms at speed 2. The cut at 1000 uses 1000 × 2 = 2000 ms of
  // source for the left part, and the right part resumes at the same point, so nothing is lost or
  // repeated.
  EXPECT_EQ(audio(r.after)[0].source_end_ms, 2000);
  EXPECT_EQ(audio(r.after)[1].output_start_ms, 1000);
  EXPECT_EQ(audio(r.after)[1].source_start_ms, 2000);

  // With the move flag the right part passes the overlapping lane 1.
  r = run_on(with([](auto& p) {
               set_audio(p, {audio_clip("a", 0, 1800, 0), audio_clip("b", 1200, 400, 1)});
             }),
             [](Document& d, const engine::Timeline&) { return split_audio_clip_at(d, "a", 1000, true); });
  // The right part runs from 1000 to 1800 and clip b from 1200 to 1600 on lane 1, so the two would
  // overlap there and the part goes on to lane 2. The message speaks of the layer below all the
  // same.
  EXPECT_EQ(r.result.status, "Split audio — right part moved to the layer below");
  ASSERT_EQ(audio(r.after).size(), 3u);
  // Index 1 is the right part: it is stored directly after the left one and ahead of b.
  EXPECT_EQ(audio(r.after)[1].output_start_ms, 1000);
  EXPECT_EQ(audio(r.after)[1].layer, 2u);

  // The default music clip becomes two stored clips.
  r = run_on(with([](auto& p) { set_music(p, std::nullopt); }),
             [](Document& d, const engine::Timeline& t) { return split_music_clip_at(d, t, "music", 7000); });
  EXPECT_EQ(r.result.status, "Split music");
  const auto stored = r.after.scenes.front().music_clips();
  ASSERT_TRUE(stored);
  // The scene held no list before, so the split has to write both halves, not just the new one.
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[1].output_start_ms, 7000);
  EXPECT_EQ(r.result.added, (*stored)[1].id);
}

// Covers moves between lanes and changes of speed, where the result can differ from the request: a
// lane that does not exist, a taken spot, or a speed out of range. The status must tell what was
// done.
TEST(Audio, LayerMovesAndSpeedsReportWhatTheyDid) {
  constexpr double endless = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    std::vector<project::AudioClip> clips;
    // Lanes to move by: negative is up, positive is down. Lanes are stored from 0 but the messages
    // count from 1, so lane 1 reads as layer 2.
    std::int32_t step;
    const char* status;
    std::pair<std::uint32_t, double> a_at;  // layer and start of "a" afterwards
  } cases[] = {
      {"up from lane 0 stays there", {audio_clip("a", 0, 500)}, -1, "Moved to layer 1", {0u, 0.0}},
      {"down into a full lane: the nearest free start",
       {audio_clip("d", 0, 300, 0), audio_clip("a", 1000, 400, 0), audio_clip("b", 900, 400, 1)},
       1,
       "Moved to layer 2",
       {1u, 1300.0}},
      {"no free start below: a step all the same",
       {audio_clip("d", 0, 300, 0), audio_clip("a", 1000, 400, 0), audio_clip("b", 0, endless, 1)},
       1,
       "No room on the layer below",
       {0u, 1000.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the second row a lasts 400 ms and wants 1000 on lane 1, where b fills 900 to 1300. Ending
    // before b would mean starting at 500, which is 500 ms away; starting after it means 1300,
    // only 300 away, so 1300 wins. In the third row b never ends, so a keeps its lane and start.
    const Outcome r =
        run_on(with([&](auto& p) { set_audio(p, c.clips); }),
               [&](Document& d, const engine::Timeline& t) { return move_to_layer(d, t, "a", c.step); });
    EXPECT_EQ(r.result.status, c.status);
    // Holds for the rows in which the clip stays where it was too: these moves take a step even
    // without a new position.
    EXPECT_TRUE(r.result.stepped);
    const auto clips = audio(r.after);
    // Looked up by id, so the check does not depend on where the move leaves the clip in the list.
    const auto a = std::ranges::find(clips, std::string("a"), &project::AudioClip::id);
    ASSERT_NE(a, clips.end());
    EXPECT_EQ(std::pair(a->layer, a->output_start_ms), c.a_at);
  }
  const Outcome spoilt =
      run_on(with([](auto& p) { spoil(p, "cwAudioClips"); }),
             [](Document& d, const engine::Timeline& t) { return move_to_layer(d, t, "a", 1); });
  // Only the start of the message is fixed; the reason after it is left open and printed if the
  // check fails.
  EXPECT_TRUE(spoilt.result.status.starts_with("Could not change the project: ")) << spoilt.result.status;

  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // Each tuple holds the speed asked for, its text in the status and the speed stored. Speeds are
  // held between 0.25 and 16, so 32 becomes 16 and 0.1 becomes 0.25, while 1.5 passes unchanged.
  // NaN has to end at the lower limit.
  for (auto [asked, shown, stored] : {std::tuple{32.0, "16", 16.0}, std::tuple{1.5, "1.5", 1.5},
                                      std::tuple{0.1, "0.25", 0.25}, std::tuple{nan, "0.25", 0.25}}) {
    SCOPED_TRACE(shown);
    const Outcome r =
        run_on(with([](auto& p) { set_audio(p, {audio_clip("a", 0, 1000)}); }),
               [&](Document& d, const engine::Timeline&) { return set_audio_clip_speed(d, "a", asked); });
    EXPECT_EQ(r.result.status, fmt::format("Audio clip speed {}×", shown));
    // A stored NaN would fail here, since it compares unequal to everything.
    EXPECT_EQ(audio(r.after)[0].speed, stored);
    EXPECT_TRUE(r.result.stepped);
  }
  const Outcome gone =
      run_on(with([](auto& p) { set_audio(p, {audio_clip("a", 0, 1000)}); }),
             [](Document& d, const engine::Timeline&) { return set_audio_clip_speed(d, "b", 2); });
  // An unknown id is no error: there is no message and no step, and run_on has already checked
  // that the project is unchanged.
  EXPECT_FALSE(gone.result.stepped);
  EXPECT_EQ(gone.result.status, "");
}

}  // namespace
}  // namespace cw::edits
