/*
 * Turns one share request into a link or an error text and sends it as Done. run_share_job catches
 * what share throws; share either hands an exported file straight to the upload or lets
 * render_and_share make a temporary video first. Errors travel as plain strings, and a cancel is
 * recognised by comparing with exporter::cancelled_text, so that text must pass through unchanged.
 * Progress leaves through report_share_progress, stage 0 for the render and stage 1 for the
 * upload.
 */
#include "share/share_job.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <system_error>

#include "cw/core/log.hpp"
#include "cw/export/export_job.hpp"
#include "cw/platform/folders.hpp"
#include "cw/services/device.hpp"
#include "cw/services/share.hpp"
#include "cw/session/preview.hpp"

namespace cw::studio {
namespace fs = std::filesystem;

namespace {

using Outcome = std::expected<ShareLink, std::string>;

Outcome as_outcome(std::expected<services::ShareLink, std::string> link) {
  if (!link) return std::unexpected(std::move(link.error()));
  return ShareLink{std::move(link->url), std::move(link->video), std::move(link->poster)};
}

// Converting a double outside the target's range is undefined behaviour, so both ends are tested
// before the cast. Fractions are cut: 2.9 gives 2.
std::uint64_t clamp_to_u64(double value) {
  if (!(value > 0)) return 0;                          // also not-a-number
  constexpr double past_max = 18446744073709551616.0;  // 2^64
  // The largest 64-bit value, 2^64 - 1, has no exact double and would round up to 2^64; comparing
  // with 2^64 itself keeps the limit exact.
  if (value >= past_max) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

// "shares" in the cache folder, private to the user.
std::expected<fs::path, std::string> shares_folder(const std::optional<fs::path>& cache) {
  if (!cache) return std::unexpected(std::string("no cache folder"));
  const fs::path folder = *cache / "shares";
  std::error_code ec;
  fs::create_directories(*cache, ec);
  // The last folder is made with mkdir so that it has its private mode from the start. One that
  // already exists is accepted with the mode it has.
  if (!ec && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    ec = std::error_code(errno, std::system_category());
  // EEXIST also comes up when a plain file has the name, so the kind is checked here. A failed
  // lookup keeps its own error instead of "not a directory".
  if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return std::unexpected("Could not create " + folder.string() + ": " + ec.message());
  return folder;
}

fs::path clock_named_file(const fs::path& folder) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A clock set before 1970 gives a negative count, which becomes "0.mp4".
  return folder / (std::to_string(ns > 0 ? ns : 0) + ".mp4");
}

Outcome render_and_share(ShareJobInputs& inputs, const services::ShareService& service,
                         const services::ShareDetails& details, const fs::path& file) {
  // Works on a copy: the folder, output path and codec are replaced, and the rest of the request's
  // export settings apply as they are.
  exporter::ExportSettings render = inputs.request.settings;
  render.project_folder = inputs.folder;
  render.output_path = file;
  render.codec = media::VideoCodec::H264;
  const Progress frames(inputs.cancel, [&](std::uint64_t done, std::uint64_t total) {
    // A total of 0 is divided as 1 to avoid a division by zero; 30 of 120 frames reports 0.25.
    report_share_progress(inputs, 0, static_cast<float>(done) / static_cast<float>(total == 0 ? 1 : total));
  });
  auto rendered = exporter::render_export_video(render, frames);
  if (rendered) {
    // A chapters file that cannot be written counts as a failed render, and nothing is uploaded.
    if (auto chapters = exporter::write_chapters_file(*rendered); !chapters)
      rendered = std::unexpected(std::move(chapters.error()));
  }
  if (!rendered) {
    // The cancel text goes back without the prefix below; with it, run_share_job would log the
    // cancel as an error.
    if (rendered.error() == exporter::cancelled_text)
      return std::unexpected(std::string(exporter::cancelled_text));
    return std::unexpected("Rendering the video failed: " + rendered.error());
  }
  // A stop can arrive after the last frame, when the render has already succeeded. This keeps the
  // upload from starting.
  if (inputs.cancel.stop_requested()) return std::unexpected(std::string(exporter::cancelled_text));
  report_share_progress(inputs, 1, 0);
  const services::ShareVideoInfo info{rendered->size.width, rendered->size.height,
                                      clamp_to_u64(rendered->timeline_end_ms)};
  return as_outcome(services::make_share_link(service, inputs.folder, rendered->path, details, info,
                                              staged_share_progress(inputs)));
}

Outcome share(const ShareJobSettings& settings, ShareJobInputs& inputs) {
  services::ShareService service;
  service.settings = settings.services;
  service.device_id = services::device_id(settings.services, settings.data_folder);
  service.write_preview = [](const fs::path& folder) {
    // A missing preview image is only logged; the share goes on without it.
    if (auto written = session::write_preview_image(folder); !written)
      log::info("share: no preview image: {}", written.error().to_string());
  };
  const services::ShareDetails details{inputs.title, inputs.description, inputs.tags};
  if (!inputs.request.output_path.empty())
    return as_outcome(services::share_exported_video(service, inputs.folder, inputs.request.output_path,
                                                     details, staged_share_progress(inputs)));
  auto folder = shares_folder(settings.cache_folder);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const fs::path file = clock_named_file(*folder);
  Outcome outcome = render_and_share(inputs, service, details, file);
  std::error_code ec;
  // The error_code form does not throw, so a file that cannot be removed does not replace the
  // share's outcome.
  fs::remove(file, ec);  // uploaded or not, the video was only for the share
  return outcome;
}

}  // namespace

ShareJobSettings program_share_job_settings() {
  ShareJobSettings s;
  s.services = services::build_service_settings();
  if (auto cache = platform::cache_home()) s.cache_folder = *cache / "Clipwright";
  if (auto data = platform::data_home()) s.data_folder = *data / "Clipwright";
  return s;
}

void report_share_progress(ShareJobInputs& inputs, std::uint8_t stage, float fraction) {
  (void)inputs.sender.send(share_msg::Progress{stage, fraction});
  if (inputs.repaint) inputs.repaint();
}

Progress staged_share_progress(ShareJobInputs& inputs) {
  // The callback keeps a reference to inputs, so the returned Progress must not outlive them.
  return Progress(inputs.cancel, [&inputs](std::uint64_t done, std::uint64_t total) {
    report_share_progress(inputs, 1, static_cast<float>(done) / static_cast<float>(total == 0 ? 1 : total));
  });
}

std::function<void(double)> scaled_progress(std::uint64_t span, std::atomic<std::uint64_t>& out) {
  // `out` is held by reference and must outlive the callback; span is copied. A span of 1000 at
  // 0.25 stores 250.
  return [span, &out](double fraction) { out.store(clamp_to_u64(static_cast<double>(span) * fraction)); };
}

void run_share_job(const ShareJobSettings& settings, ShareJobInputs inputs) {
  Outcome outcome;
  // An exception that escaped would end the job without its Done, so each one becomes an error
  // text.
  try {
    outcome = share(settings, inputs);
  } catch (const std::exception& e) {
    outcome = std::unexpected(std::string("the share job failed: ") + e.what());
  } catch (...) {
    outcome = std::unexpected(std::string("the share job failed"));
  }
  if (!outcome && outcome.error() != exporter::cancelled_text) log::info("share: {}", outcome.error());
  (void)inputs.sender.send(share_msg::Done{std::move(outcome)});
  // Asked for after the send, so the frame it brings can find the result in the channel.
  if (inputs.repaint) inputs.repaint();
}

}  // namespace cw::studio
