// A tool host whose every operation answers "not lent in this test"; a
// test's host overrides the few it lends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cw/agent/tool_host.hpp"

namespace cw::agent::fixture {

// Left open for deriving, unlike RecordingHost, and it keeps no record of calls. Because every
// operation has a body here, a derived host compiles with only the overrides its test needs.
class TestHost : public ToolHost {
 public:
  // Returns a plain value with no room for an error, so it gives an empty object where the others
  // refuse.
  json::Value catalogue() const override { return json::Object{}; }
  // Refuses without touching the project, so a caller can be checked for leaving it unchanged.
  HostResult<void> apply_preset(std::string_view, project::Project&) const override { return none(); }
  HostResult<json::Value> search_photos(std::string_view) const override { return none(); }
  HostResult<json::Value> use_photo(std::string_view) const override { return none(); }
  HostResult<json::Value> search_music(std::string_view, bool) const override { return none(); }
  HostResult<json::Value> use_music(std::string_view) const override { return none(); }
  HostResult<json::Value> favorite_music(std::string_view, bool) const override { return none(); }
  HostResult<std::string> import_music_link(std::string_view) const override { return none(); }
  HostResult<std::string> import_file(std::string_view) const override { return none(); }
  HostResult<std::vector<MotionSegment>> motion() const override { return none(); }
  HostResult<std::vector<std::vector<std::uint8_t>>> frame_at(const std::vector<double>&) const override {
    return none();
  }
  HostResult<project::MediaItem> import_overlay_file(std::string_view) const override { return none(); }
  HostResult<project::MediaItem> import_svg_overlay(std::string_view) const override { return none(); }
  HostResult<SpokenTake> speak(std::string_view, std::string_view, double,
                               std::optional<std::string_view>) const override {
    return none();
  }

 protected:
  // Returns the bare std::unexpected because that converts to each of the result types above,
  // whatever value they carry. It is protected so that a derived host can give the same refusal
  // from its own overrides.
  static std::unexpected<std::string> none() { return std::unexpected(std::string("not lent in this test")); }
};

}  // namespace cw::agent::fixture
