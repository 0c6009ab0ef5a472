// The services `cw mcp` lends the assistant's tools in place of the
// editor's: the screen recording's pictures and motion, and files brought
// into the package (any file into its assets; an image or a video, checked
// to be one, as a media item; SVG artwork drawn as an image), through the
// editor's own tool-host functions. What needs the program's online
// services or its open editor (presets, photos, music, narration) answers
// that it is not available here.
//
// Threads: one call at a time (the tools' lock); the stop is the call's.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

#include "assistant/host/recording_reads.hpp"
#include "cw/agent/tool_host.hpp"

namespace cw::tool::mcp {

class McpHost final : public agent::ToolHost {
 public:
  // `screen`: none when the package has no readable screen recording.
  McpHost(std::filesystem::path project_folder, std::optional<studio::ScreenMedia> screen);

  // The stop of the call under way.
  void set_stop(std::stop_token stop) { stop_ = std::move(stop); }

  [[nodiscard]] json::Value catalogue() const override;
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

 private:
  std::filesystem::path folder_;
  std::optional<studio::ScreenMedia> screen_;
  std::stop_token stop_;
};

}  // namespace cw::tool::mcp
