/*
 * Copies the compositor's target into a ring of pixel-pack buffers, so that the CPU can collect a
 * frame later instead of stalling for it at once. `start` queues a copy into the next slot with a
 * fence behind it; `finish_oldest` takes the slot at the head of the queue, waits for its fence,
 * maps the buffer and copies it out, so frames arrive in the order they were started.
 * `oldest_size` tells the caller how large a span that needs. `read_back_frame_into` uses no slot:
 * it waits and reads straight into the caller's memory.
 */
#include "cw/render/gpu/readback_ring.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace cw::render {

// Depth 0 becomes 1: with no slots, `start` would find the queue full at 0 of 0 and refuse every
// copy.
ReadbackRing::ReadbackRing(std::size_t depth) : slots_(std::max<std::size_t>(depth, 1)) {}

std::size_t ReadbackRing::oldest_size() const {
  if (queued_.empty()) return 0;
  const Slot& slot = slots_[queued_.front()];
  // Uses the size stored with the copy, as the target may have changed since. Widened before
  // multiplying: 32768 × 32768 × 4 is 2^32 and would wrap to 0 in 32 bits.
  return std::size_t{slot.width} * slot.height * 4;
}

Result<void> ReadbackRing::start(Compositor& c, PixelOrder order) {
  const GpuTexture* target = c.target();
  if (target == nullptr) return render_error(RenderError::Kind::NothingRendered, "nothing rendered");
  // With a full queue `next_` is also the head, so going on would overwrite the oldest frame
  // before it was collected.
  if (queued_.size() == slots_.size())
    return render_error(RenderError::Kind::Gpu, "every read-back buffer is still in flight");
  const gpu::DeviceHandle& device = c.device();
  device->activate();

  Slot& slot = slots_[next_];
  const std::size_t size = std::size_t{target->width} * target->height * 4;
  // The buffer is kept from frame to frame and re-made only when the byte count changes; 1280 ×
  // 720 and 720 × 1280 both need 3,686,400 bytes and share one.
  if (!slot.buffer.object || slot.buffer.size != size) {
    auto buffer = gpu::create_buffer(device, size, gpu::BufferUse::PixelPack, "readback ring");
    if (!buffer) return std::unexpected(buffer.error());
    slot.buffer = std::move(*buffer);
  }
  // A framebuffer of our own on the target: the target is re-made when the
  // frame size changes, and making one is cheap next to the copy.
  auto framebuffer = gpu::create_framebuffer(device, target->texture);
  if (!framebuffer) return std::unexpected(framebuffer.error());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer->name());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // Pack state belongs to the context, so it is set here rather than assumed. Row length 0 packs
  // rows at the target's width, which the size computed above relies on.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer.object.name());
  // With a pack buffer bound the last argument is an offset into it, so nullptr means byte 0, and
  // the call need not wait for the pixels.
  glReadPixels(0, 0, static_cast<GLsizei>(target->width), static_cast<GLsizei>(target->height),
               order == PixelOrder::Rgba ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // Must follow glReadPixels: a fence placed earlier could signal while the copy is still under
  // way.
  slot.copied = gpu::Fence(device);
  slot.width = target->width;
  slot.height = target->height;
  // Set the GPU going now, not at the next wait.
  glFlush();
  // Queued last, so a failure above leaves the queue and `next_` as they were.
  queued_.push_back(next_);
  next_ = (next_ + 1) % slots_.size();
  return {};
}

Result<void> ReadbackRing::finish_oldest(Compositor& c, std::span<std::uint8_t> out) {
  if (queued_.empty()) return render_error(RenderError::Kind::NothingRendered, "nothing rendered");
  Slot& slot = slots_[queued_.front()];
  // Taken off the queue before the checks, so an error below drops this frame and the next call
  // gets the one after it.
  queued_.pop_front();
  const std::size_t size = std::size_t{slot.width} * slot.height * 4;
  if (out.size() != size)
    return render_error(RenderError::Kind::Gpu, "the read-back buffer has the wrong size",
                        fmt::format("{} bytes where {} are needed", out.size(), size));
  c.device()->activate();
  // A negative timeout counts as 0; cast to unsigned as it is, -1 would become a wait of
  // centuries.
  const auto timeout_ns = static_cast<std::uint64_t>(std::max<std::int64_t>(c.readback_timeout.count(), 0));
  const gpu::Fence::Wait waited = slot.copied.wait(timeout_ns);
  slot.copied = gpu::Fence();
  if (waited == gpu::Fence::Wait::TimedOut)
    return render_error(RenderError::Kind::Timeout, "the GPU did not finish the frame");
  if (waited == gpu::Fence::Wait::Failed)
    return render_error(RenderError::Kind::Gpu, "GL: waiting for the GPU failed");

  glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer.object.name());
  const void* mapped =
      glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(size), GL_MAP_READ_BIT);
  if (mapped == nullptr) {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return render_error(RenderError::Kind::Gpu, "GL: mapping the read-back buffer failed",
                        fmt::format("GL error 0x{:x}", glGetError()));
  }
  // Copied while mapped, since the pointer is no longer valid once the buffer is unmapped.
  std::memcpy(out.data(), mapped, size);
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  return {};
}

Result<void> read_back_frame_into(Compositor& c, std::span<std::uint8_t> out, PixelOrder order) {
  const GpuTexture* target = c.target();
  if (target == nullptr) return render_error(RenderError::Kind::NothingRendered, "nothing rendered");
  const std::size_t size = std::size_t{target->width} * target->height * 4;
  if (out.size() != size)
    return render_error(RenderError::Kind::Gpu, "the read-back buffer has the wrong size",
                        fmt::format("{} bytes where {} are needed", out.size(), size));
  const gpu::DeviceHandle& device = c.device();
  device->activate();
  // Waited for first, so that a GPU that never finishes cannot hang the copy.
  gpu::Fence drawn(device);
  const auto timeout_ns = static_cast<std::uint64_t>(std::max<std::int64_t>(c.readback_timeout.count(), 0));
  switch (drawn.wait(timeout_ns)) {
    case gpu::Fence::Wait::Done:
      break;
    case gpu::Fence::Wait::TimedOut:
      return render_error(RenderError::Kind::Timeout, "the GPU did not finish the frame");
    case gpu::Fence::Wait::Failed:
      return render_error(RenderError::Kind::Gpu, "GL: waiting for the GPU failed");
  }
  auto framebuffer = gpu::create_framebuffer(device, target->texture);
  if (!framebuffer) return std::unexpected(framebuffer.error());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer->name());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // With no pack buffer bound, glReadPixels takes `out.data()` as a memory address; with one left
  // bound it would be read as an offset.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  while (glGetError() != GL_NO_ERROR) {
  }  // only this copy's error counts
  glReadPixels(0, 0, static_cast<GLsizei>(target->width), static_cast<GLsizei>(target->height),
               order == PixelOrder::Rgba ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (GLenum error = glGetError(); error != GL_NO_ERROR)
    return render_error(RenderError::Kind::Gpu, "GL: reading the frame back failed",
                        fmt::format("GL error 0x{:x}", error));
  return {};
}

}  // namespace cw::render
