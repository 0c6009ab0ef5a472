/*
 * Reads preview pictures, scales them to fit a box and turns them into UI textures, by two routes.
 * For recent projects, update_thumbnails starts loader threads that decode and send pictures
 * through the cache's channel, then drains that channel on the UI thread and uploads what came. An
 * atomic count shared with the loaders tells it whether to keep asking for frames. User templates
 * take the direct route: TemplateTextures decodes and uploads within one call and remembers the
 * result, failures included. Both owners free their textures through the manager.
 */
#include "start/thumbnails.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "cw/core/threads.hpp"
#include "cw/session/preview.hpp"
#include "cw/ui/textures.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

PixelSize fit_inside(std::uint32_t w, std::uint32_t h, std::uint32_t box_w, std::uint32_t box_h) {
  if (w == 0 || h == 0) return {1, 1};
  // The smaller ratio makes both sides fit: 1920 x 1080 in 352 x 220 takes min(0.183, 0.204) and
  // gives 352 x 198.
  const double r = std::min(static_cast<double>(box_w) / w, static_cast<double>(box_h) / h);
  const auto side = [r](std::uint32_t v) {
    // A very flat picture would round to nothing: 10000 x 1 in 352 x 220 scales its height to
    // 0.04, which is raised to 1.
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * r)));
  };
  return {side(w), side(h)};
}

image::Result<image::Image> load_fitted_preview(const fs::path& path, std::uint32_t box_w,
                                                std::uint32_t box_h) {
  auto decoded = image::decode_image_file(path, Links::NoFollow, {.max_pixels = kMaxPreviewPixels});
  if (!decoded) return decoded;
  const PixelSize size = fit_inside(decoded->width, decoded->height, box_w, box_h);
  if (size.width == decoded->width && size.height == decoded->height) return std::move(*decoded);
  // Shrinking averages the source pixels (quick for large pictures);
  // enlarging interpolates.
  return size.width <= decoded->width && size.height <= decoded->height
             ? image::resize_box(*decoded, size.width, size.height)
             : image::resize_triangle(*decoded, size.width, size.height);
}

fs::path package_preview_path(const fs::path& folder) {
  return folder / "QuickLook" / "Preview.png";
}

ThumbnailCache::ThumbnailCache(ui::TextureManager* manager) : manager_(manager) {}

ThumbnailCache::~ThumbnailCache() {
  // All loaders are asked to stop before any is joined, so they wind down side by side, each
  // finishing the folder it is on.
  for (auto& loader : loaders_) loader.request_stop();
  loaders_.clear();  // joins
  if (manager_ != nullptr)
    for (const auto& [folder, t] : textures) manager_->free(t.id);
}

const SizedTexture* ThumbnailCache::texture(const fs::path& folder) const {
  const auto it = textures.find(folder);
  return it == textures.end() ? nullptr : &it->second;
}

bool ThumbnailCache::is_waiting(const fs::path& folder) const {
  return std::ranges::find(waiting, folder) != waiting.end();
}

TemplateTextures::~TemplateTextures() {
  if (manager_ == nullptr) return;
  for (const auto& [folder, t] : map_)
    if (t) manager_->free(t->id);
}

std::optional<SizedTexture> TemplateTextures::get(ui::Context& ctx, const std::filesystem::path& folder,
                                                  const std::filesystem::path& preview,
                                                  std::string_view name) {
  if (const auto it = map_.find(folder); it != map_.end()) return it->second;
  std::optional<SizedTexture> out;
  if (const auto picture = load_fitted_preview(preview, 528, 330)) {
    if (const auto id = ui::upload_image(ctx, "user-template-" + std::string(name), *picture))
      out = SizedTexture{*id, static_cast<float>(picture->width), static_cast<float>(picture->height)};
  }
  // Stored even when empty, so an unreadable preview costs one attempt and not one per call.
  map_.emplace(folder, out);
  return out;
}

void load_recent_thumbnails(Sender<LoadedThumbnail> tx, const std::vector<fs::path>& folders,
                            std::atomic<unsigned>& in_flight, const std::stop_token& stop) {
  for (const auto& folder : folders) {
    if (stop.stop_requested()) break;
    auto picture = load_fitted_preview(package_preview_path(folder), kThumbWidth, kThumbHeight);
    if (!picture) continue;
    if (tx.send(LoadedThumbnail{folder, std::move(*picture)})) break;  // the receiver has gone
  }
  // Every way out of the loop is a break, so the count comes down here, after the last send.
  in_flight.fetch_sub(1);
}

void spawn_thumbnail_loader(ThumbnailCache& cache, std::vector<fs::path> folders) {
  // Loaders are kept until the cache goes: one at the start and one per
  // rewritten preview, so the list stays short.
  cache.in_flight_->fetch_add(1);
  // The count went up before the thread could run; a loader's decrement coming first would wrap
  // the unsigned value. The thread holds its own sender and a share of the counter.
  auto thread = start_thread("thumbs", [tx = cache.channel_.first, folders = std::move(folders),
                                        in_flight = cache.in_flight_](std::stop_token stop) mutable {
    load_recent_thumbnails(std::move(tx), folders, *in_flight, stop);
  });
  // Without a thread nothing else would lower the count, and update_thumbnails would go on asking
  // for frames.
  if (thread)
    cache.loaders_.push_back(std::move(*thread));
  else
    cache.in_flight_->fetch_sub(1);
}

void update_thumbnails(std::unique_ptr<ThumbnailCache>& cache, const std::vector<fs::path>& recent,
                       ui::Context& ctx) {
  if (!cache) {
    cache = std::make_unique<ThumbnailCache>(ctx.textures());
    std::vector<fs::path> folders;
    for (const auto& path : recent) {
      std::error_code ec;
      (void)fs::status(path, ec);
      if (!ec) folders.push_back(path);
    }
    for (const auto& f : folders)
      if (session::is_preview_pending(f)) cache->waiting.push_back(f);
    // The pending ones too: their earlier picture shows while the writer works.
    spawn_thumbnail_loader(*cache, std::move(folders));
  }
  std::vector<fs::path> reload;
  // The list is taken out first, so folders still pending can be pushed back onto it during the
  // walk.
  for (auto& f : std::exchange(cache->waiting, {})) {
    if (session::is_preview_pending(f))
      cache->waiting.push_back(std::move(f));
    else
      reload.push_back(std::move(f));
  }
  if (!reload.empty()) spawn_thumbnail_loader(*cache, std::move(reload));
  while (true) {
    auto got = cache->channel_.second.try_recv();
    auto* loaded = std::get_if<LoadedThumbnail>(&got);
    if (loaded == nullptr) break;
    const auto id = ui::upload_image(ctx, "thumb:" + loaded->folder.string(), loaded->image);
    // A failed upload leaves the folder's earlier texture, if it has one, in place.
    if (!id) continue;
    const SizedTexture t{*id, static_cast<float>(loaded->image.width),
                         static_cast<float>(loaded->image.height)};
    auto [it, fresh] = cache->textures.try_emplace(loaded->folder, t);
    // try_emplace leaves an existing entry alone, so its old id is still there to be freed before
    // the new one overwrites it.
    if (!fresh) {
      if (cache->manager_ != nullptr) cache->manager_->free(it->second.id);
      it->second = t;
    }
  }
  if (cache->in_flight() != 0 || !cache->waiting.empty()) ctx.request_repaint_after(0.05);
}

}  // namespace cw::studio
