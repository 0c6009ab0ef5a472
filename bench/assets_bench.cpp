// The system-wallpaper import against ffmpeg doing the same work, in the
// same run: eight generated 3840x2160 wallpapers (four JPEG, four PNG) are
// decoded, scaled to 2880x1620 with a linear filter and written as JPEG
// without chroma subsampling; ffmpeg converts the same files, one process
// per file, as a caller without an image library would.
//
// ffmpeg's JPEG encoder takes a quantiser scale rather than a quality; -q:v 2
// gives files of about the size ours has at quality 88 (both totals are
// printed, so the comparison can be checked).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/image/image.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/session/wallpapers.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 3840;
constexpr std::uint32_t kHeight = 2160;
constexpr int kFiles = 8;

// Something like a wallpaper: smooth colour fields with soft bands and a
// little grain, so both codecs have real work.
cw::image::Image wallpaper(int n) {
  cw::image::Image img{kWidth, kHeight, std::vector<std::uint8_t>(std::size_t{kWidth} * kHeight * 4)};
  std::uint32_t seed = 2463534242u + static_cast<std::uint32_t>(n) * 7919u;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      int grain = static_cast<int>(seed & 7) - 4;
      std::uint8_t* p = &img.rgba[img.offset(x, y)];
      int band = static_cast<int>((x + y * (n + 1)) / 97 % 40);
      p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / kWidth) + grain, 0, 255));
      p[1] =
          static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 200 / kHeight) + band + grain, 0, 255));
      p[2] = static_cast<std::uint8_t>(std::clamp(40 * n % 255 + band + grain, 0, 255));
      p[3] = 255;
    }
  }
  return img;
}

struct Fixture {
  fs::path dir;
  fs::path sources;  // <dir>/share/backgrounds
  fs::path wallpapers;
  std::vector<fs::path> files;

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "cw-assets-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    sources = dir / "share" / "backgrounds";
    fs::create_directories(sources);
    fs::create_directories(dir / "ffmpeg");
    ::setenv("XDG_DATA_DIRS", (dir / "share").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    for (int n = 0; n < kFiles; ++n) {
      bool png = n % 2 == 1;
      auto img = wallpaper(n);
      auto bytes = png ? cw::image::encode_png(img, cw::image::PngCompression::Default)
                       : cw::image::encode_jpeg(img, 92);
      if (!bytes) std::abort();
      fs::path path = sources / ("wall" + std::to_string(n) + (png ? ".png" : ".jpg"));
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
      files.push_back(path);
    }
    auto folder = cw::session::system_wallpapers_dir();
    if (!folder) std::abort();
    wallpapers = *folder;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  [[nodiscard]] fs::path target() const { return wallpapers / "backgrounds" / "System"; }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::uintmax_t folder_bytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator(folder)) total += entry.file_size();
  return total;
}

void clear(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
}

std::uintmax_t ours_bytes = 0;
std::uintmax_t ffmpeg_bytes = 0;

void BM_WallpaperImport(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    clear(f.target());
    state.ResumeTiming();
    cw::session::import_system_wallpapers(f.wallpapers);
  }
  ours_bytes = folder_bytes(f.target());
}

void BM_FfmpegPerFileBaseline(benchmark::State& state) {
  Fixture& f = fixture();
  const auto& ffmpeg = cw::media::ffmpeg_path();
  if (!ffmpeg) {
    state.SkipWithError("no ffmpeg");
    return;
  }
  fs::path out = f.dir / "ffmpeg";
  for (auto _ : state) {
    state.PauseTiming();
    clear(out);
    state.ResumeTiming();
    for (const auto& file : f.files) {
      cw::Command command(*ffmpeg,
                          {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", file.string(), "-vf",
                           "scale=2880:1620:flags=bilinear", "-pix_fmt", "yuvj444p", "-q:v", "2",
                           (out / (file.stem().string() + ".jpg")).string()});
      auto status = cw::run_status(command);
      if (!status || !status->success()) {
        state.SkipWithError("ffmpeg failed");
        return;
      }
    }
  }
  ffmpeg_bytes = folder_bytes(out);
}

BENCHMARK(BM_FfmpegPerFileBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WallpaperImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The console table, then ffmpeg's wall time over ours.
class WallTimeRatio : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("output bytes: ours %ju, ffmpeg %ju\n", ours_bytes, ffmpeg_bytes);
    auto ours = times_.find("BM_WallpaperImport");
    auto theirs = times_.find("BM_FfmpegPerFileBaseline");
    if (ours != times_.end() && theirs != times_.end() && ours->second > 0)
      std::printf("ffmpeg per file / wallpaper import (wall time): %.2f\n", theirs->second / ours->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  WallTimeRatio reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
