// The recording folder's writers against the bare work on the same data:
// (a) write_metadata_files of a manifest with 2,000 sessions and six
//     recorders against json::to_pretty of its document plus
//     write_file_atomic of the text (to both files, and to one);
// (b) saving 200 distinct 64 x 64 cursors through a cursor store against
//     encoding the same images as PNG (libpng, the same fast setting) plus
//     write_file_atomic of each.
//
// Times are real (wall-clock) times: the writes wait for the disk.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/image/image.hpp"
#include "cw/recording/cursor_files.hpp"
#include "cw/recording/metadata.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cw::recording;

// mkdtemp replaces the six X's inside the string's own buffer, so after the call pattern holds the
// name of a new, empty folder. A failure aborts the process, so callers get a usable path without
// checking. Each caller removes its folder itself.
fs::path new_folder() {
  std::string pattern = (fs::temp_directory_path() / "cw-recording-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

RecordingManifest big_manifest() {
  RecordingManifest m;
  m.crop_rect = cw::project::Rect{10, 20, 1280, 720};
  m.excluded_window_ids = {4194310, 77};
  m.bounds = {10, 20, 1280, 720};
  m.display_refresh_rate = 59.94;
  m.recording_scale = 1280.0 / 1920.0;
  m.display_id = 1;
  m.version = "clipwright-0.1.70";
  m.audio_channels = {{"USB Microphone", AudioKind::Microphone, 2},
                      {std::nullopt, AudioKind::SystemAudio, 3}};
  m.camera = CameraEntry{"Integrated Camera", 4};
  m.capture_keystrokes = true;
  // Sessions are in time order and do not overlap: session 0 runs from 0.25 to 900.75 and session
  // 1 starts at 1000.25, which leaves a gap of 99.5. The second pair of times is the first pair
  // shifted by one constant.
  for (int i = 0; i < 2000; ++i) {
    const double start = 1000.0 * i + 0.25;
    m.sessions.push_back({static_cast<std::uint64_t>(i), start, start + 900.5, 1714550400000.0 + start,
                          1714550400000.0 + start + 900.5});
  }
  return m;
}

void BM_WriteMetadataFiles(benchmark::State& state) {
  const auto folder = new_folder();
  // The manifest is built once before the loop and the folder is removed after it, so neither is
  // timed. Later iterations write into the same folder again.
  const RecordingManifest manifest = big_manifest();
  for (auto _ : state) {
    auto written = write_metadata_files(manifest, folder, "complete");
    if (!written) state.SkipWithError(written.error().to_string().c_str());
    benchmark::DoNotOptimize(written);
  }
  fs::remove_all(folder);
}

// The same document, already built: pretty text and the atomic writes only.
void metadata_baseline(benchmark::State& state, bool both_files) {
  const auto folder = new_folder();
  const cw::json::Value document = build_recording_metadata(big_manifest(), "complete");
  for (auto _ : state) {
    const std::string text = cw::json::to_pretty(document);
    if (!cw::write_file_atomic(folder / "metadata.json", text)) state.SkipWithError("write failed");
    if (both_files && !cw::write_file_atomic(folder / "metadata-raw.json", text))
      state.SkipWithError("write failed");
  }
  fs::remove_all(folder);
}
void BM_PrettyAndAtomicWriteTwoFiles(benchmark::State& state) {
  metadata_baseline(state, true);
}
void BM_PrettyAndAtomicWriteOneFile(benchmark::State& state) {
  metadata_baseline(state, false);
}

// Each image holds 64 * 64 * 4 = 16384 bytes. Red is n and blue is 255 - n, and n stays below 200,
// so no two images have the same bytes. That keeps the set distinct for the hashes from which the
// ids are made.
std::vector<CursorImage> cursors() {
  std::vector<CursorImage> images(200);
  for (int n = 0; n < 200; ++n) {
    CursorImage& image = images[n];
    image.width = image.height = 64;
    // The remainder keeps the hot spot within the 64-pixel width: image 130 gets 2.
    image.hot_x = n % 64;
    image.hot_y = 3;
    image.rgba.resize(64 * 64 * 4);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      const std::size_t p = i / 4;
      // p is the pixel index, so p % 64 is the column and p / 64 the row. The opaque part is the
      // top left 40 x 48 block, 1920 of the 4096 pixels. Pixels outside it have alpha 0 but still
      // carry colour bytes.
      const bool inside = (p % 64) < 40 && (p / 64) < 48;
      image.rgba[i] = static_cast<std::uint8_t>(n);
      // The cast keeps the low byte, so green wraps along the rows: pixel 37 gives 259, stored as
      // 3.
      image.rgba[i + 1] = static_cast<std::uint8_t>(p * 7);
      image.rgba[i + 2] = static_cast<std::uint8_t>(255 - n);
      image.rgba[i + 3] = inside ? 255 : 0;
    }
  }
  return images;
}

void BM_SaveCursorImages(benchmark::State& state) {
  const auto images = cursors();
  for (auto _ : state) {
    // Every iteration starts with an empty folder and a new store, so all 200 images are new to
    // both. Setting these up and deleting the files happens while the clock is stopped.
    state.PauseTiming();
    const auto folder = new_folder();
    fs::create_directory(folder / "cursors");
    CursorStore store(folder, 1.25);
    state.ResumeTiming();
    for (const auto& image : images) {
      // Hashing is inside the timed part here, and the baseline hashes each image too, so that
      // cost is on both sides of the ratio.
      const auto hash = cursor_image_hash(image);
      auto id = save_cursor_image(store, custom_cursor_id(hash), false, image, hash);
      if (!id) state.SkipWithError(id.error().to_string().c_str());
    }
    state.PauseTiming();
    fs::remove_all(folder);
    state.ResumeTiming();
  }
}

void BM_EncodeAndAtomicWriteCursors(benchmark::State& state) {
  const auto images = cursors();
  for (auto _ : state) {
    state.PauseTiming();
    const auto folder = new_folder();
    fs::create_directory(folder / "cursors");
    state.ResumeTiming();
    for (const auto& image : images) {
      auto png = cw::image::encode_png(cw::image::ImageView{image.width, image.height, image.rgba});
      if (!png) state.SkipWithError("encode failed");
      // The file name comes from the image's hash, so distinct images go to separate files instead
      // of replacing one another.
      const std::string name = custom_cursor_id(cursor_image_hash(image)) + ".png";
      // The view is given the length explicitly because PNG data contains zero bytes, at which a
      // plain C string would end. It only borrows the bytes, and png outlives the call.
      if (!cw::write_file_atomic(folder / "cursors" / name,
                                 std::string_view(reinterpret_cast<const char*>(png->data()), png->size()))) {
        state.SkipWithError("write failed");
      }
    }
    state.PauseTiming();
    fs::remove_all(folder);
    state.ResumeTiming();
  }
}

// UseRealTime adds a suffix to the name shown in the table, but not to function_name, which the
// reporter below uses as its key. All five share one unit, so their times can be divided directly.
BENCHMARK(BM_WriteMetadataFiles)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrettyAndAtomicWriteTwoFiles)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrettyAndAtomicWriteOneFile)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCursorImages)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeAndAtomicWriteCursors)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Ratios of real and of CPU times (medians when repeated), after the table.
class Reporter : public benchmark::ConsoleReporter {
 public:
  // Each function has one entry and a later run overwrites an earlier one. With repetitions the
  // library reports the single runs first and the aggregates after them, so the median is what
  // remains. Failed runs leave no entry.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
        times_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // The names must match the benchmark functions exactly, since they are looked up as text. A
    // pair is left out when either side has no time, for example because a filter excluded it. A
    // real time of 30 ms against 20 ms prints as 1.50.
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_WriteMetadataFiles", "BM_PrettyAndAtomicWriteTwoFiles"},
        {"BM_WriteMetadataFiles", "BM_PrettyAndAtomicWriteOneFile"},
        {"BM_SaveCursorImages", "BM_EncodeAndAtomicWriteCursors"},
    };
    for (const auto& [ours, base] : pairs) {
      auto a = times_.find(ours);
      auto b = times_.find(base);
      if (a == times_.end() || b == times_.end()) continue;
      std::printf("%s / %s: real %.2f, cpu %.2f\n", ours, base, a->second.first / b->second.first,
                  a->second.second / b->second.second);
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> times_;
};

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv, so whatever is left is unknown and ends
  // the program with 1 before anything runs.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
