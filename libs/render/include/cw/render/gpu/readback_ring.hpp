// Read-back of drawn frames without a wait on each one: the copy of frame i
// into a pixel-pack buffer is queued (and the GPU set going), the caller
// composes and draws frame i + 1, and only then maps frame i's bytes.
//
// Used on the compositor's device thread only, like the compositor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "cw/render/error.hpp"
#include "cw/render/gpu/compositor.hpp"

namespace cw::render {

class ReadbackRing {
 public:
  // `depth` copies may be in flight at once (at least 1).
  explicit ReadbackRing(std::size_t depth = 2);

  // Queues the copy of the compositor's last drawn frame. Fails with
  // "nothing rendered" before the first draw and when `depth` copies are
  // already in flight (finish the oldest first).
  Result<void> start(Compositor& compositor, PixelOrder order = PixelOrder::Rgba);

  // Copies in flight.
  [[nodiscard]] std::size_t pending() const { return queued_.size(); }
  // The byte size of the oldest copy in flight (0 when none).
  [[nodiscard]] std::size_t oldest_size() const;

  // Waits (at most the compositor's readback_timeout) for the oldest copy
  // and writes its rows, top row first, into `out`, which must have its
  // size. The copy leaves the ring whether or not this succeeds.
  Result<void> finish_oldest(Compositor& compositor, std::span<std::uint8_t> out);

 private:
  struct Slot {
    gpu::Buffer buffer;
    gpu::Fence copied;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  std::vector<Slot> slots_;
  std::deque<std::size_t> queued_;  // slot indices, oldest first
  std::size_t next_ = 0;
};

// The last frame drawn, read straight into `out` (width × height × 4 bytes,
// top row first, premultiplied) with no buffer of its own in between:
// waits at most the compositor's readback_timeout for the GPU. Fails with
// "nothing rendered" before the first draw and when `out` has another size.
Result<void> read_back_frame_into(Compositor& compositor, std::span<std::uint8_t> out,
                                  PixelOrder order = PixelOrder::Rgba);

}  // namespace cw::render
