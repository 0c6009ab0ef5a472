#include "audio/mic_meter.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cw/core/threads.hpp"

namespace cw::studio {

std::optional<std::string> pick_input_source(std::span<const platform::AudioSource> sources,
                                             const std::string& default_source,
                                             const std::optional<recording::AudioDeviceInfo>& choice) {
  if (choice) {
    for (const auto& s : sources) {
      if (s.is_monitor) continue;
      if (s.name == choice->id || s.description == choice->name) return s.name;
    }
  }
  for (const auto& s : sources)
    if (s.name == default_source) return s.is_monitor ? std::nullopt : std::optional(s.name);
  return std::nullopt;
}

std::optional<MicMeter> build_input_stream(const std::string& wanted, std::chrono::milliseconds timeout,
                                           const Progress& progress) {
  auto sources = platform::list_audio_sources();
  auto server = platform::audio_server_info();
  if (!sources || !server) return std::nullopt;
  auto input =
      pick_input_source(*sources, server->default_source, recording::AudioDeviceInfo{wanted, wanted, false});
  if (!input) return std::nullopt;
  auto source = platform::audio_source(*input);
  if (!source) return std::nullopt;
  if (source->format != platform::SampleFormat::S16 && source->format != platform::SampleFormat::F32)
    return std::nullopt;
  auto level = std::make_shared<MicLevel>(0);
  const std::size_t channels = std::max<std::uint32_t>(source->channels, 1);
  platform::AudioCaptureStream::DataCallback on_data;
  if (source->format == platform::SampleFormat::S16) {
    on_data = [level, channels](std::span<const std::byte> bytes, const platform::BufferTiming&) {
      meter_on_i16(*level,
                   {reinterpret_cast<const std::int16_t*>(bytes.data()), bytes.size() / sizeof(std::int16_t)},
                   channels);
    };
  } else {
    on_data = [level, channels](std::span<const std::byte> bytes, const platform::BufferTiming&) {
      meter_on_f32(*level, {reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float)},
                   channels);
    };
  }
  auto stream = platform::AudioCaptureStream::open(
      *input, source->format, source->rate, static_cast<std::uint32_t>(channels), "Microphone level",
      std::move(on_data), [](std::string error) { spdlog::warn("mic meter stream error: {}", error); },
      timeout, progress);
  if (!stream) return std::nullopt;
  return MicMeter{std::move(*stream), wanted, std::move(level)};
}

void meter_on_f32(MicLevel& level, std::span<const float> samples, std::size_t channels) {
  recording::update_level_cell(level, samples, channels);
}

void meter_on_i16(MicLevel& level, std::span<const std::int16_t> samples, std::size_t channels) {
  const std::size_t stride = std::max<std::size_t>(channels, 1);
  int peak = 0;
  for (std::size_t i = 0; i < samples.size(); i += stride) peak = std::max(peak, std::abs(int{samples[i]}));
  const float x = static_cast<float>(peak) / 32768.0f;
  recording::update_level_cell(level, std::span<const float>(&x, 1), 1);
}

float meter_fill(float level) {
  const float db = 20.0f * std::log10(std::max(level, 0.000001f));
  return std::clamp((db + 50.0f) / 50.0f, 0.0f, 1.0f);
}

MicMeterKeeper::MicMeterKeeper(std::function<void()> wake, Opener opener)
    : wake_(std::move(wake)), opener_(std::move(opener)) {
  if (!opener_)
    opener_ = [](const std::string& device, const Progress& progress) {
      return build_input_stream(device, std::chrono::seconds(5), progress);
    };
}

MicMeterKeeper::~MicMeterKeeper() = default;
MicMeterKeeper::MicMeterKeeper(MicMeterKeeper&&) noexcept = default;
MicMeterKeeper& MicMeterKeeper::operator=(MicMeterKeeper&&) noexcept = default;

void MicMeterKeeper::start_attempt(const std::string& device) {
  auto [tx, rx] = make_channel<std::optional<MicMeter>>();
  auto thread = start_thread("mic-meter", [tx = std::move(tx), device, opener = opener_,
                                           wake = wake_](std::stop_token stop) mutable {
    (void)tx.send(opener(device, Progress(stop)));  // a keeper that went away drops it
    if (wake) wake();
  });
  if (!thread) {
    // The program cannot run without its threads.
    spdlog::critical("mic meter: {}", thread.error().to_string());
    std::abort();
  }
  attempt_.emplace(Attempt{device, std::move(rx), std::move(*thread)});
}

const MicMeter* MicMeterKeeper::update(const std::optional<std::string>& wanted, double now) {
  if (!wanted) {
    meter_.reset();
    if (attempt_) attempt_->thread.request_stop();
  }
  if (attempt_) {
    auto got = attempt_->rx.try_recv();
    if (auto* result = std::get_if<std::optional<MicMeter>>(&got)) {
      const std::string device = attempt_->device;
      attempt_.reset();  // its body has sent: the join is short
      if (*result && wanted && device == *wanted) {
        meter_ = std::move(*result);  // the new one opens before the old one closes
        failed_device_.reset();
      } else if (!*result) {
        failed_device_ = device;
        retry_at_ = now + kRetrySeconds;
      }
    } else if (std::get<RecvError>(got) == RecvError::Disconnected) {
      failed_device_ = attempt_->device;
      retry_at_ = now + kRetrySeconds;
      attempt_.reset();
    } else if (wanted && attempt_->device != *wanted) {
      attempt_->thread.request_stop();  // gives up its wait; the next one starts when it ends
    }
  }
  if (!wanted) return nullptr;
  if (meter_ && meter_->device == *wanted) return &*meter_;
  const bool may_try = failed_device_ != wanted || now >= retry_at_;
  if (!attempt_ && may_try) start_attempt(*wanted);
  return nullptr;
}

}  // namespace cw::studio
