// What the program asks of the music services: a page of the music
// service's search, the cover folder and one cover fetch, the download of a
// track and the import of a direct link into a folder, a favourite's copy
// brought into a project, the per-user library file (favourites and recent
// tracks) and a track's credit file. The audio panel sees only this
// interface; the program is given one implementation (a stand-in until the
// hosted backend lands), tests their own.
//
// Threads: search_jamendo, fetch_cover, download_jamendo_track and import_music_link block their
// caller (the panel's job threads) and give up once their Progress is
// cancelled; the rest are quick file work on the UI thread.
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
#include "cw/core/records_fwd.hpp"

namespace cw::services {

enum class TrackKind : std::uint8_t { jamendo, library, own };

struct MusicTrack {
  std::string id;
  std::string name;  // the title
  std::string artist;
  std::uint32_t duration = 0;  // whole seconds; 0: none
  // The service's download link, a built-in asset's name or an own track's file.
  std::string download;
  std::optional<std::string> image;  // the cover link
  std::optional<std::string> license_url;
  std::optional<std::string> share_url;  // the track's page
  TrackKind kind = TrackKind::jamendo;
  friend bool operator==(const MusicTrack&, const MusicTrack&) = default;
  // As the search's reply and the library file write it.
  static const json::Record<MusicTrack>& record();
};

// The favourites and the recent tracks, newest first.
struct Library {
  std::vector<MusicTrack> favorites;
  std::vector<MusicTrack> recent;
  friend bool operator==(const Library&, const Library&) = default;
  static const json::Record<Library>& record();
};

// Which version of the library file a holder saw: each save renames a new
// file into place, so its inode tells two saves apart within one tick of
// the file system's clock.
struct LibraryStamp {
  std::filesystem::file_time_type modified{};
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const LibraryStamp&, const LibraryStamp&) = default;
};

// The credit file kept beside a downloaded track.
struct Credit {
  std::string title;
  std::optional<std::string> url;
  std::string artist;
  std::optional<std::string> license_url;
  friend bool operator==(const Credit&, const Credit&) = default;
  static const json::Record<Credit>& record();
};

struct MusicPage {
  std::vector<MusicTrack> tracks;
  std::uint32_t total_pages = 0;
};

class MusicSource {
 public:
  virtual ~MusicSource() = default;

  // One page (from 1) of the service's tracks for the trimmed text; an
  // empty text lists popular tracks. The error is a display text.
  virtual std::expected<MusicPage, std::string> search_jamendo(std::string text, std::uint32_t page,
                                                               bool instrumental_only, bool noncommercial_too,
                                                               const Progress& progress) = 0;
  // Where covers are kept; none when the system gives no data folder.
  virtual std::optional<std::filesystem::path> cover_folder() const = 0;
  // The cover's file in `folder` (fetched when not there yet).
  virtual std::expected<std::filesystem::path, std::string> fetch_cover(const std::filesystem::path& folder,
                                                                        const std::string& id,
                                                                        const std::string& link,
                                                                        const Progress& progress) = 0;
  // Downloads a service track into `folder` with its credit file; the name
  // of the file written there. `progress` gets the bytes done of the
  // length, or of 0 while the length is not known.
  virtual std::expected<std::string, std::string> download_jamendo_track(const MusicTrack& track,
                                                                         const std::filesystem::path& folder,
                                                                         const Progress& progress) = 0;
  // The audio file at a direct web link, written into `folder`; its name.
  virtual std::expected<std::string, std::string> import_music_link(const std::string& link,
                                                                    const std::filesystem::path& folder,
                                                                    const Progress& progress) = 0;
  // An own favourite's audio copy brought into `folder` under a free name.
  virtual std::expected<std::string, std::string> add_track_to_project(
      const MusicTrack& track, const std::filesystem::path& folder) = 0;
  // The library file's version; none while it is missing.
  virtual std::optional<LibraryStamp> library_stamp() const = 0;
  // The library file's content (empty lists when missing or unreadable).
  virtual Library load_library() const = 0;
  virtual std::expected<void, std::string> save_library(const Library& library) = 0;
  // Deletes the audio copy (and its credit file) that an own favourite kept.
  virtual void forget_favorite_copy(const MusicTrack& track) = 0;
  // Adds the project's file `file_name` (known among `known` or as an own
  // track) to the favourites with its copy, or removes it; a display text.
  virtual std::expected<std::string, std::string> add_favorite_track(Library& library,
                                                                     const std::filesystem::path& assets,
                                                                     const std::string& file_name,
                                                                     const std::vector<MusicTrack>& known,
                                                                     bool add) = 0;
  // The credit file beside `file_name` in `folder`; none when absent or unreadable.
  virtual std::optional<Credit> read_track_credit(const std::filesystem::path& folder,
                                                  const std::string& file_name) const = 0;
  // Whether `link` is an https link whose host (as the URL parser gives
  // it) is the service's domain or one of its subdomains.
  virtual bool is_jamendo_url(std::string_view link) const = 0;
  // Why searching and downloading cannot run in this build, for the panel
  // to say before a click; none when they can.
  [[nodiscard]] virtual std::optional<std::string> unavailable_reason() const { return std::nullopt; }
};

// The program's stand-in while the hosted backend is not part of this
// build: searches, downloads, imports and favourite changes fail with "not
// available in this build yet"; the library stays empty; there is no cover
// folder, no credit file and no link it trusts.
class UnavailableMusicSource : public MusicSource {
 public:
  static constexpr std::string_view reason = "not available in this build yet";
  std::expected<MusicPage, std::string> search_jamendo(std::string, std::uint32_t, bool, bool,
                                                       const Progress&) override {
    return std::unexpected(std::string(reason));
  }
  std::optional<std::filesystem::path> cover_folder() const override { return std::nullopt; }
  std::expected<std::filesystem::path, std::string> fetch_cover(const std::filesystem::path&,
                                                                const std::string&, const std::string&,
                                                                const Progress&) override {
    return std::unexpected(std::string(reason));
  }
  std::expected<std::string, std::string> download_jamendo_track(const MusicTrack&,
                                                                 const std::filesystem::path&,
                                                                 const Progress&) override {
    return std::unexpected(std::string(reason));
  }
  std::expected<std::string, std::string> import_music_link(const std::string&, const std::filesystem::path&,
                                                            const Progress&) override {
    return std::unexpected(std::string(reason));
  }
  std::expected<std::string, std::string> add_track_to_project(const MusicTrack&,
                                                               const std::filesystem::path&) override {
    return std::unexpected(std::string(reason));
  }
  std::optional<LibraryStamp> library_stamp() const override { return std::nullopt; }
  Library load_library() const override { return {}; }
  std::expected<void, std::string> save_library(const Library&) override {
    return std::unexpected(std::string(reason));
  }
  void forget_favorite_copy(const MusicTrack&) override {}
  std::expected<std::string, std::string> add_favorite_track(Library&, const std::filesystem::path&,
                                                             const std::string&,
                                                             const std::vector<MusicTrack>&, bool) override {
    return std::unexpected(std::string(reason));
  }
  std::optional<Credit> read_track_credit(const std::filesystem::path&, const std::string&) const override {
    return std::nullopt;
  }
  bool is_jamendo_url(std::string_view) const override { return false; }
  [[nodiscard]] std::optional<std::string> unavailable_reason() const override { return std::string(reason); }
};

inline std::shared_ptr<MusicSource> unavailable_music_source() {
  return std::make_shared<UnavailableMusicSource>();
}

}  // namespace cw::services
