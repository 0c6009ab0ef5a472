// A tool host for the tool tests: it records every call and answers what
// the test set. Speaks the ToolHost interface exactly as the editor's does.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "cw/agent/tool_host.hpp"

namespace cw::agent::fixture {

// The interface's methods are const, so the logs are mutable. A call is logged first and answered
// afterwards, which means that refused and cancelled calls appear in `calls` too. The logs have no
// lock: a test that calls from another thread should join it before reading them.
class RecordingHost final : public ToolHost {
 public:
  // What the next calls answer.
  json::Value catalogue_value;
  // This and the answers below start as successes, mostly with empty contents, so a test sets only
  // what it cares about. Assigning a std::unexpected makes the operation fail.
  HostResult<void> preset_answer{};
  HostResult<json::Value> photos_answer = json::Value(json::Array());
  HostResult<json::Value> photo_answer = json::Value(json::Object());
  HostResult<json::Value> music_search_answer = json::Value(json::Array());
  HostResult<json::Value> music_answer = json::Value(json::Object());
  HostResult<json::Value> favorite_answer = json::Value(json::Object());
  HostResult<std::string> link_answer = std::string("song.mp3");
  HostResult<std::string> file_answer = std::string("picture.png");
  HostResult<std::vector<MotionSegment>> motion_answer = std::vector<MotionSegment>();
  // One small JPEG-like image per asked time unless set.
  std::optional<HostResult<std::vector<std::vector<std::uint8_t>>>> frames_answer;
  // When set, a blocking operation waits until this stops and answers "cancelled".
  std::stop_token wait_for_stop;

  // Every call, as "<operation>(<arguments>)".
  mutable std::vector<std::string> calls;
  // One entry per `frame_at` call, holding its full list of times, because the line in `calls`
  // leaves them out.
  mutable std::vector<std::vector<double>> frame_times;

  json::Value catalogue() const override {
    calls.push_back("catalogue()");
    return catalogue_value;
  }
  HostResult<void> apply_preset(std::string_view name, project::Project& project) const override {
    calls.push_back("apply_preset(" + std::string(name) + ")");
    // Leaves a visible mark on the project: the preset Bold renames it to `preset Bold`. When the
    // answer is an error the project stays untouched, as after a failed preset.
    if (preset_answer) project.name = "preset " + std::string(name);
    return preset_answer;
  }
  HostResult<json::Value> search_photos(std::string_view query) const override {
    calls.push_back("search_photos(" + std::string(query) + ")");
    // The stored answer is copied into `blocking`, so it stays in place and the next call gets it
    // again.
    return blocking(photos_answer);
  }
  HostResult<json::Value> use_photo(std::string_view id) const override {
    calls.push_back("use_photo(" + std::string(id) + ")");
    return blocking(photo_answer);
  }
  HostResult<json::Value> search_music(std::string_view query, bool instrumental) const override {
    // Arguments are joined by a comma and a space and flags are spelled out, as in
    // search_music(calm, true); tests that compare `calls` depend on this exact form.
    calls.push_back("search_music(" + std::string(query) + ", " + (instrumental ? "true" : "false") + ")");
    return blocking(music_search_answer);
  }
  HostResult<json::Value> use_music(std::string_view id) const override {
    calls.push_back("use_music(" + std::string(id) + ")");
    return blocking(music_answer);
  }
  // Answers at once even when `wait_for_stop` is set, as `apply_preset` and `catalogue` do; a test
  // of cancelling needs one of the operations that go through `blocking`.
  HostResult<json::Value> favorite_music(std::string_view track, bool favorite) const override {
    calls.push_back("favorite_music(" + std::string(track) + ", " + (favorite ? "true" : "false") + ")");
    return favorite_answer;
  }
  HostResult<std::string> import_music_link(std::string_view link) const override {
    calls.push_back("import_music_link(" + std::string(link) + ")");
    return blocking(link_answer);
  }
  HostResult<std::string> import_file(std::string_view path) const override {
    calls.push_back("import_file(" + std::string(path) + ")");
    return blocking(file_answer);
  }
  HostResult<std::vector<MotionSegment>> motion() const override {
    calls.push_back("motion()");
    return blocking(motion_answer);
  }
  HostResult<std::vector<std::vector<std::uint8_t>>> frame_at(
      const std::vector<double>& times) const override {
    calls.push_back("frame_at()");
    frame_times.push_back(times);
    // A set answer is returned as it is, whatever times were asked for, so a test can send back an
    // error or a number of images that doesn't match.
    if (frames_answer) return blocking(*frames_answer);
    std::vector<std::vector<std::uint8_t>> images;
    // The third byte is the time in whole seconds, so a test can tell which image belongs to which
    // time: 3000 gives 3. Times must be from 0 to below 256000 to fit in the byte, and times
    // within the same second give equal images.
    for (double t : times) images.push_back({0xff, 0xd8, static_cast<std::uint8_t>(t / 1000), 0xff, 0xd9});
    return blocking(HostResult<std::vector<std::vector<std::uint8_t>>>(std::move(images)));
  }
  HostResult<project::MediaItem> import_overlay_file(std::string_view path) const override {
    calls.push_back("import_overlay_file(" + std::string(path) + ")");
    // This operation and the two below have no answer to set: they log the call and then refuse.
    return std::unexpected(std::string("not in this test"));
  }
  HostResult<project::MediaItem> import_svg_overlay(std::string_view) const override {
    calls.push_back("import_svg_overlay()");
    return std::unexpected(std::string("not in this test"));
  }
  HostResult<SpokenTake> speak(std::string_view, std::string_view, double,
                               std::optional<std::string_view>) const override {
    calls.push_back("speak()");
    return std::unexpected(std::string("not in this test"));
  }

 private:
  // Waits on the stop as a download would, then gives up.
  template <typename T>
  HostResult<T> blocking(HostResult<T> answer) const {
    // A default stop token can never be stopped, so without a token from the test the answer
    // returns at once and no call hangs.
    if (!wait_for_stop.stop_possible()) return answer;
    std::mutex m;
    // The `_any` variant is needed because only it can wait on a stop token.
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The condition is never true and nothing notifies this local variable, so a stop request is
    // the one thing that ends the wait. If the stop was requested beforehand, the wait ends
    // immediately. Either way the prepared answer is dropped for `cancelled`.
    cv.wait(lock, wait_for_stop, [] { return false; });
    return std::unexpected(std::string("cancelled"));
  }
};

// The editor's catalogue as the host builds it: its thirteen keys in order.
inline json::Value thirteen_key_catalogue() {
  // Lists without entries are still present as keys, so a test can check that a key is passed on
  // even when there is nothing to offer under it.
  return json::Object{
      {"wallpapers", json::Array{"Sonoma"}},
      {"music", json::Array{json::Object{{"track", "calm.mp3"}, {"label", "Calm"}, {"favorite", true}}}},
      {"favoriteMusic", json::Array()},
      {"myVoices", json::Array()},
      {"cloudVoices", json::Array()},
      {"narrationLanguage", "en"},
      {"narrationVoice", "af_heart"},
      {"cursorSets", json::Array()},
      {"cameraLooks", json::Array()},
      {"presets", json::Array{"Bold"}},
      {"recordedAudio", json::Array{"microphone"}},
      {"hasCamera", false},
      {"hasTranscript", true}};
}

}  // namespace cw::agent::fixture
