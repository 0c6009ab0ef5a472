#include "cw/media/export_audio.hpp"

#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "cw/media/audio.hpp"
#include "cw/media/probe.hpp"
#include "fixtures.hpp"

namespace cw::media {
namespace {

namespace fs = std::filesystem;
using testing::ffmpeg;
using testing::TempDir;

const std::string podcast =
    "highpass=f=80,afftdn=nr=18:nf=-30:tn=1,equalizer=f=3500:t=q:w=1.2:g=3,acompressor=threshold=-20dB:ratio="
    "3.5:"
    "attack=5:release=150:makeup=6,alimiter=limit=0.89";

TEST(ExportAudioTest, RecordingPartsPerChannelFile) {
  ExportAudioSources s;
  RecordingAudioPart mic{.channel = RecordingChannel::Microphone,
                         .timeline_start_ms = 1000,
                         .timeline_end_ms = 3000,
                         .source_start_ms = 500,
                         .source_end_ms = 2500,
                         .rate = 1.5,
                         .volume = 0.8};
  RecordingAudioPart sys = mic;
  sys.channel = RecordingChannel::SystemAudio;
  sys.boost_db = 6;
  s.parts = {mic, sys};

  // No files for either channel: nothing is asked for.
  EXPECT_TRUE(export_audio_inputs(s).empty());

  s.microphone_files = {"/r/mic-1.m4a", "/r/mic-2.m4a"};
  s.microphone_preset = "voice";
  auto inputs = export_audio_inputs(s);
  ASSERT_EQ(inputs.size(), 2u);  // one per file, same times
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(inputs[i], (EncoderAudioInput{.start_ms = 500,
                                            .end_ms = 2500,
                                            .path = s.microphone_files[i],
                                            .filter = std::nullopt,
                                            .volume = 0.8,
                                            .delay_ms = 1000,
                                            .tempo = 1.5,
                                            .looped = false}));
  }

  s.microphone_preset = "podcast";
  s.system_audio_files = {"/r/sys.m4a"};
  inputs = export_audio_inputs(s);
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].filter, podcast);
  EXPECT_EQ(inputs[2].path, "/r/sys.m4a");
  ASSERT_TRUE(inputs[2].filter);
  EXPECT_EQ(inputs[2].filter->rfind("volume=6.0dB,acompressor=threshold=-10dB", 0), 0u);

  // Muted, silent and too short parts are left out.
  s.microphone_files.clear();
  for (auto change :
       {+[](RecordingAudioPart& p) { p.muted = true; }, +[](RecordingAudioPart& p) { p.volume = 0; },
        +[](RecordingAudioPart& p) { p.timeline_end_ms = p.timeline_start_ms + 1; }}) {
    RecordingAudioPart p = sys;
    change(p);
    s.parts = {p};
    EXPECT_TRUE(export_audio_inputs(s).empty());
  }
  sys.boost_db = 0;
  s.parts = {sys};
  EXPECT_EQ(export_audio_inputs(s).at(0).filter, std::nullopt);
}

TEST(ExportAudioTest, VoiceOverTakes) {
  TempDir dir;
  std::ofstream(dir / "take.wav") << "x";
  fs::create_directories(dir / "folder.wav");
  ExportAudioSources s;
  s.microphone_preset = "podcast";
  VoiceOverPlacement take{.file = dir / "take.wav",
                          .volume = 0.9,
                          .timeline_start_ms = 4000,
                          .timeline_end_ms = 6500,
                          .file_offset_ms = 500};
  VoiceOverPlacement deleted = take;
  deleted.file = dir / "deleted.wav";
  VoiceOverPlacement folder = take;
  folder.file = dir / "folder.wav";
  VoiceOverPlacement disabled = take;
  disabled.enabled = false;
  VoiceOverPlacement silent = take;
  silent.volume = 0;
  s.voice_overs = {deleted, take, folder, disabled, silent};
  auto inputs = export_audio_inputs(s);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0], (EncoderAudioInput{.start_ms = 500,
                                          .end_ms = 3000,
                                          .path = dir / "take.wav",
                                          .filter = podcast,
                                          .volume = 0.9,
                                          .delay_ms = 4000,
                                          .tempo = 1,
                                          .looped = false}));
}

class ExportMusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "60", (dir / "song.wav").string()}));
    s.resolve_audio_asset = [this](std::string_view name) -> std::optional<fs::path> {
      fs::path p = dir / std::string(name);
      if (!fs::exists(p)) return std::nullopt;
      return p;
    };
    s.timeline_length_ms = 100000;
  }
  TempDir dir;
  ExportAudioSources s;
};

TEST_F(ExportMusicTest, LoopsFromTheOffsetAndTrimsWithFades) {
  s.music = {MusicPlacement{.file_name = "song.wav",
                            .volume = 0.4,
                            .output_start_ms = 2000,
                            .duration_ms = 10000,
                            .file_offset_ms = 95000,
                            .fade_in_ms = 1000,
                            .fade_out_ms = 2000}};
  auto inputs = export_audio_inputs(s);
  ASSERT_EQ(inputs.size(), 1u);
  ASSERT_TRUE(inputs[0].start_ms);
  EXPECT_NEAR(*inputs[0].start_ms, 35000, 1.0);
  EXPECT_EQ(inputs[0].end_ms, std::nullopt);
  EXPECT_EQ(inputs[0].path, dir / "song.wav");
  EXPECT_EQ(inputs[0].filter, "atrim=duration=10.000,afade=t=in:st=0:d=1.000,afade=t=out:st=8.000:d=2.000");
  EXPECT_EQ(inputs[0].volume, 0.4);
  EXPECT_EQ(inputs[0].delay_ms, 2000);
  EXPECT_EQ(inputs[0].tempo, 1);
  EXPECT_TRUE(inputs[0].looped);

  // Cut short by the end of the timeline: trimmed, and the fade-out stays where the clip's own end was.
  s.timeline_length_ms = 8000;
  s.music[0].file_offset_ms = -5000;
  inputs = export_audio_inputs(s);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].filter, "atrim=duration=6.000,afade=t=in:st=0:d=1.000,afade=t=out:st=8.000:d=2.000");
  EXPECT_NEAR(*inputs[0].start_ms, 55000, 1.0);
}

TEST_F(ExportMusicTest, ConfigurationFallbacksAndLeftOutClips) {
  s.background_audio_file_name = "song.wav";
  s.background_audio_volume = 0.3;
  MusicPlacement plain{.output_start_ms = 0, .duration_ms = 5000};
  s.music = {plain};
  auto inputs = export_audio_inputs(s);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].path, dir / "song.wav");
  EXPECT_EQ(inputs[0].volume, 0.3);
  EXPECT_EQ(inputs[0].start_ms, std::nullopt);
  EXPECT_EQ(inputs[0].filter, "atrim=duration=5.000");

  struct Case {
    const char* what;
    MusicPlacement clip;
    bool mute_all;
  };
  MusicPlacement muted = plain;
  muted.muted = true;
  MusicPlacement missing = plain;
  missing.file_name = "gone.wav";
  MusicPlacement silent = plain;
  silent.volume = 0;
  MusicPlacement past_end = plain;
  past_end.output_start_ms = s.timeline_length_ms - 1;
  const Case cases[] = {{"muted", muted, false},
                        {"background muted", plain, true},
                        {"missing file", missing, false},
                        {"volume 0", silent, false},
                        {"starts at the end", past_end, false}};
  for (const auto& c : cases) {
    s.music = {c.clip};
    s.mute_background_audio = c.mute_all;
    EXPECT_TRUE(export_audio_inputs(s).empty()) << c.what;
  }
}

TEST_F(ExportMusicTest, EachFileIsProbedOncePerCall) {
  std::map<fs::path, int> probes;
  s.file_length_ms = [&](const fs::path& p) -> std::optional<double> {
    ++probes[p];
    auto info = probe_media(p);
    return info ? info->duration_ms() : std::nullopt;
  };
  MusicPlacement clip{.file_name = "song.wav", .duration_ms = 1000, .file_offset_ms = 61000};
  s.music = {clip, clip, clip};
  auto inputs = export_audio_inputs(s);
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(probes[dir / "song.wav"], 1);
  EXPECT_NEAR(*inputs[2].start_ms, 1000, 1.0);

  // A file whose length is unknown plays from its beginning.
  std::ofstream(dir / "broken.wav") << "not sound";
  s.file_length_ms = {};
  clip.file_name = "broken.wav";
  s.music = {clip};
  inputs = export_audio_inputs(s);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].start_ms, std::nullopt);
}

TEST(SideFilesTest, NamesBesideTheVideo) {
  struct Case {
    const char* video;
    const char* details;
    const char* chapters;
  };
  const Case cases[] = {
      {"/v/demo.mp4", "/v/demo.details.txt", "/v/demo.chapters.txt"},
      {"/v/clip", "/v/clip.details.txt", "/v/clip.chapters.txt"},
      {"/v/a.b.mp4", "/v/a.b.details.txt", "/v/a.b.chapters.txt"},
      {"/v/.mp4", "/v/.mp4.details.txt", "/v/.mp4.chapters.txt"},
      {"demo.webm", "demo.details.txt", "demo.chapters.txt"},
      {"/v/", "/v/export.details.txt", "/v/export.chapters.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(details_file_path(c.video), fs::path(c.details)) << c.video;
    EXPECT_EQ(chapters_file_path(c.video), fs::path(c.chapters)) << c.video;
  }
}

TEST(ExportAudioTest, InputsMixThroughTheWriter) {
  // The records this makes are ones the writer's ffmpeg accepts.
  TempDir dir;
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=300:duration=3", (dir / "mic.wav").string()}));
  ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=600:duration=2", (dir / "song.wav").string()}));
  ExportAudioSources s;
  s.microphone_files = {dir / "mic.wav"};
  s.microphone_preset = "podcast";
  s.parts = {RecordingAudioPart{.timeline_start_ms = 0,
                                .timeline_end_ms = 1000,
                                .source_start_ms = 0,
                                .source_end_ms = 1000,
                                .boost_db = 3}};
  s.music = {MusicPlacement{.file_name = "song.wav",
                            .volume = 0.5,
                            .output_start_ms = 0,
                            .duration_ms = 1500,
                            .file_offset_ms = 500,
                            .fade_in_ms = 200,
                            .fade_out_ms = 300}};
  s.timeline_length_ms = 1500;
  s.resolve_audio_asset = [&](std::string_view name) {
    return std::optional<fs::path>(dir / std::string(name));
  };
  auto inputs = export_audio_inputs(s);
  ASSERT_EQ(inputs.size(), 2u);

  auto w = open_video_writer(
      dir / "out.mp4",
      WriterOptions{.duration_ms = 1500, .audio_inputs = inputs, .fps = 10, .width = 16, .height = 16});
  ASSERT_TRUE(w);
  std::vector<std::uint8_t> frame(16 * 16 * 4, 200);
  for (int n = 0; n < 15; ++n) ASSERT_TRUE(write_video_frame(*w, std::span<const std::uint8_t>(frame)));
  auto out = finish_video_writer(std::move(*w));
  ASSERT_TRUE(out) << out.error().to_string();
  auto info = probe_media(*out);
  ASSERT_TRUE(info);
  ASSERT_NE(info->first_stream("audio"), nullptr);
  EXPECT_NEAR(*info->duration_ms(), 1500, 100);
}

}  // namespace
}  // namespace cw::media
