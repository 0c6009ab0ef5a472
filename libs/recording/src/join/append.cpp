// Appending a recording or a video file to the end of a recording.

#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/recording/capture/encode.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "join/ffmpeg_job.hpp"
#include "join/join.hpp"

namespace cw::recording {

namespace {

namespace fs = std::filesystem;

// Clears whatever an earlier job left under this name before creating it. The removal's result is
// ignored; a failure to create the folder is what gets reported.
Result<fs::path> fresh_work_dir(const fs::path& dir, std::string_view name) {
  fs::path work = dir / name;
  (void)remove_tree(work);
  std::error_code ec;
  fs::create_directories(work, ec);
  if (ec) return std::unexpected(RecordingError::io(work, ec));
  return work;
}

// Takes the first match in list order, display or window alike unless display_only is set. The
// pointer goes into the document's array, so it must not be kept across a change to that array.
json::Value* screen_recorder_in(json::Value& doc, bool display_only) {
  auto* recs = doc.get("recorders");
  if (!recs || !recs->is_array()) return nullptr;
  for (auto& r : recs->as_array()) {
    auto t = recorder_type(r);
    if (t == "display" || (!display_only && t == "window")) return &r;
  }
  return nullptr;
}

// Records where added material lies on the timeline as a [start, duration] pair, keeping earlier
// pairs. Adding 4000 ms to a 10000 ms recording stores [10000, 4000]; adding 3000 ms more then
// stores [14000, 3000].
void add_appended_span(json::Value& recorder, const AppendedSpan& span) {
  if (!recorder.is_object()) return;
  auto& obj = recorder.as_object();
  auto* config = obj.find("configuration");
  if (!config || config->is_null()) config = &obj.insert("configuration", json::Object{});
  // A missing or null configuration was replaced by an object above. One of another type is left
  // alone and no span is recorded.
  if (!config->is_object()) return;
  json::Array spans;
  if (auto* old = config->get("cwAppended"); old && old->is_array()) spans = old->as_array();
  spans.emplace_back(json::Array{float_value(span.start_ms), float_value(span.duration_ms)});
  config->as_object().insert("cwAppended", std::move(spans));
}

Result<json::Value> read_metadata(const fs::path& dir) {
  auto path = dir / "metadata.json";
  auto text = read_file(path, Links::NoFollow);
  if (!text) return std::unexpected(RecordingError::io(path, text.error().errno_value()));
  auto doc = json::parse(*text);
  if (!doc) return std::unexpected(RecordingError::json(doc.error()));
  return std::move(*doc);
}

}  // namespace

const json::Value* find_screen_recorder(const json::Array& recorders) {
  for (const auto& r : recorders) {
    auto t = recorder_type(r);
    if (t == "display" || t == "window") return &r;
  }
  return nullptr;
}

const json::Value* find_display_recorder(const json::Array& recorders) {
  for (const auto& r : recorders) {
    if (recorder_type(r) == "display") return &r;
  }
  return nullptr;
}

// The first entry with that old name wins; none means the file keeps its name.
std::optional<RenamePair> find_rename(const std::vector<RenamePair>& renames, std::string_view name) {
  for (const auto& r : renames) {
    if (r.old_name == name) return r;
  }
  return std::nullopt;
}

// Joins two recordings into target_dir. The new files are made in a work folder and the metadata
// is edited in memory, and both are handed over together at the end. A failed encode or check on
// the way therefore has just the work folder to clean up.
Result<project::AppendedRecording> append_recording(const fs::path& target_dir, const fs::path& appended_dir,
                                                    const Crops& crops, const Progress& progress) {
  // Runs before anything is read, so the plan is made from the folder as recovery leaves it.
  if (auto r = recover_recording_folder(target_dir); !r) return std::unexpected(r.error());
  auto a = read_join_source(target_dir);
  if (!a) return std::unexpected(a.error());
  auto b = read_join_source(appended_dir);
  if (!b) return std::unexpected(b.error());
  JoinPlan plan = plan_join(*a, *b, crops);
  const double c = a->screen_probe.duration_ms;
  const double d = b->screen_probe.duration_ms;
  project::AppendedRecording outcome;
  outcome.first_duration_ms = c;
  outcome.second_duration_ms = d;
  // Added to a wall-clock time of the second recording, this places it on the first one's clock.
  // With c = 10000 and starts at 1000000 and 1060000 the shift is -50000, so an event at 1060500
  // moves to 1010500: 10500 ms after the first start, or 500 ms into the added part.
  outcome.date_shift_ms = c + a->unix_start_ms() - b->unix_start_ms();
  outcome.layout_changed = plan.parts.has_value();
  // A copy, because the steps below still read the first source as it was.
  json::Value doc = a->metadata;

  auto work = fresh_work_dir(target_dir, ".join");
  if (!work) return std::unexpected(work.error());
  // Past both recordings' channels, so a new channel's number clashes with neither.
  auto first_channel = std::max(a->next_channel_index(), b->next_channel_index());
  auto command = build_join_command(*a, *b, plan, first_channel);
  if (!command) {
    (void)remove_tree(*work);
    return std::unexpected(command.error());
  }
  outcome.camera_gaps = command->camera_gaps;
  outcome.microphone_offset_ms = command->microphone_offset_ms;
  outcome.has_microphone = command->has_microphone;
  outcome.has_system_audio = command->has_system_audio;

  auto fail = [&](RecordingError e) -> Result<project::AppendedRecording> {
    (void)remove_tree(*work);
    return std::unexpected(std::move(e));
  };
  if (auto run = run_ffmpeg_job(command->arguments(), *work, "join the projects", c + d, progress); !run) {
    return fail(run.error());
  }
  // ffmpeg can end with success and still have written no frames, so the file itself is measured
  // before anything is replaced.
  if (auto made = check_produced_video(*work / command->display_file); !made) return fail(made.error());
  std::vector<json::Value> new_recorders = command->new_recorders;
  if (auto j = join_recording_parts(*a, *b, plan, *work, doc, new_recorders); !j) return fail(j.error());
  auto copies = cursor_image_copies(*a, *b);
  if (!copies) return fail(copies.error());

  // Points each recorder's first session at its new file. This runs before the new recorders are
  // added, since their names are already the final ones and must not be renamed again.
  if (auto* recs = doc.get("recorders"); recs && recs->is_array()) {
    for (auto& r : recs->as_array()) {
      auto* sessions = r.get("sessions");
      if (!r.is_object() || !sessions || !sessions->is_array() || sessions->as_array().empty()) continue;
      auto* name = sessions->as_array()[0].get("outputFilename");
      if (!name || !name->is_string()) continue;
      if (name->as_string() == a->screen_file) {
        *name = command->display_file;
      } else if (auto rename = find_rename(command->renames, name->as_string())) {
        *name = rename->new_name;
      }
    }
    for (auto& r : new_recorders) recs->as_array().push_back(std::move(r));
    // Looked up after the additions above, because growing the array may move its elements.
    if (auto* screen = screen_recorder_in(doc, false)) {
      add_appended_span(*screen, {c, d});
      // Parts exist only when the two layouts differ. The screen then has a new picture size, so
      // its bounds are worked out again: at 0.5 bounds units per pixel, a joined width of 3840
      // gives 1920. The origin stays the first recording's.
      if (plan.parts) {
        auto* config = screen->get("configuration");
        if (config && config->is_object()) config->as_object().insert("cwParts", parts_to_json(*plan.parts));
        auto* sessions = screen->get("sessions");
        if (sessions && sessions->is_array() && !sessions->as_array().empty() &&
            sessions->as_array()[0].is_object()) {
          json::Object bounds{{"x", float_value(a->bounds.x)},
                              {"y", float_value(a->bounds.y)},
                              {"width", float_value(plan.bounds_per_pixel.x * plan.width)},
                              {"height", float_value(plan.bounds_per_pixel.y * plan.height)}};
          sessions->as_array()[0].as_object().insert("bounds", std::move(bounds));
        }
      }
    }
  } else if (!doc.get("recorders") && doc.is_object()) {
    doc.as_object().insert("recorders", nullptr);
  }
  // The added recording starts at the old screen's end in the new file, so
  // the recording is as long as both screens, whatever its sessions said.
  extend_recording_metadata(doc, c + d - recording_length_ms(doc, c), std::nullopt);
  // Comes last because it takes the finished files and the finished document together. Its failure
  // is returned directly, not through fail(), so the work folder is not removed here.
  if (auto swap = replace_channel_files(target_dir, *work, command->replaced_files, doc, *copies); !swap) {
    return std::unexpected(swap.error());
  }
  return outcome;
}

// Adds a plain video file with a single ffmpeg run: the screen is input 0 and the video input 1,
// joined one after the other. The video's sound goes to the microphone channel, and the system
// audio gets silence for that stretch.
Result<AppendedSpan> append_video_to_recording(const fs::path& target_dir, const fs::path& video_path,
                                               const Progress& progress) {
  if (auto r = recover_recording_folder(target_dir); !r) return std::unexpected(r.error());
  auto doc = read_metadata(target_dir);
  if (!doc) return std::unexpected(doc.error());
  auto channels = find_recording_channels(*doc);
  if (!channels) return std::unexpected(channels.error());
  // Names from the metadata become paths and ffmpeg output names below, so they are checked before
  // the first use.
  if (auto plain = check_plain_names(*doc); !plain) return std::unexpected(plain.error());
  auto screen = probe_video(target_dir / channels->screen);
  if (!screen) return std::unexpected(screen.error());
  auto video = probe_video(video_path);
  if (!video) return std::unexpected(video.error());
  const long fps = clamped_fps(screen->fps);
  // yuv420p stores colour at half size in both directions, so both sides must be even: 1365
  // becomes 1366.
  const auto W = round_up_even(screen->width);
  const auto H = round_up_even(screen->height);
  const double rec_ms = screen->duration_ms;
  const double vid_ms = video->duration_ms;
  const double total_ms = screen->duration_ms + video->duration_ms;

  std::optional<std::string> new_mic;
  // A microphone channel is added only if the recording has none and the video has sound. Its
  // number is one past the highest in use: channels 0, 1 and 3 give 4. Without a numbered recorder
  // it is 2.
  if (!channels->microphone && video->has_audio) {
    std::optional<std::uint64_t> best;
    if (auto* recs = doc->get("recorders"); recs && recs->is_array()) {
      for (const auto& r : recs->as_array()) {
        if (auto n = recorder_channel_index(r); n && (!best || *n > *best)) best = n;
      }
    }
    new_mic = channel_audio_file_name(best ? *best + 1 : 2, "microphone", 0);
  }
  // Empty when neither side has such sound; then no microphone filter or output is made.
  std::optional<std::string> mic_out = channels->microphone ? channels->microphone : new_mic;

  auto work = fresh_work_dir(target_dir, ".append");
  if (!work) return std::unexpected(work.error());
  auto fail = [&](RecordingError e) -> Result<AppendedSpan> {
    (void)remove_tree(*work);
    return std::unexpected(std::move(e));
  };
  std::vector<std::string> args = media::ffmpeg_head(media::FfmpegKind::ProgressJob);
  if (auto r = add_file_input(args, target_dir / channels->screen); !r) return fail(r.error());
  // The video is read no further than its packets reach, whatever its header claims.
  args.insert(args.end(), {"-t", media::seconds_text(vid_ms)});
  // ffmpeg applies an option to the file named after it, so the "-t" must stay directly before
  // this input.
  if (auto r = add_file_input(args, video_path); !r) return fail(r.error());
  // Inputs 0 and 1 are taken, and the sound files get the next numbers in the order they are
  // added: with both, m is 2 and s is 3; with system audio alone, s is 2. -1 means absent.
  int next_input = 2;
  int m = -1;
  int s = -1;
  if (channels->microphone) {
    if (auto r = add_file_input(args, target_dir / *channels->microphone); !r) return fail(r.error());
    m = next_input++;
  }
  if (channels->system_audio) {
    if (auto r = add_file_input(args, target_dir / *channels->system_audio); !r) return fail(r.error());
    s = next_input++;
  }
  constexpr std::string_view mic_resample = "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=mono";
  std::vector<std::string> filters;
  // concat needs both pictures to agree in size and pixel shape, so the two chains end in the same
  // size, rate, aspect and format.
  filters.push_back(fmt::format("[0:v]fps={},scale={}:{},setsar=1,format=yuv420p[v0]", fps, W, H));
  // The video is fitted whole and centred on black: a 960x720 video in a 1920x1080 recording
  // becomes 1440x1080 with 240 pixels of black on each side.
  filters.push_back(
      fmt::format("[1:v]scale={0}:{1}:force_original_aspect_ratio=decrease,pad={0}:{1}:(ow-iw)/2:(oh-ih)/"
                  "2:color=black,fps={2},"
                  "setsar=1,format=yuv420p[v1]",
                  W, H, fps));
  filters.push_back("[v0][v1]concat=n=2:v=1:a=0[v]");
  if (mic_out) {
    // The recording's side is padded or cut to the screen's length, so the
    // video's sound starts with its picture.
    if (m >= 0) {
      // apad adds silence without end and atrim cuts it: for a 10 s screen, a 9.6 s track gains
      // 0.4 s and a 10.3 s track loses 0.3 s. asetpts then counts the times from the samples,
      // starting at zero.
      filters.push_back(fmt::format("[{}:a]{},apad,atrim=end={},asetpts=N/SR/TB[ao]", m, mic_resample,
                                    media::seconds_text(rec_ms)));
    } else {
      filters.push_back(
          fmt::format("anullsrc=r=48000:cl=mono,atrim=duration={}[ao]", media::seconds_text(rec_ms)));
    }
    if (video->has_audio) {
      filters.push_back(fmt::format("[1:a:0]{},asetpts=PTS-STARTPTS[an]", mic_resample));
    } else {
      // A silent video still needs its stretch filled, or the joined track would end where the old
      // recording did.
      filters.push_back(
          fmt::format("anullsrc=r=48000:cl=mono,atrim=duration={}[an]", media::seconds_text(vid_ms)));
    }
    filters.push_back("[ao][an]concat=n=2:v=0:a=1[mic]");
  }
  // whole_dur is a least length: a 10 s track with a 4 s video is padded to 14 s, and a track
  // already longer is not cut.
  if (s >= 0)
    filters.push_back(fmt::format("[{}:a]apad=whole_dur={}[sys]", s, media::seconds_text(vid_ms + rec_ms)));
  std::string graph;
  for (const auto& f : filters) graph += (graph.empty() ? "" : ";") + f;
  args.insert(args.end(), {"-filter_complex", graph});

  // The screen keeps the recording's own stem, so the session's file name stays right.
  const std::string stem = display_stem(channels->screen);
  args.insert(args.end(), {"-map", "[v]"});
  auto encode = video_encode_args(stem, join_bit_rate(W, H), video_encoder_name(), 0);
  args.insert(args.end(), encode.begin(), encode.end());
  // The outputs carry the channels' own names but land in the work folder, so the originals that
  // ffmpeg is reading are not overwritten.
  if (mic_out) args.insert(args.end(), {"-map", "[mic]", "-c:a", "aac", "-b:a", "160k", *mic_out});
  if (channels->system_audio) {
    args.insert(args.end(), {"-map", "[sys]", "-c:a", "aac", "-b:a", "160k", *channels->system_audio});
  }
  if (auto run = run_ffmpeg_job(std::move(args), *work, "add the video", total_ms, progress); !run) {
    return fail(run.error());
  }
  // This name must match the playlist that the encoder arguments produce for this stem; the
  // session below is given the same one.
  if (auto made = check_produced_video(*work / (stem + "-0.m3u8")); !made) return fail(made.error());

  if (auto* recs = doc->get("recorders"); recs && recs->is_array()) {
    for (auto& r : recs->as_array()) {
      if (recorder_type(r) != "display") continue;
      add_appended_span(r, {screen->duration_ms, video->duration_ms});
      auto* sessions = r.get("sessions");
      if (sessions && sessions->is_array() && !sessions->as_array().empty() &&
          sessions->as_array()[0].is_object()) {
        sessions->as_array()[0].as_object().insert("outputFilename", stem + "-0.m3u8");
      }
      // Only the first display recorder is updated; others keep their sessions.
      break;
    }
  }
  // Extends by what is missing, not by the video's length: with 14000 ms in total and metadata
  // that says 9800, it adds 4200.
  extend_recording_metadata(*doc, total_ms - recording_length_ms(*doc, screen->duration_ms), new_mic);
  if (auto swap = replace_channel_files(target_dir, *work, {channels->screen}, *doc); !swap) {
    return std::unexpected(swap.error());
  }
  return AppendedSpan{screen->duration_ms, video->duration_ms};
}

}  // namespace cw::recording
