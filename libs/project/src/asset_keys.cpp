/*
 * Derives a lower-case key and a readable title from an asset's file name: both start from the
 * stem, and the title is cut to the key's scalar count, so "Loop-AbC123x.mp3" gives "loop" and
 * "Loop".
 */
#include "cw/project/asset_keys.hpp"

#include "cw/core/unicode.hpp"

namespace cw::project {
namespace {

std::string_view stem_of(std::string_view name) {
  if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  return name;
}

// "-AbC123x" and the like: 6 to 12 of [A-Za-z0-9_] with an upper-case
// letter or a digit among them.
bool is_hash_suffix(std::string_view text) {
  if (text.size() < 6 || text.size() > 12) return false;
  bool marked = false;
  for (char c : text) {
    bool upper_or_digit = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!upper_or_digit && !(c >= 'a' && c <= 'z') && c != '_') return false;
    marked = marked || upper_or_digit;
  }
  return marked;
}

std::string unify_dashes(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    char32_t c = unicode::pop_front(text);
    unicode::append_utf8(out, c == U'\u2011' || c == U'\u2010' || c == U'\u2013' ? U'-' : c);
  }
  return out;
}

}  // namespace

std::string asset_key(std::string_view name) {
  std::string_view stem = stem_of(name);
  // The suffix test depends on upper-case letters, so it runs before lower-casing. A plain word
  // such as "recording" has neither capital nor digit and stays in the key.
  if (std::size_t dash = stem.rfind('-');
      dash != std::string_view::npos && is_hash_suffix(stem.substr(dash + 1)))
    stem = stem.substr(0, dash);
  return unicode::to_lower(unify_dashes(stem));
}

std::string asset_title(std::string_view name) {
  std::string title = unify_dashes(stem_of(name));
  // Counting scalars rather than bytes keeps a multi-byte letter whole at the cut.
  return std::string(unicode::first_scalars(title, unicode::scalar_count(asset_key(name))));
}

}  // namespace cw::project
