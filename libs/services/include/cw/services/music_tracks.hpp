// The music records' rules: which file a track names, a built-in track's
// record, the licence kinds, labels and credit lines, the links the music
// service owns, and the library's list changes (saved through the music
// source). Pure functions apart from the saves, which run on the caller's
// thread. The domains come from the settings (the build's by default).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cw/services/music_source.hpp"
#include "cw/services/settings.hpp"

namespace cw::services {

// ---- Tracks -----------------------------------------------------------------

// Whether `link` is https on the music service's domain or one of its
// subdomains, as the URL parser reads the host: no user part, the port only
// as the settings name it, the host in lower case.
bool is_jamendo_url(std::string_view link, const ServiceSettings& settings = build_service_settings());
// "&quot;", "&#039;", "&#39;", "&lt;", "&gt;" and last "&amp;", each decoded once.
std::string decode_html_entities(std::string_view text);
// "library:" and the asset key of a built-in track's path.
std::string library_track_id(std::string_view path);
// The first character in upper case (full mapping: ß gives SS).
std::string capitalize_first(std::string_view text);

// "jamendo_<id_file_stem(id)>.mp3": where a service track is stored.
std::string jamendo_file_name(const MusicTrack& track);
// The file that stands for the track: a service track's stored name, a
// built-in track's path, an own track's name in the project it came from.
std::string track_file_name(const MusicTrack& track);
// Whether the file at `path` is the track's audio: built-in tracks by asset
// key, the others by the last part of the path ("/" or "\").
bool matches_file(const MusicTrack& track, std::string_view path);
// The record of a built-in track "<folder>/<file>".
MusicTrack from_library_asset(std::string_view path);

// The service id a stored file's name holds ("jamendo_<id>.mp3"; empty
// when none) and its file key "file:<name>".
struct FileIdentity {
  std::string service_id;
  std::string file_key;
};
FileIdentity audio_file_identity(std::string_view file);

// ---- Licences and credits -----------------------------------------------------

// The lower-case licence kind ("by-nc") of an address on the licence site.
std::optional<std::string> parse_cc_license(const std::optional<std::string>& url,
                                            const ServiceSettings& settings = build_service_settings());
// "CC BY-NC 4.0" from ".../licenses/by-nc/4.0/" on any site; none without "/licenses/".
std::optional<std::string> license_label(const std::optional<std::string>& license_url);
// Whether the licence site's kind has an "nc" part.
bool is_noncommercial(const std::optional<std::string>& license_url,
                      const ServiceSettings& settings = build_service_settings());
Credit credit_of_track(const MusicTrack& track);
// Music: "title" by artist (link), licensed under CC … (licence address).
std::string credit_line(const Credit& credit, const ServiceSettings& settings = build_service_settings());

// ---- The library's lists --------------------------------------------------------

// The favourite a file stands for, by its service id or file key (built-in
// favourites are never found this way); the first in the list.
const MusicTrack* find_favorite(const Library& library, std::string_view path);
// Each saves the library when it changed and then lets the source forget
// the copies of own favourites removed; the save's failure text, the
// library unchanged then.
std::optional<std::string> remove_favorite(MusicSource& source, Library& library, std::string_view id);
std::optional<std::string> set_favorite(MusicSource& source, Library& library, const MusicTrack& track,
                                        bool favorite);
std::optional<std::string> toggle_favorite(MusicSource& source, Library& library, const MusicTrack& track);
// The track first in the recent list, once, at most 30 kept.
std::optional<std::string> add_recent(MusicSource& source, Library& library, const MusicTrack& track);

}  // namespace cw::services
