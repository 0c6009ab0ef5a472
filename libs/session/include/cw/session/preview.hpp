// The package's still picture, QuickLook/Preview.png: one frame 540 pixels
// high, drawn after a short warm-up of composition (unless no frame can
// carry anything to the next), on a GPU device of its own. Background
// writers run on threads named "cw-quicklook"; a process-wide registry tells
// which folders still wait for their picture.
//
// Writers of one folder never write or rename its picture at the same time.
// Background writers are joined by join_preview_writers() and at exit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "cw/image/image.hpp"
#include "cw/render/gpu/compositor.hpp"
#include "cw/session/canvas.hpp"
#include "cw/session/sources.hpp"

namespace cw::session {

bool is_preview_pending(const std::filesystem::path& folder);
void adjust_preview_pending(const std::filesystem::path& folder, std::int64_t change);

// Marks the folder pending and writes its picture on a thread of its own.
void spawn_preview_writer(const std::filesystem::path& folder);
// Waits for every background writer started so far.
void join_preview_writers();

// Renders and writes the picture on the calling thread. A folder that
// stopped being a package meanwhile gets nothing, without an error.
Result<void> write_preview_image(const std::filesystem::path& folder);

// The device and compositor a picture is drawn with, made ahead of it (they
// take a good part of its time); used on the thread that made them.
struct PreviewRenderer {
  render::GpuDevice gpu;
  render::Compositor compositor;
};
Result<PreviewRenderer> make_preview_renderer();

// write_preview_image with a renderer made ahead and, from a maker that
// writes the package's recording itself, its screen file as it will be
// (see KnownScreen): the picture is the same, and no probe is run. A maker
// whose user waits for the package may write the same pixels with the
// quicker compression, in a larger file.
Result<void> write_preview_image(const std::filesystem::path& folder, PreviewRenderer& renderer,
                                 const KnownScreen* known = nullptr,
                                 image::PngCompression compression = image::PngCompression::Default);

// While held, no writer writes or renames the folder's picture: a copy of
// the package meets the picture whole, and never its temporary file.
class PreviewPictureHold {
 public:
  explicit PreviewPictureHold(std::shared_ptr<std::mutex> lock) : lock_(std::move(lock)), held_(*lock_) {}

 private:
  std::shared_ptr<std::mutex> lock_;  // before held_: it outlives the lock taken on it
  std::unique_lock<std::mutex> held_;
};
PreviewPictureHold hold_preview_picture(const std::filesystem::path& folder);

// The picture's time for a timeline of `length_ms`, and its width at 540.
double preview_picture_time(double length_ms);
std::uint32_t preview_width(const CanvasLayout& canvas);

}  // namespace cw::session
