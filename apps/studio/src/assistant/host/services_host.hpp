// The editor's tool host: what one assistant request may use of the open
// project's files and of the program's services (catalogue, presets,
// narration, stock photos, music, file import, SVG artwork, the recording's
// frames and motion). Built on the UI thread when a request is sent, from
// copies of what it reads of the session, so the session may go while the
// request runs; used on the assistant's worker thread.
//
// `cw mcp` makes one for each call on a package it opened, over the
// program's own services (program_services.hpp), with the results kept
// for the whole server.
//
// Threads: the operations run one after the other on the worker thread. The
// photo results and the remembered music tracks each sit behind their own
// lock, held only while the list is read or changed. The blocking
// operations (downloads, narration, frames, motion) end with "cancelled"
// once the request's stop is raised.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "assistant/host/catalogue.hpp"
#include "cw/agent/tool_host.hpp"
#include "cw/core/progress.hpp"
#include "cw/media/placed_file.hpp"
#include "cw/media/probe.hpp"
#include "cw/services/music_source.hpp"
#include "cw/services/photo_source.hpp"
#include "cw/services/voice_catalog.hpp"

namespace cw::session {
struct ProjectSession;
}

namespace cw::studio {

// Asks the editor's window for its next frame; safe from any thread.
using Notifier = std::function<void()>;

// The services the host calls: the editor's own (its services record).
struct HostServices {
  std::shared_ptr<services::VoiceCatalog> voices;
  std::shared_ptr<services::PhotoSource> photos;
  std::shared_ptr<services::MusicSource> music;
};

// The photo results and the music tracks a request may use: the last
// search's photos, and the usable favourites and every service track a
// search found.
struct HostResults {
  std::mutex photo_mutex;
  std::vector<services::Photo> photos;
  std::mutex music_mutex;
  std::vector<services::MusicTrack> music;
};

// What the host takes besides the session.
struct HostInputs {
  HostServices services;
  Notifier notifier;
  // The words the user typed: only files and links they name are imported.
  std::string request_text;
  // Every file and link a tool names counts as named: the caller is an
  // outside agent, whose words are its user's (`cw mcp`). A relative path
  // is taken against the working folder.
  bool caller_names_files = false;
  // Kept from earlier hosts (and given the usable favourites); none: the host's own.
  std::shared_ptr<HostResults> results;
  // Raised when the request is stopped or its editor closes.
  std::stop_token stop;
};

struct PresetEntry {
  std::string name;  // the preset's display name
  std::filesystem::path path;
};

inline constexpr std::string_view kCancelled = "cancelled";

class ServicesHost final : public agent::ToolHost {
 public:
  // Cannot fail: a source that cannot be read gives an empty list.
  static std::shared_ptr<ServicesHost> create(const session::ProjectSession& session, HostInputs inputs);
  static std::shared_ptr<ServicesHost> create(const HostProject& project, HostInputs inputs);

  [[nodiscard]] json::Value catalogue() const override;
  [[nodiscard]] agent::HostResult<json::Value> catalogue_with_voice_list() const override;
  agent::HostResult<void> apply_preset(std::string_view name, project::Project& project) const override;
  [[nodiscard]] agent::HostResult<json::Value> search_photos(std::string_view query) const override;
  [[nodiscard]] agent::HostResult<json::Value> use_photo(std::string_view id) const override;
  [[nodiscard]] agent::HostResult<json::Value> search_music(std::string_view query,
                                                            bool instrumental_only) const override;
  [[nodiscard]] agent::HostResult<json::Value> use_music(std::string_view id) const override;
  [[nodiscard]] agent::HostResult<json::Value> favorite_music(std::string_view track,
                                                              bool favorite) const override;
  [[nodiscard]] agent::HostResult<std::string> import_music_link(std::string_view link) const override;
  [[nodiscard]] agent::HostResult<std::string> import_file(std::string_view path) const override;
  [[nodiscard]] agent::HostResult<std::string> import_file_as(std::string_view path,
                                                              std::string_view use_as) const override;
  [[nodiscard]] agent::HostResult<std::vector<agent::MotionSegment>> motion() const override;
  [[nodiscard]] agent::HostResult<std::vector<std::vector<std::uint8_t>>> frame_at(
      const std::vector<double>& times_ms) const override;
  [[nodiscard]] agent::HostResult<project::MediaItem> import_overlay_file(
      std::string_view path) const override;
  [[nodiscard]] agent::HostResult<project::MediaItem> import_svg_overlay(std::string_view svg) const override;
  [[nodiscard]] agent::HostResult<agent::SpokenTake> speak(
      std::string_view script, std::string_view voice, double speed,
      std::optional<std::string_view> language) const override;

  [[nodiscard]] const std::vector<PresetEntry>& preset_entries() const { return preset_entries_; }
  [[nodiscard]] const std::filesystem::path& project_dir() const { return project_dir_; }
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> screen_size() const { return screen_size_; }

 private:
  ServicesHost() = default;
  // The progress handed to a blocking call: the request's stop, and a wake
  // of the editor at each report.
  [[nodiscard]] Progress progress() const;
  // A path or link a tool names, and the words it must be named by.
  struct Named {
    std::string text;
    std::string words;
  };
  [[nodiscard]] Named named(std::string_view path) const;

  std::vector<PresetEntry> preset_entries_;
  std::filesystem::path project_dir_;
  std::filesystem::path screen_media_;
  // The screen recording's files on its time (one per session).
  std::vector<media::PlacedFile> screen_files_;
  std::optional<media::MediaInfo> screen_probe_;
  json::Value catalogue_json_;
  Notifier notifier_;
  std::pair<std::uint32_t, std::uint32_t> screen_size_{1, 1};
  std::string request_text_;
  bool caller_names_files_ = false;
  std::stop_token stop_;
  HostServices services_;
  std::shared_ptr<HostResults> results_;
};

}  // namespace cw::studio
