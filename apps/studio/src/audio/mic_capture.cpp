/*
 * Turns a microphone's buffers into a first-channel recording with running counters. The open call
 * resolves an input, then gives the stream a callback that shares ownership of the capture state
 * and the level. Both sample formats meet in one template, which updates the state under its mutex
 * and then the level. The returned MicCapture holds the same two objects, so its owner reads what
 * the callback writes.
 */
#include "audio/mic_capture.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace cw::studio {

CaptureState CaptureState::for_rate(std::uint32_t sample_rate) {
  CaptureState state;
  // Reserved up front so the handler's push_back need not reallocate under the mutex in the first
  // minute; 48000 Hz takes 2,880,000 floats.
  state.samples.reserve(static_cast<std::size_t>(sample_rate) * 60);
  // 48000 Hz gives 2400 samples; a rate below 20 would divide to 0, hence the floor of 1.
  state.window_len = std::max<std::size_t>(sample_rate / 20, 1);
  return state;
}

namespace {

float to_float(float x) {
  return x;
}
float to_float(std::int16_t s) {
  // -32768 maps to exactly -1 and 32767 to about 0.99997, above kClipThreshold, so both ends of
  // the range count as clipped.
  return static_cast<float>(s) / 32768.0f;
}

template <typename T>
void on_buffer(SharedCapture& shared, MicLevel& level, std::span<const T> samples, std::size_t channels,
               std::chrono::steady_clock::time_point now) {
  const std::size_t stride = std::max<std::size_t>(channels, 1);
  float peak = 0;
  // Held to the end of the buffer, so a reader under the mutex finds samples and counters that
  // agree.
  std::lock_guard lock(shared.mutex);
  CaptureState& s = shared.state;
  // The counters live in locals for the buffer and are stored back once.
  double sum = s.window_sum;
  std::size_t count = s.window_count;
  std::uint32_t voiced = s.voiced_windows;
  std::uint32_t clipped = s.clipped_samples;
  bool clip_now = false;
  for (std::size_t i = 0; i < samples.size(); i += stride) {
    const float x = to_float(samples[i]);
    s.samples.push_back(x);
    const float magnitude = std::fabs(x);
    // The count runs over the whole take: the 16th clipped sample is the first to set clip_now,
    // and each later one sets it for its own buffer.
    if (magnitude >= kClipThreshold && ++clipped > kClipsBeforeWarning) clip_now = true;
    const double wide = x;
    sum += wide * wide;
    // A window may span buffers: its unfinished sum and count go back to the state, so voiced
    // windows do not depend on how the input is cut up.
    if (++count >= s.window_len) {
      if (std::sqrt(sum / static_cast<double>(count)) >= kVoiceThreshold) ++voiced;
      sum = 0;
      count = 0;
    }
    if (magnitude > peak) peak = magnitude;  // NaN compares false
  }
  // Rounds up to match the loop: 5 samples at stride 2 read indices 0, 2 and 4, and (5 + 1) / 2 is
  // 3.
  s.received += (samples.size() + stride - 1) / stride;
  s.window_sum = sum;
  s.window_count = count;
  s.voiced_windows = voiced;
  s.clipped_samples = clipped;
  if (clip_now) s.last_clip = now;  // one instant per buffer
  // The meter's rule, fed the peak as a one-sample buffer.
  recording::update_level_cell(level, std::span<const float>(&peak, 1), 1);
}

}  // namespace

void capture_on_f32(SharedCapture& shared, MicLevel& level, std::span<const float> samples,
                    std::size_t channels, std::chrono::steady_clock::time_point now) {
  on_buffer(shared, level, samples, channels, now);
}

void capture_on_i16(SharedCapture& shared, MicLevel& level, std::span<const std::int16_t> samples,
                    std::size_t channels, std::chrono::steady_clock::time_point now) {
  on_buffer(shared, level, samples, channels, now);
}

std::expected<MicCapture, VoiceError> open_microphone_stream(double source_ms,
                                                             const std::optional<AudioDeviceInfo>& choice,
                                                             std::string label,
                                                             std::chrono::milliseconds timeout,
                                                             const Progress& progress) {
  auto sources = platform::list_audio_sources();
  auto server = platform::audio_server_info();
  if (!sources || !server) return std::unexpected(VoiceError{"no microphone found", {}});
  auto input = pick_input_source(*sources, server->default_source, choice);
  if (!input) return std::unexpected(VoiceError{"no microphone found", {}});
  auto source = platform::audio_source(*input);
  if (!source)
    return std::unexpected(VoiceError{"the microphone has no usable format", source.error().to_string()});
  // Only these two formats have a handler; the else branch below relies on this check to mean F32.
  if (source->format != platform::SampleFormat::S16 && source->format != platform::SampleFormat::F32)
    return std::unexpected(VoiceError{"unsupported microphone sample format " + source->format_name, {}});

  auto shared = std::make_shared<SharedCapture>();
  shared->state = CaptureState::for_rate(source->rate);
  auto level = std::make_shared<MicLevel>(0);
  const std::size_t channels = std::max<std::uint32_t>(source->channels, 1);
  platform::AudioCaptureStream::DataCallback on_data;
  if (source->format == platform::SampleFormat::S16) {
    on_data = [shared, level, channels](std::span<const std::byte> bytes, const platform::BufferTiming& t) {
      capture_on_i16(
          *shared, *level,
          {reinterpret_cast<const std::int16_t*>(bytes.data()), bytes.size() / sizeof(std::int16_t)},
          channels, t.callback);
    };
  } else {
    on_data = [shared, level, channels](std::span<const std::byte> bytes, const platform::BufferTiming& t) {
      capture_on_f32(*shared, *level,
                     {reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float)}, channels,
                     t.callback);
    };
  }
  auto stream = platform::AudioCaptureStream::open(
      *input, source->format, source->rate, static_cast<std::uint32_t>(channels), "Voice-over",
      std::move(on_data), [](std::string error) { spdlog::warn("voice-over input error: {}", error); },
      timeout, progress);
  if (!stream) return std::unexpected(VoiceError{stream.error().to_string(), {}});
  MicCapture capture;
  capture.stream = std::move(*stream);
  capture.label = std::move(label);
  // Taken once the stream is open, so the wait for it is not counted.
  capture.started = std::chrono::steady_clock::now();
  // The callback captured its own copy of this pointer, so moving ours leaves it valid.
  capture.state = std::move(shared);
  capture.level = std::move(level);
  capture.source_ms = source_ms;
  capture.sample_rate = source->rate;
  return capture;
}

}  // namespace cw::studio
