// The asset catalogue the assistant chooses from: the wallpapers and music
// of the asset folders, the user's favourites and voices, the cursor sets,
// the looks, the presets and a few facts of the recording. Made once per
// request on the UI thread (once per call in `cw mcp`); never fails (a
// source that cannot be read adds nothing).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cw/core/json.hpp"
#include "cw/project/store.hpp"
#include "cw/services/music_source.hpp"
#include "cw/services/voice_catalog.hpp"
#include "cw/session/assets.hpp"
#include "cw/session/sources.hpp"

namespace cw::session {
struct ProjectSession;
}

namespace cw::studio {

// What the host reads of an open project: the editor's session, or a
// package `cw mcp` opened without one.
struct HostProject {
  const project::ProjectPackage& package;
  const session::RecordingSources* sources = nullptr;  // none: no readable recording
  const session::AssetRoots& asset_roots;
  bool has_transcript = false;
};
HostProject host_project(const session::ProjectSession& session);

json::Value build_catalogue(const HostProject& project, const services::VoiceCatalog& voices,
                            const std::vector<std::string>& preset_names,
                            const std::vector<services::MusicTrack>& favorites,
                            const std::vector<services::MusicTrack>& usable);
json::Value build_catalogue(const session::ProjectSession& session, const services::VoiceCatalog& voices,
                            const std::vector<std::string>& preset_names,
                            const std::vector<services::MusicTrack>& favorites,
                            const std::vector<services::MusicTrack>& usable);
// The favourites the assistant may bring in: service tracks under CC BY,
// own tracks without a licence or under CC BY.
std::vector<services::MusicTrack> usable_favorites(const std::vector<services::MusicTrack>& favorites);
// [{id, name, artist, seconds, license}] in the given order.
json::Value track_list_json(const std::vector<services::MusicTrack>& tracks);
// The cloud voices but the built-in ones, then the studio voice.
json::Value cloud_voice_entries(const std::vector<services::CloudVoice>& voices,
                                const std::optional<services::CloudVoice>& studio);
// The `track` texts of a catalogue's `music` list.
std::vector<std::string> catalogue_track_names(const json::Value& catalogue);

}  // namespace cw::studio
