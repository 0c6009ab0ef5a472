/*
 * Checks how scene lists are read from JSON and written back, both for the current scene format
 * and for the older V3 one. The fixture project goes from text to an envelope, from there to typed
 * scenes through read_scenes, and back to text that must match a golden file byte for byte.
 * Failure cases start from that same fixture, change it by dotted path with mutate, and compare
 * the exact error text. Smaller cases use inline JSON to pin down defaults, omitted keys, key
 * order and the handling of enhanced voice-over files. The tests share no state beyond the fixture
 * files, so they can run in any order.
 */
#include "cw/project/scene.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/project/envelope.hpp"
#include "cw/project/scene_v3.hpp"
#include "test_files.hpp"

namespace cw::project {
namespace {

using fixtures::parse;
using fixtures::read_data;

// The value at a dotted path ("scenes.0.zooms.1.id"); array steps are indices.
json::Value* at_path(json::Value& root, std::string_view path) {
  // The result points into `root` itself, so a caller can change the document through it. An empty
  // path gives the root, and a step that leads nowhere gives nullptr.
  json::Value* v = &root;
  while (!path.empty() && v) {
    // For "0.zooms.1" the first pass takes the step "0" and leaves "zooms.1". On the last step
    // there is no dot: substr(0, npos) takes the whole rest.
    auto dot = path.find('.');
    // A std::string, because strtoul needs a terminated text and a string_view into the middle of
    // the path is not one.
    std::string step(path.substr(0, dot));
    // The npos case has to be handled apart: npos + 1 wraps to 0, so the path would never get
    // shorter and the loop would not end.
    path = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
    if (v->is_array()) {
      std::size_t i = std::strtoul(step.c_str(), nullptr, 10);
      // An index past the end becomes nullptr, which ends the loop and is returned.
      v = i < v->as_array().size() ? &v->as_array()[i] : nullptr;
    } else {
      v = v->get(step);
    }
  }
  return v;
}

// Sets the value at a path, or removes the key when `value` is empty text.
void mutate(json::Value& root, std::string_view path, std::string_view value) {
  // Splits at the last dot, unlike at_path: "0.slices.1.cwTransition" gives the parent
  // "0.slices.1" and the last step "cwTransition". A path without a dot, such as "0", has the root
  // as its parent, which is how a whole scene gets replaced.
  auto dot = path.rfind('.');
  json::Value* parent = dot == std::string_view::npos ? &root : at_path(root, path.substr(0, dot));
  // ASSERT macros leave the enclosing function with a plain return, which is why mutate returns
  // void.
  ASSERT_NE(parent, nullptr) << path;
  std::string last(dot == std::string_view::npos ? path : path.substr(dot + 1));
  // An array element can be replaced but not removed or appended, so the index must already exist.
  if (parent->is_array()) {
    std::size_t i = std::strtoul(last.c_str(), nullptr, 10);
    ASSERT_LT(i, parent->as_array().size()) << path;
    parent->as_array()[i] = parse(value);
  } else if (value.empty()) {
    // The key has to be there to be removed. Otherwise a misspelt path would leave the fixture as
    // it was and the case would test nothing.
    ASSERT_TRUE(parent->as_object().erase(last)) << path;
  } else {
    // Also used on keys that already exist, such as "0.name", so the new value has to take the
    // place of the old one.
    parent->as_object().insert(last, parse(value));
  }
}

// Takes the list by value because the loop moves the elements out of it; the caller's document
// stays usable. The value must be an array.
json::Result<std::vector<Scene>> read_scenes(json::Value scenes) {
  std::vector<Scene> out;
  for (auto& element : scenes.as_array()) {
    auto scene = Scene::deserialize(std::move(element));
    // The first scene that fails decides the result, and the scenes read before it are dropped.
    // This is what makes one bad field fail the whole list.
    if (!scene) return std::unexpected(scene.error());
    out.push_back(std::move(*scene));
  }
  return out;
}

// Reading every scene, reading each program list and storing it back, then
// writing the document gives the hand-written golden text: declared keys in
// their order, defaults filled, array forms written as objects, unknown keys
// after the declared ones.
TEST(Scenes, ProjectRoundTripsToGolden) {
  auto envelope = Envelope::from_json(read_data("project_scenes.json"));
  ASSERT_TRUE(envelope) << envelope.error().to_string();
  // A separate copy of the root object: the scenes are written into it further down, and it is
  // then put back into the envelope before printing.
  json::Object root = envelope->json.as_object();
  auto scenes = read_scenes(*root.find("scenes"));
  ASSERT_TRUE(scenes) << scenes.error().to_string();
  ASSERT_EQ(scenes->size(), 2u);
  for (auto& scene : *scenes) {
    // Checked before the lists are stored back, since the round trip says something about a list
    // only if that list could be read.
    EXPECT_TRUE(scene.unreadable_lists().empty()) << scene.id;
    EXPECT_TRUE(scene.set_tracks(scene.tracks()));
    EXPECT_TRUE(scene.set_media(scene.media()));
    EXPECT_TRUE(scene.set_audio_clips(scene.audio_clips()));
    EXPECT_TRUE(scene.set_music_clips(scene.music_clips()));
    EXPECT_TRUE(scene.set_chapters(scene.chapters()));
  }
  // This overload writes the scenes into an existing root object, next to the project's other
  // keys. The overload with a single scene, used by written(), returns that scene's object
  // instead.
  Scene::serialize(root, *scenes);
  envelope->json = json::Value(root);
  std::string golden = read_data("project_scenes_golden.json");
  // The printed text does not end in a newline but the golden file does, so one is added before
  // the exact comparison.
  EXPECT_EQ(Envelope::to_pretty_json(*envelope) + "\n", golden);

  // The golden text reads back to the same scenes.
  auto again = Envelope::from_json(golden);
  ASSERT_TRUE(again);
  auto reread = read_scenes(*again->json.get("scenes"));
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, *scenes);
}

TEST(Scenes, FixtureValues) {
  auto envelope = Envelope::from_json(read_data("project_scenes.json"));
  ASSERT_TRUE(envelope);
  auto scenes = read_scenes(*envelope->json.get("scenes"));
  ASSERT_TRUE(scenes);
  const Scene& s1 = (*scenes)[0];
  const Scene& s2 = (*scenes)[1];

  ASSERT_EQ(s1.slices.size(), 3u);
  // ASSERT rather than EXPECT, because the next line dereferences the value and must not run when
  // it is absent.
  ASSERT_TRUE(s1.slices[1].cw_transition);
  EXPECT_EQ(*s1.slices[1].cw_transition, (Transition{"crossfade", 600}));
  EXPECT_FALSE(s1.slices[1].cw_card);
  ASSERT_TRUE(s1.slices[2].cw_card);
  EXPECT_EQ(*s1.slices[2].cw_card, (Card{3000, "#112233"}));
  EXPECT_EQ(s1.zooms[0].manual_target_point, (Point{0.25, 0.75}));
  EXPECT_FALSE(s1.zooms[0].presentation);
  EXPECT_FALSE(s1.zooms[1].manual_target_point);
  EXPECT_EQ(s1.masks[0].bounds[1], (Rect{0.5, 0.5, 0.25, 0.125}));

  auto tracks = s1.tracks();
  ASSERT_EQ(tracks.size(), 3u);
  // The third track is kept and reported as Other with an empty role, not dropped from the list.
  EXPECT_EQ(tracks[2].kind, TrackKind::Other);
  EXPECT_EQ(tracks[2].role, "");
  const Clip& title = tracks[0].clips[0];
  ASSERT_TRUE(title.text);
  EXPECT_EQ(title.text->position01, (Point{0.06, 0.8}));
  EXPECT_EQ(title.anim_in, (ClipAnim{"fade", 450}));
  EXPECT_EQ(title.group(), "card-1");
  EXPECT_EQ(tracks[0].clips[1].link, (Link{1500}));

  auto media = s1.media();
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media[1].kind, MediaKind::Image);
  EXPECT_FALSE(media[1].duration_ms);

  auto audio = s1.audio_clips();
  ASSERT_TRUE(audio);
  ASSERT_EQ(audio->size(), 3u);
  // Fields not named here take their defaults, so the comparison also expects those defaults in
  // the clip that was read.
  EXPECT_EQ(
      (*audio)[1],
      (AudioClip{
          .id = "a2", .track = AudioClipTrack::SystemAudio, .source_start_ms = 500, .source_end_ms = 2500}));
  EXPECT_FALSE((*audio)[2].cw_boost_db);

  // An absent list and an empty one are different results: music_clips() tests false here, while
  // the audio clips of the second scene test true and hold no elements. For tracks and chapters
  // the result is a plain list, which is just empty.
  EXPECT_FALSE(s1.music_clips());
  auto music = s2.music_clips();
  ASSERT_TRUE(music);
  EXPECT_EQ((*music)[0], (MusicClip{.id = "mu1", .duration_ms = 30000}));
  EXPECT_EQ((*music)[1].fade_in_ms, 0);
  ASSERT_TRUE(s2.audio_clips());
  EXPECT_TRUE(s2.audio_clips()->empty());
  EXPECT_TRUE(s2.tracks().empty());
  EXPECT_TRUE(s2.chapters().empty());

  auto chapters = s1.chapters();
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[1].card, "card1");
  EXPECT_FALSE(chapters[2].card);
  EXPECT_EQ(s2.voice_overs[0].kokoro_voice(), "af_heart");
  EXPECT_TRUE(s2.voice_overs[1].source.is_null());
}

// Each mutation of the fixture's scene list fails the whole list with the
// error given; the first error in document order wins.
TEST(Scenes, MutationsGiveTheirErrors) {
  // Changes are applied in the order given, and the error must match the whole message, not a part
  // of it.
  struct Case {
    std::vector<std::pair<const char*, const char*>> changes;  // path, new value ("" removes the key)
    const char* error;
  };
  // Paths start at the scene list, so "0.zooms.0.zoom" is the zoom value of the first zoom in the
  // first scene. Scene, Zoom and Slice refuse an array outright, while Point, Rect, Transition and
  // Card accept one and check its length: "[1]" is too short for a Point and "[1, 2, 3]" too long.
  // For u32 fields, -1 is an invalid value but 2.0 an invalid type, although it is a whole number.
  // Where two keys are removed, the message names `id`.
  const Case cases[] = {
      {{{"0.id", ""}}, "missing field `id`"},
      {{{"1.id", ""}, {"1.name", ""}}, "missing field `id`"},
      {{{"1.type", ""}}, "missing field `type`"},
      {{{"0.name", "null"}}, "invalid type: null, expected a string"},
      {{{"0.index", "-1"}}, "invalid value: integer `-1`, expected u32"},
      {{{"0", "[]"}}, "invalid type: sequence, expected struct Scene"},
      {{{"0.zooms", "null"}}, "invalid type: null, expected a sequence"},
      {{{"0.zooms.0.zoom", "true"}}, "invalid type: boolean `true`, expected f64"},
      {{{"0.zooms.0", "[1, 2]"}}, "invalid type: sequence, expected struct Zoom"},
      {{{"0.zooms.1.type", ""}}, "missing field `type`"},
      {{{"0.zooms.0.manualTargetPoint", "[1]"}}, "invalid length 1, expected struct Point with 2 elements"},
      {{{"0.zooms.0.manualTargetPoint", "[1, 2, 3]"}}, "invalid length 3, expected fewer elements in array"},
      {{{"0.zooms.0.isDisabled", "null"}}, "invalid type: null, expected a boolean"},
      {{{"1.layouts.0.cameraOverlay", "null"}}, "invalid type: null, expected a map"},
      {{{"1.layouts.0.version", "-1"}}, "invalid value: integer `-1`, expected u32"},
      {{{"1.layouts.0.version", "2.0"}}, "invalid type: floating point `2.0`, expected u32"},
      {{{"1.layouts.0.sourceEndMs", ""}}, "missing field `sourceEndMs`"},
      {{{"0.masks.0.bounds", "null"}}, "invalid type: null, expected a sequence"},
      {{{"0.masks.0.bounds.0", "[1]"}}, "invalid length 1, expected struct Rect with 4 elements"},
      {{{"0.masks.0.bounds.1", "\"r\""}}, "invalid type: string \"r\", expected struct Rect"},
      {{{"1.masks.0.blur", "\"x\""}}, "invalid type: string \"x\", expected f64"},
      {{{"0.voiceOvers.0.fileName", ""}}, "missing field `fileName`"},
      {{{"0.voiceOvers.0.cwLayer", "2.5"}}, "invalid type: floating point `2.5`, expected u32"},
      {{{"0.voiceOvers.0.cwLayer", "-1"}}, "invalid value: integer `-1`, expected u32"},
      {{{"0.voiceOvers.0.hideRecording", "\"yes\""}}, "invalid type: string \"yes\", expected a boolean"},
      {{{"0.voiceOvers.0", "\"v\""}}, "invalid type: string \"v\", expected struct VoiceOver"},
      {{{"0.slices.0.hideCursor", ""}}, "missing field `hideCursor`"},
      {{{"0.slices.0.id", ""}, {"0.slices.0.timeScale", ""}}, "missing field `id`"},
      {{{"0.slices.0.timeScale", "true"}}, "invalid type: boolean `true`, expected f64"},
      {{{"0.slices.0.volume", "null"}}, "invalid type: null, expected f64"},
      {{{"0.slices.0.hideCursor", "0"}}, "invalid type: integer `0`, expected a boolean"},
      {{{"0.slices.0", "[]"}}, "invalid type: sequence, expected struct Slice"},
      {{{"0.slices.1.cwTransition", "{\"durationMs\": 5}"}}, "missing field `kind`"},
      {{{"0.slices.1.cwTransition", "{\"kind\": \"wipe\"}"}}, "missing field `durationMs`"},
      {{{"0.slices.1.cwTransition", "[\"wipe\"]"}},
       "invalid length 1, expected struct Transition with 2 elements"},
      {{{"0.slices.1.cwTransition", "[\"wipe\", 1, 2]"}},
       "invalid length 3, expected fewer elements in array"},
      {{{"0.slices.1.cwTransition", "\"wipe\""}},
       "invalid type: string \"wipe\", expected struct Transition"},
      {{{"0.slices.1.cwTransition", "{\"kind\": 1, \"durationMs\": 5}"}},
       "invalid type: integer `1`, expected a string"},
      {{{"0.slices.2.cwCard", "[]"}}, "invalid length 0, expected struct Card with 2 elements"},
      {{{"0.slices.2.cwCard", "[1, null, 3]"}}, "invalid length 3, expected fewer elements in array"},
      {{{"0.slices.2.cwCard", "{\"background\": \"#000000\"}"}}, "missing field `durationMs`"},
      {{{"0.slices.2.cwCard", "{\"durationMs\": 1, \"background\": 5}"}},
       "invalid type: integer `5`, expected a string"},
      {{{"0.slices.2.cwCard", "true"}}, "invalid type: boolean `true`, expected struct Card"},
  };
  auto envelope = Envelope::from_json(read_data("project_scenes.json"));
  ASSERT_TRUE(envelope);
  const json::Value scenes = *envelope->json.get("scenes");
  // The unchanged list must read, so that a failure below can be put down to the change made.
  ASSERT_TRUE(read_scenes(scenes));
  for (const auto& c : cases) {
    // Every case starts again from the unchanged list; otherwise an earlier error would hide the
    // one being tested.
    json::Value changed = scenes;
    for (const auto& [path, value] : c.changes) mutate(changed, path, value);
    auto read = read_scenes(changed);
    // The path of the first change is printed to identify the case. ASSERT is needed because the
    // next line asks for the error, which exists only when reading failed.
    ASSERT_FALSE(read) << c.changes[0].first;
    EXPECT_EQ(read.error().to_string(), c.error) << c.changes[0].first;
  }
}

// Reads one scene and writes it back as compact text. A failure becomes text with "error: " in
// front, so one table can hold both successes and failures.
std::string written(std::string_view scene_json) {
  auto scene = Scene::deserialize(parse(scene_json));
  if (!scene) return "error: " + scene.error().to_string();
  return json::to_compact(json::Value(Scene::serialize(*scene)));
}

TEST(Scenes, DefaultsAndOmissions) {
  // Input on the first line of each pair, expected output on the second. The five lists are
  // written even when empty, and a missing index becomes 0. Numbers read as f64 come back with a
  // fraction, so a zoom of 2 is written as 2.0, while index stays an integer. Keys match by exact
  // case: "ID" is an unknown key, kept after the declared ones in input order, and does not stand
  // in for `id`. Null is dropped for a zoom's presentation but written for a take's source.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"recording","id":"s","name":"n"})",
       R"({"type":"recording","id":"s","name":"n","index":0,"zooms":[],"slices":[],"layouts":[],"masks":[],"voiceOvers":[]})"},
      {R"({"b":1,"id":"s","a":2,"name":"n","type":"x","ID":3})",
       R"({"type":"x","id":"s","name":"n","index":0,"zooms":[],"slices":[],"layouts":[],"masks":[],"voiceOvers":[],"b":1,"a":2,"ID":3})"},
      {R"({"type":"x","ID":"s","name":"n"})", "error: missing field `id`"},
      // A zoom's null target point, presentation and loupe options disappear.
      {R"({"type":"x","id":"s","name":"n","zooms":[{"id":"z","zoom":2,"type":"manual","manualTargetPoint":null,"sourceStartMs":0,"sourceEndMs":1,"presentation":null,"loupeOptions":null}]})",
       R"({"type":"x","id":"s","name":"n","index":0,"zooms":[{"id":"z","zoom":2.0,"type":"manual","isDisabled":false,"sourceStartMs":0.0,"sourceEndMs":1.0,"hasInstantAnimation":false}],"slices":[],"layouts":[],"masks":[],"voiceOvers":[]})"},
      // A take written without its zero offset, layer and boost; a missing source is null.
      {R"({"type":"x","id":"s","name":"n","voiceOvers":[{"id":"v","sourceStartMs":0,"voiceoverDurationMs":5,"fileName":"f.wav","cwLayer":0,"cwBoostDb":0,"cwFileOffsetMs":0}]})",
       R"({"type":"x","id":"s","name":"n","index":0,"zooms":[],"slices":[],"layouts":[],"masks":[],"voiceOvers":[{"id":"v","sourceStartMs":0.0,"voiceoverDurationMs":5.0,"isDisabled":false,"fileName":"f.wav","timeScale":1.0,"volume":1.0,"source":null,"attachMode":"first-frame","hideRecording":true}]})"},
      {R"({"type":"x","id":"s","name":"n","voiceOvers":[{"id":"v","sourceStartMs":0,"voiceoverDurationMs":5,"fileName":"f.wav","cwFileOffsetMs":120,"cwBoostDb":-3}]})",
       R"({"type":"x","id":"s","name":"n","index":0,"zooms":[],"slices":[],"layouts":[],"masks":[],"voiceOvers":[{"id":"v","sourceStartMs":0.0,"voiceoverDurationMs":5.0,"isDisabled":false,"fileName":"f.wav","timeScale":1.0,"volume":1.0,"source":null,"attachMode":"first-frame","hideRecording":true,"cwFileOffsetMs":120.0,"cwBoostDb":-3.0}]})"},
      // A slice with only its nine keys, in another order, comes back in the fixed order.
      {R"({"type":"x","id":"s","name":"n","slices":[{"disableSmoothMouseMovement":true,"hideCursor":false,"externalDeviceAudioVolume":1,"systemAudioVolume":1,"volume":1,"sourceEndMs":2,"sourceStartMs":1,"timeScale":1,"id":"a","cwTransition":null,"cwCard":{"durationMs":3000,"background":null}}]})",
       R"({"type":"x","id":"s","name":"n","index":0,"zooms":[],"slices":[{"id":"a","timeScale":1.0,"sourceStartMs":1.0,"sourceEndMs":2.0,"volume":1.0,"systemAudioVolume":1.0,"externalDeviceAudioVolume":1.0,"hideCursor":false,"disableSmoothMouseMovement":true,"cwCard":{"durationMs":3000.0}}],"layouts":[],"masks":[],"voiceOvers":[]})"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(written(in), out) << in;
}

TEST(Scenes, SerializeReplacesScenesInPlace) {
  // The old value of "scenes" is a number and sits between two other keys. It shows that the
  // previous value need not be a list and that the key keeps its position.
  json::Object root{{"version", json::Value("4.0.0")}, {"scenes", json::Value(1)}, {"data", json::Value()}};
  Scene scene;
  scene.type = "recording";
  scene.id = "s";
  scene.name = "n";
  Scene::serialize(root, {scene});
  EXPECT_EQ(
      json::to_compact(json::Value(root)),
      R"({"version":"4.0.0","scenes":[{"type":"recording","id":"s","name":"n","index":0,"zooms":[],"slices":[],"layouts":[],"masks":[],"voiceOvers":[]}],"data":null})");
}

TEST(VoiceOverTakes, Enhancement) {
  VoiceOver take;
  take.file_name = "take.wav";
  // Before any enhancement, the original file is simply the current file.
  EXPECT_EQ(take.original_file(), "take.wav");
  EXPECT_FALSE(take.enhancement());

  // Three things change together: file_name moves to the new file, and the source object records
  // the label and the file replaced. The source had not been set, and comes out as an object of
  // type microphone.
  take.set_enhanced("take-enhanced.wav", "studio");
  EXPECT_EQ(take.file_name, "take-enhanced.wav");
  EXPECT_EQ(json::to_compact(take.source),
            R"({"type":"microphone","cwEnhanced":"studio","cwOriginal":"take.wav"})");
  // A second enhancement still remembers the file before any enhancement.
  take.set_enhanced("take-enhanced-2.wav", "denoise");
  EXPECT_EQ(take.original_file(), "take.wav");
  EXPECT_EQ(take.enhancement(), "denoise");

  // Restores file_name from cwOriginal and removes both cw keys; the type key stays in the source.
  take.revert_enhancement();
  EXPECT_EQ(take.file_name, "take.wav");
  EXPECT_EQ(json::to_compact(take.source), R"({"type":"microphone"})");
  EXPECT_FALSE(take.enhancement());

  // An existing source object keeps its keys.
  VoiceOver narration;
  narration.file_name = "n.wav";
  narration.source = parse(R"({"type":"kokoro","voiceId":"bf_emma","speed":1})");
  EXPECT_EQ(narration.kokoro_voice(), "bf_emma");
  // The two new keys go after the existing ones, and the others keep their order and values.
  narration.set_enhanced("n2.wav", "studio");
  EXPECT_EQ(json::to_compact(narration.source),
            R"({"type":"kokoro","voiceId":"bf_emma","speed":1,"cwEnhanced":"studio","cwOriginal":"n.wav"})");

  VoiceOver other;
  other.source = parse(R"({"type":"microphone","voiceId":"x"})");
  // Having a voiceId is not enough: the source's type must match too. The plain string below fails
  // as well, because the type is looked for inside an object.
  EXPECT_FALSE(other.kokoro_voice());
  other.source = parse(R"("kokoro")");
  EXPECT_FALSE(other.kokoro_voice());
  other.revert_enhancement();  // not an object: nothing to do
  EXPECT_EQ(other.source, json::Value("kokoro"));
}

TEST(V3Scenes, Reading) {
  struct Case {
    const char* scenes;
    const char* error;  // nullptr: reads
  };
  // The largest u32, 4294967295, reads, and one more is refused. A bad second scene fails the list
  // even though the first is complete. When both id and type are missing, id is reported. Slices
  // are checked field by field: one with just an id fails at timeScale.
  const Case cases[] = {
      {"[]", nullptr},
      {"{}", "invalid type: map, expected a sequence"},
      {R"([[]])", "invalid type: sequence, expected struct Scene"},
      {R"([{"id":"a","name":"n","type":"t"},{"name":"n"}])", "missing field `id`"},
      {R"([{"name":"n"}])", "missing field `id`"},
      {R"([{"id":"a","type":"t"}])", "missing field `name`"},
      {R"([{"id":7,"name":"n","type":"t"}])", "invalid type: integer `7`, expected a string"},
      {R"([{"id":"a","name":"n","type":"t","masks":null}])", "invalid type: null, expected a sequence"},
      {R"([{"id":"a","name":"n","type":"t","masks":[]}])", nullptr},
      {R"([{"id":"a","name":"n","type":"t","sessionIndex":4294967295}])", nullptr},
      {R"([{"id":"a","name":"n","type":"t","sessionIndex":4294967296}])",
       "invalid value: integer `4294967296`, expected u32"},
      {R"([{"id":"a","name":"n","type":"t","sessionIndex":-1}])",
       "invalid value: integer `-1`, expected u32"},
      {R"([{"id":"a","name":"n","type":"t","sessionIndex":2.0}])",
       "invalid type: floating point `2.0`, expected u32"},
      {R"([{"id":"a","name":"n","type":"t","layouts":{}}])", "invalid type: map, expected a sequence"},
      {R"([{"id":"a","name":"n","type":"t","slices":[{"id":"s"}]}])", "missing field `timeScale`"},
  };
  for (const auto& c : cases) {
    auto read = deserialize_v3_scene(parse(c.scenes));
    if (c.error) {
      ASSERT_FALSE(read) << c.scenes;
      EXPECT_EQ(read.error().to_string(), c.error) << c.scenes;
    } else {
      // The message after << is built only when the expectation fails, so error() is not called on
      // a successful result.
      EXPECT_TRUE(read) << c.scenes << ": " << read.error().to_string();
    }
  }
}

TEST(V3Scenes, KeepsListsAndUnknownKeysUnchanged) {
  // The first scene has just the required keys, to show the defaults. The second mixes known keys,
  // unknown keys and odd values, so that anything reordered, converted or lost shows up in the
  // comparisons below.
  auto read = deserialize_v3_scene(parse(R"([
    {"id": "a", "name": "n", "type": "any text"},
    {"zooms": [1], "id": "b", "name": "m", "type": "recording", "sessionIndex": 2, "layouts": null,
     "cameraModes": [], "zoomRanges": [3, "x", null, {"q": 1, "p": -2, "f": 1.0}],
     "voiceOvers": [{"fileName": "v.wav"}], "index": 4, "Layouts": [1],
     "slices": [{"id": "s", "timeScale": 1, "sourceStartMs": 0, "sourceEndMs": 5, "volume": 1,
                 "systemAudioVolume": 1, "externalDeviceAudioVolume": 1, "hideCursor": false,
                 "disableSmoothMouseMovement": false}],
     "deep": {"b": [1, {"c": null}], "a": 18446744073709551615}}
  ])"));
  ASSERT_TRUE(read) << read.error().to_string();
  ASSERT_EQ(read->size(), 2u);
  const V3Scene& a = (*read)[0];
  EXPECT_EQ(a.type, "any text");
  // A missing sessionIndex reads as 0.
  EXPECT_EQ(a.session_index, 0u);
  EXPECT_TRUE(a.zoom_ranges.empty() && a.slices.empty() && a.masks.empty() && a.voice_overs.empty() &&
              a.resolved_typing_speed_increase_suggestions.empty());
  EXPECT_FALSE(a.layouts);
  EXPECT_FALSE(a.camera_modes);
  EXPECT_TRUE(a.extras.empty());

  const V3Scene& b = (*read)[1];
  EXPECT_EQ(b.session_index, 2u);
  // Null layouts count as absent, whereas the empty cameraModes list below is present with no
  // elements. A null for masks is an error, as the Reading test shows.
  EXPECT_FALSE(b.layouts);
  ASSERT_TRUE(b.camera_modes);
  EXPECT_TRUE(b.camera_modes->empty());
  // Zoom ranges are kept as raw JSON: mixed kinds are accepted, the keys stay in the order q, p,
  // f, and 1.0 does not turn into 1.
  EXPECT_EQ(json::to_compact(json::Value(json::Array(b.zoom_ranges))),
            R"([3,"x",null,{"q":1,"p":-2,"f":1.0}])");
  ASSERT_EQ(b.slices.size(), 1u);
  EXPECT_EQ(b.slices[0].source_end_ms, 5);
  // Keys that V3 scenes do not declare land here in input order. That includes "zooms" and
  // "index", which the current format does declare, and "Layouts", which differs from the known
  // key by case. The number 18446744073709551615 is the largest unsigned 64-bit value; going
  // through a double would change it.
  EXPECT_EQ(json::to_compact(json::Value(b.extras)),
            R"({"zooms":[1],"index":4,"Layouts":[1],"deep":{"b":[1,{"c":null}],"a":18446744073709551615}})");
}

}  // namespace
}  // namespace cw::project
