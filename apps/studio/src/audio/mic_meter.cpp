#include "audio/mic_meter.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cw/core/threads.hpp"

namespace cw::studio {

namespace {

// The input to open for `wanted`: the first non-monitor source whose name or
// description equals it, else the server's default source.
std::optional<std::string> find_input(const std::string& wanted) {
  if (auto sources = platform::list_audio_sources()) {
    for (const auto& s : *sources) {
      if (s.is_monitor) continue;
      if (s.name == wanted || s.description == wanted) return s.name;
    }
  }
  auto server = platform::audio_server_info();
  if (!server || server->default_source.empty()) return std::nullopt;
  return server->default_source;
}

}  // namespace

std::optional<MicMeter> build_input_stream(const std::string& wanted, std::chrono::milliseconds timeout,
                                           const Progress& progress) {
  auto input = find_input(wanted);
  if (!input) return std::nullopt;
  auto source = platform::audio_source(*input);
  if (!source) return std::nullopt;
  auto level = std::make_shared<MicLevel>(0);
  const std::uint32_t channels = std::max<std::uint32_t>(source->channels, 1);
  // Floats whatever the device holds: the server converts (16-bit samples
  // as s / 32768), and the level rule has one form.
  auto stream = platform::AudioCaptureStream::open(
      *input, platform::SampleFormat::F32, source->rate, channels, "Microphone level",
      [level, channels](std::span<const std::byte> bytes, const platform::BufferTiming&) {
        const std::span<const float> samples(reinterpret_cast<const float*>(bytes.data()),
                                             bytes.size() / sizeof(float));
        recording::update_level_cell(*level, samples, channels);
      },
      [](std::string error) { spdlog::warn("mic meter stream error: {}", error); }, timeout, progress);
  if (!stream) return std::nullopt;
  return MicMeter{std::move(*stream), wanted, std::move(level)};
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
