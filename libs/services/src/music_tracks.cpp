/*
 * Defines how tracks, libraries and credits are stored as JSON, how audio file names map to track
 * ids and back, and how licences and credit lines are worded. The functions at the end edit
 * favourites and recent tracks: each changes a copy of the library, saves it through the
 * MusicSource, and replaces the caller's library only when that worked. They return an error text,
 * or nullopt on success. File names are the link between a project and the library, so the
 * functions that build them and those that take them apart must stay in step.
 */
#include "cw/services/music_tracks.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "cw/core/records.hpp"
#include "cw/core/unicode.hpp"
#include "cw/net/http.hpp"
#include "cw/project/asset_keys.hpp"
#include "cw/services/downloads.hpp"
#include "fmt/format.h"

// These words are what a saved library holds for a track's kind, so changing one affects files
// already written. The specialization has to stand before the first code that makes the compiler
// use it.
template <>
struct cw::json::EnumTexts<cw::services::TrackKind> {
  static constexpr std::array<std::pair<cw::services::TrackKind, std::string_view>, 3> values{{
      {cw::services::TrackKind::jamendo, "jamendo"},
      {cw::services::TrackKind::library, "library"},
      {cw::services::TrackKind::own, "own"},
  }};
};

namespace cw::services {

// The table is built on the first call and shared afterwards. The quoted names are the keys in the
// file and may differ from the members, as "licenseUrl" does. The kind is left out when it has its
// default value.
const json::Record<MusicTrack>& MusicTrack::record() {
  static const json::Record<MusicTrack> r{
      "MusicTrack",
      {json::field("id", &MusicTrack::id), json::field("name", &MusicTrack::name),
       json::field("artist", &MusicTrack::artist),
       json::field("duration", &MusicTrack::duration, json::defaulted),
       json::field("download", &MusicTrack::download),
       json::field("image", &MusicTrack::image, json::null_if_absent),
       json::field("licenseUrl", &MusicTrack::license_url, json::null_if_absent),
       json::field("shareUrl", &MusicTrack::share_url, json::null_if_absent),
       json::field("kind", &MusicTrack::kind,
                   json::FieldOpts{json::Mode::Defaulted, json::Write::OmitIfDefault})}};
  return r;
}

// Both lists may be absent from the text, so "{}" reads as an empty library.
const json::Record<Library>& Library::record() {
  static const json::Record<Library> r{"Library",
                                       {json::field("favorites", &Library::favorites, json::defaulted),
                                        json::field("recent", &Library::recent, json::defaulted)}};
  return r;
}

const json::Record<Credit>& Credit::record() {
  static const json::Record<Credit> r{
      "Credit",
      {json::field("title", &Credit::title), json::field("artist", &Credit::artist),
       json::field("url", &Credit::url, json::null_if_absent),
       json::field("licenseUrl", &Credit::license_url, json::null_if_absent)}};
  return r;
}

namespace {

constexpr std::string_view kLicensesMarker = "/licenses/";
constexpr std::size_t kRecentLimit = 30;

std::string_view last_path_part(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The search resumes after the inserted text, so a replacement that contains or forms the pattern
// is not replaced again. The pattern must not be empty, or the loop would find a match at each
// position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

// Accepts only https links to the configured music domain or a subdomain of it, on exactly the
// configured port. Without a configured domain no link matches.
bool is_jamendo_url(std::string_view link, const ServiceSettings& settings) {
  constexpr std::string_view scheme = "https://";
  if (!link.starts_with(scheme) || settings.music_domain.empty()) return false;
  const auto url = net::parse_url(link);
  if (!url || url->scheme != "https") return false;
  // The authority as written must be exactly the host the parser found (and
  // the port), so nothing the parser reads differently ("@", "#", "\",
  // upper case) can name another host.
  std::string_view authority = link.substr(scheme.size());
  // The authority ends at the first "/", "?" or "#"; when there is none, npos keeps the whole
  // rest.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::string expected = url->port.empty() ? url->host : url->host + ":" + url->port;
  if (authority != expected || url->port != settings.music_port) return false;
  if (!std::all_of(url->host.begin(), url->host.end(), host_character)) return false;
  const std::string_view host = url->host;
  // A longer host must have a dot just before the domain. With domain "b", host "a.b" has '.' at
  // index 3 - 1 - 1 = 1 and passes, while "ab" has 'a' at index 0 and fails.
  return host == settings.music_domain ||
         (host.size() > settings.music_domain.size() && host.ends_with(settings.music_domain) &&
          host[host.size() - settings.music_domain.size() - 1] == '.');
}

std::string decode_html_entities(std::string_view text) {
  std::string out(text);
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&#039;", "'");
  replace_all(out, "&#39;", "'");
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  // The ampersand comes last so that text is decoded once: "&amp;lt;" becomes "&lt;". Done first,
  // it would produce a new entity and end as "<".
  replace_all(out, "&amp;", "&");
  return out;
}

// The "library:" prefix keeps these ids apart from the "file:" ids that audio_file_identity makes.
std::string library_track_id(std::string_view path) {
  return "library:" + project::asset_key(path);
}

std::string capitalize_first(std::string_view text) {
  if (text.empty()) return {};
  std::string_view rest = text;
  // Dropping one character from the copy shows how many bytes it took, so a first letter of
  // several bytes is upper-cased whole and not split.
  unicode::pop_front(rest);
  return unicode::to_upper(text.substr(0, text.size() - rest.size())) + std::string(rest);
}

std::string jamendo_file_name(const MusicTrack& track) {
  return fmt::format("jamendo_{}.mp3", id_file_stem(track.id));
}

// The name a track's file has in a project. For a Jamendo track it is built from the id, for a
// library track it is the stored path, and for an own track it is the id without its "file:"
// prefix.
std::string track_file_name(const MusicTrack& track) {
  switch (track.kind) {
    case TrackKind::jamendo:
      return jamendo_file_name(track);
    case TrackKind::library:
      return track.download;
    case TrackKind::own: {
      std::string_view id = track.id;
      while (id.starts_with("file:")) id.remove_prefix(5);
      return std::string(id);
    }
  }
  return {};
}

// Library tracks are compared by the key of their whole path, the others by the last part of the
// path alone. The empty check keeps a path ending in a slash from matching a track that has no
// file name.
bool matches_file(const MusicTrack& track, std::string_view path) {
  if (track.kind == TrackKind::library) return project::asset_key(path) == project::asset_key(track.download);
  const std::string_view name = last_path_part(path);
  return !name.empty() && name == track_file_name(track);
}

MusicTrack from_library_asset(std::string_view path) {
  MusicTrack t;
  t.id = library_track_id(path);
  t.name = project::asset_title(path);
  // The first folder stands in for the artist: "calm/rain.mp3" gives "Calm", and a path without a
  // folder gives "Library".
  const auto slash = path.find('/');
  t.artist =
      slash == std::string_view::npos ? std::string("Library") : capitalize_first(path.substr(0, slash));
  t.download = std::string(path);
  t.kind = TrackKind::library;
  return t;
}

// Gives two keys for one file. The file key is always set; the service id only when the name has
// the form that jamendo_file_name produces.
FileIdentity audio_file_identity(std::string_view file) {
  std::string_view name = last_path_part(file);
  if (name.empty()) name = file;
  FileIdentity out;
  constexpr std::string_view prefix = "jamendo_";
  constexpr std::string_view suffix = ".mp3";
  // The length test keeps prefix and suffix from overlapping. "jamendo_12.mp3" has 14 characters,
  // and 14 - 8 - 4 leaves the 2 of "12"; "jamendo_.mp3" leaves an empty id, which callers treat as
  // none.
  if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix))
    out.service_id = std::string(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
  out.file_key = "file:" + std::string(name);
  return out;
}

// Returns the licence's kind in lower case, such as "by-nc" from an address ending in
// "/licenses/by-nc/4.0/". Only addresses with the configured licence domain directly before the
// marker count.
std::optional<std::string> parse_cc_license(const std::optional<std::string>& url,
                                            const ServiceSettings& settings) {
  if (!url || settings.licence_domain.empty()) return std::nullopt;
  const std::string marker = settings.licence_domain + std::string(kLicensesMarker);
  const auto at = url->find(marker);
  if (at == std::string::npos) return std::nullopt;
  std::string kind = url->substr(at + marker.size());
  // Without a slash, find returns npos, and erase would throw on it; the minimum turns that into
  // erasing nothing.
  kind.erase(std::min(kind.find('/'), kind.size()));
  if (kind.empty()) return std::nullopt;
  for (char& c : kind)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return kind;
}

// Builds a label for people: "/licenses/by-nc/4.0/" becomes "CC BY-NC 4.0", and "/licenses/by"
// without a version becomes "CC BY". Unlike parse_cc_license it does not look at the domain.
std::optional<std::string> license_label(const std::optional<std::string>& license_url) {
  if (!license_url) return std::nullopt;
  const auto at = license_url->find(kLicensesMarker);
  if (at == std::string::npos) return std::nullopt;
  std::string_view piece = std::string_view(*license_url).substr(at + kLicensesMarker.size());
  piece = piece.substr(0, piece.find(kLicensesMarker));
  const auto slash = piece.find('/');
  const std::string kind = unicode::to_upper(piece.substr(0, slash));
  if (slash == std::string_view::npos) return "CC " + kind;
  std::string_view version = piece.substr(slash + 1);
  version = version.substr(0, version.find('/'));
  return fmt::format("CC {} {}", kind, version);
}

bool is_noncommercial(const std::optional<std::string>& license_url, const ServiceSettings& settings) {
  const auto kind = parse_cc_license(license_url, settings);
  if (!kind) return false;
  // The added dashes let one search find "nc" as a whole part at the start, middle or end: "by-nc"
  // becomes "-by-nc-". An unrecognised licence has already returned false.
  return ("-" + *kind + "-").find("-nc-") != std::string::npos;
}

Credit credit_of_track(const MusicTrack& track) {
  // Filled by position, so this order must follow the members of Credit. The two addresses share a
  // type, and swapping them would still compile.
  return Credit{track.name, track.share_url, track.artist, track.license_url};
}

// Without an address of its own the track is credited to the music domain, and the licence part is
// added only when a label can be made.
std::string credit_line(const Credit& credit, const ServiceSettings& settings) {
  std::string out = fmt::format("Music: \"{}\" by {} ({})", credit.title, credit.artist,
                                credit.url ? *credit.url : settings.music_domain);
  if (auto label = license_label(credit.license_url)) {
    out += ", licensed under " + *label;
    std::string address = *credit.license_url;
    replace_all(address, "http://", "https://");
    out += " (" + address + ")";
  }
  return out;
}

// Returns a pointer into library.favorites, valid only until that list changes, or null. A file
// matches by service id or by file key; tracks of the library kind are skipped because their ids
// come from whole paths.
const MusicTrack* find_favorite(const Library& library, std::string_view path) {
  const FileIdentity keys = audio_file_identity(path);
  for (const MusicTrack& t : library.favorites)
    if (t.kind != TrackKind::library &&
        ((!keys.service_id.empty() && t.id == keys.service_id) || t.id == keys.file_key))
      return &t;
  return nullptr;
}

namespace {

// The single step that commits an edit: the caller's library takes the new state only after the
// source has stored it, so memory and file agree when saving fails.
std::optional<std::string> saved(MusicSource& source, Library& library, Library next) {
  if (auto done = source.save_library(next); !done) return done.error();
  library = std::move(next);
  return std::nullopt;
}

// An empty id matches nothing, so tracks without one are not taken for each other.
bool has_id(const std::vector<MusicTrack>& list, std::string_view id) {
  return !id.empty() &&
         std::any_of(list.begin(), list.end(), [&](const MusicTrack& t) { return t.id == id; });
}

}  // namespace

// Removes each favourite with this id and remembers it, as its details are needed to delete files
// later. The id may point into the library itself: it is last read before the library is replaced.
std::optional<std::string> remove_favorite(MusicSource& source, Library& library, std::string_view id) {
  Library next = library;
  std::vector<MusicTrack> gone;
  std::erase_if(next.favorites, [&](const MusicTrack& t) {
    if (t.id != id) return false;
    gone.push_back(t);
    return true;
  });
  // Saved first: a library that still names a copy never loses its file.
  if (auto failed = saved(source, library, std::move(next))) return failed;
  // Only own tracks have a copy in the favourites' folder, so the other kinds leave no file to
  // delete.
  for (const MusicTrack& t : gone)
    if (t.kind == TrackKind::own) source.forget_favorite_copy(t);
  return std::nullopt;
}

std::optional<std::string> set_favorite(MusicSource& source, Library& library, const MusicTrack& track,
                                        bool favorite) {
  // When the track is already in the wanted state, nothing is changed or saved.
  if (has_id(library.favorites, track.id))
    return favorite ? std::nullopt : remove_favorite(source, library, track.id);
  if (!favorite) return std::nullopt;
  Library next = library;
  next.favorites.insert(next.favorites.begin(), track);
  return saved(source, library, std::move(next));
}

std::optional<std::string> toggle_favorite(MusicSource& source, Library& library, const MusicTrack& track) {
  return set_favorite(source, library, track, !has_id(library.favorites, track.id));
}

std::optional<std::string> add_recent(MusicSource& source, Library& library, const MusicTrack& track) {
  Library next = library;
  // An earlier entry goes first, so a track played again moves to the front instead of appearing
  // twice. With 30 entries, a new track makes 31 and the oldest is cut; a repeated one leaves 30.
  std::erase_if(next.recent, [&](const MusicTrack& t) { return t.id == track.id; });
  next.recent.insert(next.recent.begin(), track);
  if (next.recent.size() > kRecentLimit) next.recent.resize(kRecentLimit);
  return saved(source, library, std::move(next));
}

}  // namespace cw::services
