// The video writer: raw frames in through ffmpeg's standard input, audio
// files mixed into one stereo track, chapters from a temporary metadata
// file, a finished video file out.
//
// A writer belongs to the thread that opened it. ffmpeg's error output is
// drained on the child process's own thread while frames are written.
//
// For the encoders that take 4:2:0 (H.264, HEVC, VP9) the writer converts
// each frame itself, exactly as ffmpeg would, and pipes 1.5 bytes a pixel
// instead of 4: it owns a few converter threads and one thread that writes
// to ffmpeg's input, so a frame goes through the pipe while the caller makes
// the next. ProRes 4444 and GIF get the RGB bytes as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/media/error.hpp"

namespace cw::media {

namespace yuv {
class EncodePipeline;
}

enum class VideoCodec : std::uint8_t { H264 = 0, Hevc = 1, ProRes = 2, Gif = 3, WebM = 4 };

// One audio input of the mix.
struct EncoderAudioInput {
  std::optional<double> start_ms;  // where to start reading in the file
  std::optional<double> end_ms;    // where to stop reading in the file (a position, not a length)
  std::filesystem::path path;
  std::optional<std::string> filter;  // applied first
  double volume = 1.0;                // linear gain
  double delay_ms = 0.0;              // where it starts on the output's time line
  double tempo = 1.0;                 // 2 plays twice as fast
  bool looped = false;                // repeat the file endlessly (a trim in `filter` bounds it)
  friend bool operator==(const EncoderAudioInput&, const EncoderAudioInput&) = default;
};

struct WriterChapter {
  double start_ms = 0.0;
  std::string title;
  friend bool operator==(const WriterChapter&, const WriterChapter&) = default;
};

struct WriterOptions {
  std::optional<double> duration_ms;  // cut the output to this; it also ends the last chapter
  std::vector<EncoderAudioInput> audio_inputs;
  std::vector<WriterChapter> chapters;  // in time order, on the output's time line
  double fps = 30.0;
  double quality = 0.7;  // 0 to 1
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t sample_rate = 48000;
  bool bgra = false;  // false: RGBA bytes
  VideoCodec codec = VideoCodec::H264;
};

// Which platform encoders the ffmpeg in use offers.
struct EncoderSupport {
  bool h264_videotoolbox = false;
  bool hevc_videotoolbox = false;
  bool prores_videotoolbox_bgra = false;

  // Asks the installed ffmpeg (cached for the process).
  static EncoderSupport query();
};

class VideoWriter {
 public:
  VideoWriter(VideoWriter&& other) noexcept;
  VideoWriter& operator=(VideoWriter&&) noexcept;
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  // Without finish or abort: closes ffmpeg's input, waits for it (so the
  // file it has written is complete) and removes the chapters file.
  ~VideoWriter();

  [[nodiscard]] const std::filesystem::path& output_path() const { return output_path_; }
  [[nodiscard]] const std::optional<std::filesystem::path>& chapters_file() const { return chapters_file_; }
  // width × height × 4: the length every frame must have.
  [[nodiscard]] std::size_t frame_bytes() const { return frame_bytes_; }
  // ffmpeg's process id, for diagnostics.
  [[nodiscard]] pid_t pid() const { return child_ ? child_->pid() : -1; }

 private:
  VideoWriter();
  void close() noexcept;
  // Stops the conversion threads; every frame they were given is in the pipe.
  Result<void> stop_pipeline();

  // On the heap, so that the pipeline's writer thread keeps the same child when the writer moves.
  std::unique_ptr<Process> child_;
  // Converts and pipes 4:2:0 frames; none for the RGB outputs.
  std::unique_ptr<yuv::EncodePipeline> yuv_;
  std::filesystem::path output_path_;
  std::optional<std::filesystem::path> chapters_file_;
  std::size_t frame_bytes_ = 0;
  bool open_ = false;
  bool ended_early_ = false;  // ffmpeg completed the output and stopped reading

  friend Result<VideoWriter> open_video_writer(const std::filesystem::path&, const WriterOptions&);
  friend Result<void> write_video_frame(VideoWriter&, std::span<const std::byte>);
  friend Result<std::filesystem::path> finish_video_writer(VideoWriter&&);
  friend void abort_video_writer(VideoWriter&&);
};

// Writes the chapters file (when there are chapters) and starts ffmpeg. No frame is written yet.
Result<VideoWriter> open_video_writer(const std::filesystem::path& output_path, const WriterOptions& options);

// Writes one whole frame: the caller's bytes straight into the pipe, or
// converted to 4:2:0 and queued for the pipe (the caller's buffer is free
// again when this returns). A frame whose length is not frame_bytes() is
// refused and nothing is written. When ffmpeg has gone away the error is its
// exit status and error output; with the 4:2:0 path it may come one frame late.
Result<void> write_video_frame(VideoWriter& writer, std::span<const std::byte> frame);
inline Result<void> write_video_frame(VideoWriter& writer, std::span<const std::uint8_t> frame) {
  return write_video_frame(writer, std::as_bytes(frame));
}

// Ends the frame stream and waits for ffmpeg; gives the output path when it succeeded.
Result<std::filesystem::path> finish_video_writer(VideoWriter&& writer);

// Kills ffmpeg and deletes the output file; failures are ignored.
void abort_video_writer(VideoWriter&& writer);

// Whether the frames are piped as 4:2:0 that we convert (the encoders that
// take it), rather than as RGB bytes that ffmpeg converts.
bool pipes_yuv420(VideoCodec codec);

// x264's frame threads for an encode on `cpus` CPUs: its own choice (one
// and a half a CPU), at most six; see video_writer_args.
unsigned x264_threads(unsigned cpus);

// The command line after ffmpeg's common arguments. `chapters_file` is the
// chapters file's path when one was written.
Result<std::vector<std::string>> video_writer_args(const std::filesystem::path& output_path,
                                                   const WriterOptions& options,
                                                   const std::optional<std::filesystem::path>& chapters_file,
                                                   const EncoderSupport& support);

// The filter graph that places, levels and mixes the audio inputs into [aout].
std::string audio_filter_graph(const std::vector<EncoderAudioInput>& inputs, std::uint32_t sample_rate);

// The text of ffmpeg's metadata file for the chapters, the last ending at `end_ms`.
std::string ffmetadata_chapters(const std::vector<WriterChapter>& chapters, double end_ms);

// Where the last chapter ends: the output's duration, else 1 s after the last chapter's start.
double chapters_end_ms(const WriterOptions& options);

// 0 (best) to 3 from a quality of 0 to 1; not-a-number gives 3.
int quality_tier(double quality);

}  // namespace cw::media
