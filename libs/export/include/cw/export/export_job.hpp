// The export job: the saved project package opened again on a GPU device of
// its own, every output frame composed, drawn, read back and streamed into
// ffmpeg with the sound and chapters, then the chapter list and the written
// details saved beside the video.
//
// Threads: run_export_job is the body of the export thread (started by
// ExportJob, export_start.hpp). It owns everything in its input and shares
// only the two channels and the cancel flag with the rest of the program: the
// UI receives its ExportMsg messages and may set the flag; the details
// thread sends one VideoDetails. Its device, session and compositor live and
// die on the job's thread.
//
// Files: the video is encoded into a hidden temporary file beside the output
// (same extension) and renamed onto the output path only once ffmpeg has
// finished it, so the output path holds either a complete export or what was
// there before; a failed or cancelled export leaves nothing of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/core/progress.hpp"
#include "cw/engine/chapters.hpp"
#include "cw/engine/details.hpp"
#include "cw/engine/timeline.hpp"
#include "cw/media/writer.hpp"

namespace cw::exporter {

// The text a cancelled export finishes with; the UI tells it apart from failures.
inline constexpr std::string_view cancelled_text = "cancelled";
// How long the job waits for the assistant's details once the video is complete.
inline constexpr std::chrono::seconds details_wait{60};

struct ExportMsg {
  // After every frame written to the encoder; frames_done counts from 1.
  struct Progress {
    std::uint64_t frames_done = 0;
    std::uint64_t frames_total = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
  };
  // Once, on success only, just before Finished.
  struct Details {
    engine::VideoDetails details;
    friend bool operator==(const Details&, const Details&) = default;
  };
  // Exactly once, last: the output path, or the error text.
  struct Finished {
    std::expected<std::filesystem::path, std::string> result;
    friend bool operator==(const Finished&, const Finished&) = default;
  };
  std::variant<Progress, Details, Finished> value;
};

// What the start of an export fixes for the job.
struct ExportSettings {
  std::filesystem::path project_folder;
  std::filesystem::path output_path;  // the two text files go beside it
  double frame_rate = 60;
  double quality = 0.75;  // handed to the encoder unchanged
  std::uint32_t height = 1080;
  bool include_audio = true;
  media::VideoCodec codec = media::VideoCodec::H264;  // Gif: no audio, no chapters
  engine::DetailsInput details_input;                 // composed from when no answer comes
  // Told of the hidden file once it is claimed, before anything is written
  // to it, on the job's thread; may be empty. A process watching the job
  // from outside removes that file when the job dies without ending.
  std::function<void(const std::filesystem::path&)> temporary_claimed = {};
};

// Told of each message once it is on the job channel, on the job's thread
// (the window wakes for what it shows).
using ExportMsgSent = std::function<void(const ExportMsg&)>;

// What the job receives; it owns it from then on.
struct ExportJobInput {
  ExportSettings settings;
  Progress progress;                              // its stop is read before every frame
  Receiver<engine::VideoDetails> details_answer;  // one answer of the details thread
  Sender<ExportMsg> messages;                     // the job channel
  ExportMsgSent sent = {};                        // may be empty
};

// The extension a video of `codec` takes ("mp4", "gif", "mov", "webm"):
// ffmpeg picks the container by it.
std::string_view codec_extension(media::VideoCodec codec);

// Why `output` is no name for a video of `codec`: its extension is not the
// one that codec's container takes ("path must end in .mp4 for the MP4
// format"). None where it is.
std::optional<std::string> output_extension_refusal(const std::filesystem::path& output,
                                                    media::VideoCodec codec);

// Why the export in `settings` may not be written at its output path, in
// the words the user sees; none where it may go. In this order: the path
// names no file ("v.mp4/"); its folder, with its links resolved, or a folder
// above it is the exported project's own folder (the same device and inode)
// or a folder that opens as a project (cw::project::is_project_dir, whatever
// its name), whose own files an export would overwrite or clutter; a folder
// is at the path; the extension is not the codec's
// (output_extension_refusal()). The job checks this before it makes or
// writes anything; callers may check it earlier (`cw export` does while it
// reads its flags).
std::optional<std::string> output_path_refusal(const ExportSettings& settings);

// The body of the export thread. Every outcome goes over the job channel; it
// runs to its end even when nobody listens any more.
void run_export_job(ExportJobInput input);

struct OutputSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const OutputSize&, const OutputSize&) = default;
};

// What a finished render leaves for the files beside it.
struct RenderedVideo {
  std::filesystem::path path;  // the output path, made absolute
  OutputSize size;
  double timeline_end_ms = 0;
  std::vector<engine::TimelineChapter> chapters;  // none for a GIF
};

// The export's frame loop on the calling thread: settings.project_folder
// opened on a GPU device of its own and drawn frame by frame into
// settings.output_path, complete or not at all (see Files above). `job` is
// read for its stop before every frame ("cancelled", the encoder stopped at
// once) and gets the frames handed to the encoder of the total. Writes no
// text file; the error names the output, never the hidden file.
std::expected<RenderedVideo, std::string> render_export_video(const ExportSettings& settings,
                                                              const Progress& job);

// The chapter list (one line per chapter, then a line break) in
// "<stem>.chapters.txt" beside the video; nothing without chapters.
std::expected<void, std::string> write_chapters_file(const RenderedVideo& video);

// Values fixed for the whole run.
struct ExportFrames {
  std::uint64_t frame_count = 1;
  double frame_duration_ms = 0;
  double expected_duration_ms = 0;
  // i × frame duration.
  [[nodiscard]] double frame_time_ms(std::uint64_t i) const { return double(i) * frame_duration_ms; }
};
ExportFrames export_frames(double timeline_end_ms, double frame_rate);

// Both sides even; the height at least 2; the width from the canvas's aspect.
OutputSize export_output_size(std::uint32_t requested_height, double canvas_width, double canvas_height);

// The timeline end of the last segment; 0 without segments.
double timeline_end_ms(std::span<const engine::ClipSegment> segments);

// Read-back pixels are premultiplied; ProRes 4444 stores straight alpha.
// Divides each colour by its alpha in place (a transparent pixel stays 0).
void unpremultiply_rgba(std::span<std::uint8_t> pixels);

}  // namespace cw::exporter
