// The music records as the audio panel reads them: which file a track
// names, a built-in track's record, the licence's label and the credit
// line, and the library's list changes (saved through the music source).
// Pure functions apart from the saves, which run on the caller's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cw/services/music_source.hpp"

namespace cw::services {

// A track id as a file name part: letters, digits, spaces and ' ( ) , - _
// kept, at most 80 characters, trimmed.
std::string sanitized_track_id(std::string_view id);
// "jamendo_<sanitised id>.mp3".
std::string jamendo_file_name(const MusicTrack& track);

// Whether the track refers to `file_name`: built-in tracks by asset key,
// the others by the last path part of the name.
bool matches_file(const MusicTrack& track, std::string_view file_name);
// The record of a built-in track "<folder>/<file>".
MusicTrack from_library_asset(std::string_view name);

// "CC BY-NC 4.0" from ".../licenses/by-nc/4.0/"; none without one that parses.
std::optional<std::string> license_label(const std::optional<std::string>& license_url);
bool is_noncommercial(const std::optional<std::string>& license_url);
// Music: "title" by artist (link), licensed under CC ….
std::string credit_line(const Credit& credit);
std::string credit_line(const MusicTrack& track);

// The favourite that refers to `file_name`.
const MusicTrack* find_favorite(const Library& library, std::string_view file_name);
// Each saves the library when it changed; the save's failure text.
std::optional<std::string> toggle_favorite(MusicSource& source, Library& library, const MusicTrack& track);
std::optional<std::string> set_favorite(MusicSource& source, Library& library, const MusicTrack& track,
                                        bool favorite);
std::optional<std::string> add_recent(MusicSource& source, Library& library, const MusicTrack& track);

}  // namespace cw::services
