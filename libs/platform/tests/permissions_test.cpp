/*
 * Checks which settings page and command belong to a permission, that opening one reports an error
 * here, and how the guard treats PIPEWIRE_NODE.
 */
#include "cw/platform/permissions.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace cw::platform {
namespace {

TEST(Permissions, PagesAndCommands) {
  using V = std::vector<std::string>;
  EXPECT_EQ(permission_settings_command(Permission::Camera),
            (V{"cmd", "/C", "start", "", "ms-settings:privacy-webcam"}));
  EXPECT_EQ(permission_settings_page(Permission::Microphone), "ms-settings:privacy-microphone");
  // Permissions without a page of their own share the general privacy page.
  for (auto p : {Permission::ScreenRecording, Permission::InputMonitoring, Permission::Accessibility})
    EXPECT_EQ(permission_settings_page(p), "ms-settings:privacy");
}

TEST(Permissions, OpeningSaysThereIsNoPage) {
  auto opened = open_permission_settings(Permission::Microphone);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().to_string(), "this system has no settings page for the microphone");
}

// The guard changes the environment only when given true, and the variable stays unset after the
// guard is gone.
TEST(Permissions, PipewireNodeGuard) {
  ::setenv("PIPEWIRE_NODE", "42", 1);
  { PipewireNodeGuard kept(false); }
  EXPECT_STREQ(std::getenv("PIPEWIRE_NODE"), "42");
  { PipewireNodeGuard cleared(true); }
  EXPECT_EQ(std::getenv("PIPEWIRE_NODE"), nullptr);
}

}  // namespace
}  // namespace cw::platform
