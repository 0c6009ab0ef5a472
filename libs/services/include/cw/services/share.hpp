// Share links: one video of a project package uploaded with a poster image
// through the backend's "share" function ("create", the two uploads to the
// addresses it hands out, "complete", "get"), and the share page's address
// computed from the project id alone.
//
// Threads: share_exported_video, make_share_link and call_share_function
// block (the share job's worker thread); their Progress is read for its stop
// and gets the video upload's bytes sent of the total (at most once per read
// and once per whole percent). share_slug and share_page_url are quick and
// pure, for any thread. Nothing is kept between calls; the only file written
// is the package's missing preview image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/files.hpp"
#include "cw/core/json.hpp"
#include "cw/core/progress.hpp"
#include "cw/services/settings.hpp"

namespace cw::services {

struct ShareLink {
  std::string url;                    // the share page, as "complete" gave it (https on the share origin)
  std::optional<std::string> video;   // the uploaded video's own address (https only)
  std::optional<std::string> poster;  // the poster's (https only)
  friend bool operator==(const ShareLink&, const ShareLink&) = default;
};

// What the backend is told of the video; 0 where it is not known.
struct ShareVideoInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t duration_ms = 0;
};

// The written details sent with the share.
struct ShareDetails {
  std::string title;
  std::string description;
  std::vector<std::string> tags;
};

// What a share needs besides its video.
struct ShareService {
  ServiceSettings settings;
  // This computer's identifier (device.hpp); none: no share can be made.
  std::optional<std::string> device_id;
  // Renders and writes the package's QuickLook/Preview.png when it is
  // missing (the session's write_preview_image); empty: nothing is written.
  std::function<void(const std::filesystem::path& folder)> write_preview;
};

// The user's texts of a share that failed.
namespace share_messages {
inline constexpr std::string_view no_device =
    "Clipwright cannot identify this computer, so it cannot make a share link.";
inline constexpr std::string_view no_link_id = "The share server sent no link id.";
inline constexpr std::string_view no_upload_address = "The share server sent no upload address.";
inline constexpr std::string_view no_link = "The share server sent no link.";
// A "complete" reply whose page is not an https address on the share origin.
inline constexpr std::string_view foreign_link =
    "The share server sent a link that is not a Clipwright share page. Try sharing again.";
inline constexpr std::string_view link_gone = "That link no longer exists.";
inline constexpr std::string_view cancelled = "cancelled";
}  // namespace share_messages

// For a video an export has written: its size and length are probed first.
std::expected<ShareLink, std::string> share_exported_video(const ShareService& service,
                                                           const std::filesystem::path& folder,
                                                           const std::filesystem::path& video,
                                                           const ShareDetails& details, const Progress& job);

// For a video whose size and length the caller knows.
std::expected<ShareLink, std::string> make_share_link(const ShareService& service,
                                                      const std::filesystem::path& folder,
                                                      const std::filesystem::path& video,
                                                      const ShareDetails& details, const ShareVideoInfo& info,
                                                      const Progress& job);

// The "share" function with a 15-second limit; a 404 "not found" reads
// "That link no longer exists.".
std::expected<json::Value, std::string> call_share_function(const ServiceSettings& settings, json::Value body,
                                                            const Progress& job = {});

// 12 letters and digits from the SHA-256 of "clipwright-share/<id>".
std::string share_slug(std::string_view project_id);
// "<share origin>/s/<slug>".
std::string share_page_url(const ServiceSettings& settings, std::string_view project_id);

// Feeds an open file to an upload: each read first looks at the job's stop
// (a stopped job fails the read with "cancelled"), then reads, and reports
// the bytes sent so far of the total whenever the whole percentage changes
// (of 1 byte for an empty file, which so reports nothing).
class UploadBody {
 public:
  UploadBody(UniqueFd file, std::uint64_t total, const Progress& job);
  std::expected<std::size_t, std::string> read(std::span<std::byte> buffer);
  [[nodiscard]] std::uint64_t sent() const { return sent_; }

 private:
  UniqueFd file_;
  std::uint64_t total_ = 0;
  std::uint64_t sent_ = 0;
  const Progress* job_;
};

}  // namespace cw::services
