/*
 * Works out where an export is written and starts the job that writes it. The codec choice feeds
 * the file extension, which in turn feeds the default output path. Starting a job first makes the
 * output folder, then builds the message channel and the stop state, and hands the settings to a
 * thread of their own. The caller gets back a handle holding the receiving end, and a failed start
 * is reported through that same channel.
 */
#include "cw/export/export_start.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "cw/core/log.hpp"
#include "cw/core/threads.hpp"
#include "cw/core/unicode.hpp"
#include "cw/session/project_from_recording.hpp"

namespace cw::exporter {
namespace fs = std::filesystem;

std::string_view container_extension(ExportFormat format, media::VideoCodec codec) {
  return codec_extension(job_codec(format, codec));
}

// The GIF format overrides the codec asked for: Gif with H264 gives Gif, while any other format
// keeps H264.
media::VideoCodec job_codec(ExportFormat format, media::VideoCodec codec) {
  return format == ExportFormat::Gif ? media::VideoCodec::Gif : codec;
}

// A higher step means a lower quality; 3 and every value above it give 0.2.
double compression_quality(std::uint8_t compression) {
  switch (compression) {
    case 0:
      return 0.95;
    case 1:
      return 0.75;
    case 2:
      return 0.45;
    default:
      return 0.2;
  }
}

namespace {

// The folder's last component without its final extension; none when the
// path has no last component ("/", "").
std::optional<std::string> folder_stem(const fs::path& folder) {
  fs::path name = folder.filename();
  // A trailing slash leaves filename() empty, so "a/b/" is read through its parent "a/b" and gives
  // "b"; "/" has no relative part and stays empty.
  if (name.empty() && folder.has_relative_path()) name = folder.parent_path().filename();  // "a/b/"
  if (name.empty()) return std::nullopt;
  return unicode::to_valid_utf8(name.stem().native());
}

}  // namespace

fs::path export_output_path(const fs::path& project_folder, std::string_view project_name,
                            ExportFormat format, media::VideoCodec codec, const fs::path& projects_folder) {
  if (const char* chosen = std::getenv("CW_EXPORT_OUT")) return fs::path(chosen);
  std::string base = folder_stem(project_folder).value_or(std::string(project_name));
  // The extension is appended as text, so a dot inside the stem survives: "Demo.v2" becomes
  // "Demo.v2.mp4".
  return projects_folder / (base + "." + std::string(container_extension(format, codec)));
}

fs::path export_output_path(const fs::path& project_folder, std::string_view project_name,
                            ExportFormat format, media::VideoCodec codec) {
  return export_output_path(project_folder, project_name, format, codec, session::projects_dir());
}

void create_output_folder(const ExportSettings& settings) {
  const fs::path folder = settings.output_path.parent_path();
  // Nothing is made for a path the job refuses (inside a package, no file name, …).
  if (folder.empty() || output_path_refusal(settings)) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A failure here is only logged, and the job starts all the same.
  if (ec) log::warn("export: creating {}: {}", folder.string(), ec.message());
}

ExportJob ExportJob::start(ExportSettings settings, Receiver<engine::VideoDetails> details_answer,
                           ExportMsgSent sent) {
  // Must come before the settings are moved into the job's input below.
  create_output_folder(settings);
  auto [sender, receiver] = make_channel<ExportMsg>();
  std::stop_source stop;
  Progress progress(stop.get_token());
  // Kept only until the thread runs: a job that cannot start still ends
  // with its Finished message.
  Sender<ExportMsg> unstarted = sender;
  ExportMsgSent told = sent;
  ExportJobInput input{std::move(settings), progress, std::move(details_answer), std::move(sender),
                       std::move(sent)};
  auto thread =
      start_thread("export-job", [job = std::move(input)]() mutable { run_export_job(std::move(job)); });
  if (!thread) {
    const ExportMsg failed{ExportMsg::Finished{std::unexpected("export failed: " + thread.error().to_string())}};
    (void)unstarted.send(failed);
    // Told only after the send, so a listener that wakes up finds the message on the channel.
    if (told) told(failed);
    return ExportJob(std::move(stop), std::move(progress), std::move(receiver), std::jthread());
  }
  return ExportJob(std::move(stop), std::move(progress), std::move(receiver), std::move(*thread));
}

}  // namespace cw::exporter
