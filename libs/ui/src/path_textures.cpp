/*
 * Turns image files into textures no larger than a given side, decoding on worker threads.
 * path_texture is meant to be called in each frame that draws the picture: a first call starts a
 * worker, later ones poll for its result, and the call that finds it uploads the texture. Path and
 * largest side together form the key. Entries not asked for in the previous frame are dropped at
 * the next sweep.
 */
#include "cw/ui/path_textures.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cw/core/threads.hpp"
#include "cw/image/image.hpp"
#include "cw/ui/textures.hpp"

namespace cw::ui {

namespace {

constexpr std::string_view cache_key = "ui\x1fpath-textures";
// Decodes at once; more wait their turn.
constexpr std::size_t max_loads = 4;

struct Load {
  std::mutex mutex;
  std::optional<image::Result<image::Image>> result;  // guarded
};

// An entry with a load but neither texture nor failed is still under way. Erasing one joins its
// thread, so it can wait for a decode to end.
struct Entry {
  std::shared_ptr<Load> load;
  std::jthread thread;
  std::optional<PathTexture> texture;
  bool failed = false;
  std::uint64_t drawn_at = 0;
};

struct Cache {
  std::map<std::pair<std::filesystem::path, std::uint32_t>, Entry> entries;
  std::uint64_t swept_at = 0;
  // Kept for the destructor, which frees the textures through it, so the manager must outlive the
  // cache.
  TextureManager* manager = nullptr;

  ~Cache() {
    if (manager == nullptr) return;
    for (auto& [key, entry] : entries)
      if (entry.texture) manager->free(entry.texture->id);
  }
};

image::Result<image::Image> decode_scaled(const std::filesystem::path& path, std::uint32_t max_side) {
  auto decoded = image::decode_image_file(path, Links::NoFollow);
  if (!decoded) return decoded;
  const std::uint32_t w = decoded->width, h = decoded->height;
  if (w <= max_side && h <= max_side) return decoded;
  const double scale = static_cast<double>(max_side) / std::max(w, h);
  const auto fit = [&](std::uint32_t side) {
    // 4000x3000 with max_side 256 becomes 256x192. The lower bound of 1 keeps a thin picture from
    // losing a side: the height of 10000x10 would round to 0.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(side * scale)));
  };
  return image::resize_triangle(*decoded, fit(w), fit(h));
}

Cache& cache_of(Context& ctx) {
  auto* held = ctx.memory_get<std::shared_ptr<Cache>>(cache_key);
  if (held == nullptr) held = &ctx.memory_put(cache_key, std::make_shared<Cache>());
  return **held;
}

// Frees what the previous frame did not draw; once per frame.
void sweep(Context& ctx, Cache& cache) {
  const std::uint64_t frame = ctx.frame_number();
  if (cache.swept_at == frame) return;
  cache.swept_at = frame;
  for (auto it = cache.entries.begin(); it != cache.entries.end();) {
    // An entry drawn in frame 10 passes the sweep of frame 11 and goes in that of frame 12.
    if (it->second.drawn_at + 1 >= frame) {
      ++it;
      continue;
    }
    if (it->second.texture && cache.manager) cache.manager->free(it->second.texture->id);
    it = cache.entries.erase(it);  // a load under way is asked to stop and joined
  }
}

}  // namespace

std::optional<PathTexture> path_texture(Context& ctx, const std::filesystem::path& path,
                                        std::uint32_t max_side) {
  Cache& cache = cache_of(ctx);
  if (ctx.textures() == nullptr) return std::nullopt;
  cache.manager = ctx.textures();
  sweep(ctx, cache);
  Entry& entry = cache.entries[{path, max_side}];
  // Set before the early returns, so that entries still waiting or loading are not swept.
  entry.drawn_at = ctx.frame_number();
  if (entry.texture || entry.failed) return entry.texture;
  if (!entry.load) {
    const auto running = std::ranges::count_if(cache.entries, [](const auto& kv) {
      return kv.second.load && !kv.second.texture && !kv.second.failed;
    });
    if (static_cast<std::size_t>(running) >= max_loads) {
      ctx.request_repaint();
      return std::nullopt;
    }
    entry.load = std::make_shared<Load>();
    // Captures copies and its own share of the load, not the entry. The decode runs outside the
    // lock, so polling does not wait for it.
    auto started = start_thread("thumb", [load = entry.load, path, max_side] {
      auto result = decode_scaled(path, max_side);
      std::lock_guard lock(load->mutex);
      load->result = std::move(result);
    });
    if (!started) {
      entry.failed = true;
      return std::nullopt;
    }
    entry.thread = std::move(*started);
  }
  std::optional<image::Result<image::Image>> result;
  {
    std::lock_guard lock(entry.load->mutex);
    // The moved-from value is not read again: below, the entry either gets its texture or is
    // marked failed, and both end the polling.
    result = std::move(entry.load->result);
  }
  if (!result) {
    ctx.request_repaint();
    return std::nullopt;
  }
  entry.thread = {};
  if (!*result) {
    entry.failed = true;
    return std::nullopt;
  }
  const image::Image& img = **result;
  if (auto id = upload_image(ctx, path.string(), img)) {
    entry.texture = PathTexture{*id, img.width, img.height};
  } else {
    entry.failed = true;
  }
  return entry.texture;
}

// Counts waiting, loading and failed entries too, not just finished textures.
std::size_t path_textures_held(Context& ctx) {
  return cache_of(ctx).entries.size();
}

}  // namespace cw::ui
