// The servers that labelled tests need: an X display (label x11) and a sound
// server (label audio). scripts/test-services starts private ones and exports
// DISPLAY and PULSE_SERVER; a test run without them fails, naming the server,
// instead of reaching for whatever the desktop around it offers.
//
//   TEST(Windows, Listed) {
//     CW_REQUIRE_X11();
//     ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cw::testing {

// Why the X display cannot be used, or nothing when DISPLAY names a local
// display whose socket exists.
inline std::optional<std::string> missing_x11() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0')
    return "this test needs an X server (Xvfb): DISPLAY is not set; run it under scripts/test-services";
  std::string_view name = display;
  if (name.starts_with(':')) {
    std::string number(
        name.substr(1, name.find('.') == std::string_view::npos ? name.size() - 1 : name.find('.') - 1));
    std::error_code ec;
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + number, ec))
      return "this test needs an X server (Xvfb): nothing listens on DISPLAY " + std::string(name);
  }
  return std::nullopt;
}

// Why the sound server cannot be used, or nothing when PULSE_SERVER names a
// socket that exists.
inline std::optional<std::string> missing_pulseaudio() {
  const char* server = std::getenv("PULSE_SERVER");
  if (server == nullptr || *server == '\0')
    return "this test needs a PulseAudio server: PULSE_SERVER is not set; run it under scripts/test-services";
  std::string_view name = server;
  if (name.starts_with("unix:")) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(name.substr(5)), ec))
      return "this test needs a PulseAudio server: nothing listens on PULSE_SERVER " + std::string(name);
  }
  return std::nullopt;
}

}  // namespace cw::testing

// Fails the current test (and returns from it) when its server is missing.
#define CW_REQUIRE_X11()                                                         \
  do {                                                                           \
    if (auto cw_missing_ = ::cw::testing::missing_x11()) FAIL() << *cw_missing_; \
  } while (false)
#define CW_REQUIRE_PULSEAUDIO()                                                         \
  do {                                                                                  \
    if (auto cw_missing_ = ::cw::testing::missing_pulseaudio()) FAIL() << *cw_missing_; \
  } while (false)
