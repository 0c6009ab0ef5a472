// The audio section's cost per frame in its two heaviest views, each
// against a bare frame of the same window painting the same texts as plain
// labels: the Jamendo view with 200 result rows and their covers, and the
// Library tab with 40 built-in tracks in 6 open folders. Whole frames in a
// real window (render and swap included; run under scripts/test-services),
// 2,000 of each kind interleaved, and the same frames headless.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/studio/panels.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "sidebar/sound/music_panel.hpp"
#include "sidebar_shapes.hpp"

namespace {

using namespace cw;
namespace fs = std::filesystem;

constexpr ui::Vec2 window_size{430, 900};

// A temporary folder with the covers and the built-in tracks.
struct Files {
  fs::path root = fs::temp_directory_path() / ("cw-sidebar-sound-" + std::to_string(::getpid()));
  fs::path cover = root / "covers" / "cover.jpg";
  Files() {
    fs::create_directories(cover.parent_path());
    auto made = run_capture(
        Command("/usr/bin/ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                    "color=c=0x3060a0:size=100x100", "-frames:v", "1", cover.string()}));
    if (!made || !made->status.success()) std::abort();
    const char* folders[] = {"ambient", "calm", "cinematic", "corporate", "happy", "upbeat"};
    for (int i = 0; i < 40; ++i) {
      // Every folder has a "theme": a current theme opens all six.
      const std::string file = i < 6 ? std::string("theme.mp3") : "track-" + std::to_string(i) + ".mp3";
      const fs::path track = root / "assets" / "background-audio" / folders[i % 6] / file;
      fs::create_directories(track.parent_path());
      std::ofstream(track) << "ID3";
    }
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// An editor over a session holding only the project: one 60-second clip.
struct Section {
  studio::Editor editor;
  explicit Section(const Files& files) {
    editor.session = bench::session_of(bench::one_clip_scene(60000), 60000);
    editor.session->asset_roots.roots = {files.root / "assets"};
    editor.section = studio::SidebarSection::audio;
    auto music = std::make_shared<studio::MusicPanelState>(services::unavailable_music_source());
    music->started = true;  // no search job: the rows are all there
    music->library_stamp = std::optional<cw::services::LibraryStamp>();
    editor.music = music;
  }
  void draw(ui::Ui& root) {
    bench::in_scroll(root, "sidebar-section", [&](ui::Ui& body) { studio::audio_panel(editor, body); });
  }
};

void run_against_labels(benchmark::State& state, Section& section) {
  const auto draw = [&](ui::Ui& root) { section.draw(root); };
  const std::vector<bench::Label> texts = bench::text_labels(bench::painted_shapes(window_size, draw));
  state.counters["texts"] = static_cast<double>(texts.size());
  bench::run_palette_frames(state, window_size, {bench::labels_kind(texts), {"section", draw}});
}

void BM_SearchViewFrames(benchmark::State& state) {
  Files files;
  Section section(files);
  studio::MusicPanelState& music = *section.editor.music;
  music.music_tab = studio::MusicTab::jamendo;
  for (int i = 0; i < 200; ++i) {
    services::MusicTrack t;
    t.id = std::to_string(1000 + i);
    t.name = "Track number " + std::to_string(i);
    t.artist = "Artist " + std::to_string(i % 17);
    t.duration = 60 + static_cast<std::uint32_t>(i);
    t.license_url = "https://creativecommons.org/licenses/by/4.0/";
    t.share_url = "https://www.jamendo.com/track/" + t.id;
    music.covers.insert_or_assign(t.id, files.cover);
    music.results.push_back(std::move(t));
  }
  music.loaded_page = 1;
  music.total_pages = 1;
  run_against_labels(state, section);
}
BENCHMARK(BM_SearchViewFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LibraryTabFrames(benchmark::State& state) {
  Files files;
  Section section(files);
  section.editor.music->music_tab = studio::MusicTab::library;
  section.editor.project().config.audio.background_audio_file_name = "ambient/theme.mp3";
  run_against_labels(state, section);
}
BENCHMARK(BM_LibraryTabFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
