/*
 * Builds the microphone menu's list and keeps one process-wide choice behind a mutex. The two meet
 * in kDefaultMicrophoneId: the list offers it first, and storing it clears the choice, so readers
 * get none for the system default.
 */
#include "audio/microphones.hpp"

#include <mutex>

namespace cw::studio {

namespace {

struct ChosenMicrophone {
  std::mutex mutex;
  std::optional<AudioDeviceInfo> value;
};

ChosenMicrophone& chosen() {
  // Built on first use, an initialization the language guards against concurrent callers.
  static ChosenMicrophone c;
  return c;
}

}  // namespace

std::string default_microphone_label(std::span<const AudioDeviceInfo> devices) {
  for (const auto& d : devices)
    if (d.id == kDefaultMicrophoneId) return d.name;
  for (const auto& d : devices)
    if (d.is_default) return "System default (" + d.name + ")";
  return "System default";
}

std::vector<AudioDeviceInfo> microphone_choices(std::span<const AudioDeviceInfo> devices) {
  std::vector<AudioDeviceInfo> out;
  out.reserve(devices.size() + 1);
  out.push_back({std::string(kDefaultMicrophoneId), default_microphone_label(devices), true});
  // The first entry already stands for this id; adding the device too would list it twice.
  for (const auto& d : devices)
    if (d.id != kDefaultMicrophoneId) out.push_back(d);
  return out;
}

void store_microphone_choice(std::optional<AudioDeviceInfo> choice) {
  if (choice && choice->id == kDefaultMicrophoneId) choice.reset();
  auto& c = chosen();
  std::lock_guard lock(c.mutex);
  c.value = std::move(choice);
}

std::optional<AudioDeviceInfo> chosen_microphone() {
  auto& c = chosen();
  std::lock_guard lock(c.mutex);
  return c.value;
}

}  // namespace cw::studio
