/*
 * Publishes an exported video as a page on the share site. share_exported_video probes the file
 * for its dimensions and length, then hands over to make_share_link. That asks the backend to
 * create a share, uploads the poster and the video to the addresses in the reply, and reports the
 * share complete. The order is fixed, because the create reply supplies the id and addresses that
 * the later steps use. The poster and the direct links at the end are optional; a failure in
 * another step ends the job with an error text.
 */
#include "cw/services/share.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>

#include "cw/core/libcrypto.hpp"
#include "cw/core/log.hpp"
#include "cw/core/unicode.hpp"
#include "cw/image/image.hpp"
#include "cw/media/probe.hpp"
#include "cw/net/http.hpp"
#include "cw/project/store.hpp"
#include "cw/services/backend.hpp"

namespace cw::services {
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kShareTimeLimit{15};
constexpr int kPosterQuality = 85;

std::string errno_text(int err) {
  return std::error_code(err, std::system_category()).message();
}

// Only an https address without user or password may receive a file.
bool usable_upload_address(std::string_view url) {
  auto parsed = net::parse_url(url);
  if (!parsed || parsed->scheme != "https") return false;
  std::string_view rest = url.substr(url.find("://") + 3);
  // Only the part before the first slash, question mark or hash is searched, so an @ in the path
  // or query is allowed while user@host is refused.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  return authority.find('@') == std::string_view::npos;
}

const std::string* string_member(const json::Value& value, std::string_view key) {
  const json::Value* member = value.get(key);
  return member != nullptr && member->is_string() ? &member->as_string() : nullptr;
}

// The JPEG of the package's preview image (the image written first when it
// is missing); none when there is no usable preview.
std::optional<std::vector<std::uint8_t>> make_poster(const ShareService& service, const fs::path& folder) {
  const fs::path preview = folder / "QuickLook" / "Preview.png";
  // A symbolic link in place of the preview counts as missing here. What write_preview achieved is
  // not asked; the decoding below shows whether there is a picture now.
  if (entry_kind(preview, Links::NoFollow) != EntryKind::File && service.write_preview)
    service.write_preview(folder);
  auto decoded = image::decode_image_file(preview, Links::NoFollow);
  if (!decoded) return std::nullopt;
  auto jpeg =
      image::encode_jpeg(image::ImageView{decoded->width, decoded->height, decoded->rgba}, kPosterQuality);
  if (!jpeg) return std::nullopt;
  return std::move(*jpeg);
}

// The device id must be set, which make_share_link checks before calling. Empty descriptions,
// empty tag lists and a missing poster are left out of the request instead of being sent as empty
// values.
json::Value create_request(const ShareService& service, const fs::path& folder, const ShareDetails& details,
                           std::uint64_t bytes, const ShareVideoInfo& info,
                           const std::optional<std::vector<std::uint8_t>>& poster) {
  json::Object body;
  body.push_back("device", *service.device_id);
  body.push_back("action", "create");
  // A package that cannot be loaded does not stop the share; the request then goes without a
  // project id.
  if (auto package = project::load_project_folder(folder)) body.push_back("project", package->project.id);
  body.push_back("title", details.title);
  if (const auto description = unicode::trim_white_space(details.description); !description.empty())
    body.push_back("description", description);
  if (!details.tags.empty()) {
    json::Array tags;
    for (const auto& tag : details.tags) tags.emplace_back(tag);
    body.push_back("tags", std::move(tags));
  }
  body.push_back("bytes", bytes);
  body.push_back("width", info.width);
  body.push_back("height", info.height);
  body.push_back("duration_ms", info.duration_ms);
  // The poster's size in bytes is announced here, which is why the JPEG is made before the
  // request.
  if (poster) body.push_back("poster", static_cast<std::uint64_t>(poster->size()));
  return body;
}

// The source only views the bytes, so the caller must keep them alive until the upload ends.
net::BodySource bytes_body(std::span<const std::uint8_t> bytes) {
  // The position is shared, so copies of the callback go on from the same place instead of
  // starting over.
  auto at = std::make_shared<std::size_t>(0);
  return {bytes.size(), [bytes, at](std::span<std::byte> buffer) -> std::expected<std::size_t, std::string> {
            // At the end of the data this is 0, which tells the reader that the body is finished.
            const std::size_t n = std::min(buffer.size(), bytes.size() - *at);
            std::copy_n(reinterpret_cast<const std::byte*>(bytes.data()) + *at, n, buffer.data());
            *at += n;
            return n;
          }};
}

net::Request put(std::string url, std::string content_type, net::BodySource body) {
  net::Request request;
  request.method = "PUT";
  request.url = std::move(url);
  request.headers = {{"Content-Type", std::move(content_type)}};
  request.upload = std::move(body);
  return request;
}

// A failure of a step, or "cancelled" when the job was stopped meanwhile.
std::unexpected<std::string> failed(const Progress& job, std::string text) {
  return std::unexpected(job.cancelled() ? std::string(share_messages::cancelled) : std::move(text));
}

// Turns a length such as "12.5" into 12500, dropping fractions of a millisecond. Missing,
// unreadable, negative and zero lengths all give 0.
std::uint64_t milliseconds_of(std::optional<std::string_view> seconds_text) {
  if (!seconds_text) return 0;
  const auto seconds = media::parse_decimal(*seconds_text);
  if (!seconds) return 0;
  const double ms = *seconds * 1000.0;
  // Written as a negation so that NaN, for which each comparison is false, also ends here.
  if (!(ms > 0)) return 0;
  // The largest 64-bit value has no exact double, so the limit is the next power of two.
  // Converting a double at or above it would be undefined, hence the clamp.
  constexpr double past_max = 18446744073709551616.0;  // 2^64
  if (ms >= past_max) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

}  // namespace

// Only the address of the job is kept, so the job must outlive the body.
UploadBody::UploadBody(UniqueFd file, std::uint64_t total, const Progress& job)
    : file_(std::move(file)), total_(total), job_(&job) {}

std::expected<std::size_t, std::string> UploadBody::read(std::span<std::byte> buffer) {
  // Checked before each block, so a stop takes effect in the middle of an upload by making the
  // body fail.
  if (job_->cancelled()) return std::unexpected(std::string(share_messages::cancelled));
  ssize_t n = 0;
  // A read interrupted by a signal before it got data is tried again and is not an error.
  do {
    n = ::read(file_.get(), buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(errno_text(errno));
  const auto got = static_cast<std::uint64_t>(n);
  // An empty file would otherwise divide by zero in the percentage.
  const std::uint64_t d = total_ == 0 ? 1 : total_;
  // Reports only when the whole percentage changes. With a total of 1000, going from 0 to 8 bytes
  // stays at 0 % and is silent; going from 8 to 16 reaches 1 % and reports 16.
  if (sent_ * 100 / d != (sent_ + got) * 100 / d) job_->report(sent_ + got, d);
  sent_ += got;
  return static_cast<std::size_t>(n);
}

std::expected<json::Value, std::string> call_share_function(const ServiceSettings& settings, json::Value body,
                                                            const Progress& job) {
  auto reply =
      call_backend_function(settings, backend_functions::share, std::move(body), kShareTimeLimit, job);
  if (reply) return std::move(*reply);
  // Both the status and the text must match before the reply counts as a vanished share; another
  // 404 keeps its own message.
  if (reply.error().status == 404 && reply.error().message == "not found")
    return std::unexpected(std::string(share_messages::link_gone));
  return std::unexpected(std::move(reply.error().message));
}

// The slug depends only on the project id, so a project has the same page address each time.
// Changing the prefix, the alphabet or the length would change the address of existing projects.
std::string share_slug(std::string_view project_id) {
  static constexpr std::string_view kAlphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::string text = "clipwright-share/" + std::string(project_id);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  libcrypto().SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string slug;
  // Each of the first 12 digest bytes picks one of 62 characters: a byte of 75 leaves 13, which is
  // "D".
  for (int i = 0; i < 12; ++i) slug += kAlphabet[digest[i] % kAlphabet.size()];
  return slug;
}

std::string share_page_url(const ServiceSettings& settings, std::string_view project_id) {
  return settings.share_origin + "/s/" + share_slug(project_id);
}

std::expected<ShareLink, std::string> share_exported_video(const ShareService& service,
                                                           const fs::path& folder, const fs::path& video,
                                                           const ShareDetails& details, const Progress& job) {
  auto probed = media::probe_media(video);
  if (!probed) return std::unexpected("Could not read the exported video: " + probed.error().to_string());
  ShareVideoInfo info;
  // A file without a video stream, or a stream without dimensions, is shared with 0 for them.
  if (const media::StreamInfo* stream = probed->first_stream("video")) {
    info.width = stream->width.value_or(0);
    info.height = stream->height.value_or(0);
  }
  // The container's length is preferred, then the first stream that has one. This only views text
  // held by probed, which must stay alive until the conversion below.
  std::optional<std::string_view> duration;
  if (probed->format && probed->format->duration) {
    duration = *probed->format->duration;
  } else {
    for (const auto& stream : probed->streams)
      if (stream.duration) {
        duration = *stream.duration;
        break;
      }
  }
  info.duration_ms = milliseconds_of(duration);
  return make_share_link(service, folder, video, details, info, job);
}

std::expected<ShareLink, std::string> make_share_link(const ShareService& service, const fs::path& folder,
                                                      const fs::path& video, const ShareDetails& details,
                                                      const ShareVideoInfo& info, const Progress& job) {
  // Comes first because the create and complete requests both read the device id without a check.
  if (!service.device_id) return std::unexpected(std::string(share_messages::no_device));
  std::error_code ec;
  // This one size is announced to the backend, given as the length of the upload and used as the
  // total for progress.
  const std::uint64_t bytes = fs::file_size(video, ec);
  if (ec) return std::unexpected("The rendered video is missing: " + ec.message());

  const auto poster = make_poster(service, folder);
  auto created = call_share_function(service.settings,
                                     create_request(service, folder, details, bytes, info, poster), job);
  if (!created) return failed(job, std::move(created.error()));
  // This and the upload addresses point into the create reply, which must therefore stay unchanged
  // until the last request is built.
  const std::string* id = string_member(*created, "id");
  if (id == nullptr) return std::unexpected(std::string(share_messages::no_link_id));
  const json::Value* upload = created->get("upload");
  const std::string* video_address = upload != nullptr ? string_member(*upload, "video") : nullptr;
  if (video_address == nullptr || !usable_upload_address(*video_address))
    return std::unexpected(std::string(share_messages::no_upload_address));
  log::info("share: uploading {} bytes for share {}", bytes, *id);

  // The uploads get a client of their own: it may wait longer than the 15 seconds of a backend
  // call and sends no program name, but uses the same CA file.
  net::ClientSettings upload_settings;
  upload_settings.connect_timeout_s = 15;
  upload_settings.read_timeout_s = 120;  // each way: libcurl's low-speed limit covers sending too
  upload_settings.user_agent.clear();
  upload_settings.ca_file = service.settings.ca_file;
  const net::Client uploads(upload_settings);
  // The job's stop, without its reports: only the video's bytes are progress.
  const Progress stop_only(job.stop_token());

  if (const std::string* poster_address = string_member(*upload, "poster");
      poster && poster_address != nullptr && usable_upload_address(*poster_address)) {
    // A poster that does not arrive leaves the share without one.
    if (auto sent = uploads.send(put(*poster_address, "image/jpeg", bytes_body(*poster)), stop_only); !sent)
      log::info("share: the poster was not uploaded: {}", sent.error().kind_name());
  }

  auto file = open_regular_file(video, Links::Follow);
  if (!file) return std::unexpected("Could not read the rendered video: " + file.error().cause_text());
  // The body is shared with the callback, so copies of it read on from one file position and one
  // progress count.
  auto body = std::make_shared<UploadBody>(std::move(*file), bytes, job);
  auto sent =
      uploads.send(put(*video_address, "video/mp4",
                       net::BodySource{bytes, [body](std::span<std::byte> b) { return body->read(b); }}),
                   stop_only);
  // Asked before the send result, because a stop makes the body fail and would otherwise be shown
  // as a connection problem. A stop just after the last byte also ends here, before the share is
  // reported complete.
  if (job.cancelled()) return std::unexpected(std::string(share_messages::cancelled));
  if (!sent)
    return std::unexpected(fmt::format("The upload stopped ({}). Check your connection and try again.",
                                       sent.error().kind_name()));
  // A streamed body is never sent again to a redirect: only a 2xx stored it.
  if (sent->head.status < 200 || sent->head.status >= 300)
    return std::unexpected(fmt::format("The upload was refused ({}). Try sharing again.", sent->head.status));

  auto completed = call_share_function(
      service.settings, json::Object{{"device", *service.device_id}, {"action", "complete"}, {"id", *id}},
      job);
  if (!completed) return failed(job, std::move(completed.error()));
  const std::string* url = string_member(*completed, "url");
  if (url == nullptr) return std::unexpected(std::string(share_messages::no_link));
  // The link is shown, copied and opened: only a page of our share site.
  if (!net::is_https_address_on(*url, service.settings.share_origin)) {
    log::warn("share: the page address is not on {}", service.settings.share_origin);
    return std::unexpected(std::string(share_messages::foreign_link));
  }

  // The page link is already valid, so from here on nothing fails: if the last request does not
  // succeed, the link is returned without direct addresses.
  ShareLink link{*url, std::nullopt, std::nullopt};
  if (auto got = call_share_function(service.settings, json::Object{{"action", "get"}, {"id", *id}}, job)) {
    auto direct = [&](std::string_view key) -> std::optional<std::string> {
      const std::string* address = string_member(*got, key);
      if (address == nullptr || address->size() < 8 || !address->starts_with("https://")) return std::nullopt;
      return *address;
    };
    link.video = direct("video");
    link.poster = direct("poster");
  }
  return link;
}

}  // namespace cw::services
