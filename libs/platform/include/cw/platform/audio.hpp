// Sound devices through the PulseAudio client API (also served by PipeWire).
//
// One threaded main loop and one context serve the whole process. They are
// made on first use (any thread) and reconnect when the server went away;
// every call below takes the loop's lock for its work. The loop's thread
// ("cw-pulse") runs the capture callbacks of every stream, one buffer at a
// time, and the fill callbacks of every playback stream; callbacks must not
// block and must not call back into this header (a stream opened or
// destroyed from a callback would wait on the loop's lock for ever).
//
// Lock order: the loop's lock comes before any lock a callback takes. A
// caller that holds a mutex its callbacks also take must not open or destroy
// a stream while holding it.
//
// Texts from the server (names, descriptions) are untrusted: they arrive as
// lossy UTF-8 and are only ever compared and shown, never used as paths.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cw/core/progress.hpp"
#include "cw/platform/error.hpp"

namespace cw::platform {

// Sample formats a capture stream may deliver.
enum class SampleFormat { S16, S32, U16, F32, Other };

struct AudioSource {
  std::string name;         // the server's source name (stable id)
  std::string description;  // for people
  bool is_monitor = false;  // the monitor of a sink (what it plays)
  SampleFormat format = SampleFormat::Other;
  std::string format_name;  // the server's short name ("s24le", "float32le")
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
};

struct AudioSink {
  std::string name;
  std::string description;
  std::string monitor_source;  // its monitor's source name
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  SampleFormat format = SampleFormat::Other;
  std::string format_name;  // the server's short name ("s16le", "float32le")
};

struct AudioServerInfo {
  std::string default_source;  // empty when the server has none
  std::string default_sink;
};

// Failures carry the server's or the client library's text.
template <typename T>
using AudioResult = Result<T>;

AudioResult<AudioServerInfo> audio_server_info();
// Every source, monitors included, in the server's order.
AudioResult<std::vector<AudioSource>> list_audio_sources();
AudioResult<AudioSource> audio_source(const std::string& name);
AudioResult<AudioSink> audio_sink(const std::string& name);

// When a buffer was delivered and how old its end was then.
struct BufferTiming {
  std::chrono::steady_clock::time_point callback;
  // callback minus the source's latency and the sound queued after the
  // buffer: the capture instant of the buffer's last frame.
  std::chrono::steady_clock::time_point capture;
};

// A running record stream. Callbacks run on the loop's thread; after the
// destructor returns none runs again. The stream never moves to another
// source: a source that vanishes ends it with one error report.
class AudioCaptureStream {
 public:
  using DataCallback = std::function<void(std::span<const std::byte>, const BufferTiming&)>;
  using ErrorCallback = std::function<void(std::string)>;

  // Connects to `source` with the given format (S16, S32 or F32), rate and
  // channels, fragments of about 10 ms, and waits until it records or fails,
  // for at most `timeout` ("timed out"). A stop of `progress` gives up the
  // wait ("cancelled"). The callbacks run on the loop's thread from the
  // first buffer until the stream is destroyed; none runs after that.
  static AudioResult<std::unique_ptr<AudioCaptureStream>> open(const std::string& source, SampleFormat format,
                                                               std::uint32_t rate, std::uint32_t channels,
                                                               std::string stream_name, DataCallback on_data,
                                                               ErrorCallback on_error,
                                                               std::chrono::milliseconds timeout,
                                                               const Progress& progress = {});
  ~AudioCaptureStream();
  AudioCaptureStream(const AudioCaptureStream&) = delete;
  AudioCaptureStream& operator=(const AudioCaptureStream&) = delete;

  struct Impl;

 private:
  explicit AudioCaptureStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A running playback stream. The fill callback runs on the loop's thread
// whenever the server wants more sound; it must fill the whole buffer. After
// the destructor returns no callback runs again. A stream on the default
// sink follows the server when that sink goes and another is there; when
// none is left (or the server goes) the stream ends with one error report,
// after which no fill callback runs.
class AudioPlaybackStream {
 public:
  // The writable bytes: whole frames of the stream's format, interleaved.
  using FillCallback = std::function<void(std::span<std::byte>)>;
  using ErrorCallback = std::function<void(std::string)>;

  struct Format {
    SampleFormat sample = SampleFormat::F32;  // F32 or S16
    std::uint32_t rate = 48000;
    std::uint32_t channels = 2;
    // Frames the server asks for at a time; the stream keeps about two
    // periods queued ahead of what plays.
    std::uint32_t period_frames = 1024;
  };

  // Connects to `sink`, or to the server's default sink when it is empty
  // (none: "no output device"), and waits until it plays or fails, for at
  // most `timeout` ("timed out"). A stop of `progress` gives up the wait
  // ("cancelled"). The first fill may run before open returns.
  static AudioResult<std::unique_ptr<AudioPlaybackStream>> open(const std::string& sink, const Format& format,
                                                                std::string stream_name, FillCallback on_fill,
                                                                ErrorCallback on_error,
                                                                std::chrono::milliseconds timeout,
                                                                const Progress& progress = {});
  // Never on the loop's thread (from a callback).
  ~AudioPlaybackStream();
  AudioPlaybackStream(const AudioPlaybackStream&) = delete;
  AudioPlaybackStream& operator=(const AudioPlaybackStream&) = delete;

  // The sink the stream plays into now.
  [[nodiscard]] std::string sink_name() const;

  struct Impl;

 private:
  explicit AudioPlaybackStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace cw::platform
