// The recent projects' pictures: each package's QuickLook/Preview.png,
// read, decoded and scaled on loader threads and made a texture on the UI
// thread when it arrives; a folder whose preview is being rewritten is
// loaded again once the writer is done. Also the user templates' pictures,
// read on the UI thread once each.
//
// Threads: the cache lives on the UI thread and owns its loaders
// ("cw-thumbs"); they check the cache's stop request between folders and
// are joined when the cache goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "cw/core/channel.hpp"
#include "cw/image/image.hpp"
#include "cw/ui/context.hpp"

namespace cw::studio {

// Previews larger than this many pixels (4096 x 4096) are refused from their
// header, before any pixel memory is taken.
inline constexpr std::uint64_t kMaxPreviewPixels = std::uint64_t{4096} * 4096;
inline constexpr std::uint32_t kThumbWidth = 352;
inline constexpr std::uint32_t kThumbHeight = 220;

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
// w x h scaled to fit inside box_w x box_h, aspect kept: each side rounded
// (halves away from zero), at least 1. Smaller images are enlarged.
PixelSize fit_inside(std::uint32_t w, std::uint32_t h, std::uint32_t box_w, std::uint32_t box_h);

// The picture at `path` (a regular file, links not followed, at most
// kMaxPreviewPixels) scaled to fit inside box_w x box_h.
image::Result<image::Image> load_fitted_preview(const std::filesystem::path& path, std::uint32_t box_w,
                                                std::uint32_t box_h);

// <folder>/QuickLook/Preview.png.
std::filesystem::path package_preview_path(const std::filesystem::path& folder);

// A texture with its size in pixels.
struct SizedTexture {
  ui::TextureId id = 0;
  float width = 0;
  float height = 0;
};

struct LoadedThumbnail {
  std::filesystem::path folder;
  image::Image image;  // straight RGBA
};

class ThumbnailCache {
 public:
  explicit ThumbnailCache(ui::TextureManager* manager);
  // Stops and joins the loaders, then frees the textures.
  ~ThumbnailCache();
  ThumbnailCache(const ThumbnailCache&) = delete;
  ThumbnailCache& operator=(const ThumbnailCache&) = delete;

  // Folders whose preview was being written when last looked at.
  std::vector<std::filesystem::path> waiting;
  // The newest picture of each folder.
  std::map<std::filesystem::path, SizedTexture> textures;

  [[nodiscard]] unsigned in_flight() const { return in_flight_->load(); }
  [[nodiscard]] const SizedTexture* texture(const std::filesystem::path& folder) const;
  [[nodiscard]] bool is_waiting(const std::filesystem::path& folder) const;

 private:
  friend void spawn_thumbnail_loader(ThumbnailCache& cache, std::vector<std::filesystem::path> folders);
  friend void update_thumbnails(std::unique_ptr<ThumbnailCache>& cache,
                                const std::vector<std::filesystem::path>& recent, ui::Context& ctx);
  ui::TextureManager* manager_;
  std::pair<Sender<LoadedThumbnail>, Receiver<LoadedThumbnail>> channel_ = make_channel<LoadedThumbnail>();
  std::shared_ptr<std::atomic<unsigned>> in_flight_ = std::make_shared<std::atomic<unsigned>>(0);
  std::vector<std::jthread> loaders_;  // last member: joined first
};

// The user templates' pictures by folder; none: unreadable, not tried
// again. Frees its textures when it goes.
class TemplateTextures {
 public:
  explicit TemplateTextures(ui::TextureManager* manager) : manager_(manager) {}
  ~TemplateTextures();
  TemplateTextures(const TemplateTextures&) = delete;
  TemplateTextures& operator=(const TemplateTextures&) = delete;
  // The folder's picture, loaded at first sight.
  std::optional<SizedTexture> get(ui::Context& ctx, const std::filesystem::path& folder,
                                  const std::filesystem::path& preview, std::string_view name);
  [[nodiscard]] std::size_t size() const { return map_.size(); }

 private:
  ui::TextureManager* manager_;
  std::map<std::filesystem::path, std::optional<SizedTexture>> map_;
};

// Starts a loader over `folders`; a thread that cannot start loads nothing.
void spawn_thumbnail_loader(ThumbnailCache& cache, std::vector<std::filesystem::path> folders);

// A loader's body: one message per folder whose preview loads, in order;
// it stops at a stop request or when the receiver has gone.
void load_recent_thumbnails(Sender<LoadedThumbnail> tx, const std::vector<std::filesystem::path>& folders,
                            std::atomic<unsigned>& in_flight, const std::stop_token& stop);

// Once per start-screen frame: makes the cache on the first (loading the
// existing folders of `recent`), reloads folders whose writer finished,
// takes arrived pictures into textures (freeing the ones they replace) and
// asks for a frame in 50 ms while loaders run or previews are written.
void update_thumbnails(std::unique_ptr<ThumbnailCache>& cache,
                       const std::vector<std::filesystem::path>& recent, ui::Context& ctx);

}  // namespace cw::studio
