// Ids of the items the engine creates (slices, takes, clips, tracks).
#pragma once

#include <string>

namespace cw::engine::detail {

// 10 random letters and digits. Any thread.
std::string new_id();

}  // namespace cw::engine::detail
