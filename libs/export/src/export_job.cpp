#include "cw/export/export_job.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/threads.hpp"
#include "cw/engine/chapters.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/media/export_audio.hpp"
#include "cw/project/store.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/render/gpu/device.hpp"
#include "cw/session/assets.hpp"
#include "cw/session/compose.hpp"
#include "cw/session/session.hpp"

namespace cw::exporter {
namespace fs = std::filesystem;

ExportFrames export_frames(double timeline_end_ms, double frame_rate) {
  ExportFrames out;
  out.frame_duration_ms = 1000.0 / frame_rate;
  const double frames = std::ceil(timeline_end_ms / out.frame_duration_ms);
  constexpr double past_max = 18446744073709551616.0;  // 2^64
  if (!(frames >= 1))
    out.frame_count = 1;  // also not-a-number
  else if (frames >= past_max)
    out.frame_count = std::numeric_limits<std::uint64_t>::max();
  else
    out.frame_count = static_cast<std::uint64_t>(frames);
  out.expected_duration_ms = double(out.frame_count) * out.frame_duration_ms;
  return out;
}

OutputSize export_output_size(std::uint32_t requested_height, double canvas_width, double canvas_height) {
  const std::uint32_t height = requested_height >= 3 ? requested_height : 2;
  double width = std::round(double(height) * canvas_width / canvas_height);  // halves away from zero
  if (!(width > 0)) width = 0;                                               // also not-a-number
  constexpr double u32_max = 4294967295.0;
  const auto w = static_cast<std::uint32_t>(std::min(width, u32_max));
  return {w & ~1u, height & ~1u};
}

double timeline_end_ms(std::span<const engine::ClipSegment> segments) {
  return segments.empty() ? 0.0 : segments.back().timeline_end_ms;
}

void unpremultiply_rgba(std::span<std::uint8_t> pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    if (a == 255 || a == 0) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const unsigned straight = (pixels[i + c] * 255u + a / 2) / a;
      pixels[i + c] = static_cast<std::uint8_t>(std::min(straight, 255u));
    }
  }
}

std::string_view codec_extension(media::VideoCodec codec) {
  switch (codec) {
    case media::VideoCodec::Gif:
      return "gif";
    case media::VideoCodec::ProRes:
      return "mov";
    case media::VideoCodec::WebM:
      return "webm";
    case media::VideoCodec::H264:
    case media::VideoCodec::Hevc:
      return "mp4";
  }
  return "mp4";
}

std::optional<std::string> output_extension_refusal(const fs::path& output, media::VideoCodec codec) {
  const std::string wanted = "." + std::string(codec_extension(codec));
  if (output.extension() == wanted) return std::nullopt;
  std::string_view format = "MP4";
  switch (codec) {
    case media::VideoCodec::Gif:
      format = "GIF";
      break;
    case media::VideoCodec::ProRes:
      format = "MOV";
      break;
    case media::VideoCodec::WebM:
      format = "WebM";
      break;
    case media::VideoCodec::H264:
    case media::VideoCodec::Hevc:
      break;
  }
  return fmt::format("path must end in {} for the {} format", wanted, format);
}

namespace {

// The folder an export at `output` lands in, with its links resolved as far
// as it exists (the rest is made by the export, as written).
fs::path resolved_output_folder(const fs::path& output) {
  std::error_code ec;
  fs::path folder = fs::absolute(output, ec);
  if (ec) folder = output;
  folder = folder.parent_path();
  fs::path real = fs::weakly_canonical(folder, ec);
  return ec ? folder.lexically_normal() : real;
}

// The package `folder` is or lies in: the first of it and the folders above
// it that is the exported project's own folder (by device and inode, so a
// bind mount or a link to it counts) or opens as a project, whatever its name.
std::optional<fs::path> package_around(const fs::path& folder, const fs::path& project_folder) {
  struct stat project {};
  const bool known = !project_folder.empty() && ::stat(project_folder.c_str(), &project) == 0;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      if (known && st.st_dev == project.st_dev && st.st_ino == project.st_ino) return at;
      if (S_ISDIR(st.st_mode) && project::is_project_dir(at)) return at;
    }
    if (at == at.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> output_path_refusal(const ExportSettings& settings) {
  const fs::path& output = settings.output_path;
  if (output.filename().empty()) return std::string("the export has no output file name");
  if (auto package = package_around(resolved_output_folder(output), settings.project_folder))
    return fmt::format(
        "Exports can't be saved inside a project package ({}): they would overwrite or clutter the "
        "project's own files. Choose a folder outside it, such as {}.",
        package->string(), package->parent_path().string());
  if (entry_kind(output, Links::Follow) == EntryKind::Folder)
    return fmt::format("{} is a folder: the export needs a file name of its own", output.string());
  return output_extension_refusal(output, settings.codec);
}

namespace {

// Nobody listening is no reason to stop: the files are what matters.
void send(ExportJobInput& input, ExportMsg msg) {
  if (!input.sent) {
    (void)input.messages.send(std::move(msg));
    return;
  }
  ExportMsg told = msg;
  (void)input.messages.send(std::move(msg));
  input.sent(told);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

// The hidden file beside the output that ffmpeg writes: same extension, so
// ffmpeg picks the same container; created here O_EXCL, so nothing planted
// under that name is followed or overwritten.
std::expected<fs::path, std::string> claim_temporary_output(const fs::path& output) {
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  // What killed exports left here goes first.
  if (const std::size_t swept = remove_stale_temporaries(folder))
    log::info("export: removed {} stale temporary files in {}", swept, folder.string());
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path candidate = folder / (temporary_file_name() + output.extension().string());
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) return std::unexpected(sys_error("creating", candidate).to_string());
  }
  return std::unexpected("creating a temporary file in " + folder.string() + ": every name was taken");
}

// The user asked for the output file and never sees the hidden one, so an
// error that names the hidden file (ffmpeg's, the writer's) names the output.
std::string naming_the_output(std::string text, const fs::path& temporary, const fs::path& output) {
  auto replace = [&text](const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  replace(temporary.string(), output.string());
  replace(temporary.filename().string(), output.filename().string());
  return text;
}

// Flushes the finished file and moves it onto the output path.
std::expected<void, std::string> publish(const fs::path& temporary, const fs::path& output) {
  if (auto fd = open_regular_file(temporary, Links::NoFollow)) {
    if (::fdatasync(fd->get()) != 0) return std::unexpected(sys_error("flush", temporary).to_string());
  } else {
    return std::unexpected(fd.error().to_string());
  }
  if (::rename(temporary.c_str(), output.c_str()) != 0)
    return std::unexpected(sys_error("renaming the finished export to", output).to_string());
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  if (auto synced = sync_folder(folder); !synced)
    log::warn("export: syncing {}: {}", folder.string(), synced.error().to_string());
  return {};
}

// What the media functions read of the open session.
media::ExportSource export_source(const session::ProjectSession& s) {
  media::ExportSource source{s.project(), s.timeline};
  source.project_folder = s.folder();
  source.microphone_files = s.sources.microphone_paths;
  source.system_audio_files = s.sources.system_audio_paths;
  source.find_background_audio = [&roots = s.asset_roots](std::string_view name) {
    return session::find_background_audio(roots, name);
  };
  return source;
}

// The GPU side of the job; dropped before the wait for the details.
struct Rendering {
  std::optional<render::GpuDevice> gpu;
  std::optional<session::ProjectSession> session;
  std::optional<render::Compositor> compositor;
  // Once claimed, the hidden file ffmpeg writes and the file it becomes.
  std::optional<std::pair<fs::path, fs::path>> temporary_for;
  void release() {
    compositor.reset();
    session.reset();
    gpu.reset();
  }
  ~Rendering() { release(); }
};

// Feeds the writer from a thread of its own, so that the 4:2:0 conversion
// and the pipe write of one frame overlap drawing the next. The frames are
// the read-back buffers themselves, mapped (no copy on the drawing side):
// at most `depth` are queued or being written, and the drawing side gives
// back those written (written() counts them, oldest first) on its own
// thread. Joined (pending frames dropped) when destroyed.
class FrameWriterThread {
 public:
  FrameWriterThread(media::VideoWriter& writer, bool straight_alpha, std::size_t depth = 3)
      : writer_(writer), straight_alpha_(straight_alpha), depth_(depth) {
    // Straight alpha changes the bytes, so those frames are copied first.
    if (straight_alpha_) straight_.resize(writer.frame_bytes());
    // A thread that cannot start, or that ends on an exception, is a write
    // failure: wait_for_room() stops taking frames and finish() reports it.
    auto thread = start_thread(
        "export-write", [this] { run(); }, [this](std::string what) { fail("export failed: " + what); });
    if (thread) {
      thread_ = std::move(*thread);
    } else {
      error_ = thread.error().to_string();
    }
  }
  FrameWriterThread(const FrameWriterThread&) = delete;
  FrameWriterThread& operator=(const FrameWriterThread&) = delete;
  ~FrameWriterThread() { stop(true); }

  // Waits until another frame may be submitted; false once a write has
  // failed (see error()).
  bool wait_for_room() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return submitted_ - written_ < depth_ || error_; });
    return !error_;
  }
  // The bytes must stay readable until written() counts the frame.
  void submit(std::span<const std::uint8_t> frame) {
    {
      std::lock_guard lock(mutex_);
      queued_.push_back(frame);
      ++submitted_;
    }
    changed_.notify_all();
  }
  // Frames written so far (or dropped after a failure), in the order submitted.
  std::uint64_t written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  // Writes what was submitted, stops the thread and gives the first write
  // failure, if any.
  std::optional<std::string> finish() {
    stop(false);
    return error_;
  }
  std::string error() {
    std::lock_guard lock(mutex_);
    return error_.value_or(std::string());
  }
  // Stops without writing what is still queued (before the writer is aborted).
  void abandon() { stop(true); }

 private:
  void stop(bool drop_queued) {
    {
      std::lock_guard lock(mutex_);
      if (drop_queued) {
        written_ += queued_.size();
        queued_.clear();
      }
      closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void fail(std::string what) {
    {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::move(what);
    }
    changed_.notify_all();
  }

  std::optional<std::string> write(std::span<const std::uint8_t> frame) {
    if (straight_alpha_) {
      std::copy(frame.begin(), frame.end(), straight_.begin());
      unpremultiply_rgba(straight_);
      frame = straight_;
    }
    if (auto written = media::write_video_frame(writer_, frame); !written) return written.error().to_string();
    return std::nullopt;
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !queued_.empty() || closing_; });
      if (queued_.empty()) return;
      // Taken off the queue here: stop() may drop the rest meanwhile.
      const std::span<const std::uint8_t> frame = queued_.front();
      queued_.pop_front();
      const bool failed = error_.has_value();
      lock.unlock();
      std::optional<std::string> error = failed ? std::nullopt : write(frame);
      lock.lock();
      if (error && !error_) error_ = std::move(error);
      ++written_;
      changed_.notify_all();
    }
  }

  media::VideoWriter& writer_;
  const bool straight_alpha_;
  const std::size_t depth_;
  std::vector<std::uint8_t> straight_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::span<const std::uint8_t>> queued_;
  std::uint64_t submitted_ = 0;
  std::uint64_t written_ = 0;
  bool closing_ = false;
  std::optional<std::string> error_;
  std::jthread thread_;
};

// Gives the frames the writer's thread is done with back to the compositor,
// keeping the newest `in_use`.
void give_back_written(render::Compositor& compositor, std::deque<render::MappedReadBack>& held,
                       std::uint64_t in_use) {
  while (held.size() > in_use) {
    render::give_back_read_back(compositor, std::move(held.front()));
    held.pop_front();
  }
}

// Decoded pictures kept ready per video source, read at the export's own
// frame rate: a few, within a budget of bytes, so that a full-HD screen
// keeps two ready (8 MB each; four held 33 MB beside the editor) and a
// small camera picture still four.
constexpr std::size_t kFramesAhead = 4;
constexpr std::size_t kAheadBytes = std::size_t{20} << 20;

// The job reads straight forward: its sources decode ahead and keep nothing behind.
void set_export_reading(session::ProjectSession& s) {
  for (session::VideoFrameSource* source : {&s.screen, s.camera ? &*s.camera : nullptr}) {
    if (source == nullptr) continue;
    source->frames_ahead = kFramesAhead;
    source->read_ahead_bytes = kAheadBytes;
  }
}

// The complete video at the output path, or the error text.
// The temporary output is removed on every way out but success.
std::expected<RenderedVideo, std::string> render_video(const ExportSettings& settings, const Progress& job,
                                                       Rendering& r) {
  auto gpu = render::create_gpu_device();
  if (!gpu) return std::unexpected(gpu.error().to_string());
  r.gpu = std::move(*gpu);

  auto opened = session::open_project_package(settings.project_folder, r.gpu->device, r.gpu->queue);
  if (!opened) return std::unexpected(opened.error().to_string());
  r.session = std::move(*opened);
  session::ProjectSession& s = *r.session;

  auto compositor = render::create_composite_pipeline(r.gpu->device, r.gpu->queue);
  if (!compositor) return std::unexpected(compositor.error().to_string());
  r.compositor = std::move(*compositor);

  RenderedVideo video;
  video.timeline_end_ms = timeline_end_ms(s.segments());
  // The timeline stops at its bound only for times out of range (a slice of
  // 1e308 ms): refused here, before ffmpeg is asked to take them.
  if (video.timeline_end_ms >= engine::max_timeline_ms)
    return std::unexpected(
        std::string("the video would be 100 hours long or more: a clip or title card of the project has a "
                    "time out of range"));
  const ExportFrames frames = export_frames(video.timeline_end_ms, settings.frame_rate);
  const project::Rect& canvas = s.canvas.geometry.canvas;
  const OutputSize size = export_output_size(settings.height, canvas.width, canvas.height);
  video.size = size;
  const bool gif = settings.codec == media::VideoCodec::Gif;

  media::WriterOptions options;
  options.width = size.width;
  options.height = size.height;
  options.fps = settings.frame_rate;
  options.quality = settings.quality;
  options.codec = settings.codec;
  options.sample_rate = 48000;
  options.duration_ms = frames.expected_duration_ms;
  const media::ExportSource source = export_source(s);
  if (settings.include_audio && !gif) options.audio_inputs = media::export_audio_inputs(source);
  if (!gif) {
    video.chapters = media::export_chapters(source, 0, video.timeline_end_ms);
    for (const auto& chapter : video.chapters) options.chapters.push_back({chapter.time_ms, chapter.title});
  }

  const fs::path output = fs::absolute(settings.output_path);
  auto temporary = claim_temporary_output(output);
  if (!temporary) return std::unexpected(temporary.error());
  r.temporary_for.emplace(*temporary, output);
  if (settings.temporary_claimed) settings.temporary_claimed(*temporary);
  struct RemoveUnlessKept {
    fs::path path;
    bool keep = false;
    ~RemoveUnlessKept() {
      if (!keep) remove_quietly(path);
    }
  } guard{*temporary};

  auto writer = media::open_video_writer(*temporary, options);
  if (!writer) return std::unexpected(writer.error().to_string());

  s.decode_width_limit.reset();  // the editor's preview limit; the export decodes at full size
  // The recording is read at the export's own rate, each frame the picture
  // of its time: a 30 fps export decodes and pipes no picture twice.
  s.decode_rate = settings.frame_rate;
  // The pictures are decoded a few frames ahead, off the drawing thread.
  set_export_reading(s);
  const bool straight_alpha = settings.codec == media::VideoCodec::ProRes;
  // The read-back frames the writer's thread has or had, oldest first;
  // before it, so that the thread has stopped reading them when they go.
  std::deque<render::MappedReadBack> frames_held;
  // Each frame's bytes go to the writer's thread, so that its 4:2:0
  // conversion and pipe write overlap drawing the next frame.
  FrameWriterThread frames_out(*writer, straight_alpha);
  std::uint64_t frames_handed = 0;
  // The oldest frame in flight, from its pixel buffer to the writer's thread.
  auto hand_over = [&]() -> std::expected<void, std::string> {
    if (!frames_out.wait_for_room()) return std::unexpected(frames_out.error());
    give_back_written(*r.compositor, frames_held, frames_handed - frames_out.written());
    auto read = render::map_read_back(*r.compositor);
    if (!read) return std::unexpected(read.error().to_string());
    frames_out.submit(read->pixels());
    frames_held.push_back(std::move(*read));
    ++frames_handed;
    job.report(frames_handed, frames.frame_count);
    return {};
  };
  auto compose = [&](std::uint64_t i) {
    return session::compose_frame(s, frames.frame_time_ms(i), size.width, size.height);
  };
  // Drawn: the frame's draws go to the GPU, which works through them on its
  // own threads from here on.
  auto draw = [&](render::ComposedFrame frame, std::uint64_t i) -> std::expected<void, std::string> {
    if (auto drawn =
            session::draw_composed_frame(s, *r.compositor, std::move(frame), frames.frame_time_ms(i));
        !drawn)
      return std::unexpected(drawn.error().to_string());
    return {};
  };
  auto cancelled = [&]() -> std::optional<std::string> {
    if (!job.cancelled()) return std::nullopt;
    frames_out.abandon();
    media::abort_video_writer(std::move(*writer));
    return std::string(cancelled_text);
  };
  // Two frames in flight: while the GPU draws frame i, frame i - 1's bytes
  // go to the writer and frame i + 1 is composed (its pictures decoded and
  // uploaded); only then is frame i's read-back queued, which on a software
  // renderer waits for its drawing to end and copies right away. The video
  // textures take turns in pairs: the upload for frame i + 1 goes into the
  // one frame i - 1, finished by then, read.
  if (auto stop = cancelled()) return std::unexpected(*stop);
  auto next = compose(0);
  if (!next) return std::unexpected(session::Error::media(next.error()).to_string());
  for (std::uint64_t i = 0; i < frames.frame_count; ++i) {
    if (auto drawn = draw(std::move(*next), i); !drawn) return std::unexpected(drawn.error());
    if (i > 0)
      if (auto handed = hand_over(); !handed) return std::unexpected(handed.error());
    if (i + 1 < frames.frame_count) {
      next = compose(i + 1);
      if (auto stop = cancelled()) return std::unexpected(*stop);
      if (!next) return std::unexpected(session::Error::media(next.error()).to_string());
    }
    if (auto started = render::start_read_back(*r.compositor); !started)
      return std::unexpected(started.error().to_string());
  }
  if (frames.frame_count > 0)
    if (auto handed = hand_over(); !handed) return std::unexpected(handed.error());
  if (auto failed = frames_out.finish()) return std::unexpected(*failed);

  auto finished = media::finish_video_writer(std::move(*writer));
  if (!finished) return std::unexpected(finished.error().to_string());
  if (auto published = publish(*temporary, output); !published) return std::unexpected(published.error());
  guard.keep = true;
  video.path = output;
  return video;
}

// The assistant's answer when it comes in time, else details composed
// here; written beside the video (a failure is logged).
engine::VideoDetails details_for(ExportJobInput& input, const fs::path& video) {
  std::optional<engine::VideoDetails> details;
  auto answer = input.details_answer.recv_until(std::chrono::steady_clock::now() + details_wait);
  if (auto* received = cw::received(answer)) details = std::move(*received);
  if (!details) details = engine::compose_video_details(input.settings.details_input);
  const fs::path file = media::details_file_path(video);
  if (auto written = write_file_atomic(file, engine::details_file_text(*details)); !written)
    log::warn("export: the details file was not written: {}", written.error().to_string());
  return *details;
}

// What the frame loop held goes back to the system: its device's display
// (and with it the software renderer's threads) when nothing else draws
// headless, and the heap's free pages. The loop's frame buffers were freed
// on the threads that used them, in their own malloc arenas, which keep
// free memory until trimmed.
void give_back_render_memory() {
  (void)render::gpu::end_idle_headless_display();
  ::malloc_trim(0);
}

void run(ExportJobInput& input) {
  const Progress frames(input.progress.stop_token(), [&](std::uint64_t done, std::uint64_t total) {
    send(input, ExportMsg{ExportMsg::Progress{done, total}});
  });
  auto made = render_export_video(input.settings, frames);
  give_back_render_memory();
  if (!made) {
    send(input, ExportMsg{ExportMsg::Finished{std::unexpected(std::move(made.error()))}});
    return;
  }
  const RenderedVideo video = std::move(*made);

  // A complete video is a success even when its chapters file cannot be
  // written; the failure is logged as the details file's is.
  if (auto written = write_chapters_file(video); !written)
    log::warn("export: the chapters file was not written: {}", written.error());

  engine::VideoDetails details = details_for(input, video.path);
  send(input, ExportMsg{ExportMsg::Details{std::move(details)}});
  send(input, ExportMsg{ExportMsg::Finished{video.path}});
}

}  // namespace

std::expected<void, std::string> write_chapters_file(const RenderedVideo& video) {
  if (video.chapters.empty()) return {};
  std::string text = engine::chapters_text(video.chapters, video.timeline_end_ms).text + "\n";
  if (auto written = write_file_atomic(media::chapters_file_path(video.path), text); !written)
    return std::unexpected(written.error().to_string());
  return {};
}

std::expected<RenderedVideo, std::string> render_export_video(const ExportSettings& settings,
                                                              const Progress& job) {
  // Before the device, the package or ffmpeg: nothing is made for a path refused.
  if (auto refused = output_path_refusal(settings)) return std::unexpected(std::move(*refused));
  Rendering rendering;
  auto made = render_video(settings, job, rendering);
  if (made) return made;
  rendering.release();
  if (const auto& names = rendering.temporary_for)
    made.error() = naming_the_output(std::move(made.error()), names->first, names->second);
  return made;
}

void run_export_job(ExportJobInput input) {
  try {
    run(input);
  } catch (const std::exception& e) {
    send(input, ExportMsg{ExportMsg::Finished{std::unexpected(std::string("export failed: ") + e.what())}});
  } catch (...) {
    send(input, ExportMsg{ExportMsg::Finished{std::unexpected(std::string("export failed"))}});
  }
}

}  // namespace cw::exporter
