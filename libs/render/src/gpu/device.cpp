/*
 * Provides the OpenGL device the renderer works on, with wrappers for its textures, buffers,
 * framebuffers and fences, and conversions between float and half float. A device either owns a
 * context on a shared surfaceless EGL display or uses one that is already current, and it
 * remembers the thread that made it. GL names are held by objects with a handle to the device:
 * dropped on that thread they are deleted at once, elsewhere they are queued until the next
 * activate. Functions that use GL therefore begin with activate. Devices on the shared display are
 * counted under a mutex, so that it can be shut down when idle.
 */
#include "cw/render/gpu/device.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <fmt/format.h>

#include <stdlib.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "cw/core/threads.hpp"

namespace cw::render::gpu {

namespace {

std::string egl_error_name(EGLint code) {
  switch (code) {
    case EGL_SUCCESS:
      return "EGL_SUCCESS";
    case EGL_NOT_INITIALIZED:
      return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
      return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
      return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
      return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG:
      return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT:
      return "EGL_BAD_CONTEXT";
    case EGL_BAD_CURRENT_SURFACE:
      return "EGL_BAD_CURRENT_SURFACE";
    case EGL_BAD_DISPLAY:
      return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH:
      return "EGL_BAD_MATCH";
    case EGL_BAD_NATIVE_PIXMAP:
      return "EGL_BAD_NATIVE_PIXMAP";
    case EGL_BAD_NATIVE_WINDOW:
      return "EGL_BAD_NATIVE_WINDOW";
    case EGL_BAD_PARAMETER:
      return "EGL_BAD_PARAMETER";
    case EGL_BAD_SURFACE:
      return "EGL_BAD_SURFACE";
    case EGL_CONTEXT_LOST:
      return "EGL_CONTEXT_LOST";
    default:
      return fmt::format("EGL error 0x{:x}", code);
  }
}

// eglGetError returns the error of the latest EGL call on this thread, so this has to run directly
// after the call that failed.
std::unexpected<RenderError> egl_failure(std::string_view call) {
  return std::unexpected(
      RenderError::gpu(fmt::format("EGL: {} failed", call), egl_error_name(eglGetError())));
}

// The surfaceless display, initialised by the first headless device and
// terminated by end_idle_headless_display when no device is on it. A device
// dropped off its own thread may still be current there; the display is
// then kept for good. The record itself is never destroyed: threads still
// at work during exit make devices on it.
struct SurfacelessDisplay {
  // Guards the fields below, as devices are made and dropped on several threads.
  std::mutex mutex;
  EGLDisplay display = EGL_NO_DISPLAY;
  bool initialized = false;
  std::size_t devices = 0;
  // Once set it is not cleared, and end_idle_headless_display refuses from then on.
  bool kept = false;
};

SurfacelessDisplay& surfaceless() {
  static SurfacelessDisplay& instance = *new SurfacelessDisplay;
  return instance;
}

// The display, initialised, with one more device on it; or why not.
Result<EGLDisplay> acquire_surfaceless() {
  SurfacelessDisplay& d = surfaceless();
  std::lock_guard lock(d.mutex);
  if (!d.initialized) {
    // The handle outlives eglTerminate, so after a shutdown the display is only initialised again.
    if (d.display == EGL_NO_DISPLAY) {
      // Asked without a display, this looks at the client extensions, which is where platforms are
      // announced.
      if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        return std::unexpected(RenderError::gpu(
            "EGL: the surfaceless platform (EGL_MESA_platform_surfaceless) is not available"));
      d.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (d.display == EGL_NO_DISPLAY)
        return std::unexpected(
            RenderError::gpu("EGL: eglGetPlatformDisplay failed: " + egl_error_name(eglGetError())));
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d.display, &major, &minor))
      return std::unexpected(RenderError::gpu("EGL: eglInitialize failed: " + egl_error_name(eglGetError())));
    d.initialized = true;
  }
  // Counted only on success. Each count has to be matched by one release_surfaceless.
  ++d.devices;
  return d.display;
}

// One device fewer; `current_elsewhere` when its context may still be
// current on another thread.
void release_surfaceless(bool current_elsewhere) {
  SurfacelessDisplay& d = surfaceless();
  std::lock_guard lock(d.mutex);
  if (current_elsewhere) d.kept = true;
  --d.devices;
}

bool has_debug_labels() {
  // Found out once and kept for the process, so the first call needs a current context. epoxy
  // gives the version as ten times major plus minor: 43 is 4.3, where labels entered the core.
  static const bool has = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
  return has;
}

// Labels show up in GL debugging tools and do not affect drawing, so where they are not supported
// the call does nothing. The length is passed because a string_view need not end in NUL.
void set_label(GLenum identifier, GLuint name, std::string_view label) {
  if (label.empty() || !has_debug_labels()) return;
  glObjectLabel(identifier, name, static_cast<GLsizei>(label.size()), label.data());
}

std::unexpected<RenderError> gl_failure(std::string_view what, GLenum code) {
  std::string cause = code == GL_OUT_OF_MEMORY ? "out of memory" : fmt::format("GL error 0x{:x}", code);
  return std::unexpected(RenderError::gpu(fmt::format("GL: {} failed", what), cause));
}

}  // namespace

// Returns true only if it shut the display down. The lock is held throughout, so no thread can
// acquire the display halfway; a device made later initialises it again.
bool end_idle_headless_display() {
  SurfacelessDisplay& d = surfaceless();
  std::lock_guard lock(d.mutex);
  if (!d.initialized || d.devices > 0 || d.kept) return false;
  eglTerminate(d.display);
  d.initialized = false;
  return true;
}

// Mesa's software rasteriser takes its thread count from this variable, so it must be set before a
// context starts the renderer. The last argument 0 leaves a value set by the user alone.
void bound_renderer_threads() {
  ::setenv("LP_NUM_THREADS", std::to_string(usable_cpus()).c_str(), 0);
}

// Makes an OpenGL 3.3 core context without a window and leaves it current on the calling thread,
// which becomes the owner.
Result<std::shared_ptr<Device>> Device::create_headless() {
  auto acquired = acquire_surfaceless();
  if (!acquired) return std::unexpected(std::move(acquired.error()));
  EGLDisplay display = *acquired;
  // Until the device owns its context, a failure gives the display back.
  struct Release {
    bool armed = true;
    ~Release() {
      if (armed) release_surfaceless(false);
    }
  } release;
  // The bound API is per thread.
  if (!eglBindAPI(EGL_OPENGL_API)) return egl_failure("eglBindAPI");
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                               3,
                               EGL_CONTEXT_MINOR_VERSION,
                               3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
  // Neither a config nor a surface is given: drawing goes to framebuffer objects, so no default
  // framebuffer is needed.
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return egl_failure("eglCreateContext");
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    // Built before the context is destroyed, because that call would replace the error code.
    auto failure = egl_failure("eglMakeCurrent");
    eglDestroyContext(display, context);
    return failure;
  }
  std::shared_ptr<Device> device(new Device());
  device->display_ = display;
  device->context_ = context;
  device->owns_context_ = true;
  // From here on the device's destructor gives the display back. Left armed, the guard would count
  // it down a second time.
  release.armed = false;
  device->owner_ = std::this_thread::get_id();
  // On failure the device is dropped here, and its destructor destroys the context.
  if (auto limits = device->read_limits(); !limits) return std::unexpected(limits.error());
  return device;
}

// Uses the context that is current on this thread. It does not take ownership, so activate will
// not make that context current and the destructor will not destroy it; the caller keeps it
// current during calls.
Result<std::shared_ptr<Device>> Device::adopt_current() {
  std::shared_ptr<Device> device(new Device());
  device->owner_ = std::this_thread::get_id();
  if (auto limits = device->read_limits(); !limits) return std::unexpected(limits.error());
  return device;
}

// Refuses contexts below 3.3 and stores the limits that sizes are later checked against. The
// context must be current.
Result<void> Device::read_limits() {
  const int version = epoxy_gl_version();
  if (version < 33)
    return std::unexpected(RenderError::gpu(fmt::format(
        "GL: version {}.{} is below the 3.3 core this program needs", version / 10, version % 10)));
  GLint value = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
  limits_.max_texture_2d = static_cast<std::uint32_t>(value);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &value);
  limits_.max_texture_3d = static_cast<std::uint32_t>(value);
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &value);
  // Falls back to 256 if the driver gives no usable value; an alignment of 0 would be no basis for
  // a stride.
  limits_.uniform_offset_alignment = static_cast<std::uint32_t>(value > 0 ? value : 256);
  if (const GLubyte* name = glGetString(GL_RENDERER)) renderer_ = reinterpret_cast<const char*>(name);
  return {};
}

Device::~Device() {
  if (!owns_context_) {
    // Deletes names that other threads queued, while the adopted context can still be used.
    if (on_owner_thread()) activate();
    return;
  }
  auto* display = static_cast<EGLDisplay>(display_);
  auto* context = static_cast<EGLContext>(context_);
  // Objects hold a handle to their device, so none with a live name is left by now; only queued
  // names may remain.
  const bool here = on_owner_thread();
  if (here) {
    activate();
    // A context that is current somewhere is only marked for deletion. Letting go of it first
    // makes the call below destroy it at once.
    if (eglGetCurrentContext() == context)
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  // Elsewhere EGL destroys the context once its thread lets go of it; the
  // queued names go with it.
  eglDestroyContext(display, context);
  release_surfaceless(!here);
}

// Makes an owned context current, skipping the switch if it already is, and then deletes the names
// other threads have dropped. Meant for the owner thread.
void Device::activate() {
  if (owns_context_ && eglGetCurrentContext() != static_cast<EGLContext>(context_))
    eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                   static_cast<EGLContext>(context_));
  // The list is swapped out under the lock and worked off after it, so threads that release names
  // do not wait for GL.
  std::vector<std::pair<NameKind, std::uint32_t>> dropped;
  {
    std::lock_guard lock(pending_mutex_);
    if (pending_.empty()) return;
    dropped.swap(pending_);
  }
  for (auto [kind, name] : dropped) delete_now(kind, name);
}

// Takes back a GL name from any thread. GL may be called only where the context is current, so
// other threads just queue the name for the next activate or the destructor. Name 0 stands for no
// object.
void Device::release(NameKind kind, std::uint32_t name) noexcept {
  if (name == 0) return;
  if (on_owner_thread()) {
    activate();
    delete_now(kind, name);
    return;
  }
  std::lock_guard lock(pending_mutex_);
  pending_.emplace_back(kind, name);
}

std::size_t Device::pending_releases() const {
  std::lock_guard lock(pending_mutex_);
  return pending_.size();
}

// Needs the context current, which both callers see to: release calls activate first, and activate
// has just switched to it.
void Device::delete_now(NameKind kind, std::uint32_t name) noexcept {
  GLuint n = name;
  switch (kind) {
    case NameKind::Texture:
      glDeleteTextures(1, &n);
      break;
    case NameKind::Buffer:
      glDeleteBuffers(1, &n);
      break;
    case NameKind::Framebuffer:
      glDeleteFramebuffers(1, &n);
      break;
    case NameKind::Sampler:
      glDeleteSamplers(1, &n);
      break;
    case NameKind::Program:
      glDeleteProgram(n);
      break;
    case NameKind::VertexArray:
      glDeleteVertexArrays(1, &n);
      break;
  }
}

// Turns a computed size into whole texels, rounding up and giving at least 1 a side: 1919.2 × 0
// becomes 1920 × 1. Values that are not finite or are negative are refused first, as converting
// them to an unsigned integer is undefined.
Result<std::pair<std::uint32_t, std::uint32_t>> Device::check_extent_2d(double width, double height) const {
  if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0)
    return std::unexpected(RenderError::limit(
        fmt::format("texture size {} × {} is not a finite, non-negative number", width, height)));
  const double limit = limits_.max_texture_2d;
  // Tests the rounded size: with a limit of 16384, 16383.5 fits and 16384.1 does not.
  if (std::ceil(width) > limit || std::ceil(height) > limit)
    return std::unexpected(
        RenderError::limit(fmt::format("texture of {} × {} exceeds the device's 2D texture limit of {}",
                                       width, height, limits_.max_texture_2d)));
  auto side = [](double v) { return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(v)), 1); };
  return std::pair{side(width), side(height)};
}

Object& Object::operator=(Object&& other) noexcept {
  if (this != &other) {
    // Releases the name held so far, which would otherwise be lost. The source is left with name
    // 0, so its own reset releases nothing.
    reset();
    device_ = std::move(other.device_);
    kind_ = other.kind_;
    name_ = std::exchange(other.name_, 0);
  }
  return *this;
}

// The handle goes last because the release needs the device, and this may be the last reference to
// it. A second call does nothing.
void Object::reset() noexcept {
  if (name_ != 0 && device_) device_->release(kind_, name_);
  name_ = 0;
  device_.reset();
}

// Four channels of one byte, or of two bytes as half floats: 1920 texels take 7680 or 15360 bytes.
std::size_t Texture::row_bytes() const {
  return std::size_t{width} * (format == TextureFormat::Rgba8Unorm ? 4 : 8);
}

// Allocates storage without filling it; the contents are undefined until write_texture or a
// drawing sets them. Sizes are checked first, so the caller gets a message with the numbers in it
// and not a bare GL error. The new texture stays bound.
Result<Texture> create_texture(const DeviceHandle& device, const TextureDesc& desc) {
  const Limits& limits = device->limits();
  const std::uint32_t limit = desc.is_3d ? limits.max_texture_3d : limits.max_texture_2d;
  const char* limit_name = desc.is_3d ? "3D" : "2D";
  // The depth given for a 2D texture is ignored.
  const std::uint32_t depth = desc.is_3d ? desc.depth : 1;
  if (desc.width == 0 || desc.height == 0 || depth == 0)
    return std::unexpected(RenderError::limit(
        fmt::format("texture \"{}\" of {} × {} has no texels", desc.label, desc.width, desc.height)));
  if (desc.width > limit || desc.height > limit || depth > limit)
    return std::unexpected(RenderError::limit(
        desc.is_3d ? fmt::format("texture \"{}\" of {} × {} × {} exceeds the device's {} texture "
                                 "limit of {}",
                                 desc.label, desc.width, desc.height, depth, limit_name, limit)
                   : fmt::format("texture \"{}\" of {} × {} exceeds the device's {} texture limit "
                                 "of {}",
                                 desc.label, desc.width, desc.height, limit_name, limit)));
  device->activate();
  // Empties errors left by earlier calls, so that the check at the end speaks for this texture
  // only.
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  Texture texture;
  // Owned before storage is requested, so a failed allocation also deletes the name.
  texture.object = Object(device, NameKind::Texture, name);
  texture.width = desc.width;
  texture.height = desc.height;
  texture.depth = depth;
  texture.is_3d = desc.is_3d;
  texture.format = desc.format;
  texture.label = desc.label;
  const GLenum target = desc.is_3d ? GL_TEXTURE_3D : GL_TEXTURE_2D;
  const GLint internal = desc.format == TextureFormat::Rgba8Unorm ? GL_RGBA8 : GL_RGBA16F;
  const GLenum type = desc.format == TextureFormat::Rgba8Unorm ? GL_UNSIGNED_BYTE : GL_HALF_FLOAT;
  glBindTexture(target, name);
  // One level only: without max level 0 the texture is incomplete under a
  // mipmapping sampler and samples black.
  glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // With an unpack buffer bound, the null pointer below would mean offset 0 in that buffer and not
  // "no data".
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  if (desc.is_3d)
    glTexImage3D(target, 0, internal, static_cast<GLsizei>(desc.width), static_cast<GLsizei>(desc.height),
                 static_cast<GLsizei>(depth), 0, GL_RGBA, type, nullptr);
  else
    glTexImage2D(target, 0, internal, static_cast<GLsizei>(desc.width), static_cast<GLsizei>(desc.height), 0,
                 GL_RGBA, type, nullptr);
  if (GLenum error = glGetError(); error != GL_NO_ERROR)
    return gl_failure(fmt::format("creating texture \"{}\"", desc.label), error);
  set_label(GL_TEXTURE, name, desc.label);
  return texture;
}

// Allocates a buffer with undefined contents and leaves its binding point empty. The use decides
// both the binding point and the hint: uniforms are rewritten often by the CPU, pack buffers are
// filled by GL and read back.
Result<Buffer> create_buffer(const DeviceHandle& device, std::size_t size, BufferUse use,
                             std::string_view label) {
  device->activate();
  while (glGetError() != GL_NO_ERROR) {
  }
  GLuint name = 0;
  glGenBuffers(1, &name);
  Buffer buffer{Object(device, NameKind::Buffer, name), size, use};
  const GLenum target = use == BufferUse::Uniform ? GL_UNIFORM_BUFFER : GL_PIXEL_PACK_BUFFER;
  glBindBuffer(target, name);
  glBufferData(target, static_cast<GLsizeiptr>(size), nullptr,
               use == BufferUse::Uniform ? GL_DYNAMIC_DRAW : GL_STREAM_READ);
  glBindBuffer(target, 0);
  if (GLenum error = glGetError(); error != GL_NO_ERROR)
    return gl_failure(fmt::format("creating buffer \"{}\"", label), error);
  set_label(GL_BUFFER, name, label);
  return buffer;
}

// Attaches level 0 of a 2D texture. Framebuffer 0 is bound afterwards, whatever was bound before,
// so callers in the middle of a pass have to bind theirs again.
Result<Object> create_framebuffer(const DeviceHandle& device, const Texture& texture) {
  device->activate();
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  Object framebuffer(device, NameKind::Framebuffer, name);
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.object.name(), 0);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE)
    return std::unexpected(
        RenderError::gpu(fmt::format("GL: framebuffer of \"{}\" is incomplete", texture.label),
                         fmt::format("status 0x{:x}", status)));
  return framebuffer;
}

Result<void> Queue::write_buffer(const Buffer& buffer, std::size_t offset,
                                 std::span<const std::uint8_t> data) {
  // Written as a subtraction because offset + data.size() could wrap around. For 256 bytes and
  // offset 200, 56 bytes fit and 57 are refused; the first test keeps the difference from going
  // below zero.
  if (offset > buffer.size || data.size() > buffer.size - offset)
    return std::unexpected(RenderError::invalid_data(fmt::format(
        "{} bytes at offset {} do not fit a buffer of {} bytes", data.size(), offset, buffer.size)));
  device_->activate();
  const GLenum target = buffer.use == BufferUse::Uniform ? GL_UNIFORM_BUFFER : GL_PIXEL_PACK_BUFFER;
  glBindBuffer(target, buffer.object.name());
  glBufferSubData(target, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()), data.data());
  return {};
}

// Replaces the whole texture at once, so the data must have exactly its byte size. GL gets just a
// pointer and would read past the end of a shorter span.
Result<void> Queue::write_texture(const Texture& texture, std::span<const std::uint8_t> data) {
  if (data.size() != texture.byte_size())
    return std::unexpected(RenderError::invalid_data(
        fmt::format("texture \"{}\" of {} × {} takes {} bytes of pixels, not {}", texture.label,
                    texture.width, texture.height, texture.byte_size(), data.size())));
  device_->activate();
  const GLenum target = texture.is_3d ? GL_TEXTURE_3D : GL_TEXTURE_2D;
  const GLenum type = texture.format == TextureFormat::Rgba8Unorm ? GL_UNSIGNED_BYTE : GL_HALF_FLOAT;
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  // A row length left by another upload would make GL step through the data with the wrong stride.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(target, texture.object.name());
  if (texture.is_3d)
    glTexSubImage3D(target, 0, 0, 0, 0, static_cast<GLsizei>(texture.width),
                    static_cast<GLsizei>(texture.height), static_cast<GLsizei>(texture.depth), GL_RGBA, type,
                    data.data());
  else
    glTexSubImage2D(target, 0, 0, 0, static_cast<GLsizei>(texture.width),
                    static_cast<GLsizei>(texture.height), GL_RGBA, type, data.data());
  return {};
}

// Sends the queued commands to the GPU and returns; it does not wait for them. Waiting is done
// with a Fence.
void Queue::submit() {
  device_->activate();
  glFlush();
}

// Marks the place behind all commands issued so far in this context; it signals when the GPU has
// completed them.
Fence::Fence(DeviceHandle device) : device_(std::move(device)) {
  device_->activate();
  sync_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

Fence& Fence::operator=(Fence&& other) noexcept {
  if (this != &other) {
    // Deletes the fence held so far before taking over the other, which is left empty.
    reset();
    device_ = std::move(other.device_);
    sync_ = std::exchange(other.sync_, nullptr);
  }
  return *this;
}

Fence::~Fence() {
  reset();
}

void Fence::reset() noexcept {
  // A fence is small; one dropped off its thread goes with the context.
  if (sync_ != nullptr && device_ && device_->on_owner_thread()) {
    device_->activate();
    glDeleteSync(static_cast<GLsync>(sync_));
  }
  sync_ = nullptr;
  device_.reset();
}

// An empty fence counts as done, so callers need not ask whether there is one. A timeout of 0 just
// polls, and after TimedOut the fence can be waited for again.
Fence::Wait Fence::wait(std::uint64_t timeout_ns) {
  if (sync_ == nullptr) return Wait::Done;
  device_->activate();
  // The flush bit sends the fence to the GPU if that has not happened yet; without it the wait
  // could run out with the fence still queued.
  switch (glClientWaitSync(static_cast<GLsync>(sync_), GL_SYNC_FLUSH_COMMANDS_BIT, timeout_ns)) {
    case GL_ALREADY_SIGNALED:
    case GL_CONDITION_SATISFIED:
      return Wait::Done;
    case GL_TIMEOUT_EXPIRED:
      return Wait::TimedOut;
    default:
      return Wait::Failed;
  }
}

// Reads all texels of level 0. No pack buffer is bound, so GL waits for pending drawing to the
// texture before it returns.
Result<std::vector<std::uint8_t>> read_texture(const Texture& texture) {
  const auto& device = texture.object.device();
  if (!device) return std::unexpected(RenderError::gpu("the texture has no GPU object"));
  device->activate();
  std::vector<std::uint8_t> bytes(texture.byte_size());
  const GLenum target = texture.is_3d ? GL_TEXTURE_3D : GL_TEXTURE_2D;
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // Texels are 4 or 8 bytes, so rows have no padding and byte_size fits exactly.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(target, texture.object.name());
  glGetTexImage(target, 0, GL_RGBA,
                texture.format == TextureFormat::Rgba8Unorm ? GL_UNSIGNED_BYTE : GL_HALF_FLOAT, bytes.data());
  if (GLenum error = glGetError(); error != GL_NO_ERROR) return gl_failure("reading a texture", error);
  return bytes;
}

// Converts to a 16-bit float, rounding to nearest and ties to even. Too large values become
// infinity, tiny ones a zero with the same sign.
std::uint16_t to_half(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t sign = (bits >> 16) & 0x8000u;
  const std::uint32_t exponent = (bits >> 23) & 0xffu;
  std::uint32_t mantissa = bits & 0x7fffffu;
  if (exponent == 0xff)  // infinity or NaN (NaN keeps a quiet bit)
    return static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
  // Moves the exponent from a bias of 127 to one of 15: 1.0 has 127, which gives 15 and the result
  // 0x3c00.
  const int e = static_cast<int>(exponent) - 127 + 15;
  // 65536 is 2 to the 16th and gives 31, the exponent reserved for infinity.
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
  if (e <= 0) {
    // Below 2^-25, less than half the smallest half float, so it rounds to zero.
    if (e < -10) return static_cast<std::uint16_t>(sign);
    // Subnormal half: shift the full mantissa down, rounding to nearest even.
    mantissa |= 0x800000u;
    // For 2^-24, e is -9 and the shift 23, so the mantissa with its leading bit becomes 1, the
    // smallest half float. For 2^-15, e is 0 and the shift 14, which gives 0x200.
    const int shift = 14 - e;
    std::uint32_t half = mantissa >> shift;
    const std::uint32_t rest = mantissa & ((1u << shift) - 1);
    const std::uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
  // The 13 bits that do not fit; 0x1000 is exactly halfway. 65520 lies halfway above the largest
  // half float 0x7bff, which is odd, so it rounds up to 0x7c00, infinity.
  const std::uint32_t rest = mantissa & 0x1fffu;
  // A carry out of the mantissa moves into the exponent, as it should.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;
  return static_cast<std::uint16_t>(sign | half);
}

// Exact in all cases, since a float can hold every half float value.
float from_half(std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1fu;
  const std::uint32_t mantissa = half & 0x3ffu;
  if (exponent == 0) {
    // Subnormals have no implied leading bit and count in steps of 2^-24. Zero goes this way too,
    // and the negation keeps -0.
    const float value = std::ldexp(static_cast<float>(mantissa), -24);
    return sign ? -value : value;
  }
  // Infinity and NaN: the exponent is filled with ones, and the NaN bits move along with the
  // mantissa.
  if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
  // Back from bias 15 to 127: 0xc000 has the sign set and exponent 16, which becomes 128, so the
  // value is -2.
  return std::bit_cast<float>(sign | ((exponent - 15 + 127) << 23) | (mantissa << 13));
}

}  // namespace cw::render::gpu
