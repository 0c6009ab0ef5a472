/*
 * Searches Unsplash through the backend, fetches photos and thumbnails from the image host, and
 * words the credit for a photo. Search replies are parsed into Photo records, which the caller
 * hands back to download or credit one. Full photos and thumbnails both pass through store_image,
 * which checks the address, the file name and the received picture before writing.
 * UnsplashPhotoSource ties these free functions to one set of settings, one image origin and a
 * connection pool that its thumbnails share.
 */
#include "cw/services/unsplash.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "capped_fetch.hpp"
#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/records.hpp"
#include "cw/core/sha256.hpp"
#include "cw/core/unicode.hpp"
#include "cw/image/image.hpp"
#include "cw/net/http.hpp"
#include "cw/services/backend.hpp"
#include "cw/services/downloads.hpp"

namespace cw::services {

// Pairs the JSON names with the members, so a change to a quoted name changes which replies are
// understood. The table is built once, on first use.
const json::Record<Photo>& Photo::record() {
  static const json::Record<Photo> r{
      "Photo",
      {json::field("id", &Photo::id), json::field("thumb", &Photo::thumb), json::field("full", &Photo::full),
       json::field("downloadLocation", &Photo::download_location), json::field("color", &Photo::color),
       json::field("author", &Photo::author), json::field("authorUrl", &Photo::author_url),
       json::field("photoUrl", &Photo::photo_url), json::field("description", &Photo::description)}};
  return r;
}

// Only the page count is marked as defaulted; the results carry no such mark.
const json::Record<SearchReply>& SearchReply::record() {
  static const json::Record<SearchReply> r{
      "SearchReply",
      {json::field("results", &SearchReply::results),
       json::field("totalPages", &SearchReply::total_pages, json::defaulted)}};
  return r;
}

namespace {

constexpr auto kBackendLimit = std::chrono::seconds(15);
constexpr auto kImageLimit = std::chrono::seconds(60);
// The JPEG format asked for here matches the .jpg name under which download_unsplash_photo stores
// the file.
constexpr std::string_view kImageParameters = "w=3840&fm=jpg&q=85";
constexpr std::string_view kHomePage = "https://unsplash.com";
constexpr std::string_view kNotAnImage = "not an Unsplash image";
// Ids are cut to this many characters (hash included): the longest stored
// name, "unsplash-<id>.jpg", stays well within a file name's 255 bytes.
constexpr std::size_t kMaxSafeIdLength = 128;
// Counts hex digits, two to a digest byte, so it must stay even for the halving in safe_photo_id.
constexpr std::size_t kIdHashDigits = 8;

// Adds parameters whether or not the link has some: "a/b" with "x=1" becomes "a/b?x=1", and
// "a/b?c=2" becomes "a/b?c=2&x=1".
std::string appended_query(std::string_view link, std::string_view parameters) {
  std::string out(link);
  out += out.find('?') == std::string::npos ? '?' : '&';
  out += parameters;
  return out;
}

// Keeps the key in the record with a null value, so an absent text is not the same as a missing
// field.
json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

// Adapts the free functions below to the PhotoSource interface. It holds its own settings and
// origin, so it does not depend on the caller's objects. Only thumbnails are given the shared
// pool; a full photo is downloaded without it.
class UnsplashPhotoSource final : public PhotoSource {
 public:
  UnsplashPhotoSource(ServiceSettings settings, std::string image_origin)
      : settings_(std::move(settings)), image_origin_(std::move(image_origin)) {}

  std::expected<SearchReply, std::string> search(std::string query, std::uint32_t page,
                                                 const Progress& progress) override {
    return search_unsplash(settings_, std::move(query), page, progress);
  }
  std::optional<std::filesystem::path> thumbnail_folder() const override { return unsplash_dir(); }
  std::expected<std::filesystem::path, std::string> fetch_thumbnail(const std::filesystem::path& folder,
                                                                    const std::string& id,
                                                                    const std::string& link,
                                                                    const Progress& progress) override {
    return fetch_unsplash_thumbnail(settings_, image_origin_, folder, id, link, progress, thumbnails_);
  }
  std::expected<std::string, std::string> download(const Photo& photo, const std::filesystem::path& folder,
                                                   const Progress& progress) override {
    auto done = download_unsplash_photo(settings_, image_origin_, photo, folder, progress);
    if (!done) return std::unexpected(std::move(done.error()));
    return std::move(done->file_name);
  }
  json::Value credit_value(const Photo& photo, const std::string& file_name) const override {
    return photo_credit_value(photo, file_name);
  }
  std::string credit_text(const json::Value& credit) const override { return photo_credit_text(credit); }
  std::string referral_link(std::string_view link) const override { return unsplash_link(link); }

 private:
  ServiceSettings settings_;
  std::string image_origin_;
  // The picker fetches a page of thumbnails from one host at once.
  std::shared_ptr<net::ConnectionPool> thumbnails_ = std::make_shared<net::ConnectionPool>();
};

}  // namespace

// Builds the record that photo_credit_text reads back. The five keys after the image are written
// in every case, but the author, the links and the color may be null.
json::Value photo_credit_value(const Photo& photo, const std::string& file_name) {
  json::Object o;
  o.push_back("image", json::Value(file_name));
  o.push_back("id", json::Value(photo.id));
  o.push_back("author", text_or_null(photo.author));
  o.push_back("authorUrl", text_or_null(photo.author_url));
  o.push_back("photoUrl", text_or_null(photo.photo_url));
  o.push_back("color", text_or_null(photo.color));
  return json::Value(std::move(o));
}

// Accepts a record with gaps: without an author it names "an Unsplash photographer", without an
// author link it leaves out the first brackets, and without a photo link it points to the home
// page.
std::string photo_credit_text(const json::Value& credit) {
  // A value that is not an object, a missing key, a null and a value of another type all become an
  // empty text, so the fallbacks below need just one test.
  const auto field = [&](std::string_view key) -> std::string {
    if (!credit.is_object()) return {};
    const json::Value* v = credit.as_object().find(key);
    return v && v->is_string() ? v->as_string() : std::string();
  };
  const std::string author = field("author");
  std::string out = "Photo by " + (author.empty() ? std::string("an Unsplash photographer") : author);
  if (const std::string url = field("authorUrl"); !url.empty()) out += " (" + unsplash_link(url) + ")";
  const std::string photo = field("photoUrl");
  out += " on Unsplash (" + unsplash_link(photo.empty() ? kHomePage : std::string_view(photo)) + ")";
  return out;
}

// Expects a link that has not been through here before; a second pass would add the referral
// parameters again.
std::string unsplash_link(std::string_view link) {
  return appended_query(link, "utm_source=clipwright&utm_medium=referral");
}

std::expected<SearchReply, std::string> read_search_reply(std::string_view text) {
  return read_backend_reply<SearchReply>(text);
}

// The query is sent as given, without trimming, and pages count from 1, as the first-page search
// below shows.
std::expected<SearchReply, std::string> search_unsplash(const ServiceSettings& settings, std::string query,
                                                        std::uint32_t page, const Progress& job) {
  json::Object body;
  body.push_back("query", json::Value(std::move(query)));
  body.push_back("page", json::Value(static_cast<std::uint64_t>(page)));
  // Read from the reply's own text: a photo naming a field twice is refused.
  auto reply = call_backend_service_text(settings, backend_functions::unsplash, json::Value(std::move(body)),
                                         kBackendLimit, job);
  // After a stop the text is always "cancelled", whatever error the interrupted call gave.
  if (!reply) return std::unexpected(job.cancelled() ? std::string("cancelled") : std::move(reply.error()));
  return read_search_reply(*reply);
}

// Trims the query and drops the page count, for callers that want only the first photos.
std::expected<std::vector<Photo>, std::string> search_unsplash_first_page(const ServiceSettings& settings,
                                                                          std::string_view query,
                                                                          const Progress& job) {
  auto reply = search_unsplash(settings, std::string(unicode::trim_white_space(query)), 1, job);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return std::move(reply->results);
}

// Makes an id fit for a file name. An id of up to 128 letters, digits, hyphens and underscores
// stays as it is. Others lose the remaining characters, are cut to 119 and gain a hyphen and 8
// hash digits, which makes 128 at most. An empty id stays empty.
std::string safe_photo_id(std::string_view id) {
  std::string out;
  for (const char c : id)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
      out += c;
  // Equal sizes mean that no character was dropped.
  if (out.size() == id.size() && out.size() <= kMaxSafeIdLength) return out;
  out.resize(std::min(out.size(), kMaxSafeIdLength - 1 - kIdHashDigits));
  Sha256 digest;
  // The hash covers the whole original id, so ids that look alike after filtering stay apart: "ab"
  // remains "ab", while "a/b" becomes "ab-" and its digits.
  digest.add(id);
  return out + "-" + digest.hex(kIdHashDigits / 2).value_or("");
}

std::optional<std::filesystem::path> unsplash_dir() {
  auto cache = cache_folder();
  if (!cache) return std::nullopt;
  return *cache / "unsplash";
}

namespace {

// download_image_file(); a cached picture is stored without waiting for the
// disk (holds_picture() checks it when it is read).
std::expected<void, std::string> store_image(const ServiceSettings& settings, std::string_view image_origin,
                                             std::string_view url, const std::filesystem::path& folder,
                                             std::string_view name, std::uint64_t limit,
                                             const Progress& progress,
                                             const std::shared_ptr<net::ConnectionPool>& pool, bool cached) {
  // The address and the name are checked before any request, so a link to another host is not even
  // contacted.
  if (!net::is_https_address_on(url, image_origin)) return std::unexpected(std::string(kNotAnImage));
  if (!is_plain_file_name(name)) return std::unexpected(fmt::format("not a file name: {}", name));
  // Opened before the fetch, so a missing folder fails without a download; the picture is later
  // written through this same handle.
  auto dir = Folder::open(folder);
  if (!dir) return std::unexpected(dir.error().to_string());

  // The image host gets no User-Agent.
  auto body = fetch_capped(settings, url, {limit, kImageLimit, "", "image too large", true, pool}, progress);
  // Covers a failed request, a stop and a body above the limit; nothing has been written at this
  // point.
  if (!body) return std::unexpected(std::move(body.error()));
  // A page or an error text in place of the picture is never kept, nor a
  // picture the frames could not draw.
  if (auto refused = unfit_picture(body->body, "the photo", unsplash_not_a_picture_message)) {
    log::info("unsplash: {} not kept: {}", url, refused->reason);
    return std::unexpected(std::move(refused->text));
  }
  auto written = cached ? dir->write_cache_file(name, body->body) : dir->write_file_atomic(name, body->body);
  if (!written) return std::unexpected("Could not save the photo: " + written.error().cause_text());
  return {};
}

}  // namespace

// For pictures meant to last: passing false at the end selects the atomic write instead of the
// lighter cache write.
std::expected<void, std::string> download_image_file(const ServiceSettings& settings,
                                                     std::string_view image_origin, std::string_view url,
                                                     const std::filesystem::path& folder,
                                                     std::string_view name, std::uint64_t limit,
                                                     const Progress& progress,
                                                     const std::shared_ptr<net::ConnectionPool>& pool) {
  return store_image(settings, image_origin, url, folder, name, limit, progress, pool, false);
}

std::expected<DownloadedPhoto, std::string> download_unsplash_photo(const ServiceSettings& settings,
                                                                    std::string_view image_origin,
                                                                    const Photo& photo,
                                                                    const std::filesystem::path& folder,
                                                                    const Progress& progress) {
  // The backend is told of the download even though the photo already carries an address. If this
  // call fails, the download ends here and does not fall back to that address.
  auto reply = call_backend_service(
      settings, backend_functions::unsplash,
      json::Value(json::Object{{"download", json::Value(photo.download_location)}}), kBackendLimit, progress);
  if (!reply)
    return std::unexpected(progress.cancelled() ? std::string("cancelled") : std::move(reply.error()));
  // Used as it stands when the reply has no "url" text. The size and format parameters are added
  // only to an address given by the backend.
  std::string url = photo.full;
  if (reply->is_object())
    if (const json::Value* given = reply->as_object().find("url"); given != nullptr && given->is_string())
      url = appended_query(given->as_string(), kImageParameters);

  // Only the folder itself is made: a package moved away meanwhile is not
  // brought back.
  auto parent = Folder::open(folder.parent_path(), Links::Follow);
  if (!parent) return std::unexpected(parent.error().to_string());
  // The true argument makes the folder when it is missing; the parent above must already exist, or
  // the download ends with an error.
  if (auto made = parent->subfolder(folder.filename().string(), true); !made)
    return std::unexpected(made.error().to_string());

  // The name follows from the photo's id alone, so downloading a photo again into the same folder
  // writes to the same name.
  DownloadedPhoto done{photo, "unsplash-" + safe_photo_id(photo.id) + ".jpg"};
  if (auto fetched = download_image_file(settings, image_origin, url, folder, done.file_name,
                                         photo_download_limit, progress);
      !fetched)
    return std::unexpected(std::move(fetched.error()));
  return done;
}

// Returns the cached thumbnail when there is one and fetches it otherwise, so repeated calls for a
// photo normally need no network.
std::expected<std::filesystem::path, std::string> fetch_unsplash_thumbnail(
    const ServiceSettings& settings, std::string_view image_origin, const std::filesystem::path& folder,
    std::string_view id, std::string_view link, const Progress& progress,
    const std::shared_ptr<net::ConnectionPool>& pool) {
  // The link has no part in the name: a thumbnail held for this id is used even if the link has
  // changed since.
  const std::string name = safe_photo_id(id) + ".jpg";
  if (auto made = make_private_folder(folder); !made) return std::unexpected(std::move(made.error()));
  // A held file must pass the picture check, so a damaged one is fetched again. If the folder
  // cannot be opened, store_image tries once more and returns the error.
  if (auto dir = Folder::open(folder); dir && holds_picture(*dir, name, thumbnail_download_limit))
    return folder / name;
  if (auto fetched = store_image(settings, image_origin, link, folder, name, thumbnail_download_limit,
                                 progress, pool, true);
      !fetched)
    return std::unexpected(std::move(fetched.error()));
  return folder / name;
}

std::shared_ptr<PhotoSource> unsplash_photo_source(ServiceSettings settings, std::string image_origin) {
  return std::make_shared<UnsplashPhotoSource>(std::move(settings), std::move(image_origin));
}

}  // namespace cw::services
