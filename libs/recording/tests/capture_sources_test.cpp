/*
 * Checks which camera names are taken from a dshow listing, and that a missing device folder gives
 * an empty list, not an error.
 */
#include "cw/recording/capture/capture_sources.hpp"

#include <gtest/gtest.h>

namespace cw::recording {
namespace {

TEST(DshowDevices, Listing) {
  const std::string log =
      "[dshow @ 000001] \"Integrated Camera\" (video)\r\n"
      "[dshow @ 000001]   Alternative name \"@device_pnp_\\\\?\\usb#vid\"\n"
      "[dshow @ 000001] \"Microphone Array\" (audio)\n"
      "[dshow @ 000001] \"Integrated Camera\" (video)\n"
      "[dshow @ 000001] [other @ 2] \"Hidden\" (video)\n"
      "[dshow @ 000001]   \"Trailing\" (video)   \n"
      "[dshow @ 000001] \"More\" (video) and text\n"
      "[dshow @ 000001] \"\" (video)\n"
      "no tag \"Loose\" (video)\n"
      "[dshow @ 000001] \"Unclosed (video)\n"
      "[dshow @ 000001] \"OBS Virtual Camera\" (video)";
  // A name counts once, in order of first sight, if it is quoted, closed, not empty, follows a
  // single tag and has only blanks after (video).
  EXPECT_EQ(parse_dshow_devices(log),
            (std::vector<std::string>{"Integrated Camera", "Trailing", "OBS Virtual Camera"}));
}

TEST(CameraList, MissingRootIsEmpty) {
  EXPECT_TRUE(list_cameras("/nonexistent/video4linux").empty());
}

}  // namespace
}  // namespace cw::recording
