/*
 * Fetches web content into memory under a size cap and a time limit, recognises audio and pictures
 * by their bytes, and turns untrusted text into file names. The two download functions both go
 * through fetch_capped and differ only in whether plain http is accepted. fetch_cover ties the
 * parts together: it derives a name from the id, looks in the cache folder, downloads on a miss,
 * checks the picture and only then stores it. Failures come back as text for the caller to show,
 * and a stopped transfer comes back as the text "cancelled".
 */
#include "cw/services/downloads.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "capped_fetch.hpp"
#include "cw/core/files.hpp"
#include "cw/core/log.hpp"
#include "cw/core/sha256.hpp"
#include "cw/core/unicode.hpp"
#include "cw/image/image.hpp"
#include "cw/net/http.hpp"

namespace cw::services {

namespace {

constexpr auto kDownloadTimeLimit = std::chrono::seconds(180);

// The offset must not lie past the end of bytes, because substr throws there. A tail shorter than
// the tag simply compares unequal.
bool starts_at(std::string_view bytes, std::size_t offset, std::string_view tag) {
  return bytes.substr(offset, tag.size()) == tag;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Counts characters, not bytes: 80 characters of four bytes each take 320 bytes, which is why
// id_file_stem also limits the byte length.
constexpr std::size_t kStemCharacters = 80;

// Dots, slashes and control characters are not in the set, so a stem can neither name another
// folder nor bring its own extension.
bool stem_character(char32_t c) {
  return unicode::is_alphabetic(c) || unicode::is_numeric(c) || c == U' ' || c == U'\'' || c == U'(' ||
         c == U')' || c == U',' || c == U'-' || c == U'_';
}

// Numbering starts at the second candidate: "song.mp3", then "song 2.mp3", then "song 3.mp3".
std::string candidate_name(std::string_view stem, std::string_view extension, unsigned n) {
  return n < 2 ? fmt::format("{}.{}", stem, extension) : fmt::format("{} {}.{}", stem, n, extension);
}

}  // namespace

// Runs one request to its end, with on_head collecting the status and the headers and on_body
// appending each piece. A body is returned only after the transport, the status and a last look at
// the cancel flag have all passed.
std::expected<DownloadedBody, std::string> fetch_capped(const ServiceSettings& settings, std::string_view url,
                                                        const CappedFetch& how, const Progress& progress) {
  net::ClientSettings client_settings;
  client_settings.user_agent = how.user_agent;
  client_settings.ca_file = settings.ca_file;
  client_settings.https_only = how.https_only;
  client_settings.read_timeout_s = 0;  // the time limit bounds the whole exchange
  client_settings.pool = how.pool;
  const net::Client client(client_settings);

  net::Request request;
  request.url = std::string(url);
  request.deadline = how.time_limit;
  // Refused before the body when the length announces more, and after
  // limit + 1 bytes otherwise.
  request.max_body_bytes = how.limit;

  DownloadedBody out;
  // Kept outside the callback because on_head can only stop the transfer; the error text for a
  // status of 400 or more is made after stream returns.
  long status = 0;
  std::uint64_t expected = 0;
  const auto on_head = [&](const net::ResponseHead& head) {
    status = head.status;
    if (status >= 400) return net::BodyAction::Stop;
    if (auto disposition = head.header("Content-Disposition"))
      out.content_disposition = std::string(*disposition);
    // Zero stands for an unknown length and turns off both the reservation and the progress
    // reports.
    expected = head.content_length().value_or(0);
    // The announced length is only the server's word, so the reservation never exceeds the limit:
    // with a limit of 10 MB, an announced 4 GB still reserves 10 MB.
    if (expected > 0) out.body.reserve(static_cast<std::size_t>(std::min(expected, how.limit)));
    return net::BodyAction::Continue;
  };
  const auto on_body = [&](std::span<const std::byte> piece) {
    out.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    if (expected > 0) progress.report(out.body.size(), expected);
    return net::BodyAction::Continue;
  };
  auto head = client.stream(request, on_head, on_body, progress);
  if (!head) {
    // Cancelling and exceeding the limit get texts of their own and must be picked out before the
    // general "download failed" message.
    if (head.error().is<net::TransportError::Cancelled>()) return std::unexpected(std::string("cancelled"));
    if (head.error().is<net::TransportError::TooLarge>()) return std::unexpected(std::string(how.too_large));
    return std::unexpected("download failed: " + head.error().to_string());
  }
  if (status >= 400) return std::unexpected(fmt::format("download failed: the server answered {}", status));
  // A cancel that arrives after the last byte still counts, and the finished body is dropped.
  if (progress.cancelled()) return std::unexpected(std::string("cancelled"));
  return out;
}

std::expected<DownloadedBody, std::string> download_bytes(const ServiceSettings& settings,
                                                          std::string_view url, std::uint64_t limit,
                                                          const Progress& progress) {
  return fetch_capped(settings, url, {limit, kDownloadTimeLimit, "Clipwright", file_too_large_message},
                      progress);
}

// The trailing false turns https_only off, since a link the user pastes may be plain http.
std::expected<DownloadedBody, std::string> download_pasted_link(const ServiceSettings& settings,
                                                                std::string_view url, std::uint64_t limit,
                                                                const Progress& progress) {
  return fetch_capped(settings, url, {limit, kDownloadTimeLimit, "Clipwright", file_too_large_message, false},
                      progress);
}

// Returns the kind as a file extension, judged by content alone. The 12-byte minimum covers the
// furthest tag, "WAVE" at bytes 8 to 11, and lets b0 and b1 be read without a further check.
std::optional<std::string> sniff_audio_kind(std::string_view bytes) {
  if (bytes.size() < 12) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  if (starts_at(bytes, 0, "FORM") && starts_at(bytes, 8, "AIF")) return "aiff";
  if (starts_at(bytes, 0, "OggS")) return "ogg";
  if (starts_at(bytes, 0, "ID3")) return "mp3";
  if (starts_at(bytes, 0, "RIFF") && starts_at(bytes, 8, "WAVE")) return "wav";
  if (starts_at(bytes, 0, "fLaC")) return "flac";
  // The first four bytes of such a file hold the size of its first box, so the tag sits at offset
  // 4.
  if (starts_at(bytes, 4, "ftyp")) return "m4a";
  // MPEG frame sync: layer bits 00 are ADTS AAC, any other layer is MP3.
  if (b0 == 0xFF && (b1 & 0xF6) == 0xF0) return "aac";
  // The second byte decides. 0xF1 masked with 0xF6 is 0xF0, so it was taken as AAC above; 0xFB
  // gives 0xF2 there, and its layer bits, 0x02, make it MP3.
  if (b0 == 0xFF && b1 >= 0xE0 && (b1 & 0x06) != 0) return "mp3";
  return std::nullopt;
}

std::expected<void, std::string> write_file_via_part(const std::filesystem::path& path,
                                                     std::string_view bytes) {
  // A temporary of its own name: two stores with the same stem never share
  // one, and a failed store leaves none.
  if (auto written = write_file_atomic(path, bytes); !written)
    return std::unexpected(written.error().to_string());
  return {};
}

// Only looks and reserves nothing, so another process may take the name before the caller uses it.
// write_new_file claims the name as it stores.
std::string unique_file_name(const std::filesystem::path& folder, std::string_view stem,
                             std::string_view extension) {
  for (unsigned n = 1;; ++n) {
    std::string name = candidate_name(stem, extension, n);
    struct stat st {};
    // lstat sees a link itself, so a dangling link counts as taken. Any lstat failure ends the
    // search: in a missing folder the first candidate comes back at once.
    if (::lstat((folder / name).c_str(), &st) != 0) return name;
  }
}

// Writes all the bytes under a temporary name first and then moves the file to the first free
// candidate. The final name therefore never shows a half-written file, and an existing file is
// never replaced.
std::expected<std::string, std::string> write_new_file(const std::filesystem::path& folder,
                                                       std::string_view stem, std::string_view extension,
                                                       std::string_view bytes) {
  const std::string temporary = temporary_file_name();
  if (auto written = write_file_atomic(folder / temporary, bytes); !written)
    return std::unexpected(written.error().to_string());
  for (unsigned n = 1;; ++n) {
    std::string name = candidate_name(stem, extension, n);
    // Testing the name and taking it are one step, so two stores running at once end up with
    // different numbers.
    auto moved = rename_no_replace(folder / temporary, folder / name);
    if (moved) return name;
    // Only a taken name is worth another number. Any other error, such as a missing permission,
    // would come back for each candidate and loop forever, so the temporary is removed and the
    // error returned.
    if (moved.error().code != std::error_code(EEXIST, std::system_category())) {
      std::error_code ignored;
      std::filesystem::remove(folder / temporary, ignored);
      return std::unexpected(moved.error().to_string());
    }
  }
}

// Drops unsuitable characters rather than replacing them: "AC/DC: Live!" becomes "ACDC Live". The
// limit counts kept characters only, and the result is empty when nothing suitable is found.
std::string sanitize_file_stem(std::string_view text) {
  std::string kept;
  std::size_t count = 0;
  while (!text.empty() && count < kStemCharacters) {
    const std::string_view rest = text;
    const char32_t c = unicode::pop_front(text);
    if (!stem_character(c)) continue;
    // pop_front has moved text past one character, so the difference in size is that character's
    // byte length, and its original bytes are copied.
    kept.append(rest.substr(0, rest.size() - text.size()));
    ++count;
  }
  return std::string(unicode::trim_white_space(kept));
}

// Short ids keep their readable stem. An id with too many characters or bytes is cut and gets a
// hash, so that long ids with the same beginning still get different names.
std::string id_file_stem(std::string_view id) {
  std::string stem = sanitize_file_stem(id);
  std::size_t characters = 0;
  // Counts over the whole id, because sanitize_file_stem stops at 80 and its result cannot show
  // whether more followed. An id with 80 suitable characters passes; one with 81 gets the hash.
  for (std::string_view rest = id; !rest.empty();)
    if (stem_character(unicode::pop_front(rest))) ++characters;
  if (characters <= kStemCharacters && stem.size() <= id_file_stem_bytes) return stem;
  // Cut at a character's start, leaving room for "-" and the hash.
  std::size_t end = 0;
  for (std::string_view rest = stem; !rest.empty();) {
    const std::size_t before = rest.size();
    unicode::pop_front(rest);
    // A character that would cross the limit is left out whole, so the stem stays valid UTF-8 and
    // may end a few bytes short. The 9 is one byte for "-" and eight hex digits.
    if (end + (before - rest.size()) > id_file_stem_bytes - 9) break;
    end += before - rest.size();
  }
  // Hashes the full id, not the stem, so differences beyond the cut or in dropped characters still
  // count.
  Sha256 digest;
  digest.add(id);
  return std::string(unicode::trim_white_space(std::string_view(stem).substr(0, end))) + "-" +
         digest.hex(4).value_or("");
}

// Also reads "+" as a space: "a%20b+c" becomes "a b c". A percent sign without two hex digits
// after it stays as it is, as in "100%".
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else if (text[i] == '+') {
      bytes.push_back(' ');
    } else {
      bytes.push_back(text[i]);
    }
  }
  // Repaired only at the end, because one character may span several escapes, such as %C3%A9, and
  // an escape can produce any byte.
  return unicode::to_valid_utf8(bytes);
}

// Environment values that are empty or relative are passed over, so the cache never depends on the
// working directory. Nothing is created here.
std::optional<std::filesystem::path> cache_folder() {
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg == '/')
    return std::filesystem::path(xdg) / "Clipwright";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    return std::filesystem::path(home) / ".cache" / "Clipwright";
  return std::nullopt;
}

std::optional<std::filesystem::path> cover_dir() {
  auto cache = cache_folder();
  if (!cache) return std::nullopt;
  return *cache / "jamendo";
}

// Missing parents get the usual permissions; only the last folder is limited to this user.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("{}: {}", folder.parent_path().string(), ec.message()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(sys_error("mkdir", folder).to_string());
  // mkdir also reports EEXIST for a file or a link. This check must come before chmod, which would
  // follow a link and change its target.
  if (entry_kind(folder, Links::NoFollow) != EntryKind::Folder)
    return std::unexpected(fmt::format("{}: not a folder", folder.string()));
  // Also when another made it first with the usual permissions.
  if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(sys_error("chmod", folder).to_string());
  return {};
}

// An empty result means the picture is fit. Otherwise text is the message for the user and reason
// is the decoder's own error, which fetch_cover logs.
std::optional<UnfitPicture> unfit_picture(std::string_view bytes, std::string_view what,
                                          std::string_view not_a_picture) {
  auto picture = image::decode_image(bytes, image::kProjectLimits);
  if (picture) return std::nullopt;
  std::string reason = picture.error().to_string();
  auto too_large = image::too_large_text(what, picture.error());
  return UnfitPicture{too_large ? std::move(*too_large) : std::string(not_a_picture), std::move(reason)};
}

// Decodes the cached file instead of trusting its presence, so a damaged or oversized one counts
// as missing and is fetched again.
bool holds_picture(const Folder& dir, std::string_view name, std::uint64_t limit) {
  if (dir.entry_kind(name) != EntryKind::File) return false;
  const auto bytes = dir.read_file(name);
  return bytes && bytes->size() <= limit && image::decode_image(*bytes, image::kProjectLimits).has_value();
}

std::expected<std::filesystem::path, std::string> fetch_cover(const ServiceSettings& settings,
                                                              const std::filesystem::path& folder,
                                                              std::string_view id, std::string_view link,
                                                              const Progress& progress) {
  const std::string stem = id_file_stem(id);
  if (stem.empty()) return std::unexpected(std::string("no file name for this cover"));
  const std::string name = stem + ".jpg";
  auto dir = Folder::open(folder);
  if (!dir) return std::unexpected(dir.error().to_string());
  if (holds_picture(*dir, name, cover_download_limit)) return folder / name;
  auto body = download_bytes(settings, link, cover_download_limit, progress);
  if (!body) return std::unexpected(std::move(body.error()));
  // Checked before writing, so bytes that do not decode never reach the cache.
  if (auto refused = unfit_picture(body->body, "the cover", "the cover is not a picture")) {
    log::info("cover: {} not kept: {}", link, refused->reason);
    return std::unexpected(std::move(refused->text));
  }
  // Through the open folder: a link planted at the name is replaced, never followed.
  if (auto written = dir->write_cache_file(name, body->body); !written)
    return std::unexpected(written.error().to_string());
  return folder / name;
}

}  // namespace cw::services
