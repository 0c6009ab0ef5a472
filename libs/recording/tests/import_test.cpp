#include "cw/recording/import/import.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../src/join/ffmpeg_job.hpp"
#include "cw/recording/capture/encode.hpp"
#include "cw/testing/files.hpp"
#include "merge_fixtures.hpp"

namespace cw::recording {
namespace {

using cw::testing::TempFolder;
namespace fx = fixtures;
namespace fs = std::filesystem;

std::string error_text(const Result<VideoProbe>& r) {
  return r ? std::string("ok") : r.error().to_string();
}

TEST(ReadVideoProbe, ReadsTheRowsOfFfprobeDocuments) {
  struct Row {
    const char* name;
    const char* document;
    VideoProbe want;
  };
  const Row rows[] = {
      {"portrait phone, side data -90",
       R"({"streams":[{"codec_type":"video","codec_name":"h264","width":1920,"height":1080,"avg_frame_rate":"30/1",
           "side_data_list":[{"side_data_type":"Display Matrix","rotation":-90}]}],"format":{"duration":"12.5"}})",
       {"h264", 12500, 30, 1080, 1920, 270, false}},
      {"rotate tag 90, no side data",
       R"({"streams":[{"codec_type":"video","width":640,"height":480,"tags":{"rotate":"90"}}],"format":{"duration":"1"}})",
       {"", 1000, 60, 480, 640, 90, false}},
      {"rotate tag 180",
       R"({"streams":[{"codec_type":"video","width":640,"height":480,"tags":{"rotate":"180"}}],"format":{"duration":"1"}})",
       {"", 1000, 60, 640, 480, 180, false}},
      {"side data without rotation falls back to the tag",
       R"({"streams":[{"codec_type":"video","width":640,"height":480,"side_data_list":[{"x":1}],"tags":{"rotate":"450"}}],
           "format":{"duration":"1"}})",
       {"", 1000, 60, 480, 640, 90, false}},
      {"29.97 and audio in a later stream",
       R"({"streams":[{"codec_type":"video","codec_name":"vp9","width":2,"height":2,"avg_frame_rate":"30000/1001"},
           {"codec_type":"audio"}],"format":{"duration":"2"}})",
       {"vp9", 2000, 30000.0 / 1001, 2, 2, 0, true}},
      {"0/0",
       R"({"streams":[{"codec_type":"video","width":2,"height":2,"avg_frame_rate":"0/0"}],"format":{"duration":"1"}})",
       {"", 1000, 60, 2, 2, 0, false}},
      {"rate without slash",
       R"({"streams":[{"codec_type":"video","width":2,"height":2,"avg_frame_rate":"25"}],"format":{"duration":"1"}})",
       {"", 1000, 60, 2, 2, 0, false}},
      {"format N/A, stream duration",
       R"({"streams":[{"codec_type":"video","width":2,"height":2,"duration":"12.500000"}],"format":{"duration":"N/A"}})",
       {"", 12500, 60, 2, 2, 0, false}},
  };
  for (const auto& row : rows) {
    auto doc = json::parse(row.document);
    ASSERT_TRUE(doc) << row.name;
    auto probe = read_video_probe(*doc);
    ASSERT_TRUE(probe) << row.name << ": " << error_text(probe);
    EXPECT_EQ(probe->codec, row.want.codec) << row.name;
    EXPECT_DOUBLE_EQ(probe->duration_ms, row.want.duration_ms) << row.name;
    EXPECT_NEAR(probe->fps, row.want.fps, 1e-9) << row.name;
    EXPECT_EQ(probe->width, row.want.width) << row.name;
    EXPECT_EQ(probe->height, row.want.height) << row.name;
    EXPECT_EQ(probe->rotation, row.want.rotation) << row.name;
    EXPECT_EQ(probe->has_audio, row.want.has_audio) << row.name;
  }
}

TEST(ReadVideoProbe, RefusesInTheOrderOfItsChecks) {
  const std::pair<const char*, const char*> rows[] = {
      {R"({"streams":[{"codec_type":"audio"}],"format":{"duration":"1"}})", "the file has no video"},
      {R"([1,2])", "the file has no video"},
      {R"({"streams":[{"codec_type":"video","height":2}]})", "the video has no picture size"},
      {R"({"streams":[{"codec_type":"video","width":-2,"height":2}],"format":{"duration":"1"}})",
       "the video has no picture size"},
      {R"({"streams":[{"codec_type":"video","width":2,"height":2}]})", "the video has no duration"},
      {R"({"streams":[{"codec_type":"video","width":2,"height":2}],"format":{"duration":"0"}})",
       "the video has no duration"},
  };
  for (const auto& [document, text] : rows) {
    auto probe = read_video_probe(*json::parse(document));
    ASSERT_FALSE(probe) << document;
    EXPECT_EQ(probe.error().to_string(), std::string("invalid configuration: ") + text) << document;
  }
}

TEST(ProbeVideo, ReadsRealFiles) {
  TempFolder dir;
  fx::make_video(dir.path(), "plain.mp4", 160, 90, 30, 1, fx::x264(), 440);
  fx::ffmpeg(dir.path(), {"-i", "plain.mp4", "-c", "copy", "-metadata:s:v:0", "rotate=90", "turned.mp4"});
  fx::make_tone(dir.path(), "voice.m4a", 440, 1);
  fx::write_text(dir / "broken.mp4", "this is no video");

  auto plain = probe_video(dir / "plain.mp4");
  ASSERT_TRUE(plain) << error_text(plain);
  EXPECT_EQ(plain->codec, "h264");
  EXPECT_EQ(plain->width, 160u);
  EXPECT_EQ(plain->height, 90u);
  EXPECT_TRUE(plain->has_audio);
  EXPECT_NEAR(plain->duration_ms, 1000, 50);
  EXPECT_NEAR(plain->fps, 30, 1e-9);

  auto turned = probe_video(dir / "turned.mp4");
  ASSERT_TRUE(turned) << error_text(turned);
  EXPECT_TRUE(turned->rotation == 90 || turned->rotation == 270) << turned->rotation;
  EXPECT_EQ(turned->width, 90u);
  EXPECT_EQ(turned->height, 160u);

  EXPECT_EQ(error_text(probe_video(dir / "voice.m4a")), "invalid configuration: the file has no video");
  auto broken = error_text(probe_video(dir / "broken.mp4"));
  EXPECT_TRUE(broken.starts_with("invalid configuration: not a video ffmpeg can read: ")) << broken;
  EXPECT_GT(broken.size(), std::string("invalid configuration: not a video ffmpeg can read: ").size());
}

// Named pipes are refused without waiting for a writer, and playlists (by
// name or by content) that name anything beside their own segment files are
// refused before ffprobe opens them.
TEST(ProbeVideo, RefusesPipesAndPlaylistsThatLeaveTheirFolder) {
  TempFolder dir;
  fs::create_directories(dir / "rec");
  fx::make_screen(dir / "rec", "own", "red", 32, 18, 10, 1);
  fx::make_screen(dir.path(), "outside", "blue", 32, 18, 10, 1);
  ASSERT_TRUE(probe_video(dir / "rec" / "own.m3u8")) << "the recording's own playlist";
  const std::string own = fx::file_bytes(dir / "rec" / "own.m3u8");
  const std::string outside_segment = (dir / "outside-0001.m4s").string();
  ASSERT_TRUE(fs::exists(outside_segment));
  fs::create_symlink(outside_segment, dir / "rec" / "link.m4s");
  ASSERT_EQ(::mkfifo((dir / "rec" / "pipe.m4s").c_str(), 0600), 0);
  const std::pair<std::string, std::string> rows[] = {
      {"own-0001.m4s", outside_segment},
      {"own-0001.m4s", "../outside-0001.m4s"},
      {"own-0001.m4s", "file:own-0001.m4s"},
      {"own-0001.m4s", "http://127.0.0.1:9/own-0001.m4s"},
      {"own-0001.m4s", "link.m4s"},
      {"own-0001.m4s", "pipe.m4s"},
      {"own-0000.mp4", "../outside-0000.mp4"},  // the init file of the map tag
  };
  for (const char* name : {"planted.m3u8", "posing.mp4"}) {
    for (const auto& [from, to] : rows) {
      std::string text = own;
      text.replace(text.find(from), from.size(), to);
      fx::write_text(dir / "rec" / name, text);
      auto refused = error_text(probe_video(dir / "rec" / name));
      EXPECT_NE(refused.find("playlist entry \"" + to + "\""), std::string::npos) << name << ": " << refused;
    }
  }

  ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
  EXPECT_FALSE(is_video_file(dir / "pipe.mp4"));
  std::string piped;
  auto unblock = [&] { ::close(::open((dir / "pipe.mp4").c_str(), O_RDWR | O_NONBLOCK)); };
  EXPECT_TRUE(fx::ends_within(
      std::chrono::seconds(30), [&] { piped = error_text(probe_video(dir / "pipe.mp4")); }, unblock));
  EXPECT_NE(piped.find("not a regular file"), std::string::npos) << piped;
}

// The length that sizes every job is what the packets hold, not what the
// header claims: a 3 s file whose header claims about 50 days, and a cut
// file whose index at its front still lists every sample.
TEST(ProbeVideo, MeasuresWhatThePacketsHold) {
  TempFolder dir;
  fx::make_video(dir.path(), "claims.mp4", 160, 96, 30, 3, fx::x264());
  fx::claim_longest_duration(dir / "claims.mp4");
  auto claims = probe_video(dir / "claims.mp4");
  ASSERT_TRUE(claims) << error_text(claims);
  EXPECT_NEAR(claims->duration_ms, 3000, 1);

  fx::make_video(
      dir.path(), "whole.mp4", 160, 96, 30, 4,
      {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}, 440);
  const std::string whole = fx::file_bytes(dir / "whole.mp4");
  fx::write_text(dir / "cut.mp4", std::string_view(whole).substr(0, whole.size() / 2));
  auto cut = probe_video(dir / "cut.mp4");
  ASSERT_TRUE(cut) << error_text(cut);
  auto held = measure_video_ms(dir / "cut.mp4");
  ASSERT_TRUE(held) << held.error().to_string();
  EXPECT_EQ(cut->duration_ms, *held);
  EXPECT_GT(*held, 0);
  EXPECT_LT(*held, 3000);
  auto full = measure_video_ms(dir / "whole.mp4");
  ASSERT_TRUE(full);
  EXPECT_NEAR(*full, 4000, 1);
}

// ffmpeg can end with success and a channel without frames: the check after
// a job names it, and a probe refuses it.
TEST(CheckProducedVideo, AChannelWithoutFramesIsAnError) {
  TempFolder dir;
  fx::ffmpeg(dir.path(), [] {
    std::vector<std::string> args{"-f", "lavfi", "-i", "color=c=red:s=64x36:r=30:d=1", "-frames:v", "0"};
    for (auto& a : fx::x264()) args.push_back(a);
    for (auto& a : hls_output_args("channel-1-display-0")) args.push_back(a);
    return args;
  }());
  const auto empty = dir / "channel-1-display-0.m3u8";
  ASSERT_TRUE(fs::exists(empty));
  auto checked = check_produced_video(empty);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().to_string(),
            "capture: ffmpeg wrote a video without frames: channel-1-display-0.m3u8");
  EXPECT_FALSE(probe_video(empty));
  auto segments = check_produced_segments(empty);
  ASSERT_FALSE(segments);
  EXPECT_EQ(segments.error().to_string(), checked.error().to_string());

  fx::make_screen(dir.path(), "full", "red", 64, 36, 30, 1);
  auto full = check_produced_video(dir / "full.m3u8");
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_NEAR(*full, 1000, 1);
  auto full_segments = check_produced_segments(dir / "full.m3u8");
  EXPECT_TRUE(full_segments) << full_segments.error().to_string();
}

// The segments' check reads what the playlist names, in its own folder only,
// and a fragment that does not fit its file holds nothing.
TEST(CheckProducedVideo, SegmentsAreReadInTheirFolderAndWhole) {
  TempFolder dir;
  fx::make_screen(dir.path(), "full", "red", 64, 36, 30, 1);
  auto segment = cw::read_file(dir / "full-0001.m4s");
  ASSERT_TRUE(segment);
  auto playlist = [&](const std::string& name, const std::string& segment_line) {
    fx::write_text(dir / name,
                   "#EXTM3U\n#EXT-X-MAP:URI=\"full-0000.mp4\"\n#EXTINF:1.0,\n" + segment_line + "\n");
    return dir / name;
  };
  // The fragments cut short of their boxes' sizes, then a later whole one.
  fx::write_text(dir / "cut.m4s", segment->substr(0, segment->find("mdat") - 100));
  struct Case {
    std::string name, lines, error;  // no error: frames found
  };
  const Case cases[] = {
      {"cut.m3u8", "cut.m4s", "capture: ffmpeg wrote a video without frames: cut.m3u8"},
      {"later.m3u8", "cut.m4s\nfull-0001.m4s", ""},
      {"none.m3u8", "", "capture: ffmpeg wrote a video without frames: none.m3u8"},
      {"gone.m3u8", "gone.m4s", "gone.m4s"},
      {"outside.m3u8", "../full-0001.m4s", "full-0001.m4s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_produced_segments(playlist(c.name, c.lines));
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().to_string();
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().to_string().find(c.error), std::string::npos) << checked.error().to_string();
  }
  auto missing = check_produced_segments(dir / "missing.m3u8");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find("missing.m3u8"), std::string::npos);
}

TEST(IsVideoFile, TakesExistingFilesWithAVideoExtension) {
  TempFolder dir;
  for (const char* name : {"clip.MP4", ".mp4", "clip.mkv", "a.Mov", "b.m4v", "noext"})
    fx::write_text(dir / name, "x");
  std::filesystem::create_directory(dir / "movie.mov");
  const std::pair<const char*, bool> rows[] = {
      {"clip.MP4", true},     {".mp4", false}, {"movie.mov", false}, {"clip.mkv", false},
      {"missing.mp4", false}, {"a.Mov", true}, {"b.m4v", true},      {"noext", false}};
  for (const auto& [name, want] : rows) EXPECT_EQ(is_video_file(dir / name), want) << name;
}

TEST(ImportVideoChannels, BuildsTheArgumentTables) {
  const std::filesystem::path path = "/videos/clip.mp4";
  VideoProbe h264{"h264", 5000, 30, 1920, 1080, 0, true};
  auto args = import_video_channels(path, h264, 0.85);
  // 12 head arguments and four for the whitelists, copy, 19 HLS, 12 sound.
  ASSERT_EQ(args.size(), 49u);
  const std::vector<std::string> head{"-y",
                                      "-nostdin",
                                      "-hide_banner",
                                      "-loglevel",
                                      "error",
                                      "-progress",
                                      "pipe:1",
                                      "-nostats",
                                      "-protocol_whitelist",
                                      "file",
                                      "-format_whitelist",
                                      input_formats,
                                      "-i",
                                      "/videos/clip.mp4",
                                      "-map",
                                      "0:v:0",
                                      "-c:v",
                                      "copy"};
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 18), head);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 18, args.begin() + 37),
            hls_output_args("channel-1-display-0"));
  const std::vector<std::string> sound{"-map", "0:a:0", "-vn",   "-c:a", "aac", "-b:a",
                                       "160k", "-ar",   "48000", "-ac",  "1",   "channel-2-microphone-0.m4a"};
  EXPECT_EQ(std::vector<std::string>(args.begin() + 37, args.end()), sound);
  EXPECT_EQ(std::count(args.begin(), args.end(), "-allowed_extensions"), 0);

  VideoProbe hevc = h264;
  hevc.codec = "hevc";
  auto hevc_args = import_video_channels(path, hevc, 0.85);
  ASSERT_EQ(hevc_args.size(), 51u);
  EXPECT_EQ(hevc_args[18], "-tag:v");
  EXPECT_EQ(hevc_args[19], "hvc1");

  auto rate_of = [&](VideoProbe p, double quality = 0.85) {
    auto a = import_video_channels(path, p, quality);
    auto it = std::find(a.begin(), a.end(), "-b:v");
    return it == a.end() ? std::string("copied") : *(it + 1);
  };
  struct Rate {
    const char* codec;
    std::uint32_t w, h;
    std::int32_t rotation;
    double quality;
    const char* want;
  };
  const Rate rates[] = {{"vp9", 1920, 1080, 0, 0.85, "8132811"},   {"prores", 320, 240, 0, 0.85, "1500000"},
                        {"vp9", 7680, 4320, 0, 0.85, "80000000"},  {"H264", 1920, 1080, 0, 0.85, "8132811"},
                        {"h264", 1080, 1920, 90, 0.85, "8132811"}, {"h264", 1920, 1080, 0, 0.85, "copied"},
                        {"vp9", 1920, 1080, 0, 0.1, "2439843"}};
  for (const auto& r : rates) {
    EXPECT_EQ(rate_of({r.codec, 1000, 30, r.w, r.h, r.rotation, true}, r.quality), r.want)
        << r.codec << " " << r.w;
  }

  VideoProbe silent = h264;
  silent.has_audio = false;
  auto silent_args = import_video_channels(path, silent, 0.85);
  EXPECT_EQ(silent_args.size(), 37u);
  EXPECT_EQ(std::count(silent_args.begin(), silent_args.end(), "0:a:0"), 0);
  EXPECT_EQ(std::count(silent_args.begin(), silent_args.end(), "channel-2-microphone-0.m4a"), 0);
}

// Runs the import's list in a new recording folder.
void run_import(const std::filesystem::path& video, const std::filesystem::path& out) {
  auto probe = probe_video(video);
  ASSERT_TRUE(probe) << error_text(probe);
  auto args = import_video_channels(video, *probe, 0.85);
  std::filesystem::create_directories(out);
  auto exe = cw::media::ffmpeg_path();
  ASSERT_TRUE(exe);
  Command command(*exe, args);
  command.working_dir = out;
  command.stdin_mode = Stdio::Null;
  auto result = run_capture(command);
  ASSERT_TRUE(result && result->status.success()) << (result ? result->stderr_bytes : "");
  EXPECT_NE(result->stdout_bytes.find("out_time_us="), std::string::npos);
}

std::string packet_hash(const std::filesystem::path& file) {
  return fx::ffmpeg(file.parent_path(), {"-protocol_whitelist", "file", "-i", file.string(), "-map", "0:v:0",
                                         "-c", "copy", "-f", "streamhash", "-hash", "md5", "pipe:1"});
}

// A 16000 x 16000 picture, about the largest ffmpeg takes: ffmpeg runs the
// import's list to its end with success, but the screen channel it writes has
// no frame, and the check after the run says so.
TEST(ImportVideoChannels, AScreenChannelWithoutFramesIsAnError) {
  TempFolder dir;
  fx::ffmpeg(dir.path(), {"-f", "lavfi", "-i", "color=c=red:s=16000x16000:r=1:d=1", "-c:v", "mjpeg", "-q:v",
                          "31", "huge.mov"});
  auto probe = probe_video(dir / "huge.mov");
  ASSERT_TRUE(probe) << error_text(probe);
  EXPECT_EQ(probe->width, 16000u);
  run_import(dir / "huge.mov", dir / "rec");
  auto made = check_produced_video(dir / "rec" / "channel-1-display-0.m3u8");
  ASSERT_FALSE(made) << *made;
  EXPECT_EQ(made.error().to_string(),
            "capture: ffmpeg wrote a video without frames: channel-1-display-0.m3u8");
  auto segments = check_produced_segments(dir / "rec" / "channel-1-display-0.m3u8");
  ASSERT_FALSE(segments);
  EXPECT_EQ(segments.error().to_string(), made.error().to_string());
}

// A video whose name and folder hold "#", "?", "%" and spaces becomes a
// recording that ffmpeg reads back (its playlist's segments found).
TEST(ImportVideoChannels, NamesWithUrlCharacters) {
  TempFolder dir;
  const std::filesystem::path videos = dir / "my #1 video?";
  std::filesystem::create_directories(videos);
  fx::make_video(videos, "demo #2 ?100%.mp4", 160, 96, 30, 1, fx::x264());
  const std::filesystem::path rec = dir / "demo #2 ?100% 2026-12-29" / "recording";
  run_import(videos / "demo #2 ?100%.mp4", rec);
  auto made = check_produced_video(rec / "channel-1-display-0.m3u8");
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_NEAR(*made, 1000, 40);
  auto segments = check_produced_segments(rec / "channel-1-display-0.m3u8");
  EXPECT_TRUE(segments) << segments.error().to_string();
}

TEST(ImportVideoChannels, ListsRunThroughFfmpeg) {
  TempFolder dir;
  fx::make_video(dir.path(), "h264.mp4", 160, 96, 30, 1, fx::x264(), 440);
  fx::make_video(dir.path(), "hevc.mp4", 160, 96, 30, 1,
                 {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=none"});
  fx::make_video(dir.path(), "vp9.mp4", 160, 96, 30, 1,
                 {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"});
  fx::ffmpeg(dir.path(),
             {"-i", "h264.mp4", "-map", "0:v", "-c", "copy", "-metadata:s:v:0", "rotate=90", "turned.mp4"});

  run_import(dir / "h264.mp4", dir / "a");
  EXPECT_EQ(packet_hash(dir / "a" / "channel-1-display-0.m3u8"), packet_hash(dir / "h264.mp4"));
  auto voice = fx::probe(dir / "h264.mp4");
  EXPECT_TRUE(voice.has_audio);
  auto mic = cw::run_capture(
      Command(*cw::media::ffprobe_path(),
              {"-v", "error", "-show_streams", (dir / "a" / "channel-2-microphone-0.m4a").string()}));
  ASSERT_TRUE(mic);
  EXPECT_NE(mic->stdout_bytes.find("codec_name=aac"), std::string::npos);
  EXPECT_NE(mic->stdout_bytes.find("sample_rate=48000"), std::string::npos);
  EXPECT_NE(mic->stdout_bytes.find("channels=1"), std::string::npos);

  run_import(dir / "hevc.mp4", dir / "b");
  EXPECT_EQ(packet_hash(dir / "b" / "channel-1-display-0.m3u8"), packet_hash(dir / "hevc.mp4"));
  auto tag = cw::run_capture(
      Command(*cw::media::ffprobe_path(),
              {"-v", "error", "-show_streams", (dir / "b" / "channel-1-display-0-0000.mp4").string()}));
  ASSERT_TRUE(tag);
  EXPECT_NE(tag->stdout_bytes.find("codec_tag_string=hvc1"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "b" / "channel-2-microphone-0.m4a"));

  run_import(dir / "vp9.mp4", dir / "c");
  auto vp9 = fx::probe(dir / "c" / "channel-1-display-0.m3u8");
  EXPECT_EQ(vp9.codec, "h264");

  run_import(dir / "turned.mp4", dir / "d");
  auto upright = fx::probe(dir / "d" / "channel-1-display-0.m3u8");
  EXPECT_EQ(upright.codec, "h264");
  EXPECT_EQ(upright.rotation, 0);
  EXPECT_EQ(upright.width, 96u);
  EXPECT_EQ(upright.height, 160u);
}

}  // namespace
}  // namespace cw::recording
