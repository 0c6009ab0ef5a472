// The one rule for asset paths that documents and archives give: a path
// relative to its folder that can never leave it.
#pragma once

#include <string_view>

namespace cw::session::detail {

// True for "a/b/c": not empty, not absolute, every "/"-separated part not
// empty, "." or "..", and no NUL anywhere.
inline bool is_contained_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  while (true) {
    std::size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace cw::session::detail
