/*
 * Keeps favourite and recent tracks in a JSON file inside an optional data folder, with copies of
 * the user's own favourite files in a folder beside it, and offers both through one MusicSource.
 * Searches, downloads and link imports are passed on to free functions together with the settings.
 * Favourites move both ways: a project file is copied into the favourites' folder when it is
 * hearted, and copied back into a project when it is added there. Files are written before the
 * library that names them, and the caller's Library changes only once the save has succeeded.
 * Failures come back as text in std::expected or as an empty optional.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "cw/core/files.hpp"
#include "cw/core/records.hpp"
#include "cw/project/asset_keys.hpp"
#include "cw/services/backend.hpp"
#include "cw/services/downloads.hpp"
#include "cw/services/jamendo.hpp"
#include "cw/services/music_tracks.hpp"

namespace cw::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLibraryFile = "music-library.json";
constexpr std::string_view kFavoritesFolder = "music-favorites";
constexpr std::string_view kNoFavoritesFolder = "Clipwright has no folder of favourites";
constexpr std::string_view kNoFolderToKeep = "Clipwright has no folder to keep favourites in";

// Cuts at the last slash of either kind. When the rest is empty, "." or "..", the whole input
// comes back, so "a/.." stays "a/.." and a caller's is_plain_file_name check sees the slash
// instead of a bare "..".
std::string_view last_part(std::string_view file) {
  const auto slash = file.find_last_of("/\\");
  const std::string_view part = slash == std::string_view::npos ? file : file.substr(slash + 1);
  return part.empty() || part == "." || part == ".." ? file : part;
}

// "name.ext" as ("name", "ext"); without a dot the extension is "mp3".
std::pair<std::string, std::string> stem_and_extension(std::string_view name) {
  // Only the last dot separates: "a.b.mp3" gives "a.b" and "mp3".
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::string(name), "mp3"};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

// Copies the regular file `source` of `from` into `to` under the first free
// name from `stem`.`extension` on; nothing there is ever replaced.
std::expected<std::string, std::string> copy_as_new_file(const Folder& from, std::string_view source,
                                                         const Folder& to, std::string_view stem,
                                                         std::string_view extension) {
  // The bytes go to a temporary name in the destination first, so the final name appears only once
  // the whole copy is there.
  const std::string temporary = temporary_file_name();
  if (auto copied = to.copy_file_from(from, source, temporary); !copied)
    return std::unexpected(copied.error().to_string());
  // The first try is the plain name and the second carries the number 2: "song.mp3", then "song
  // 2.mp3", "song 3.mp3". The loop ends at a free name or at an error other than EEXIST.
  for (unsigned n = 1;; ++n) {
    std::string name =
        n < 2 ? fmt::format("{}.{}", stem, extension) : fmt::format("{} {}.{}", stem, n, extension);
    // A hard link fails when the name is taken, so testing the name and claiming it are one step.
    // Checking first and renaming afterwards would let a file created in between be replaced.
    auto linked = to.link(temporary, name);
    if (linked) {
      (void)to.remove(temporary);
      return name;
    }
    // Only "name exists" leads to another number. Any other error would repeat for each name, so
    // it ends the loop after the temporary file is removed.
    if (linked.error().code != std::error_code(EEXIST, std::system_category())) {
      (void)to.remove(temporary);
      return std::unexpected(linked.error().to_string());
    }
  }
}

// Whether two regular files of two folders hold the same bytes.
bool same_bytes(const Folder& a, std::string_view a_name, const Folder& b, std::string_view b_name) {
  auto x = a.read_file(a_name);
  auto y = b.read_file(b_name);
  // A file that can't be read counts as different, so in add_track_to_project the caller makes a
  // fresh copy instead of relying on the existing one.
  return x && y && *x == *y;
}

// Size of a regular file, looked up relative to the open folder. A symbolic link is not followed,
// so a link, a directory or a missing name all give nullopt; callers also use this as their test
// for a usable file.
std::optional<std::uint64_t> file_size(const Folder& folder, std::string_view name) {
  struct stat st {};
  if (::fstatat(folder.fd(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// Holds the settings and the data folder and keeps no copy of the library; callers own that and
// pass it in. Without a data folder, loading gives an empty library, while saving and keeping own
// tracks report an error.
class JamendoMusicSource final : public MusicSource {
 public:
  JamendoMusicSource(ServiceSettings settings, std::optional<fs::path> data_folder)
      : settings_(std::move(settings)), data_(std::move(data_folder)) {}

  std::expected<MusicPage, std::string> search_jamendo(std::string text, std::uint32_t page,
                                                       bool instrumental_only, bool noncommercial_too,
                                                       const Progress& progress) override {
    // The services:: qualifier is needed here and in the similar calls below: the member of the
    // same name hides the free function.
    return services::search_jamendo(settings_, text, page, instrumental_only, noncommercial_too, progress);
  }
  std::optional<fs::path> cover_folder() const override { return cover_dir(); }
  std::expected<fs::path, std::string> fetch_cover(const fs::path& folder, const std::string& id,
                                                   const std::string& link,
                                                   const Progress& progress) override {
    // The folder has to exist before the cover is fetched into it, and a failure to make it ends
    // the call without a request.
    if (auto made = make_private_folder(folder); !made) return std::unexpected(std::move(made.error()));
    return services::fetch_cover(settings_, folder, id, link, progress);
  }
  std::expected<std::string, std::string> download_jamendo_track(const MusicTrack& track,
                                                                 const fs::path& folder,
                                                                 const Progress& progress) override {
    return services::download_jamendo_track(settings_, track, folder, progress);
  }
  std::expected<std::string, std::string> import_music_link(const std::string& link, const fs::path& folder,
                                                            const Progress& progress) override {
    return services::import_music_link(settings_, link, folder, progress);
  }
  std::expected<std::string, std::string> add_track_to_project(const MusicTrack& track,
                                                               const fs::path& folder) override;
  // The data folder is handed on even when it is unset; the free functions behind these three
  // methods deal with nullopt themselves.
  std::optional<LibraryStamp> library_stamp() const override { return music_library_modified(data_); }
  Library load_library() const override { return load_music_library(data_); }
  std::expected<void, std::string> save_library(const Library& library) override {
    return save_music_library(data_, library);
  }
  void forget_favorite_copy(const MusicTrack& track) override;
  std::expected<std::string, std::string> add_favorite_track(Library& library, const fs::path& assets,
                                                             const std::string& file_name,
                                                             const std::vector<MusicTrack>& known,
                                                             bool add) override;
  std::optional<Credit> read_track_credit(const fs::path& folder,
                                          const std::string& file_name) const override {
    return services::read_track_credit(folder, file_name);
  }
  bool is_jamendo_url(std::string_view link) const override {
    return services::is_jamendo_url(link, settings_);
  }
  // The library and favourites work without the backend; searching does not.
  [[nodiscard]] std::optional<std::string> unavailable_reason() const override {
    // Depends on the backend settings alone. A missing data folder is not reported here but by the
    // methods that need one.
    if (!backend_configured(settings_)) return std::string(UnavailableMusicSource::reason);
    return std::nullopt;
  }

 private:
  // The favourites' folder, made (0700) when `create`.
  std::expected<Folder, std::string> favorites_folder(bool create) const {
    // Dereferences data_ unchecked, so each caller must first make sure that it is set.
    const fs::path path = *data_ / kFavoritesFolder;
    if (create) {
      // The data folder is made before the folder inside it, each through make_private_folder, so
      // the outer one gets the same treatment as the inner one.
      if (auto made = make_private_folder(*data_); !made) return std::unexpected(std::move(made.error()));
      if (auto made = make_private_folder(path); !made) return std::unexpected(std::move(made.error()));
    }
    auto dir = Folder::open(path);
    if (!dir) return std::unexpected(dir.error().to_string());
    return std::move(*dir);
  }

  ServiceSettings settings_;
  std::optional<fs::path> data_;
};

void JamendoMusicSource::forget_favorite_copy(const MusicTrack& track) {
  // Only a plain name inside the favourites' folder: a library file naming
  // "../x" or an absolute path deletes nothing.
  if (!data_ || !is_plain_file_name(track.download)) return;
  // Opened without creating: if there is no favourites' folder, there is no copy to delete.
  auto dir = favorites_folder(false);
  if (!dir) return;
  (void)dir->remove(track.download);
  (void)dir->remove(credit_file_name(track.download));
}

std::expected<std::string, std::string> JamendoMusicSource::add_track_to_project(const MusicTrack& track,
                                                                                 const fs::path& folder) {
  if (!data_) return std::unexpected(std::string(kNoFavoritesFolder));
  // One message serves a bad name, a folder that can't be opened and a file that is gone, since
  // the remedy is the same for the user.
  const std::string missing =
      fmt::format("The favourite \"{}\" is missing; heart it again from a project that has it", track.name);
  // A favourite's file is a plain name in the favourites' folder, nothing else.
  if (!is_plain_file_name(track.download)) return std::unexpected(missing);
  auto favorites = favorites_folder(false);
  if (!favorites) return std::unexpected(missing);
  // Read before the project folder is touched, so a missing favourite leaves the project as it
  // was. The size is used again below to compare with a file already there.
  const std::optional<std::uint64_t> size = file_size(*favorites, track.download);
  if (!size) return std::unexpected(missing);

  // Links are followed on the way to the parent; the last component is then reached through the
  // opened parent, not by its full path again.
  auto parent = Folder::open(folder.parent_path(), Links::Follow);
  if (!parent) return std::unexpected(parent.error().to_string());
  auto dest = parent->subfolder(folder.filename().string(), true);
  if (!dest) return std::unexpected(dest.error().to_string());

  // The project gets the name the track is known by there, which can differ from the copy's: id
  // "file:song.mp3" with download "song 2.mp3" asks for "song.mp3". find_favorite recognises a
  // project file by that name.
  std::string wanted(last_part(track_file_name(track)));
  if (!is_plain_file_name(wanted)) wanted = track.download;
  // The cheap tests come first, and both files are read only when their sizes agree. Adding the
  // same favourite twice then returns the existing name instead of making "song 2.mp3".
  if (dest->entry_kind(wanted) != EntryKind::None && file_size(*dest, wanted) == size &&
      same_bytes(*favorites, track.download, *dest, wanted))
    return wanted;  // already added
  const auto [stem, extension] = stem_and_extension(wanted);
  auto name = copy_as_new_file(*favorites, track.download, *dest, stem, extension);
  if (!name) return std::unexpected("Could not add the track: " + name.error());
  // The credit is stored under the name the copy really got, so "song 2.mp3" goes with "song
  // 2.credit.json". A credit that can't be read or written does not undo the added track.
  if (auto credit = favorites->read_file(credit_file_name(track.download)))
    (void)dest->write_file_atomic(credit_file_name(*name), *credit);
  return name;
}

// Hearts or unhearts a project file and returns the track's title. A file that is already a
// favourite, or one whose known Jamendo track can be stored as it is, needs no copy; any other
// file is copied into the favourites' folder and becomes an own track.
std::expected<std::string, std::string> JamendoMusicSource::add_favorite_track(
    Library& library, const fs::path& assets, const std::string& file_name,
    const std::vector<MusicTrack>& known, bool add) {
  if (const MusicTrack* found = find_favorite(library, file_name)) {
    // Copied out because found points into library.favorites, which remove_favorite replaces.
    std::string title = found->name;
    if (!add)
      if (auto failed = remove_favorite(*this, library, found->id))
        return std::unexpected(std::move(*failed));
    return title;
  }
  // Removing something that isn't a favourite succeeds without a save.
  if (!add) return project::asset_title(file_name);

  // A name such as "jamendo_12.mp3" yields the service id "12". If a known track has that id, its
  // own entry is stored with its details, and no file is copied.
  const FileIdentity keys = audio_file_identity(file_name);
  if (!keys.service_id.empty())
    for (const MusicTrack& t : known)
      if (t.id == keys.service_id && t.kind == TrackKind::jamendo) {
        if (auto failed = set_favorite(*this, library, t, true)) return std::unexpected(std::move(*failed));
        return t.name;
      }

  const std::string name(last_part(file_name));
  // Must come before favorites_folder, which dereferences data_. The Jamendo branch above doesn't
  // need this check, as saving reports a missing folder itself.
  if (!data_) return std::unexpected(std::string(kNoFolderToKeep));
  const std::string gone = fmt::format("\"{}\" is not in this project any more", name);
  if (!is_plain_file_name(name)) return std::unexpected(gone);
  // The source is opened without following links: the project's own file only.
  auto source_dir = Folder::open(assets, Links::Follow);
  // Checked before the favourites' folder is made, so a file that has gone leaves nothing behind.
  if (!source_dir || !file_size(*source_dir, name)) return std::unexpected(gone);
  auto favorites = favorites_folder(true);
  if (!favorites) return std::unexpected(std::move(favorites.error()));
  const auto [stem, extension] = stem_and_extension(name);
  auto copy = copy_as_new_file(*source_dir, name, *favorites, stem, extension);
  if (!copy) return std::unexpected("Could not keep the track: " + copy.error());

  // Looked up under the project's name but written under the copy's, because the two differ when
  // the name was already taken among the favourites.
  const std::optional<Credit> credit = services::read_track_credit(assets, name);
  if (credit) (void)write_track_credit(favorites->path(), *copy, *credit);
  MusicTrack t;
  // The id comes from the project's file name and download from the copy's. With "song.mp3" kept
  // as "song 2.mp3" the id is "file:song.mp3", so find_favorite still matches the file in the
  // project.
  t.id = keys.file_key;
  t.name = credit ? credit->title : project::asset_title(name);
  t.artist = credit ? credit->artist : std::string("Your track");
  t.download = *copy;
  t.license_url = credit ? credit->license_url : std::nullopt;
  t.share_url = credit ? credit->url : std::nullopt;
  t.kind = TrackKind::own;
  // The change is made on a copy and saved first. If saving fails, the caller's library is
  // untouched, and the new file and its credit are removed, since no entry would name them.
  Library next = library;
  next.favorites.insert(next.favorites.begin(), t);
  if (auto saved = save_library(next); !saved) {
    (void)favorites->remove(*copy);
    (void)favorites->remove(credit_file_name(*copy));
    return std::unexpected(std::move(saved.error()));
  }
  library = std::move(next);
  return t.name;
}

}  // namespace

// Only the last extension is replaced and folders are dropped: "a/My.Song.mp3" gives
// "My.Song.credit.json". Without a dot the whole name is kept before the suffix.
std::string credit_file_name(std::string_view file) {
  const std::string_view name = last_part(file);
  return std::string(name.substr(0, name.rfind('.'))) + ".credit.json";
}

// A missing file and one that doesn't parse both give nullopt, so callers treat a damaged credit
// as no credit.
std::optional<Credit> read_track_credit(const fs::path& folder, std::string_view file) {
  auto text = read_file(folder / credit_file_name(file));
  if (!text) return std::nullopt;
  auto credit = json::from_json<Credit>(*text);
  if (!credit) return std::nullopt;
  return std::move(*credit);
}

std::expected<void, std::string> write_track_credit(const fs::path& folder, std::string_view file,
                                                    const Credit& credit) {
  // Through a temporary file: a crash never leaves a track without its attribution.
  if (auto written = write_file_atomic(folder / credit_file_name(file), json::serialize_pretty(credit));
      !written)
    return std::unexpected(written.error().to_string());
  return {};
}

std::string music_library_text(const Library& library) {
  return json::serialize_pretty(library);
}

// Never reports an error: no folder, no readable file and invalid JSON all give an empty library.
// Only text that was read but didn't parse is set aside.
Library load_music_library(const std::optional<fs::path>& data_folder) {
  if (!data_folder) return {};
  const fs::path path = *data_folder / kLibraryFile;
  auto text = read_file(path);
  if (!text) return {};
  auto library = json::from_json<Library>(*text);
  if (library) return std::move(*library);
  // Kept aside: the next save would otherwise lose every favourite in it.
  fs::path bad = path;
  // Appends to the file name, giving "music-library.json.bad" beside the original, which itself
  // stays in place.
  bad += ".bad";
  (void)write_file_atomic(bad, *text);
  return {};
}

std::expected<void, std::string> save_music_library(const std::optional<fs::path>& data_folder,
                                                    const Library& library) {
  if (!data_folder) return std::unexpected(std::string(kNoFolderToKeep));
  // The first save may come before the data folder exists, so it is made here.
  if (auto made = make_private_folder(*data_folder); !made) return std::unexpected(std::move(made.error()));
  return write_file_via_part(*data_folder / kLibraryFile, music_library_text(library));
}

// Gives a value to compare with an earlier one to notice a change on disk. Device and inode are
// included because a file replaced by another can carry the same modification time. Without a
// folder or a file there is no stamp.
std::optional<LibraryStamp> music_library_modified(const std::optional<fs::path>& data_folder) {
  if (!data_folder) return std::nullopt;
  const fs::path path = *data_folder / kLibraryFile;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  std::error_code ec;
  const fs::file_time_type modified = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return LibraryStamp{modified, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The class is local to this translation unit, so other code gets it only through this function
// and sees just the MusicSource interface.
std::shared_ptr<MusicSource> jamendo_music_source(ServiceSettings settings,
                                                  std::optional<fs::path> data_folder) {
  return std::make_shared<JamendoMusicSource>(std::move(settings), std::move(data_folder));
}

}  // namespace cw::services
