// Stock photos through the hosted backend's "unsplash" function: a page of a
// search, one photo's download into a folder, the thumbnail cache, and the
// program's PhotoSource over them.
//
//   auto page = search_unsplash(settings, "sea", 1, job);
//   auto done = download_unsplash_photo(settings, images, page->results[0], assets, job);
//
// Threads: the searches and downloads block their caller (a job thread) and
// end soon after the job's stop; the rest answer on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/progress.hpp"
#include "cw/services/photo_source.hpp"
#include "cw/services/settings.hpp"

namespace cw::net {
class ConnectionPool;
}  // namespace cw::net

namespace cw::services {

// The only origin photos and thumbnails are fetched from.
inline constexpr std::string_view unsplash_image_origin = "https://images.unsplash.com";
inline constexpr std::uint64_t photo_download_limit = 41'943'040;
inline constexpr std::uint64_t thumbnail_download_limit = 4'194'304;
// An image address that answered with something else (a web page, say).
// The panel puts the service's name before it.
inline constexpr std::string_view unsplash_not_a_picture_message = "the photo's address did not give a picture";

struct DownloadedPhoto {
  Photo photo;
  std::string file_name;  // "unsplash-<safe id>.jpg", a bare name
};

// A reply of the search as the backend wrote it, read by
// read_backend_reply() ("Failed to read JSON: …", "unexpected reply: …").
std::expected<SearchReply, std::string> read_search_reply(std::string_view text);

// One page (from 1) of the photos for `query` (sent as it is); an empty
// query lists the service's wallpapers. The error is a display text.
std::expected<SearchReply, std::string> search_unsplash(const ServiceSettings& settings, std::string query,
                                                        std::uint32_t page, const Progress& job = {});
// The photos of the first page for `query` without its surrounding white space.
std::expected<std::vector<Photo>, std::string> search_unsplash_first_page(const ServiceSettings& settings,
                                                                          std::string_view query,
                                                                          const Progress& job = {});

// The ASCII letters, digits, "-" and "_" of `id`, at most 128 characters.
// When that drops or cuts anything, "-" and the first 8 hex digits of the
// whole id's SHA-256 end it (within the 128), so two ids never share a file.
std::string safe_photo_id(std::string_view id);

// "unsplash" in the program's cache folder; none without one. Creates nothing.
std::optional<std::filesystem::path> unsplash_dir();

// Fetches the image at `url` into `folder`/`name` (one plain name; the
// folder is reached without following a link at its last component and the
// name is replaced, never followed). `url` must be https on exactly
// `image_origin`'s host and port, with no user part; anything else is "not
// an Unsplash image" with no request made. At most `limit` + 1 bytes are
// held ("image too large" over it); a body that does not decode as a picture
// is unsplash_not_a_picture_message, one of more pixels than a project shows
// (image::kMaxProjectPixels, read from its header: nothing is decoded) is
// image::too_large_text("the photo", …), and a failure to store it "Could
// not save the photo: " and the system's reason. Each refused picture is
// logged with the address and the decoder's reason. `progress` gets the bytes read
// of the announced length. A failure leaves the folder as it was. Requests that
// share a `pool` reuse its connections.
std::expected<void, std::string> download_image_file(const ServiceSettings& settings,
                                                     std::string_view image_origin, std::string_view url,
                                                     const std::filesystem::path& folder,
                                                     std::string_view name, std::uint64_t limit,
                                                     const Progress& progress = {},
                                                     const std::shared_ptr<net::ConnectionPool>& pool = {});

// Asks the backend for the photo's image address, then stores the image as
// "unsplash-<safe id>.jpg" in `folder`, which is made when missing (only
// itself: its parent must exist).
std::expected<DownloadedPhoto, std::string> download_unsplash_photo(const ServiceSettings& settings,
                                                                    std::string_view image_origin,
                                                                    const Photo& photo,
                                                                    const std::filesystem::path& folder,
                                                                    const Progress& progress = {});

// The thumbnail of photo `id` in `folder` ("<safe id>.jpg"): a whole picture
// there (a regular file that decodes) is answered without a request;
// otherwise it is fetched (at most 4 MiB) and stored without waiting for the
// disk, the folder made (0700) when missing. The photo source fetches
// every thumbnail over one `pool`: a page of them reuses one connection.
std::expected<std::filesystem::path, std::string> fetch_unsplash_thumbnail(
    const ServiceSettings& settings, std::string_view image_origin, const std::filesystem::path& folder,
    std::string_view id, std::string_view link, const Progress& progress = {},
    const std::shared_ptr<net::ConnectionPool>& pool = {});

// The program's photo service over the hosted backend.
std::shared_ptr<PhotoSource> unsplash_photo_source(
    ServiceSettings settings, std::string image_origin = std::string(unsplash_image_origin));

}  // namespace cw::services
