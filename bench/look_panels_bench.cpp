// The General section's look panel per frame, in two of its kinds: the
// wallpaper chooser over 60 wallpapers in 12 categories (listed every frame
// as the panel does, the session keeping the listing while its folders are
// unchanged) and the stock-photo picker with 90 results. Each is measured
// against a bare frame of the same window that paints the same thumbnails
// and the same texts as plain labels: whole frames in a real window (render
// and swap included; run under scripts/test-services), 2,000 of each kind
// interleaved after the thumbnails have loaded, and the same frames
// headless.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/image/image.hpp"
#include "cw/services/photo_source.hpp"
#include "cw/session/assets.hpp"
#include "cw/session/session.hpp"
#include "cw/studio/panels.hpp"
#include "cw/ui/painter.hpp"
#include "cw/ui/path_textures.hpp"
#include "cw/ui/textures.hpp"
#include "cw/ui/ui.hpp"
#include "editor/editor.hpp"
#include "null_textures.hpp"
#include "sidebar/panel_tiles.hpp"
#include "sidebar/photo_search.hpp"
#include "sidebar_shapes.hpp"
#include "window_frames.hpp"

namespace {

using namespace cw;
namespace fs = std::filesystem;

constexpr ui::Vec2 window_size{430, 900};

// A folder removed with the bench.
struct TempDir {
  fs::path dir;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "cw-sidebar-look-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// A PNG of `w` × `h` in a colour picked by `seed`, with a diagonal ramp so
// that it compresses like a picture rather than one flat colour.
void write_picture(const fs::path& path, std::uint32_t w, std::uint32_t h, int seed) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<std::uint8_t>((seed * 37 + x) & 0xff);
      p[1] = static_cast<std::uint8_t>((seed * 91 + y) & 0xff);
      p[2] = static_cast<std::uint8_t>((seed * 53 + x + y) & 0xff);
      p[3] = 255;
    }
  auto png = image::encode_png({w, h, rgba});
  if (!png) std::abort();
  fs::create_directories(path.parent_path());
  if (!write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size())))
    std::abort();
}

// An editor over a session holding only a one-clip project, with the
// package's assets in `dir`.
std::unique_ptr<studio::Editor> editor_in(const fs::path& dir, std::string kind) {
  auto e = std::make_unique<studio::Editor>();
  e->folder = dir / "package";
  e->session = bench::session_of(bench::one_clip_scene(30000), 30000);
  session::ProjectSession& session = *e->session;
  session.asset_roots.roots = {dir / "assets"};
  session.package.project.config.styles.background.type = std::move(kind);
  e->section = studio::SidebarSection::general;
  return e;
}

// What one frame of the panel paints: its texts, how many images and the
// side of the first.
struct Painted {
  std::vector<bench::Label> texts;
  std::size_t images = 0;
  float side = 0;
};

void in_scroll(ui::Ui& root, ui::FunctionRef<void(ui::Ui&)> body) {
  bench::in_scroll(root, "sidebar-section", body);
}

// Frames of the panel headless until its thumbnails have loaded; then the
// last frame's texts and images.
Painted painted(studio::Editor& e, std::size_t want_images) {
  ui::Context ctx;
  bench::NullTextures textures;
  ctx.set_texture_manager(&textures);
  ui::apply_palette(ctx);
  ui::ShapeLog log;
  ui::FrameInput input;
  input.screen_size = window_size;
  Painted out;
  for (int i = 0; i < 20000 && out.images < want_images; ++i) {
    log.shapes.clear();
    ctx.set_shape_log(&log);
    input.time += 1.0 / 60;
    ctx.run_frame(input,
                  [&](ui::Ui& root) { in_scroll(root, [&](ui::Ui& b) { studio::background_panel(e, b); }); });
    out = {};
    for (const ui::Shape& s : log.shapes) {
      bench::add_text(out.texts, s);
      if (s.kind != ui::ShapeKind::Image) continue;
      if (out.images++ == 0) out.side = s.points[1].x - s.points[0].x;
    }
  }
  ctx.set_shape_log(nullptr);
  return out;
}

// The bare frame: the same thumbnails as rounded image quads in rows of
// `per_row` with the grids' spacing, and the same texts as labels.
void tiles_and_labels(ui::Ui& root, const std::vector<fs::path>& tiles, std::size_t per_row, float side,
                      const std::vector<bench::Label>& texts) {
  in_scroll(root, [&](ui::Ui& body) {
    bench::paint_labels(body, texts);
    studio::tile_grid(body, tiles.size(), per_row, [&](ui::Ui& cell, std::size_t i) {
      const ui::Response r = cell.allocate_exact_size({side, side}, ui::Sense::Click);
      if (auto t = ui::path_texture(cell.ctx(), tiles[i], 256))
        cell.painter().image_uv(t->id, r.rect, studio::centred_square_uv(t->width, t->height), 9);
    });
  });
}

// `listing`, when given, is a further bare kind that also lists the
// wallpapers as the panel does each frame: the listing's share.
void run(benchmark::State& state, studio::Editor& e, const std::vector<fs::path>& tiles, std::size_t per_row,
         const std::function<void()>& listing = {}) {
  const Painted shown = painted(e, tiles.size());
  state.counters["texts"] = static_cast<double>(shown.texts.size());
  state.counters["thumbnails"] = static_cast<double>(shown.images);
  if (shown.images < tiles.size()) {
    state.SkipWithError("the thumbnails did not load");
    return;
  }
  bench::FrameRun r;
  r.size = window_size;
  r.warmup = 400;  // the thumbnails load in the window's context too
  r.setup = [](ui::Context& ctx) {
    ui::apply_palette(ctx);
    // Headless contexts get a manager that keeps nothing; the window has its own.
    if (ctx.textures() == nullptr) {
      static bench::NullTextures headless;
      ctx.set_texture_manager(&headless);
    }
  };
  std::vector<bench::FrameKind> kinds{
      {"bare", [&](ui::Ui& root) { tiles_and_labels(root, tiles, per_row, shown.side, shown.texts); }},
      {"panel", [&](ui::Ui& root) { in_scroll(root, [&](ui::Ui& b) { studio::background_panel(e, b); }); }}};
  if (listing)
    kinds.push_back({"bare_listing", [&](ui::Ui& root) {
                       listing();
                       tiles_and_labels(root, tiles, per_row, shown.side, shown.texts);
                     }});
  for (auto _ : state) bench::bench_frames(state, r, kinds);
}

// 60 wallpapers, 5 in each of 12 categories; the chooser shows the first
// category's five.
void BM_WallpaperKind(benchmark::State& state) {
  TempDir temp;
  std::vector<fs::path> shown;
  for (int c = 0; c < 12; ++c)
    for (int i = 0; i < 5; ++i) {
      const fs::path file = temp.dir / "assets" / "backgrounds" / ("Category" + std::to_string(10 + c)) /
                            ("wall-" + std::to_string(i) + ".png");
      write_picture(file, 640, 360, c * 5 + i);
      if (c == 0) shown.push_back(file);
    }
  auto e = editor_in(temp.dir, "system");
  if (session::list_backgrounds(e->session->asset_roots).size() != 60) std::abort();
  run(state, *e, shown, 6,
      [&] { benchmark::DoNotOptimize(session::list_backgrounds(e->session->asset_roots)); });
}
BENCHMARK(BM_WallpaperKind)->Iterations(1)->Unit(benchmark::kMillisecond);

// 90 results with their thumbnails on disk, three to a row.
void BM_PhotoPicker(benchmark::State& state) {
  TempDir temp;
  auto e = editor_in(temp.dir, "unsplash");
  auto search = std::make_shared<studio::PhotoSearch>(services::unavailable_photo_source());
  search->search_started = true;  // the results are there: no search runs
  search->loaded_page = 3;
  search->total_pages = 3;
  std::vector<fs::path> tiles;
  for (int i = 0; i < 90; ++i) {
    services::Photo p;
    p.id = "photo" + std::to_string(i);
    p.author = "Author " + std::to_string(i);
    const fs::path thumb = temp.dir / "thumbs" / (p.id + ".png");
    write_picture(thumb, 400, 266, i);
    search->thumbnails[p.id] = thumb;
    search->results.push_back(std::move(p));
    tiles.push_back(thumb);
  }
  e->photos = search;
  run(state, *e, tiles, 3);
}
BENCHMARK(BM_PhotoPicker)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
