/*
 * Checks the microphone list and its stored choice, the meter's decibel scale, and the keeper that
 * opens a meter in the background. The keeper tests pass in HeldOpener as the opener: each attempt
 * blocks there until the test releases it or the keeper stops it, and the wake callback then
 * reports the end. Time is handed to update() as plain seconds, so the retry delay is tested
 * without sleeping. A finished attempt shows only at the next update(), so the tests wait for the
 * end first and then call update() again.
 */
#include "audio/microphones.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "audio/mic_meter.hpp"

namespace cw::studio {
namespace {

using Devices = std::vector<AudioDeviceInfo>;

TEST(MicrophoneChoices, LabelAndEntriesFollowTheDeviceList) {
  struct Case {
    const char* name;
    Devices devices;
    std::string label;
    Devices choices;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "System default", {{"default", "System default", true}}},
      {"flagged default",
       {{"hs", "Headset", true}, {"usb", "USB Mic", false}},
       "System default (Headset)",
       {{"default", "System default (Headset)", true}, {"hs", "Headset", true}, {"usb", "USB Mic", false}}},
      {"two flagged: the first names it",
       {{"a", "First", true}, {"b", "Second", true}},
       "System default (First)",
       {{"default", "System default (First)", true}, {"a", "First", true}, {"b", "Second", true}}},
      {"a device identified default is not listed twice",
       {{"x", "Other", true}, {"default", "Built-in", false}},
       "Built-in",
       {{"default", "Built-in", true}, {"x", "Other", true}}},
      {"case counts in the id",
       {{"Default", "Loud", false}},
       "System default",
       {{"default", "System default", true}, {"Default", "Loud", false}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_microphone_label(c.devices), c.label) << c.name;
    EXPECT_EQ(microphone_choices(c.devices), c.choices) << c.name;
  }
}

TEST(MicrophoneChoices, TheDefaultEntryStoresNoParticularDevice) {
  store_microphone_choice(AudioDeviceInfo{"usb", "USB Mic", false});
  EXPECT_EQ(chosen_microphone(), (AudioDeviceInfo{"usb", "USB Mic", false}));
  store_microphone_choice(AudioDeviceInfo{"default", "System default", true});
  EXPECT_EQ(chosen_microphone(), std::nullopt);
  // A device is stored again first, so that the nullopt below has a choice to clear.
  store_microphone_choice(AudioDeviceInfo{"usb", "USB Mic", false});
  store_microphone_choice(std::nullopt);
  EXPECT_EQ(chosen_microphone(), std::nullopt);
}

TEST(MeterFill, DecibelScaleFromMinusFiftyToZero) {
  // The fill is (dB + 50) / 50, held to 0..1. Level 0.1 is -20 dB, so 30 / 50 = 0.6; 0.001 is -60
  // dB and stops at 0; 1.5 is above 0 dB and stops at 1.
  const std::vector<std::pair<float, float>> cases = {{0.0f, 0.0f}, {0.001f, 0.0f}, {0.01f, 0.2f},
                                                      {0.1f, 0.6f}, {1.0f, 1.0f},   {1.5f, 1.0f}};
  for (auto [level, fill] : cases) EXPECT_NEAR(meter_fill(level), fill, 1e-5) << level;
}

// An opener the test lets go of, counting its calls; the keeper's wake
// tells the test that an attempt has ended.
struct HeldOpener {
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  // A count and not a flag, so a release given before the attempt starts waiting is not lost.
  int released = 0;
  int consumed = 0;  // releases taken by attempts (a stopped one takes none)
  int ended = 0;
  bool succeed = false;
  std::vector<std::string> devices;

  MicMeterKeeper::Opener opener() {
    return [this](const std::string& device, const Progress& progress) -> std::optional<MicMeter> {
      std::unique_lock lock(mutex);
      ++calls;
      devices.push_back(device);
      cv.notify_all();
      // Held like a stalled server, until released or stopped.
      std::stop_callback wake_on_stop(progress.stop_token(), [this] { cv.notify_all(); });
      cv.wait(lock, [&] { return released > consumed || progress.cancelled(); });
      // A stop wins over a release: consumed stays as it was, and the release is left for the next
      // attempt.
      if (progress.cancelled()) return std::nullopt;
      ++consumed;
      if (!succeed) return std::nullopt;
      return MicMeter{nullptr, device, std::make_shared<MicLevel>(0)};
    };
  }
  std::function<void()> wake() {
    return [this] {
      std::lock_guard lock(mutex);
      ++ended;
      cv.notify_all();
    };
  }
  void release_and_wait_end() {
    std::unique_lock lock(mutex);
    // Read under the lock that also guards the release, so the attempt cannot end between the two
    // and be missed.
    const int want = ended + 1;
    ++released;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return ended >= want; }));
  }
  void wait_calls(int n) {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return calls >= n; }));
  }
  int call_count() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

TEST(MicMeterKeeper, OneAttemptAtATimeAndAFailureWaitsASecond) {
  // Declared before the keeper and so destroyed after it, because both callbacks given to the
  // keeper point into this object.
  HeldOpener held;
  MicMeterKeeper keeper(held.wake(), held.opener());
  const std::optional<std::string> mic = "default";
  EXPECT_EQ(keeper.update(mic, 10.0), nullptr);
  held.wait_calls(1);
  // Frames go on while the open hangs; none starts a second attempt.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(keeper.update(mic, 10.1 + i * 0.1), nullptr);
  EXPECT_EQ(held.call_count(), 1);
  held.release_and_wait_end();
  EXPECT_EQ(keeper.update(mic, 11.0), nullptr);  // takes the failure
  // The second runs from 11.0, when the failure was taken, not from the start at 10.0, so 11.9 is
  // still too early.
  EXPECT_EQ(keeper.update(mic, 11.9), nullptr);
  EXPECT_FALSE(keeper.attempt_running());
  EXPECT_EQ(held.call_count(), 1);
  held.succeed = true;
  EXPECT_EQ(keeper.update(mic, 12.0), nullptr);  // a second later: tries again
  held.wait_calls(2);
  held.release_and_wait_end();
  const MicMeter* meter = keeper.update(mic, 12.1);
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->device, "default");
  // With no microphone wanted the keeper drops the open meter in the same call.
  EXPECT_EQ(keeper.update(std::nullopt, 12.2), nullptr);
  EXPECT_EQ(keeper.meter(), nullptr);
}

TEST(MicMeterKeeper, AChangedChoiceStopsTheHungAttemptAndOpensTheNewOne) {
  HeldOpener held;
  held.succeed = true;
  MicMeterKeeper keeper(held.wake(), held.opener());
  keeper.update(std::string("a"), 0.0);
  held.wait_calls(1);
  keeper.update(std::string("b"), 0.1);  // stops the attempt for "a"
  {
    std::unique_lock lock(held.mutex);
    // Waits on ended directly: release_and_wait_end() would leave an unused release behind, and
    // the attempt for "b" would take it and not hang.
    ASSERT_TRUE(held.cv.wait_for(lock, std::chrono::seconds(30), [&] { return held.ended >= 1; }));
  }
  keeper.update(std::string("b"), 0.2);  // takes the stopped one, starts "b" at once
  held.wait_calls(2);
  held.release_and_wait_end();
  const MicMeter* meter = keeper.update(std::string("b"), 0.3);
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(meter->device, "b");
  EXPECT_EQ(held.devices, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace cw::studio
