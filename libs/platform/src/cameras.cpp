/*
 * Lists the cameras found as video nodes under a sysfs-like folder. Entry names are parsed into
 * numbers, small attribute files give the index and card name, and the result is ordered by node
 * number.
 */
#include "cw/platform/cameras.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <utility>

#include "cw/core/unicode.hpp"

namespace cw::platform {

namespace {

// N of "video<N>", or nothing for any other name.
std::optional<unsigned> node_number(const std::string& name) {
  // Twelve characters leave at most seven digits, which fit an unsigned.
  if (!name.starts_with("video") || name.size() == 5 || name.size() > 12) return std::nullopt;
  unsigned n = 0;
  auto [end, ec] = std::from_chars(name.data() + 5, name.data() + name.size(), n);
  // The digits must reach the end of the name: "video12" gives 12, "video1a" nothing.
  if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return n;
}

// The first line of a small attribute file.
std::optional<std::string> read_attribute(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  line.resize(256);
  in.read(line.data(), static_cast<std::streamsize>(line.size()));
  // A file shorter than 256 bytes makes the read fail, but gcount still tells how much arrived.
  line.resize(static_cast<std::size_t>(in.gcount()));
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

std::vector<VideoNode> list_video_nodes(const std::filesystem::path& root) {
  std::vector<std::pair<unsigned, VideoNode>> found;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    auto n = node_number(name);
    if (!n) continue;
    // One device can have several nodes; those with an index other than 0 are skipped, and a node
    // without a readable index is kept.
    if (auto index = read_attribute(it->path() / "index"); index && *index != "0") continue;
    VideoNode node;
    node.device = "/dev/" + name;
    auto card = read_attribute(it->path() / "name");
    node.card = card && !card->empty() ? unicode::to_valid_utf8(*card) : node.device;
    found.emplace_back(*n, std::move(node));
  }
  // Sorted by number, since by name "video10" would come before "video2".
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<VideoNode> nodes;
  for (auto& [n, node] : found) nodes.push_back(std::move(node));
  return nodes;
}

}  // namespace cw::platform
