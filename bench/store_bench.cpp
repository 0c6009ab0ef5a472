// Loading and saving a large package against the bare JSON work on the same
// bytes: load against parsing project.json, save against pretty-writing its
// value to a file with one fsync, and the save's texts (made on the editor's
// thread) against the bare pretty text. The package: about 5 MB of project.json
// (2,000 slices, 5,000 zooms, 5,000 overlay clips) and 200 data entries.
//
// Times are real (wall-clock) times: a save waits for the disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "cw/core/json.hpp"
#include "cw/project/files.hpp"
#include "cw/project/ids.hpp"
#include "cw/project/store.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cw::project;

ProjectPackage make_package(const fs::path& folder) {
  ProjectPackage package;
  package.folder = folder;
  package.meta = PackageMeta::make_default();
  Project& p = package.project;
  p.version = "4.0.0";
  p.id = new_id();
  p.name = "Benchmark";
  p.created_at = cw::UtcTime::now();
  p.updated_at = p.created_at;
  Scene scene = new_recording_scene("Recording 1", 0);
  for (int i = 0; i < 2000; ++i) {
    Slice slice;
    slice.id = new_id();
    slice.source_start_ms = i * 1000.0;
    slice.source_end_ms = i * 1000.0 + 750.25;
    slice.time_scale = i % 3 ? 1.0 : 0.5;
    scene.slices.push_back(slice);
  }
  for (int i = 0; i < 5000; ++i) scene.zooms.push_back(new_zoom(i * 400.0, i * 400.0 + 350, 2.25));
  Track track;
  track.id = new_id();
  track.role = "overlay";
  MediaItem image;
  image.id = new_id();
  image.kind = MediaKind::Image;
  for (int i = 0; i < 5000; ++i)
    track.clips.push_back(i % 5 ? new_overlay_clip(image, i * 400.0, 300)
                                : new_title_clip(i * 400.0, 300, "Title " + std::to_string(i)));
  (void)scene.set_tracks({track});  // a new scene holds no list to keep
  p.scenes.push_back(std::move(scene));
  for (int i = 0; i < 200; ++i) {
    cw::json::Array values;
    for (int k = 0; k < 40; ++k) values.emplace_back(i * 0.5 + k);
    p.data.push_back("entry-" + std::to_string(i),
                     cw::json::Value(cw::json::Object{{"name", cw::json::Value("entry")},
                                                      {"values", cw::json::Value(std::move(values))}}));
  }
  return package;
}

struct Fixture {
  fs::path dir;
  ProjectPackage package;
  std::string project_text;  // project.json as saved
  cw::json::Value document;  // its parsed value

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "cw-store-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    fs::create_directories(dir / "Bench.clipwright");
    package = make_package(dir / "Bench.clipwright");
    if (!save_project(package)) std::abort();
    project_text = *read_file(package.folder / "project.json");
    document = *cw::json::parse(project_text);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_BareParse(benchmark::State& state) {
  const auto& text = fixture().project_text;
  for (auto _ : state) {
    auto v = cw::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
}

void BM_Load(benchmark::State& state) {
  const auto& folder = fixture().package.folder;
  for (auto _ : state) {
    auto p = load_project_folder(folder);
    if (!p) state.SkipWithError(to_string(p.error()).c_str());
    benchmark::DoNotOptimize(p);
  }
}

void BM_BareWriteFsync(benchmark::State& state) {
  auto path = fixture().dir / "bare.json";
  const auto& document = fixture().document;
  for (auto _ : state) {
    std::string text = cw::json::to_pretty(document);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd) != 0)
      state.SkipWithError("bare write failed");
    ::close(fd);
  }
}

// The pretty text alone, the baseline of a save's texts.
void BM_BarePretty(benchmark::State& state) {
  const auto& document = fixture().document;
  for (auto _ : state) {
    std::string text = cw::json::to_pretty(document);
    benchmark::DoNotOptimize(text);
  }
}

// The editor's autosave: the document changed, the data entries did not.
void BM_Save(benchmark::State& state) {
  const auto& package = fixture().package;
  for (auto _ : state)
    if (auto ok = save_project(package); !ok) state.SkipWithError(to_string(ok.error()).c_str());
}

// The autosave's work on the editor's thread: the texts made and checked,
// no disk.
void BM_PrepareSave(benchmark::State& state) {
  const auto& package = fixture().package;
  const std::size_t room = project_text_room(package.folder);
  for (auto _ : state) {
    auto prepared = prepare_project_save(package, project_save_time(), room);
    if (!prepared) state.SkipWithError(to_string(prepared.error()).c_str());
    benchmark::DoNotOptimize(prepared);
  }
}

// Every data entry changed too: 200 more files to replace.
void BM_SaveAllDataChanged(benchmark::State& state) {
  ProjectPackage package = fixture().package;
  double n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    n += 1;
    for (auto& [key, value] : package.project.data) value.as_object().insert("n", cw::json::Value(n));
    state.ResumeTiming();
    if (auto ok = save_project(package); !ok) state.SkipWithError(to_string(ok.error()).c_str());
  }
}

BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareWriteFsync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarePretty)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrepareSave)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveAllDataChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console table, then the ratios of real times.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("project.json: %.1f MB, %zu data entries\n",
                static_cast<double>(fixture().project_text.size()) / 1e6,
                fixture().package.project.data.size());
    ratio("load / bare parse (target <= 1.6)", "BM_Load", "BM_BareParse");
    ratio("save / bare pretty write + fsync (target <= 1.6)", "BM_Save", "BM_BareWriteFsync");
    ratio("save's texts made and checked / bare pretty text", "BM_PrepareSave", "BM_BarePretty");
    ratio("save with every data entry changed / bare pretty write + fsync", "BM_SaveAllDataChanged",
          "BM_BareWriteFsync");
  }

 private:
  void ratio(const char* label, const std::string& a, const std::string& b) {
    if (times_.count(a) && times_.count(b) && times_[b] > 0)
      std::printf("%s: %.2f\n", label, times_[a] / times_[b]);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
