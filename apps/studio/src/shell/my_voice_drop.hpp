// Sound files dropped on the editor while its My voice form is open become
// takes of the form: each is copied into the My voice folder under a name
// of its own and decoded to learn its length. This runs on a job thread
// ("cw-my-voice-drop"): an hour of sound must not hold up the frame.
//
// Threads: the job's owner (the App, UI thread) starts it and takes its one
// result; the job's thread only copies, decodes and sends.
#pragma once

#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/job.hpp"
#include "cw/core/progress.hpp"
#include "cw/core/sys_error.hpp"
#include "editor/editor.hpp"

namespace cw::studio {

// "dropped-" + the local time as HHMMSS and three digits of ms + "-" + name.
std::string dropped_take_name(std::string_view name, const std::tm& local, int milliseconds);
// The length of mono sound at 16,000 samples per second.
inline double take_length_ms(std::size_t samples) {
  return static_cast<double>(samples) * 0.0625;
}

struct DroppedTake {
  std::string name;  // the dropped file's name
  std::expected<TakeInfo, std::string> take;
};

// The local clock as the names need it.
struct LocalClock {
  std::function<void(std::tm& local, int& milliseconds)> now;
  static LocalClock system();
};

// Copies and decodes each file in order; a failed one leaves no copy. Two
// copies in one millisecond get names of their own ("dropped-…-2-…").
std::vector<DroppedTake> copy_dropped_takes(const std::vector<std::filesystem::path>& files,
                                            const std::filesystem::path& folder, const LocalClock& clock,
                                            const Progress& progress);

// Takes the job's outcome into the form: a take for each success, the
// message "Could not use {}: {}" for a failure (the last one stays).
void add_dropped_takes(MyVoiceRecorder& form, const std::vector<DroppedTake>& dropped);

// The running copy of one drop: the job's one message is every file's outcome.
struct MyVoiceDropJob {
  std::filesystem::path editor_folder;  // the editor the sounds were dropped on
  Job<std::vector<DroppedTake>> job;
  static std::expected<MyVoiceDropJob, SysError> start(std::filesystem::path editor_folder,
                                                       std::vector<std::filesystem::path> files,
                                                       std::filesystem::path folder,
                                                       std::function<void()> repaint);
  // The job's outcome once it is there; a job that ended without one gives
  // one failed take with its cause. Never blocks.
  std::optional<std::vector<DroppedTake>> take();
};

}  // namespace cw::studio
