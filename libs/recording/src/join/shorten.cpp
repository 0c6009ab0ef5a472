// Cutting a recording down to its beginning, with stream copies.

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/recording/capture/encode.hpp"
#include "join/ffmpeg_job.hpp"
#include "join/join.hpp"

namespace cw::recording {

namespace fs = std::filesystem;

// Filters the list in place by each part's startMs, judging only where a part begins. With keep_ms
// 5000, parts starting at 0 and 4000 stay and one starting at 5000 goes. The part at 4000 is kept
// as it is, even if it runs past the cut. Entries that are not objects or have no numeric startMs
// are dropped.
void keep_parts_before(json::Array& parts, double keep_ms) {
  json::Array kept;
  for (auto& p : parts) {
    auto* start = p.get("startMs");
    if (p.is_object() && start && start->is_number() && start->as_number() < keep_ms)
      kept.push_back(std::move(p));
  }
  parts = std::move(kept);
}

Result<void> shorten_recording(const fs::path& recording_dir, double keep_ms, const Progress& progress) {
  // Must come first: an unfinished .swap would make replace_channel_files refuse with EEXIST at
  // the very end. It also clears a .trim left by an earlier run.
  if (auto r = recover_recording_folder(recording_dir); !r) return std::unexpected(r.error());
  auto meta_path = recording_dir / "metadata.json";
  auto text = read_file(meta_path, Links::NoFollow);
  if (!text) return std::unexpected(RecordingError::io(meta_path, text.error().errno_value()));
  auto parsed = json::parse(*text);
  if (!parsed) return std::unexpected(RecordingError::json(parsed.error()));
  json::Value doc = std::move(*parsed);
  auto channels = find_recording_channels(doc);
  if (!channels) return std::unexpected(channels.error());
  if (auto plain = check_plain_names(doc); !plain) return std::unexpected(plain.error());
  auto probe = probe_video(recording_dir / channels->screen);
  if (!probe) return std::unexpected(probe.error());
  // Nothing to cut counts as success and leaves the files alone. The negated comparison also
  // catches NaN. For a 10000 ms video, 9999 returns here while 9998 goes on.
  if (!(keep_ms > 0) || keep_ms >= probe->duration_ms - 1) return {};

  // Lies inside the recording folder because replace_channel_files later renames it to .swap/new,
  // and a rename cannot cross file systems.
  fs::path staging = recording_dir / ".trim";
  (void)remove_tree(staging);
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return std::unexpected(RecordingError::io(staging, ec));
  const std::string cut = media::seconds_text(keep_ms);

  std::vector<std::vector<std::string>> jobs;
  // Playlist channels whose old files, segments included, must be moved aside. Audio needs no
  // entry: its staged file has the same name as the old one, which is enough for
  // replace_channel_files to move the old one away.
  std::vector<std::string> replaced{channels->screen};
  auto input = [&](std::vector<std::string>& job, const std::string& name) -> Result<void> {
    if (auto r = add_file_input(job, recording_dir / name); !r) return r;
    job.insert(job.end(), {"-t", cut});
    return {};
  };
  auto video_job = [&](const std::string& name) -> Result<std::vector<std::string>> {
    std::vector<std::string> job;
    if (auto r = input(job, name); !r) return std::unexpected(r.error());
    // Copied packets are not re-encoded, so the cut falls on a packet boundary and may miss
    // keep_ms slightly.
    job.insert(job.end(), {"-map", "0:v:0", "-c:v", "copy"});
    auto hls = hls_output_args(playlist_base(name));
    job.insert(job.end(), hls.begin(), hls.end());
    return job;
  };
  // Every error between creating .trim and the final swap leaves through here;
  // replace_channel_files cleans up the staging folder itself.
  auto fail = [&](RecordingError e) -> Result<void> {
    (void)remove_tree(staging);
    return std::unexpected(std::move(e));
  };
  auto screen_job = video_job(channels->screen);
  if (!screen_job) return fail(screen_job.error());
  jobs.push_back(std::move(*screen_job));
  for (const auto& audio : {channels->microphone, channels->system_audio}) {
    if (!audio) continue;
    std::vector<std::string> job;
    if (auto r = input(job, *audio); !r) return fail(r.error());
    job.insert(job.end(), {"-map", "0:a:0", "-c:a", "copy", *audio});
    jobs.push_back(std::move(job));
  }
  // A camera that is no playlist, or whose file is absent, gets no job and stays out of
  // `replaced`.
  if (channels->camera && channels->camera->ends_with(".m3u8") &&
      entry_kind(recording_dir / *channels->camera, Links::NoFollow) == EntryKind::File) {
    auto camera_job = video_job(*channels->camera);
    if (!camera_job) return fail(camera_job.error());
    jobs.push_back(std::move(*camera_job));
    replaced.push_back(*channels->camera);
  }

  for (auto& job : jobs) {
    if (progress.cancelled()) return fail(RecordingError::capture("cancelled"));
    std::vector<std::string> args = media::ffmpeg_head(media::FfmpegKind::Job);
    args.insert(args.end(), job.begin(), job.end());
    auto run = run_ffmpeg_job(std::move(args), staging, "shorten the recording", 0, progress);
    if (!run) {
      // The message names the recording folder in place of the path the error carries; only the
      // underlying cause is kept.
      if (const auto* io = run.error().get_if<RecordingError::Io>()) {
        return fail(RecordingError::capture(
            "ffmpeg could not shorten the recording: " +
            RecordingError(RecordingError::Io{recording_dir, io->source}).to_string()));
      }
      return fail(run.error());
    }
  }
  // Last chance to cancel, since the swap below takes no progress object.
  if (progress.cancelled()) return fail(RecordingError::capture("cancelled"));
  if (auto t = trim_input_events(recording_dir, staging, doc, keep_ms); !t) return fail(t.error());

  if (auto* recs = doc.get("recorders"); recs && recs->is_array()) {
    for (auto& r : recs->as_array()) {
      if (recorder_type(r) != "display") continue;
      auto* config = r.get("configuration");
      if (config && config->is_object()) {
        if (auto* parts = config->get("cwParts"); parts && parts->is_array())
          keep_parts_before(parts->as_array(), keep_ms);
        json::Array spans;
        if (auto* old = config->get("cwAppended"); old && old->is_array()) {
          for (auto& s : old->as_array()) {
            // A span is judged by its first number alone and copied unchanged: with keep_ms 5000,
            // [4000, 9000] stays whole and [5000, 9000] goes.
            if (s.is_array() && !s.as_array().empty() && s.as_array()[0].is_number() &&
                s.as_array()[0].as_number() < keep_ms) {
              spans.push_back(s);
            }
          }
        }
        if (!spans.empty()) {
          config->as_object().insert("cwAppended", std::move(spans));
        } else {
          config->as_object().swap_remove("cwAppended");
        }
      }
      break;
    }
  }
  // The amount is the change in length, so a cut gives a negative one: 4000 kept of 10000 passes
  // -6000.
  extend_recording_metadata(doc, keep_ms - recording_length_ms(doc, probe->duration_ms), std::nullopt);
  return replace_channel_files(recording_dir, staging, replaced, doc);
}

}  // namespace cw::recording
