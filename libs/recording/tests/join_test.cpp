// The pure parts of a join: plan, command, metadata lookups, event and cursor
// lists, trimming and the channel helpers, over hand-written documents.
#include <gtest/gtest.h>

#include "../src/join/ffmpeg_job.hpp"
#include "../src/join/join.hpp"
#include "cw/project/recording_folder.hpp"
#include "cw/testing/files.hpp"
#include "merge_fixtures.hpp"

namespace cw::recording {
namespace {

using cw::testing::TempFolder;
namespace fx = fixtures;
namespace fs = std::filesystem;

// A parse failure is recorded with EXPECT_TRUE, which does not stop the test. The caller then goes
// on with a default value, so later mismatches in the same test may only be the result of a bad
// literal.
json::Value doc(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// A source without media: the screen's probe is given.
JoinSource source(const fs::path& dir, std::uint32_t w, std::uint32_t h, double duration_ms,
                  json::Array recorders = {}) {
  // Only the path is stored here and no media is written, so tests that plan or build a command
  // can use sizes and lengths that no real file has.
  JoinSource s;
  s.dir = dir;
  s.screen_file = "channel-1-display-0.m3u8";
  // The 30 is the frame rate, which the rate test overwrites through screen_probe.fps. Width and
  // height reappear in the bounds, so by default one screen point equals one pixel.
  s.screen_probe = {"h264", duration_ms, 30, w, h, 0, false};
  s.bounds = {0, 0, static_cast<double>(w), static_cast<double>(h)};
  s.screen_session = fx::session(s.screen_file, 1000, duration_ms, 1700000000000);
  // This has to equal the start given to the session above. Channel starts are measured against
  // it: a microphone at 1250 counts as 250 ms late.
  s.screen_start_ms = 1000;
  // The display recorder goes in first and the extra ones follow in the order given. That order
  // matters to lookups in which the first recorder of a type decides.
  json::Array all{fx::recorder("display", "channel-1-display", json::Array{s.screen_session})};
  for (auto& r : recorders) all.push_back(std::move(r));
  s.metadata = json::Object{{"recorders", std::move(all)}, {"sessions", json::Array{s.screen_session}}};
  return s;
}

json::Value channel(const fs::path& dir, const std::string& type, const std::string& id,
                    const std::string& file, double start_ms) {
  // The file must exist because a channel whose file is missing is not found. Its content can stay
  // empty, since the commands are compared as text and not run.
  fx::write_text(dir / file, "");
  return fx::recorder(type, id, json::Array{fx::session(file, start_ms, 1000, 0)});
}

TEST(PlanJoin, FollowsTheLayoutRules) {
  TempFolder d;
  {
    // Both pictures are 16:9, so B can be scaled up to A's 1920 x 1080 without bars. One layout
    // then serves the whole recording and no parts are needed.
    auto p = plan_join(source(d.path(), 1920, 1080, 60000), source(d.path(), 1280, 720, 1000), {});
    EXPECT_FALSE(p.parts);
    EXPECT_EQ(p.width, 1920u);
    EXPECT_EQ(p.height, 1080u);
    EXPECT_EQ(p.appended_size, (Vec2{1920, 1080}));
  }
  {
    // Odd sizes are raised to the next even number, 1919 to 1920 and 1079 to 1080, because yuv420p
    // halves the colour planes in both directions.
    auto p = plan_join(source(d.path(), 1919, 1079, 60000), source(d.path(), 1919, 1079, 1000), {});
    EXPECT_EQ(p.width, 1920u);
    EXPECT_EQ(p.height, 1080u);
  }
  {
    // With different shapes the canvas takes the larger width and the larger height, here 1920 x
    // 1920. A covers 1080 / 1920 = 0.5625 of its height and B the same share of its width. B's
    // part starts at A's length, 60000 ms, and its appended size stays 1080 x 1920 because nothing
    // is scaled.
    auto p = plan_join(source(d.path(), 1920, 1080, 60000), source(d.path(), 1080, 1920, 1000), {});
    ASSERT_TRUE(p.parts);
    EXPECT_EQ(p.width, 1920u);
    EXPECT_EQ(p.height, 1920u);
    const std::vector<project::Part> want{{0, {0, 0, 1, 0.5625}}, {60000, {0, 0, 0.5625, 1}}};
    EXPECT_EQ(*p.parts, want);
    EXPECT_EQ(p.appended_size, (Vec2{1080, 1920}));
    EXPECT_EQ(parts_to_json(*p.parts),
              doc(R"([{"startMs":0.0,"rect01":{"x":0.0,"y":0.0,"width":1.0,"height":0.5625}},
                      {"startMs":60000.0,"rect01":{"x":0.0,"y":0.0,"width":0.5625,"height":1.0}}])"));
  }
  {
    // Equal sizes are not enough to do without parts. A crop on one side makes the visible area
    // change at the seam, so each side gets its own part, including the one whose crop is the full
    // picture.
    Crops crops{{0, 0, 1, 1}, {0.1, 0, 0.9, 1}};
    auto p = plan_join(source(d.path(), 1920, 1080, 60000), source(d.path(), 1920, 1080, 1000), crops);
    ASSERT_TRUE(p.parts);
    EXPECT_EQ(p.parts->size(), 2u);
  }
  {
    // A recording that already has parts keeps them, and B's part is added behind them at A's full
    // length. The two existing starts, 0 and 30000, are followed by 60000.
    auto a = source(d.path(), 1920, 1080, 60000);
    a.parts = {{0, {0, 0, 1, 1}}, {30000, {0, 0, 0.5, 1}}};
    auto p = plan_join(a, source(d.path(), 1920, 1080, 1000), {});
    ASSERT_TRUE(p.parts);
    EXPECT_EQ(p.parts->size(), 3u);
    EXPECT_EQ(p.parts->back().start_ms, 60000);
  }
  {
    // Crops are fractions of their own picture and must be converted to fractions of the canvas. A
    // is 1000 wide on a canvas of 2000, so x 0.1 becomes 100 / 2000 = 0.05 and width 0.5 becomes
    // 0.25. The heights are equal, so y and height do not change.
    Crops crops{{0.1, 0.1, 0.5, 0.5}, {0, 0, 1, 1}};
    auto p = plan_join(source(d.path(), 1000, 1000, 5000), source(d.path(), 2000, 1000, 1000), crops);
    ASSERT_TRUE(p.parts);
    EXPECT_EQ((*p.parts)[0].rect01, (project::Rect{0.05, 0.1, 0.25, 0.5}));
  }
  EXPECT_EQ(parts_to_json({}), json::Value(json::Array{}));
}

std::string arg_after(const std::vector<std::string>& args, std::string_view key, int nth = 0) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == key && nth-- == 0) return args[i + 1];
  }
  return "<none>";
}

auto camera_probe(std::uint32_t w, std::uint32_t h) {
  // The size is captured by value because the returned function outlives the parameters. The path
  // is ignored, so the empty camera files are never opened by this probe.
  return [=](const fs::path&) -> Result<VideoProbe> { return VideoProbe{"h264", 1000, 30, w, h, 0, false}; };
}

TEST(BuildJoinCommand, MicrophonesOnBothSides) {
  TempFolder da, db;
  auto a =
      source(da.path(), 1920, 1080, 60000,
             {channel(da.path(), "microphone", "channel-2-microphone", "channel-2-microphone-0.m4a", 1000)});
  auto b = source(db.path(), 1920, 1080, 30000,
                  {channel(db.path(), "microphone", "channel-2-microphone", "mic-b.m4a", 1000)});
  // The last argument is the first channel number free for new recorders. It goes unused here,
  // since A already has a microphone and B's sound is appended to it under A's file name.
  auto cmd = build_join_command(a, b, plan_join(a, b, {}), 3);
  ASSERT_TRUE(cmd) << cmd.error().to_string();
  // Inputs are numbered in the order the filters refer to them: A's screen, B's screen, then the
  // channel files. A new input placed in between would shift every later [n:a] and [n:v] label.
  EXPECT_EQ(cmd->inputs.size(), 4u);
  EXPECT_EQ(cmd->inputs[2], (da / "channel-2-microphone-0.m4a").string());
  EXPECT_EQ(cmd->inputs[3], (db / "mic-b.m4a").string());
  const std::vector<std::string> filters{
      "[0:v]fps=30,scale=1920:1080,setsar=1,format=yuv420p[v0]",
      "[1:v]fps=30,scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/"
      "2:color=black,"
      "setsar=1,format=yuv420p[v1]",
      "[v0][v1]concat=n=2:v=1:a=0[v]",
      "[2:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=mono,apad,atrim=end=60.000,asetpts=N/SR/"
      "TB[mic0]",
      "[3:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=mono,asetpts=PTS-STARTPTS[mic1]",
      "[mic0][mic1]concat=n=2:v=0:a=1[mic]"};
  // A's sound is padded with silence and then cut at exactly 60.000 s, so B's sound starts where
  // B's picture starts even if A's microphone stopped early. B comes last and needs no such cut;
  // its timestamps are only reset to zero for the concat.
  EXPECT_EQ(cmd->filters, filters);
  ASSERT_GE(cmd->outputs.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(cmd->outputs.begin(), cmd->outputs.begin() + 4),
            (std::vector<std::string>{"-map", "[v]", "-c:v", "libx264"}));
  const std::vector<std::string> mic_out{
      "-map", "[mic]", "-c:a", "aac", "-b:a", "160k", "channel-2-microphone-0.m4a"};
  // In ffmpeg the options of an output stand before its file name. The microphone block therefore
  // takes the last seven arguments, and the screen's file name sits directly before it, at size -
  // 8.
  EXPECT_EQ(std::vector<std::string>(cmd->outputs.end() - 7, cmd->outputs.end()), mic_out);
  EXPECT_EQ(arg_after(cmd->outputs, "-b:v"), "8132811");
  EXPECT_EQ(cmd->outputs[cmd->outputs.size() - 8], "channel-1-display-0.m3u8");
  // This is where B's microphone starts in the joined recording: A's 60000 ms plus the delay of
  // that microphone against B's screen, which is zero here.
  EXPECT_EQ(cmd->microphone_offset_ms, 60000);
  EXPECT_TRUE(cmd->new_recorders.empty());
  EXPECT_EQ(cmd->replaced_files, std::vector<std::string>{"channel-1-display-0.m3u8"});

  auto args = cmd->arguments();
  // Input options in ffmpeg apply only to the next -i. Both whitelists must therefore stand before
  // each input, which is why the count below is four for four inputs.
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 14),
            (std::vector<std::string>{"-y", "-nostdin", "-hide_banner", "-loglevel", "error", "-progress",
                                      "pipe:1", "-nostats", "-protocol_whitelist", "file",
                                      "-format_whitelist", input_formats, "-i", cmd->inputs[0]}));
  EXPECT_EQ(arg_after(args, "-filter_complex"), fmt::format("{}", fmt::join(filters, ";")));
  EXPECT_EQ(std::count(args.begin(), args.end(), "-protocol_whitelist"), 4);
  EXPECT_EQ(std::count(args.begin(), args.end(), "-allowed_extensions"), 0);
}

TEST(BuildJoinCommand, FillsTheSideThatLacksAChannel) {
  TempFolder da, db;
  {
    // Only A has a microphone, so B's stretch is filled with generated silence of B's length, 30
    // s. With no sound from B there is no offset to report, although the result still has a
    // microphone.
    auto a = source(da.path(), 1920, 1080, 60000,
                    {channel(da.path(), "microphone", "channel-2-microphone", "m.m4a", 1000)});
    auto b = source(db.path(), 1920, 1080, 30000);
    auto cmd = build_join_command(a, b, plan_join(a, b, {}), 3);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->filters[4], "anullsrc=r=48000:cl=mono,atrim=duration=30.000[mic1]");
    EXPECT_FALSE(cmd->microphone_offset_ms);
    EXPECT_TRUE(cmd->has_microphone);
    EXPECT_FALSE(cmd->has_system_audio);
  }
  {
    // Microphone (250 ms late), system sound and a 1280 x 720 camera on B only.
    auto a = source(da.path(), 1920, 1080, 60000);
    // A has none of these channels, so its side is made up in front of each one. The inputs become
    // 2 for the microphone, 3 for system sound and 4 for the camera, and each channel adds three
    // filters: the A side, the B side and their concat.
    auto b = source(db.path(), 1920, 1080, 30000,
                    {channel(db.path(), "microphone", "channel-2-microphone", "mb.m4a", 1250),
                     channel(db.path(), "systemAudio", "channel-3-systemAudio", "sb.m4a", 1000),
                     channel(db.path(), "webcam", "channel-4-webcam", "cb.m3u8", 1000)});
    auto cmd = build_join_command(a, b, plan_join(a, b, {}), 3, camera_probe(1280, 720));
    ASSERT_TRUE(cmd) << cmd.error().to_string();
    // The silence also covers the microphone's own delay: 60000 + (1250 - 1000) = 60250 ms.
    // Without the extra 250 ms B's voice would run ahead of B's picture.
    EXPECT_EQ(cmd->filters[3], "anullsrc=r=48000:cl=mono,atrim=duration=60.250[mic0]");
    EXPECT_EQ(cmd->filters[6], "anullsrc=r=48000:cl=stereo,atrim=duration=60.000[sys0]");
    EXPECT_EQ(
        cmd->filters[7],
        "[3:a]aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo,asetpts=PTS-STARTPTS[sys1]");
    // The black filler takes size, pixel format and sample aspect from the B side, because concat
    // needs matching pictures on both of its inputs.
    EXPECT_EQ(cmd->filters[9], "color=c=black:s=1280x720:r=30:d=60.000,format=yuv420p,setsar=1[cam0]");
    EXPECT_EQ(
        cmd->filters[10],
        "[4:v]fps=30,scale=1280:720:force_original_aspect_ratio=decrease,pad=1280:720:(ow-iw)/2:(oh-ih)/2:"
        "color=black,setsar=1,format=yuv420p,setpts=PTS-STARTPTS[cam1]");
    EXPECT_EQ(cmd->filters[11], "[cam0][cam1]concat=n=2:v=1:a=0[cam]");
    EXPECT_EQ(cmd->microphone_offset_ms, 60250);
    // The range is in joined time and marks where the camera track holds only filler, here the
    // whole of A.
    EXPECT_EQ(cmd->camera_gaps, (std::vector<project::RecordingRange>{{0, 60000}}));
    ASSERT_EQ(cmd->new_recorders.size(), 3u);
    // The new session describes A's stretch alone: it starts at A's 1000 and ends at 1000 + 60000
    // = 61000, not at the joined length of 90000. Numbers are handed out from the given 3 upwards,
    // in the order microphone, system sound, camera.
    EXPECT_EQ(
        cmd->new_recorders[0],
        doc(R"({"configuration":{},"id":"channel-3-microphone","sessions":[{"outputFilename":"channel-3-microphone-0.m4a",
                  "durationMs":60000.0,"processTimeStartMs":1000.0,"processTimeEndMs":61000.0,"unixStartMs":1700000000000.0,
                  "unixEndMs":1700000060000.0}],"type":"microphone"})"));
    EXPECT_EQ(cmd->new_recorders[1].get("id")->as_string(), "channel-4-systemAudio");
    EXPECT_EQ(cmd->new_recorders[2].get("id")->as_string(), "channel-5-camera");
    // The type stays "webcam" although the id and the file name say "camera", so code that looks
    // for the recorder must not derive one from the other.
    EXPECT_EQ(cmd->new_recorders[2].get("type")->as_string(), "webcam");
    EXPECT_EQ(cmd->new_recorders[2].get("sessions")->as_array()[0].get("outputFilename")->as_string(),
              "channel-5-camera-0.m3u8");
    EXPECT_NE(std::find(cmd->outputs.begin(), cmd->outputs.end(), "channel-3-microphone-0.m4a"),
              cmd->outputs.end());
    EXPECT_NE(std::find(cmd->outputs.begin(), cmd->outputs.end(), "channel-5-camera-0.m3u8"),
              cmd->outputs.end());
  }
  {
    // A camera named camera.mp4 on A only, 641 x 481; B's side is black.
    auto a = source(da.path(), 1920, 1080, 60000,
                    {channel(da.path(), "camera", "channel-3-camera", "camera.mp4", 1000)});
    // Neither source file is a playlist, while the join writes playlists. The screen falls back to
    // the default name, and camera.mp4 becomes camera-0.m3u8, which is recorded as a rename. Both
    // old names are listed as replaced.
    a.screen_file = "capture.mp4";
    auto b = source(db.path(), 1920, 1080, 30000);
    auto cmd = build_join_command(a, b, plan_join(a, b, {}), 4, camera_probe(641, 481));
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->display_file, "channel-1-display-0.m3u8");
    EXPECT_EQ(cmd->renames, (std::vector<RenamePair>{{"camera.mp4", "camera-0.m3u8"}}));
    EXPECT_EQ(cmd->replaced_files, (std::vector<std::string>{"capture.mp4", "camera.mp4"}));
    // The camera may be shorter than the screen, so its last frame is repeated for up to A's full
    // length and the result is cut at 60 s. This keeps the seam in step with the screen. The odd
    // 641 x 481 is raised to 642 x 482.
    EXPECT_EQ(
        cmd->filters[3],
        "[2:v]fps=30,scale=642:482:force_original_aspect_ratio=decrease,pad=642:482:(ow-iw)/2:(oh-ih)/2:"
        "color=black,setsar=1,format=yuv420p,tpad=stop_mode=clone:stop_duration=60.000,trim=end=60.000,"
        "setpts=PTS-STARTPTS[cam0]");
    EXPECT_EQ(cmd->filters[4], "color=c=black:s=642x482:r=30:d=30.000,format=yuv420p,setsar=1[cam1]");
    EXPECT_EQ(cmd->camera_gaps, (std::vector<project::RecordingRange>{{60000, 90000}}));
    EXPECT_EQ(cmd->outputs.back(), "camera-0.m3u8");
    // The first -b:v belongs to the screen and the second to the camera, which is small enough to
    // get the lowest rate.
    EXPECT_EQ(arg_after(cmd->outputs, "-b:v", 1), "1500000");
  }
  {
    // A's part shorter than a millisecond.
    auto a = source(da.path(), 1920, 1080, 0.5,
                    {channel(da.path(), "microphone", "channel-2-microphone", "m.m4a", 1000)});
    auto b = source(db.path(), 1920, 1080, 30000);
    auto cmd = build_join_command(a, b, plan_join(a, b, {}), 3);
    ASSERT_TRUE(cmd);
    EXPECT_NE(cmd->filters[3].find("atrim=end=0.001,"), std::string::npos) << cmd->filters[3];
  }
  {
    auto a = source(da.path(), 1920, 1080, 60000,
                    {channel(da.path(), "camera", "channel-3-camera", "c.mp4", 1000)});
    auto b = source(db.path(), 1920, 1080, 30000);
    // When the probe fails the camera's size is unknown. The whole command is then refused instead
    // of being built without the camera.
    auto refused = [](const fs::path&) -> Result<VideoProbe> {
      return std::unexpected(RecordingError::invalid_config("x"));
    };
    EXPECT_FALSE(build_join_command(a, b, plan_join(a, b, {}), 3, refused));
  }
}

TEST(BuildJoinCommand, RatesPicturesAndStems) {
  TempFolder d;
  // The output rate is rounded to a whole number and kept between 1 and 120: 29.97 gives 30, 0.2
  // is raised to 1 and 240 is lowered to 120.
  const std::pair<double, const char*> rates[] = {{29.97, "fps=30,"}, {0.2, "fps=1,"}, {240, "fps=120,"}};
  for (const auto& [fps, want] : rates) {
    auto a = source(d.path(), 1920, 1080, 1000);
    a.screen_probe.fps = fps;
    auto cmd = build_join_command(a, a, plan_join(a, a, {}), 2);
    ASSERT_TRUE(cmd);
    EXPECT_NE(cmd->filters[0].find(want), std::string::npos) << cmd->filters[0];
  }
  // The bit rate grows with the pixel count and has a floor of 1500000, which 320 x 240 falls
  // under. A quarter of 32531247 is 8132811.75, so the value for 1920 x 1080 shows that the
  // fraction is cut off, not rounded.
  const std::tuple<std::uint32_t, std::uint32_t, const char*> sizes[] = {
      {3840, 2160, "32531247"}, {1920, 1080, "8132811"}, {320, 240, "1500000"}};
  for (const auto& [w, h, want] : sizes) {
    auto a = source(d.path(), w, h, 1000);
    auto cmd = build_join_command(a, a, plan_join(a, a, {}), 2);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(arg_after(cmd->outputs, "-b:v"), want);
  }
  {
    // When the plan has parts, both pictures keep their size and are only padded from the top left
    // corner. The part rectangles are computed for exactly this placement, so scaling or centring
    // here would break them.
    auto a = source(d.path(), 1920, 1080, 1000);
    auto b = source(d.path(), 1080, 1920, 1000);
    auto cmd = build_join_command(a, b, plan_join(a, b, {}), 2);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->filters[0], "[0:v]fps=30,pad=1920:1920:0:0:color=black,setsar=1,format=yuv420p[v0]");
    EXPECT_EQ(cmd->filters[1], "[1:v]fps=30,pad=1920:1920:0:0:color=black,setsar=1,format=yuv420p[v1]");
  }
  // Every trailing "-0" is removed, not just one. A name such as camera-0.m3u8 therefore gives
  // "camera" again, and repeated joins do not make the name longer.
  EXPECT_EQ(camera_file_stem("cam-0-0.mov"), "cam");
  EXPECT_EQ(camera_file_stem("camera"), "camera");
  // A name of the channel form keeps its number; a name of another form gets the default stem.
  EXPECT_EQ(display_stem("channel-7-display-0.m3u8"), "channel-7-display");
  EXPECT_EQ(display_stem("capture.mp4"), "channel-1-display");
  // The duration is given in seconds and rounded to three decimals, so 12.3456 becomes 12.346.
  EXPECT_EQ(black_filler_source(2, 4, 12.3456), "color=c=black:s=2x4:r=30:d=12.346,format=yuv420p,setsar=1");
}

TEST(JoinSourceReading, LooksUpRecordersChannelsAndLists) {
  TempFolder d;
  EXPECT_EQ(project::bounds_moves_from(nullptr).size(), 0u);
  // The pointer refers into a temporary document. That is valid because the temporary lives to the
  // end of the full expression and the result holds its own values.
  auto moves = project::bounds_moves_from(&doc("[[2000, 10, 20], [1000, 0, 0]]").as_array()[0]);
  EXPECT_TRUE(moves.empty());  // an entry is not an array of three
  auto all = doc("[[2000, 10, 20], [1000, 0, 0]]");
  // The entries are sorted by time on reading, so the move at 1000 comes first although it is
  // written second.
  moves = project::bounds_moves_from(&all);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0].t, 1000);
  // One malformed entry empties the whole list; the valid entry before it is not kept.
  auto short_entry = doc("[[1000, 0, 0], [2000, 10]]");
  EXPECT_TRUE(project::bounds_moves_from(&short_entry).empty());
  // Two spellings of a part are accepted, also mixed in one list: an object with startMs and
  // rect01, or the short form [start, [x, y, width, height]]. The result is sorted by start time.
  auto parts = doc(R"([{"rect01":{"x":0,"y":0,"width":1,"height":1},"startMs":5000},[0,[0,0,0.5,1]]])");
  auto read = project::parts_from(&parts);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0], (project::Part{0, {0, 0, 0.5, 1}}));
  EXPECT_EQ(read[1].start_ms, 5000);
  auto bad_parts = doc(R"([{"startMs":0,"rect01":[0,0,1]}])");
  EXPECT_TRUE(project::parts_from(&bad_parts).empty());

  // The first microphone is built without its file, while the second one has a file on disk. The
  // next channel number is one above the highest in use: 1, 2, 5 and 0 give 6.
  auto s = source(
      d.path(), 100, 100, 1000,
      {fx::recorder("microphone", "channel-2-microphone", json::Array{fx::session("gone.m4a", 1000, 1, 0)}),
       channel(d.path(), "microphone", "channel-5-microphone", "m.m4a", 1250),
       fx::recorder("input", "channel-0-input", json::Array{})});
  EXPECT_EQ(s.next_channel_index(), 6u);
  // The first microphone recorder decides; its file is missing.
  EXPECT_FALSE(s.channel_file({"microphone"}));
  auto none = source(d.path(), 100, 100, 1000);
  // Neither id carries a number, and the result is then 2, which leaves channel 1 to the screen.
  none.metadata = doc(R"({"recorders":[{"id":"display"},{"id":"channel-x"}]})");
  EXPECT_EQ(none.next_channel_index(), 2u);
  // The parser is lenient: a repeated "channel-" prefix and a plus sign are accepted. An empty
  // number, as in "channel--mic", gives no index.
  EXPECT_EQ(recorder_channel_index(doc(R"({"id":"channel-channel-+7-mic"})")), 7u);
  EXPECT_FALSE(recorder_channel_index(doc(R"({"id":"channel--mic"})")));
  EXPECT_FALSE(read_positive_rect(doc(R"({"x":0,"y":0,"width":0,"height":5})")));
}

TEST(JoinSourceReading, RefusesWhatCannotBeJoined) {
  TempFolder d;
  // Reading a source probes the screen file, so this test needs a real video. The last rows name
  // it too, so that the bad path in the other recorder is the only thing left to refuse.
  fx::make_screen(d.path(), "channel-1-display-0", "red", 64, 36, 30, 0.5);
  // Each row breaks one rule. The screen needs exactly one session, so two, none and a missing
  // list give the same message. File names must stay inside the folder, which is also checked for
  // the input files and the cursor image folder.
  const std::pair<const char*, const char*> rows[] = {
      {R"({"recorders":[{"type":"microphone"}]})",
       "invalid configuration: the recording has no screen video"},
      {R"({"recorders":[{"type":"display","sessions":[{},{}]}]})",
       "invalid configuration: a recording that was paused and resumed cannot be joined yet"},
      {R"({"recorders":[{"type":"display","sessions":[]}]})",
       "invalid configuration: a recording that was paused and resumed cannot be joined yet"},
      {R"({"recorders":[{"type":"display"}]})",
       "invalid configuration: a recording that was paused and resumed cannot be joined yet"},
      {R"({"recorders":[{"type":"display","sessions":[{"outputFilename":3}]}]})",
       "invalid configuration: the screen video has no file"},
      {R"({"recorders":[{"type":"display","sessions":[{"outputFilename":"../../etc/x.m3u8"}]}]})",
       "invalid configuration: the recording names a file outside its folder: ../../etc/x.m3u8"},
      {R"({"recorders":[{"type":"display","sessions":[{"outputFilename":"channel-1-display-0.m3u8"}]},
          {"type":"input","sessions":[{"mouseMovesFilename":"/tmp/moves.json"}]}]})",
       "invalid configuration: the recording names a file outside its folder: /tmp/moves.json"},
      {R"({"recorders":[{"type":"display","sessions":[{"outputFilename":"channel-1-display-0.m3u8"}]},
          {"type":"cursor","cursorImagesFolder":".."}]})",
       "invalid configuration: the recording names a file outside its folder: .."},
  };
  for (const auto& [text, want] : rows) {
    fx::write_text(d / "metadata.json", text);
    auto s = read_join_source(d.path());
    ASSERT_FALSE(s) << text;
    EXPECT_EQ(s.error().to_string(), want);
  }
  // A window recorder before a display recorder is the screen; bounds fall back to cropRect.
  fx::write_text(d / "metadata.json",
                 R"({"recorders":[{"type":"window","configuration":{"cropRect":[5,6,640,360]},
      "sessions":[{"outputFilename":"channel-1-display-0.m3u8","bounds":{"x":0,"y":0,"width":0,"height":9}}]},
      {"type":"display","sessions":[{"outputFilename":"nothing.m3u8"}]}]})");
  auto s = read_join_source(d.path());
  ASSERT_TRUE(s) << s.error().to_string();
  // The session's own bounds have zero width and are not usable, so the rectangle comes from
  // cropRect, which may be written as an array. The later display recorder is not consulted; its
  // file does not even exist.
  EXPECT_EQ(s->bounds, (project::Rect{5, 6, 640, 360}));
  EXPECT_EQ(s->screen_probe.width, 64u);
  // A session without processTimeStartMs counts as starting at 0 and is not refused.
  EXPECT_EQ(s->screen_start_ms, 0);
}

TEST(EventLists, ReadAndWriteTheirForm) {
  TempFolder d;
  // A missing file means no events, while an existing file that is empty, is not an array or has
  // text behind the array is an error. Callers can thus tell an absent list from a damaged one.
  EXPECT_TRUE(read_event_list(d / "missing.json")->empty());
  fx::write_text(d / "empty.json", "[]\n");
  EXPECT_TRUE(read_event_list(d / "empty.json")->empty());
  fx::write_text(d / "object.json", "{}");
  EXPECT_TRUE(read_event_list(d / "object.json").error().is<RecordingError::Json>());
  fx::write_text(d / "trailing.json", "[] x");
  EXPECT_TRUE(read_event_list(d / "trailing.json").error().is<RecordingError::Json>());
  fx::write_text(d / "nothing.json", "");
  EXPECT_TRUE(read_event_list(d / "nothing.json").error().is<RecordingError::Json>());
  ASSERT_TRUE(write_event_list(d / "out.json", {}));
  EXPECT_EQ(fx::file_bytes(d / "out.json"), "[\n\n]");
  // Each entry goes on a line of its own, and its key order and number form survive: "b" stays
  // before "a", and 1250.0 keeps its decimal.
  ASSERT_TRUE(write_event_list(d / "out.json", {doc(R"({"b":1,"a":2.5})"), doc("1250.0")}));
  EXPECT_EQ(fx::file_bytes(d / "out.json"), "[\n{\"b\":1,\"a\":2.5},\n1250.0\n]");
}

// A: input recorder at 1000, 2000 ms long (aEnd 3000), bounds at (0, 0).
// B: bounds (200, 100, 1000, 500), input from 5000.
struct EventJoin {
  TempFolder da, db, out;
  JoinSource a, b;
  JoinPlan plan;
  // The plan is set by hand to keep the numbers easy to follow. B's times move by 3000 - 5000 =
  // -2000. B's points lose the corner (200, 100), are scaled by 1920 / 1000 = 960 / 500 = 1.92 and
  // then halved: (700, 350) becomes (480, 240).
  EventJoin() {
    a = source(da.path(), 1920, 960, 2000);
    b = source(db.path(), 1000, 500, 1000);
    b.bounds = {200, 100, 1000, 500};
    b.screen_start_ms = 5000;
    plan.appended_size = {1920, 960};
    plan.bounds_per_pixel = {0.5, 0.5};
  }
  // Adds the recorder to the metadata inside the source, so call it before the join reads that
  // metadata. The event files must be written separately.
  void input(JoinSource& s, const json::Value& session) {
    s.metadata.get("recorders")
        ->as_array()
        .push_back(fx::recorder("input", "channel-0-input", json::Array{session}));
  }
  void cursors(JoinSource& s, std::string_view list) {
    s.metadata.get("recorders")
        ->as_array()
        .push_back(json::Object{
            {"cursorImagesFolder", "cursors"}, {"cursorsInfoFile", "cursors.json"}, {"type", "cursor"}});
    fx::write_text(s.dir / "cursors.json", list);
  }
};

TEST(JoinRecordingParts, MovesBsEventsOntoAsClockAndScreen) {
  EventJoin j;
  j.input(j.a, doc(R"({"outputFilename":"x","processTimeStartMs":1000,"mouseMovesFilename":"mm-a.json",
                       "mouseClicksFilename":"mc-a.json","keyStrokesFilename":"ks-a.json"})"));
  j.input(
      j.b,
      doc(R"({"processTimeStartMs":5000,"mouseMovesFilename":"mm-b.json","mouseClicksFilename":"mc-b.json"})"));
  // A's events are cut at its end, 3000, which is itself excluded: 2999.5 stays and 3000 goes.
  // Entries without a time and entries that are not objects are dropped. The file order is kept,
  // so 1500 still follows 2999.5.
  fx::write_text(j.da / "mm-a.json",
                 R"([{"processTimeMs":2999.5,"x":1,"y":2},{"processTimeMs":3000,"x":3,"y":4},
      {"x":5},7,{"processTimeMs":1500,"unixTimeMs":10}])");
  // The unix time moves by the same -2000 as the process time. A point needs both x and y to be
  // converted, so the lone x stays 100. A time given as a string drops the event. Scaling 1e308 by
  // 1.92 exceeds the range of a double, and the result is written as null.
  fx::write_text(j.db / "mm-b.json",
                 R"([{"processTimeMs":5000,"unixTimeMs":1700000005000,"x":700,"y":350,"k":true},
      {"processTimeMs":5500,"x":100},{"processTimeMs":"6000"},{"processTimeMs":6000,"x":1e308,"y":0}])");
  fx::write_text(j.da / "ks-a.json", R"([{"processTimeMs":1200,"key":"a"}])");
  fx::write_text(j.db / "ks-b.json", R"([{"processTimeMs":5100,"key":"b"}])");  // not named by B's session
  j.cursors(j.a, R"([{"id":"arrow","w":1},{"id":"hand"}])");
  // Cursors are merged by id and the first one wins, so A's "arrow" and the first "beam" remain.
  // Entries without an id count as having the same one, which is why {"x":1} is kept and {"y":2}
  // is dropped.
  j.cursors(j.b, R"([{"id":"arrow","w":2},{"id":"beam"},{"id":"beam","n":2},{"x":1},{"y":2}])");
  std::vector<json::Value> added;
  auto r = join_recording_parts(j.a, j.b, j.plan, j.out.path(), j.a.metadata, added);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(fx::file_bytes(j.out / "mm-a.json"),
            "[\n{\"processTimeMs\":2999.5,\"x\":1,\"y\":2},\n{\"processTimeMs\":1500,\"unixTimeMs\":10},\n"
            "{\"processTimeMs\":3000.0,\"unixTimeMs\":1700000003000.0,\"x\":480.0,\"y\":240.0,\"k\":true},\n"
            "{\"processTimeMs\":3500.0,\"x\":100},\n{\"processTimeMs\":4000.0,\"x\":null,\"y\":-96.0}\n]");
  // Both sessions name a click file that does not exist. The joined list is still written, empty,
  // under A's name.
  EXPECT_EQ(fx::file_bytes(j.out / "mc-a.json"), "[\n\n]");
  EXPECT_EQ(fx::file_bytes(j.out / "ks-a.json"), "[\n{\"processTimeMs\":1200,\"key\":\"a\"}\n]");
  EXPECT_EQ(fx::file_bytes(j.out / "cursors.json"),
            "[\n{\"id\":\"arrow\",\"w\":1},\n{\"id\":\"hand\"},\n{\"id\":\"beam\"},\n{\"x\":1}\n]");
  EXPECT_TRUE(added.empty());
}

TEST(JoinRecordingParts, PreparesTheRecordersALacks) {
  {
    EventJoin j;
    // Only B has input, so the result gets default file names and a new recorder with A's times,
    // 1000 to 3000. All three lists are written, because the new session names all three.
    j.input(j.b, doc(R"({"processTimeStartMs":5000,"mouseMovesFilename":"mm-b.json"})"));
    fx::write_text(j.db / "mm-b.json", R"([{"processTimeMs":5500}])");
    j.cursors(j.b, R"([{"id":"arrow"}])");
    std::vector<json::Value> added;
    ASSERT_TRUE(join_recording_parts(j.a, j.b, j.plan, j.out.path(), j.a.metadata, added));
    EXPECT_EQ(fx::file_bytes(j.out / "mousemoves-0.json"), "[\n{\"processTimeMs\":3500.0}\n]");
    EXPECT_EQ(fx::file_bytes(j.out / "keystrokes-0.json"), "[\n\n]");
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0],
              doc(R"({"configuration":{},"id":"channel-0-input","sessions":[{"unixEndMs":1700000002000.0,
        "durationMs":2000.0,"processTimeStartMs":1000.0,"processTimeEndMs":3000.0,"unixStartMs":1700000000000.0,
        "mouseMovesFilename":"mousemoves-0.json","mouseClicksFilename":"mouseclicks-0.json",
        "keyStrokesFilename":"keystrokes-0.json"}],"type":"input"})"));
    EXPECT_EQ(added[1],
              doc(R"({"configuration":{},"cursorImagesFolder":"cursors","cursorsInfoFile":"cursors.json",
        "id":"channel-0-cursor","type":"cursor"})"));
    EXPECT_EQ(fx::file_bytes(j.out / "cursors.json"), "[\n{\"id\":\"arrow\"}\n]");
  }
  {
    // B without an input recorder: nothing at all.
    EventJoin j;
    // Without an input recorder in B the join ends early, so B's cursor list is not copied either.
    j.cursors(j.b, R"([{"id":"arrow"}])");
    std::vector<json::Value> added;
    ASSERT_TRUE(join_recording_parts(j.a, j.b, j.plan, j.out.path(), j.a.metadata, added));
    EXPECT_TRUE(fx::snapshot(j.out.path()).empty());
    EXPECT_TRUE(added.empty());
  }
  {
    // B's events moved with its bounds: an event before the first move uses the bounds' corner.
    EventJoin j;
    // Moves are given on B's clock, before the shift. At 5100 the corner is still x 200 and at
    // 5300 it is x 300, so 700 and 800 are both 500 points from the corner and both land on 480.
    j.b.bounds_moves = {{5200, 300, 100}};
    j.input(j.b, doc(R"({"processTimeStartMs":5000,"mouseMovesFilename":"mm-b.json"})"));
    fx::write_text(j.db / "mm-b.json",
                   R"([{"processTimeMs":5100,"x":700,"y":350},{"processTimeMs":5300,"x":800,"y":350}])");
    std::vector<json::Value> added;
    ASSERT_TRUE(join_recording_parts(j.a, j.b, j.plan, j.out.path(), j.a.metadata, added));
    EXPECT_EQ(fx::file_bytes(j.out / "mousemoves-0.json"),
              "[\n{\"processTimeMs\":3100.0,\"x\":480.0,\"y\":240.0},\n{\"processTimeMs\":3300.0,\"x\":480.0,"
              "\"y\":240.0}\n]");
    EXPECT_EQ(added.size(), 1u);
  }
}

TEST(TrimInputEvents, KeepsEventsBeforeTheCut) {
  TempFolder src, dst;
  fx::write_text(src / "mm.json",
                 R"([{"processTimeMs":5999.9,"x":1},{"processTimeMs":6000},{"t":1},{"processTimeMs":"1"}])");
  fx::write_text(src / "ks.json", R"([{"processTimeMs":7000}])");
  // The cut is counted from the input session's own start: 1000 + 5000 = 6000, with 6000 itself
  // excluded. Counting from the screen's 500 would give 5500 and lose the event at 5999.9.
  auto meta = doc(R"({"recorders":[{"type":"display","sessions":[{"processTimeStartMs":500}]},
      {"type":"input","sessions":[{"processTimeStartMs":1000,"mouseMovesFilename":"mm.json","mouseClicksFilename":"mc.json",
      "keyStrokesFilename":"ks.json"}]}]})");
  ASSERT_TRUE(trim_input_events(src.path(), dst.path(), meta, 5000));
  EXPECT_EQ(fx::file_bytes(dst / "mm.json"), "[\n{\"processTimeMs\":5999.9,\"x\":1}\n]");
  EXPECT_EQ(fx::file_bytes(dst / "ks.json"), "[\n\n]");
  // A file missing from the source is skipped when trimming, whereas a join writes an empty list
  // for it. A list whose events are all cut, like ks.json, is still written.
  EXPECT_FALSE(fs::exists(dst / "mc.json"));
  // Without its own start the screen's is used; without either nothing is written.
  TempFolder dst2, dst3;
  // The cut falls on 2000 + 3999.9 = 5999.9, exactly the time of the first event, so that event is
  // removed as well.
  auto screen_start = doc(R"({"recorders":[{"type":"window","sessions":[{"processTimeStartMs":2000}]},
      {"type":"input","sessions":[{"mouseMovesFilename":"mm.json"}]}]})");
  ASSERT_TRUE(trim_input_events(src.path(), dst2.path(), screen_start, 3999.9));
  EXPECT_EQ(fx::file_bytes(dst2 / "mm.json"), "[\n\n]");
  auto no_start = doc(
      R"({"recorders":[{"type":"input","sessions":[]},{"type":"input","sessions":[{"mouseMovesFilename":"mm.json","processTimeStartMs":0}]}]})");
  ASSERT_TRUE(trim_input_events(src.path(), dst3.path(), no_start, 5000));
  EXPECT_TRUE(fx::snapshot(dst3.path()).empty());
}

TEST(ChannelHelpers, FindAndExtendChannels) {
  auto two = doc(R"({"recorders":[{"type":"display","sessions":[{},{}]}]})");
  EXPECT_EQ(find_recording_channels(two).error().to_string(),
            "invalid configuration: a recording that was paused and resumed cannot be extended yet");
  // A window recorder does not count as the screen here, although it does when a join source is
  // read.
  EXPECT_EQ(
      find_recording_channels(doc(R"({"recorders":[{"type":"window","sessions":[{"outputFilename":"s"}]}]})"))
          .error()
          .to_string(),
      "invalid configuration: the recording has no screen video");
  // The first microphone recorder decides even though it has no session, so the file of the second
  // one is not used. The camera entry without a file does not hide the webcam behind it.
  auto meta = doc(R"({"recorders":[{"type":"display","sessions":[{"outputFilename":"s.m3u8"}]},
      {"type":"microphone"},{"type":"microphone","sessions":[{"outputFilename":"m.m4a"}]},
      {"type":"camera","sessions":[{}]},{"type":"webcam","sessions":[{"outputFilename":"w.m3u8"}]}]})");
  auto ch = find_recording_channels(meta);
  ASSERT_TRUE(ch);
  EXPECT_EQ(*ch, (RecordingChannels{"s.m3u8", std::nullopt, std::nullopt, "w.m3u8"}));

  // Duration and unix end grow by the same amount and the start stays. Fields that are absent are
  // not added, as the shorter session below shows, and a negative amount shortens the session,
  // here down to 0.
  auto session = doc(R"({"durationMs":10000,"unixEndMs":20000,"processTimeStartMs":5})");
  extend_session(session, 1500);
  EXPECT_EQ(session, doc(R"({"durationMs":11500.0,"unixEndMs":21500.0,"processTimeStartMs":5})"));
  auto shorter = doc(R"({"durationMs":10000})");
  extend_session(shorter, -10000);
  EXPECT_EQ(shorter, doc(R"({"durationMs":0.0})"));

  // The same session is stored under its recorder and in the top-level list, and both copies must
  // grow together. The new microphone takes its times from the top-level copy after it has grown,
  // as 1500 and unixStartMs 7 show; only the file name differs.
  auto rec = doc(R"({"recorders":[{"type":"display","sessions":[{"outputFilename":"s","durationMs":1000}]}],
      "sessions":[{"outputFilename":"s","durationMs":1000,"unixStartMs":7}]})");
  extend_recording_metadata(rec, 500, std::string("channel-2-microphone-0.m4a"));
  EXPECT_EQ(
      json::to_compact(rec),
      R"({"recorders":[{"type":"display","sessions":[{"outputFilename":"s","durationMs":1500}]},)"
      R"({"configuration":{"deviceId":"imported"},"id":"channel-2-microphone","sessions":[{"outputFilename":)"
      R"("channel-2-microphone-0.m4a","durationMs":1500,"unixStartMs":7}],"type":"microphone"}],)"
      R"("sessions":[{"outputFilename":"s","durationMs":1500,"unixStartMs":7}]})");
}

TEST(ProgressLines, CarryMicrosecondsCappedAtTheLength) {
  // Despite its name, out_time_ms carries microseconds in ffmpeg, just like out_time_us, so both
  // rows give 12500 ms. The cap is in milliseconds and a NaN cap means no limit. Negative times
  // become 0, and lines without a usable number give nothing.
  const std::tuple<const char*, double, std::optional<std::uint64_t>> rows[] = {
      {"out_time_us=12500000", 1e9, 12500},
      {"out_time_ms=12500000", 1e9, 12500},
      {"out_time=00:00:12.500000", 1e9, std::nullopt},
      {"progress=continue", 1e9, std::nullopt},
      {"out_time_us=N/A", 1e9, std::nullopt},
      {"out_time_us=95000000", 90000, 90000},
      {"out_time_us=-5", 1e9, 0},
      {"out_time_us= 7000 ", std::nan(""), 7},
  };
  for (const auto& [line, cap, want] : rows) EXPECT_EQ(progress_of_line(line, cap), want) << line;
}

}  // namespace
}  // namespace cw::recording
