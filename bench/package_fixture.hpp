// Pieces of the generated packages the compose and export benchmarks share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "cw/image/image.hpp"
#include "cw/project/store.hpp"

namespace cw::bench {

inline void write_bench_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One manual 2× zoom over [start_ms, end_ms) and a grey 1080p picture as the
// backdrop, written into the package's assets.
inline void add_zoom_and_picture_backdrop(project::ProjectPackage& made, double start_ms, double end_ms) {
  project::Zoom zoom;
  zoom.id = "zoom";
  zoom.type = "manual";
  zoom.zoom = 2;
  zoom.source_start_ms = start_ms;
  zoom.source_end_ms = end_ms;
  made.project.scenes[0].zooms = {zoom};
  auto& background = made.project.config.styles.background;
  background.type = "image";
  background.image = json::Value("backdrop.jpg");
  image::Image picture{1920, 1080, std::vector<std::uint8_t>(std::size_t{1920} * 1080 * 4, 200)};
  auto jpeg = image::encode_jpeg(picture, 90);
  if (!jpeg) std::abort();
  write_bench_file(made.folder / "assets" / "backdrop.jpg", std::string(jpeg->begin(), jpeg->end()));
}

}  // namespace cw::bench
