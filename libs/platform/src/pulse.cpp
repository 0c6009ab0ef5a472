// The process's one PulseAudio main loop and context, behind lock helpers.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "cw/core/library_table.hpp"
#include "cw/core/unicode.hpp"
#include "cw/platform/audio.hpp"

namespace cw::platform {

namespace {

// The client library is opened on first use instead of being linked: with
// the codecs and the D-Bus library it brings it is a dozen libraries, which
// every program start would load and search before the first frame.
#define CW_PULSE_FUNCTIONS(X)           \
  X(pa_bytes_to_usec)                   \
  X(pa_channel_map_init_extend)         \
  X(pa_context_connect)                 \
  X(pa_context_disconnect)              \
  X(pa_context_errno)                   \
  X(pa_context_get_server_info)         \
  X(pa_context_get_sink_info_by_name)   \
  X(pa_context_get_source_info_by_name) \
  X(pa_context_get_source_info_list)    \
  X(pa_context_get_state)               \
  X(pa_context_new)                     \
  X(pa_context_rttime_new)              \
  X(pa_context_set_state_callback)      \
  X(pa_context_unref)                   \
  X(pa_frame_size)                      \
  X(pa_operation_get_state)             \
  X(pa_operation_unref)                 \
  X(pa_rtclock_now)                     \
  X(pa_sample_format_to_string)         \
  X(pa_sample_spec_valid)               \
  X(pa_stream_begin_write)              \
  X(pa_stream_cancel_write)             \
  X(pa_stream_connect_playback)         \
  X(pa_stream_connect_record)           \
  X(pa_stream_disconnect)               \
  X(pa_stream_drop)                     \
  X(pa_stream_get_context)              \
  X(pa_stream_get_device_name)          \
  X(pa_stream_get_sample_spec)          \
  X(pa_stream_get_state)                \
  X(pa_stream_get_timing_info)          \
  X(pa_stream_new)                      \
  X(pa_stream_peek)                     \
  X(pa_stream_readable_size)            \
  X(pa_stream_set_moved_callback)       \
  X(pa_stream_set_read_callback)        \
  X(pa_stream_set_state_callback)       \
  X(pa_stream_set_write_callback)       \
  X(pa_stream_unref)                    \
  X(pa_stream_write)                    \
  X(pa_strerror)                        \
  X(pa_threaded_mainloop_free)          \
  X(pa_threaded_mainloop_get_api)       \
  X(pa_threaded_mainloop_lock)          \
  X(pa_threaded_mainloop_new)           \
  X(pa_threaded_mainloop_set_name)      \
  X(pa_threaded_mainloop_signal)        \
  X(pa_threaded_mainloop_start)         \
  X(pa_threaded_mainloop_unlock)        \
  X(pa_threaded_mainloop_wait)          \
  X(pa_usec_to_bytes)

namespace lib {
#define CW_PULSE_POINTER(name) decltype(&::name) name = nullptr;
CW_PULSE_FUNCTIONS(CW_PULSE_POINTER)
#undef CW_PULSE_POINTER
}  // namespace lib

// Fills the pointers above; empty on success, else why not. Kept open for
// the whole process, as the loop is.
std::string load_client_library() {
  LibraryTable table("libpulse.so.0");
  if (!table.opened()) return "could not load the PulseAudio client library: " + table.error();
#define CW_PULSE_RESOLVE(name) table.get(lib::name, #name);
  CW_PULSE_FUNCTIONS(CW_PULSE_RESOLVE)
#undef CW_PULSE_RESOLVE
  if (!table.complete()) return "the PulseAudio client library has no " + table.missing();
  return {};
}
#undef CW_PULSE_FUNCTIONS

// Created once, never destroyed: capture may run until the process ends, and
// the loop's thread must outlive every stream.
struct Loop {
  pa_threaded_mainloop* mainloop = nullptr;
  pa_context* context = nullptr;
  std::string start_error;
};

Loop& loop() {
  static Loop* instance = [] {
    auto* l = new Loop;
    l->start_error = load_client_library();
    if (!l->start_error.empty()) return l;
    l->mainloop = lib::pa_threaded_mainloop_new();
    if (l->mainloop == nullptr) {
      l->start_error = "could not create the PulseAudio main loop";
      return l;
    }
    lib::pa_threaded_mainloop_set_name(l->mainloop, "cw-pulse");
    if (lib::pa_threaded_mainloop_start(l->mainloop) < 0) {
      lib::pa_threaded_mainloop_free(l->mainloop);
      l->mainloop = nullptr;
      l->start_error = "could not start the PulseAudio main loop";
    }
    return l;
  }();
  return *instance;
}

// Holds the loop's lock for a scope (never on the loop's own thread).
class PulseLock {
 public:
  explicit PulseLock(pa_threaded_mainloop* m) : m_(m) { lib::pa_threaded_mainloop_lock(m_); }
  ~PulseLock() { lib::pa_threaded_mainloop_unlock(m_); }
  PulseLock(const PulseLock&) = delete;
  PulseLock& operator=(const PulseLock&) = delete;
  void wait() { lib::pa_threaded_mainloop_wait(m_); }

 private:
  pa_threaded_mainloop* m_;
};

void signal_loop(void*) {
  lib::pa_threaded_mainloop_signal(loop().mainloop, 0);
}

void on_context_state(pa_context*, void*) {
  signal_loop(nullptr);
}

std::string text_of(const char* s) {
  return s == nullptr ? std::string() : unicode::to_valid_utf8(s);
}

std::string context_error(pa_context* c) {
  return lib::pa_strerror(lib::pa_context_errno(c));
}

// The connected context, connecting (again) when needed. Lock held.
AudioResult<pa_context*> ready_context(PulseLock& lock) {
  Loop& l = loop();
  if (l.context != nullptr) {
    const auto state = lib::pa_context_get_state(l.context);
    if (state == PA_CONTEXT_READY) return l.context;
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      lib::pa_context_set_state_callback(l.context, nullptr, nullptr);
      lib::pa_context_disconnect(l.context);
      lib::pa_context_unref(l.context);
      l.context = nullptr;
    }
  }
  if (l.context == nullptr) {
    l.context = lib::pa_context_new(lib::pa_threaded_mainloop_get_api(l.mainloop), "Clipwright");
    if (l.context == nullptr)
      return std::unexpected(Error::unavailable("could not create a PulseAudio context"));
    lib::pa_context_set_state_callback(l.context, on_context_state, nullptr);
    if (lib::pa_context_connect(l.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return std::unexpected(Error::unavailable(context_error(l.context)));
  }
  for (;;) {
    const auto state = lib::pa_context_get_state(l.context);
    if (state == PA_CONTEXT_READY) return l.context;
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
      return std::unexpected(Error::unavailable(context_error(l.context)));
    lock.wait();
  }
}

// Runs one introspection request to its end. Lock held.
bool finish_operation(PulseLock& lock, pa_operation* op) {
  if (op == nullptr) return false;
  while (lib::pa_operation_get_state(op) == PA_OPERATION_RUNNING) lock.wait();
  const bool done = lib::pa_operation_get_state(op) == PA_OPERATION_DONE;
  lib::pa_operation_unref(op);
  return done;
}

SampleFormat format_of(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_S16LE:
      return SampleFormat::S16;
    case PA_SAMPLE_S32LE:
      return SampleFormat::S32;
    case PA_SAMPLE_FLOAT32LE:
      return SampleFormat::F32;
    default:
      return SampleFormat::Other;
  }
}

AudioSource source_of(const pa_source_info& info) {
  AudioSource s;
  s.name = text_of(info.name);
  s.description = text_of(info.description);
  s.is_monitor = info.monitor_of_sink != PA_INVALID_INDEX;
  s.format = format_of(info.sample_spec.format);
  s.format_name = text_of(lib::pa_sample_format_to_string(info.sample_spec.format));
  s.rate = info.sample_spec.rate;
  s.channels = info.sample_spec.channels;
  return s;
}

template <typename T>
struct Collected {
  std::vector<T> items;
  bool failed = false;
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* out = static_cast<Collected<AudioSource>*>(data);
  if (eol < 0) out->failed = true;
  if (eol == 0 && info != nullptr) out->items.push_back(source_of(*info));
  signal_loop(nullptr);
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* out = static_cast<Collected<AudioSink>*>(data);
  if (eol < 0) out->failed = true;
  if (eol == 0 && info != nullptr) {
    AudioSink s;
    s.name = text_of(info->name);
    s.description = text_of(info->description);
    s.monitor_source = text_of(info->monitor_source_name);
    s.rate = info->sample_spec.rate;
    s.channels = info->sample_spec.channels;
    s.format = format_of(info->sample_spec.format);
    s.format_name = text_of(lib::pa_sample_format_to_string(info->sample_spec.format));
    out->items.push_back(std::move(s));
  }
  signal_loop(nullptr);
}

void on_server(pa_context*, const pa_server_info* info, void* data) {
  auto* out = static_cast<AudioServerInfo*>(data);
  if (info != nullptr) {
    out->default_source = text_of(info->default_source_name);
    out->default_sink = text_of(info->default_sink_name);
  }
  signal_loop(nullptr);
}

// Runs `request` on a ready context; the loop's lock is held throughout.
template <typename F>
auto with_context(F&& request) -> decltype(request(std::declval<PulseLock&>(), std::declval<pa_context*>())) {
  Loop& l = loop();
  if (l.mainloop == nullptr) return std::unexpected(Error::unavailable(l.start_error));
  PulseLock lock(l.mainloop);
  auto context = ready_context(lock);
  if (!context) return std::unexpected(context.error());
  return request(lock, *context);
}

}  // namespace

AudioResult<AudioServerInfo> audio_server_info() {
  return with_context([](PulseLock& lock, pa_context* c) -> AudioResult<AudioServerInfo> {
    AudioServerInfo info;
    if (!finish_operation(lock, lib::pa_context_get_server_info(c, on_server, &info)))
      return std::unexpected(Error::unavailable(context_error(c)));
    return info;
  });
}

AudioResult<std::vector<AudioSource>> list_audio_sources() {
  return with_context([](PulseLock& lock, pa_context* c) -> AudioResult<std::vector<AudioSource>> {
    Collected<AudioSource> out;
    if (!finish_operation(lock, lib::pa_context_get_source_info_list(c, on_source, &out)) || out.failed)
      return std::unexpected(Error::unavailable(context_error(c)));
    return std::move(out.items);
  });
}

AudioResult<AudioSource> audio_source(const std::string& name) {
  return with_context([&](PulseLock& lock, pa_context* c) -> AudioResult<AudioSource> {
    Collected<AudioSource> out;
    if (!finish_operation(lock, lib::pa_context_get_source_info_by_name(c, name.c_str(), on_source, &out)) ||
        out.failed || out.items.empty())
      return std::unexpected(Error::unavailable(context_error(c)));
    return std::move(out.items.front());
  });
}

AudioResult<AudioSink> audio_sink(const std::string& name) {
  return with_context([&](PulseLock& lock, pa_context* c) -> AudioResult<AudioSink> {
    Collected<AudioSink> out;
    if (!finish_operation(lock, lib::pa_context_get_sink_info_by_name(c, name.c_str(), on_sink, &out)) ||
        out.failed || out.items.empty())
      return std::unexpected(Error::unavailable(context_error(c)));
    return std::move(out.items.front());
  });
}

namespace {

// Wakes every thread waiting on the loop, so it rechecks what it waits for.
void wake_waiters() {
  Loop& l = loop();
  if (l.mainloop == nullptr) return;
  PulseLock lock(l.mainloop);
  lib::pa_threaded_mainloop_signal(l.mainloop, 0);
}

void on_deadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* passed) {
  *static_cast<bool*>(passed) = true;
  signal_loop(nullptr);
}

}  // namespace

// ---------------------------------------------------------------- streams

struct AudioCaptureStream::Impl {
  pa_stream* stream = nullptr;
  DataCallback on_data;
  ErrorCallback on_error;
  bool recording = false;  // reached READY: later failures are stream errors
  bool reported = false;
};

namespace {

void on_stream_state(pa_stream* s, void* data) {
  auto* impl = static_cast<AudioCaptureStream::Impl*>(data);
  const auto state = lib::pa_stream_get_state(s);
  if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && impl->recording && !impl->reported) {
    impl->reported = true;
    const int err = lib::pa_context_errno(lib::pa_stream_get_context(s));
    if (impl->on_error)
      impl->on_error(err == 0 ? std::string("stream ended") : std::string(lib::pa_strerror(err)));
  }
  signal_loop(nullptr);
}

// The age of a buffer's end when it is read: the source's own latency (the
// server's last report) plus what is queued here behind it. The client
// library's interpolated stream latency is not used: after the stream
// starts its clock smoother is off by up to a few hundred milliseconds
// for about a second, which misplaced the sound of a recording's start.
std::chrono::microseconds source_latency(pa_stream* s) {
  const pa_timing_info* info = lib::pa_stream_get_timing_info(s);
  if (info == nullptr) return {};
  return std::chrono::microseconds(info->source_usec + info->transport_usec);
}

void on_stream_read(pa_stream* s, std::size_t, void* data) {
  auto* impl = static_cast<AudioCaptureStream::Impl*>(data);
  const auto now = std::chrono::steady_clock::now();
  const auto source_age = source_latency(s);
  const pa_sample_spec* format = lib::pa_stream_get_sample_spec(s);
  std::size_t queued = lib::pa_stream_readable_size(s);
  while (lib::pa_stream_readable_size(s) > 0) {
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (lib::pa_stream_peek(s, &bytes, &size) < 0 || size == 0) return;
    queued -= std::min(queued, size);
    if (bytes == nullptr) {  // a hole: nothing was recorded there
      lib::pa_stream_drop(s);
      continue;
    }
    BufferTiming timing;
    timing.callback = now;
    timing.capture = now - source_age - std::chrono::microseconds(lib::pa_bytes_to_usec(queued, format));
    // The peeked memory is valid until the drop.
    if (impl->on_data) impl->on_data(std::span(static_cast<const std::byte*>(bytes), size), timing);
    lib::pa_stream_drop(s);
  }
}

pa_sample_format_t pulse_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::S16:
      return PA_SAMPLE_S16LE;
    case SampleFormat::S32:
      return PA_SAMPLE_S32LE;
    case SampleFormat::U16:
    case SampleFormat::F32:
    case SampleFormat::Other:
      return PA_SAMPLE_FLOAT32LE;
  }
  return PA_SAMPLE_FLOAT32LE;
}

void release_stream(pa_stream* s) {
  lib::pa_stream_set_state_callback(s, nullptr, nullptr);
  lib::pa_stream_set_read_callback(s, nullptr, nullptr);
  lib::pa_stream_set_write_callback(s, nullptr, nullptr);
  lib::pa_stream_set_moved_callback(s, nullptr, nullptr);
  if (lib::pa_stream_get_state(s) == PA_STREAM_READY || lib::pa_stream_get_state(s) == PA_STREAM_CREATING)
    lib::pa_stream_disconnect(s);
  lib::pa_stream_unref(s);
}

// Waits until `s` is ready; the error when it fails, the deadline passes or
// the job stops first. Lock held.
std::optional<Error> wait_until_ready(PulseLock& lock, pa_context* c, pa_stream* s,
                                      std::chrono::milliseconds timeout, const Progress& progress) {
  // The loop's own timer wakes this wait at the deadline.
  bool deadline_passed = false;
  const auto timeout_usec = static_cast<pa_usec_t>(std::max<std::int64_t>(timeout.count(), 0)) * 1000;
  pa_time_event* deadline =
      lib::pa_context_rttime_new(c, lib::pa_rtclock_now() + timeout_usec, on_deadline, &deadline_passed);
  std::optional<Error> failed;
  for (;;) {
    const auto state = lib::pa_stream_get_state(s);
    if (state == PA_STREAM_READY) break;
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
      failed = Error::unavailable(context_error(c));
      break;
    }
    if (progress.cancelled()) {
      failed = Error::cancelled();
      break;
    }
    if (deadline_passed || deadline == nullptr) {
      failed = Error::timed_out();
      break;
    }
    lock.wait();
  }
  if (deadline != nullptr) lib::pa_threaded_mainloop_get_api(loop().mainloop)->time_free(deadline);
  return failed;
}

}  // namespace

AudioCaptureStream::AudioCaptureStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioCaptureStream::~AudioCaptureStream() {
  if (!impl_ || impl_->stream == nullptr) return;
  PulseLock lock(loop().mainloop);
  release_stream(impl_->stream);
  impl_->stream = nullptr;
}

AudioResult<std::unique_ptr<AudioCaptureStream>> AudioCaptureStream::open(
    const std::string& source, SampleFormat format, std::uint32_t rate, std::uint32_t channels,
    std::string stream_name, DataCallback on_data, ErrorCallback on_error, std::chrono::milliseconds timeout,
    const Progress& progress) {
  // Made before the loop's lock is taken: a stop already requested runs the
  // wake at once, on this thread.
  std::stop_callback wake_on_stop(progress.stop_token(), [] { wake_waiters(); });
  return with_context(
      [&](PulseLock& lock, pa_context* c) -> AudioResult<std::unique_ptr<AudioCaptureStream>> {
        pa_sample_spec sample_format{pulse_format(format), rate, static_cast<std::uint8_t>(channels)};
        if (!lib::pa_sample_spec_valid(&sample_format))
          return std::unexpected(Error::unavailable(lib::pa_strerror(PA_ERR_INVALID)));
        pa_channel_map map;
        if (lib::pa_channel_map_init_extend(&map, sample_format.channels, PA_CHANNEL_MAP_DEFAULT) == nullptr)
          return std::unexpected(Error::unavailable(lib::pa_strerror(PA_ERR_INVALID)));
        auto impl = std::make_unique<Impl>();
        impl->on_data = std::move(on_data);
        impl->on_error = std::move(on_error);
        impl->stream = lib::pa_stream_new(c, stream_name.c_str(), &sample_format, &map);
        if (impl->stream == nullptr) return std::unexpected(Error::unavailable(context_error(c)));
        lib::pa_stream_set_state_callback(impl->stream, on_stream_state, impl.get());
        lib::pa_stream_set_read_callback(impl->stream, on_stream_read, impl.get());
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(lib::pa_usec_to_bytes(10'000, &sample_format));
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                          PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
        auto fail = [&](Error error) -> AudioResult<std::unique_ptr<AudioCaptureStream>> {
          release_stream(impl->stream);
          impl->stream = nullptr;
          return std::unexpected(std::move(error));
        };
        if (lib::pa_stream_connect_record(impl->stream, source.c_str(), &attr, flags) < 0)
          return fail(Error::unavailable(context_error(c)));
        if (auto failed = wait_until_ready(lock, c, impl->stream, timeout, progress)) return fail(*failed);
        impl->recording = true;
        return std::unique_ptr<AudioCaptureStream>(new AudioCaptureStream(std::move(impl)));
      });
}

// ---------------------------------------------------------------- playback

struct AudioPlaybackStream::Impl {
  pa_stream* stream = nullptr;
  std::size_t frame_bytes = 0;
  FillCallback on_fill;
  ErrorCallback on_error;
  bool playing = false;  // reached READY: later failures are stream errors
  bool ended = false;    // failed or terminated after READY; fills stop
};

namespace {

void on_playback_state(pa_stream* s, void* data) {
  auto* impl = static_cast<AudioPlaybackStream::Impl*>(data);
  const auto state = lib::pa_stream_get_state(s);
  if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && impl->playing && !impl->ended) {
    impl->ended = true;
    const int err = lib::pa_context_errno(lib::pa_stream_get_context(s));
    if (impl->on_error)
      impl->on_error(err == 0 ? std::string("stream ended") : std::string(lib::pa_strerror(err)));
  }
  signal_loop(nullptr);
}

void on_playback_write(pa_stream* s, std::size_t wanted, void* data) {
  auto* impl = static_cast<AudioPlaybackStream::Impl*>(data);
  while (wanted >= impl->frame_bytes && !impl->ended) {
    void* bytes = nullptr;
    std::size_t size = wanted;
    if (lib::pa_stream_begin_write(s, &bytes, &size) < 0 || bytes == nullptr) return;
    size -= size % impl->frame_bytes;
    if (size == 0) {
      lib::pa_stream_cancel_write(s);
      return;
    }
    auto* first = static_cast<std::byte*>(bytes);
    if (impl->on_fill) {
      impl->on_fill(std::span(first, size));
    } else {
      std::fill(first, first + size, std::byte{0});
    }
    if (lib::pa_stream_write(s, bytes, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    wanted -= std::min(wanted, size);
  }
}

// Whether the server has a default sink that exists. Lock held.
AudioResult<bool> has_default_sink(PulseLock& lock, pa_context* c) {
  AudioServerInfo info;
  if (!finish_operation(lock, lib::pa_context_get_server_info(c, on_server, &info)))
    return std::unexpected(Error::unavailable(context_error(c)));
  if (info.default_sink.empty()) return false;
  // A server may go on naming a default sink that has been unloaded.
  Collected<AudioSink> sinks;
  if (!finish_operation(lock,
                        lib::pa_context_get_sink_info_by_name(c, info.default_sink.c_str(), on_sink, &sinks)))
    return false;
  return !sinks.items.empty();
}

}  // namespace

AudioPlaybackStream::AudioPlaybackStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AudioPlaybackStream::~AudioPlaybackStream() {
  if (!impl_ || impl_->stream == nullptr) return;
  PulseLock lock(loop().mainloop);
  release_stream(impl_->stream);
  impl_->stream = nullptr;
}

std::string AudioPlaybackStream::sink_name() const {
  if (!impl_ || impl_->stream == nullptr) return {};
  PulseLock lock(loop().mainloop);
  return text_of(lib::pa_stream_get_device_name(impl_->stream));
}

AudioResult<std::unique_ptr<AudioPlaybackStream>> AudioPlaybackStream::open(
    const std::string& sink, const Format& format, std::string stream_name, FillCallback on_fill,
    ErrorCallback on_error, std::chrono::milliseconds timeout, const Progress& progress) {
  std::stop_callback wake_on_stop(progress.stop_token(), [] { wake_waiters(); });
  return with_context(
      [&](PulseLock& lock, pa_context* c) -> AudioResult<std::unique_ptr<AudioPlaybackStream>> {
        const pa_sample_format_t sample =
            format.sample == SampleFormat::S16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE;
        pa_sample_spec sample_format{sample, format.rate,
                                     static_cast<std::uint8_t>(std::min(format.channels, 255u))};
        if (!lib::pa_sample_spec_valid(&sample_format) || format.channels > PA_CHANNELS_MAX ||
            format.period_frames == 0)
          return std::unexpected(Error::unavailable(lib::pa_strerror(PA_ERR_INVALID)));
        pa_channel_map map;
        if (lib::pa_channel_map_init_extend(&map, sample_format.channels, PA_CHANNEL_MAP_DEFAULT) == nullptr)
          return std::unexpected(Error::unavailable(lib::pa_strerror(PA_ERR_INVALID)));
        if (sink.empty()) {
          auto present = has_default_sink(lock, c);
          if (!present) return std::unexpected(present.error());
          if (!*present) return std::unexpected(Error::unavailable("no output device"));
        }
        auto impl = std::make_unique<Impl>();
        impl->frame_bytes = lib::pa_frame_size(&sample_format);
        impl->on_fill = std::move(on_fill);
        impl->on_error = std::move(on_error);
        impl->stream = lib::pa_stream_new(c, stream_name.c_str(), &sample_format, &map);
        if (impl->stream == nullptr) return std::unexpected(Error::unavailable(context_error(c)));
        lib::pa_stream_set_state_callback(impl->stream, on_playback_state, impl.get());
        lib::pa_stream_set_write_callback(impl->stream, on_playback_write, impl.get());
        const auto period = static_cast<std::uint32_t>(format.period_frames * impl->frame_bytes);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = 2 * period;
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = period;
        attr.fragsize = static_cast<std::uint32_t>(-1);
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
        auto fail = [&](Error error) -> AudioResult<std::unique_ptr<AudioPlaybackStream>> {
          release_stream(impl->stream);
          impl->stream = nullptr;
          return std::unexpected(std::move(error));
        };
        if (lib::pa_stream_connect_playback(impl->stream, sink.empty() ? nullptr : sink.c_str(), &attr, flags,
                                            nullptr, nullptr) < 0)
          return fail(Error::unavailable(context_error(c)));
        if (auto failed = wait_until_ready(lock, c, impl->stream, timeout, progress)) return fail(*failed);
        impl->playing = true;
        return std::unique_ptr<AudioPlaybackStream>(new AudioPlaybackStream(std::move(impl)));
      });
}

}  // namespace cw::platform
