// The number rule of the package's files.
#pragma once

#include <optional>
#include <string>

#include "cw/core/json.hpp"

namespace cw::project {

// Turns every float in the tree that has no fractional part and whose
// magnitude is below 2^53 into an integer, in place, so that 48.0 is written
// as 48 and -0.0 as 0. Other floats, NaN and infinities stay as they are.
void integerize_whole_floats(json::Value& value);

// False when any float in the tree is NaN or infinite; such a value has no
// JSON text and is refused before a file is written.
[[nodiscard]] bool all_finite(const json::Value& value);

// What a tree made ready for its file is like: whether every float is
// finite, and how deep it nests (a number or text 0, a list or map one more
// than its deepest entry).
struct FileReady {
  bool finite = true;
  int depth = 0;
};
// integerize_whole_floats and all_finite in one walk, which also measures
// the depth: what a writer needs of a tree it is about to write.
FileReady make_file_ready(json::Value& value);

// The place of the first float in the tree that is NaN or infinite, as keys
// joined by dots with array indices in brackets ("scenes[0].zooms[2].zoom";
// empty for the value itself), or nothing when every float is finite.
[[nodiscard]] std::optional<std::string> first_non_finite(const json::Value& value);

}  // namespace cw::project
