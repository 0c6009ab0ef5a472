// The GPU layer: a thin, WebGPU-shaped wrapper over OpenGL 3.3 core (through
// libepoxy). A Device is one GL context; a Queue carries writes and
// submissions to it; Texture, Buffer, Framebuffer, Sampler, Program and Fence
// own one GL name each.
//
// Threads: a GL context is current on one thread at a time. A device belongs
// to the thread that created (or adopted) it, and every operation on it and
// on its objects runs on that thread. An object dropped on another thread
// does not touch GL: its name is queued and deleted the next time the owning
// thread uses the device.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cw/render/error.hpp"

namespace cw::render::gpu {

struct Limits {
  std::uint32_t max_texture_2d = 0;  // texels on a side
  std::uint32_t max_texture_3d = 0;
  std::uint32_t uniform_offset_alignment = 256;  // bytes
};

enum class NameKind : std::uint8_t { Texture, Buffer, Framebuffer, Sampler, Program, VertexArray };

// Bounds the software renderer's (Mesa's llvmpipe) drawing threads to the
// CPUs the process may use (cw::usable_cpus) by setting LP_NUM_THREADS,
// unless the environment already sets it. llvmpipe counts the affinity
// mask itself but not a cgroup's CPU quota. Call at the start of main,
// before any thread starts and before any GL display opens.
void bound_renderer_threads();

// Terminates the display of the headless devices when none is left on it,
// which ends the software renderer's threads and frees what its screen
// holds (a job that made a device of its own leaves nothing running behind
// it); the next headless device opens it again. False when it was not open
// or is still in use.
bool end_idle_headless_display();

class Device {
 public:
  // A headless device: an EGL context on Mesa's surfaceless platform (no
  // window, no surface), made current on the calling thread. Fails with
  // EGL's error when no context of OpenGL 3.3 core can be made.
  static Result<std::shared_ptr<Device>> create_headless();
  // The context current on the calling thread (a window's), which the caller
  // keeps alive and current for as long as the device is used.
  static Result<std::shared_ptr<Device>> adopt_current();

  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  ~Device();

  [[nodiscard]] const Limits& limits() const { return limits_; }
  [[nodiscard]] std::string_view renderer() const { return renderer_; }

  // Makes the context current on this thread (when it is the owning thread)
  // and deletes names dropped elsewhere. Every GL entry point of the layer
  // calls it first.
  void activate();
  // Deletes `name` now when called on the owning thread, else queues it.
  void release(NameKind kind, std::uint32_t name) noexcept;
  [[nodiscard]] bool on_owner_thread() const { return std::this_thread::get_id() == owner_; }
  // Names queued for deletion and not yet deleted (for tests).
  [[nodiscard]] std::size_t pending_releases() const;

  // A size that may come from float arithmetic, checked against the 2D limit
  // before anything becomes an integer.
  [[nodiscard]] Result<std::pair<std::uint32_t, std::uint32_t>> check_extent_2d(double width,
                                                                                double height) const;

 private:
  Device() = default;
  void delete_now(NameKind kind, std::uint32_t name) noexcept;
  Result<void> read_limits();

  void* display_ = nullptr;  // EGLDisplay
  void* context_ = nullptr;  // EGLContext
  bool owns_context_ = false;
  std::thread::id owner_;
  Limits limits_;
  std::string renderer_;
  mutable std::mutex pending_mutex_;
  std::vector<std::pair<NameKind, std::uint32_t>> pending_;
};

using DeviceHandle = std::shared_ptr<Device>;

// One GL name with its device; deleted through Device::release.
class Object {
 public:
  Object() = default;
  Object(DeviceHandle device, NameKind kind, std::uint32_t name)
      : device_(std::move(device)), kind_(kind), name_(name) {}
  Object(Object&& other) noexcept { *this = std::move(other); }
  Object& operator=(Object&& other) noexcept;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() { reset(); }

  void reset() noexcept;
  [[nodiscard]] std::uint32_t name() const { return name_; }
  [[nodiscard]] const DeviceHandle& device() const { return device_; }
  explicit operator bool() const { return name_ != 0; }

 private:
  DeviceHandle device_;
  NameKind kind_ = NameKind::Texture;
  std::uint32_t name_ = 0;
};

enum class TextureFormat : std::uint8_t { Rgba8Unorm, Rgba16Float };

struct Texture {
  Object object;
  std::uint32_t width = 0, height = 0, depth = 1;  // depth > 1 only for 3D
  bool is_3d = false;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::string label;

  // Bytes per texel row as the queue writes them.
  [[nodiscard]] std::size_t row_bytes() const;
  [[nodiscard]] std::size_t byte_size() const { return row_bytes() * height * depth; }
};

struct TextureDesc {
  std::string label;
  std::uint32_t width = 1, height = 1, depth = 1;
  bool is_3d = false;
  TextureFormat format = TextureFormat::Rgba8Unorm;
};

// A texture of one level (max level 0, so it is complete for the sampler),
// its contents undefined. Refused with the limit's name when a side exceeds
// the device's limit, or is 0.
Result<Texture> create_texture(const DeviceHandle& device, const TextureDesc& desc);

// A buffer of `size` bytes; `pixel_pack` for read-backs, else a uniform buffer.
enum class BufferUse : std::uint8_t { Uniform, PixelPack };
struct Buffer {
  Object object;
  std::size_t size = 0;
  BufferUse use = BufferUse::Uniform;
};
Result<Buffer> create_buffer(const DeviceHandle& device, std::size_t size, BufferUse use,
                             std::string_view label);

// A framebuffer whose one colour attachment is `texture` (2D, RGBA8).
Result<Object> create_framebuffer(const DeviceHandle& device, const Texture& texture);

// Writes and submission. Writes check the length of the data against the
// destination and refuse a mismatch before it reaches GL.
class Queue {
 public:
  explicit Queue(DeviceHandle device) : device_(std::move(device)) {}
  [[nodiscard]] const DeviceHandle& device() const { return device_; }

  Result<void> write_buffer(const Buffer& buffer, std::size_t offset, std::span<const std::uint8_t> data);
  // The whole texture from tightly packed rows (top row first): RGBA8 bytes,
  // or half floats for Rgba16Float.
  Result<void> write_texture(const Texture& texture, std::span<const std::uint8_t> data);
  // Hands recorded work to the GPU without waiting.
  void submit();

 private:
  DeviceHandle device_;
};

using QueueHandle = std::shared_ptr<Queue>;

// A fence behind the work submitted so far.
class Fence {
 public:
  Fence() = default;
  explicit Fence(DeviceHandle device);  // inserts the fence now
  Fence(Fence&& other) noexcept { *this = std::move(other); }
  Fence& operator=(Fence&& other) noexcept;
  ~Fence();

  enum class Wait : std::uint8_t { Done, TimedOut, Failed };
  // Waits until the work before the fence is done, at most `timeout_ns`.
  Wait wait(std::uint64_t timeout_ns);
  explicit operator bool() const { return sync_ != nullptr; }
  void reset() noexcept;

 private:
  DeviceHandle device_;
  void* sync_ = nullptr;  // GLsync
};

// The bytes of a texture's level 0 as GL holds them (tests and diagnostics).
Result<std::vector<std::uint8_t>> read_texture(const Texture& texture);

// IEEE 754 binary16 of a float: round to nearest, ties to even.
std::uint16_t to_half(float value);
float from_half(std::uint16_t half);

}  // namespace cw::render::gpu
