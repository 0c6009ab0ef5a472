// A microphone level meter: an input stream that only measures, and the
// keeper that opens one off the UI thread for a screen.
//
// Threads: the stream's callback runs on the sound server's loop thread and
// is the level's only writer (relaxed stores); the UI reads it. A
// MicMeterKeeper belongs to the UI thread and owns one opener thread
// ("cw-mic-meter") at a time, which its end stops and joins.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "cw/core/channel.hpp"
#include "cw/core/progress.hpp"
#include "cw/platform/audio.hpp"
#include "cw/recording/capture/audio_devices.hpp"

namespace cw::studio {

using MicLevel = recording::LevelCell;

// A running meter. Dropping it stops the capture; no callback runs after.
struct MicMeter {
  std::unique_ptr<platform::AudioCaptureStream> stream;
  std::string device;  // the text it was asked for, not the device opened
  std::shared_ptr<MicLevel> level;
  [[nodiscard]] float read() const { return level ? recording::read_level(*level) : 0.0f; }
};

// Opens a meter on the input whose server name or description equals
// `wanted` (the first such, in the server's order), else on the default
// input; none when there is none or the stream does not open within
// `timeout` or `progress` stops. Blocks: call it off the UI thread.
std::optional<MicMeter> build_input_stream(const std::string& wanted,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                           const Progress& progress = {});

// A level's share of the meter: -50 dBFS and below empty, 0 dBFS and above full.
float meter_fill(float level);

// Keeps a meter open on the microphone a screen wants, opening it on a job:
// one attempt at a time, a failed one tried again no sooner than
// kRetrySeconds later, so a stalled sound server never holds up a frame.
class MicMeterKeeper {
 public:
  static constexpr double kRetrySeconds = 1.0;
  using Opener = std::function<std::optional<MicMeter>(const std::string&, const Progress&)>;

  // `wake` asks the UI for a frame when an attempt ends (any thread; may be
  // empty). `opener` stands in for build_input_stream in tests.
  explicit MicMeterKeeper(std::function<void()> wake = {}, Opener opener = {});
  ~MicMeterKeeper();
  MicMeterKeeper(const MicMeterKeeper&) = delete;
  MicMeterKeeper& operator=(const MicMeterKeeper&) = delete;
  MicMeterKeeper(MicMeterKeeper&&) noexcept;
  MicMeterKeeper& operator=(MicMeterKeeper&&) noexcept;

  // Once per frame, with the wanted microphone (none: no meter) and the
  // frame's time in seconds. Never blocks. The meter open for `wanted` now,
  // if any; a meter for an earlier choice stays until the new one opens.
  const MicMeter* update(const std::optional<std::string>& wanted, double now);
  [[nodiscard]] const MicMeter* meter() const { return meter_ ? &*meter_ : nullptr; }
  [[nodiscard]] bool attempt_running() const { return attempt_.has_value(); }

 private:
  struct Attempt {
    std::string device;
    Receiver<std::optional<MicMeter>> rx;
    std::jthread thread;
  };
  void start_attempt(const std::string& device);

  std::function<void()> wake_;
  Opener opener_;
  std::optional<MicMeter> meter_;
  std::optional<Attempt> attempt_;
  std::optional<std::string> failed_device_;
  double retry_at_ = 0;
};

}  // namespace cw::studio
