/*
 * Checks how a project's sound becomes the encoder's inputs: which files play, which part of them,
 * when, how loud and through which filter. It also covers the chapters, the caption text and the
 * side file names that go with an export. The project tests build a Package, change its fields and
 * compare what inputs() returns; source() makes the timeline anew from the current slices, so a
 * change between two calls takes effect. Real sound is made for just the music fixture and the
 * final mixing test, while the others use invented paths or one-byte files.
 */
#include "cw/media/export_audio.hpp"

#include <cmath>
#include <fstream>
#include <limits>
#include <map>

#include <gtest/gtest.h>

#include "cw/media/probe.hpp"
#include "cw/testing/records.hpp"
#include "fixtures.hpp"

namespace cw::media {
namespace {

namespace fs = std::filesystem;
using cw::testing::recording;
using project::AudioClip;
using project::AudioClipTrack;
using project::MusicClip;
using testing::ffmpeg;
using testing::TempDir;

// Compared as whole text, so a change to a number or to the order of the filters in the preset has
// to be made here too.
const std::string podcast =
    "highpass=f=80,afftdn=nr=18:nf=-30:tn=1,equalizer=f=3500:t=q:w=1.2:g=3,acompressor=threshold=-20dB:ratio="
    "3.5:attack=5:release=150:makeup=6,alimiter=limit=0.89";
// The part of the boost filter that does not depend on the amount. The leading "volume=…dB," does,
// so tests put it in front themselves.
const std::string boost_chain =
    "acompressor=threshold=-10dB:ratio=4:knee=6:attack=5:release=150,alimiter=limit=0.89:attack=5:release="
    "100:"
    "level=disabled";
const std::string boost_6db_start = "volume=6.0dB,acompressor=threshold=-10dB";

// The start on the output is a timeline time, while the source pair are times in the recording.
// Speed, volume, boost and muting keep their defaults for the test to change.
AudioClip audio_clip(std::string id, AudioClipTrack track, double output_start, double source_start,
                     double source_end) {
  AudioClip c;
  c.id = std::move(id);
  c.track = track;
  c.output_start_ms = output_start;
  c.source_start_ms = source_start;
  c.source_end_ms = source_end;
  return c;
}

// `anchor` is the recording time at which the take is placed, not a position in its file; that is
// set apart from it, through cw_file_offset_ms.
project::VoiceOver take(std::string id, std::string file, double anchor, double duration) {
  project::VoiceOver v;
  v.id = std::move(id);
  v.file_name = std::move(file);
  v.source_start_ms = anchor;
  v.voiceover_duration_ms = duration;
  return v;
}

// The fades are set to 0, so a filter holds just the fades that a test sets itself.
MusicClip music(std::string id, double start, double duration, double offset = 0) {
  MusicClip m;
  m.id = std::move(id);
  m.output_start_ms = start;
  m.duration_ms = duration;
  m.file_offset_ms = offset;
  m.fade_in_ms = 0;
  m.fade_out_ms = 0;
  return m;
}

// An open project as the export sees it: one scene in a package folder.
struct Package {
  TempDir dir;
  project::Project project;
  // Filled in by source(); until then it does not match the scene's slices.
  engine::Timeline timeline;
  std::vector<PlacedFile> microphone_files;
  std::vector<PlacedFile> system_audio_files;
  std::vector<engine::CaptionLine> caption_lines;
  std::function<std::optional<fs::path>(std::string_view)> asset_library;
  // Left empty, the export measures files itself, as the looping test shows with its 60 s song.
  std::function<std::optional<double>(const fs::path&)> media_length_ms;

  explicit Package(std::vector<project::Slice> slices) {
    project.name = "Demo";
    project.scenes.emplace_back().slices = std::move(slices);
  }
  project::Scene& scene() { return project.scenes.front(); }
  project::AudioConfig& audio() { return project.config.audio; }
  fs::path folder() const { return dir.path(); }

  ExportSource source() {
    // scene() takes the front of the list, which must not be empty, so a project without scenes
    // gets an empty timeline here.
    timeline = project.scenes.empty() ? engine::Timeline() : engine::Timeline(scene().slices);
    return ExportSource{.project = project,
                        .timeline = timeline,
                        .project_folder = folder(),
                        .caption_lines = caption_lines,
                        .microphone_files = microphone_files,
                        .system_audio_files = system_audio_files,
                        .find_background_audio = asset_library,
                        .media_length_ms = media_length_ms};
  }
  std::vector<EncoderAudioInput> inputs() { return export_audio_inputs(source()); }
};

// Makes the parent folders as well. One byte will do where a test needs a file to exist but never
// has it decoded.
void write_file(const fs::path& path, std::string_view bytes = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << bytes;
}

TEST(ExportRecordingSound, ChannelsAskedForByTheirFiles) {
  Package p({recording("a", 500, 2500)});
  p.audio().volume = 0.5;
  p.scene().slices[0].volume = 0.8;
  p.scene().slices[0].system_audio_volume = 0.3;
  EXPECT_TRUE(p.inputs().empty());  // neither channel has a file

  // Two microphone files: one input each, with the same times.
  p.microphone_files = {{"/r/mic-1.m4a"}, {"/r/mic-2.m4a"}};
  auto inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 2u);
  // Both inputs have the volume 0.5 of the project × 0.8 of the slice = 0.4, and their end is a
  // position in the file, not a length.
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(inputs[i], (EncoderAudioInput{.start_ms = 500,
                                            .end_ms = 2500,
                                            .path = p.microphone_files[i].path,
                                            .filter = std::nullopt,  // "voice" without boost
                                            .volume = 0.4,
                                            .delay_ms = 0,
                                            .tempo = 1,
                                            .looped = false}));

  p.microphone_files.clear();
  p.system_audio_files = {{"/r/sys.m4a"}};
  inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].path, "/r/sys.m4a");
  // The project's volume is still 0.5 but does not count for this channel: system audio takes the
  // slice's own 0.3.
  EXPECT_EQ(inputs[0].volume, 0.3);
  EXPECT_EQ(inputs[0].filter, std::nullopt);
}

TEST(ExportRecordingSound, SpeedPlaceAndFilterOfEachPart) {
  // Slice b plays at half speed from timeline 1000 on.
  Package p({recording("a", 0, 1000), recording("b", 5000, 6000, 2)});
  p.microphone_files = {{"/r/mic.m4a"}};
  p.audio().microphone_audio_preset = "podcast";
  auto inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].filter, podcast);
  // The 2 given to recording() stretches 1000 ms of sound to 2000 ms, so the tempo is 1 / 2 = 0.5.
  // The delay is the 1000 ms that slice a takes up, while start and end remain times in the file.
  EXPECT_EQ(inputs[1], (EncoderAudioInput{.start_ms = 5000,
                                          .end_ms = 6000,
                                          .path = "/r/mic.m4a",
                                          .filter = podcast,
                                          .volume = 1,
                                          .delay_ms = 1000,
                                          .tempo = 0.5,
                                          .looped = false}));

  // Detached clips: a boosted system-audio clip at double speed, and a
  // clip without speed, which still plays at a finite, positive tempo.
  AudioClip boosted = audio_clip("s", AudioClipTrack::SystemAudio, 300, 0, 1000);
  // A clip's speed runs the other way from the last argument of recording(): 2 is twice as fast,
  // so the tempo is 2 and not 0.5.
  boosted.speed = 2;
  boosted.cw_boost_db = 6;
  AudioClip unboosted = audio_clip("s0", AudioClipTrack::SystemAudio, 0, 0, 1000);
  // A boost of 0 must leave the filter out altogether, not add a chain with a gain of 0 dB.
  unboosted.cw_boost_db = 0;
  AudioClip stopped = audio_clip("z", AudioClipTrack::SystemAudio, 0, 0, 1000);
  stopped.speed = 0;
  // Stored clips replace the ones derived from the slices: the scene still has two slices, yet the
  // three clips give three inputs.
  EXPECT_TRUE(p.scene().set_audio_clips(std::vector{boosted, unboosted, stopped}));
  p.microphone_files.clear();
  p.system_audio_files = {{"/r/sys.m4a"}};
  inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 3u);
  ASSERT_TRUE(inputs[0].filter);
  // rfind with position 0 can match at the very start only, so this tests for a prefix.
  EXPECT_EQ(inputs[0].filter->rfind(boost_6db_start, 0), 0u) << *inputs[0].filter;
  EXPECT_EQ(inputs[0].tempo, 2);
  // Clips keep the order in which they were stored: this one starts at 300 ms but comes ahead of
  // two that start at 0.
  EXPECT_EQ(inputs[0].delay_ms, 300);
  EXPECT_EQ(inputs[1].filter, std::nullopt);
  EXPECT_TRUE(inputs[2].tempo > 0 && std::isfinite(inputs[2].tempo)) << inputs[2].tempo;
}

TEST(ExportRecordingSound, EachSessionFilePlaysAtItsPlace) {
  // Sessions of 3000 ms and 2000 ms, one file each. Slice a runs across
  // the pause, slice b plays part of the second session at half speed.
  Package p({recording("a", 1000, 4000), recording("b", 3500, 5000, 2)});
  // Each entry gives the file, the recording time at which it begins, and its length.
  p.microphone_files = {{"/r/mic-0.m4a", 0, 3000}, {"/r/mic-1.m4a", 3000, 2000}};
  auto inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 3u);
  auto at = [](double start, double end, const char* path, double delay, double tempo) {
    return EncoderAudioInput{.start_ms = start,
                             .end_ms = end,
                             .path = path,
                             .filter = std::nullopt,
                             .volume = 1,
                             .delay_ms = delay,
                             .tempo = tempo,
                             .looped = false};
  };
  // Slice a covers recording 1000–4000. The first file holds 0–3000 of that, so it gives its
  // 1000–3000 at the start of the timeline.
  EXPECT_EQ(inputs[0], at(1000, 3000, "/r/mic-0.m4a", 0, 1));
  // The second file begins at recording 3000, so recording 3000–4000 is 0–1000 in the file. It is
  // heard after the 2000 ms taken from the first file.
  EXPECT_EQ(inputs[1], at(0, 1000, "/r/mic-1.m4a", 2000, 1));
  // Recording 3500–5000 less the file's start at 3000 is 500–2000. Slice a fills the first 3000 ms
  // of the timeline, which gives the delay.
  EXPECT_EQ(inputs[2], at(500, 2000, "/r/mic-1.m4a", 3000, 0.5));

  // A part within one session takes no input from the other.
  Package q({recording("a", 3200, 4800)});
  // The second file has no known length and is taken to reach as far as the part needs.
  q.system_audio_files = {{"/r/sys-0.m4a", 0, 3000}, {"/r/sys-1.m4a", 3000, std::nullopt}};
  inputs = q.inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].path, "/r/sys-1.m4a");
  // 3200 − 3000 = 200 and, for the end, 4800 − 3000 = 1800.
  EXPECT_EQ(inputs[0].start_ms, 200);
  EXPECT_EQ(inputs[0].end_ms, 1800);
  EXPECT_EQ(inputs[0].delay_ms, 0);
}

TEST(ExportRecordingSound, SilentPartsAreLeftOut) {
  struct Case {
    const char* what;
    void (*change)(Package&);
  };
  // The last case differs from a scene that never stored clips: an empty stored list means
  // silence, while without a list the clips come from the slices. A part of 1 ms counts as too
  // short to play, and one whose end lies before its start is dropped, not turned round.
  const Case cases[] = {
      {"muted clip",
       [](Package& p) {
         // The stored clip takes the place of the slice's own sound, so muting it leaves nothing
         // to hear.
         EXPECT_TRUE(p.scene().set_audio_clips(std::vector{[] {
           auto c = audio_clip("m", AudioClipTrack::Microphone, 0, 0, 1000);
           c.muted = true;
           return c;
         }()}));
       }},
      {"microphone muted", [](Package& p) { p.audio().mute_microphone = true; }},
      {"volume 0", [](Package& p) { p.scene().slices[0].volume = 0; }},
      {"negative volume", [](Package& p) { p.audio().volume = -1; }},
      {"1 ms long", [](Package& p) { p.scene().slices[0].source_end_ms = 1; }},
      {"end before start", [](Package& p) { p.scene().slices[0].source_end_ms = -500; }},
      {"no clips stored",
       [](Package& p) { EXPECT_TRUE(p.scene().set_audio_clips(std::vector<AudioClip>{})); }},
  };
  for (const auto& c : cases) {
    Package p({recording("a", 0, 4000)});
    p.microphone_files = {{"/r/mic.m4a"}};
    // One input before the change proves that the change itself, and not the setup, silences the
    // part.
    ASSERT_EQ(p.inputs().size(), 1u) << c.what;
    c.change(p);
    EXPECT_TRUE(p.inputs().empty()) << c.what;
  }
}

TEST(ExportVoiceOvers, TakesFromTheVoiceoversFolder) {
  Package p({recording("a", 0, 10'000)});
  p.audio().microphone_audio_preset = "podcast";
  write_file(p.folder() / "voiceovers" / "take.wav");
  write_file(p.folder() / "voiceovers" / "early.wav");
  // A folder with the name of a sound file: it exists, but it is not a file that can be played.
  fs::create_directories(p.folder() / "voiceovers" / "folder.wav");
  // This file exists, so the takes "up" and "abs" are refused for where they point and not because
  // nothing is there.
  write_file(p.folder() / "outside.wav");

  auto placed = take("t", "take.wav", 4000, 2500);
  // Reading begins 500 ms into the file, so the 2500 ms take ends at 3000 in it, while its place
  // on the timeline stays at 4000.
  placed.cw_file_offset_ms = 500;
  placed.volume = 0.9;
  auto early = take("e", "early.wav", 1000, 1000);
  early.cw_boost_db = 3;
  auto disabled = take("d", "take.wav", 0, 1000);
  disabled.is_disabled = true;
  auto silent = take("s", "take.wav", 0, 1000);
  silent.volume = 0;
  // `placed` stands ahead of `early` although it plays later, so the order of the inputs shows
  // that takes are sorted by time.
  p.scene().voice_overs = {placed,
                           disabled,
                           silent,
                           early,
                           take("gone", "deleted.wav", 0, 1000),
                           take("dir", "folder.wav", 0, 1000),
                           take("up", "../outside.wav", 0, 1000),
                           take("abs", (p.folder() / "outside.wav").string(), 0, 1000)};

  auto inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 2u);  // in timeline order
  EXPECT_EQ(inputs[0].path, p.folder() / "voiceovers" / "early.wav");
  // The microphone preset applies to takes too, and the take's own boost of 3 dB follows it.
  EXPECT_EQ(inputs[0].filter, podcast + ",volume=3.0dB," + boost_chain);
  // Placed from 4000 to 6500 ms, read from 0.500 to 3.000 s of the file.
  EXPECT_EQ(inputs[1], (EncoderAudioInput{.start_ms = 500,
                                          .end_ms = 3000,
                                          .path = p.folder() / "voiceovers" / "take.wav",
                                          .filter = podcast,
                                          .volume = 0.9,
                                          .delay_ms = 4000,
                                          .tempo = 1,
                                          .looped = false}));
}

TEST(ExportVoiceOvers, OnlyPlainNamesInsideTheFolder) {
  const fs::path folder = "/p/Demo.clipwright";
  EXPECT_EQ(voice_over_path(folder, "take-1.m4a"), folder / "voiceovers" / "take-1.m4a");
  // None of these is the plain name of a file: an empty name, "." and ".." stand for folders, the
  // others hold a separator. The backslash is refused too, although Linux allows it in a file
  // name.
  for (std::string_view name : {"", ".", "..", "../x.wav", "sub/x.wav", "a\\b.wav", "/etc/passwd"})
    EXPECT_EQ(voice_over_path(folder, name), std::nullopt) << name;
  // The length is given because a plain literal would end at the zero byte. System calls would end
  // there as well and open "a", not the name that was checked.
  EXPECT_EQ(voice_over_path(folder, std::string_view("a\0b", 3)), std::nullopt);
}

// The music tests share a 60 s song in the assets folder and a timeline of 100 s. The song is
// shorter than the timeline, so music has to loop to fill it, and the expected offsets below are
// worked out from these two lengths.
class ExportMusic : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(p.folder() / "assets");
    // Silence is enough, as these tests look at the song's length and not at its sound.
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "60", song().string()}));
    p.audio().background_audio_file_name = "song.wav";
    p.audio().background_audio_volume = 0.3;
  }
  fs::path song() const { return p.folder() / "assets" / "song.wav"; }

  Package p{{recording("a", 0, 100'000)}};
};

TEST_F(ExportMusic, LoopsFromTheOffsetTrimmedWithFades) {
  auto clip = music("m", 2000, 10'000, 95'000);
  clip.volume = 0.4;
  clip.fade_in_ms = 1000;
  clip.fade_out_ms = 2000;
  EXPECT_TRUE(p.scene().set_music_clips(std::vector{clip}));
  auto inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 1u);
  ASSERT_TRUE(inputs[0].start_ms);
  EXPECT_NEAR(*inputs[0].start_ms, 35'000, 1.0);  // 95 s into a 60 s file
  // A looped input has no end in the file; atrim in the filter sets how long it plays.
  EXPECT_EQ(inputs[0].end_ms, std::nullopt);
  EXPECT_EQ(inputs[0].path, song());
  // Times in the filter count from the clip's own start: the 2 s fade-out of a 10 s clip begins at
  // 10 − 2 = 8.
  EXPECT_EQ(inputs[0].filter, "atrim=duration=10.000,afade=t=in:st=0:d=1.000,afade=t=out:st=8.000:d=2.000");
  EXPECT_EQ(inputs[0].volume, 0.4);
  EXPECT_EQ(inputs[0].delay_ms, 2000);
  EXPECT_EQ(inputs[0].tempo, 1);
  EXPECT_TRUE(inputs[0].looped);

  // Cut short by the end of the timeline: the fade-out stays at the clip's
  // own end, past the trim. A negative offset counts back from the file's end.
  p.scene().slices[0].source_end_ms = 8000;
  clip.file_offset_ms = -5000;
  EXPECT_TRUE(p.scene().set_music_clips(std::vector{clip}));
  inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].filter, "atrim=duration=6.000,afade=t=in:st=0:d=1.000,afade=t=out:st=8.000:d=2.000");
  // An offset of −5000 in a 60 s file is 60000 − 5000 = 55000.
  EXPECT_NEAR(*inputs[0].start_ms, 55'000, 1.0);
}

TEST_F(ExportMusic, SettingsFillWhatAClipLeavesOpen) {
  // No stored clips: one clip over the whole timeline, with 1 s fades.
  auto inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].path, song());
  EXPECT_EQ(inputs[0].volume, 0.3);
  // Without an offset no start is given, which means the beginning of the file.
  EXPECT_EQ(inputs[0].start_ms, std::nullopt);
  EXPECT_EQ(inputs[0].filter, "atrim=duration=100.000,afade=t=in:st=0:d=1.000,afade=t=out:st=99.000:d=1.000");

  // Clips that meet play through the join without fading there.
  auto first = music("1", 0, 5000);
  // Both clips ask for fades at both ends, so a fade missing from the filters below was dropped
  // because the first clip ends at 5000, just where the second starts.
  first.fade_in_ms = first.fade_out_ms = 500;
  auto second = music("2", 5000, 5000);
  second.fade_in_ms = second.fade_out_ms = 500;
  EXPECT_TRUE(p.scene().set_music_clips(std::vector{first, second}));
  inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].filter, "atrim=duration=5.000,afade=t=in:st=0:d=0.500");
  // This clip keeps its fade-out, which begins at 5 − 0.5 = 4.5 s.
  EXPECT_EQ(inputs[1].filter, "atrim=duration=5.000,afade=t=out:st=4.500:d=0.500");
}

TEST_F(ExportMusic, FilesFoundByTheirLastNamePartOrInTheLibrary) {
  // It exists one level above assets, so "../secret.wav" would find it if the name were simply
  // joined to the folder.
  write_file(p.folder() / "secret.wav");
  std::vector<std::string> asked;
  // Notes each name it is asked for and knows a single one, so the test can check both what the
  // library answers and when it is consulted.
  p.asset_library = [&](std::string_view name) -> std::optional<fs::path> {
    asked.emplace_back(name);
    if (name == "library/beat.wav") return fs::path("/library/beat.wav");
    return std::nullopt;
  };
  struct Case {
    const char* name;
    std::optional<fs::path> file;
  };
  // For "../secret.wav" only "secret.wav" is looked for in assets, and it is not there. The whole
  // name then goes to the library, which does not know it. "tunes/" has no last part and ".."
  // names a folder, so neither can match a file in assets.
  const Case cases[] = {
      {"song.wav", song()},
      {"tunes/song.wav", song()},  // only the last part is looked for in assets
      {"tunes\\song.wav", song()},
      {"library/beat.wav", fs::path("/library/beat.wav")},
      {"../secret.wav", std::nullopt},  // never outside the assets folder
      {"..", std::nullopt},
      {"tunes/", std::nullopt},
  };
  for (const auto& c : cases) {
    auto clip = music("m", 0, 1000);
    clip.file_name = c.name;
    EXPECT_TRUE(p.scene().set_music_clips(std::vector{clip}));
    // This call and inputs() below each look the name up, which is why the names that reach the
    // library appear twice in `asked`.
    EXPECT_EQ(resolve_audio_asset(p.source(), c.name), c.file) << c.name;
    auto inputs = p.inputs();
    ASSERT_EQ(inputs.size(), c.file ? 1u : 0u) << c.name;
    if (c.file) {
      EXPECT_EQ(inputs[0].path, *c.file) << c.name;
    }
  }
  // The library is asked only for names the assets folder does not hold, by the whole name.
  EXPECT_EQ(asked, (std::vector<std::string>{"library/beat.wav", "library/beat.wav", "../secret.wav",
                                             "../secret.wav", "..", "..", "tunes/", "tunes/"}));
}

TEST_F(ExportMusic, ClipsThatAreNotHeardAreLeftOut) {
  struct Case {
    const char* what;
    void (*change)(project::Project&, MusicClip&);
  };
  // The clip that starts at 99'999 has 1 ms left before the timeline ends at 100'000, which is too
  // short to play, as with the sound of the recording.
  const Case cases[] = {
      {"muted clip", [](project::Project&, MusicClip& c) { c.muted = true; }},
      {"background muted",
       [](project::Project& pr, MusicClip&) { pr.config.audio.mute_background_audio = true; }},
      {"volume 0", [](project::Project&, MusicClip& c) { c.volume = 0; }},
      {"missing file", [](project::Project&, MusicClip& c) { c.file_name = "gone.wav"; }},
      {"no background file",
       [](project::Project& pr, MusicClip&) { pr.config.audio.background_audio_file_name.reset(); }},
      {"starts 1 ms before the end", [](project::Project&, MusicClip& c) { c.output_start_ms = 99'999; }},
      {"starts after the end", [](project::Project&, MusicClip& c) { c.output_start_ms = 200'000; }},
      {"no length", [](project::Project&, MusicClip& c) { c.duration_ms = 0; }},
      {"infinite length",
       [](project::Project&, MusicClip& c) {
         // The start is minus infinity, so start plus length is not a number and no end can be
         // worked out; such a clip is dropped.
         c.duration_ms = std::numeric_limits<double>::infinity();
         c.output_start_ms = -std::numeric_limits<double>::infinity();
       }},
  };
  for (const auto& c : cases) {
    // Two of the cases change the project's settings, and `p` lives through the whole loop, so
    // both settings are put back before each case.
    p.audio().mute_background_audio = false;
    p.audio().background_audio_file_name = "song.wav";
    auto clip = music("m", 0, 5000);
    EXPECT_TRUE(p.scene().set_music_clips(std::vector{clip}));
    ASSERT_EQ(p.inputs().size(), 1u) << c.what;
    c.change(p.project, clip);
    // The change may have touched just the local clip, and the scene does not see that until the
    // clip is stored again.
    EXPECT_TRUE(p.scene().set_music_clips(std::vector{clip}));
    EXPECT_TRUE(p.inputs().empty()) << c.what;
  }
}

TEST_F(ExportMusic, EachFileIsMeasuredOncePerCall) {
  std::map<fs::path, int> measured;
  p.media_length_ms = [&](const fs::path& file) -> std::optional<double> {
    // Counts the measurements per file, then measures for real, so the offsets still come out
    // right.
    ++measured[file];
    auto info = probe_media(file);
    return info ? info->duration_ms() : std::nullopt;
  };
  auto clip = music("m", 0, 1000, 61'000);
  EXPECT_TRUE(p.scene().set_music_clips(std::vector{clip, clip, clip}));
  auto inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(measured[song()], 1);
  // 61 s into a 60 s file wraps round to 1 s.
  EXPECT_NEAR(*inputs[2].start_ms, 1000, 1.0);
  // The result is not needed; the call is made for the count that follows.
  p.inputs();
  EXPECT_EQ(measured[song()], 2);  // the next call measures again

  // A file ffprobe cannot measure plays from its beginning.
  write_file(p.folder() / "assets" / "broken.wav", "not sound");
  // Without the callback the export measures the file itself. That fails here, and an offset of 61
  // s cannot be wrapped without a length, so the start is left out.
  p.media_length_ms = {};
  clip.file_name = "broken.wav";
  EXPECT_TRUE(p.scene().set_music_clips(std::vector{clip}));
  inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].start_ms, std::nullopt);
}

TEST(ExportAudio, ProjectWithoutScenesHasNoSound) {
  Package p({});
  // The constructor always adds a scene, so it has to be removed again.
  p.project.scenes.clear();
  // Microphone and music are both set up, so the empty result comes from the missing scene and not
  // from missing files.
  p.microphone_files = {{"/r/mic.m4a"}};
  p.audio().background_audio_file_name = "song.wav";
  EXPECT_TRUE(p.inputs().empty());
  EXPECT_TRUE(export_chapters(p.source(), 0, 1000).empty());
}

project::Chapter chapter(std::string title, double source_ms) {
  project::Chapter c;
  // The id copies the title before the title is moved away on the next line. With both the same,
  // the expected chapters below repeat one text.
  c.id = title;
  c.title = std::move(title);
  c.source_ms = source_ms;
  return c;
}

// Slices show recording 0–10 s, then 15–65 s (5 s are cut out), so the
// timeline is 60 s long and recording time t ≥ 15 s is at t − 5 s.
struct ChapteredPackage : Package {
  ChapteredPackage() : Package({recording("a", 0, 10'000), recording("b", 15'000, 65'000)}) {
    // "Cut away" at 12 s lies in the part that was cut out, so it must not turn up in the results.
    // The spaces around "Setup" show where titles are trimmed and where they are not.
    EXPECT_TRUE(scene().set_chapters({chapter("Intro", 0), chapter("Cut away", 12'000),
                                      chapter("  Setup ", 15'000), chapter("Demo", 25'000)}));
  }
};

TEST(ExportChapters, RebasedToTheRange) {
  ChapteredPackage p;
  using engine::TimelineChapter;
  // Setup begins at timeline 15000 − 5000 = 10000, ahead of the range, but still runs when the
  // range starts, so it is given at 0. Demo is at 25000 − 5000 = 20000, which is 8000 into the
  // range. Titles keep their spaces here.
  EXPECT_EQ(export_chapters(p.source(), 12'000, 30'000),
            (std::vector<TimelineChapter>{{"  Setup ", "  Setup ", 0}, {"Demo", "Demo", 8000}}));
  // Demo at 20000 lies past the end of this range and is left out.
  EXPECT_EQ(export_chapters(p.source(), 0, 15'000),
            (std::vector<TimelineChapter>{{"Intro", "Intro", 0}, {"  Setup ", "  Setup ", 10'000}}));
}

// `words` must not be empty, as the line takes its times from the first and the last word. They
// are read before the words are moved away.
engine::CaptionLine caption_line(std::vector<engine::CaptionWord> words) {
  engine::CaptionLine line;
  line.start_ms = words.front().start_ms;
  line.end_ms = words.back().end_ms;
  line.words = std::move(words);
  return line;
}

TEST(ExportDetails, RangeCutToTheTimeline) {
  ChapteredPackage p;
  // Recording times; "skipped" lies in the cut.
  p.caption_lines = {caption_line({{"Hello", 1000, 1400}, {"skipped", 12'000, 12'500}}),
                     caption_line({{"setup", 17'500, 17'900}, {"demo", 26'000, 26'300}}),
                     caption_line({{"bye", 64'000, 64'500}})};

  struct Case {
    const char* what;
    std::optional<ExportRange> range;
    std::string text;
    std::vector<std::string> titles;
    std::string chapters_text;
    double duration_ms;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::string> all = {"Intro", "Setup", "Demo"};
  const std::string all_text = "00:00 Intro\n00:10 Setup\n00:20 Demo";
  // A start that is not a number counts as 0 and an end as the end of the timeline, so 12000 to
  // NaN gives 60000 − 12000 = 48000 ms. The end is not part of the range: Demo starts at exactly
  // 20000 and is missing when the range ends there. A reversed range has length 0 and no words,
  // but it keeps the chapter running at that place.
  const Case cases[] = {
      {"whole timeline", std::nullopt, "Hello setup demo bye", all, all_text, 60'000},
      {"range past both ends", ExportRange{-500, 1e9}, "Hello setup demo bye", all, all_text, 60'000},
      {"start not a number",
       ExportRange{nan, 20'000},
       "Hello setup",
       {"Intro", "Setup"},
       "00:00 Intro\n00:10 Setup",
       20'000},
      {"end not a number",
       ExportRange{12'000, nan},
       "setup demo bye",
       {"Setup", "Demo"},
       "00:00 Setup\n00:08 Demo",
       48'000},
      {"inner range",
       ExportRange{12'000, 30'000},
       "setup demo",
       {"Setup", "Demo"},
       "00:00 Setup\n00:08 Demo",
       18'000},
      {"reversed range", ExportRange{30'000, 20'000}, "", {"Demo"}, "00:00 Demo", 0},
  };
  for (const auto& c : cases) {
    auto details = export_details_input(p.source(), c.range);
    // This is the project's name from Package, not the chapter that is also called Demo.
    EXPECT_EQ(details.title, "Demo") << c.what;
    EXPECT_EQ(details.text, c.text) << c.what;
    // Unlike export_chapters, the details hold trimmed titles: "Setup" without its spaces.
    EXPECT_EQ(details.chapter_titles, c.titles) << c.what;
    EXPECT_EQ(details.chapters_text, c.chapters_text) << c.what;
    EXPECT_EQ(details.duration_ms, c.duration_ms) << c.what;
  }

  EXPECT_TRUE(p.scene().set_chapters({}));
  auto details = export_details_input(p.source());
  EXPECT_TRUE(details.chapter_titles.empty());
  EXPECT_EQ(details.chapters_text, "");
}

TEST(SideFiles, NamesBesideTheVideo) {
  struct Case {
    const char* video;
    const char* details;
    const char* chapters;
  };
  // Only the last extension is replaced, and a name that is nothing but ".mp4" counts as having
  // none. A path without a file name, or one ending in "..", gets "export". A byte that is not
  // valid UTF-8 becomes the replacement character, written here as its three bytes.
  const Case cases[] = {
      {"/v/demo.mp4", "/v/demo.details.txt", "/v/demo.chapters.txt"},
      {"/v/clip", "/v/clip.details.txt", "/v/clip.chapters.txt"},
      {"/v/a.b.mp4", "/v/a.b.details.txt", "/v/a.b.chapters.txt"},
      {"/v/.mp4", "/v/.mp4.details.txt", "/v/.mp4.chapters.txt"},
      {"demo.webm", "demo.details.txt", "demo.chapters.txt"},
      {"/v/", "/v/export.details.txt", "/v/export.chapters.txt"},
      {"/v/..", "/v/../export.details.txt", "/v/../export.chapters.txt"},
      {"/v/bad\xff.mp4", "/v/bad\xEF\xBF\xBD.details.txt", "/v/bad\xEF\xBF\xBD.chapters.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(details_file_path(c.video), fs::path(c.details)) << c.video;
    EXPECT_EQ(chapters_file_path(c.video), fs::path(c.chapters)) << c.video;
  }
}

TEST(ExportAudio, InputsMixThroughTheWriter) {
  // Everything the mix can hold, made from a project, is accepted by the
  // writer's ffmpeg.
  Package p({recording("a", 0, 1000), recording("b", 2000, 2500, 2)});
  p.audio().microphone_audio_preset = "podcast";
  p.audio().cw_microphone_boost_db = 3;
  p.audio().background_audio_file_name = "song.wav";
  p.microphone_files = {{p.folder() / "mic.wav"}};
  p.system_audio_files = {{p.folder() / "sys.wav"}};
  ASSERT_TRUE(
      ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=3", p.microphone_files[0].path.string()}));
  ASSERT_TRUE(
      ffmpeg({"-f", "lavfi", "-i", "sine=frequency=450:duration=3", p.system_audio_files[0].path.string()}));
  fs::create_directories(p.folder() / "voiceovers");
  fs::create_directories(p.folder() / "assets");
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=800:duration=1",
                      (p.folder() / "voiceovers" / "take.wav").string()}));
  // Shorter than the timeline of 2 s, so the writer has to loop it.
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=600:duration=0.7",
                      (p.folder() / "assets" / "song.wav").string()}));
  auto vo = take("t", "take.wav", 500, 800);
  // The take reads 100–900 ms of its file, which lasts 1 s, so the file does not run out.
  vo.cw_file_offset_ms = 100;
  p.scene().voice_overs = {vo};
  auto inputs = p.inputs();
  ASSERT_EQ(inputs.size(), 6u);  // two slices × two channels, the take, the music

  auto w = open_video_writer(
      p.folder() / "out.mp4",
      WriterOptions{.duration_ms = 2000, .audio_inputs = inputs, .fps = 10, .width = 16, .height = 16});
  ASSERT_TRUE(w) << w.error().to_string();
  std::vector<std::uint8_t> frame(16 * 16 * 4, 200);
  // 20 frames at 10 frames per second make the 2000 ms that the writer was told to expect.
  for (int n = 0; n < 20; ++n) ASSERT_TRUE(write_video_frame(*w, std::span<const std::uint8_t>(frame)));
  // The writer is moved in and used up, so `w` must not be touched after this.
  auto out = finish_video_writer(std::move(*w));
  ASSERT_TRUE(out) << out.error().to_string();
  auto info = probe_media(*out);
  ASSERT_TRUE(info);
  ASSERT_NE(info->first_stream("audio"), nullptr);
  EXPECT_NEAR(*info->duration_ms(), 2000, 100);
}

}  // namespace
}  // namespace cw::media
