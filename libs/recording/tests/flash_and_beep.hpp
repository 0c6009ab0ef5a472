// A load for sync checks: a square at the screen's top-left corner flashes
// white while a 20 ms beep plays into the default sink.
//
// The beep goes through a playback stream of our own with a small target
// latency, fed with silence between beeps, so it plays on the sound server's
// clock. When a beep is written, the server's latency tells when it will be
// played; the flash is shown then, and both instants are kept (process
// clock), so a check knows where each belongs in a recording even when the
// flash came late on a busy machine.
//
// Threads: "cw-test-pulse" (the stream's main loop), "cw-test-beep" (feeds
// the stream), "cw-test-flash" (draws). All are joined by stop() and the
// destructor.
#pragma once

#include <X11/Xlib.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cw/core/process.hpp"
#include "cw/recording/capture/audio_writer.hpp"
#include "cw/recording/capture/ffmpeg.hpp"
#include "device_test_support.hpp"

namespace cw::recording::testing_sync {

class FlashAndBeep {
 public:
  struct Event {
    double beep_ms = 0;          // when the server plays the beep's first sample
    double flash_ms = 0;         // the middle of the flash's drawing
    double flash_spread_ms = 0;  // how long drawing it took (its uncertainty)
    bool underflow = false;      // the stream ran dry meanwhile: the beep time is unsure
  };

  static constexpr std::uint32_t rate = 48000;
  static constexpr std::uint32_t beep_frames = rate / 50;  // 20 ms

  // Beeps every `period`, the first one `first` after the start.
  explicit FlashAndBeep(std::chrono::milliseconds period = std::chrono::milliseconds(1000),
                        std::chrono::milliseconds first = std::chrono::milliseconds(300))
      : period_frames_(static_cast<std::uint64_t>(period.count()) * rate / 1000),
        next_beep_(static_cast<std::uint64_t>(first.count()) * rate / 1000) {
    if (!open_stream()) return;
    beeper_ = std::thread([this] { feed(); });
    flasher_ = std::thread([this] { flash(); });
  }
  ~FlashAndBeep() { stop(); }
  FlashAndBeep(const FlashAndBeep&) = delete;
  FlashAndBeep& operator=(const FlashAndBeep&) = delete;

  [[nodiscard]] bool ok() const { return failure_.empty(); }
  [[nodiscard]] const std::string& failure() const { return failure_; }

  // The flashes shown so far.
  [[nodiscard]] std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    std::vector<Event> out = events_;
    for (auto& e : out) {
      for (double at : underflows_)
        if (at >= e.beep_ms - 200 && at <= e.beep_ms + 50) e.underflow = true;
    }
    return out;
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_.store(true);
    }
    if (mainloop_ != nullptr) {
      pa_threaded_mainloop_lock(mainloop_);
      pa_threaded_mainloop_signal(mainloop_, 0);
      pa_threaded_mainloop_unlock(mainloop_);
    }
    wake_.notify_all();
    if (beeper_.joinable()) beeper_.join();
    if (flasher_.joinable()) flasher_.join();
    if (mainloop_ != nullptr) {
      pa_threaded_mainloop_stop(mainloop_);
      if (stream_ != nullptr) {
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
      if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
      }
      pa_threaded_mainloop_free(mainloop_);
      mainloop_ = nullptr;
    }
  }

 private:
  static void signal(void* self) {
    pa_threaded_mainloop_signal(static_cast<FlashAndBeep*>(self)->mainloop_, 0);
  }

  bool open_stream() {
    mainloop_ = pa_threaded_mainloop_new();
    if (mainloop_ == nullptr) return fail("no main loop");
    pa_threaded_mainloop_set_name(mainloop_, "cw-test-pulse");
    if (pa_threaded_mainloop_start(mainloop_) < 0) return fail("main loop did not start");
    pa_threaded_mainloop_lock(mainloop_);
    const bool opened = connect_locked();
    pa_threaded_mainloop_unlock(mainloop_);
    return opened;
  }

  bool connect_locked() {
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "cw-test-beep");
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { signal(self); }, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return fail(pa_strerror(pa_context_errno(context_)));
    for (auto s = pa_context_get_state(context_); s != PA_CONTEXT_READY; s = pa_context_get_state(context_)) {
      if (!PA_CONTEXT_IS_GOOD(s)) return fail(pa_strerror(pa_context_errno(context_)));
      pa_threaded_mainloop_wait(mainloop_);
    }
    const pa_sample_spec format{PA_SAMPLE_S16LE, rate, 1};
    stream_ = pa_stream_new(context_, "beep", &format, nullptr);
    pa_stream_set_state_callback(
        stream_, [](pa_stream*, void* self) { signal(self); }, this);
    pa_stream_set_write_callback(
        stream_, [](pa_stream*, std::size_t, void* self) { signal(self); }, this);
    pa_stream_set_underflow_callback(
        stream_,
        [](pa_stream*, void* data) {
          auto* self = static_cast<FlashAndBeep*>(data);
          std::lock_guard lock(self->mutex_);
          self->underflows_.push_back(process_clock_ms());
        },
        this);
    // 40 ms queued at most: small enough that the latency stays small, big
    // enough that a busy machine rarely lets it run dry.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(40'000, &format));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0)
      return fail(pa_strerror(pa_context_errno(context_)));
    for (auto s = pa_stream_get_state(stream_); s != PA_STREAM_READY; s = pa_stream_get_state(stream_)) {
      if (!PA_STREAM_IS_GOOD(s)) return fail(pa_strerror(pa_context_errno(context_)));
      pa_threaded_mainloop_wait(mainloop_);
    }
    return true;
  }

  bool fail(std::string text) {
    failure_ = "sound server: " + text;
    return false;
  }

  // Keeps the stream full: silence, and a beep every period. At the beep the
  // server's latency (queued sound plus the sink's) names when it is played.
  void feed() {
    pthread_setname_np(pthread_self(), "cw-test-beep");
    pa_threaded_mainloop_lock(mainloop_);
    std::vector<std::int16_t> samples;
    while (!stop_.load()) {
      const std::size_t writable = pa_stream_writable_size(stream_) / sizeof(std::int16_t);
      if (writable == 0) {
        pa_threaded_mainloop_wait(mainloop_);
        continue;
      }
      samples.assign(writable, 0);
      for (std::size_t k = 0; k < writable; ++k) {
        const std::uint64_t frame = written_ + k;
        if (frame == next_beep_) {
          pa_usec_t latency = 0;
          int negative = 0;
          if (pa_stream_get_latency(stream_, &latency, &negative) == 0) {
            const double latency_ms = (negative ? -1.0 : 1.0) * static_cast<double>(latency) / 1000.0;
            const double at = process_clock_ms() + latency_ms + 1000.0 * static_cast<double>(k) / rate;
            {
              std::lock_guard lock(mutex_);
              pending_.push_back(at);
            }
            wake_.notify_all();
            beep_start_ = frame;
          }
          next_beep_ += period_frames_;
        }
        if (beep_start_ && frame >= *beep_start_ && frame < *beep_start_ + beep_frames) {
          const double t = static_cast<double>(frame - *beep_start_) / rate;
          samples[k] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 1000 * t));
        }
      }
      if (pa_stream_write(stream_, samples.data(), samples.size() * sizeof(std::int16_t), nullptr, 0,
                          PA_SEEK_RELATIVE) < 0)
        break;
      written_ += writable;
    }
    pa_threaded_mainloop_unlock(mainloop_);
  }

  // Shows each beep's flash when it plays, for 100 ms.
  void flash() {
    pthread_setname_np(pthread_self(), "cw-test-flash");
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
    const Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 200, 200, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d, w);
    XSync(d, False);
    auto paint = [&](bool white) {
      XSetWindowBackground(d, w, white ? WhitePixel(d, DefaultScreen(d)) : BlackPixel(d, DefaultScreen(d)));
      XClearWindow(d, w);
      XSync(d, False);
    };
    auto until = [](double ms) {
      const double now = process_clock_ms();
      if (ms > now)
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::int64_t>((ms - now) * 1000)));
    };
    for (;;) {
      double at = 0;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_.load() || !pending_.empty(); });
        if (stop_.load()) break;
        at = pending_.front();
        pending_.pop_front();
      }
      until(at);
      const double before = process_clock_ms();
      paint(true);
      const double after = process_clock_ms();
      {
        std::lock_guard lock(mutex_);
        events_.push_back(Event{at, (before + after) / 2, after - before, false});
      }
      until(after + 100);
      paint(false);
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

  std::string failure_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::uint64_t period_frames_;
  std::uint64_t next_beep_;
  std::uint64_t written_ = 0;
  std::optional<std::uint64_t> beep_start_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<double> pending_;
  std::vector<Event> events_;
  std::vector<double> underflows_;
  std::thread beeper_;
  std::thread flasher_;
};

// The brightness (0-255) of the flash square in each picture of a video.
inline std::string flash_square_brightness(const std::filesystem::path& video) {
  Command c(*cw::media::ffmpeg_path(),
            {"-v", "error", "-i", video.string(), "-vf", "crop=200:200:0:0,scale=1:1,format=gray", "-f",
             "rawvideo", "pipe:1"});
  auto out = run_capture(c);
  return out ? out->stdout_bytes : std::string();
}

// Seconds from a video's start at which the flash square turns white.
inline std::vector<double> flash_times(const std::filesystem::path& video, double fps) {
  const std::string frames = flash_square_brightness(video);
  std::vector<double> times;
  for (std::size_t i = 1; i < frames.size(); ++i) {
    if (static_cast<unsigned char>(frames[i]) > 128 && static_cast<unsigned char>(frames[i - 1]) <= 128)
      times.push_back(static_cast<double>(i) / fps);
  }
  return times;
}

// Seconds from a sound file's start at which a beep begins (after 100 ms of quiet).
inline std::vector<double> beep_times(const std::filesystem::path& file) {
  const auto samples = testing_devices::decode_mono(file);
  std::vector<double> times;
  std::size_t quiet = 48000;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) > 0.05f) {
      if (quiet >= 4800) times.push_back(static_cast<double>(i) / 48000.0);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return times;
}

// The time of `found` nearest to `expected`, within 0.4 s (beeps come a second apart at the most often).
inline std::optional<double> nearest(const std::vector<double>& found, double expected) {
  std::optional<double> best;
  for (double t : found)
    if (std::abs(t - expected) < 0.4 && (!best || std::abs(t - expected) < std::abs(*best - expected)))
      best = t;
  return best;
}

}  // namespace cw::recording::testing_sync
