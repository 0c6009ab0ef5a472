// The text of a large document for its file, written on several threads.
#pragma once

#include <string>

#include "cw/core/json.hpp"

namespace cw::project::detail {

// Appends `value` pretty-printed as if it started at nesting level `level`,
// byte for byte as json::write_pretty writes it, after turning its whole
// floats into integers in place (integerize_whole_floats). The long lists
// of the tree are cut into runs written on up to `threads` threads (the
// caller's among them). False when a number of the tree is not finite: the
// text is then of no use, and prepare()'s walk finds the place to tell.
bool write_file_pretty(std::string& out, json::Value& value, int level, unsigned threads);

}  // namespace cw::project::detail
