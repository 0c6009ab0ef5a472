// How asset names are matched and shown: a built-in asset's file may carry a
// "-<hash>" suffix and typographic dashes, and still names the same sound.
// Pure text functions.
#pragma once

#include <string>
#include <string_view>

namespace cw::project {

// The normalised name under which assets are matched: the file's stem
// without a "-<hash>" suffix, dashes unified, lower case.
std::string asset_key(std::string_view name);
// The stem in its own letter case, as long as its key.
std::string asset_title(std::string_view name);

}  // namespace cw::project
