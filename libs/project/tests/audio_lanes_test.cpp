// Lanes of detached audio clips: collisions, free starts, moves between
// lanes, packing, splitting and clips made from slices.
#include "cw/project/audio_lanes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace cw::project {
namespace {

// Length is given in timeline time, so the source range is length * speed: clip("f", 0, 1000, 4,
// 2) spans 2000 ms of source and still lasts 1000 ms. A speed of 0 would make the source range
// empty, so tests that need one set it afterwards.
AudioClip clip(std::string id, double start, double length, std::uint32_t layer = 0, double speed = 1) {
  AudioClip c;
  c.id = std::move(id);
  c.output_start_ms = start;
  c.source_start_ms = 0;
  c.source_end_ms = length * speed;
  c.speed = speed;
  c.layer = layer;
  return c;
}

// Lanes come back in vector order, not sorted, so an expected list also shows which clip sits on
// which lane.
std::vector<std::uint32_t> layers(const std::vector<AudioClip>& clips) {
  std::vector<std::uint32_t> out;
  for (const auto& c : clips) out.push_back(c.layer);
  return out;
}

// Speeds that are zero, negative, NaN or below 0.01 all count as 0.01, so 1000 ms of source lasts
// 1000 / 0.01 = 100000 ms. A source range that runs backwards or has a NaN edge gives 0 instead.
TEST(AudioLanes, LengthNeverInfiniteOrNegative) {
  struct Case {
    double source_start, source_end, speed, length;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : std::vector<Case>{
           {0, 1000, 1, 1000},
           {0, 1000, 2, 500},
           {0, 1000, 0, 100000},  // speed 0 plays at the slowest speed
           {0, 1000, -2, 100000},
           {0, 1000, nan, 100000},
           {0, 1000, 0.005, 100000},
           {500, 100, 1, 0},  // end before start
           {nan, 100, 1, 0},
       }) {
    AudioClip a;
    a.source_start_ms = c.source_start;
    a.source_end_ms = c.source_end;
    a.speed = c.speed;
    // An exact comparison also catches a NaN result, since NaN equals nothing, itself included.
    EXPECT_EQ(audio_clip_length(a), c.length) << c.source_start << " " << c.source_end << " " << c.speed;
  }
}

// A clip covers its start but not its end: "a" ends at 1000, so a range from 1000 fits beside it
// while one from 999.9 collides. The long clip on lane 1 covers the same times and must not count
// against lane 0.
TEST(AudioLanes, CollisionsAreHalfOpenAndPerLane) {
  std::vector<AudioClip> clips{clip("a", 0, 1000), clip("other-lane", 0, 5000, 1)};
  EXPECT_TRUE(audio_layer_is_free(clips, 0, 1000, 2000, ""));
  EXPECT_FALSE(audio_layer_is_free(clips, 0, 999.9, 2000, ""));
  EXPECT_TRUE(audio_layer_is_free(clips, 0, 0, 1000, "a"));  // the moved clip is left out
  // No clip uses lane 2, so it is free for whatever range is asked.
  EXPECT_TRUE(audio_layer_is_free(clips, 2, 0, 1000, ""));
}

TEST(AudioLanes, ClipsOfALaneInStartOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The clips are stored out of order, and "a" and "b" share a start. Equal starts keep their
  // vector order, -0.0 sorts like 0, and the NaN start goes last. NaN needs a rule of its own,
  // because a plain < on it is not a valid ordering for a sort.
  std::vector<AudioClip> clips{clip("c", 300, 10), clip("nan", nan, 10), clip("a", 100, 10),
                               clip("b", 100, 10), clip("up", 0, 10, 1), clip("neg", -0.0, 10)};
  std::vector<std::string> ids;
  // "c" is missing because its id is passed as the one to leave out, and "up" because it lies on
  // lane 1.
  for (const AudioClip* c : audio_clips_on_layer(clips, 0, "c")) ids.push_back(c->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"neg", "a", "b", "nan"}));
}

// The answer is the start closest to the wanted one at which the whole length fits. For each gap
// the possible starts run from the gap's beginning to its end minus the length, and the time after
// the last clip is a gap without an end.
TEST(AudioLanes, NearestFreeStart) {
  struct Case {
    const char* what;
    std::vector<AudioClip> lane;
    double length;
    double wanted;
    // Holds no value when the lane has no gap long enough.
    std::optional<double> start;
  };
  // Leaves one gap of 500 ms, [1000, 1500), and free time from 3000 on. A clip of 500 ms fits the
  // gap only at 1000, while one of 600 ms has to go to 3000 although 1200 was wanted.
  const std::vector<AudioClip> two{clip("a", 0, 1000), clip("b", 1500, 1500)};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In the tolerance case the gap is 0.0000005 ms short of 500 and still accepted. In the tie case
  // the free starts 100 and 1000 are both 450 ms from 550, and the earlier wins. Before a first
  // clip at 2000, a length of 1000 can start at 1000 at the latest, which is 500 ms from the
  // wanted 1500 and so nearer than 2100 after the clip.
  for (const Case& c : std::vector<Case>{
           {"empty lane", {}, 500, 700, 700},
           {"empty lane, negative wanted", {}, 500, -300, 0},
           {"empty lane, NaN wanted", {}, 500, nan, 0},
           {"exact gap", two, 500, 1200, 1000},
           {"gap too small", two, 600, 1200, 3000},
           {"within the tolerance", {clip("a", 0, 1000), clip("b", 1499.9999995, 100)}, 500, 1200, 1000},
           {"tie: the earlier gap",
            {clip("a", 0, 100), clip("b", 200, 800), clip("c", 1100, 900)},
            100,
            550,
            100},
           {"clamped into the gap", {clip("a", 0, 100), clip("b", 5000, 100)}, 1000, 2000, 2000},
           {"gap before the first clip", {clip("a", 2000, 100)}, 1000, 1500, 1000},
           {"nothing fits", {clip("inf", 0, std::numeric_limits<double>::infinity())}, 10, 0, std::nullopt},
       })
    EXPECT_EQ(nearest_free_audio_start(c.lane, 0, c.length, c.wanted, ""), c.start) << c.what;
}

TEST(AudioLanes, PlaceKeepsTheWantedStartOrTheNearestFree) {
  std::vector<AudioClip> clips{clip("a", 0, 1000), clip("b", 1500, 1500), clip("m", 0, 500, 3)};
  // At 1000 the 500 ms of "m" fill the gap up to "b" exactly, which half-open ranges allow.
  EXPECT_TRUE(place_audio_clip(clips, "m", 0, -50));  // clamped to 0, taken: nearest free is 1000
  EXPECT_EQ(clips[2].layer, 0u);
  EXPECT_EQ(clips[2].output_start_ms, 1000);
  // Lane 1 is empty, so the wanted start is kept as it is.
  EXPECT_TRUE(place_audio_clip(clips, "m", 1, 42));
  EXPECT_EQ(clips[2].output_start_ms, 42);

  // Refused: unknown id, or no place on the lane; nothing changes.
  std::vector<AudioClip> blocked{clip("inf", 0, std::numeric_limits<double>::infinity()),
                                 clip("m", 0, 10, 1)};
  // The whole vector is copied so that the later comparison covers every field of both clips, not
  // only lane and start.
  const auto before = blocked;
  EXPECT_FALSE(place_audio_clip(blocked, "m", 0, 0));
  EXPECT_FALSE(place_audio_clip(blocked, "nope", 1, 0));
  EXPECT_EQ(blocked, before);
}

TEST(AudioLanes, MoveBetweenLanes) {
  // Lanes 0, 0 and 1: +5 stops one lane above the highest in use.
  std::vector<AudioClip> clips{clip("a", 0, 1000), clip("b", 2000, 1000), clip("c", 5000, 1000, 1)};
  // The cap is taken from the lanes in use before the move: the highest is 1, so "a" stops at 2.
  // Lanes 0 and 1 still hold "b" and "c", so packing changes nothing here.
  EXPECT_EQ(move_audio_clip_layer(clips, "a", 5), 2u);
  EXPECT_EQ(layers(clips), (std::vector<std::uint32_t>{2, 0, 1}));

  std::vector<AudioClip> down{clip("a", 0, 1000), clip("b", 2000, 1000), clip("c", 5000, 1000, 1)};
  // The target is held at lane 0, where 5000 to 6000 is free, so the clip keeps its start.
  EXPECT_EQ(move_audio_clip_layer(down, "c", -5), 0u);  // packing leaves one lane
  EXPECT_EQ(layers(down), (std::vector<std::uint32_t>{0, 0, 0}));
  EXPECT_EQ(down[2].output_start_ms, 5000);

  std::vector<AudioClip> none;
  // An unknown id gives no lane, whether the list is empty or not.
  EXPECT_EQ(move_audio_clip_layer(none, "a", 1), std::nullopt);
  EXPECT_EQ(move_audio_clip_layer(clips, "zz", 1), std::nullopt);

  // Lane 0 is full for all time and lanes 1 and 2 are empty. A move that packed before finding a
  // place would leave "m" on lane 1 even though it was refused.
  std::vector<AudioClip> blocked{clip("inf", 0, std::numeric_limits<double>::infinity()),
                                 clip("m", 0, 10, 3)};
  const auto before = blocked;
  EXPECT_EQ(move_audio_clip_layer(blocked, "m", -3), std::nullopt);
  EXPECT_EQ(blocked, before);  // not even packed
}

TEST(AudioLanes, CompactKeepsLaneOrder) {
  // Lanes 0, 3 and 7 become 0, 1 and 2, and the two clips of lane 3 stay together. They overlap in
  // time, which shows that packing only renumbers lanes and does not look for collisions.
  std::vector<AudioClip> clips{clip("a", 0, 1, 3), clip("b", 0, 1, 0), clip("c", 0, 1, 7),
                               clip("d", 0, 1, 3)};
  compact_audio_layers(clips);
  EXPECT_EQ(layers(clips), (std::vector<std::uint32_t>{1, 0, 2, 1}));
  std::vector<AudioClip> single{clip("a", 0, 1, 4), clip("b", 5, 1, 4)};
  compact_audio_layers(single);
  EXPECT_EQ(layers(single), (std::vector<std::uint32_t>{0, 0}));
}

// The first value is the latest end among clips that start earlier, the second the earliest start
// among later ones. For "m" at 3000 these are the 2500 where "b" ends and the 3500 where "d"
// starts, although "c" comes first in the vector and "d" begins before "m" ends.
TEST(AudioLanes, Neighbours) {
  std::vector<AudioClip> clips{clip("a", 0, 1000),   clip("b", 500, 2000),  clip("m", 3000, 1000),
                               clip("c", 4000, 100), clip("d", 3500, 2000), clip("up", 0, 9000, 1)};
  EXPECT_EQ(audio_clip_neighbours(clips, "m"), (AudioNeighbours{2500, 3500}));
  EXPECT_EQ(audio_clip_neighbours(clips, "a"), (AudioNeighbours{std::nullopt, 500}));
  // A clip alone on its lane and an unknown id give the same empty result, so a caller cannot tell
  // the two apart from it.
  EXPECT_EQ(audio_clip_neighbours(clips, "up"), AudioNeighbours{});
  EXPECT_EQ(audio_clip_neighbours(clips, "zz"), AudioNeighbours{});
}

// Both parts must be longer than 50 ms. On a clip of 1000 ms a cut at 50 or 950 leaves a part of
// exactly 50 and is refused, while 51 and 949 pass.
TEST(AudioLanes, SplitLimits) {
  struct Case {
    double t;
    bool splits;
  };
  for (const Case& c : std::vector<Case>{{50, false},
                                         {950, false},
                                         {51, true},
                                         {949, true},
                                         {std::numeric_limits<double>::quiet_NaN(), false}}) {
    AudioClip a = clip("a", 0, 1000);
    // A refused split must leave the clip untouched, so the state before the call is kept for
    // comparison.
    const AudioClip before = a;
    auto second = split_audio_clip(a, c.t);
    EXPECT_EQ(second.has_value(), c.splits) << c.t;
    if (!second) {
      EXPECT_EQ(a, before) << c.t;
    }
  }

  // 2000 ms of source at speed 2 last 1000 ms. A cut at 400 ms of timeline therefore falls 400 * 2
  // = 800 ms into the source, at 100 + 800 = 900, which ends the first part and starts the second.
  AudioClip fast = clip("f", 0, 1000, 4, 2);
  fast.source_start_ms = 100;
  fast.source_end_ms = 2100;
  fast.volume = 0.5;
  fast.cw_boost_db = 6;
  auto second = split_audio_clip(fast, 400);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->source_start_ms, 900);
  EXPECT_EQ(second->source_end_ms, 2100);
  EXPECT_EQ(second->output_start_ms, 400);
  // Lane, volume and boost are carried over to the second part; only its id, source start and
  // timeline start differ from the original.
  EXPECT_EQ(second->layer, 4u);
  EXPECT_EQ(second->volume, 0.5);
  EXPECT_EQ(second->cw_boost_db, 6);
  EXPECT_EQ(second->id.size(), 10u);
  EXPECT_EQ(fast.source_end_ms, 900);
  EXPECT_EQ(fast.output_start_ms, 0);

  // A clip stored with speed 0 plays at the slowest speed; its parts add up to its length.
  AudioClip still = clip("s", 0, 1000, 0, 1);
  // Set only now, because clip() multiplies by the speed and would have left no source to play.
  // The length becomes 1000 / 0.01 = 100000 ms.
  still.speed = 0;
  double length = audio_clip_length(still);
  // At the slowest speed 500 ms of timeline use 5 ms of source. Multiplying by the stored 0
  // instead would put the cut at the very start of the source.
  auto rest = split_audio_clip(still, 500);
  ASSERT_TRUE(rest);
  EXPECT_DOUBLE_EQ(audio_clip_length(still) + audio_clip_length(*rest), length);
  EXPECT_DOUBLE_EQ(audio_clip_end(still), 500);
}

TEST(AudioLanes, SplitById) {
  std::vector<AudioClip> clips{clip("a", 0, 1000), clip("x", 400, 1000, 1), clip("b", 2000, 100)};
  // With true the second part goes to a free lane above its own, even though lane 0 has room for
  // it right behind the first part.
  auto id = split_audio_clip_by_id(clips, "a", 500, true);
  ASSERT_TRUE(id);
  ASSERT_EQ(clips.size(), 4u);
  EXPECT_EQ(clips[1].id, *id);    // right after the first part
  EXPECT_EQ(clips[1].layer, 2u);  // lane 1 is taken over [500, 1000)
  EXPECT_EQ(clips[0].source_end_ms, 500);

  // "b" ends at 2100, so only 49.5 ms would remain after the cut.
  auto stays = split_audio_clip_by_id(clips, "b", 2050.5, false);
  EXPECT_FALSE(stays);  // too close to an end
  // The time is a position on the timeline, not an offset into the clip: "x" starts at 400, so 900
  // cuts it 500 ms in.
  auto flat = split_audio_clip_by_id(clips, "x", 900, false);
  ASSERT_TRUE(flat);
  // After the first split the order is a, its second part, x, b. The second part of "x" is
  // inserted at index 3 and pushes "b" to 4.
  EXPECT_EQ(clips[3].layer, 1u);
  EXPECT_FALSE(split_audio_clip_by_id(clips, "zz", 10, false));
}

// Speed is the inverse of time_scale, and each clip starts where its slice starts on the timeline.
// The first slice lasts 2000 * 0.5 = 1000 ms and the card 3000 ms, so the next clips start at
// 4000.
TEST(AudioLanes, DetachFromSlices) {
  Slice first;
  first.time_scale = 0.5;
  first.source_start_ms = 0;
  first.source_end_ms = 2000;
  first.volume = 0.8;
  first.system_audio_volume = 0.3;
  Slice card;
  // A card yields no clips, but its duration still moves everything after it.
  card.cw_card = Card{3000};
  Slice last;
  last.source_start_ms = 5000;
  last.source_end_ms = 6000;
  Slice fast;
  // The inverse, 1 / 200 = 0.005, lies below the slowest speed, so the clip is expected at 0.01.
  fast.time_scale = 200;
  fast.source_start_ms = 0;
  fast.source_end_ms = 10;
  Scene scene;
  scene.slices = {first, card, last, fast};
  const std::vector<AudioClipTrack> tracks{AudioClipTrack::Microphone, AudioClipTrack::SystemAudio};
  auto clips = detach_audio_clips(scene, tracks);
  // Three slices with sound times two tracks. This has to be an assertion that stops the test,
  // since the loop below indexes the result.
  ASSERT_EQ(clips.size(), 6u);
  struct Want {
    AudioClipTrack track;
    double start, speed, volume;
  };
  // Clips come slice by slice, and within a slice in the order of the requested tracks. The
  // microphone clip takes volume and the system audio clip takes system_audio_volume, hence 0.8
  // and 0.3 for the first slice.
  const std::vector<Want> want{
      {AudioClipTrack::Microphone, 0, 2, 0.8},     {AudioClipTrack::SystemAudio, 0, 2, 0.3},
      {AudioClipTrack::Microphone, 4000, 1, 1},    {AudioClipTrack::SystemAudio, 4000, 1, 1},
      {AudioClipTrack::Microphone, 5000, 0.01, 1}, {AudioClipTrack::SystemAudio, 5000, 0.01, 1}};
  std::set<std::string> ids;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(clips[i].track, want[i].track) << i;
    EXPECT_EQ(clips[i].output_start_ms, want[i].start) << i;
    EXPECT_EQ(clips[i].speed, want[i].speed) << i;
    EXPECT_EQ(clips[i].volume, want[i].volume) << i;
    EXPECT_EQ(clips[i].layer, 0u);
    EXPECT_FALSE(clips[i].muted);
    EXPECT_FALSE(clips[i].cw_boost_db);
    ids.insert(clips[i].id);
  }
  EXPECT_EQ(ids.size(), clips.size());
  EXPECT_FALSE(scene.audio_clips());  // the scene itself is not changed
}

// A few hundred clips through random places, moves, splits and packs: no two
// clips of a lane ever collide and the total length stays the same. Times are
// whole milliseconds and speeds powers of two, so the sums are exact.
TEST(AudioLanes, RandomEditsKeepLanesApartAndLengthKept) {
  // A fixed seed makes a failing run repeatable with the same standard library; the distribution's
  // results may differ between libraries.
  std::mt19937 rng(20240501);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const double speeds[] = {0.5, 1, 2, 4};

  // Sorted by start, comparing each clip with the one before it is enough: if every end is at or
  // before the next start, clips further apart cannot meet either. A failed assertion leaves only
  // this lambda, not the whole test.
  auto check = [](const std::vector<AudioClip>& clips, const char* after) {
    std::map<std::uint32_t, std::vector<const AudioClip*>> lanes;
    for (const auto& c : clips) lanes[c.layer].push_back(&c);
    for (auto& [lane, list] : lanes) {
      std::sort(list.begin(), list.end(), [](const AudioClip* a, const AudioClip* b) {
        return a->output_start_ms < b->output_start_ms;
      });
      for (std::size_t i = 1; i < list.size(); ++i)
        ASSERT_LE(audio_clip_end(*list[i - 1]), list[i]->output_start_ms)
            << "lane " << lane << ": " << list[i - 1]->id << " and " << list[i]->id << " after " << after;
    }
  };
  auto total = [](const std::vector<AudioClip>& clips) {
    double sum = 0;
    for (const auto& c : clips) sum += audio_clip_length(c);
    return sum;
  };

  std::vector<AudioClip> clips;
  for (int i = 0; i < 300; ++i) {
    double speed = speeds[uniform(0, 3)];
    AudioClip c = clip("c" + std::to_string(i), 0, uniform(100, 5000), 0, speed);
    // The clip must be in the list before it is placed, because placing finds it by id. Until then
    // it sits at 0 on lane 0, so collisions are checked only after the whole loop.
    clips.push_back(c);
    // All lengths are finite, so there is always room after the last clip of a lane and placing
    // has to succeed.
    ASSERT_TRUE(
        place_audio_clip(clips, c.id, static_cast<std::uint32_t>(uniform(0, 5)), uniform(-1000, 200000)));
  }
  check(clips, "placing");
  const double length = total(clips);

  for (int step = 0; step < 3000; ++step) {
    const AudioClip& pick = clips[static_cast<std::size_t>(uniform(0, static_cast<int>(clips.size()) - 1))];
    // Copied because pick refers into the vector, and a split can move the clips in memory while
    // the id is still needed.
    std::string id = pick.id;
    switch (uniform(0, 3)) {
      case 0:
        place_audio_clip(clips, id, static_cast<std::uint32_t>(uniform(0, 8)), uniform(-500, 250000));
        check(clips, "place");
        break;
      case 1:
        move_audio_clip_layer(clips, id, uniform(-3, 3));
        check(clips, "move");
        break;
      case 2:
        // The cap keeps the list from growing throughout the 3000 steps.
        if (clips.size() < 600) {
          // The offset can fall within 50 ms of an end, where the split is refused. The result is
          // ignored on purpose, as collisions and total length must hold either way.
          double t = pick.output_start_ms + uniform(0, static_cast<int>(audio_clip_length(pick)));
          split_audio_clip_by_id(clips, id, t, uniform(0, 1) == 1);
          check(clips, "split");
        }
        break;
      default: {
        compact_audio_layers(clips);
        check(clips, "pack");
        std::set<std::uint32_t> used;
        for (const auto& c : clips) used.insert(c.layer);
        // Lanes count from 0, so the highest number plus one equals the number of distinct lanes
        // only when none is skipped.
        ASSERT_EQ(*used.rbegin() + 1, used.size());  // no empty lane left
      }
    }
    // Compared exactly after every step, so even a tiny drift is caught at the edit that caused
    // it.
    ASSERT_EQ(total(clips), length) << "step " << step;
  }
  // Edits look clips up by id, so the ids made by splits must not repeat one another or those of
  // the placed clips.
  std::set<std::string> ids;
  for (const auto& c : clips) ids.insert(c.id);
  EXPECT_EQ(ids.size(), clips.size());
}

}  // namespace
}  // namespace cw::project
