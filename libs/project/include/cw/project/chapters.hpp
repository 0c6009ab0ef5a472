// Chapter marks of a scene, kept under `cwChapters` in the scene's extras.
// A chapter is anchored to a moment of the recording, or to a title card.
#pragma once

#include <optional>
#include <string>

#include "cw/core/json.hpp"
#include "cw/core/records_fwd.hpp"

namespace cw::project {

struct Chapter {
  std::string id{};
  std::string title{};  // may be empty
  double source_ms = 0;
  std::optional<std::string> card{};  // id of the title-card slice it stands on
  json::Object extras{};

  friend bool operator==(const Chapter&, const Chapter&) = default;
  static const json::Record<Chapter>& record();
};

}  // namespace cw::project
