#include "cw/media/writer.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/media/ffmpeg.hpp"
#include "encode_yuv.hpp"
#include "numbers.hpp"

namespace cw::media {

namespace fs = std::filesystem;

namespace {

constexpr double bits_per_pixel[] = {0.3, 0.05, 0.0175, 0.0075};
constexpr int x264_crf[] = {14, 24, 30, 42};

std::string tempo_chain(double tempo) {
  double t = std::fmax(tempo, 0.01);
  std::string out;
  while (t < 0.5) {
    out += "atempo=0.5,";
    t *= 2;
  }
  if (std::fabs(t - 1.0) > 0.000001) out += fmt::format("atempo={:.4f},", t);
  return out;
}

// The chapters file lives in the temporary folder under a name nobody else
// can have taken: mkstemps creates it exclusively, readable by us alone.
Result<fs::path> write_chapters_file(const std::string& text) {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  std::string name =
      (dir / fmt::format("cw-chapters-{}-{}-XXXXXX.txt", ::getpid(), nanos < 0 ? 0 : nanos)).string();
  int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) {
    return std::unexpected(MediaError::io(sys_error("create", name)));
  }
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = sys_error("write", name);
      ::close(fd);
      ::unlink(name.c_str());
      return std::unexpected(MediaError::io(std::move(err)));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    auto err = sys_error("write", name);
    ::unlink(name.c_str());
    return std::unexpected(MediaError::io(std::move(err)));
  }
  return fs::path(name);
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

bool pipes_yuv420(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::H264:
    case VideoCodec::Hevc:
    case VideoCodec::WebM:
      return true;
    case VideoCodec::ProRes:
    case VideoCodec::Gif:
      return false;
  }
  return false;
}

namespace {

// The matrix ffmpeg would have used: H.264 asks its scaler for BT.709 (the
// file is tagged so); the others take ffmpeg's default, BT.601.
yuv::Matrix encode_matrix(VideoCodec codec) {
  return codec == VideoCodec::H264 ? yuv::Matrix::Bt709 : yuv::Matrix::Bt601;
}

}  // namespace

double chapters_end_ms(const WriterOptions& o) {
  if (o.duration_ms) return *o.duration_ms;
  return o.chapters.empty() ? 0.0 : o.chapters.back().start_ms + 1000.0;
}

int quality_tier(double q) {
  if (q >= 0.9) return 0;
  if (q >= 0.6) return 1;
  if (q >= 0.35) return 2;
  return 3;
}

EncoderSupport EncoderSupport::query() {
  static const EncoderSupport support = [] {
    EncoderSupport s;
    s.h264_videotoolbox = ffmpeg_has_encoder("h264_videotoolbox");
    s.hevc_videotoolbox = ffmpeg_has_encoder("hevc_videotoolbox");
    s.prores_videotoolbox_bgra = encoder_supports_pixel_format("prores_videotoolbox", "bgra");
    return s;
  }();
  return support;
}

std::string audio_filter_graph(const std::vector<EncoderAudioInput>& inputs, std::uint32_t sample_rate) {
  std::string graph;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& in = inputs[i];
    std::int64_t delay = saturating_i64(std::round(std::fmax(in.delay_ms, 0.0)));
    graph +=
        fmt::format("[{}:a]{}aresample={},aformat=channel_layouts=stereo,{}volume={:.4f},adelay={}|{}[a{}];",
                    i + 1, in.filter ? *in.filter + "," : std::string(), sample_rate, tempo_chain(in.tempo),
                    in.volume, delay, delay, i);
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) graph += fmt::format("[a{}]", i);
  graph += fmt::format("amix=inputs={}:normalize=0:dropout_transition=0[aout]", inputs.size());
  return graph;
}

std::string ffmetadata_chapters(const std::vector<WriterChapter>& chapters, double end_ms) {
  std::string out = ";FFMETADATA1\n";
  for (std::size_t k = 0; k < chapters.size(); ++k) {
    double start = chapters[k].start_ms;
    double next = k + 1 < chapters.size() ? chapters[k + 1].start_ms : end_ms;
    double end = std::fmax(next, start + 1.0);  // fmax passes over a NaN side
    std::string title;
    for (char c : chapters[k].title) {
      // ffmpeg reads a title up to a NUL (the rest would become a line of
      // its own) and a line up to an unescaped line break.
      if (c == '\0') continue;
      if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n' || c == '\r') title += '\\';
      title += c;
    }
    out += fmt::format("[CHAPTER]\nTIMEBASE=1/1000\nSTART={}\nEND={}\ntitle={}\n",
                       saturating_i64(std::round(start)), saturating_i64(std::round(end)), title);
  }
  return out;
}

unsigned x264_threads(unsigned cpus) {
  return std::clamp(cpus * 3 / 2, 1u, 6u);
}

Result<std::vector<std::string>> video_writer_args(const fs::path& output_path, const WriterOptions& o,
                                                   const std::optional<fs::path>& chapters_file,
                                                   const EncoderSupport& support) {
  auto output = tool_path(output_path);
  if (!output) return std::unexpected(output.error());

  const bool yuv420 = pipes_yuv420(o.codec);
  Command c;
  c.add_args({"-y", "-f", "rawvideo", "-pix_fmt",
              yuv420   ? "yuv420p"
              : o.bgra ? "bgra"
                       : "rgba",
              "-video_size"})
      .arg(fmt::format("{}x{}", o.width, o.height))
      .arg("-framerate")
      .arg(shortest_decimal(o.fps));
  add_input(c, "pipe:0", "pipe");

  for (const auto& in : o.audio_inputs) {
    if (in.looped) c.add_args({"-stream_loop", "-1"});
    if (in.start_ms) c.arg("-ss").arg(seconds_text(*in.start_ms));
    if (in.end_ms) c.arg("-to").arg(seconds_text(*in.end_ms));
    auto path = input_path(in.path);
    if (!path) return std::unexpected(path.error());
    add_input(c, *path);
  }

  const std::size_t n = o.audio_inputs.size();
  if (chapters_file) {
    auto path = tool_path(*chapters_file);
    if (!path) return std::unexpected(path.error());
    c.add_args({"-f", "ffmetadata"});
    add_input(c, *path);
  }
  // ffmpeg reads each input on a thread of its own only when it has more
  // than one; alone, the frame pipe is read on the thread that also converts
  // and encodes, and the export runs about a third slower. An empty input
  // that is never mapped gives the pipe its thread.
  const bool frames_only = n == 0 && !chapters_file;
  if (frames_only) c.add_args({"-f", "lavfi", "-i", "anullsrc=d=0"});

  if (n > 0) {
    c.arg("-filter_complex").arg(audio_filter_graph(o.audio_inputs, o.sample_rate));
    c.add_args({"-map", "0:v", "-map", "[aout]"});
    if (chapters_file) c.arg("-map_chapters").arg(fmt::format("{}", n + 1));
    if (o.codec == VideoCodec::WebM) {
      c.add_args({"-c:a", "libopus", "-b:a", "160k"});
    } else {
      c.add_args({"-c:a", "aac", "-b:a", "192k"});
    }
  }

  const int tier = quality_tier(o.quality);
  auto hardware_rate = [&] {
    double kbps = std::floor(double(o.width) * double(o.height) * o.fps * bits_per_pixel[tier] / 1000.0);
    return std::max<std::uint64_t>(saturating_u32(kbps), 500);
  };
  switch (o.codec) {
    case VideoCodec::H264:
      if (support.h264_videotoolbox) {
        auto rate = hardware_rate();
        c.add_args({"-c:v", "h264_videotoolbox", "-profile:v", "high", "-allow_sw", "1", "-b:v"})
            .arg(fmt::format("{}k", rate))
            .arg("-maxrate")
            .arg(fmt::format("{}k", 2 * rate));
      } else {
        // x264 takes 1.5 frame threads per core and, at this preset, 40
        // frames of look-ahead; every frame thread and look-ahead frame holds
        // its pictures, so at 1080p the encoder alone grew to 1 GB on a
        // 15-core machine and 0.6 GB on four cores. At most six threads (its
        // own choice for four cores) and 20 frames keep it under half a
        // gigabyte at no loss of speed: the other cores draw the frames.
        // Counted from the CPUs the process may use, not the machine's.
        c.add_args({"-c:v", "libx264", "-preset", "medium", "-profile:v", "high", "-crf"})
            .arg(fmt::format("{}", x264_crf[tier]))
            .arg("-threads")
            .arg(fmt::format("{}", x264_threads(usable_cpus())))
            .add_args({"-rc-lookahead", "20"});
      }
      // The file is tagged BT.709, so the frames are converted from RGB
      // with that matrix (ffmpeg's default would be BT.601 and every player
      // would show shifted colours); see encode_matrix().
      c.add_args({"-pix_fmt", "yuv420p", "-movflags", "+faststart", "-colorspace", "bt709",
                  "-color_primaries", "bt709", "-color_trc", "bt709"});
      break;
    case VideoCodec::Hevc:
      if (support.hevc_videotoolbox) {
        c.add_args({"-c:v", "hevc_videotoolbox", "-tag:v", "hvc1", "-allow_sw", "1", "-b:v"})
            .arg(fmt::format("{}k", hardware_rate()));
      } else {
        c.add_args({"-c:v", "libx265", "-tag:v", "hvc1", "-crf"})
            .arg(fmt::format("{}", saturating_u32(std::round(32.0 - 12.0 * o.quality))));
      }
      c.add_args({"-pix_fmt", "yuv420p", "-movflags", "+faststart"});
      break;
    case VideoCodec::ProRes:
      if (support.prores_videotoolbox_bgra) {
        c.add_args({"-c:v", "prores_videotoolbox", "-profile:v", "4444", "-pix_fmt", "bgra"});
      } else {
        c.add_args({"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"});
      }
      break;
    case VideoCodec::Gif:
      c.add_args(
          {"-vf",
           "split[s0][s1];[s0]palettegen=stats_mode=diff[p];[s1][p]paletteuse=dither=bayer:bayer_scale=5:"
           "diff_mode=rectangle",
           "-loop", "0"});
      break;
    case VideoCodec::WebM:
      c.add_args({"-c:v", "libvpx-vp9", "-b:v", "0", "-row-mt", "1", "-pix_fmt", "yuv420p", "-crf"})
          .arg(fmt::format("{}", saturating_u32(std::round(40.0 - 20.0 * o.quality))));
      break;
  }

  if (n == 0 && chapters_file) c.add_args({"-map", "0:v", "-map_chapters", "1"});
  if (frames_only) c.add_args({"-map", "0:v"});
  if (o.duration_ms) c.arg("-t").arg(seconds_text(*o.duration_ms));
  c.arg(*output);
  return std::move(c.args);
}

Result<VideoWriter> open_video_writer(const fs::path& output_path, const WriterOptions& options) {
  // Nothing is written when there is no ffmpeg to read it.
  if (!ffmpeg_path()) return std::unexpected(MediaError::not_found());

  VideoWriter writer;
  writer.frame_bytes_ = std::size_t{options.width} * options.height * 4;
  const bool yuv420 = pipes_yuv420(options.codec);
  std::optional<yuv::FrameConverter> converter;
  if (yuv420) converter.emplace(encode_matrix(options.codec), options.width, options.height, options.bgra);
  if (!options.chapters.empty() && options.codec != VideoCodec::Gif) {
    auto file = write_chapters_file(ffmetadata_chapters(options.chapters, chapters_end_ms(options)));
    if (!file) return std::unexpected(file.error());
    writer.chapters_file_ = std::move(*file);  // removed by the writer from here on
  }

  auto args = video_writer_args(output_path, options, writer.chapters_file_, EncoderSupport::query());
  if (!args) return std::unexpected(args.error());
  writer.output_path_ = fs::path(args->back());
  std::size_t piped_bytes = yuv420 ? converter->frame_bytes() : writer.frame_bytes_;
  auto child = start_ffmpeg(std::move(*args), Stdio::Pipe, Stdio::Null, piped_bytes);
  if (!child) return std::unexpected(child.error());
  writer.child_ = std::make_unique<Process>(std::move(*child));
  writer.open_ = true;
  if (yuv420) {
    writer.yuv_ = std::make_unique<yuv::EncodePipeline>(*writer.child_, encode_matrix(options.codec),
                                                        options.width, options.height, options.bgra);
  }
  return writer;
}

VideoWriter::VideoWriter() = default;

VideoWriter::VideoWriter(VideoWriter&& other) noexcept
    : child_(std::move(other.child_)),
      yuv_(std::move(other.yuv_)),
      output_path_(std::move(other.output_path_)),
      chapters_file_(std::exchange(other.chapters_file_, std::nullopt)),
      frame_bytes_(other.frame_bytes_),
      open_(std::exchange(other.open_, false)),
      ended_early_(other.ended_early_) {}

VideoWriter& VideoWriter::operator=(VideoWriter&& other) noexcept {
  if (this != &other) {
    close();
    child_ = std::move(other.child_);
    yuv_ = std::move(other.yuv_);
    output_path_ = std::move(other.output_path_);
    chapters_file_ = std::exchange(other.chapters_file_, std::nullopt);
    frame_bytes_ = other.frame_bytes_;
    open_ = std::exchange(other.open_, false);
    ended_early_ = other.ended_early_;
  }
  return *this;
}

VideoWriter::~VideoWriter() {
  close();
}

Result<void> VideoWriter::stop_pipeline() {
  if (!yuv_) return {};
  auto flushed = yuv_->flush();
  yuv_.reset();  // joins its threads; the child's input is ours alone again
  if (!flushed) return std::unexpected(MediaError::io(flushed.error()));
  return {};
}

void VideoWriter::close() noexcept {
  if (open_) {
    (void)stop_pipeline();
    child_->close_stdin();
    (void)child_->wait();
    open_ = false;
  }
  if (chapters_file_) {
    remove_quietly(*chapters_file_);
    chapters_file_.reset();
  }
}

namespace {

// ffmpeg stopped reading: a finished output when it exited well (it cut the
// output to its length), else its failure.
Result<void> input_closed(Process& child, bool& ended_early) {
  child.close_stdin();
  auto status = child.wait();
  if (!status) return std::unexpected(MediaError::io(status.error()));
  if (status->success()) {
    ended_early = true;
    return {};
  }
  return std::unexpected(
      MediaError::failed(status->to_string(), unicode::to_valid_utf8(child.stderr_bytes())));
}

}  // namespace

Result<void> write_video_frame(VideoWriter& w, std::span<const std::byte> frame) {
  if (!w.open_ || (!w.child_->stdin_open() && !w.ended_early_)) {
    return std::unexpected(
        MediaError::io("writer already finished", std::make_error_code(std::errc::bad_file_descriptor)));
  }
  if (frame.size() != w.frame_bytes_) {
    return std::unexpected(MediaError::probe(
        fmt::format("frame of {} bytes where {} are needed", frame.size(), w.frame_bytes_)));
  }
  // The output already holds all it asked for (ffmpeg cut it to its length).
  if (w.ended_early_) return {};
  auto written = w.yuv_ ? w.yuv_->write(frame) : w.child_->write_stdin(frame);
  if (written) return {};
  if (!written.error().is_broken_pipe()) return std::unexpected(MediaError::io(written.error()));
  w.yuv_.reset();
  return input_closed(*w.child_, w.ended_early_);
}

Result<fs::path> finish_video_writer(VideoWriter&& writer) {
  VideoWriter w = std::move(writer);
  // The frames still queued go into the pipe first; ffmpeg stopping early
  // shows in its exit status below.
  (void)w.stop_pipeline();
  w.child_->close_stdin();
  auto status = w.child_->wait();
  w.open_ = false;
  if (!status) return std::unexpected(MediaError::io(status.error()));
  std::string errors = unicode::to_valid_utf8(w.child_->stderr_bytes());
  if (!status->success()) return std::unexpected(MediaError::failed(status->to_string(), std::move(errors)));
  // ffmpeg 5 ends with status 0 when only the container's trailer or the
  // file's close failed (the disk filled up at the end): the file is cut short.
  if (errors.find("Error writing trailer of ") != std::string::npos ||
      errors.find("Error closing file ") != std::string::npos)
    return std::unexpected(MediaError::failed("the file was not completed", std::move(errors)));
  return w.output_path_;
}

void abort_video_writer(VideoWriter&& writer) {
  VideoWriter w = std::move(writer);
  // Killed first, so that a write blocked on the full pipe fails and the pipeline stops.
  w.child_->kill();
  w.yuv_.reset();
  w.child_->close_stdin();
  (void)w.child_->wait();
  w.open_ = false;
  if (!w.output_path_.empty()) remove_quietly(w.output_path_);
}

}  // namespace cw::media
