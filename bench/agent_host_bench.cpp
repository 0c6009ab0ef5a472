// The assistant's tool host against the bare work it wraps, in the same run:
//   - building the host over 60 wallpapers, 40 music assets, 20 presets and
//     100 favourites, against the bare listings and the library read;
//   - a 1600 x 900 SVG card drawn into a PNG, against a bare librsvg render
//     and encode_png;
//   - the motion of a 60 s 1080p recording, against a bare ffmpeg run of the
//     same grey chain read to its end;
//   - eight frames, against eight runs of the grab command line.
#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "assistant/host/recording_reads.hpp"
#include "assistant/host/services_host.hpp"
#include "assistant/host/svg.hpp"
#include "cw/core/files.hpp"
#include "cw/core/process.hpp"
#include "cw/image/image.hpp"
#include "cw/media/ffmpeg.hpp"
#include "cw/project/presets.hpp"
#include "cw/session/assets.hpp"
#include "cw/session/session.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cw;

// Times four services of the assistant's host, each followed by a benchmark that does the
// underlying work by hand. Their inputs are a folder tree of tiny files, an SVG text and a
// generated video, each built once on first use and shared by both sides of a pair. What is
// written to disk goes under the temporary folder made here. No ratio is computed: the pairs are
// registered next to each other, so their times can be compared in the output.
fs::path bench_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "agent-host-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a mutable string, and
    // pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

// The parent folders come first, since an ofstream does not create them. The single byte makes the
// file exist; it is no real image or sound.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// The favourites as the library gives them; the source is otherwise the
// build's stand-in (the bench reads, it does not download).
struct LibrarySource final : services::UnavailableMusicSource {
  services::Library library;
  // Returns by value, so each call copies all the favourites.
  services::Library load_library() const override { return library; }
};

struct HostFixture {
  session::ProjectSession session;
  std::shared_ptr<LibrarySource> music = std::make_shared<LibrarySource>();
  HostFixture() {
    const fs::path root = bench_dir() / "host";
    // The remainder spreads the files evenly: 60 wallpapers over six folders and, below, 40 tracks
    // over four, ten in each. Set0 gets w0, w6 and so on up to w54.
    for (int i = 0; i < 60; ++i)
      touch(root / "assets" / "backgrounds" / fmt::format("Set{}", i % 6) / fmt::format("w{}.jpg", i));
    for (int i = 0; i < 40; ++i)
      touch(root / "assets" / "background-audio" / fmt::format("Mood{}", i % 4) /
            fmt::format("t{}-a1b2c3d.mp3", i));
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    fs::create_directories(root / "Project.cwproj" / "assets");
    // HOME now points into the bench folder and XDG_DOCUMENTS_DIR is unset, so a presets path
    // derived from them stays out of the user's own documents. The change holds for the whole
    // process from here on.
    for (int i = 0; i < 20; ++i)
      (void)project::save_preset(*project::presets_dir(), project::Config{}, root / "Project.cwproj",
                                 fmt::format("Look {}", i));
    for (int i = 0; i < 100; ++i) {
      services::MusicTrack t;
      t.id = fmt::format("j{}", i);
      t.name = fmt::format("Track {}", i);
      t.license_url = "https://creativecommons.org/licenses/by/4.0/";
      music->library.favorites.push_back(std::move(t));
    }
    // The package is filled in memory, with one empty scene; no project file is written or loaded.
    session.package.folder = root / "Project.cwproj";
    session.package.project.scenes.emplace_back();
    session.asset_roots = session::AssetRoots{{root / "assets"}, nullptr};
  }
};

HostFixture& host_fixture() {
  static HostFixture f;
  return f;
}

void BM_HostConstruction(benchmark::State& state) {
  HostFixture& f = host_fixture();
  for (auto _ : state) {
    // Made anew each time because create takes the inputs by move. Only the shared pointer to the
    // music source is copied here, not the library.
    studio::HostInputs in;
    in.services.music = f.music;
    benchmark::DoNotOptimize(studio::ServicesHost::create(f.session, std::move(in)));
  }
}
BENCHMARK(BM_HostConstruction)->Unit(benchmark::kMillisecond);

// The fixture has to exist first here too, as it sets HOME and writes the presets and assets that
// these calls list. It creates no LUT files.
void BM_HostConstructionBareReads(benchmark::State& state) {
  HostFixture& f = host_fixture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(project::list_presets(*project::presets_dir()));
    benchmark::DoNotOptimize(session::list_backgrounds(f.session.asset_roots));
    benchmark::DoNotOptimize(session::list_background_audio(f.session.asset_roots));
    benchmark::DoNotOptimize(session::list_luts(f.session.asset_roots));
    benchmark::DoNotOptimize(f.music->load_library());
  }
}
BENCHMARK(BM_HostConstructionBareReads)->Unit(benchmark::kMillisecond);

const std::string& card_svg() {
  static const std::string svg = [] {
    std::string body;
    // Rows are 130 apart and 100 high, with the text baseline 65 below each row's top. The sixth
    // starts at 80 + 5 * 130 = 730 and ends at 830, inside the height of 900.
    for (int i = 0; i < 6; ++i)
      body += fmt::format(
          R"(<rect x="80" y="{}" width="1440" height="100" rx="20" fill="#223344"/>)"
          R"(<text x="120" y="{}" font-size="48" font-family="Inter" fill="#fff">Step {}: a line of the card</text>)",
          80 + i * 130, 145 + i * 130, i + 1);
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="1600" height="900">)"
                       R"(<rect width="1600" height="900" fill="#0b1020"/>{}</svg>)",
                       body);
  }();
  return svg;
}

void BM_SvgCard(benchmark::State& state) {
  for (auto _ : state) {
    // 1600 is the card's own width, so this draws at the same size as the bare render below.
    auto png = studio::render_svg_png(card_svg(), 1600);
    if (!png) state.SkipWithError(png.error().c_str());
    benchmark::DoNotOptimize(png);
  }
}
BENCHMARK(BM_SvgCard)->Unit(benchmark::kMillisecond);

void BM_SvgCardBareLibrsvg(benchmark::State& state) {
  const std::string& svg = card_svg();
  for (auto _ : state) {
    GError* error = nullptr;
    RsvgHandle* h =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1600, 900);
    cairo_t* cr = cairo_create(s);
    const RsvgRectangle viewport{0, 0, 1600, 900};
    rsvg_handle_render_document(h, cr, &viewport, &error);
    cairo_destroy(cr);
    // Cairo may still hold pending drawing; the flush must come before the pixels are read
    // directly.
    cairo_surface_flush(s);
    const auto* data = cairo_image_surface_get_data(s);
    // One block copy is enough because an ARGB32 row of 1600 pixels takes exactly 6,400 bytes,
    // with no padding between rows. The copy also makes the pixels independent of the surface.
    std::vector<std::uint8_t> rgba(data, data + std::size_t{1600} * 900 * 4);
    benchmark::DoNotOptimize(image::encode_png({1600, 900, rgba}));
    cairo_surface_destroy(s);
    g_object_unref(h);
  }
}
BENCHMARK(BM_SvgCardBareLibrsvg)->Unit(benchmark::kMillisecond);

const fs::path& recording() {
  static const fs::path file = [] {
    const fs::path f = bench_dir() / "screen-1080p.mp4";
    // A test pattern of 60 s at 30 frames a second gives 1,800 frames. The file is needed by every
    // motion and frame benchmark, so a failed encode ends the run.
    Command c(*media::ffmpeg_path(),
              {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=60", "-c:v", "libx264",
               "-preset", "ultrafast", "-pix_fmt", "yuv420p", f.string()});
    if (!run_status(c)) std::abort();
    return f;
  }();
  return file;
}

void BM_Motion(benchmark::State& state) {
  // Calling recording() here, before the loop, keeps the encoding of the video out of the timing.
  const studio::ScreenMedia screen{recording(), {}, {1920, 1080}};
  for (auto _ : state) {
    // A fresh copy's name each time: the cache would answer the same file.
    state.PauseTiming();
    const fs::path copy = bench_dir() / fmt::format("m-{}.mp4", state.iterations());
    fs::copy_file(recording(), copy, fs::copy_options::overwrite_existing);
    state.ResumeTiming();
    auto spans = studio::recording_motion({copy, {}, screen.size}, {});
    if (!spans) state.SkipWithError(spans.error().c_str());
    benchmark::DoNotOptimize(spans);
  }
}
BENCHMARK(BM_Motion)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MotionBareFfmpeg(benchmark::State& state) {
  for (auto _ : state) {
    // Two frames a second over 60 s are about 120 grey frames of 640 x 360, one byte a pixel: some
    // 27.6 MB, all captured in memory from standard output.
    Command c(*media::ffmpeg_path(), {"-v", "error", "-nostdin", "-i", recording().string(), "-vf",
                                      "fps=2,scale=640:360,format=gray", "-f", "rawvideo", "-"});
    auto out = run_capture(c);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MotionBareFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3);

// In milliseconds, in rising order and all within the 60 s video; both frame benchmarks use the
// same list.
const std::vector<double> kTimes{1000, 8000, 15000, 22000, 30000, 37000, 44000, 51000};

void BM_FrameAt(benchmark::State& state) {
  const studio::ScreenMedia screen{recording(), {}, {1920, 1080}};
  for (auto _ : state) {
    // All eight times go in with one call, whereas the benchmark below starts a process for each
    // time.
    auto frames = studio::grab_frames(screen, kTimes, {});
    if (!frames) state.SkipWithError(frames.error().c_str());
    benchmark::DoNotOptimize(frames);
  }
}
BENCHMARK(BM_FrameAt)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FrameAtGrabCommandLines(benchmark::State& state) {
  for (auto _ : state) {
    for (double t : kTimes) {
      // Placed before -i, -ss seeks in the input instead of decoding from the start, and it takes
      // seconds: 8000 becomes 8.000. The scale keeps the aspect and an even height, so 1920 x 1080
      // comes out as 768 x 432.
      Command c(*media::ffmpeg_path(), {"-v", "error", "-nostdin", "-ss", fmt::format("{:.3f}", t / 1000),
                                        "-i", recording().string(), "-frames:v", "1", "-vf", "scale=768:-2",
                                        "-q:v", "5", "-f", "image2", "-c:v", "mjpeg", "pipe:1"});
      benchmark::DoNotOptimize(run_capture(c));
    }
  }
}
BENCHMARK(BM_FrameAtGrabCommandLines)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
BENCHMARK_MAIN();
