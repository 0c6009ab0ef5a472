/*
 * Caches the microphone list in the editor: the first request starts a background task, and
 * poll_microphone_listing has to be called for its result to reach the cache.
 */
#include "editor/microphone_list.hpp"

#include "cw/recording/capture/capture_sources.hpp"

namespace cw::studio {

void list_microphones_again(Editor& e) {
  if (e.mic_listing) return;
  e.mic_listing = e.tasks->run("microphones", [] { return recording::list_microphones(); });
}

std::span<const AudioDeviceInfo> microphones(Editor& e) {
  if (!e.mic_list) {
    list_microphones_again(e);
    return {};
  }
  return *e.mic_list;
}

std::optional<double> poll_microphone_listing(Editor& e) {
  if (!e.mic_listing) return std::nullopt;
  auto got = e.mic_listing->try_recv();
  if (auto* listed = received(got)) {
    e.mic_list = std::move(*listed);
  } else if (std::get<RecvError>(got) == RecvError::Empty) {
    // Empty means the task has not answered yet, so look again in 50 ms.
    return 0.05;
  }
  // A listing that failed to answer keeps the last list.
  e.mic_listing.reset();
  return std::nullopt;
}

}  // namespace cw::studio
