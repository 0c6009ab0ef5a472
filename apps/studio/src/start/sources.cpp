/*
 * Collects what can be recorded apart from the displays and drops the windows that are not worth
 * offering. scan_capture_sources gathers cameras, microphones and windows into one SourceScan by
 * value, so a task can run it and hand the result over whole. The windows pass through
 * is_excluded_window, which judges size first, then the app's name, then its key. No state is kept
 * between calls.
 */
#include "start/sources.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "audio/microphones.hpp"
#include "cw/recording/capture/capture_sources.hpp"

namespace cw::studio {

namespace {

// Folds A to Z alone, with no locale: "SearchHost" equals "searchhost", while bytes outside ASCII
// must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Compared whole and case-sensitively, so an app called "Docker" or "dock" is not caught by
// "Dock".
constexpr std::array<std::string_view, 14> kExact = {"Dock",
                                                     "Screenshot",
                                                     "Control Center",
                                                     "Control Centre",
                                                     "Spotlight",
                                                     "Wallpaper",
                                                     "TextInputMenuAgent",
                                                     "Notification Center",
                                                     "Notification Centre",
                                                     "Clipwright",
                                                     "clipwright",
                                                     "loginwindow",
                                                     "Window Server",
                                                     "Open and Save Panel Service"};
// These go through ascii_iequal, so the mixed capitals in the list make no difference.
constexpr std::array<std::string_view, 9> kAnyCase = {"searchhost",
                                                      "searchapp",
                                                      "ScreenClippingHost",
                                                      "ShellExperienceHost",
                                                      "PhoneExperienceHost",
                                                      "textinputhost",
                                                      "StartMenuExperienceHost",
                                                      "SystemSettingsBroker",
                                                      "lockapp"};

}  // namespace

bool is_excluded_window(const platform::WindowInfo& w) {
  // A NaN compares false, so it counts as too small.
  if (!(w.width >= 64) || !(w.height >= 64)) return true;
  const std::string_view name = w.app_name;
  if (name.empty()) return true;
  for (auto n : kExact)
    if (name == n) return true;
  for (auto n : kAnyCase)
    if (ascii_iequal(name, n)) return true;
  // Matches anywhere in the name, which catches panel services beyond the one listed in kExact.
  if (name.find("Panel Service") != std::string_view::npos) return true;
  if (name.ends_with("Agent")) return true;
  // A view of the key as it stands. The prefix test also takes longer keys, such as one with a
  // suffix after "controlcenter".
  const std::string_view lower = w.app_key;
  if (lower.starts_with("com.apple.controlcenter") || lower.starts_with("com.apple.notificationcenterui"))
    return true;
  return ascii_iequal(name, "com.apple.Spotlight");
}

std::vector<platform::WindowInfo> list_capturable_windows() {
  std::vector<platform::WindowInfo> out;
  // The filter must read the window before the move empties its strings.
  for (auto& w : platform::list_windows(false))
    if (!is_excluded_window(w)) out.push_back(std::move(w));
  return out;
}

SourceScan scan_capture_sources() {
  SourceScan scan;
  for (auto& c : recording::list_cameras()) scan.cameras.push_back({std::move(c.id), std::move(c.name)});
  for (auto& m : microphone_choices(recording::list_microphones()))
    scan.microphones.push_back({std::move(m.id), std::move(m.name)});
  // scan.devices stays empty, which leads the Device tile to its notice.
  scan.windows = list_capturable_windows();
  return scan;
}

}  // namespace cw::studio
