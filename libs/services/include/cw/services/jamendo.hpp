// Background music through the hosted backend's "jamendo" function and from
// pasted links, the credit files beside stored tracks, the per-user music
// library (favourites and recent tracks) with the favourites' copies, and
// the program's MusicSource over them.
//
//   auto page = search_jamendo(settings, "calm piano", 1, true, false, job);
//   auto name = download_jamendo_track(settings, page->tracks[0], assets, job);
//
// The data folder ($XDG_DATA_HOME/Clipwright) holds "music-library.json" and
// the folder "music-favorites"; both are private to the user (0700).
//
// Threads: the searches and downloads block their caller (a job thread) and
// end soon after the job's stop; the file work answers on any thread. The
// library file is shared only through the disk: each holder loads its own
// copy and saves the whole file (the last save wins).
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
#include "cw/services/music_source.hpp"
#include "cw/services/settings.hpp"

namespace cw::services {

// ---- The service and links ----------------------------------------------------

// One page (from 1) of the tracks for `query` (trimmed), keeping only those
// whose licence is "by", or "by-nc" when `noncommercial`; names and artists
// with their HTML entities decoded.
std::expected<MusicPage, std::string> search_jamendo(const ServiceSettings& settings, std::string_view query,
                                                     std::uint32_t page, bool instrumental,
                                                     bool noncommercial, const Progress& progress = {});
// A reply of the search as the backend wrote it, unfiltered.
std::expected<MusicPage, std::string> read_music_reply(std::string_view text);

// The audio at a pasted link (https or http; a file-sharing share link is
// turned into its download) stored in `folder` under a free name made from
// the reply's file name or the link, with the extension of the format its
// bytes show. `folder` is made when missing (only itself). The file's name.
std::expected<std::string, std::string> import_music_link(const ServiceSettings& settings,
                                                          std::string_view link,
                                                          const std::filesystem::path& folder,
                                                          const Progress& progress = {});
// The service track's MP3 as "jamendo_<id>.mp3" in `folder` with its credit
// file; a file already there is kept (only the credit is written again).
// Refused unless the download is the service's and its licence is by or by-nc.
std::expected<std::string, std::string> download_jamendo_track(const ServiceSettings& settings,
                                                               const MusicTrack& track,
                                                               const std::filesystem::path& folder,
                                                               const Progress& progress = {});

// ---- Credit files ------------------------------------------------------------------

// "<name up to its last '.'>.credit.json" of the last part of `file`.
std::string credit_file_name(std::string_view file);
// The credit file beside `file` in `folder`; none when missing or malformed.
std::optional<Credit> read_track_credit(const std::filesystem::path& folder, std::string_view file);
// Replaces the credit file beside `file` in `folder`; the system's error text.
std::expected<void, std::string> write_track_credit(const std::filesystem::path& folder,
                                                    std::string_view file, const Credit& credit);

// ---- The library ---------------------------------------------------------------------

// The library file as its text is written: two spaces, no final line break.
std::string music_library_text(const Library& library);
// The library in `data_folder`; empty when there is none. A file that does
// not read is kept as "music-library.json.bad" first, so the next save
// loses nothing of it.
Library load_music_library(const std::optional<std::filesystem::path>& data_folder);
std::expected<void, std::string> save_music_library(const std::optional<std::filesystem::path>& data_folder,
                                                    const Library& library);
// The library file's version; none when it is missing.
std::optional<LibraryStamp> music_library_modified(const std::optional<std::filesystem::path>& data_folder);

// The program's music service: over the backend `settings` name and the
// library in `data_folder`.
std::shared_ptr<MusicSource> jamendo_music_source(ServiceSettings settings,
                                                  std::optional<std::filesystem::path> data_folder);

}  // namespace cw::services
