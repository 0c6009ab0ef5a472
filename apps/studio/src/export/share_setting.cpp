// The export window's settings kept outside the dialog: the "share with
// export" option file and the program's table of share services.
#include <unistd.h>

#include <array>
#include <string_view>
#include <system_error>

#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/unicode.hpp"
#include "cw/platform/folders.hpp"
#include "cw/services/backend.hpp"
#include "cw/services/device.hpp"
#include "cw/services/share.hpp"
#include "export/export_dialog.hpp"

namespace cw::studio {
namespace fs = std::filesystem;

namespace {
constexpr std::string_view kShareFile = "share-with-export";
}  // namespace

ShareServices unavailable_share_services() {
  ShareServices s;
  s.device_id = [] { return std::optional<std::string>(); };
  s.share_page_url = [](std::string_view) { return std::string(); };
  s.report_share_progress = [](int, double) {};
  s.write_video_details = [](const engine::DetailsInput& input, std::stop_token) {
    return engine::compose_video_details(input);
  };
  return s;
}

ShareServices program_share_services() {
  ShareServices s = unavailable_share_services();

  // Looked up once per run (a small file, or the one kept in the data
  // folder): the export window asks for it every frame.
  static const std::optional<std::string> device = [] {
    std::optional<fs::path> data;
    if (auto home = platform::data_home()) data = *home / "Clipwright";
    return services::device_id(services::build_service_settings(), data);
  }();
  s.device_id = [] { return device; };
  // No page address is made up where no share can be made.
  if (!services::backend_configured(services::build_service_settings())) {
    s.unavailable = std::string(services::backend_not_configured_message);
    return s;
  }
  s.share_page_url = [](std::string_view project_id) {
    return services::share_page_url(services::build_service_settings(), project_id);
  };
  s.report_share_progress = [](int stage, double fraction) {
    if (log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, fmt::format("share: stage {} at {:.0f}%", stage, fraction * 100));
  };
  return s;
}

bool can_share(const ShareServices& services) {
  return !services.unavailable && services.device_id && services.device_id().has_value();
}

void share_progress_forwarder(const ShareServices& services, int stage, double fraction) {
  if (services.report_share_progress) services.report_share_progress(stage, fraction);
}

bool read_share_with_export(const std::optional<fs::path>& config_folder) {
  if (!config_folder) return false;
  // Only a regular file of a few bytes: a pipe or a link at its name is not the option.
  auto fd = open_regular_file(*config_folder / kShareFile, Links::NoFollow);
  if (!fd) return false;
  std::array<char, 64> buffer{};
  const ssize_t n = ::read(fd->get(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) == buffer.size()) return false;
  return unicode::trim_white_space(std::string_view(buffer.data(), static_cast<std::size_t>(n))) == "on";
}

void write_share_with_export(const fs::path& config_folder, bool on) {
  std::error_code ec;
  fs::create_directories(config_folder, ec);
  if (ec) {
    log::warn("export: creating {}: {}", config_folder.string(), ec.message());
    return;
  }
  if (auto written = write_file_atomic(config_folder / kShareFile, on ? "on" : "off"); !written)
    log::warn("export: writing {}: {}", (config_folder / kShareFile).string(), written.error().to_string());
}

}  // namespace cw::studio
