/*
 * Decides whether a file can serve as sound, picture or video by decoding it, and words a refusal
 * for the user. Existence, file type and size are checked first, as they cost little and give a
 * clearer cause. The decoder's own message goes to the log, while the user gets a short sentence.
 */
#include "cw/session/media_check.hpp"

#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/unicode.hpp"
#include "cw/image/image.hpp"
#include "cw/media/probe.hpp"

namespace cw::session {

namespace fs = std::filesystem;

namespace {

// Each text completes the sentence "name is not ...".
std::string_view what_of(MediaUse use) {
  switch (use) {
    case MediaUse::Sound:
      return "a sound file the program can play";
    case MediaUse::Picture:
      return "a picture the program can show";
    case MediaUse::Video:
      return "a video the program can play";
  }
  return {};
}

}  // namespace

std::expected<void, std::string> check_media_file(const fs::path& file, MediaUse use) {
  const std::string name = fmt::format("\"{}\"", unicode::to_valid_utf8(file.filename().string()));
  const auto refuse = [&](std::string_view cause) {
    return std::unexpected(cause.empty() ? fmt::format("{} is not {}", name, what_of(use))
                                         : fmt::format("{} is not {}: {}", name, what_of(use), cause));
  };
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::exists(status)) {
    // A missing file can come back without an error code, and the message below needs a cause to
    // show.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return std::unexpected(fmt::format("{} could not be read: {}", name, ec.message()));
  }
  if (!fs::is_regular_file(status)) return refuse("it is not a file");
  // A size that cannot be read is not taken for an empty file; the decoder then decides.
  if (fs::file_size(file, ec) == 0 && !ec) return refuse("the file is empty");
  // ffmpeg is given an absolute path: a name starting with "-" is never an option.
  const fs::path absolute = fs::absolute(file, ec);
  // If no absolute path can be made, the path is used as given.
  const fs::path& at = ec ? file : absolute;
  switch (use) {
    case MediaUse::Sound:
    case MediaUse::Video: {
      auto decoded = use == MediaUse::Sound ? media::check_sound_decodes(at) : media::check_video_decodes(at);
      if (decoded) return {};
      // The tool missing is the program's fault, not the file's.
      if (decoded.error().get_if<media::MediaError::FfmpegNotFound>() != nullptr)
        return std::unexpected(fmt::format("{} could not be checked: {}", name, decoded.error().to_string()));
      log::warn("{} refused as {}: {}", file.string(), what_of(use), decoded.error().to_string());
      return refuse({});
    }
    case MediaUse::Picture: {
      auto picture = image::decode_image_file(at, Links::Follow, image::kProjectLimits);
      if (picture) return {};
      // A picture over the limits gets a text of its own, so the user is not told that it is no
      // picture.
      if (auto text = image::too_large_text(name, picture.error())) return std::unexpected(std::move(*text));
      log::warn("{} refused as {}: {}", file.string(), what_of(use), picture.error().to_string());
      return refuse({});
    }
  }
  return refuse({});
}

}  // namespace cw::session
