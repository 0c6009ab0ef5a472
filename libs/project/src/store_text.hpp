// The text of a large document for its file, written on several threads.
#pragma once

#include <cstdint>
#include <string>

#include "cw/core/json.hpp"
#include "cw/project/numbers.hpp"

namespace cw::project::detail {

// Appends `value` pretty-printed as if it started at nesting level `level`,
// byte for byte as json::write_pretty writes it, after turning its whole
// floats into integers in place (integerize_whole_floats). The long lists
// of the tree are cut into runs written on up to `threads` threads (the
// caller's among them). Gives whether every number of the tree is finite
// (when one is not, the text is of no use, and prepare()'s walk finds the
// place to tell) and how deep the text nests, the `level` containers around
// the value counted.
FileReady write_file_pretty(std::string& out, json::Value& value, int level, unsigned threads);

// What write_file_pretty would write for `value` at `level`, without writing
// it: at least and at most how many bytes (each float counted at the
// writer's shortest and longest, each text unescaped and escaped), and how
// deep the text nests, the `level` containers around it counted.
struct TextBound {
  std::uint64_t least_bytes = 0;
  std::uint64_t most_bytes = 0;
  int depth = 0;
};
TextBound pretty_text_bound(const json::Value& value, int level);

}  // namespace cw::project::detail
