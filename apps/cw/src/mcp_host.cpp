#include "mcp_host.hpp"

#include <string>
#include <utility>

#include "assistant/host/files.hpp"
#include "assistant/host/svg.hpp"

namespace cw::tool::mcp {

namespace fs = std::filesystem;

namespace {

template <typename T>
agent::HostResult<T> not_here(std::string_view what) {
  return std::unexpected(std::string(what) +
                         " is not available here (open the project in Clipwright for it)");
}

// An absolute path the agent gave, taken as it is: the agent's words are
// its user's, so the file it names is one the user named.
std::string absolute_text(std::string_view path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(studio::expand_user_path(path), ec);
  return ec ? std::string(path) : absolute.string();
}

}  // namespace

McpHost::McpHost(fs::path project_folder, std::optional<studio::ScreenMedia> screen)
    : folder_(std::move(project_folder)), screen_(std::move(screen)) {}

json::Value McpHost::catalogue() const {
  return json::Object{};
}

agent::HostResult<void> McpHost::apply_preset(std::string_view, project::Project&) const {
  return not_here<void>("applying a style preset");
}
agent::HostResult<json::Value> McpHost::search_photos(std::string_view) const {
  return not_here<json::Value>("stock photo search");
}
agent::HostResult<json::Value> McpHost::use_photo(std::string_view) const {
  return not_here<json::Value>("using a stock photo");
}
agent::HostResult<json::Value> McpHost::search_music(std::string_view, bool) const {
  return not_here<json::Value>("music search");
}
agent::HostResult<json::Value> McpHost::use_music(std::string_view) const {
  return not_here<json::Value>("using a music track");
}
agent::HostResult<json::Value> McpHost::favorite_music(std::string_view, bool) const {
  return not_here<json::Value>("the music favourites");
}
agent::HostResult<std::string> McpHost::import_music_link(std::string_view) const {
  return not_here<std::string>("importing music from a link");
}
agent::HostResult<agent::SpokenTake> McpHost::speak(std::string_view, std::string_view, double,
                                                    std::optional<std::string_view>) const {
  return not_here<agent::SpokenTake>("narration");
}

agent::HostResult<std::string> McpHost::import_file(std::string_view path) const {
  const std::string file = absolute_text(path);
  return studio::import_named_file(folder_, file, file);
}

agent::HostResult<std::string> McpHost::import_file_as(std::string_view path, std::string_view use_as) const {
  const std::string file = absolute_text(path);
  return studio::import_named_file(folder_, file, file, use_as);
}

agent::HostResult<project::MediaItem> McpHost::import_overlay_file(std::string_view path) const {
  const std::string file = absolute_text(path);
  return studio::import_named_overlay(folder_, file, file);
}

agent::HostResult<project::MediaItem> McpHost::import_svg_overlay(std::string_view svg) const {
  return studio::svg_overlay_item(folder_, svg);
}

agent::HostResult<std::vector<agent::MotionSegment>> McpHost::motion() const {
  if (!screen_) return std::unexpected(std::string("the project has no screen recording to look at"));
  return studio::recording_motion(*screen_, stop_);
}

agent::HostResult<std::vector<std::vector<std::uint8_t>>> McpHost::frame_at(
    const std::vector<double>& times_ms) const {
  if (!screen_) return std::unexpected(std::string("the project has no screen recording to look at"));
  return studio::grab_frames(*screen_, times_ms, stop_);
}

}  // namespace cw::tool::mcp
