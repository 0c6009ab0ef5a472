#include "cw/session/preview.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cw/core/file_trace.hpp"
#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/threads.hpp"
#include "cw/image/image.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/compose.hpp"

namespace cw::session {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t preview_height = 540;

// The background writers; joined by join_preview_writers() and at exit, and
// the finished ones whenever another starts.
struct Writers {
  struct Writer {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex;
  std::vector<Writer> running;
  ~Writers() { join(); }
  void join() {
    std::vector<Writer> taken;
    {
      std::lock_guard guard(mutex);
      taken.swap(running);
    }
    for (auto& writer : taken)
      if (writer.thread.joinable()) writer.thread.join();
  }
  // Under the mutex.
  void reap_finished() {
    std::erase_if(running, [](Writer& writer) {
      if (!writer.done->load()) return false;
      writer.thread.join();
      return true;
    });
  }
};

struct PendingRegistry {
  std::mutex mutex;
  std::map<fs::path, std::int64_t> counts;  // path order is component by component
};

// One lock per package folder, so that two writers of one folder never write
// or rename its picture at the same time.
struct FolderLocks {
  std::mutex mutex;
  std::map<fs::path, std::weak_ptr<std::mutex>> locks;
};

// What the writers use, made as one. The writers come last, so at exit they
// are joined before the rest goes; the logger and the file trace, statics of
// their own, are made while this is, so they go after it.
struct Shared {
  Shared() {
    (void)log::enabled(log::Level::Warn);
    (void)file_trace::recording();
  }
  PendingRegistry pending;
  FolderLocks folder_locks;
  Writers writers;
};

Shared& shared() {
  static Shared all;
  return all;
}

PendingRegistry& pending() {
  return shared().pending;
}

Writers& writers() {
  return shared().writers;
}

std::shared_ptr<std::mutex> folder_lock(const fs::path& folder) {
  FolderLocks& all = shared().folder_locks;
  std::lock_guard guard(all.mutex);
  auto& slot = all.locks[folder.lexically_normal()];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    slot = lock;
  }
  return lock;
}

std::unexpected<Error> fail(std::string text) {
  return std::unexpected(Error::package(std::move(text)));
}

// Writes `bytes` to `path` (a link there is refused), flushed to the disk.
FileResult<void> write_flushed(const fs::path& path, std::span<const std::uint8_t> bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return std::unexpected(sys_error("open", path));
  std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!write_all(fd.get(), view)) return std::unexpected(sys_error("write", path));
  if (::fdatasync(fd.get()) != 0) return std::unexpected(sys_error("fdatasync", path));
  if (int err = fd.close(); err != 0) return std::unexpected(sys_error("close", path, err));
  return {};
}

Result<void> store_picture(const fs::path& folder, const render::FrameImage& image,
                           image::PngCompression compression) {
  const fs::path quicklook = folder / "QuickLook";
  const fs::path final_path = quicklook / "Preview.png";
  const fs::path temporary = quicklook / "Preview.tmp.png";
  std::error_code ec;
  fs::create_directories(quicklook, ec);
  if (ec) return fail("creating " + quicklook.string() + ": " + ec.message());
  auto png = image::encode_png({image.width, image.height, image.pixels}, compression);
  if (!png) return fail(png.error().to_string());
  auto lock = folder_lock(folder);
  std::lock_guard guard(*lock);
  if (auto written = write_flushed(temporary, *png); !written) return fail(written.error().to_string());
  if (::rename(temporary.c_str(), final_path.c_str()) != 0)
    return fail(sys_error("rename", temporary).to_string());
  (void)sync_folder(quicklook);
  return {};
}

// Whether a frame can depend on the frames composed before it: springs,
// smoothing and decoders settle over frames of the recording and of video
// overlays. Cards over pictures and words are the same whatever came before.
bool frames_carry_state(const ProjectSession& session) {
  for (const auto& segment : session.segments())
    if (!segment.is_still) return true;
  for (const auto& item : session.scene().media())
    if (item.kind != project::MediaKind::Image) return true;
  return false;
}

}  // namespace

PreviewPictureHold hold_preview_picture(const fs::path& folder) {
  return PreviewPictureHold(folder_lock(folder));
}

bool is_preview_pending(const fs::path& folder) {
  auto& registry = pending();
  std::lock_guard guard(registry.mutex);
  return registry.counts.contains(folder);
}

void adjust_preview_pending(const fs::path& folder, std::int64_t change) {
  auto& registry = pending();
  std::lock_guard guard(registry.mutex);
  auto it = registry.counts.try_emplace(folder, 0).first;
  it->second += change;
  if (it->second < 1) registry.counts.erase(it);
}

double preview_picture_time(double length_ms) {
  return std::min(std::max(0.1 * length_ms, 1000.0), std::max(length_ms - 100, 0.0));
}

std::uint32_t preview_width(const CanvasLayout& canvas) {
  double w = std::round(canvas.geometry.canvas.width * preview_height / canvas.geometry.canvas.height);
  std::uint32_t width = !(w > 0) ? 0 : w >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(w);
  return width & ~std::uint32_t{1};
}

Result<PreviewRenderer> make_preview_renderer() {
  auto gpu = render::create_gpu_device();
  if (!gpu) return fail(gpu.error().to_string());
  auto compositor = render::create_composite_pipeline(gpu->device, gpu->queue);
  if (!compositor) return fail(compositor.error().to_string());
  return PreviewRenderer{std::move(*gpu), std::move(*compositor)};
}

Result<void> write_preview_image(const fs::path& folder) {
  auto renderer = make_preview_renderer();
  if (!renderer) return std::unexpected(renderer.error());
  return write_preview_image(folder, *renderer);
}

Result<void> write_preview_image(const fs::path& folder, PreviewRenderer& renderer, const KnownScreen* known,
                                 image::PngCompression compression) {
  auto session = open_project_package(folder, renderer.gpu.device, renderer.gpu.queue,
                                      {.known_screen = known, .face_detector_without_camera = false});
  if (!session) return std::unexpected(session.error());
  // The picture's frames run straight forward: decoded one ahead and none
  // kept behind (kept, the last 16 of a 1080p screen took 130 MB beside
  // the editor's, while an export started by the same save ran).
  session->screen.frames_ahead = 1;
  if (session->camera) session->camera->frames_ahead = 1;

  std::uint32_t width = preview_width(session->canvas);
  double t = preview_picture_time(session->timeline.length_ms());
  if (frames_carry_state(*session))
    for (double g = std::max(t - 2000, 0.0); g < t; g += 16.666666666666668)
      if (auto warm = compose_frame(*session, g, width, preview_height); !warm)
        return fail(warm.error().to_string());
  if (auto drawn = render_frame(*session, renderer.compositor, t, width, preview_height); !drawn)
    return fail(drawn.error().to_string());
  auto image = render::read_back_frame(renderer.compositor);
  if (!image) return fail(image.error().to_string());
  if (!project::is_project_dir(folder)) return {};
  return store_picture(folder, *image, compression);
}

void spawn_preview_writer(const fs::path& folder) {
  adjust_preview_pending(folder, +1);
  auto& all = writers();
  std::lock_guard guard(all.mutex);
  all.reap_finished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Whatever way the writer ends (a thrown failure too), the folder waits no more.
  auto write = [folder, done] {
    struct Finished {
      const fs::path& folder;
      std::atomic<bool>& done;
      ~Finished() {
        adjust_preview_pending(folder, -1);
        done.store(true);
      }
    } finished{folder, *done};
    if (auto written = write_preview_image(folder); !written)
      log::warn("QuickLook preview for {} failed: {}", folder.string(), written.error().to_string());
  };
  auto thread = start_thread("quicklook", std::move(write), [folder](std::string what) {
    log::warn("QuickLook preview for {} failed: {}", folder.string(), what);
  });
  if (!thread) {
    adjust_preview_pending(folder, -1);
    return;
  }
  all.running.push_back({std::move(*thread), std::move(done)});
}

void join_preview_writers() {
  writers().join();
}

}  // namespace cw::session
