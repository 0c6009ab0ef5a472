/*
 * Records the microphone and the loopback of the default output as float chunks of at most two
 * channels, each stamped with the time of its first frame. Starting a recorder looks up the
 * device, spawns an audio writer, then opens a stream whose callbacks own a sender to that writer.
 * On the sound server's thread a callback turns the raw bytes into samples, works out the stamp
 * and pushes the chunk; the microphone path also updates a peak level shared through an atomic
 * cell. Stopping goes the other way round: the stream is dropped before the writer is stopped.
 */
#include "cw/recording/capture/audio_devices.hpp"

#include <fmt/format.h>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include <bit>
#include <cmath>
#include <limits>

#include "cw/recording/capture/capture_sources.hpp"

namespace cw::recording {

namespace {

// Limit for one open attempt. start_or_default makes up to two attempts, so its opens can wait 20
// seconds together.
constexpr auto open_wait = std::chrono::milliseconds(10000);

// Narrows interleaved samples to the first two channels, matching the count from writer_channels.
// Up to two channels are copied unchanged. With 6 channels, 12 samples make 2 frames, and indexes
// 0, 1, 6, 7 are kept. An incomplete last frame is dropped by the integer division.
std::vector<float> first_two_channels(std::span<const float> samples, std::size_t c) {
  if (c < 3) return std::vector<float>(samples.begin(), samples.end());
  const std::size_t frames = samples.size() / c;
  std::vector<float> out(frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    out[2 * f] = samples[f * c];
    out[2 * f + 1] = samples[f * c + 1];
  }
  return out;
}

// The frame count for the stamp comes from the device's samples and channels, before narrowing:
// 2880 samples of 6 channels are 480 frames. A channel count of 0 is taken as 1, so the division
// holds.
void push_chunk(AudioWriterSender& writer, std::span<const float> samples, std::size_t channels,
                std::uint32_t rate, const BufferTiming& timing, double now_ms) {
  const std::size_t c1 = std::max<std::size_t>(channels, 1);
  const double stamp = chunk_stamp_ms(now_ms, timing, samples.size() / c1, rate);
  push_samples(writer, first_two_channels(samples, channels), stamp);
}

// Takes samples still interleaved in the device's channel count, because the level cell update
// strides by state.channels.
void update_level(MicrophoneCallbackState& state, std::span<const float> samples) {
  if (state.level) update_level_cell(*state.level, samples, state.channels);
}

// Integer buffers of one or two channels convert straight into the chunk
// (one allocation, no further copy); wider ones through the scratch buffer.
template <typename T, typename F>
void convert_and_push(MicrophoneCallbackState& state, std::span<const T> samples, const BufferTiming& timing,
                      double now_ms, F convert) {
  if (state.channels < 3) {
    std::vector<float> chunk(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) chunk[i] = convert(samples[i]);
    update_level(state, chunk);
    const std::size_t c1 = std::max<std::size_t>(state.channels, 1);
    // The stamp is computed before the push because the move leaves the chunk without its size.
    const double stamp = chunk_stamp_ms(now_ms, timing, chunk.size() / c1, state.sample_rate);
    push_samples(state.writer, std::move(chunk), stamp);
    return;
  }
  // The scratch buffer lives in the callback state, so its capacity carries over and later buffers
  // of the same size need no allocation here. The narrowed copy made from it is still a new
  // vector.
  state.scratch.resize(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) state.scratch[i] = convert(samples[i]);
  push_microphone_buffer(state, state.scratch, timing, now_ms);
}

}  // namespace

// The cell holds the bits of a float in a 32-bit integer. Relaxed order is enough because the
// level stands alone: no other data is published through it.
float read_level(const LevelCell& cell) {
  return std::bit_cast<float>(cell.load(std::memory_order_relaxed));
}

// Folds the peak magnitude of the buffer's first channel into the stored level. An empty buffer
// has peak 0, so the level just decays.
void update_level_cell(LevelCell& cell, std::span<const float> samples, std::size_t channels) {
  const std::size_t c1 = std::max<std::size_t>(channels, 1);
  // A NaN compares false and is skipped. For one or two channels the
  // running maxima of four lanes over the plain sample order are taken at
  // once; lane k holds channel k mod c1. (maxps keeps its second operand
  // when the first is NaN.)
  float peak = 0;
  std::size_t i = 0;
#ifdef __SSE2__
  // Four lanes line up with the channels only when the channel count divides four evenly, as 1 and
  // 2 do; wider buffers skip to the scalar loop with i still 0.
  if (c1 <= 2) {
    // A mask with only the sign bit set; andnot clears that bit, which gives the absolute value.
    const __m128 sign = _mm_set1_ps(-0.0f);
    // Four independent chains, so the loop is not bound by maxps latency.
    __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps(), c = _mm_setzero_ps(), d = _mm_setzero_ps();
    const float* p = samples.data();
    for (; i + 16 <= samples.size(); i += 16) {
      a = _mm_max_ps(_mm_andnot_ps(sign, _mm_loadu_ps(p + i)), a);
      b = _mm_max_ps(_mm_andnot_ps(sign, _mm_loadu_ps(p + i + 4)), b);
      c = _mm_max_ps(_mm_andnot_ps(sign, _mm_loadu_ps(p + i + 8)), c);
      d = _mm_max_ps(_mm_andnot_ps(sign, _mm_loadu_ps(p + i + 12)), d);
    }
    for (; i + 4 <= samples.size(); i += 4) a = _mm_max_ps(_mm_andnot_ps(sign, _mm_loadu_ps(p + i)), a);
    __m128 lanes = _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d));
    alignas(16) float out[4];
    _mm_store_ps(out, lanes);
    // Mono reads lanes 0 to 3; stereo steps by two and reads lanes 0 and 2, which hold the first
    // channel.
    for (std::size_t k = 0; k < 4; k += c1) peak = out[k] > peak ? out[k] : peak;
  }
#endif
  // Finishes what the vector loops left, or does all the work without them. They leave i at a
  // multiple of 4, so it still points at the first channel: with 18 stereo samples they cover 16
  // and this loop reads index 16 only.
  for (; i < samples.size(); i += c1) {
    const float v = std::fabs(samples[i]);
    peak = v > peak ? v : peak;
  }
  const float stored = read_level(cell);
  // Rises at once and falls slowly: stored 0.2 with peak 0.8 gives 0.8, while stored 0.8 with peak
  // 0.2 gives 0.03 + 0.68 = 0.71. The load and the store are separate steps, so the cell relies on
  // having a single writer at a time.
  const float level = stored < peak ? peak : 0.15f * peak + 0.85f * stored;
  cell.store(std::bit_cast<std::uint32_t>(level), std::memory_order_relaxed);
}

// Time of the chunk's first frame: now, less the delay from capture to callback, less the chunk's
// own length. With now 1000, a delay of 20 ms and 480 frames at 48000 Hz the stamp is 1000 - 20 -
// 10 = 970. Near time 0 the result can be negative.
double chunk_stamp_ms(double now_ms, const BufferTiming& timing, std::size_t frames,
                      std::uint32_t sample_rate) {
  double delay_ms = 0;
  // A capture time later than the callback counts as no delay; otherwise the stamp would move
  // forward.
  if (timing.capture <= timing.callback)
    delay_ms = std::chrono::duration<double, std::milli>(timing.callback - timing.capture).count();
  return std::max(now_ms, 0.0) - delay_ms -
         1000.0 * static_cast<double>(frames) / static_cast<double>(std::max<std::uint32_t>(sample_rate, 1));
}

// The level is taken from the full buffer first, then the samples are narrowed and pushed.
void push_microphone_buffer(MicrophoneCallbackState& state, std::span<const float> samples,
                            const BufferTiming& timing, double now_ms) {
  update_level(state, samples);
  push_chunk(state.writer, samples, state.channels, state.sample_rate, timing, now_ms);
}

// Scales by 1/32768, so -32768 becomes -1.0 and 32767 stays just below 1.0.
void on_microphone_i16(MicrophoneCallbackState& state, std::span<const std::int16_t> samples,
                       const BufferTiming& timing, double now_ms) {
  convert_and_push(state, samples, timing, now_ms,
                   [](std::int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); });
}

// The largest values round up when cast to float, so 2147483647 becomes exactly 1.0.
void on_microphone_i32(MicrophoneCallbackState& state, std::span<const std::int32_t> samples,
                       const BufferTiming& timing, double now_ms) {
  convert_and_push(state, samples, timing, now_ms,
                   [](std::int32_t s) { return static_cast<float>(s) * (1.0f / 2147483648.0f); });
}

// Unsigned samples have their silence at 32768, which is subtracted first: 0 becomes -1.0 and
// 32768 becomes 0.0.
void on_microphone_u16(MicrophoneCallbackState& state, std::span<const std::uint16_t> samples,
                       const BufferTiming& timing, double now_ms) {
  convert_and_push(state, samples, timing, now_ms, [](std::uint16_t s) {
    return static_cast<float>(static_cast<int>(s) - 32768) * (1.0f / 32768.0f);
  });
}

void on_microphone_f32(MicrophoneCallbackState& state, std::span<const float> samples,
                       const BufferTiming& timing, double now_ms) {
  push_microphone_buffer(state, samples, timing, now_ms);
}

void on_system_audio_f32(SystemAudioCallbackState& state, std::span<const float> samples,
                         const BufferTiming& timing, double now_ms) {
  push_chunk(state.writer, samples, state.channels, state.sample_rate, timing, now_ms);
}

// Only logs; the stream and the writer are left as they are.
void on_microphone_stream_error(const RecorderLog& log, std::string error) {
  log.error("MicrophoneRecorder", "Microphone stream error: " + error);
}

void on_system_audio_stream_error(const RecorderLog& log, std::string error) {
  log.error("SystemAudioRecorder", "System audio stream error: " + error);
}

// Must agree with first_two_channels: a 6-channel device gets a 2-channel writer, and a count of 0
// gets 1.
std::uint16_t writer_channels(std::uint32_t device_channels) {
  return device_channels <= 1 ? 1 : 2;
}

namespace {

// Views the bytes in place without copying, so the span is valid only as long as the buffer, whose
// start must be aligned for T. Bytes beyond the last whole sample are ignored: 10 bytes give 2
// floats.
template <typename T>
std::span<const T> samples_as(std::span<const std::byte> bytes) {
  return {reinterpret_cast<const T*>(bytes.data()), bytes.size() / sizeof(T)};
}

// What opening a device's stream needs.
struct DeviceStream {
  std::string source;
  platform::SampleFormat format = platform::SampleFormat::F32;
  std::uint32_t rate = 0;
  // The device's own count, not the writer's; the callbacks need it to step from frame to frame.
  std::uint32_t channels = 0;
  AudioWriterSender writer;
  std::shared_ptr<LevelCell> level;  // microphone only
  RecorderLog log = RecorderLog::without_file();
  bool microphone = true;
};

// Opens the stream on the caller's thread, waiting at most open_wait; its
// callbacks then run on the sound server's loop thread until it is dropped.
Result<std::unique_ptr<platform::AudioCaptureStream>> open_stream(DeviceStream device,
                                                                  const std::string& timeout_text) {
  platform::AudioCaptureStream::DataCallback on_data;
  platform::AudioCaptureStream::ErrorCallback on_error;
  if (device.microphone) {
    // The callback state owns the sender and a share of the level cell, and refers to nothing
    // inside the recorder, which can therefore be moved while the stream runs.
    MicrophoneCallbackState state{std::move(device.writer), device.level, device.channels, device.rate, {}};
    on_data = [state = std::move(state), format = device.format](std::span<const std::byte> bytes,
                                                                 const BufferTiming& timing) mutable {
      switch (format) {
        case platform::SampleFormat::S16:
          on_microphone_i16(state, samples_as<std::int16_t>(bytes), timing);
          break;
        case platform::SampleFormat::S32:
          on_microphone_i32(state, samples_as<std::int32_t>(bytes), timing);
          break;
        case platform::SampleFormat::U16:
          on_microphone_u16(state, samples_as<std::uint16_t>(bytes), timing);
          break;
        case platform::SampleFormat::F32:
        case platform::SampleFormat::Other:
          on_microphone_f32(state, samples_as<float>(bytes), timing);
          break;
      }
    };
    on_error = [log = device.log](std::string error) { on_microphone_stream_error(log, std::move(error)); };
  } else {
    SystemAudioCallbackState state{std::move(device.writer), device.channels, device.rate};
    // No format switch here: SystemAudioRecorder::start asks for floats in every case.
    on_data = [state = std::move(state)](std::span<const std::byte> bytes,
                                         const BufferTiming& timing) mutable {
      on_system_audio_f32(state, samples_as<float>(bytes), timing);
    };
    on_error = [log = device.log](std::string error) { on_system_audio_stream_error(log, std::move(error)); };
  }
  // The stream's callbacks hold the only writer sender left besides the
  // recorder's writer, so the writer ends once the stream is gone.
  auto stream = platform::AudioCaptureStream::open(device.source, device.format, device.rate, device.channels,
                                                   device.microphone ? "Microphone" : "System audio",
                                                   std::move(on_data), std::move(on_error), open_wait);
  if (stream) return std::move(*stream);
  // A timeout gets the caller's text; other failures keep the platform's message, prefixed for
  // system audio.
  if (stream.error().is<platform::Error::TimedOut>())
    return std::unexpected(RecordingError::audio(timeout_text));
  return std::unexpected(RecordingError::audio(
      device.microphone ? stream.error().to_string() : "system audio: " + stream.error().to_string()));
}

}  // namespace

// Resolves the request in the order: exact id, then the default for an empty text or "default",
// then the name. The first match wins, so of two devices sharing a name the earlier one listed is
// taken.
Result<MicrophoneRecorder> MicrophoneRecorder::start(const std::string& requested, const RecorderLog& log) {
  const auto listed = list_microphones();
  std::optional<std::string> wanted_id;
  std::string wanted_name = requested;
  std::string device;
  const AudioDeviceInfo* by_request = nullptr;
  for (const auto& mic : listed) {
    if (mic.id == requested) {
      by_request = &mic;
      break;
    }
  }
  auto not_found = [&] {
    return std::unexpected(RecordingError::audio("microphone not found: " + requested));
  };
  if (requested.empty() || requested == "default") {
    if (by_request) {
      wanted_id = by_request->id;
    } else {
      // On the default path this id is only what the recorder reports; the device opened is the
      // server's default source.
      for (const auto& mic : listed)
        if (mic.is_default) {
          wanted_id = mic.id;
          break;
        }
    }
    auto server = platform::audio_server_info();
    if (!server) return std::unexpected(RecordingError::audio(server.error().to_string()));
    if (server->default_source.empty()) return not_found();
    device = server->default_source;
  } else {
    if (by_request) {
      wanted_id = by_request->id;
      wanted_name = by_request->name;
    } else {
      for (const auto& mic : listed)
        if (mic.name == requested) {
          wanted_id = mic.id;
          break;
        }
    }
    auto sources = platform::list_audio_sources();
    if (!sources) return std::unexpected(RecordingError::audio(sources.error().to_string()));
    for (const auto& source : *sources) {
      // With a known id the source must carry that name; without one, its description is compared
      // with the requested text.
      if (wanted_id ? source.name == *wanted_id : source.description == wanted_name) {
        device = source.name;
        break;
      }
    }
    if (device.empty()) return not_found();
  }
  auto source = platform::audio_source(device);
  if (!source) return std::unexpected(RecordingError::audio(source.error().to_string()));

  // The writer has to exist before the stream, since the stream's callbacks take a sender from it.
  MicrophoneRecorder recorder;
  recorder.name_ = by_request ? by_request->name : source->description;
  recorder.id_ = wanted_id ? *wanted_id : source->name;
  recorder.sample_rate_ = source->rate;
  recorder.channels_ = writer_channels(source->channels);
  auto writer = spawn_audio_writer(recorder.sample_rate_, recorder.channels_, log, "MicrophoneRecorder");
  if (!writer) return std::unexpected(writer.error());
  recorder.writer_.emplace(std::move(*writer));
  recorder.level_ = std::make_shared<LevelCell>(0);

  DeviceStream microphone{
      .source = source->name,
      // Formats other than these are asked for as floats; the server converts.
      .format =
          source->format == platform::SampleFormat::Other ? platform::SampleFormat::F32 : source->format,
      .rate = source->rate,
      .channels = source->channels,
      .writer = recorder.writer_->sender(),
      .level = recorder.level_,
      .log = log,
      .microphone = true,
  };
  auto opened = open_stream(std::move(microphone), "timeout opening microphone");
  if (!opened) return std::unexpected(opened.error());  // the recorder's drop stops its writer
  recorder.stream_ = std::move(*opened);
  log.notice("MicrophoneRecorder",
             fmt::format("Microphone opened. name=\"{}\" id={} rate={} channels={}", recorder.name_,
                         recorder.id_, recorder.sample_rate_, recorder.channels_));
  return recorder;
}

// A second try follows any failure, including a timeout, unless "default" itself was asked for. If
// the default fails too, its error is the one returned.
Result<MicrophoneRecorder> MicrophoneRecorder::start_or_default(const std::string& requested,
                                                                const RecorderLog& log) {
  auto first = start(requested, log);
  if (first || requested == "default") return first;
  log.warning("MicrophoneRecorder", fmt::format("Microphone {} did not open ({}); using the system default",
                                                requested, first.error().to_string()));
  return start("default", log);
}

// The order matters: dropping the stream first releases the sender held by its callbacks, so
// nothing is pushed to a writer that is being stopped.
void MicrophoneRecorder::stop() {
  stream_.reset();  // no callback runs once the stream is gone
  if (writer_) writer_->stop();
}

// Captures the monitor source of the default sink, which carries what that output plays. The sink
// is looked up once here, so a later change of the default output is not followed by this code. A
// failed server query and an empty default sink give the same error.
Result<SystemAudioRecorder> SystemAudioRecorder::start(const RecorderLog& log) {
  auto server = platform::audio_server_info();
  if (!server || server->default_sink.empty())
    return std::unexpected(RecordingError::audio("no output device for system audio"));
  auto sink = platform::audio_sink(server->default_sink);
  if (!sink) return std::unexpected(RecordingError::audio("system audio: " + sink.error().to_string()));

  SystemAudioRecorder recorder;
  recorder.sample_rate_ = sink->rate;
  recorder.channels_ = writer_channels(sink->channels);
  auto writer = spawn_audio_writer(recorder.sample_rate_, recorder.channels_, log, "SystemAudioRecorder");
  if (!writer) return std::unexpected(writer.error());
  recorder.writer_.emplace(std::move(*writer));

  DeviceStream device{
      .source = sink->monitor_source,
      .format = platform::SampleFormat::F32,
      .rate = sink->rate,
      .channels = sink->channels,
      .writer = recorder.writer_->sender(),
      .level = nullptr,
      .log = log,
      .microphone = false,
  };
  auto opened = open_stream(std::move(device), "timeout opening system audio");
  if (!opened) return std::unexpected(opened.error());
  recorder.stream_ = std::move(*opened);
  log.notice("SystemAudioRecorder",
             fmt::format("System audio loopback opened. device=\"{}\" rate={} channels={}", sink->description,
                         recorder.sample_rate_, recorder.channels_));
  return recorder;
}

void SystemAudioRecorder::stop() {
  stream_.reset();  // no callback runs once the stream is gone
  if (writer_) writer_->stop();
}

}  // namespace cw::recording
