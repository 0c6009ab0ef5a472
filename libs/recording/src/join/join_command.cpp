// The one ffmpeg run that joins the media channels of two recordings.

#include <cmath>

#include <fmt/format.h>

#include "cw/recording/capture/encode.hpp"
#include "join/ffmpeg_job.hpp"
#include "join/join.hpp"

namespace cw::recording {

// Builds the arguments of a single ffmpeg run from two probed recordings and a plan.
// build_join_command goes through screen, audio and camera in turn, adding inputs, filter chains
// and output options, and JoinCommand::arguments lays them out in ffmpeg's order. Filters name an
// input by its position in the inputs list, so inputs may only be appended. Where just one
// recording has a channel, silence or black stands in for the other half, which keeps the joined
// channel in step with the screen.
const AudioJoinChannel AUDIO_JOIN_CHANNELS[2] = {
    {"microphone", "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=mono", "mono", "mic"},
    {"systemAudio", "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo", "stereo", "sys"},
};

// Size, pixel format and pixel shape must match the camera half it is joined to, or concat refuses
// the pair; 30 frames a second is also the camera chain's rate. The caller appends the output
// label.
std::string black_filler_source(std::uint32_t width, std::uint32_t height, double seconds) {
  return fmt::format("color=c=black:s={}x{}:r=30:d={},format=yuv420p,setsar=1", width, height,
                     media::seconds_text(seconds * 1000));
}

std::string camera_file_stem(std::string_view file_name) {
  auto dot = file_name.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
  while (stem.ends_with("-0")) stem.remove_suffix(2);
  return std::string(stem);
}

json::Value recorder_configuration(const json::Value& recorder) {
  if (auto* c = recorder.get("configuration")) return *c;
  return nullptr;
}

std::optional<std::string> recorder_type(const json::Value& recorder) {
  auto* t = recorder.get("type");
  if (t && t->is_string()) return t->as_string();
  return std::nullopt;
}

std::string display_stem(std::string_view screen_file) {
  if (screen_file.ends_with("-0.m3u8")) return std::string(screen_file.substr(0, screen_file.size() - 7));
  return "channel-1-display";
}

// Order matters to ffmpeg: inputs come first, then the one graph holding the filters, then the
// outputs. Within outputs each group is its -map, its encoder options and its file, since options
// apply to the file that follows them.
std::vector<std::string> JoinCommand::arguments() const {
  std::vector<std::string> args = media::ffmpeg_head(media::FfmpegKind::ProgressJob);
  for (const auto& input : inputs) add_input_args(args, input);
  std::string graph;
  for (const auto& f : filters) {
    if (!graph.empty()) graph += ';';
    graph += f;
  }
  args.insert(args.end(), {"-filter_complex", graph});
  args.insert(args.end(), outputs.begin(), outputs.end());
  return args;
}

namespace {

// Seconds that A's half of a channel must last so that B's half starts as far after B's screen as
// it did when recorded. With c = 10000, A's offset 200 and B's 50, the half lasts 9.85 s; the
// channel starts at 200, so B's half starts at 10050, which is c + 50.
double part_length(double c, const std::optional<ChannelFile>& a, const std::optional<ChannelFile>& b) {
  double l = (c + (b ? b->offset_ms : 0) - (a ? a->offset_ms : 0)) / 1000;
  // Keeps the half from being empty or negative, as when A's channel started after its screen
  // ended: c = 300 with an offset of 500 gives -0.2, held to 0.001.
  return l >= 0.001 ? l : 0.001;  // NaN too
}

// Wraps the session in an array of one, the shape in which JoinSource's lookups read a recorder.
json::Value new_recorder(json::Value configuration, std::string id, json::Value session, std::string type) {
  json::Object r;
  r.push_back("configuration", std::move(configuration));
  r.push_back("id", std::move(id));
  r.push_back("sessions", json::Array{std::move(session)});
  r.push_back("type", std::move(type));
  return r;
}

}  // namespace

// The first input or camera probe to be refused abandons the whole command. first_channel must be
// a number neither used by A nor above it in use, because new channels count up from it.
Result<JoinCommand> build_join_command(
    const JoinSource& a, const JoinSource& b, const JoinPlan& plan, std::uint64_t first_channel,
    const std::function<Result<VideoProbe>(const std::filesystem::path&)>& probe) {
  JoinCommand cmd;
  const double c = a.screen_probe.duration_ms;
  const double d = b.screen_probe.duration_ms;
  const auto W = plan.width;
  const auto H = plan.height;
  std::uint64_t n = first_channel;
  // Returns the input's number for use in a filter label.
  auto add_input = [&](const std::filesystem::path& path) -> Result<std::size_t> {
    auto text = tool_input(path);
    if (!text) return std::unexpected(text.error());
    cmd.inputs.push_back(std::move(*text));
    return cmd.inputs.size() - 1;
  };

  // Screen.
  if (auto r = add_input(a.dir / a.screen_file); !r) return std::unexpected(r.error());
  // The two screens must be the first inputs added, because their filters name 0 and 1 outright.
  if (auto r = add_input(b.dir / b.screen_file); !r) return std::unexpected(r.error());
  const std::string stem = display_stem(a.screen_file);
  cmd.display_file = stem + "-0.m3u8";
  const long fps = clamped_fps(a.screen_probe.fps);
  if (!plan.parts) {
    cmd.filters.push_back(fmt::format("[0:v]fps={},scale={}:{},setsar=1,format=yuv420p[v0]", fps, W, H));
    // B may differ slightly in shape, so it is fitted and centred: 1920x1088 in a 1920x1080
    // picture becomes about 1906x1080 with some 7 black pixels on either side.
    cmd.filters.push_back(
        fmt::format("[1:v]fps={0},scale={1}:{2}:force_original_aspect_ratio=decrease,pad={1}:{2}:(ow-iw)/"
                    "2:(oh-ih)/2:color=black,"
                    "setsar=1,format=yuv420p[v1]",
                    fps, W, H));
  } else {
    // No scaling here: both pictures stay at the top left at their own size, and black fills the
    // rest. The plan's part rectangles are worked out for just this placement.
    for (int i = 0; i < 2; ++i) {
      cmd.filters.push_back(fmt::format(
          "[{0}:v]fps={1},pad={2}:{3}:0:0:color=black,setsar=1,format=yuv420p[v{0}]", i, fps, W, H));
    }
  }
  cmd.filters.push_back("[v0][v1]concat=n=2:v=1:a=0[v]");
  cmd.outputs.insert(cmd.outputs.end(), {"-map", "[v]"});
  auto video = video_encode_args(stem, join_bit_rate(W, H), video_encoder_name(), 0);
  cmd.outputs.insert(cmd.outputs.end(), video.begin(), video.end());
  cmd.replaced_files.push_back(a.screen_file);

  // Audio.
  for (const auto& row : AUDIO_JOIN_CHANNELS) {
    auto ca = a.channel_file({row.type});
    // A recorder whose file is missing counts as absent, so its half is filled with silence.
    auto cb = b.channel_file({row.type});
    if (!ca && !cb) continue;
    const double l = part_length(c, ca, cb);
    if (ca) {
      auto i = add_input(a.dir / ca->file_name);
      if (!i) return std::unexpected(i.error());
      // apad adds endless silence and atrim cuts it, so the half lasts exactly l whether the file
      // is shorter or longer. Timestamps are then counted afresh from the samples, closing any
      // gaps.
      cmd.filters.push_back(fmt::format("[{}:a]{},apad,atrim=end={},asetpts=N/SR/TB[{}0]", *i, row.resample,
                                        media::seconds_text(l * 1000), row.label));
    } else {
      cmd.filters.push_back(fmt::format("anullsrc=r=48000:cl={},atrim=duration={}[{}0]", row.layout,
                                        media::seconds_text(l * 1000), row.label));
    }
    if (cb) {
      auto j = add_input(b.dir / cb->file_name);
      if (!j) return std::unexpected(j.error());
      cmd.filters.push_back(fmt::format("[{}:a]{},asetpts=PTS-STARTPTS[{}1]", *j, row.resample, row.label));
    } else {
      // d is already in milliseconds, while l is in seconds.
      cmd.filters.push_back(fmt::format("anullsrc=r=48000:cl={},atrim=duration={}[{}1]", row.layout,
                                        media::seconds_text(d), row.label));
    }
    cmd.filters.push_back(fmt::format("[{0}0][{0}1]concat=n=2:v=0:a=1[{0}]", row.label));
    std::string out;
    if (ca) {
      // The channel keeps A's file name. Outputs are bare names, so ffmpeg must not run in A's own
      // folder, where this one would land on its input.
      out = ca->file_name;
    } else {
      std::string kind(row.type);
      out = fmt::format("channel-{}-{}-0.m4a", n, kind);
      auto rb = b.find_recorder({row.type});
      // The settings come from B, the only one with this channel, but the timing comes from A's
      // screen, because the silence in front makes the file start there.
      cmd.new_recorders.push_back(new_recorder(rb ? recorder_configuration(*rb) : json::Value(json::Object{}),
                                               fmt::format("channel-{}-{}", n, kind),
                                               session_with_timing(a.screen_session, out), kind));
      // Moves on only when a number was used: from 4, with all three channels new, microphone is
      // 4, system audio 5 and camera 6.
      ++n;
    }
    cmd.outputs.insert(cmd.outputs.end(),
                       {"-map", fmt::format("[{}]", row.label), "-c:a", "aac", "-b:a", "160k", out});
    if (row.label == "mic") {
      cmd.has_microphone = true;
      // Where B's sound starts inside the joined microphone file, in milliseconds; 9850 in the
      // example at part_length.
      if (cb) cmd.microphone_offset_ms = l * 1000;
    } else {
      cmd.has_system_audio = true;
    }
  }

  // Camera.
  const std::vector<std::string_view> camera_types{"camera", "webcam"};
  auto ca = a.channel_file(camera_types);
  auto cb = b.channel_file(camera_types);
  if (ca || cb) {
    // A's camera sets the size when there is one, and B's picture is fitted into it; otherwise B's
    // sets it.
    auto cam_probe = ca ? probe(a.dir / ca->file_name) : probe(b.dir / cb->file_name);
    if (!cam_probe) return std::unexpected(cam_probe.error());
    const auto w = round_up_even(cam_probe->width);
    const auto h = round_up_even(cam_probe->height);
    const double l = part_length(c, ca, cb);
    const std::string cf = fmt::format(
        "fps=30,scale={0}:{1}:force_original_aspect_ratio=decrease,pad={0}:{1}:(ow-iw)/2:(oh-ih)/"
        "2:color=black,"
        "setsar=1,format=yuv420p",
        w, h);
    if (ca) {
      auto i = add_input(a.dir / ca->file_name);
      if (!i) return std::unexpected(i.error());
      // Repeats the last frame for a further l seconds, enough even for a very short camera file,
      // then cuts at l.
      cmd.filters.push_back(
          fmt::format("[{}:v]{},tpad=stop_mode=clone:stop_duration={},trim=end={},setpts=PTS-STARTPTS[cam0]",
                      *i, cf, media::seconds_text(l * 1000), media::seconds_text(l * 1000)));
    } else {
      // Gaps are milliseconds on the joined screen's timeline, so this one ends at c, not at the
      // filler's length l.
      cmd.camera_gaps.push_back({0, c});
      cmd.filters.push_back(black_filler_source(w, h, l) + "[cam0]");
    }
    if (cb) {
      auto j = add_input(b.dir / cb->file_name);
      if (!j) return std::unexpected(j.error());
      cmd.filters.push_back(fmt::format("[{}:v]{},setpts=PTS-STARTPTS[cam1]", *j, cf));
    } else {
      cmd.camera_gaps.push_back({c, c + d});
      cmd.filters.push_back(black_filler_source(w, h, d / 1000) + "[cam1]");
    }
    cmd.filters.push_back("[cam0][cam1]concat=n=2:v=1:a=0[cam]");
    std::string cam_stem;
    if (ca) {
      // Only one -0 is cut from a playlist name, so adding it back gives the same name and no
      // rename. Other names change: cam-0.mp4 becomes cam-0.m3u8 and is recorded as a rename.
      cam_stem = ca->file_name.ends_with("-0.m3u8") ? ca->file_name.substr(0, ca->file_name.size() - 7)
                                                    : camera_file_stem(ca->file_name);
      if (cam_stem + "-0.m3u8" != ca->file_name) cmd.renames.push_back({ca->file_name, cam_stem + "-0.m3u8"});
      cmd.replaced_files.push_back(ca->file_name);
    } else {
      cam_stem = fmt::format("channel-{}-camera", n);
      auto rb = b.find_recorder(camera_types);
      cmd.new_recorders.push_back(new_recorder(rb ? recorder_configuration(*rb) : json::Value(json::Object{}),
                                               cam_stem,
                                               session_with_timing(a.screen_session, cam_stem + "-0.m3u8"),
                                               (rb ? recorder_type(*rb) : std::nullopt).value_or("camera")));
    }
    cmd.outputs.insert(cmd.outputs.end(), {"-map", "[cam]"});
    auto cam = video_encode_args(cam_stem, join_bit_rate(w, h), video_encoder_name(), 0);
    cmd.outputs.insert(cmd.outputs.end(), cam.begin(), cam.end());
  }
  return cmd;
}

}  // namespace cw::recording
