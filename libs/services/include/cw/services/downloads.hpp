// What the online media share: a capped download into memory, the audio
// kind of a body, files stored under names made from outside data, and one
// cached picture (a music cover).
//
// Threads: download_bytes and fetch_cover block their caller (a job thread)
// and end soon after the job's stop; the rest are quick and answer on any
// thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cw/core/progress.hpp"
#include "cw/services/settings.hpp"

namespace cw::services {

// The largest music file, and the largest cover.
inline constexpr std::uint64_t music_download_limit = 157'286'400;
inline constexpr std::uint64_t cover_download_limit = 2'097'152;
// Whatever limit the caller passed.
inline constexpr std::string_view file_too_large_message = "that file is too large (over 150 MB)";

struct DownloadedBody {
  std::string body;  // at most the caller's limit
  std::optional<std::string> content_disposition;
};

// GETs `url` (https only, every redirect too) with "User-Agent: Clipwright"
// and a limit of 180 seconds, holding at most `limit` + 1 bytes. `progress`
// gets the bytes read of the announced length after every piece, and
// nothing when no length was announced. Errors: "download failed: …", the
// too-large text above, "cancelled".
std::expected<DownloadedBody, std::string> download_bytes(const ServiceSettings& settings,
                                                          std::string_view url, std::uint64_t limit,
                                                          const Progress& progress = {});

// download_bytes() of a link the user gave, which may also be http.
std::expected<DownloadedBody, std::string> download_pasted_link(const ServiceSettings& settings,
                                                                std::string_view url, std::uint64_t limit,
                                                                const Progress& progress = {});

// The audio kind a body starts with ("aiff", "ogg", "mp3", "wav", "flac",
// "m4a", "aac"); none for anything else and for bodies under 12 bytes.
std::optional<std::string> sniff_audio_kind(std::string_view bytes);

// Replaces (or creates) `path` with `bytes` through a temporary file of its
// own name, which never remains; the operating system's error text.
std::expected<void, std::string> write_file_via_part(const std::filesystem::path& path,
                                                     std::string_view bytes);

// The first of "stem.ext", "stem 2.ext", "stem 3.ext", … that nothing in
// `folder` holds (a folder of that name takes it too).
std::string unique_file_name(const std::filesystem::path& folder, std::string_view stem,
                             std::string_view extension);

// Stores `bytes` in `folder` under the first free name of unique_file_name()
// and gives that name. Nothing there is ever replaced: when another job took
// the name meanwhile, the next number is tried.
std::expected<std::string, std::string> write_new_file(const std::filesystem::path& folder,
                                                       std::string_view stem, std::string_view extension,
                                                       std::string_view bytes);

// Letters, digits, blanks and ' ( ) , - _ of `text`, at most 80 of them,
// without white space at the ends; may be empty.
std::string sanitize_file_stem(std::string_view text);

// The most bytes of a stem made from a remote id: with a prefix and an
// extension such names stay well within a file name's 255 bytes.
inline constexpr std::size_t id_file_stem_bytes = 128;
// sanitize_file_stem() of a remote id (a track's, a cover's). When that cut
// the id short, or its bytes pass id_file_stem_bytes, it is cut further at a
// character's start and "-" and the first 8 hex digits of the whole id's
// SHA-256 end it (within the bound): two ids never share a file.
std::string id_file_stem(std::string_view id);

// "%XX" as its byte and "+" as a blank; the result read as UTF-8 with
// U+FFFD for each ill-formed sequence.
std::string percent_decode(std::string_view text);

// The per-user cache folder of the program ($XDG_CACHE_HOME/Clipwright, else
// ~/.cache/Clipwright); none without either variable.
std::optional<std::filesystem::path> cache_folder();
// "jamendo" in the cache folder: where covers are kept.
std::optional<std::filesystem::path> cover_dir();

// Makes `folder` (and its missing parents) as a folder only the user may
// read (0700); the operating system's error text.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

// The picture at `link` kept in `folder` as "<id_file_stem(id)>.jpg": a whole
// picture already there (a regular file that decodes) is answered without a
// request; otherwise it is fetched (at most 2 MiB) and, when it decodes
// ("the cover is not a picture" else, and image::too_large_text("the
// cover", …) past image::kMaxProjectPixels, both logged), stored without waiting for the disk, replacing whatever else (a link,
// a file a crash cut short) was there.
std::expected<std::filesystem::path, std::string> fetch_cover(const ServiceSettings& settings,
                                                              const std::filesystem::path& folder,
                                                              std::string_view id, std::string_view link,
                                                              const Progress& progress = {});

}  // namespace cw::services
