// Video capture nodes of the V4L2 class folder (/sys/class/video4linux).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cw::platform {

struct VideoNode {
  std::string device;  // "/dev/videoN"
  std::string card;    // the driver's card name (untrusted text, lossy UTF-8)
};

// The index-0 node of each device under `root` (entries "video<N>" whose
// "index" reads 0), by N. A node without a readable name gets its device
// path as its card. A missing root gives an empty list.
std::vector<VideoNode> list_video_nodes(const std::filesystem::path& root = "/sys/class/video4linux");

}  // namespace cw::platform
