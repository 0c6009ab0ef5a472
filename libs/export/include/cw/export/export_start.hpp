// The start of an export, apart from its buttons: the output file's name,
// the encoder quality of a compression choice, and the handle of a running
// export job.
//
// Threads: everything here runs on the UI thread. ExportJob starts the job
// thread ("cw-export-job") and joins it in its destructor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <thread>

#include "cw/core/channel.hpp"
#include "cw/export/export_job.hpp"

namespace cw::exporter {

enum class ExportFormat : std::uint8_t { Mp4 = 0, Gif = 1 };

// "gif", "mov" (ProRes), "webm" or "mp4".
std::string_view container_extension(ExportFormat format, media::VideoCodec codec);

// The codec the job gets: Gif for the GIF format, else the stored codec.
media::VideoCodec job_codec(ExportFormat format, media::VideoCodec codec);

// 0 "Studio" 0.95, 1 "Social Media" 0.75, 2 "Web" 0.45, 3 "Web (Low)" 0.2;
// a value past 3 counts as 3.
double compression_quality(std::uint8_t compression);

// CW_EXPORT_OUT as it is when that variable is present (even empty);
// otherwise `projects_folder`/<stem of the project folder>.<extension>, the
// project's name standing in for a folder without a last component.
std::filesystem::path export_output_path(const std::filesystem::path& project_folder,
                                         std::string_view project_name, ExportFormat format,
                                         media::VideoCodec codec,
                                         const std::filesystem::path& projects_folder);
// The same in the user's projects folder (projects_dir()).
std::filesystem::path export_output_path(const std::filesystem::path& project_folder,
                                         std::string_view project_name, ExportFormat format,
                                         media::VideoCodec codec);

// Makes the output's folder with its missing parents, unless the job would
// refuse the output (output_path_refusal()). A failure is only logged: the
// job's write then fails and reports it.
void create_output_folder(const ExportSettings& settings);

// A running export: its stop, its Progress, the receiving end of its channel
// and its thread. Dropping it waits for the job to end (a job that is not
// cancelled still writes its video and text files; cancel() first for a
// quick end — the wait for the details is not cut short).
class ExportJob {
 public:
  // Creates the output folder, the job channel and a new stop, and
  // starts the job thread with `settings` and the details channel's end;
  // `sent` hears of each message once it is on the channel.
  static ExportJob start(ExportSettings settings, Receiver<engine::VideoDetails> details_answer,
                         ExportMsgSent sent = {});

  ExportJob(ExportJob&&) noexcept = default;
  // No assignment: the default one would drop the receiver before the old
  // thread is joined.
  ExportJob& operator=(ExportJob&&) = delete;
  ~ExportJob() = default;  // the jthread joins

  [[nodiscard]] Receiver<ExportMsg>& messages() { return messages_; }
  // What the job reads its stop from.
  [[nodiscard]] const Progress& progress() const { return progress_; }
  void cancel() { stop_.request_stop(); }

 private:
  ExportJob(std::stop_source stop, Progress progress, Receiver<ExportMsg> messages, std::jthread thread)
      : stop_(std::move(stop)),
        progress_(std::move(progress)),
        messages_(std::move(messages)),
        thread_(std::move(thread)) {}

  std::stop_source stop_;
  Progress progress_;
  Receiver<ExportMsg> messages_;
  std::jthread thread_;  // last: joined before the channel's end goes
};

}  // namespace cw::exporter
