/*
 * Gathers one JSON object from the asset folders, the voice catalogue, the favourite tracks and
 * the project's own settings. Both forms of build_catalogue end in the one that takes a
 * HostProject, which borrows its data from the session or from the caller. Favourites arrive as
 * two lists: the full one only marks library music as favourite, while the filtered one is written
 * out as tracks. The key names are a contract, since catalogue_track_names reads "music" and
 * "track" back out of the finished object.
 */
#include "assistant/host/catalogue.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>

#include "cw/core/unicode.hpp"
#include "cw/project/asset_keys.hpp"
#include "cw/project/config.hpp"
#include "cw/services/music_tracks.hpp"
#include "cw/session/assets.hpp"
#include "cw/session/session.hpp"
#include "cw/speech/speech_services.hpp"

namespace cw::studio {

namespace fs = std::filesystem;

namespace {

using services::MusicTrack;
using services::TrackKind;

// Compared by whole id in cloud_voice_entries, so a longer id such as "my_voice:x" does not match
// the "my_voice" entry.
constexpr std::array<std::string_view, 15> kBuiltInVoices = {
    "am_fenrir", "am_michael", "am_puck",  "af_heart",   "af_bella", "af_nicole",  "el_eric", "el_brian",
    "el_george", "el_daniel",  "el_sarah", "el_matilda", "el_alice", "el_jessica", "my_voice"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCursorSets = {{
    {"macos-tahoe", "Regular"},
    {"macos", "Classic"},
    {"light", "Light"},
    {"pixel", "Pixel"},
    {"dot", "Dot"},
    {"touch", "Hand"},
}};

// Missing text becomes an explicit null, so the key is still present in the object.
json::Value optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

// Whether the link reads as Creative Commons "by" (attribution only).
bool attribution_only(const std::optional<std::string>& license_url) {
  const auto label = services::license_label(license_url);
  // The space after "BY" matters: "CC BY 4.0" passes, while "CC BY-SA 4.0" and "CC BY-NC 4.0" go
  // on with a hyphen and fail. A link that yields no label fails too.
  return label && (*label == "CC BY" || label->starts_with("CC BY "));
}

bool usable(const MusicTrack& t) {
  switch (t.kind) {
    case TrackKind::jamendo:
      return attribution_only(t.license_url);
    case TrackKind::library:
      // Library tracks already stand in the "music" list with a favourite flag, so accepting them
      // here would list them twice.
      return false;
    case TrackKind::own:
      // A missing link is accepted only for own tracks; a jamendo track without one is refused. An
      // own track that does carry a link must still pass the licence test.
      return !t.license_url || attribution_only(t.license_url);
  }
  return false;
}

// Tries the user's own voices first, then the Kokoro voices, then the cloud ones. An entry with an
// empty name is passed over, and an id nobody knows is returned as it stands.
std::string voice_name(const services::VoiceCatalog& voices, const std::string& id) {
  if (id == "my_voice" || id.starts_with("my_voice:")) return voices.voice_display_name(id);
  if (auto kokoro = speech::find_kokoro_voice(id); kokoro && !kokoro->name.empty())
    return std::string(kokoro->name);
  if (auto cloud = voices.find_cloud_voice(id); cloud && !cloud->name.empty()) return cloud->name;
  return id;
}

// The looks of the asset folders, then the project's own ".cube" files.
json::Array camera_looks(const HostProject& project) {
  json::Array looks;
  for (std::string& name : session::list_luts(project.asset_roots)) looks.emplace_back(std::move(name));
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and the
  // looks found so far are kept. A plain ++ could throw halfway. The order is whatever the file
  // system gives.
  for (fs::directory_iterator it(project.package.folder / "assets", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = unicode::to_valid_utf8(it->path().filename().string());
    std::string lower = name;
    // Folds ASCII letters only, whatever the locale. The copy serves the suffix test alone:
    // "Warm.CUBE" matches as "warm.cube" but is listed as "Warm.CUBE".
    std::ranges::transform(lower, lower.begin(), [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (lower.ends_with(".cube")) looks.emplace_back(std::move(name));
  }
  return looks;
}

}  // namespace

// Keeps the order of the favourites.
std::vector<MusicTrack> usable_favorites(const std::vector<MusicTrack>& favorites) {
  std::vector<MusicTrack> out;
  std::ranges::copy_if(favorites, std::back_inserter(out), usable);
  return out;
}

json::Value track_list_json(const std::vector<MusicTrack>& tracks) {
  json::Array out;
  out.reserve(tracks.size());
  for (const MusicTrack& t : tracks) {
    out.emplace_back(json::Object{{"id", t.id},
                                  {"name", t.name},
                                  {"artist", t.artist},
                                  {"seconds", t.duration},
                                  {"license", optional_text(services::license_label(t.license_url))}});
  }
  return out;
}

json::Value cloud_voice_entries(const std::vector<services::CloudVoice>& voices,
                                const std::optional<services::CloudVoice>& studio) {
  json::Array out;
  for (const services::CloudVoice& v : voices) {
    if (std::ranges::find(kBuiltInVoices, std::string_view(v.id)) != kBuiltInVoices.end()) continue;
    out.emplace_back(json::Object{{"voice", v.id},
                                  {"name", v.name},
                                  {"female", v.female},
                                  {"style", v.description},
                                  {"language", optional_text(v.language)}});
  }
  // The studio voice skips the built-in filter and comes last. It carries "studio": true and has
  // no "female" or "language" key, so readers must not expect those on every entry.
  if (studio) {
    out.emplace_back(json::Object{{"voice", studio->id},
                                  {"name", studio->name + " (studio quality)"},
                                  {"style", studio->description},
                                  {"studio", true}});
  }
  return out;
}

std::vector<std::string> catalogue_track_names(const json::Value& catalogue) {
  std::vector<std::string> out;
  const json::Value* music = catalogue.get("music");
  // A catalogue without a "music" array gives an empty list, and entries whose "track" is not a
  // string are skipped.
  if (music == nullptr || !music->is_array()) return out;
  for (const json::Value& entry : music->as_array()) {
    const json::Value* track = entry.get("track");
    if (track != nullptr && track->is_string()) out.push_back(track->as_string());
  }
  return out;
}

// The result holds references and a pointer into the session, so it must not outlive it. Either
// caption words or caption lines are enough to count as a transcript.
HostProject host_project(const session::ProjectSession& session) {
  return {session.package, &session.sources, session.asset_roots,
          !session.captions.words.empty() || !session.captions.lines.empty()};
}

json::Value build_catalogue(const session::ProjectSession& session, const services::VoiceCatalog& voices,
                            const std::vector<std::string>& preset_names,
                            const std::vector<MusicTrack>& favorites, const std::vector<MusicTrack>& usable) {
  return build_catalogue(host_project(session), voices, preset_names, favorites, usable);
}

json::Value build_catalogue(const HostProject& project, const services::VoiceCatalog& voices,
                            const std::vector<std::string>& preset_names,
                            const std::vector<MusicTrack>& favorites, const std::vector<MusicTrack>& usable) {
  json::Object c;
  json::Array wallpapers;
  for (std::string& name : session::list_backgrounds(project.asset_roots))
    wallpapers.emplace_back(std::move(name));
  c.push_back("wallpapers", std::move(wallpapers));

  json::Array music;
  for (const std::string& name : session::list_background_audio(project.asset_roots)) {
    // Favourites store library tracks under this prefixed key, not under the file name, so the id
    // is rebuilt here before comparing.
    const std::string id = "library:" + project::asset_key(name);
    const bool favorite = std::ranges::any_of(favorites, [&](const MusicTrack& t) { return t.id == id; });
    music.emplace_back(
        json::Object{{"track", name}, {"label", project::asset_title(name)}, {"favorite", favorite}});
  }
  c.push_back("music", std::move(music));
  c.push_back("favoriteMusic", track_list_json(usable));

  json::Array own;
  for (const services::OwnVoice& v : voices.list_own_voices())
    own.emplace_back(json::Object{{"voice", v.id}, {"name", v.name}});
  c.push_back("myVoices", std::move(own));
  c.push_back("cloudVoices", cloud_voice_entries(voices.cloud_voices(), voices.my_cloud_voice()));

  const project::AudioConfig& audio = project.package.project.config.audio;
  c.push_back("narrationLanguage", optional_text(project::AudioConfig::narration_language(audio)));
  if (audio.cw_narration_voice) {
    const std::string& id = *audio.cw_narration_voice;
    c.push_back("narrationVoice", json::Object{{"voice", id}, {"name", voice_name(voices, id)}});
  } else {
    // With no voice chosen the key is still written, as null.
    c.push_back("narrationVoice", nullptr);
  }

  json::Array cursors;
  for (const auto& [id, label] : kCursorSets)
    cursors.emplace_back(json::Object{{"id", id}, {"label", label}});
  c.push_back("cursorSets", std::move(cursors));
  c.push_back("cameraLooks", camera_looks(project));

  json::Array presets;
  for (const std::string& name : preset_names) presets.emplace_back(name);
  c.push_back("presets", std::move(presets));

  json::Array recorded;
  // Null when there is no readable recording: "recordedAudio" is then empty and "hasCamera" false,
  // so each use tests the pointer first.
  const session::RecordingSources* sources = project.sources;
  if (sources != nullptr && !sources->microphone_paths.empty()) recorded.emplace_back("microphone");
  if (sources != nullptr && !sources->system_audio_paths.empty()) recorded.emplace_back("systemAudio");
  c.push_back("recordedAudio", std::move(recorded));
  c.push_back("hasCamera", sources != nullptr && !sources->camera_paths.empty());
  c.push_back("hasTranscript", project.has_transcript);
  return c;
}

}  // namespace cw::studio
