#include "cw/platform/file_manager.hpp"

#include <spdlog/spdlog.h>

#include <sdbus-c++/sdbus-c++.h>
#include <chrono>
#include <vector>

#include "cw/platform/trash.hpp"

namespace cw::platform {

namespace fs = std::filesystem;

std::string file_uri(const fs::path& absolute_path) {
  return "file://" + percent_encode_path(absolute_path.string());
}

Result<void> show_in_file_manager(const fs::path& file, LinkOpener& opener,
                                  const std::optional<std::string>& bus_address) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec).lexically_normal();
  if (ec) return std::unexpected(Error::system(sys_error("make absolute", file, ec.value())));
  try {
    auto connection = bus_address ? sdbus::createSessionBusConnectionWithAddress(*bus_address)
                                  : sdbus::createSessionBusConnection();
    auto proxy =
        sdbus::createProxy(*connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1");
    proxy->callMethod("ShowItems")
        .onInterface("org.freedesktop.FileManager1")
        .withTimeout(std::chrono::seconds(2))
        .withArguments(std::vector<std::string>{file_uri(absolute)}, std::string());
    return {};
  } catch (const sdbus::Error& e) {
    spdlog::debug("no file manager on the session bus ({}); opening the folder", e.what());
  }
  return opener.open_target(absolute.parent_path().string());
}

}  // namespace cw::platform
