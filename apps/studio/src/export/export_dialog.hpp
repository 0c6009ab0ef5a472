// The export window's record and its settings page: format, frame rate,
// resolution with the frame size, compression, the Advanced codec section
// and the share section. The settings live in the editor's ExportDialog for
// as long as the project is open; only "Make a share link too" outlives it,
// in the file `share-with-export` of the configuration folder.
//
// Threads: the UI thread owns the record. The export job reaches it only
// through its channel (drained by update_export_window, export_window.hpp);
// the shell writes the share fields.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "cw/engine/details.hpp"
#include "cw/export/export_start.hpp"

namespace cw::ui {
class Ui;
}  // namespace cw::ui

namespace cw::studio {

using exporter::ExportFormat;

// The services of the sharing backend, as the editor's services record
// holds them (editor/services.hpp); a later service fills in its entries.
struct ShareServices {
  // Why this build makes no share links at all (the online service is not
  // configured); none: it makes them.
  std::optional<std::string> unavailable;
  // This computer's identifier for share links; none: no share links here.
  std::function<std::optional<std::string>()> device_id;
  // The share page address of a project id.
  std::function<std::string(std::string_view project_id)> share_page_url;
  // The share upload's progress (stage number, fraction) for the window.
  std::function<void(int stage, double fraction)> report_share_progress;
  // The body of the "export-details" thread: the video's written details.
  // Runs on that thread; the stop is raised once the export no longer
  // waits for them (it has its details, ended or was cancelled).
  std::function<engine::VideoDetails(const engine::DetailsInput&, std::stop_token)> write_video_details;
};

// The stand-in of a build without share links: no device identifier, no
// page address, and the details composed from their input.
ShareServices unavailable_share_services();
// The program's table: this computer's identifier (looked up once per run),
// the build's share page addresses, and the details composed as above; in a
// build without the online service, the not-configured text and no page.
ShareServices program_share_services();

// Whether a share link can be made: the build has the service and this
// computer an identifier.
bool can_share(const ShareServices& services);

// The progress callback the share job hands its upload: both values go on
// unchanged to report_share_progress.
void share_progress_forwarder(const ShareServices& services, int stage, double fraction);

struct ShareProgress {
  double fraction = 0;  // 0 … 1
  std::string stage;
};
struct ShareFailed {
  std::string message;
};
struct ShareDone {
  std::string page_url;
  std::optional<std::string> video_url;
  std::optional<std::string> poster_url;
};
using ShareOutcome = std::variant<ShareFailed, ShareDone>;

// What the shell takes to share a finished export.
struct ShareRequest {
  std::filesystem::path output_path;
  exporter::ExportSettings settings;
  std::optional<engine::VideoDetails> details;
};

struct ExportDialog {
  bool settings_open = false;
  ExportFormat format = ExportFormat::Mp4;
  double frame_rate = 60;
  std::uint32_t resolution = 1080;
  std::uint8_t compression = 1;                       // 0 Studio … 3 Web (Low)
  media::VideoCodec codec = media::VideoCodec::H264;  // never Gif here
  bool include_audio = true;
  bool share_too = false;
  bool show_qr = false;
  bool stop_upload = false;  // taken by the shell
  bool share_after_export = false;
  std::string project_id;

  // Written by the shell and the share job.
  std::optional<ShareProgress> share_progress;
  std::optional<ShareOutcome> share_outcome;
  std::optional<ShareRequest> share_request;  // left for the shell

  // The running export and what it reported.
  std::optional<exporter::ExportJob> job;
  exporter::ExportSettings job_settings;  // what the running export was given
  bool job_finished = false;              // its Finished message arrived
  bool progress_known = false;
  std::uint64_t frames_done = 0;
  std::uint64_t frames_total = 0;
  std::optional<std::chrono::steady_clock::time_point> start_time;
  std::optional<engine::VideoDetails> details;
  // "cw-export-details": one answer, then it ends; asked to stop once the
  // export no longer waits for it, joined by the next export or the dialog's end.
  std::jthread details_thread;
  // The output path, or the error text; none while running or after a cancel.
  std::optional<std::expected<std::filesystem::path, std::string>> result;
  // Why the last press of Export started nothing ("Save failed: …").
  std::optional<std::string> start_error;
};

// The default of `share_too` when a project opens: on exactly when the file
// exists and holds "on" with white space around (off without a folder).
bool read_share_with_export(const std::optional<std::filesystem::path>& config_folder);
// Writes "on" or "off", making missing folders first; failures are logged only.
void write_share_with_export(const std::filesystem::path& config_folder, bool on);

// The options of the choices, and which one shows the stored value.
std::span<const double> frame_rate_options(ExportFormat format);
std::size_t frame_rate_index(ExportFormat format, double frame_rate);  // first equal, else 0
struct ResolutionOption {
  std::string_view label;
  std::uint32_t height;
};
std::span<const ResolutionOption> resolution_options(ExportFormat format);
std::size_t resolution_index(ExportFormat format, std::uint32_t resolution);   // else 1
std::size_t compression_index(ExportFormat format, std::uint8_t compression);  // else 1
// The codec choice's option for a stored codec: HEVC, ProRes, WebM; H.264 for the rest.
std::size_t codec_index(media::VideoCodec codec);
media::VideoCodec codec_of_index(std::size_t index);

// Picking the other format resets frame rate, resolution and compression
// (60, 1080, Social Media for MP4; 15, 480, Studio for GIF); the codec and
// the sound stay.
void switch_format(ExportDialog& dialog, ExportFormat format);

// "{w} px × {h} px" of the exported frame for the canvas's aspect.
std::string size_hint(std::uint32_t resolution, double canvas_width, double canvas_height);

// A number in its shortest decimal form: "60", "29.97".
std::string shortest_number(double value);

// The link the share section shows: the project's page, else the last
// successful share's page, else none (always none in a build without the
// service: no page address is made up).
std::optional<std::string> dialog_share_link(const ExportDialog& dialog, const ShareServices& services);

// The body of the settings page; changes `dialog` in place. Writes
// `share-with-export` into `config_folder` when the checkbox changes.
void export_dialog(ExportDialog& dialog, double canvas_width, double canvas_height, ui::Ui& ui,
                   const ShareServices& services, const std::optional<std::filesystem::path>& config_folder);
// The Advanced section's body.
void codec_choice(media::VideoCodec& codec, bool& include_audio, ui::Ui& ui);
// A running share upload: its stage and the clickable "Cancel".
void share_upload_row(ExportDialog& dialog, ui::Ui& ui);
void share_upload_cancel(ExportDialog& dialog, ui::Ui& ui);

}  // namespace cw::studio
