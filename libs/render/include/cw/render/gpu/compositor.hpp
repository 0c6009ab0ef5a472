// The compositor: the composite shader's pipeline and the objects one user
// draws frames with (uniforms, default textures, the target, the held frame
// for cut transitions, the kept still draws).
//
// A compositor belongs to one user and is used on its device's thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cw/render/error.hpp"
#include "cw/render/frame.hpp"
#include "cw/render/gpu/device.hpp"
#include "cw/render/gpu/params.hpp"
#include "cw/render/gpu/texture.hpp"

namespace cw::render {

namespace detail {
struct PlannedDraw;
}

// The draws one frame holds per uniform-buffer fill; longer lists are drawn
// in several batches.
inline constexpr std::size_t draws_per_batch = 256;

// 384 rounded up to a multiple of the device's uniform offset alignment.
std::uint64_t uniform_stride(std::uint64_t alignment);

class Compositor;

// A frame's read-back taken where it lies, without a copy: see
// map_read_back. Its pixel buffer goes back to the compositor with
// give_back_read_back; dropped instead, it frees the buffer (on the
// compositor's thread too).
class MappedReadBack {
 public:
  MappedReadBack() = default;
  MappedReadBack(MappedReadBack&& other) noexcept
      : buffer_(std::move(other.buffer_)), pixels_(std::exchange(other.pixels_, {})) {}
  MappedReadBack& operator=(MappedReadBack&& other) noexcept {
    buffer_ = std::move(other.buffer_);
    pixels_ = std::exchange(other.pixels_, {});
    return *this;
  }
  // The frame's width × height × 4 bytes, readable from any thread while
  // the frame is held.
  [[nodiscard]] std::span<const std::uint8_t> pixels() const { return pixels_; }

 private:
  friend Result<MappedReadBack> map_read_back(Compositor& compositor);
  friend void give_back_read_back(Compositor& compositor, MappedReadBack&& frame);
  gpu::Buffer buffer_;
  std::span<const std::uint8_t> pixels_;
};

struct QuadDraw {
  TextureRef texture;  // empty: the compositor's white
  Params params;
  LutRef lut;  // empty: the identity table
};

// What the draw list needs to know of the held frame.
struct HeldFrameState {
  TextureRef texture;  // empty when nothing is held
  std::uint64_t key = 0;
};

// The draws of `frame` in order: backdrop, layers, transition. A pure
// function of the frame and the held frame; `out` is cleared first.
void build_draw_list(const ComposedFrame& frame, const HeldFrameState& held, std::vector<QuadDraw>& out);
std::vector<QuadDraw> build_draw_list(const ComposedFrame& frame, const HeldFrameState& held = {});

enum class PixelOrder : std::uint8_t { Rgba, Bgra };

// Rows of width × 4 bytes, top row first, premultiplied alpha.
struct FrameImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelOrder order = PixelOrder::Rgba;
  std::vector<std::uint8_t> pixels;
};

class Compositor {
 public:
  Compositor(Compositor&&) noexcept = default;
  Compositor& operator=(Compositor&&) noexcept = default;
  ~Compositor();

  [[nodiscard]] const gpu::DeviceHandle& device() const { return device_; }
  [[nodiscard]] std::uint64_t uniform_stride() const { return uniform_stride_; }
  [[nodiscard]] const TextureRef& white() const { return white_; }
  [[nodiscard]] const LutRef& identity_lut() const { return identity_lut_; }
  [[nodiscard]] const GpuTexture* target() const { return target_ ? &target_->texture : nullptr; }
  [[nodiscard]] const TextureRef& held_frame() const { return held_.texture; }
  [[nodiscard]] std::uint64_t held_key() const { return held_.key; }
  // A GL program of the composite shader (tests read its block layout).
  [[nodiscard]] std::uint32_t program() const { return full_program_; }
  // The shader variants compiled so far.
  [[nodiscard]] std::size_t programs_made() const { return programs_.size(); }

  // Hands the compositor to another context of the same share group (a
  // job's, then the window's). First, on its device's thread with that
  // context current, release_unshared_objects drops what GL does not share
  // between contexts (the vertex array, the framebuffers, the last frame's
  // fence); then, on the new device's thread, move_to_device makes them
  // there. The pictures, programs and buffers stay as they are (those made
  // before are still released through the first device).
  void release_unshared_objects();
  Result<void> move_to_device(gpu::DeviceHandle device, gpu::QueueHandle queue);

  // How long read_back_frame waits for the GPU before it gives up.
  std::chrono::nanoseconds readback_timeout = std::chrono::seconds(10);
  // Each quad is drawn only where it can change the picture, in pieces,
  // each with the cheapest shader variant that gives its pixels. False
  // draws every quad whole (the pictures are the same; tests compare them).
  bool cut_draws = true;

 private:
  Compositor() = default;
  friend Result<Compositor> create_composite_pipeline(gpu::DeviceHandle device, gpu::QueueHandle queue);
  friend Result<void> draw_layers(Compositor& compositor, const ComposedFrame& frame);
  friend Result<void> read_back_frame_into(Compositor& compositor, std::span<std::uint8_t> out,
                                           PixelOrder order);
  friend Result<void> start_read_back(Compositor& compositor, PixelOrder order);
  friend Result<void> finish_read_back(Compositor& compositor, std::span<std::uint8_t> out);
  friend Result<MappedReadBack> map_read_back(Compositor& compositor);
  friend void give_back_read_back(Compositor& compositor, MappedReadBack&& frame);
  friend std::size_t read_backs_pending(const Compositor& compositor);
  friend Result<void> draw_quads(Compositor& compositor, std::uint32_t width, std::uint32_t height,
                                 const std::vector<QuadDraw>& draws);

  Result<void> prepare_target(std::uint32_t width, std::uint32_t height);
  // The program of a shader variant (its key), compiled on first use.
  Result<std::uint32_t> program_for(std::uint32_t variant_key);
  Result<void> encode(const std::vector<QuadDraw>& draws);
  void finish_frame();

  struct Target {
    GpuTexture texture;
    gpu::Object framebuffer;
  };
  struct Held {
    TextureRef texture;
    gpu::Object framebuffer;
    std::uint64_t key = 0;
  };
  // A draw whose pixels follow from its uniforms and a fixed texture (or
  // none); the texture is held so that its address names it.
  struct StillDraw {
    Params params;
    TextureRef texture;
    [[nodiscard]] bool repeats(const QuadDraw& d) const { return params == d.params && texture == d.texture; }
  };
  // The leading still draws, drawn once and kept.
  struct Still {
    std::vector<StillDraw> draws;  // what `texture` holds
    TextureRef texture;
    gpu::Object framebuffer;
  };
  // A frame copied into a pixel buffer, waiting for the GPU.
  struct PendingRead {
    gpu::Buffer buffer;
    gpu::Fence done;
  };

  void begin_pass(const Target& target);
  void clear_pass();
  Result<void> draw_pieces(const std::vector<QuadDraw>& draws, std::span<const detail::PlannedDraw> plan);
  // How many of the `leading` still draws to draw from
  // `still_` (0: none); notes them as the last frame's.
  std::size_t choose_still(const std::vector<QuadDraw>& draws, std::size_t leading);
  // Makes `still_` hold the first `still` draws.
  Result<void> keep_still(const std::vector<QuadDraw>& draws, std::size_t still);

  gpu::DeviceHandle device_;
  gpu::QueueHandle queue_;
  std::unordered_map<std::uint32_t, gpu::Object> programs_;  // by variant key
  std::uint32_t full_program_ = 0;
  gpu::Object vertex_array_;
  gpu::Object sampler_;
  gpu::Buffer uniforms_;
  std::uint64_t uniform_stride_ = 384;
  TextureRef white_;
  LutRef identity_lut_;
  std::optional<Target> target_;
  Held held_;
  Still still_;
  std::vector<StillDraw> last_still_;  // the last frame's leading still draws
  gpu::Fence frame_done_;
  // Reused from frame to frame so that drawing allocates nothing once warm.
  std::vector<QuadDraw> draws_;
  std::vector<std::uint8_t> staging_;
  std::deque<PendingRead> reads_;         // oldest first
  std::vector<gpu::Buffer> spare_reads_;  // pixel buffers of finished reads
};

// Compiles the composite shader and makes the compositor's objects. Fails
// with the GL compiler's or linker's log, or a refused resource.
Result<Compositor> create_composite_pipeline(gpu::DeviceHandle device, gpu::QueueHandle queue);

// Draws `frame` into the target (made or re-made at the frame's size, at
// least 1 × 1), keeps the result as the held frame when asked, and submits
// without waiting. Fails only when the frame's size is beyond the device.
Result<void> draw_layers(Compositor& compositor, const ComposedFrame& frame);

// Draws a list of quads as draw_layers draws a frame's list, into a target
// of width × height (each at least 1); no held frame. For tools and tests
// that drive the shader with their own Params.
Result<void> draw_quads(Compositor& compositor, std::uint32_t width, std::uint32_t height,
                        const std::vector<QuadDraw>& draws);

// The last frame drawn, waiting at most `readback_timeout` for the GPU.
// Fails with "nothing rendered" before the first draw, and with "the GPU
// did not finish the frame" when the wait runs out; the compositor stays
// usable either way.
Result<FrameImage> read_back_frame(Compositor& compositor, PixelOrder order = PixelOrder::Rgba);

// The same, read straight into `out` (width × height × 4 bytes), which
// must have the last frame's size.
Result<void> read_back_frame_into(Compositor& compositor, std::span<std::uint8_t> out,
                                  PixelOrder order = PixelOrder::Rgba);

// Read-backs that overlap drawing, for a caller that keeps frames in
// flight: start_read_back queues a copy of the last frame drawn into a
// pixel buffer of the compositor's and returns at once, so the next frame
// can be drawn; finish_read_back waits (at most `readback_timeout`) for the
// oldest read started and copies it into `out` (that frame's width × height
// × 4 bytes). The pixels are read_back_frame_into's. Started reads are
// finished in the order they were started; a failed one is dropped.
Result<void> start_read_back(Compositor& compositor, PixelOrder order = PixelOrder::Rgba);
Result<void> finish_read_back(Compositor& compositor, std::span<std::uint8_t> out);
// finish_read_back without the copy: waits the same way for the oldest read
// started and maps its pixel buffer, whose bytes then stay readable (from
// any thread, the same bytes finish_read_back gives) until the frame is
// handed to give_back_read_back, on the compositor's thread, which unmaps
// the buffer for the reads after. Frames may be held several at a time
// and given back in any order.
Result<MappedReadBack> map_read_back(Compositor& compositor);
void give_back_read_back(Compositor& compositor, MappedReadBack&& frame);
// Reads started and not yet finished.
std::size_t read_backs_pending(const Compositor& compositor);

// A headless device and its queue (EGL surfaceless), current on this thread.
struct GpuDevice {
  gpu::DeviceHandle device;
  gpu::QueueHandle queue;
};
Result<GpuDevice> create_gpu_device();

}  // namespace cw::render
