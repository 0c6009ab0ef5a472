// What the program asks of the stock-photo service: a page of a search,
// the folder and files of cached thumbnails, the download of one photo,
// and the credit the service asks for. The background panel's picker sees
// only this interface; the program is given one implementation (a
// stand-in until the hosted backend lands), tests their own.
//
// Threads: search, fetch_thumbnail and download block their caller (the
// picker's job threads) and give up once their Progress is cancelled; the
// rest are quick and answer on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/core/progress.hpp"
#include "cw/core/records_fwd.hpp"

namespace cw::services {

struct Photo {
  std::string id;
  std::string thumb;              // the small image's link
  std::string full;               // the full image's link
  std::string download_location;  // where a download is reported
  std::optional<std::string> color;
  std::optional<std::string> author;
  std::optional<std::string> author_url;
  std::optional<std::string> photo_url;
  std::optional<std::string> description;
  friend bool operator==(const Photo&, const Photo&) = default;
  static const json::Record<Photo>& record();
};

struct SearchReply {
  std::vector<Photo> results;
  std::uint32_t total_pages = 0;
  static const json::Record<SearchReply>& record();
};

// The credit object stored with the backdrop: "image" (the file's name),
// "id", then "author", "authorUrl", "photoUrl" and "color", null when the
// photo has none.
json::Value photo_credit_value(const Photo& photo, const std::string& file_name);
// "Photo by <author> (<author page>) on Unsplash (<photo page>)", the links
// with the referral; the author page's part only when there is one, and a
// stand-in author and the service's home page for what the credit lacks.
std::string photo_credit_text(const json::Value& credit);
// `link` with "utm_source=clipwright&utm_medium=referral" after "?" (after
// "&" when it already holds a "?").
std::string unsplash_link(std::string_view link);

class PhotoSource {
 public:
  virtual ~PhotoSource() = default;

  // One page (from 1) of the photos for the trimmed query; an empty query
  // lists the service's wallpapers. The error is a display text.
  virtual std::expected<SearchReply, std::string> search(std::string query, std::uint32_t page,
                                                         const Progress& progress) = 0;
  // Where thumbnails are cached; none when the system gives no cache folder.
  virtual std::optional<std::filesystem::path> thumbnail_folder() const = 0;
  // The thumbnail's file in `folder` (fetched when not there yet).
  virtual std::expected<std::filesystem::path, std::string> fetch_thumbnail(
      const std::filesystem::path& folder, const std::string& id, const std::string& link,
      const Progress& progress) = 0;
  // Downloads the photo into `folder`; the name of the file written there.
  // `progress` gets the bytes done of the length, or of 0 while the length
  // is not known.
  virtual std::expected<std::string, std::string> download(const Photo& photo,
                                                           const std::filesystem::path& folder,
                                                           const Progress& progress) = 0;
  // The credit object stored with the backdrop: image, id, author,
  // authorUrl, photoUrl, color.
  virtual json::Value credit_value(const Photo& photo, const std::string& file_name) const = 0;
  // That credit as one line for pasting.
  virtual std::string credit_text(const json::Value& credit) const = 0;
  // A link of the service with the program's referral added.
  virtual std::string referral_link(std::string_view link) const = 0;
};

// The program's stand-in while the hosted backend is not part of this
// build: every search and download fails with "not available in this
// build yet"; there is no thumbnail folder.
class UnavailablePhotoSource : public PhotoSource {
 public:
  static constexpr std::string_view reason = "not available in this build yet";
  std::expected<SearchReply, std::string> search(std::string, std::uint32_t, const Progress&) override {
    return std::unexpected(std::string(reason));
  }
  std::optional<std::filesystem::path> thumbnail_folder() const override { return std::nullopt; }
  std::expected<std::filesystem::path, std::string> fetch_thumbnail(const std::filesystem::path&,
                                                                    const std::string&, const std::string&,
                                                                    const Progress&) override {
    return std::unexpected(std::string(reason));
  }
  std::expected<std::string, std::string> download(const Photo&, const std::filesystem::path&,
                                                   const Progress&) override {
    return std::unexpected(std::string(reason));
  }
  json::Value credit_value(const Photo& photo, const std::string& file_name) const override {
    return photo_credit_value(photo, file_name);
  }
  std::string credit_text(const json::Value& credit) const override { return photo_credit_text(credit); }
  std::string referral_link(std::string_view link) const override { return unsplash_link(link); }
};

inline std::shared_ptr<PhotoSource> unavailable_photo_source() {
  return std::make_shared<UnavailablePhotoSource>();
}

}  // namespace cw::services
