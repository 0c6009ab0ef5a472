#include "cw/services/music_tracks.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "cw/project/asset_keys.hpp"
#include "fmt/format.h"

namespace cw::services {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string last_path_part(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// The kind and version after "/licenses/": ("by-nc", "4.0").
std::optional<std::pair<std::string, std::string>> license_parts(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  constexpr std::string_view marker = "/licenses/";
  const auto at = url->find(marker);
  if (at == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*url).substr(at + marker.size());
  const auto cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  const auto slash = rest.find('/');
  std::string kind(rest.substr(0, slash));
  std::string version;
  if (slash != std::string_view::npos) {
    version = std::string(rest.substr(slash + 1));
    if (const auto end = version.find('/'); end != std::string::npos) version.erase(end);
  }
  if (kind.empty() || !std::all_of(kind.begin(), kind.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '-';
      }))
    return std::nullopt;
  return std::pair{kind, version};
}

std::string credit_text(std::string_view title, std::string_view artist,
                        const std::optional<std::string>& link,
                        const std::optional<std::string>& license_url) {
  std::string out = fmt::format("Music: \"{}\" by {}", title, artist);
  if (link && !link->empty()) out += fmt::format(" ({})", *link);
  if (auto label = license_label(license_url)) out += ", licensed under " + *label;
  return out;
}

}  // namespace

std::string sanitized_track_id(std::string_view id) {
  std::string out;
  for (char c : id) {
    if (out.size() >= 80) break;
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || std::string_view(" '(),-_").find(c) != std::string_view::npos) out += c;
  }
  while (!out.empty() && is_blank(out.back())) out.pop_back();
  while (!out.empty() && is_blank(out.front())) out.erase(0, 1);
  return out;
}

std::string jamendo_file_name(const MusicTrack& track) {
  return fmt::format("jamendo_{}.mp3", sanitized_track_id(track.id));
}

bool matches_file(const MusicTrack& track, std::string_view file_name) {
  switch (track.kind) {
    case TrackKind::library:
      return project::asset_key(file_name) == project::asset_key(track.download);
    case TrackKind::jamendo:
      return last_path_part(file_name) == jamendo_file_name(track);
    case TrackKind::own: {
      std::string_view id = track.id;
      if (id.starts_with("file:")) id.remove_prefix(5);
      return last_path_part(file_name) == id;
    }
  }
  return false;
}

MusicTrack from_library_asset(std::string_view name) {
  MusicTrack t;
  t.id = "library:" + project::asset_key(name);
  t.name = project::asset_title(name);
  const auto slash = name.find('/');
  if (slash == std::string_view::npos || slash == 0) {
    t.artist = "Library";
  } else {
    t.artist = std::string(name.substr(0, slash));
    t.artist[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t.artist[0])));
  }
  t.download = std::string(name);
  t.kind = TrackKind::library;
  return t;
}

std::optional<std::string> license_label(const std::optional<std::string>& license_url) {
  auto parts = license_parts(license_url);
  if (!parts) return std::nullopt;
  std::string kind = parts->first;
  for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return parts->second.empty() ? fmt::format("CC {}", kind) : fmt::format("CC {} {}", kind, parts->second);
}

bool is_noncommercial(const std::optional<std::string>& license_url) {
  auto parts = license_parts(license_url);
  if (!parts) return false;
  std::string kind = "-" + parts->first + "-";
  for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return kind.find("-nc-") != std::string::npos;
}

std::string credit_line(const Credit& credit) {
  return credit_text(credit.title, credit.artist, credit.url, credit.license_url);
}

std::string credit_line(const MusicTrack& track) {
  return credit_text(track.name, track.artist, track.share_url, track.license_url);
}

const MusicTrack* find_favorite(const Library& library, std::string_view file_name) {
  for (const MusicTrack& t : library.favorites)
    if (matches_file(t, file_name)) return &t;
  return nullptr;
}

namespace {

std::optional<std::string> saved(MusicSource& source, const Library& library) {
  if (auto done = source.save_library(library); !done) return done.error();
  return std::nullopt;
}

bool has_id(const std::vector<MusicTrack>& list, std::string_view id) {
  return std::any_of(list.begin(), list.end(), [&](const MusicTrack& t) { return t.id == id; });
}

}  // namespace

std::optional<std::string> toggle_favorite(MusicSource& source, Library& library, const MusicTrack& track) {
  Library next = library;
  if (has_id(next.favorites, track.id)) {
    std::vector<MusicTrack> gone;
    std::erase_if(next.favorites, [&](const MusicTrack& t) {
      if (t.id != track.id) return false;
      gone.push_back(t);
      return true;
    });
    if (auto failed = saved(source, next)) return failed;
    for (const MusicTrack& t : gone)
      if (t.kind == TrackKind::own) source.forget_favorite_copy(t);
  } else {
    next.favorites.insert(next.favorites.begin(), track);
    if (auto failed = saved(source, next)) return failed;
  }
  library = std::move(next);
  return std::nullopt;
}

std::optional<std::string> set_favorite(MusicSource& source, Library& library, const MusicTrack& track,
                                        bool favorite) {
  if (has_id(library.favorites, track.id) == favorite) return std::nullopt;
  Library next = library;
  if (favorite) {
    next.favorites.insert(next.favorites.begin(), track);
  } else {
    std::erase_if(next.favorites, [&](const MusicTrack& t) { return t.id == track.id; });
  }
  if (auto failed = saved(source, next)) return failed;
  library = std::move(next);
  return std::nullopt;
}

std::optional<std::string> add_recent(MusicSource& source, Library& library, const MusicTrack& track) {
  Library next = library;
  std::erase_if(next.recent, [&](const MusicTrack& t) { return t.id == track.id; });
  next.recent.insert(next.recent.begin(), track);
  if (next.recent.size() > 30) next.recent.resize(30);
  if (auto failed = saved(source, next)) return failed;
  library = std::move(next);
  return std::nullopt;
}

}  // namespace cw::services
