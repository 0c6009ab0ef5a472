/*
 * Lists what can be recorded: displays, windows, microphones and cameras, gathered in turn by
 * list_capture_sources from the platform library. A failed microphone query gives an empty list
 * rather than an error. parse_dshow_devices stands apart from these: it reads camera names out of
 * log text and asks nothing of the system.
 */
#include "cw/recording/capture/capture_sources.hpp"

#include "cw/core/unicode.hpp"
#include "cw/platform/audio.hpp"
#include "cw/platform/cameras.hpp"

namespace cw::recording {

std::vector<AudioDeviceInfo> list_microphones() {
  std::vector<AudioDeviceInfo> out;
  auto sources = platform::list_audio_sources();
  if (!sources) return out;
  auto server = platform::audio_server_info();
  // Without server information, or with no default named in it, no microphone is marked as the
  // default.
  const std::string default_source = server ? server->default_source : std::string();
  for (const auto& source : *sources) {
    if (source.is_monitor) continue;
    out.push_back(
        {source.name, source.description, !default_source.empty() && source.name == default_source});
  }
  return out;
}

std::vector<CameraInfo> list_cameras(const std::filesystem::path& root) {
  std::vector<CameraInfo> out;
  // out.empty() is read before the push, so just the first camera carries the flag.
  for (auto& node : platform::list_video_nodes(root))
    out.push_back({std::move(node.device), std::move(node.card), out.empty()});
  return out;
}

namespace {

// The helper returns the byte length of the white-space code point at one end, or 0, which ends
// the loop. A two-byte U+00A0 is thus removed whole.
std::string_view trim(std::string_view text) {
  auto is_space = [](std::string_view t, bool front) {
    if (t.empty()) return std::size_t{0};
    if (front) {
      std::string_view rest = t;
      char32_t c = unicode::pop_front(rest);
      return unicode::is_white_space(c) ? t.size() - rest.size() : 0;
    }
    // Walk back over one code point.
    std::size_t start = t.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(t[start]) & 0xC0) == 0x80) --start;
    std::string_view last = t.substr(start);
    std::string_view rest = last;
    char32_t c = unicode::pop_front(rest);
    return unicode::is_white_space(c) ? last.size() : 0;
  };
  while (std::size_t n = is_space(text, true)) text.remove_prefix(n);
  while (std::size_t n = is_space(text, false)) text.remove_suffix(n);
  return text;
}

}  // namespace

// A line counts when a quoted, non-empty name follows "] " and nothing but (video) follows the
// name: [x] "Cam" (video) gives Cam, while the same line with (audio) is skipped.
std::vector<std::string> parse_dshow_devices(std::string_view log) {
  std::vector<std::string> names;
  while (!log.empty()) {
    const auto end = log.find('\n');
    std::string_view line = log.substr(0, end);
    // A last line without a newline leaves the log empty, which ends the loop.
    log = end == std::string_view::npos ? std::string_view{} : log.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto tag = line.find("] ");
    if (tag == std::string_view::npos) continue;
    std::string_view rest = trim(line.substr(tag + 2));
    if (!rest.starts_with('"')) continue;
    rest.remove_prefix(1);
    const auto close = rest.find('"');
    if (close == std::string_view::npos || close == 0) continue;
    const std::string_view name = rest.substr(0, close);
    if (trim(rest.substr(close + 1)) != "(video)") continue;
    bool seen = false;
    for (const auto& n : names) seen = seen || n == name;
    if (!seen) names.emplace_back(name);
  }
  return names;
}

CaptureSources list_capture_sources() {
  CaptureSources sources;
  sources.displays = platform::list_displays();
  sources.windows = platform::list_windows(true);
  sources.microphones = list_microphones();
  sources.cameras = list_cameras();
  return sources;
}

}  // namespace cw::recording
