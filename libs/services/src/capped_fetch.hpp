// One GET whose body is held in memory under a cap: what the music and photo
// downloads share. Blocking; any worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cw/core/files.hpp"
#include "cw/core/progress.hpp"
#include "cw/net/http.hpp"
#include "cw/services/downloads.hpp"
#include "cw/services/settings.hpp"

namespace cw::services {

struct CappedFetch {
  std::uint64_t limit = 0;
  std::chrono::seconds time_limit{60};
  std::string user_agent;      // empty: none sent
  std::string_view too_large;  // the text of a body over the limit
  bool https_only = true;      // false: http too (a link the user pasted)
  // Connections kept between the requests that share it; none: one each.
  std::shared_ptr<net::ConnectionPool> pool{};
};

// https only (every redirect too) unless `how` allows http. At most limit + 1 bytes are held; a
// length announced over the limit is refused before the body. `progress`
// gets the bytes read of the announced length, nothing without one.
// Errors: "download failed: …", `how.too_large`, "cancelled".
std::expected<DownloadedBody, std::string> fetch_capped(const ServiceSettings& settings, std::string_view url,
                                                        const CappedFetch& how, const Progress& progress);

// Why a fetched body is no picture to keep: the user's line and the
// decoder's reason, for the log.
struct UnfitPicture {
  std::string text;
  std::string reason;
};
// None when `bytes` decode within image::kProjectLimits. A picture of more
// pixels is refused from its header, before any pixel memory, with
// image::too_large_text(`what`, …); anything else is `not_a_picture`.
std::optional<UnfitPicture> unfit_picture(std::string_view bytes, std::string_view what,
                                          std::string_view not_a_picture);

// The picture caches (thumbnails, covers) store their files without waiting
// for the disk: the name is still taken by a rename, so a reader never sees
// half a file, but after a crash or a power cut a file may be empty or cut
// short. So a cached file counts only when it is whole: a regular file (not
// followed through a link) of at most `limit` bytes that decodes within
// image::kProjectLimits. Anything
// else is absent, and is fetched again.
bool holds_picture(const Folder& dir, std::string_view name, std::uint64_t limit);

}  // namespace cw::services
