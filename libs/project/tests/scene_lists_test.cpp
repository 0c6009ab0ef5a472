// The program's lists kept in a scene's extras: overlay tracks and clips,
// media items, audio clips, music clips and chapters.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cw/project/ids.hpp"
#include "cw/project/scene.hpp"
#include "cw/project/store.hpp"
#include "cw/testing/files.hpp"
#include "cw/testing/log_capture.hpp"
#include "test_files.hpp"

namespace cw::project {
namespace {

using fixtures::parse;

// Builds the smallest scene a list test needs. The JSON goes straight into `extras` and not
// through a setter, so a test can store text that no typed list could produce, such as a map where
// a sequence belongs.
Scene scene_with(std::string_view key, std::string_view stored) {
  Scene scene;
  scene.type = "recording";
  scene.id = "s";
  scene.name = "n";
  scene.extras.insert(std::string(key), parse(stored));
  return scene;
}

// Gives the raw JSON kept under a key, not what an accessor makes of it. A missing key gives
// "absent" while a stored null gives "null", a difference the accessors hide because both read as
// no list.
std::string stored(const Scene& scene, std::string_view key) {
  const json::Value* v = scene.extras.find(key);
  return v ? json::to_compact(*v) : "absent";
}

// Joins the extras' keys in the order the object holds them, so a test can compare placement as
// one string, for example "p,r,q".
std::string keys(const Scene& scene) {
  std::string out;
  for (const auto& [k, v] : scene.extras) out += (out.empty() ? "" : ",") + k;
  return out;
}

// Puts `input` under `key`, reads the list through the accessor and stores it
// back on purpose; gives the stored JSON afterwards, "absent", or "error: "
// and why the stored value cannot be read.
using RoundTrip = std::function<void(Scene&)>;
// The problems are asked for before the list is read, because an accessor turns an unreadable list
// into an empty or absent one. Without the early return, storing that back with Replace would
// overwrite the bad value and the row would show "absent" or "[]" where it should show the reason.
// The scene holds a single extra, so looking at the first problem is enough.
std::string round_trip(std::string_view key, std::string_view input, const RoundTrip& read_and_store) {
  Scene scene = scene_with(key, input);
  auto problems = scene.unreadable_lists();
  if (!problems.empty()) return "error: " + problems[0].error.to_string();
  read_and_store(scene);
  return stored(scene, key);
}

// One row of a table: the JSON put under the key, and what `round_trip` must return for it.
struct Case {
  std::string input;
  std::string output;
};

// Uses EXPECT and not ASSERT, so a failing row does not hide the rows after it. The key and the
// input are printed because all rows share this one line.
void check_table(std::string_view key, const std::vector<Case>& cases, const RoundTrip& read_and_store) {
  for (const auto& c : cases)
    EXPECT_EQ(round_trip(key, c.input, read_and_store), c.output) << key << " " << c.input;
}

// Replace is passed so that the store does not depend on the keep rule, which has its own test
// further down. By the time this runs, `round_trip` has already returned for a value that does not
// read.
const RoundTrip tracks_back = [](Scene& s) {
  EXPECT_TRUE(s.set_tracks(s.tracks(), UnreadableList::Replace));
};
const RoundTrip media_back = [](Scene& s) { EXPECT_TRUE(s.set_media(s.media(), UnreadableList::Replace)); };
// The accessor gives an optional and the setter takes one, so absent and empty stay apart on the
// way through. That is why "[]" comes back as "[]" in the audio table, while for tracks it comes
// back as "absent".
const RoundTrip audio_back = [](Scene& s) {
  EXPECT_TRUE(s.set_audio_clips(s.audio_clips(), UnreadableList::Replace));
};
const RoundTrip music_back = [](Scene& s) {
  EXPECT_TRUE(s.set_music_clips(s.music_clips(), UnreadableList::Replace));
};
const RoundTrip chapters_back = [](Scene& s) {
  EXPECT_TRUE(s.set_chapters(s.chapters(), UnreadableList::Replace));
};

// The rows fix several rules. Storing an empty list removes the key. A kind that is not known
// becomes "other", and the match is case-sensitive, so "Video" is not "video". Declared keys are
// written in a fixed order with unknown ones after them in their stored order: x and y end up
// behind clips. A false `hidden` and a null `role` are left out, yet an empty `role` is kept. One
// bad element makes the whole list unreadable.
TEST(Tracks, ReadAndStore) {
  check_table(
      "cwTracks",
      {
          {"[]", "absent"},
          {R"([{"id":"t1","kind":"video"}])", R"([{"id":"t1","kind":"video","clips":[]}])"},
          {R"([{"id":"t","kind":"overlay"},{"id":"u","kind":"Video"},{"id":"v","kind":""}])",
           R"([{"id":"t","kind":"other","clips":[]},{"id":"u","kind":"other","clips":[]},{"id":"v","kind":"other","clips":[]}])"},
          {R"([{"id":"t","kind":{"captions":null},"hidden":false,"role":null}])",
           R"([{"id":"t","kind":"captions","clips":[]}])"},
          {R"([{"x":1,"clips":[],"role":"","hidden":true,"kind":"audio","id":"t","y":[2]}])",
           R"([{"id":"t","kind":"audio","role":"","hidden":true,"clips":[],"x":1,"y":[2]}])"},
          {"null", "absent"},  // null holds nothing to keep
          {"{}", "error: invalid type: map, expected a sequence"},
          {R"("t")", "error: invalid type: string \"t\", expected a sequence"},
          {"3", "error: invalid type: integer `3`, expected a sequence"},
          {R"([{"id":"t","kind":"video","hidden":null}])", "error: invalid type: null, expected a boolean"},
          {R"([{"id":"t","kind":"video"},{"kind":"video"}])", "error: missing field `id`"},
          {R"([{"clips":[]}])", "error: missing field `id`"},
          {R"([{"id":"t"}])", "error: missing field `kind`"},
          {R"(["t"])", "error: invalid type: string \"t\", expected struct Track"},
          {R"([["t","video"]])", "error: invalid type: sequence, expected struct Track"},
          {R"([{"id":"t","kind":"video","clips":[1]}])",
           "error: invalid type: integer `1`, expected struct Clip"},
          {R"([{"id":"t","kind":"video","clips":null}])", "error: invalid type: null, expected a sequence"},
          {R"([{"id":"t","kind":"video","role":5}])", "error: invalid type: integer `5`, expected a string"},
          {R"([{"id":"t","kind":null}])", "error: invalid type: null, expected string or map"},
          {R"([{"id":"t","kind":{}}])", "error: invalid value: map, expected map with a single key"},
          {R"([{"id":"t","kind":{"text":1}}])", "error: invalid type: integer `1`, expected unit"},
      },
      tracks_back);
}

// Clips are read through their track; each case is one clip on a track.
TEST(Clips, ReadAndStore) {
  // The wrapper is already in the form the writer produces, with id, kind and clips in that order,
  // so any difference in the result comes from the clip between `head` and `tail`.
  const std::string head = R"([{"id":"t","kind":"text","clips":[)";
  const std::string tail = "]}]";
  // The four fields written for a clip even when the input has none of them, with their defaults.
  // They are numbers of type f64, so an integer 0 in the input comes back as 0.0.
  const std::string plain = R"("outputStartMs":0.0,"sourceStartMs":0.0,"sourceEndMs":0.0,"speed":1.0)";
  // The defaults of a text style as they are written after `content`. An empty subtitle is not
  // written at all, so it does not appear here.
  const std::string style =
      R"("font":"sans-serif","sizeRatio":0.06,"color":"#ffffff","accentColor":"#8ea2ff","subtitleColor":"#a1a1aa","align":"left","position01":{"x":0.06,"y":0.8},"shadow":false)";
  struct ClipCase {
    std::string input;
    std::string output;  // the stored clip, or "error: ..."
  };
  // Null is accepted for fields that may be missing, such as `volume` or `text`, and then drops
  // them, but `speed` has a default and refuses null. Nested structs may also be arrays in field
  // order. Trailing fields with defaults can be left off: ["T"] is a full text style, ["fade"]
  // gets a duration of 450. An array that ends before a required field fails with its length, and
  // so does one that is too long. Zero for the corner, shadow and backdrop numbers is the default
  // and is not written.
  const ClipCase cases[] = {
      {R"({"id":"c"})", R"({"id":"c",)" + plain + "}"},
      {"{}", "error: missing field `id`"},
      {R"({"id":7})", "error: invalid type: integer `7`, expected a string"},
      {R"({"id":null})", "error: invalid type: null, expected a string"},
      {R"({"id":"c","media":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"id":"c","speed":null})", "error: invalid type: null, expected f64"},
      {R"({"id":"c","volume":null,"speed":2,"media":null,"placement":null,"rect01":null,"link":null,"text":null,"animIn":null})",
       R"({"id":"c","outputStartMs":0.0,"sourceStartMs":0.0,"sourceEndMs":0.0,"speed":2.0})"},
      {R"({"id":"c","text":{"content":"T"}})",
       R"({"id":"c",)" + plain + R"(,"text":{"content":"T",)" + style + "}}"},
      {R"({"id":"c","text":["T"]})", R"({"id":"c",)" + plain + R"(,"text":{"content":"T",)" + style + "}}"},
      {R"({"id":"c","text":["T","S","mono",0.1,"#000000","#111111","#222222","right",[0.5,0.25],true]})",
       R"({"id":"c",)" + plain +
           R"(,"text":{"content":"T","subtitle":"S","font":"mono","sizeRatio":0.1,"color":"#000000","accentColor":"#111111","subtitleColor":"#222222","align":"right","position01":{"x":0.5,"y":0.25},"shadow":true}})"},
      {R"({"id":"c","text":[]})", "error: invalid length 0, expected struct TextStyle with 10 elements"},
      {R"({"id":"c","text":["T","","sans-serif",0.06,"#ffffff","#8ea2ff","#a1a1aa","left",[0,0],false,1]})",
       "error: invalid length 11, expected fewer elements in array"},
      {R"({"id":"c","text":{"subtitle":"S"}})", "error: missing field `content`"},
      {R"({"id":"c","text":{"content":"T","shadow":1}})",
       "error: invalid type: integer `1`, expected a boolean"},
      {R"({"id":"c","text":{"content":"T","font":null}})", "error: invalid type: null, expected a string"},
      {R"({"id":"c","text":{"content":"T","position01":null}})",
       "error: invalid type: null, expected struct Point"},
      {R"({"id":"c","text":5})", "error: invalid type: integer `5`, expected struct TextStyle"},
      {R"({"id":"c","shadow":true})", "error: invalid type: boolean `true`, expected f64"},
      // Unknown keys: dropped inside the style, kept on the clip after every declared key.
      {R"({"weight":700,"id":"c","text":{"content":"T","weight":700}})",
       R"({"id":"c",)" + plain + R"(,"text":{"content":"T",)" + style + R"(},"weight":700})"},
      {R"({"id":"c","animIn":["fade"],"animOut":{"kind":"spin","extra":1}})",
       R"({"id":"c",)" + plain +
           R"(,"animIn":{"kind":"fade","durationMs":450.0},"animOut":{"kind":"spin","durationMs":450.0}})"},
      {R"({"id":"c","animIn":{"durationMs":5}})", "error: missing field `kind`"},
      {R"({"id":"c","animIn":["fade",1,2]})", "error: invalid length 3, expected fewer elements in array"},
      {R"({"id":"c","animIn":[]})", "error: invalid length 0, expected struct ClipAnim with 2 elements"},
      {R"({"id":"c","animOut":"fade"})", "error: invalid type: string \"fade\", expected struct ClipAnim"},
      {R"({"id":"c","link":[1500]})", R"({"id":"c",)" + plain + R"(,"link":{"sourceMs":1500.0}})"},
      {R"({"id":"c","link":{"sourceMs":1500,"x":1}})",
       R"({"id":"c",)" + plain + R"(,"link":{"sourceMs":1500.0}})"},
      {R"({"id":"c","link":{}})", "error: missing field `sourceMs`"},
      {R"({"id":"c","link":[]})", "error: invalid length 0, expected struct Link with 1 element"},
      {R"({"id":"c","link":[1,2]})", "error: invalid length 2, expected fewer elements in array"},
      {R"({"id":"c","link":true})", "error: invalid type: boolean `true`, expected struct Link"},
      {R"({"id":"c","rect01":[0.1,0.2,0.3]})",
       "error: invalid length 3, expected struct Rect with 4 elements"},
      {R"({"id":"c","cornerRatio":0,"shadow":0,"backdropBlur":0,"backdropDim":0})",
       R"({"id":"c",)" + plain + "}"},
      {R"({"id":"c","cornerRatio":0.03,"backdropBlur":1})",
       R"({"id":"c",)" + plain + R"(,"cornerRatio":0.03,"backdropBlur":1.0})"},
      {R"({"id":"c","text":{"content":"T","subtitle":""}})",
       R"({"id":"c",)" + plain + R"(,"text":{"content":"T",)" + style + "}}"},
      // Nothing is clamped or checked.
      {R"({"id":"c","speed":-1,"sourceStartMs":5,"sourceEndMs":2,"placement":"nowhere"})",
       R"({"id":"c","outputStartMs":0.0,"sourceStartMs":5.0,"sourceEndMs":2.0,"speed":-1.0,"placement":"nowhere"})"},
  };
  for (const auto& c : cases) {
    // An error is reported for the list as a whole and has no JSON around it, so it is compared as
    // it stands. A clip that reads is wrapped the same way as the input was. The `rfind` with
    // position 0 tests for the prefix at the start only.
    std::string expected = c.output.rfind("error: ", 0) == 0 ? c.output : head + c.output + tail;
    EXPECT_EQ(round_trip("cwTracks", head + c.input + tail, tracks_back), expected) << c.input;
  }
}

// Follows the order of the keys in `extras` through a series of group changes. The order matters
// because it is the order in which the keys are written to the file.
TEST(Clips, Groups) {
  Clip clip;
  clip.id = "c";
  clip.extras.insert("a", json::Value(1));
  clip.set_group("  Card 1 \t");
  EXPECT_EQ(clip.group(), "Card 1");
  clip.extras.insert("b", json::Value(2));
  clip.set_group("\u00a0 New\u3000");  // Unicode spaces are trimmed too
  // Setting a group that exists changes the value where it stands: `cwGroup` was added before b
  // and stays between a and b.
  EXPECT_EQ(json::to_compact(json::Value(clip.extras)), R"({"a":1,"cwGroup":"New","b":2})");

  // Leaving the group removes cwGroup by moving the last entry into its place
  // and remembers the name.
  clip.set_group(std::nullopt);
  // Before the call the keys are a, cwGroup, b. The last one, b, moves into the freed second
  // place, and `cwWasGroup` is then appended, which gives a, b, cwWasGroup.
  EXPECT_EQ(json::to_compact(json::Value(clip.extras)), R"({"a":1,"b":2,"cwWasGroup":"New"})");
  EXPECT_FALSE(clip.group());
  clip.set_group(" ");  // blank: no group, and nothing to remember
  EXPECT_EQ(json::to_compact(json::Value(clip.extras)), R"({"a":1,"b":2,"cwWasGroup":"New"})");

  // Joining again appends cwGroup, then drops the remembered name the same way.
  clip.extras.insert("c", json::Value(3));
  // The keys are a, b, cwWasGroup, c at this point. Appending `cwGroup` puts it fifth; dropping
  // `cwWasGroup` then moves that last entry into the third place, giving a, b, cwGroup, c. Doing
  // the two steps the other way round would give a, b, c, cwGroup.
  clip.set_group("G");
  EXPECT_EQ(json::to_compact(json::Value(clip.extras)), R"({"a":1,"b":2,"cwGroup":"G","c":3})");
}

// Moving one clip of a stored list writes that clip alone: the others stay
// as stored, in the form they were written in. A list shaped otherwise than
// the tracks given is stored whole.
TEST(Clips, StoredAtTheirPlaces) {
  // The integers and the missing fields are there on purpose. A clip written from its struct would
  // show 0.0 and the defaults, so the form of a clip tells whether it was rewritten or left alone.
  const std::string two_tracks =
      R"([{"id":"t","kind":"text","clips":[{"id":"a","outputStartMs":0,"laterKey":1},{"id":"b","outputStartMs":5}]},)"
      R"({"id":"u","kind":"text","clips":[{"id":"c","outputStartMs":7}]}])";
  Scene scene = scene_with("cwTracks", two_tracks);
  std::vector<Track> tracks = scene.tracks();
  tracks[0].clips[1].output_start_ms = 50;
  tracks[1].clips[0].output_start_ms = 70;
  // Pairs of track index and clip index: {0, 1} is clip b and {1, 0} is clip c, the two changed
  // above. The new values are taken from `tracks`; the pairs only say which clips to write.
  const std::vector<std::pair<std::size_t, std::size_t>> moved{{0, 1}, {1, 0}};
  scene.set_track_clips_at(tracks, moved);
  // This is a reference into the scene's extras, so it holds only as long as that scene's list is
  // not stored again. The steps below change other scenes.
  const json::Array& stored_tracks = scene.extras.find("cwTracks")->as_array();
  EXPECT_EQ(json::to_compact(stored_tracks[0].as_object().find("clips")->as_array()[0]),
            R"({"id":"a","outputStartMs":0,"laterKey":1})");
  // Although clip a keeps its old form, the list as a whole reads back equal to the one given.
  EXPECT_EQ(scene.tracks(), tracks);

  // The same list written whole gives the same document but for the form of
  // the clips left alone.
  Scene whole = scene_with("cwTracks", two_tracks);
  ASSERT_TRUE(whole.set_tracks(tracks));
  // Only the second track can be compared as JSON. Its single clip was moved and so was written
  // anew in both scenes, whereas the first track still has clip a in its short form here and in
  // the full form in `whole`.
  EXPECT_EQ(stored_tracks[1], whole.extras.find("cwTracks")->as_array()[1]);

  // Another clip count on a track, or another track count: stored whole.
  for (const char* other : {R"([{"id":"t","kind":"text","clips":[{"id":"a"}]},{"id":"u","kind":"text"}])",
                            R"([{"id":"t","kind":"text"}])"}) {
    // Neither shape has room for the pairs in `moved`. In the first one track t holds one clip, so
    // {0, 1} points past its end; in the second there is no track at index 1. Reading back the
    // full `tracks` shows that the edit was not lost or applied in part.
    SCOPED_TRACE(other);
    Scene shaped = scene_with("cwTracks", other);
    shaped.set_track_clips_at(tracks, moved);
    EXPECT_EQ(shaped.tracks(), tracks);
  }
}

// Here an unknown kind is an error, unlike the kind of a track, which falls back to "other".
// `hasAudio`, `alpha` and `origin` are written even when they hold their defaults, while
// `durationMs` is left out when it is null. The value of `origin` passes through untouched,
// including the order of its keys, and a negative duration is not refused.
TEST(MediaItems, ReadAndStore) {
  check_table(
      "cwMedia",
      {
          {"[]", "absent"},
          {R"([{"id":"m","path":"media/a.png","kind":"image"}])",
           R"([{"id":"m","path":"media/a.png","kind":"image","hasAudio":false,"alpha":false,"origin":null}])"},
          {R"([{"z":1,"id":"m","path":"p","kind":{"audio":null},"durationMs":1500,"origin":{"b":[1,{"c":2}],"a":null},"alpha":true}])",
           R"([{"id":"m","path":"p","kind":"audio","durationMs":1500.0,"hasAudio":false,"alpha":true,"origin":{"b":[1,{"c":2}],"a":null},"z":1}])"},
          {R"([{"id":"m","path":"p","kind":"video","durationMs":null}])",
           R"([{"id":"m","path":"p","kind":"video","hasAudio":false,"alpha":false,"origin":null}])"},
          {R"([{"id":"m","path":"p","kind":"video","durationMs":-5}])",
           R"([{"id":"m","path":"p","kind":"video","durationMs":-5.0,"hasAudio":false,"alpha":false,"origin":null}])"},
          {"null", "absent"},
          {"{}", "error: invalid type: map, expected a sequence"},
          {R"([{"id":"m","path":"p","kind":"Video"}])",
           "error: unknown variant `Video`, expected one of `video`, `image`, `audio`"},
          {R"([{"id":"m","path":"p","kind":"photo"}])",
           "error: unknown variant `photo`, expected one of `video`, `image`, `audio`"},
          {R"([{"id":"m","path":"p","kind":""}])",
           "error: unknown variant ``, expected one of `video`, `image`, `audio`"},
          {R"([{"id":"m","path":"p","kind":null}])", "error: invalid type: null, expected string or map"},
          {R"([{"id":"m","path":"p","kind":"video","durationMs":"1s"}])",
           "error: invalid type: string \"1s\", expected f64"},
          {R"([{"id":"m","path":"p","kind":"video","hasAudio":null}])",
           "error: invalid type: null, expected a boolean"},
          {R"([{"id":"m","path":"p","kind":"video","hasAudio":1}])",
           "error: invalid type: integer `1`, expected a boolean"},
          {R"([{"id":"m","path":"p","kind":"video"},{"id":"n","kind":"video"}])",
           "error: missing field `path`"},
          {R"([{"kind":"video"}])", "error: missing field `id`"},
          {R"([["m","p","video"]])", "error: invalid type: sequence, expected struct MediaItem"},
          {R"([{"id":"m","path":null,"kind":"video"}])", "error: invalid type: null, expected a string"},
      },
      media_back);
}

// An empty list is a value of its own here and is stored as "[]". An element may be an object or
// an array in field order, with the first five fields required: four elements fail, five get
// defaults for the rest, ten fill all fields and eleven fail. Unknown keys are dropped, not kept
// as they are on tracks. `layer` must be an unsigned integer, so 1.0 and -1 are both refused.
TEST(AudioClips, ReadAndStore) {
  // The common result of the short array and of the object form below, with defaults for speed,
  // volume, muted and layer. A null `cwBoostDb` counts as not set and is left out.
  const std::string a1 =
      R"({"id":"a1","track":"systemAudio","outputStartMs":0.0,"sourceStartMs":500.0,"sourceEndMs":2500.0,"speed":1.0,"volume":1.0,"muted":false,"layer":0})";
  check_table(
      "cwAudioClips",
      {
          {"[]", "[]"},
          {R"([["a1","systemAudio",0,500,2500]])", "[" + a1 + "]"},
          {R"([{"id":"a1","track":{"systemAudio":null},"outputStartMs":0,"sourceStartMs":500,"sourceEndMs":2500,"cwBoostDb":null,"x":1}])",
           "[" + a1 + "]"},
          {R"([["a","microphone",1,2,3,0.5,2,true,4,6]])",
           R"([{"id":"a","track":"microphone","outputStartMs":1.0,"sourceStartMs":2.0,"sourceEndMs":3.0,"speed":0.5,"volume":2.0,"muted":true,"layer":4,"cwBoostDb":6.0}])"},
          {R"([["a1","systemAudio",0,500]])",
           "error: invalid length 4, expected struct AudioClip with 10 elements"},
          {R"([["a","microphone",1,2,3,0.5,2,true,4,6,7]])",
           "error: invalid length 11, expected fewer elements in array"},
          {R"([{"id":"a","track":"Microphone","outputStartMs":0,"sourceStartMs":0,"sourceEndMs":1}])",
           "error: unknown variant `Microphone`, expected `microphone` or `systemAudio`"},
          {R"([{"id":"a","track":"microphone","outputStartMs":0,"sourceStartMs":0,"sourceEndMs":1,"layer":1.0}])",
           "error: invalid type: floating point `1.0`, expected u32"},
          {R"([{"id":"a","track":"microphone","outputStartMs":0,"sourceStartMs":0,"sourceEndMs":1,"layer":-1}])",
           "error: invalid value: integer `-1`, expected u32"},
          {R"([{"id":"a","track":"microphone","outputStartMs":0,"sourceStartMs":0,"sourceEndMs":1,"speed":null}])",
           "error: invalid type: null, expected f64"},
          {R"([{"id":"a","track":"microphone","outputStartMs":0,"sourceStartMs":0,"sourceEndMs":1},{"id":"b","track":"microphone","outputStartMs":0,"sourceStartMs":0}])",
           "error: missing field `sourceEndMs`"},
          {R"([{"id":"a","outputStartMs":0}])", "error: missing field `track`"},
          {"{}", "error: invalid type: map, expected a sequence"},
          {R"([true])", "error: invalid type: boolean `true`, expected struct AudioClip"},
      },
      audio_back);

  // No key: the sound follows the video; null reads the same and is kept.
  Scene scene = scene_with("other", "1");
  EXPECT_FALSE(scene.audio_clips());
  Scene with_null = scene_with("cwAudioClips", "null");
  EXPECT_FALSE(with_null.audio_clips());
  EXPECT_EQ(stored(with_null, "cwAudioClips"), "null");
  // An empty list is stored, not removed, and reads back present.
  EXPECT_TRUE(scene.set_audio_clips(std::vector<AudioClip>{}));
  // Must be an ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(scene.audio_clips());
  EXPECT_TRUE(scene.audio_clips()->empty());
}

// The array form needs the first three of ten fields, so ["m1",0,30000] reads and ["m1",0] does
// not. Both fades default to 1000, and an explicit 0 is a real value that is written back as 0.0.
// `muted` is written only when it is true, which differs from audio clips, where false is written
// as well.
TEST(MusicClips, ReadAndStore) {
  const std::string m1 =
      R"({"id":"m1","outputStartMs":0.0,"durationMs":30000.0,"fileOffsetMs":0.0,"layer":0,"fadeInMs":1000.0,"fadeOutMs":1000.0})";
  check_table(
      "cwMusicClips",
      {
          {"[]", "[]"},
          {R"([["m1",0,30000]])", "[" + m1 + "]"},
          {R"([{"id":"m1","outputStartMs":0,"durationMs":30000,"fileName":null,"volume":null,"muted":false,"x":1}])",
           "[" + m1 + "]"},
          {R"([{"id":"m","outputStartMs":0,"durationMs":1,"fadeInMs":0,"muted":true,"volume":0.5,"fileName":"music/a.mp3"}])",
           R"([{"id":"m","outputStartMs":0.0,"durationMs":1.0,"fileOffsetMs":0.0,"layer":0,"fadeInMs":0.0,"fadeOutMs":1000.0,"fileName":"music/a.mp3","volume":0.5,"muted":true}])"},
          {R"([["m1",0]])", "error: invalid length 2, expected struct MusicClip with 10 elements"},
          {R"([{"id":"m","outputStartMs":0}])", "error: missing field `durationMs`"},
          {R"([{"id":"m","outputStartMs":0,"durationMs":1,"layer":2.0}])",
           "error: invalid type: floating point `2.0`, expected u32"},
          {R"([{"id":"m","outputStartMs":0,"durationMs":1,"muted":null}])",
           "error: invalid type: null, expected a boolean"},
      },
      music_back);
  Scene scene = scene_with("other", "1");
  EXPECT_FALSE(scene.music_clips());
}

// Chapters keep the order in which they are stored and are not sorted by time: the one at 9 stays
// before the one at 1. An empty title is allowed but a missing one is not. Unknown keys are kept
// and follow the declared ones.
TEST(Chapters, ReadAndStore) {
  check_table(
      "cwChapters",
      {
          {"[]", "absent"},
          {R"([{"id":"c","title":"T"}])", R"([{"id":"c","title":"T","sourceMs":0.0}])"},
          {R"([{"id":"c","title":"","card":null}])", R"([{"id":"c","title":"","sourceMs":0.0}])"},
          {R"([{"a":1,"id":"c","title":"T","sourceMs":1500,"b":[2]}])",
           R"([{"id":"c","title":"T","sourceMs":1500.0,"a":1,"b":[2]}])"},
          {R"([{"id":"b","title":"B","sourceMs":9},{"id":"a","title":"A","sourceMs":1,"card":"k"}])",
           R"([{"id":"b","title":"B","sourceMs":9.0},{"id":"a","title":"A","sourceMs":1.0,"card":"k"}])"},
          {R"([{"id":"c"}])", "error: missing field `title`"},
          {R"([{"id":"c","title":"T","sourceMs":"0"}])", "error: invalid type: string \"0\", expected f64"},
          {R"([["c","T"]])", "error: invalid type: sequence, expected struct Chapter"},
      },
      chapters_back);
  EXPECT_TRUE(scene_with("cwChapters", "null").chapters().empty());
}

// Where a stored or removed key lands among the scene's other extras.
TEST(SceneLists, KeyPlacement) {
  // Takes the extras from JSON text, so the order of the keys in the literal is the order the test
  // starts from.
  auto scene_of = [](std::string_view extras) {
    Scene scene;
    scene.extras = parse(extras).as_object();
    return scene;
  };
  Track track{"t", TrackKind::Video};
  MediaItem item{"m", "p", MediaKind::Image};

  Scene a = scene_of(R"({"p":1,"cwTracks":[],"q":2,"r":3})");
  EXPECT_TRUE(a.set_tracks({}));
  // Removal fills the gap with the last entry: from p, cwTracks, q, r the r moves to the second
  // place. A removal that shifted the rest down would give p,q,r.
  EXPECT_EQ(keys(a), "p,r,q");
  Scene b = scene_of(R"({"p":1,"cwTracks":[],"q":2,"r":3})");
  EXPECT_TRUE(b.set_tracks({track}));
  // Storing under a key that exists keeps its place, and a new key goes to the end, as the case
  // after this one shows.
  EXPECT_EQ(keys(b), "p,cwTracks,q,r");
  Scene c = scene_of(R"({"p":1,"q":2})");
  EXPECT_TRUE(c.set_tracks({track}));
  EXPECT_EQ(keys(c), "p,q,cwTracks");

  Scene d = scene_of(R"({"p":1,"cwMedia":[],"q":2,"r":3})");
  EXPECT_TRUE(d.set_media({}));
  EXPECT_EQ(keys(d), "p,r,q");
  EXPECT_TRUE(d.set_media({item}));
  // The old place is not remembered. Once an empty list has removed the key, the next store
  // appends it.
  EXPECT_EQ(keys(d), "p,r,q,cwMedia");

  Scene e = scene_of(R"({"cwTracks":[],"cwAudioClips":[],"cwMedia":[],"cwChapters":[]})");
  EXPECT_TRUE(e.set_audio_clips(std::nullopt));
  // Passing no value removes the key, where an empty vector would store "[]". `cwChapters` was
  // last and takes the second place, ahead of `cwMedia`.
  EXPECT_EQ(keys(e), "cwTracks,cwChapters,cwMedia");

  Scene f = scene_of(R"({"cwAudioClips":[],"cwMusicClips":[],"cwChapters":[],"cwMedia":[]})");
  EXPECT_TRUE(f.set_music_clips(std::nullopt));
  EXPECT_EQ(keys(f), "cwAudioClips,cwMedia,cwChapters");

  Scene g = scene_of(R"({"cwTracks":[],"cwChapters":[],"cwMedia":[],"cwAudioClips":[]})");
  EXPECT_TRUE(g.set_chapters({}));
  // The audio clips were last and move into the place of the chapters. Storing a chapter again, as
  // below, then appends the key.
  EXPECT_EQ(keys(g), "cwTracks,cwAudioClips,cwMedia");
  EXPECT_TRUE(g.set_chapters({Chapter{.id = "c", .title = "T"}}));
  EXPECT_EQ(keys(g), "cwTracks,cwAudioClips,cwMedia,cwChapters");
}

using cw::testing::LogCapture;

// A stored list with one element that cannot be read reads as empty (or
// absent), yet it must not be lost: editing the scene the usual way (read the
// list, change the copy, store it back) and saving keeps the stored text byte
// for byte, until a caller replaces the list on purpose.
TEST(SceneLists, UnreadableListIsKeptUntilReplacedOnPurpose) {
  // `edit` takes the policy as a parameter so that exactly the same edit can be run first with
  // Keep, which must refuse it, and then with Replace, which must store it.
  struct StoredCase {
    const char* key;
    const char* stored;  // a good element, then a bad one
    const char* error;
    std::function<ProjectResult<void>(Scene&, UnreadableList)> edit;  // read, change, store back
  };
  // In each case the bad element hides the good one too, since the list reads as empty or absent.
  // The tracks edit therefore adds t3 to an empty copy, and storing that without a check would
  // leave t3 alone and lose t1 and t2.
  const StoredCase cases[] = {
      {"cwTracks",
       R"([{"id":"t1","kind":"video","clips":[{"id":"c1","media":"m1"}]},{"id":"t2","kind":"text","clips":[{"id":"c2","speed":null}]}])",
       "invalid type: null, expected f64",
       [](Scene& s, UnreadableList u) {
         auto t = s.tracks();
         t.push_back(Track{.id = "t3", .kind = TrackKind::Text});
         return s.set_tracks(t, u);
       }},
      {"cwMedia",
       R"([{"id":"m1","path":"media/a.mp4","kind":"video"},{"id":"m2","path":"media/b.gif","kind":"gif"}])",
       "unknown variant `gif`, expected one of `video`, `image`, `audio`",
       [](Scene& s, UnreadableList u) {
         auto m = s.media();
         m.push_back(MediaItem{.id = "m3", .path = "media/c.png", .kind = MediaKind::Image});
         return s.set_media(m, u);
       }},
      {"cwAudioClips",
       R"([{"id":"a1","track":"microphone","outputStartMs":0,"sourceStartMs":0,"sourceEndMs":9},{"id":"a2","track":"microphone","outputStartMs":0,"sourceStartMs":0}])",
       "missing field `sourceEndMs`",
       // Reading absent looks like "not detached": relinking stores absent.
       [](Scene& s, UnreadableList u) { return s.set_audio_clips(std::nullopt, u); }},
      {"cwMusicClips", R"([["mu1",0,30000],{"id":"mu2","outputStartMs":0,"durationMs":1,"layer":-1}])",
       "invalid value: integer `-1`, expected u32",
       [](Scene& s, UnreadableList u) {
         // An unreadable music list reads as no value, so the copy has to start from an empty
         // vector.
         auto m = s.music_clips().value_or(std::vector<MusicClip>{});
         m.push_back(MusicClip{.id = "mu3", .duration_ms = 5000});
         return s.set_music_clips(m, u);
       }},
      {"cwChapters", R"([{"id":"c1","title":"Intro"},{"id":"c2"}])", "missing field `title`",
       [](Scene& s, UnreadableList u) { return s.set_chapters(s.chapters(), u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // The list sits between two other extras, so it is neither the first nor the last entry when
    // the scene is read and saved.
    json::Object extras{{"before", json::Value(1)}, {c.key, parse(c.stored)}, {"after", json::Value(2)}};
    json::Object scene_json{
        {"type", json::Value("recording")}, {"id", json::Value("s1")}, {"name", json::Value("Intro")}};
    for (const auto& [k, v] : extras) scene_json.insert(k, v);
    const std::string stored_text = json::to_compact(parse(c.stored));

    // Has to exist before the scene is read, because the first warning is logged during
    // `deserialize`. The same capture is read again later for the message about the refused store.
    LogCapture log;
    auto scene = Scene::deserialize(json::Value(scene_json));
    // One bad list does not make the scene unreadable: the read succeeds and the trouble is
    // reported through the log and `unreadable_lists()`.
    ASSERT_TRUE(scene);
    EXPECT_NE(log.text().find(std::string(c.key) + " cannot be read"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find(c.error), std::string::npos) << log.text();
    auto problems = scene->unreadable_lists();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].key, c.key);
    EXPECT_EQ(problems[0].error.to_string(), c.error);

    // Unrelated edits, the usual read-change-store edit of the list itself,
    // and a save.
    scene->name = "Renamed";
    scene->zooms.push_back(Zoom{.id = "z", .zoom = 2, .type = "manual"});
    // Shows that an unreadable list does not block storing another one. The chapters case skips
    // this, since there the chapters are the unreadable list and their edit is made through
    // `c.edit` below.
    if (std::string_view(c.key) != "cwChapters") {
      EXPECT_TRUE(scene->set_chapters({Chapter{.id = "ch", .title = "New"}}));
    }
    auto kept = c.edit(*scene, UnreadableList::Keep);
    // Stops the test if the store went through, because the lines below read the error, which
    // exists only on a refusal.
    ASSERT_FALSE(kept);
    // The refusal names the list and why it does not read.
    EXPECT_EQ(kept.error(), ProjectError(ProjectError::UnreadableList{c.key, problems[0].error}));
    EXPECT_EQ(to_string(kept.error()), std::string("the scene's ") + c.key + " cannot be read: " + c.error);
    EXPECT_NE(log.text().find("keeping the stored value"), std::string::npos) << log.text();
    // Extras are saved at the top level of the scene's object, next to `name`, which is why both
    // are looked up in the same place.
    json::Object saved = Scene::serialize(*scene);
    ASSERT_NE(saved.find(c.key), nullptr);
    EXPECT_EQ(json::to_compact(*saved.find(c.key)), stored_text);
    EXPECT_EQ(json::to_pretty(*saved.find(c.key)), json::to_pretty(parse(c.stored)));
    EXPECT_EQ(saved.find("name")->as_string(), "Renamed");

    // Replacing on purpose stores the new list.
    EXPECT_TRUE(c.edit(*scene, UnreadableList::Replace));
    EXPECT_TRUE(scene->unreadable_lists().empty());
    EXPECT_NE(stored(*scene, c.key), stored_text);
  }
}

}  // namespace
}  // namespace cw::project

namespace cw::project {
namespace {

// The warnings about unreadable lists in a log, without the log's prefixes.
std::string list_warnings(const LogCapture& log) {
  // Line breaks are erased first, so a message that was split over lines is found as one piece.
  // Each message is then cut from "scene " up to and including "until replaced".
  std::string told = log.text();
  for (char ch : {'\n', '\r'}) std::erase(told, ch);
  std::string messages;
  for (std::size_t at = 0; (at = told.find("scene ", at)) != std::string::npos;) {
    std::size_t end = told.find("until replaced", at);
    // A start without an end is not a whole message, so it is left out and the search ends.
    if (end == std::string::npos) break;
    // 14 is the length of "until replaced", so the end marker is part of the copied text. The next
    // search starts from that marker, which keeps the loop moving forward.
    messages += told.substr(at, end + 14 - at);
    at = end;
  }
  return messages;
}

// Makes n good clips, c0 to c(n-1), and if asked one more that fails on its null speed. With the
// bad clip last, the failure shows up only after all the good ones have been read. The bad clip is
// written with a leading comma, so n must be at least 1 when it is wanted.
std::string long_clips(int n, bool bad_last) {
  std::string out = "[";
  for (int i = 0; i < n; ++i)
    out += (i ? "," : "") + std::string(R"({"id":"c)") + std::to_string(i) + R"(","media":"m1"})";
  if (bad_last) out += R"(,{"id":"bad","speed":null})";
  return out + "]";
}

// A long list is checked on a thread of its own while the scene is read; what
// is told is the same as for a short one, in the same order.
TEST(SceneLists, LongStoredListsAreToldAsShortOnes) {
  struct LongCase {
    std::string tracks;
    std::string chapters;
    std::vector<std::string> told;  // keys, in order
  };
  const std::string good_track = R"([{"id":"t1","kind":"video","clips":)" + long_clips(600, false) + "}]";
  const std::string bad_track = R"([{"id":"t1","kind":"video","clips":)" + long_clips(600, true) + "}]";
  // The third case matters most for the order. The tracks fail at the end of 601 clips and the
  // chapters at their single element, yet the tracks must be told first, whichever check is done
  // sooner.
  const LongCase cases[] = {
      {good_track, R"([{"id":"c1"}])", {"cwChapters"}},
      {bad_track, R"([{"id":"c1","title":"A"}])", {"cwTracks"}},
      {bad_track, R"([{"id":"c1"}])", {"cwTracks", "cwChapters"}},
      {good_track, R"([{"id":"c1","title":"A"}])", {}},
  };
  for (const auto& c : cases) {
    json::Object scene_json{{"type", json::Value("recording")},
                            {"id", json::Value("s1")},
                            {"name", json::Value("Intro")},
                            {"cwTracks", parse(c.tracks)},
                            {"cwChapters", parse(c.chapters)}};
    LogCapture log;
    auto scene = Scene::deserialize(json::Value(scene_json));
    ASSERT_TRUE(scene);
    auto problems = scene->unreadable_lists();
    // Equal sizes are required before the loop, which uses the same index for both lists.
    ASSERT_EQ(problems.size(), c.told.size());
    std::string expected;
    for (std::size_t i = 0; i < problems.size(); ++i) {
      EXPECT_EQ(problems[i].key, c.told[i]);
      expected += "scene s1: " + problems[i].key + " cannot be read (" + problems[i].error.to_string() +
                  "); it is kept as stored until replaced";
    }
    // The whole text is compared, so a warning that is missing, doubled or out of order fails the
    // test. When both lists read, the expected text is empty and nothing may be told.
    EXPECT_EQ(list_warnings(log), expected);
    // The stored text stays as it was.
    EXPECT_EQ(stored(*scene, "cwTracks"), json::to_compact(parse(c.tracks)));
  }
}

// A reader that asks for them gets the lists each scene's check read: those
// the scene it returns reads, long lists checked on their own thread and
// short ones alike, and none for a scene with a list that does not read.
TEST(SceneLists, TheCheckKeepsTheListsTheSceneReads) {
  // `lists` holds what to store, in order, and `kept` says whether the check must hand over the
  // lists it read. It is all or nothing for a scene: one unreadable list, long or short, means
  // none of them is handed over.
  struct KeptCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> lists;  // key, stored text
    bool kept;
  };
  const std::string good_track = R"([{"id":"t1","kind":"video","clips":)" + long_clips(600, false) + "}]";
  const std::string bad_track = R"([{"id":"t1","kind":"video","clips":)" + long_clips(600, true) + "}]";
  const std::string audio = R"([{"id":"a","track":"microphone","outputStartMs":0,"sourceStartMs":0,)"
                            R"("sourceEndMs":500,"layer":1}])";
  const std::string music = R"([{"id":"m","outputStartMs":0,"durationMs":900}])";
  const KeptCase cases[] = {
      {"long lists",
       {{"cwTracks", good_track}, {"cwAudioClips", audio}, {"cwChapters", R"([{"id":"c1","title":"A"}])"}},
       true},
      {"short lists", {{"cwAudioClips", audio}, {"cwMusicClips", music}, {"cwMedia", "[]"}}, true},
      {"null and absent lists", {{"cwAudioClips", "null"}, {"cwMusicClips", music}}, true},
      {"no lists", {}, true},
      {"a long list that does not read", {{"cwTracks", bad_track}, {"cwAudioClips", audio}}, false},
      {"a short list that does not read",
       {{"cwAudioClips", audio}, {"cwChapters", R"([{"id":"c1"}])"}},
       false},
      {"a list that is no list", {{"cwAudioClips", R"({"id":"a"})"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Object scene_json{
        {"type", json::Value("recording")}, {"id", json::Value("s1")}, {"name", json::Value("Intro")}};
    for (const auto& [key, text] : c.lists) scene_json.insert(key, parse(text));
    // Is not passed to `deserialize`; it collects from the reads made while it exists, so it must
    // be declared before them. It is made anew in each round, which keeps the count below at two.
    KeptSceneLists kept;
    auto first = Scene::deserialize(json::Value(scene_json));
    auto second = Scene::deserialize(json::Value(scene_json));
    ASSERT_TRUE(first && second);
    // Each read adds an entry, even for a scene with an unreadable list. That entry is then an
    // optional without a value, so entries still match scenes by position.
    ASSERT_EQ(kept.scenes().size(), 2u);
    for (const auto& lists : kept.scenes()) {
      ASSERT_EQ(lists.has_value(), c.kept);
      if (lists) {
        // `read_lists()` reads the lists again from the scene, which gives something to hold the
        // kept ones against. Both entries can be compared with the first scene because both were
        // read from the same JSON.
        EXPECT_EQ(*lists, first->read_lists().value());
      }
    }
  }
}

// A load checks the scenes' lists from the text while it parses: it tells
// what reading each scene tells, scene by scene, and keeps every list as
// stored.
TEST(SceneLists, ALoadTellsTheUnreadableListsOfEveryScene) {
  cw::testing::TempFolder dir;
  ProjectPackage package;
  package.folder = dir / "Lists.clipwright";
  std::filesystem::create_directories(package.folder);
  package.meta = PackageMeta::make_default();
  package.project.version = "4.0.0";
  package.project.id = "p";
  package.project.name = "Lists";
  // 700 good clips and one bad one, so the failure lies at the very end of a long list.
  const std::string bad_track = R"([{"id":"t1","kind":"video","clips":)" + long_clips(700, true) + "}]";
  const std::string good_track = R"([{"id":"t1","kind":"video","clips":)" + long_clips(700, false) + "}]";
  struct Stored {
    std::string tracks, chapters;
  };
  // The mix puts scenes with two, none and one unreadable list next to each other, with long and
  // short lists among them. A warning given to the wrong scene or in the wrong order would change
  // the joined text.
  const Stored scenes[] = {
      {bad_track, R"([{"id":"c1"}])"},
      {good_track, R"([{"id":"c1","title":"A"}])"},
      {R"([{"id":"t9","kind":"text","clips":[{"id":"x","speed":"fast"}]}])", "null"},
      {good_track, R"({"not":"a list"})"},
  };
  for (std::size_t i = 0; i < std::size(scenes); ++i) {
    Scene scene = new_recording_scene("Scene " + std::to_string(i), static_cast<std::uint32_t>(i));
    // The warnings name the scene by its id, so fixed ids make it possible to look for "scene s0"
    // and "scene s3" in the text below.
    scene.id = "s" + std::to_string(i);
    // The lists are put into the extras directly, since the setters take typed lists and could not
    // store a speed of "fast" or an object in place of a list.
    scene.extras.insert("cwTracks", parse(scenes[i].tracks));
    scene.extras.insert("cwChapters", parse(scenes[i].chapters));
    package.project.scenes.push_back(std::move(scene));
  }
  ASSERT_TRUE(save_project(package));

  // What reading each scene on its own tells.
  std::string expected;
  {
    // Lives in a block of its own, so this capture is gone before the one for the load is made and
    // the two do not mix.
    LogCapture log;
    for (const auto& scene : package.project.scenes)
      ASSERT_TRUE(Scene::deserialize(json::Value(Scene::serialize(scene))));
    expected = list_warnings(log);
  }
  // Without these two checks the comparison further down would also pass if neither way of reading
  // told anything, as two empty strings are equal.
  EXPECT_NE(expected.find("scene s0: cwTracks cannot be read"), std::string::npos) << expected;
  EXPECT_NE(expected.find("scene s3: cwChapters cannot be read"), std::string::npos) << expected;

  LogCapture log;
  auto loaded = load_project_folder(package.folder);
  ASSERT_TRUE(loaded) << to_string(loaded.error());
  // The load must tell the same messages in the same order as reading the scenes one after
  // another, however its checks are spread over the parse.
  EXPECT_EQ(list_warnings(log), expected);
  ASSERT_EQ(loaded->project.scenes.size(), std::size(scenes));
  for (std::size_t i = 0; i < std::size(scenes); ++i) {
    // The unreadable lists have now been through a save and a load, and still match what was put
    // in.
    EXPECT_EQ(stored(loaded->project.scenes[i], "cwTracks"), json::to_compact(parse(scenes[i].tracks)));
    // Joins the key and the reason of each problem in order, so the loaded scene and the one in
    // memory can be compared as two strings.
    auto told = [](const Scene& scene) {
      std::string out;
      for (const auto& p : scene.unreadable_lists()) out += p.key + ": " + p.error.to_string() + "; ";
      return out;
    };
    EXPECT_EQ(told(loaded->project.scenes[i]), told(package.project.scenes[i]));
  }
}

}  // namespace
}  // namespace cw::project
